#pragma once

#include "dsp/PitchDetector.h"
#include "dsp/common/LatestValue.h"
#include "dsp/common/SampleFifo.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <cstdint>

namespace amp_dsp
{

// The tuner's tap on the signal path. While a tuner is shown, the audio thread copies the input
// (after the input gain, before the gate, so that a decaying note is not cut) into a
// single-producer single-consumer FIFO, and with "Mute while tuning" silences the output, as a
// pedal tuner does. A reader off the audio thread (the window's timer) drains the FIFO into a
// pitch detector. The audio thread never waits and never allocates: when the reader falls behind,
// the samples that do not fit are dropped and the reader starts its detector afresh.
class TunerTap
{
public:
    TunerTap();

    TunerTap (const TunerTap&) = delete;
    TunerTap& operator= (const TunerTap&) = delete;

    // Preparation, while no block is processed. Allocates nothing; the reader re-prepares its
    // detector for the new rate at its next read.
    void prepare (double sampleRate);

    // Audio thread. capture copies the block's mean over its channels while the tuner is shown;
    // muteWhileShown fades the block out over 10 ms once the tuner is shown with muting on, and
    // back in when either ends.
    void capture (const juce::dsp::AudioBlock<float>& block) noexcept;
    void muteWhileShown (const juce::dsp::AudioBlock<float>& block) noexcept;

    // Any thread (the window).
    void setShown (bool shouldBeShown) noexcept;
    bool isShown() const noexcept;
    void setMuteWhileShown (bool shouldMute) noexcept;
    bool isMutingWhileShown() const noexcept;

    // The reader: one thread other than the audio thread. Hands everything captured since the last
    // call to the detector and returns its estimate; nothing valid while the tuner is hidden.
    PitchEstimate readPitch();

    static constexpr int fifoCapacity = 1 << 16;

private:
    void discardCaptured() noexcept;

    SampleFifo fifo { fifoCapacity };

    LatestValue<bool> shown { false };
    LatestValue<bool> muting { true };
    LatestValue<bool> overflowed { false };
    // Written by preparation alone, the rate before the count: a reader that sees a new count
    // sees its rate.
    LatestValue<double> preparedRate { 0.0 };
    LatestValue<uint32_t> preparation { 0 };

    // Audio thread only.
    juce::SmoothedValue<float> outputGain { 1.0f };

    // Reader only.
    PitchDetector detector;
    double detectorRate = 0.0;
    uint32_t readerPreparation = 0;
    bool readerSawShown = false;
};

} // namespace amp_dsp
