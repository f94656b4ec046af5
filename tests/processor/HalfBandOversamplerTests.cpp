/*
 * Holds the project's half-band oversampler and the engine stage built on it to the exact output
 * of JUCE's own oversampler. Each test runs for both filter types at 2, 4 and 8 times the rate,
 * sends the same signal down two paths and compares the results with no tolerance. The first
 * covers the filters alone, the second a copy of one channel's filter state to the other, and the
 * third the whole amp engine while its two inputs are alike, differ and are alike again. Filter
 * state builds up from block to block, so both paths must see the same blocks in the same order.
 */
#include "dsp/KorvaxAmpEngine.h"
#include "dsp/common/NonFinite.h"
#include "processor/HalfBandOversampler.h"
#include "processor/OversampledEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

namespace
{
using FilterType = amp_dsp::HalfBandOversampler::FilterType;

struct Design
{
    FilterType type;
    // Each stage doubles the rate, so 3 stages give a factor of 8.
    size_t numStages;
};

class HalfBandDesigns : public ::testing::TestWithParam<Design>
{
};

constexpr Design allDesigns[] = {
    { FilterType::filterHalfBandPolyphaseIIR, 1 },  { FilterType::filterHalfBandPolyphaseIIR, 2 },
    { FilterType::filterHalfBandPolyphaseIIR, 3 },  { FilterType::filterHalfBandFIREquiripple, 1 },
    { FilterType::filterHalfBandFIREquiripple, 2 }, { FilterType::filterHalfBandFIREquiripple, 3 },
};

// Noise with a tanh between the up and down passes, so both directions carry content of their own.
void fillNoise (juce::AudioBuffer<float>& buffer, unsigned seed)
{
    // A fixed seed repeats the same noise within a build. One sequence fills the channels in turn,
    // so they get different samples.
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-0.8f, 0.8f);

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (channel, i, uniform (random));
}

// Works in place on the oversampled block, the one the down pass then reads. The tanh adds
// harmonics above the original band, which gives the down filters something to remove.
void shape (const juce::dsp::AudioBlock<float>& block)
{
    for (size_t channel = 0; channel < block.getNumChannels(); ++channel)
        for (size_t i = 0; i < block.getNumSamples(); ++i)
            block.getChannelPointer (channel)[i] = std::tanh (3.0f * block.getChannelPointer (channel)[i]);
}

TEST_P (HalfBandDesigns, GivesJuceOversamplingsSamplesAndLatencyExactly)
{
    const auto design = GetParam();
    constexpr size_t maxBlock = 128;
    // The last two arguments choose JUCE's maximum-quality filters and leave the latency as it is,
    // not rounded to whole samples.
    juce::dsp::Oversampling<float> reference (2, design.numStages, design.type, true, false);
    reference.initProcessing (maxBlock);
    amp_dsp::HalfBandOversampler oversampler;
    oversampler.prepare (2, design.numStages, design.type, maxBlock);

    // The latency can be a fraction of a sample, and even that must agree exactly.
    EXPECT_EQ (oversampler.getLatencyInSamples(), reference.getLatencyInSamples());
    EXPECT_EQ (oversampler.getFactor(), reference.getOversamplingFactor());

    juce::AudioBuffer<float> input (2, 4000);
    fillNoise (input, 7);
    auto expected = input;
    auto actual = input;

    // Blocks of changing length, the prepared size included.
    const size_t lengths[] = { 128, 1, 77, 128, 31, 64 };
    size_t start = 0;

    for (size_t b = 0; start < static_cast<size_t> (input.getNumSamples()); ++b)
    {
        // The six lengths add up to 429 samples. Nine rounds make 3861, then 128 and 1 follow, and
        // the last block is cut from 77 to the 10 samples that remain.
        const auto length = std::min (lengths[b % std::size (lengths)], static_cast<size_t> (input.getNumSamples()) - start);
        // Sub-blocks point into the buffers, so each pass writes its result back where the input
        // was.
        auto expectedBlock = juce::dsp::AudioBlock<float> (expected).getSubBlock (start, length);
        auto actualBlock = juce::dsp::AudioBlock<float> (actual).getSubBlock (start, length);

        // The down call gets just the output block; the shaped samples reach it through the
        // oversampler's own buffer. Up, shape and down must therefore run in this order for each
        // block.
        shape (reference.processSamplesUp (expectedBlock));
        reference.processSamplesDown (expectedBlock);
        shape (oversampler.processSamplesUp (actualBlock));
        oversampler.processSamplesDown (actualBlock);
        start += length;
    }

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (actual.getSample (channel, i), expected.getSample (channel, i))
                << "channel " << channel << " sample " << i;
}

