#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <cstddef>
#include <cstdint>

namespace amp_dsp
{

// The processor's own bypass: the dry input, delayed by the latency the processor reports, faded
// in over the processed output and back out in about 10 ms. Delayed so, the dry signal lines up
// with the processed one, and a host that compensates the latency hears toggling move nothing in
// time. No allocation or lock after prepare().
class LatencyCompensatedBypass
{
public:
    static constexpr double fadeSeconds = 0.01;

    // Sizes the dry delay for blocks of the prepared maximum size and delays up to maxLatency.
    void prepare (const juce::dsp::ProcessSpec& processSpec, int32_t maxLatency);
    // Clears the delayed input and ends any fade at its target.
    void reset();

    void setBypassed (bool shouldBeBypassed) noexcept;
    bool isBypassed() const noexcept { return bypassed; }
    // Whether the output is the processed one alone (not bypassed, no fade under way).
    bool isFullyActive() const noexcept;

    // Before the block is processed: keeps its input (at most the prepared size and channels).
    void keepDry (const juce::dsp::AudioBlock<float>& block) noexcept;
    // After it is processed: mixes the input kept `latency` samples ago into it.
    void mixDry (const juce::dsp::AudioBlock<float>& block, int32_t latency) noexcept;

private:
    juce::AudioBuffer<float> delayLine;
    // Position of the first sample of the block kept last.
    size_t blockStart = 0;
    size_t lastBlockLength = 0;
    size_t mask = 0;
    size_t capacity = 0;
    int32_t longestDelay = 0;
    bool bypassed = false;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> dryGain { 0.0f };
};

} // namespace amp_dsp
