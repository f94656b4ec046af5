/*
 * Runs audio through a cascade of 2x half-band filters, up to a higher rate and back down.
 * prepare() settles on FIR or allpass (IIR) arithmetic for the whole cascade, designs the stages
 * and sizes their buffers. On the way up each stage filters into its own output buffer, which
 * feeds the next; the caller processes the last one in place. processSamplesDown() reads that
 * buffer and walks back, overwriting the earlier stages' buffers, so it must follow the
 * processSamplesUp() call for the same block.
 */
#include "processor/HalfBandOversampler.h"

#include <algorithm>

namespace amp_dsp
{
namespace
{
// JUCE's maximum-quality designs: the first stage (at the host rate) with half the transition
// width, each later one 10 dB deeper.
constexpr float transitionUp = 0.10f;
constexpr float transitionDown = 0.12f;
constexpr float stopbandUpDb = -90.0f;
constexpr float stopbandDownDb = -75.0f;
constexpr float stopbandStepDb = 10.0f;

// Flattens both branches into one list, direct path first. up() and down() find the boundary again
// from the count alone, the direct path taking the extra one when it is odd: 5 coefficients split
// into 5 - 5 / 2 = 3 direct and 2 delayed.
std::vector<float> allpassCoefficients (float transitionWidth, float stopbandDb)
{
    auto structure = juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod (transitionWidth, stopbandDb);
    std::vector<float> coefficients;

    for (int i = 0; i < structure.directPath.size(); ++i)
        coefficients.push_back (structure.directPath.getObjectPointer (i)->coefficients[0]);

    // The delayed path's first section is the pure delay itself.
    for (int i = 1; i < structure.delayedPath.size(); ++i)
        coefficients.push_back (structure.delayedPath.getObjectPointer (i)->coefficients[0]);

    return coefficients;
}

std::vector<float> halfBandTaps (float transitionWidth, float stopbandDb)
{
    const auto design = juce::dsp::FilterDesign<float>::designFIRLowpassHalfBandEquirippleMethod (transitionWidth, stopbandDb);
    const auto* taps = design->getRawCoefficients();
    return { taps, taps + design->getFilterOrder() + 1 };
}

// One first-order allpass section per coefficient, in cascade, over the memories v.
[[gnu::always_inline]] inline float allpassCascade (float input, const float* coefficients, float* v, int first,
                                                    int last) noexcept
{
    for (auto n = first; n < last; ++n)
    {
        const auto alpha = coefficients[n];
        // One memory per section is enough. With alpha 0.5 and v 0, an input of 1 gives 0.5 and
        // leaves v = 1 - 0.5 * 0.5 = 0.75, which comes out in full if the next input is 0.
        const auto output = alpha * input + v[n];
        v[n] = input - alpha * output;
        input = output;
    }

    return input;
}
} // namespace

void HalfBandOversampler::prepare (size_t numChannels, size_t numStages, FilterType type, size_t maxBlockSize)
{
    const auto channels = static_cast<int> (numChannels);
    const bool fir = type == FilterType::filterHalfBandFIREquiripple;
    stages.clear();
    stages.resize (numStages);
    auto stageInputLength = maxBlockSize;

    for (size_t n = 0; n < numStages; ++n)
    {
        auto& stage = stages[n];
        // On the way up, stage 0 is thus designed with width 0.05 and -90 dB, stage 1 with 0.10
        // and -90 + 10 = -80 dB.
        const auto widthScale = n == 0 ? 0.5f : 1.0f;
        const auto depth = stopbandStepDb * static_cast<float> (n);
        stage.fir = fir;

        if (fir)
        {
            stage.coefficientsUp = halfBandTaps (transitionUp * widthScale, stopbandUpDb + depth);
            stage.coefficientsDown = halfBandTaps (transitionDown * widthScale, stopbandDownDb + depth);
            const auto lengthDown = stage.coefficientsDown.size();
            stage.stateUp.setSize (channels, static_cast<int> (stage.coefficientsUp.size()));
            stage.stateDown.setSize (channels, static_cast<int> (lengthDown));
            // down() uses positions 0 to length / 4 inclusive, hence one slot more.
            stage.stateDown2.setSize (channels, static_cast<int> (lengthDown / 4 + 1));
            stage.position.assign (numChannels, 0);
        }
        else
        {
            stage.coefficientsUp = allpassCoefficients (transitionUp * widthScale, stopbandUpDb + depth);
            stage.coefficientsDown = allpassCoefficients (transitionDown * widthScale, stopbandDownDb + depth);
            stage.stateUp.setSize (channels, static_cast<int> (stage.coefficientsUp.size()));
            stage.stateDown.setSize (channels, static_cast<int> (stage.coefficientsDown.size()));
            stage.delayDown.assign (numChannels, 0.0f);
        }

        // Each stage takes in what the one before puts out: blocks of 64 need 128 samples in stage
        // 0 and 256 in stage 1.
        stageInputLength *= 2;
        stage.output.setSize (channels, static_cast<int> (stageInputLength));
    }

    // The latency as JUCE's own cascade of the same designs reports it.
    latency = juce::dsp::Oversampling<float> (numChannels, numStages, type, true, false).getLatencyInSamples();
    // setSize() does not clear memory by default, so the delay lines need this before the first
    // block.
    reset();
}

void HalfBandOversampler::reset() noexcept
{
    for (auto& stage : stages)
        stage.reset();
}

// The returned block is a view of the last stage's buffer, not a copy, and the next call
// overwrites it. The input must not be longer than the maxBlockSize given to prepare().
juce::dsp::AudioBlock<float> HalfBandOversampler::processSamplesUp (const juce::dsp::AudioBlock<const float>& input) noexcept
{
    const auto numChannels = input.getNumChannels();
    auto numSamples = input.getNumSamples();
    juce::dsp::AudioBlock<float> block;

    for (size_t n = 0; n < stages.size(); ++n)
    {
        stages[n].up (n == 0 ? input : juce::dsp::AudioBlock<const float> (block));
        numSamples *= 2;
        block = stages[n].upsampled (numChannels, numSamples);
    }

    return block;
}

void HalfBandOversampler::processSamplesDown (const juce::dsp::AudioBlock<float>& output) noexcept
{
    const auto numChannels = output.getNumChannels();
    // The length the last stage comes down to. At 4x with 64 host samples this is 64 << 1 = 128:
    // stage 1 turns 256 samples into 128 in stage 0's buffer, and stage 0 turns those into the 64
    // of the output.
    auto numSamples = output.getNumSamples() << (stages.size() - 1);

    for (auto n = stages.size() - 1; n > 0; --n)
    {
        stages[n].down (stages[n - 1].upsampled (numChannels, numSamples));
        numSamples /= 2;
    }

    stages.front().down (output);
}

void HalfBandOversampler::copyChannelState (size_t from, size_t to) noexcept
{
    if (from == to)
        return;

    for (auto& stage : stages)
        stage.copyChannelState (from, to);
}

void HalfBandOversampler::Stage::reset() noexcept
{
    stateUp.clear();
    stateDown.clear();
    stateDown2.clear();
    output.clear();
    std::fill (position.begin(), position.end(), size_t { 0 });
    std::fill (delayDown.begin(), delayDown.end(), 0.0f);
}

// Copies what carries over from block to block, the ring together with its position, as neither
// means anything alone. The output buffer is left out because up() rewrites it before down() reads
// it. Containers that the filter type does not use are empty and skipped.
void HalfBandOversampler::Stage::copyChannelState (size_t from, size_t to) noexcept
{
    const auto source = static_cast<int> (from);
    const auto target = static_cast<int> (to);

    for (auto* buffer : { &stateUp, &stateDown, &stateDown2 })
        if (buffer->getNumSamples() > 0)
            buffer->copyFrom (target, 0, *buffer, source, 0, buffer->getNumSamples());

    if (! position.empty())
        position[to] = position[from];

    if (! delayDown.empty())
        delayDown[to] = delayDown[from];
}

juce::dsp::AudioBlock<float> HalfBandOversampler::Stage::upsampled (size_t numChannels, size_t numSamples) noexcept
{
    return juce::dsp::AudioBlock<float> (output).getSubsetChannelBlock (0, numChannels).getSubBlock (0, numSamples);
}

void HalfBandOversampler::Stage::up (const juce::dsp::AudioBlock<const float>& input) noexcept
{
    const auto numSamples = input.getNumSamples();

    for (size_t channel = 0; channel < input.getNumChannels(); ++channel)
    {
        auto* out = output.getWritePointer (static_cast<int> (channel));
        auto* state = stateUp.getWritePointer (static_cast<int> (channel));
        const auto* samples = input.getChannelPointer (channel);

        if (fir)
        {
            // Symmetric taps, every other one zero but the middle one.
            const auto* taps = coefficientsUp.data();
            const auto length = coefficientsUp.size();
            const auto half = length / 2;

            for (size_t i = 0; i < numSamples; ++i)
            {
                // Doubled to make up for the zeros that upsampling puts between samples, which
                // halve the level. Those zeros are not stored: only the even slots of the line are
                // used.
                state[length - 1] = 2 * samples[i];
                auto sum = 0.0f;

                for (size_t k = 0; k < half; k += 2)
                    sum += (state[k] + state[length - k - 1]) * taps[k];

                out[i << 1] = sum;
                // The odd output meets only the middle tap. With 7 taps half is 3, and slot 4
                // holds the previous input sample.
                out[(i << 1) + 1] = state[half + 1] * taps[half];

                for (size_t k = 0; k < length - 2; k += 2)
                    state[k] = state[k + 2];
            }
        }
        else
        {
            const auto* alphas = coefficientsUp.data();
            const auto numSections = static_cast<int> (coefficientsUp.size());
            const auto directSections = numSections - numSections / 2;

            for (size_t i = 0; i < numSamples; ++i)
            {
                // Both branches filter the same input sample at the lower rate; interleaving their
                // outputs doubles the rate.
                out[i << 1] = allpassCascade (samples[i], alphas, state, 0, directSections);
                out[(i << 1) + 1] = allpassCascade (samples[i], alphas, state, directSections, numSections);
            }

            // The sections feed back, so a fading tail would linger in ever smaller numbers, which
            // can be slow to compute. Tiny memories are zeroed once a block.
            for (int n = 0; n < numSections; ++n)
                juce::dsp::util::snapToZero (state[n]);
        }
    }
}

void HalfBandOversampler::Stage::down (const juce::dsp::AudioBlock<float>& target) noexcept
{
    const auto numSamples = target.getNumSamples();

    for (size_t channel = 0; channel < target.getNumChannels(); ++channel)
    {
        const auto* in = output.getReadPointer (static_cast<int> (channel));
        auto* state = stateDown.getWritePointer (static_cast<int> (channel));
        auto* samples = target.getChannelPointer (channel);

        if (fir)
        {
            const auto* taps = coefficientsDown.data();
            const auto length = coefficientsDown.size();
            const auto half = length / 2;
            const auto quarter = half / 2;
            auto* oddPhase = stateDown2.getWritePointer (static_cast<int> (channel));
            auto pos = position[channel];

            for (size_t i = 0; i < numSamples; ++i)
            {
                state[length - 1] = in[i << 1];
                auto sum = 0.0f;

                for (size_t k = 0; k < half; k += 2)
                    sum += (state[k] + state[length - k - 1]) * taps[k];

                // Read before the slot is overwritten, so this is the odd sample of quarter + 1
                // pairs ago. With 7 taps quarter is 1 and the delay 2 pairs, which gives in[2i -
                // 3], the sample under the middle tap.
                sum += oddPhase[pos] * taps[half];
                oddPhase[pos] = in[(i << 1) + 1];
                samples[i] = sum;

                for (size_t k = 0; k < length - 2; ++k)
                    state[k] = state[k + 2];

                pos = pos == 0 ? quarter : pos - 1;
            }

            position[channel] = pos;
        }
        else
        {
            const auto* alphas = coefficientsDown.data();
            const auto numSections = static_cast<int> (coefficientsDown.size());
            const auto directSections = numSections - numSections / 2;
            auto delay = delayDown[channel];

            for (size_t i = 0; i < numSamples; ++i)
            {
                const auto directOut = allpassCascade (in[i << 1], alphas, state, 0, directSections);
                // Adds the delayed branch's result for the previous pair, so in[2i] meets in[2i -
                // 1]. The delay is renewed only afterwards, and delayDown carries it into the next
                // block.
                samples[i] = (delay + directOut) * 0.5f;
                delay = allpassCascade (in[(i << 1) + 1], alphas, state, directSections, numSections);
            }

            delayDown[channel] = delay;

            for (int n = 0; n < numSections; ++n)
                juce::dsp::util::snapToZero (state[n]);
        }
    }
}

} // namespace amp_dsp
