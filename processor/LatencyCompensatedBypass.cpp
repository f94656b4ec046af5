/*
 * Crossfades between processed audio and a dry copy delayed by the processing latency, so that
 * both line up in time. For each block keepDry() must run before the audio is processed in place,
 * and mixDry() after it with the same length. keepDry() is needed while the effect is active too:
 * otherwise a bypass would start from stale history.
 */
#include "processor/LatencyCompensatedBypass.h"

#include <algorithm>
#include <cmath>

namespace amp_dsp
{

void LatencyCompensatedBypass::prepare (const juce::dsp::ProcessSpec& processSpec, int32_t maxLatency)
{
    longestDelay = std::max (maxLatency, 0);
    // A power of two, so positions wrap with a mask; room for the longest delay behind a whole block.
    const auto needed = static_cast<size_t> (longestDelay) + processSpec.maximumBlockSize + 1;
    // For example, a delay of 100 and blocks of 512 need 613 samples, so the capacity is 1024 and
    // the mask 1023.
    capacity = juce::nextPowerOfTwo (static_cast<int> (needed));
    mask = capacity - 1;
    delayLine.setSize (static_cast<int> (std::max<juce::uint32> (processSpec.numChannels, 1)), static_cast<int> (capacity));
    dryGain.reset (std::max (1, static_cast<int> (std::lround (processSpec.sampleRate * fadeSeconds))));
    reset();
}

void LatencyCompensatedBypass::reset()
{
    delayLine.clear();
    blockStart = 0;
    lastBlockLength = 0;
    // Jumps straight to the current bypass state, without a fade.
    dryGain.setCurrentAndTargetValue (bypassed ? 1.0f : 0.0f);
}

void LatencyCompensatedBypass::setBypassed (bool shouldBeBypassed) noexcept
{
    bypassed = shouldBeBypassed;
    dryGain.setTargetValue (bypassed ? 1.0f : 0.0f);
}

bool LatencyCompensatedBypass::isFullyActive() const noexcept
{
    return ! bypassed && ! dryGain.isSmoothing();
}

void LatencyCompensatedBypass::keepDry (const juce::dsp::AudioBlock<float>& block) noexcept
{
    const auto numSamples = block.getNumSamples();
    const auto numChannels = std::min (block.getNumChannels(), static_cast<size_t> (delayLine.getNumChannels()));
    // Advances by the previous block's length, not this one's, so blockStart still marks this
    // block's first sample when mixDry() reads it.
    blockStart = (blockStart + lastBlockLength) & mask;
    lastBlockLength = numSamples;

    for (size_t channel = 0; channel < numChannels; ++channel)
    {
        const auto* in = block.getChannelPointer (channel);
        auto* ring = delayLine.getWritePointer (static_cast<int> (channel));

        for (size_t i = 0; i < numSamples; ++i)
            ring[(blockStart + i) & mask] = in[i];
    }
}

void LatencyCompensatedBypass::mixDry (const juce::dsp::AudioBlock<float>& block, int32_t latency) noexcept
{
    const auto numSamples = block.getNumSamples();
    const auto numChannels = std::min (block.getNumChannels(), static_cast<size_t> (delayLine.getNumChannels()));
    const auto delay = static_cast<size_t> (std::clamp (latency, 0, longestDelay));
    // Adding the capacity keeps the unsigned subtraction from going below zero: 10 + 1024 - 100 =
    // 934, and the mask wraps the read to 0 after 90 samples.
    const auto readStart = blockStart + capacity - delay;

    if (isFullyActive())
        return;

    for (size_t i = 0; i < numSamples; ++i)
    {
        // Drawn once per sample, outside the channel loop, so all channels fade together.
        const auto dry = dryGain.getNextValue();
        const auto wet = 1.0f - dry;
        const auto at = (readStart + i) & mask;

        for (size_t channel = 0; channel < numChannels; ++channel)
        {
            auto& sample = block.getChannelPointer (channel)[i];
            sample = sample * wet + delayLine.getSample (static_cast<int> (channel), static_cast<int> (at)) * dry;
        }
    }
}

} // namespace amp_dsp
