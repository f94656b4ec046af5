/*
 * Checks DualIRLoader's resampler for impulse responses in two ways: sample by sample against the
 * plain double-precision form, and by properties such as level, alias rejection, zero mean and
 * early stop. The plain form calls besselI0 itself, so an error there could hide in both results;
 * that is why the function is first held against fixed reference values. The signals are seeded
 * noise and computed sines, so no audio files are needed.
 */
#include "dsp/DualIRLoader.h"
#include "tests/dsp/cabinet/DualIRLoaderTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

using amp_dsp::DualIRLoader;
using gravlok_test::resampleWithBesselSeries;

namespace
{
juce::AudioBuffer<float> noise (int channels, int length, unsigned randomSeed)
{
    std::mt19937 generator (randomSeed);
    std::uniform_real_distribution<float> distribution (-1.0f, 1.0f);
    juce::AudioBuffer<float> buffer (channels, length);

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            buffer.setSample (c, i, distribution (generator));

    return buffer;
}

juce::AudioBuffer<float> sine (double hz, double rate, int length, float amplitude)
{
    juce::AudioBuffer<float> buffer (1, length);

    for (int i = 0; i < length; ++i)
        buffer.setSample (0, i, amplitude * (float) std::sin (2.0 * std::numbers::pi * hz * i / rate));

    return buffer;
}

// RMS over the middle half, away from the edges where the kernel runs out of source.
double middleRms (const juce::AudioBuffer<float>& buffer)
{
    const auto n = buffer.getNumSamples();
    auto sum = 0.0;

    // For 4800 samples this sums indices 1200 to 3599, which are 2400 values, the n / 2 divided by
    // below.
    for (int i = n / 4; i < 3 * n / 4; ++i)
        sum += (double) buffer.getSample (0, i) * buffer.getSample (0, i);

    return std::sqrt (sum / (n / 2));
}
} // namespace

TEST (DualIRLoaderBessel, seriesMatchesReferenceValues)
{
    struct Case
    {
        double x;
        double value;
    };

    // The tolerance is relative because the values span almost three orders of magnitude. 8.5 is
    // the largest argument the plain resampler passes, at the centre of its window.
    for (const auto& [x, value] :
         { Case { 0.0, 1.0 }, Case { 0.5, 1.0634833707413236 }, Case { 1.0, 1.2660658777520084 }, Case { 2.5, 3.289839144050123 },
           Case { 5.0, 27.239871823604446 }, Case { 8.5, 683.1619269901156 } })
    {
        EXPECT_NEAR (DualIRLoader::besselI0 (x), value, value * 1.0e-13) << "x = " << x;
    }
}

struct RatePair
{
    double from;
    double to;
};

class DualIRLoaderResampler : public ::testing::TestWithParam<RatePair>
{
};

TEST_P (DualIRLoaderResampler, tabulatedWindowMatchesTheBesselSeriesForm)
{
    const auto [from, to] = GetParam();
    const auto source = noise (2, 1500, 17);

    const auto fast = DualIRLoader::resampleImpulseResponse (source, from, to);
    const auto plain = resampleWithBesselSeries (source, from, to);

    ASSERT_TRUE (fast.has_value());
    ASSERT_EQ (fast->getNumChannels(), 2);
    ASSERT_EQ (fast->getNumSamples(), plain.getNumSamples());
    // A fractional length rounds up: 1500 samples from 44100 to 48000 come to 1632.65 and so give
    // 1633.
    EXPECT_EQ (fast->getNumSamples(), std::max (1, (int) std::ceil (1500 * to / from)));

    auto largest = 0.0f;
    auto worst = 0.0f;

    for (int c = 0; c < 2; ++c)
    {
        for (int i = 0; i < plain.getNumSamples(); ++i)
        {
            largest = std::max (largest, std::abs (plain.getSample (c, i)));
            worst = std::max (worst, std::abs (fast->getSample (c, i) - plain.getSample (c, i)));
        }
    }

    // The bound scales with the largest output sample, as single samples can lie near zero, where
    // a relative error per sample would mean little.
    EXPECT_LT (worst, 1.0e-6f * largest) << "largest " << largest;
}

