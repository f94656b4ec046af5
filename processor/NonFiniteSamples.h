#pragma once

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace amp_dsp
{

// Replaces every infinite or NaN sample of the block by 0. Used where a stage hands its output to
// a recursive filter: one such sample would otherwise stay in the filter's state for good.
inline void replaceNonFiniteByZero (const juce::dsp::AudioBlock<float>& block) noexcept
{
    for (size_t channel = 0; channel < block.getNumChannels(); ++channel)
    {
        auto* samples = block.getChannelPointer (channel);

        // Every sample written, finite or not, so the loop runs in vector registers.
        for (size_t i = 0; i < block.getNumSamples(); ++i)
            samples[i] = std::isfinite (samples[i]) ? samples[i] : 0.0f;
    }
}

} // namespace amp_dsp
