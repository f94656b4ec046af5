#pragma once

#include "dsp/common/LatestValue.h"
#include "dsp/common/PeakAccumulator.h"

#include <atomic>
#include <cstdint>

namespace amp_ui
{

// What the window shows of the audio path: the peaks at the input (after the input gain, before
// the gate) and at the output, latched clip flags, the supply-sag reading and the processing
// load. The audio thread publishes once per block; the window takes what has gathered since its
// last look. Every field is a hand-over of its own: the readings are for display, none relies on
// another, and neither side ever waits for the other.
class ProcessorReadings
{
public:
    // One block as the audio thread measured it.
    struct Block
    {
        float inputPeak = 0.0f;
        float outputPeak = 0.0f;
        float sagDb = 0.0f;
        double busySeconds = 0.0;
        double audioSeconds = 0.0;
    };

    // What the window sees: the highest peaks and the summed times of the blocks since the last
    // take, the clip flags as latched, and the latest sag reading.
    struct Snapshot
    {
        float inputPeak = 0.0f;
        float outputPeak = 0.0f;
        bool inputClipped = false;
        bool outputClipped = false;
        float sagDb = 0.0f;
        double busySeconds = 0.0;
        double audioSeconds = 0.0;

        // Processing time over audio time; 0 when no audio went by.
        double load() const noexcept;
    };

    // Audio thread. A peak above 1 (full scale) sets its clip flag.
    void publish (const Block& block) noexcept;

    // Window: takes the peaks and times gathered so far, leaving them empty for the next take.
    Snapshot take() noexcept;

    // Window: a clip flag stays set until cleared here.
    void clearInputClip() noexcept;
    void clearOutputClip() noexcept;

    float sagDb() const noexcept;

private:
    amp_dsp::PeakAccumulator<float> inputPeak;
    amp_dsp::PeakAccumulator<float> outputPeak;
    amp_dsp::LatestValue<bool> inputClipped { false };
    amp_dsp::LatestValue<bool> outputClipped { false };
    amp_dsp::LatestValue<float> latestSagDb { 0.0f };
    // Sums the window takes and resets; relaxed, as the peaks.
    std::atomic<int64_t> busyNanoseconds { 0 };
    std::atomic<int64_t> audioNanoseconds { 0 };

    static_assert (std::atomic<int64_t>::is_always_lock_free);
};

} // namespace amp_ui