// In the plain form the cutoff is min (0.96 * ratio, 1). The pairs that raise the rate reach the
// limit of 1, while 48000 to 8000 gives 0.16 and 48000 to 47999 about 0.96, so both branches are
// compared.
INSTANTIATE_TEST_SUITE_P (Rates, DualIRLoaderResampler,
                          ::testing::Values (RatePair { 44100.0, 48000.0 }, RatePair { 96000.0, 48000.0 },
                                             RatePair { 48000.0, 44100.0 }, RatePair { 44100.0, 192000.0 },
                                             RatePair { 48000.0, 8000.0 }, RatePair { 8000.0, 48000.0 },
                                             RatePair { 48000.0, 47999.0 }));

TEST (DualIRLoaderResampler, passbandKeepsTheLevelPerSecondSoTheGainFollowsTheRateRatio)
{
    struct Case
    {
        double from;
        double gain;
    };

    for (const auto& [from, gain] : { Case { 44100.0, 44100.0 / 48000.0 }, Case { 96000.0, 2.0 } })
    {
        // A tenth of a second holds 100 whole periods of 1 kHz, so the sine's mean is about zero
        // and removing it leaves the level alone. From 96000 there are half as many samples
        // afterwards, each twice as large, hence the gain of 2.
        const auto source = sine (1000.0, from, (int) from / 10, 0.5f);
        const auto result = DualIRLoader::resampleImpulseResponse (source, from, 48000.0);
        ASSERT_TRUE (result.has_value());
        EXPECT_NEAR (middleRms (*result) / middleRms (source), gain, gain * 2.0e-3) << "from " << from;
    }
}

TEST (DualIRLoaderResampler, downsamplingCutsBelowTheNewNyquistFrequency)
{
    // 30 kHz would fold onto 18 kHz at 48 kHz; the cutoff at 0.48 of 48 kHz keeps it out.
    const auto source = sine (30000.0, 96000.0, 9600, 0.5f);
    const auto result = DualIRLoader::resampleImpulseResponse (source, 96000.0, 48000.0);
    ASSERT_TRUE (result.has_value());
    // The factor 2.0 is the passband gain from 96000 to 48000, so the tone must end up below a
    // thousandth (-60 dB) of the level it would have if passed.
    EXPECT_LT (middleRms (*result), 2.0 * middleRms (source) * 1.0e-3);
}

TEST (DualIRLoaderResampler, removesTheMeanOfEachChannel)
{
    juce::AudioBuffer<float> source (2, 800);
    source.clear();

    // The channels get different means, 0.25 and -0.0625 (100 of 800 samples at -0.5), so
    // subtracting one mean shared by both would fail.
    for (int i = 0; i < 800; ++i)
    {
        source.setSample (0, i, 0.25f);
        source.setSample (1, i, i < 100 ? -0.5f : 0.0f);
    }

    const auto result = DualIRLoader::resampleImpulseResponse (source, 44100.0, 48000.0);
    ASSERT_TRUE (result.has_value());

    for (int c = 0; c < 2; ++c)
    {
        auto mean = 0.0;

        for (int i = 0; i < result->getNumSamples(); ++i)
            mean += result->getSample (c, i);

        EXPECT_NEAR (mean / result->getNumSamples(), 0.0, 1.0e-7) << "channel " << c;
    }
}

TEST (DualIRLoaderResampler, stopsWhenAskedWhileItRuns)
{
    const auto source = noise (2, 48000, 3);
    auto calls = 0;
    // The callback answers false three times and true on the fourth call. Exactly four calls show
    // that the resampler asks while it works and does not ask again once told to stop; the empty
    // result shows that no partial buffer is returned.
    const auto result = DualIRLoader::resampleImpulseResponse (source, 48000.0, 192000.0, [&] { return ++calls > 3; });

    EXPECT_FALSE (result.has_value());
    EXPECT_EQ (calls, 4);
}
