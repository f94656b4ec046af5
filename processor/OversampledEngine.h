#pragma once

#include "dsp/AmpEngine.h"
#include "dsp/common/AudioDefaults.h"
#include "processor/HalfBandOversampler.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

namespace amp_dsp
{

// The amp engine between an upsampler and a downsampler. Every combination of filter design and
// factor is built in preparation, and the engine comes with a twin of the same model: a switch of
// factor or filter during playback starts the new choice on the idle engine from clean states and
// crossfades to it from the old one, which runs on until the fade ends. Only the fade pays for two
// paths. While the two channels carry the same signal only the first is oversampled and computed.
class OversampledEngine
{
public:
    static constexpr int32_t numFactors = 3; // 2x, 4x, 8x
    static constexpr int32_t numModes = 2; // polyphase IIR, equiripple FIR

    // Takes the engine and makes its twin; without an engine the stage does nothing.
    explicit OversampledEngine (std::unique_ptr<AmpEngine> ampEngine);

    OversampledEngine (const OversampledEngine&) = delete;
    OversampledEngine& operator= (const OversampledEngine&) = delete;

    // 2, 4 or 8 for the factor choices 0, 1, 2; anything else runs at 4.
    static int32_t factorForIndex (int32_t factorIndex) noexcept;

    // The bank entry of a choice (mode × factors + factor); nothing for a choice outside the bank.
    static std::optional<size_t> entryIndex (int32_t modeIndex, int32_t factorIndex) noexcept;

    // The length of the crossfade after a switch: 8 ms, never below 32 samples.
    static int32_t crossfadeLengthForRate (double hostRate) noexcept;

    // Builds the whole bank for the host spec, adopts the requested choice and prepares the engine.
    void prepare (const juce::dsp::ProcessSpec& spec);
    // Clears the oversamplers' and the engines' state and ends a crossfade.
    void reset();
    // Audio thread: ends a crossfade and starts the engine in use again from clean states on its
    // current knob values, with no glide.
    void restart();

    // The choice the parameters ask for; the audio path adopts it at applyRequestedChoice.
    void requestModeIndex (int32_t modeIndex) noexcept { requestedModeIndex = modeIndex; }
    void requestFactorIndex (int32_t factorIndex) noexcept { requestedFactorIndex = factorIndex; }

    // Adopts a newly requested choice on the idle engine and starts the crossfade to it. A request
    // that arrives during a crossfade waits for its end. Does nothing without an engine or before
    // the bank exists.
    void applyRequestedChoice();

    // Runs the engine oversampled on the block, in place. At most the prepared block size and
    // channel count.
    void process (const juce::dsp::AudioBlock<float>& block);

    bool hasEngine() const noexcept;
    // Both engines get every value, so the idle one starts a switch on the knobs as they are.
    void setEngineParameter (size_t index, float value);
    // The supply sag of the engine the output follows; 0 without an engine.
    float getSagDb() const;

    // True once the bank has been built by a preparation.
    bool isPrepared() const noexcept;
    bool isCrossfading() const noexcept;

    // The choice the output follows (the new one from the first sample of a crossfade). Safe on
    // any thread.
    int32_t getActiveModeIndex() const noexcept;
    int32_t getActiveFactorIndex() const noexcept;

    // The rounded latency of the oversampler for a choice, as measured when the bank was built;
    // 0 for a choice outside the bank or before the first preparation. Safe on any thread: it
    // never touches the bank, which preparation rebuilds.
    int32_t latencyForChoice (int32_t modeIndex, int32_t factorIndex) const noexcept;

private:
    // One engine with the choice it runs at.
    struct Path
    {
        std::unique_ptr<AmpEngine> engine;
        int32_t modeIndex = 0;
        int32_t factorIndex = 1;
        // The channels have carried the same signal since the last reset: only channel 0 has
        // been filtered and computed, and channel 1 is its copy.
        bool channelsInStep = true;
    };

    HalfBandOversampler* oversamplerFor (const Path& path) const noexcept;
    void preparePath (Path& path);
    void runPath (Path& path, const juce::dsp::AudioBlock<float>& block);
    // Oversamples the block's channels through the engine, in place.
    void runChannels (Path& path, HalfBandOversampler& oversampler, const juce::dsp::AudioBlock<float>& block);
    // Mixes the fading path's output into the block, which holds the new path's.
    void crossfadeInto (const juce::dsp::AudioBlock<float>& block, const juce::dsp::AudioBlock<float>& fadingOutput) noexcept;

    Path& livePath() noexcept { return paths[liveIndex]; }
    Path& fadingPath() noexcept { return paths[1 - liveIndex]; }

    std::array<Path, 2> paths;
    size_t liveIndex = 0;
    juce::dsp::ProcessSpec hostSpec { fallbackSampleRate, 512, 2 };
    std::array<std::unique_ptr<HalfBandOversampler>, numModes * numFactors> oversamplers;
    std::array<std::atomic<int32_t>, numModes * numFactors> roundedLatencies {};
    int32_t requestedModeIndex = 0;
    int32_t requestedFactorIndex = 1;
    std::atomic<int32_t> activeModeIndex { 0 };
    std::atomic<int32_t> activeFactorIndex { 1 };

    // The fading path's input copy, which it then overwrites with its output.
    juce::AudioBuffer<float> fadingBuffer;
    int32_t crossfadeLength = 256;
    int32_t crossfadeRemaining = 0;
};

} // namespace amp_dsp
