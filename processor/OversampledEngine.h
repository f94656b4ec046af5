#pragma once

#include "dsp/AmpEngine.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

namespace amp_dsp
{

// The amp engine between an upsampler and a downsampler. Every combination of filter design and
// factor is built in preparation, so switching during playback only resets, re-prepares the
// engine and fades in.
struct OversampledEngine
{
    static constexpr int32_t numFactors = 3; // 2x, 4x, 8x
    static constexpr int32_t numModes = 2;   // polyphase IIR, equiripple FIR

    explicit OversampledEngine (AmpEngine* ampEngine) noexcept;

    // 2, 4 or 8 for the factor choices 0, 1, 2; anything else runs at 4.
    static int32_t factorForIndex (int32_t factorIndex) noexcept;

    // Builds the whole bank for the host spec, adopts the requested choice and prepares the engine.
    void prepare (const juce::dsp::ProcessSpec& spec);
    // Clears the oversamplers' and the engine's state and ends a fade.
    void reset();

    // Adopts a newly requested choice: resets its oversampler, re-prepares the engine and starts
    // the fade-in. Does nothing without an engine.
    void applyRequestedChoice();

    // Runs the engine oversampled on the block, in place. At most the prepared block size and
    // channel count.
    void process (const juce::dsp::AudioBlock<float>& block);

    void prepareEngine();

    juce::dsp::Oversampling<float>* getOversampler (int32_t modeIndex, int32_t factorIndex) const noexcept;
    juce::dsp::Oversampling<float>* getActiveOversampler() const noexcept;

    // True once the bank has been built by a preparation.
    bool isPrepared() const noexcept;

    // The rounded latency of the oversampler for a choice, as measured when the bank was built;
    // 0 for a choice outside the bank or before the first preparation. Safe on any thread: it
    // never touches the bank, which preparation rebuilds.
    int32_t latencyForChoice (int32_t modeIndex, int32_t factorIndex) const noexcept;

    // The bank entry of a choice (mode × factors + factor); nothing for a choice outside the bank.
    static std::optional<size_t> entryIndex (int32_t modeIndex, int32_t factorIndex) noexcept;

    AmpEngine* engine;
    juce::dsp::ProcessSpec hostSpec { 48000.0, 512, 2 };
    std::array<std::unique_ptr<juce::dsp::Oversampling<float>>, numModes * numFactors> oversamplers;
    int32_t requestedFactorIndex = 1;
    int32_t requestedModeIndex = 0;
    std::atomic<int32_t> activeFactorIndex { 1 };
    std::atomic<int32_t> activeModeIndex { 0 };
    std::array<std::atomic<int32_t>, numModes * numFactors> roundedLatencies {};
    int32_t fadeLength = 256;
    int32_t fadeRemaining = 0;
};

} // namespace amp_dsp