TEST_P (HalfBandDesigns, ACopiedChannelGoesOnExactlyAsItsSource)
{
    const auto design = GetParam();
    constexpr size_t blockSize = 64;
    amp_dsp::HalfBandOversampler oversampler;
    oversampler.prepare (2, design.numStages, design.type, blockSize);

    // Different histories, then channel 1 takes over channel 0's states and both get one signal.
    juce::AudioBuffer<float> history (2, blockSize * 3);
    // The channels get different noise, so their filters hold different states by the time one is
    // copied to the other.
    fillNoise (history, 11);
    for (size_t b = 0; b < 3; ++b)
    {
        auto block = juce::dsp::AudioBlock<float> (history).getSubBlock (b * blockSize, blockSize);
        shape (oversampler.processSamplesUp (block));
        oversampler.processSamplesDown (block);
    }

    oversampler.copyChannelState (0, 1);

    juce::AudioBuffer<float> same (2, blockSize * 4);
    fillNoise (same, 13);
    // From here on both channels carry the same samples, so a difference in the output can come
    // from filter state alone.
    same.copyFrom (1, 0, same, 0, 0, same.getNumSamples());
    for (size_t b = 0; b < 4; ++b)
    {
        auto block = juce::dsp::AudioBlock<float> (same).getSubBlock (b * blockSize, blockSize);
        shape (oversampler.processSamplesUp (block));
        oversampler.processSamplesDown (block);
    }

    // The noise from before still rings in the filters at the start, so state left out of the
    // copy, in either direction, would part the channels here.
    for (int i = 0; i < same.getNumSamples(); ++i)
        ASSERT_EQ (same.getSample (1, i), same.getSample (0, i)) << "sample " << i;
}

INSTANTIATE_TEST_SUITE_P (AllModesAndFactors, HalfBandDesigns, ::testing::ValuesIn (allDesigns));

// The engine oversampled as it was before one channel could stand for two: JUCE's oversampler,
// both channels filtered, the engine given both.
struct TwoChannelReference
{
    TwoChannelReference (Design design, double rate, size_t blockSize)
        : oversampler (2, design.numStages, design.type, true, false)
    {
        oversampler.initProcessing (blockSize);
        // The engine runs inside the oversampler and has to be told the raised figures: with 2
        // stages, 48 kHz and blocks of 128 become 192 kHz and blocks of 512.
        engine.prepare ({ rate * static_cast<double> (oversampler.getOversamplingFactor()),
                          static_cast<juce::uint32> (blockSize * oversampler.getOversamplingFactor()), 2 });
    }

    void process (const juce::dsp::AudioBlock<float>& block)
    {
        auto upsampled = oversampler.processSamplesUp (block);
        engine.process (upsampled);
        // Comes before the down pass because a NaN that enters a recursive filter would stay in
        // its state and spoil the blocks after it.
        amp_dsp::replaceNonFiniteByZero (upsampled);
        // The down pass needs a block it may modify. Copying an AudioBlock copies pointers and not
        // samples, so the result still lands in the caller's buffer.
        auto output = block;
        oversampler.processSamplesDown (output);
    }

    juce::dsp::Oversampling<float> oversampler;
    amp_dsp::KorvaxAmpEngine engine;
};

// Identical channels (one computed), then parted (the second from the first's states), then
// identical again (both computed, as they are no longer in step); loud enough to sag and clip.
TEST_P (HalfBandDesigns, OversampledEngineWithOneChannelForTwoMatchesFilteringBoth)
{
    const auto design = GetParam();
    constexpr double rate = 48000.0;
    constexpr size_t blockSize = 128;
    constexpr int blocksPerPhase = 12;
    const auto mode = design.type == FilterType::filterHalfBandPolyphaseIIR ? 0 : 1;
    // The factor index counts from 0, so one stage, twice the rate, is index 0.
    const auto factorIndex = static_cast<int32_t> (design.numStages) - 1;

    amp_dsp::OversampledEngine stage (std::make_unique<amp_dsp::KorvaxAmpEngine>());
    // Mode and factor are requested before prepare, so that the stage starts out in the design
    // under test.
    stage.requestModeIndex (mode);
    stage.requestFactorIndex (factorIndex);
    stage.prepare ({ rate, static_cast<juce::uint32> (blockSize), 2 });
    stage.setEngineParameter (amp_dsp::KorvaxAmpEngine::gain, 0.8f);
    TwoChannelReference reference (design, rate, blockSize);
    // Set after preparation here as well, since the reference prepares its engine in its
    // constructor. Both engines thus go through the same steps.
    reference.engine.setParameter (amp_dsp::KorvaxAmpEngine::gain, 0.8f);

    // Three phases of 12 blocks of 128 samples, 1536 each and 4608 in all. As phases end on block
    // boundaries, no block holds both equal and differing channels by design.
    juce::AudioBuffer<float> input (2, static_cast<int> (3 * blocksPerPhase * blockSize));
    const auto phaseLength = blocksPerPhase * static_cast<int> (blockSize);
    for (int i = 0; i < input.getNumSamples(); ++i)
    {
        // A 196 Hz note that starts at an amplitude of 0.6 and has faded to about 0.48 by the end.
        const auto note = 0.6f * std::sin (2.0 * juce::MathConstants<double>::pi * 196.0 * i / rate) * std::exp (-i / 20000.0);
        const auto parted = i >= phaseLength && i < 2 * phaseLength;
        input.setSample (0, i, static_cast<float> (note));
        // Only in the middle phase, samples 1536 to 3071, does the right channel go its own way: a
        // quieter note with a slow sine on top.
        input.setSample (1, i, static_cast<float> (parted ? 0.7 * note + 0.05 * std::sin (0.013 * i) : note));
    }

    auto expected = input;
    auto actual = input;
    for (size_t start = 0; start < static_cast<size_t> (input.getNumSamples()); start += blockSize)
    {
        reference.process (juce::dsp::AudioBlock<float> (expected).getSubBlock (start, blockSize));
        stage.process (juce::dsp::AudioBlock<float> (actual).getSubBlock (start, blockSize));
    }

    // Exact equality again. It would break if the second channel didn't take over the first one's
    // state, in filters or engine, at the moment they part.
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (actual.getSample (channel, i), expected.getSample (channel, i))
                << "channel " << channel << " sample " << i;
}

} // namespace
