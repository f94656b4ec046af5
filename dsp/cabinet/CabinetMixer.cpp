/*
 * Runs a block through both cabinet slots and mixes their outputs with a dry copy, in place. Each
 * piece is copied first, both slots convolve that copy into their own buffers, and the mix then
 * overwrites the block. The setters only move ramp targets; process() advances the ramps, so a
 * change is heard as a glide.
 */
#include "dsp/cabinet/CabinetMixer.h"

#include "dsp/common/NonFinite.h"

#include <algorithm>
#include <cmath>

namespace amp_dsp
{

void CabinetMixer::prepare (double rate, int blockSize, int channels)
{
    // Resizing only when the shape changes spares an allocation when prepare() is repeated.
    if (dryBuffer.getNumChannels() != channels || dryBuffer.getNumSamples() != blockSize)
        dryBuffer.setSize (channels, blockSize);

    dryBuffer.clear();

    // Resetting a ramp also jumps it to its target, so no glide survives a prepare; at 44100 Hz
    // the 15 ms ramp has 661 steps.
    blend.reset ((int) std::floor (0.020 * rate));
    wet.reset ((int) std::floor (0.020 * rate));
    phaseB.reset ((int) std::floor (0.015 * rate));
}

void CabinetMixer::reset()
{
    for (auto& slot : slots)
        slot.reset();

    dryBuffer.clear();
}

void CabinetMixer::setBlend (float newBlend)
{
    blend.setTargetValue (std::clamp (newBlend, 0.0f, 1.0f));
}

void CabinetMixer::setCabBypassed (bool shouldBeBypassed)
{
    wet.setTargetValue (shouldBeBypassed ? 0.0f : 1.0f);
}

void CabinetMixer::setPhaseInvertB (bool shouldInvert)
{
    phaseB.setTargetValue (shouldInvert ? -1.0f : 1.0f);
}

void CabinetMixer::process (const juce::dsp::AudioBlock<float>& block)
{
    const auto count = std::min ((int) block.getNumChannels(), dryBuffer.getNumChannels());
    const auto n = (int) block.getNumSamples();
    const auto chunk = dryBuffer.getNumSamples();

    // Before prepare() the dry buffer is empty, and a chunk of 0 would never advance the loop
    // below.
    if (count < 1 || n < 1 || chunk < 1)
        return;

    const auto dryBlock = juce::dsp::AudioBlock<float> (dryBuffer).getSubsetChannelBlock (0, (size_t) count);

    for (int start = 0; start < n; start += chunk)
    {
        const auto m = std::min (chunk, n - start);

        for (int c = 0; c < count; ++c)
            juce::FloatVectorOperations::copy (dryBuffer.getWritePointer (c), block.getChannelPointer ((size_t) c) + start, m);

        const juce::dsp::AudioBlock<const float> input (dryBlock.getSubBlock (0, (size_t) m));
        // Both slots run even in bypass or at either end of the blend, which keeps their history
        // current and lets a waiting response be taken.
        slots[0].process (input);
        slots[1].process (input);

        const auto* const* a = slots[0].getOutput().getArrayOfReadPointers();
        const auto* const* b = slots[1].getOutput().getArrayOfReadPointers();
        const auto* const* dry = dryBuffer.getArrayOfReadPointers();

        // Settled controls: the same arithmetic with the gains fixed, channel by channel.
        if (! blend.isSmoothing() && ! phaseB.isSmoothing() && ! wet.isSmoothing())
        {
            // With blend at 0.25, B inverted and wet at 1, gainB is -0.25 and gainA is 0.75, so
            // the output is 0.75 a - 0.25 b.
            const auto blendValue = blend.getCurrentValue();
            const auto gainB = phaseB.getCurrentValue() * blendValue;
            const auto gainA = 1.0f - blendValue;
            const auto wetValue = wet.getCurrentValue();
            const auto dryGain = 1.0f - wetValue;

            for (int c = 0; c < count; ++c)
            {
                auto* out = block.getChannelPointer ((size_t) c) + start;

                for (int i = 0; i < m; ++i)
                {
                    const auto mixed = (gainB * b[c][i] + gainA * a[c][i]) * wetValue + dryGain * dry[c][i];
                    out[i] = finiteOrZero (mixed);
                }
            }

            continue;
        }

        // Samples form the outer loop here because each ramp must step once per sample, whatever
        // the number of channels.
        for (int i = 0; i < m; ++i)
        {
            const auto blendValue = blend.getNextValue();
            const auto polarity = phaseB.getNextValue();
            const auto wetValue = wet.getNextValue();

            for (int c = 0; c < count; ++c)
            {
                const auto out =
                    (polarity * blendValue * b[c][i] + (1.0f - blendValue) * a[c][i]) * wetValue + (1.0f - wetValue) * dry[c][i];
                block.getChannelPointer ((size_t) c)[start + i] = finiteOrZero (out);
            }
        }
    }
}

} // namespace amp_dsp
