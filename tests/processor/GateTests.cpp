#include "processor/NoiseGate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
constexpr double rate = 48000.0;

// Drives a gate one stereo sample at a time.
class GateFixture
{
public:
    explicit GateFixture (float thresholdDb)
    {
        noiseGate.setThreshold (thresholdDb);
        noiseGate.prepare ({ rate, 512, 2 });
    }

    // Returns the two processed samples.
    std::pair<float, float> process (float left, float right)
    {
        float l = left, r = right;
        float* channels[] = { &l, &r };
        noiseGate.process (juce::dsp::AudioBlock<float> (channels, 2, 1));
        return { l, r };
    }

    float process (float both) { return process (both, both).first; }

    amp_dsp::NoiseGate noiseGate;
};

struct GateSwitchCase
{
    float thresholdDb;
    bool attenuates;
};

class GateSwitch : public testing::TestWithParam<GateSwitchCase> {};

std::string thresholdName (const testing::TestParamInfo<GateSwitchCase>& caseInfo)
{
    return "minus" + juce::String (-caseInfo.param.thresholdDb).replace (".", "point").toStdString() + "dB";
}

TEST_P (GateSwitch, QuietSignalIsGatedOnlyAboveMinus79Point5Db)
{
    GateFixture gate (GetParam().thresholdDb);
    constexpr float quiet = 1.0e-5f; // -100 dB: below every threshold
    float out = 0.0f;

    for (int i = 0; i < static_cast<int> (rate); ++i)
    {
        out = gate.process (quiet);

        if (! GetParam().attenuates)
        {
            ASSERT_EQ (out, quiet) << "sample " << i;
        }
    }

    if (GetParam().attenuates)
    {
        EXPECT_LT (out, 0.01f * quiet);
    }
}

INSTANTIATE_TEST_SUITE_P (Thresholds, GateSwitch,
                          testing::Values (GateSwitchCase { -80.0f, false }, GateSwitchCase { -79.5f, false },
                                           GateSwitchCase { -79.0f, true }, GateSwitchCase { -20.0f, true }),
                          thresholdName);

TEST (Gate, HoldsFor35msAfterTheEnvelopeFallsThenClosesWith90msAndSnapsToZeroBelow1e7)
{
    GateFixture gate (-40.0f);
    const auto closingCoefficient = std::exp (-1.0f / (static_cast<float> (rate) * 0.09f));
    constexpr float quiet = 1.0e-4f;

    for (int i = 0; i < 4800; ++i)
        gate.process (0.5f);

    ASSERT_TRUE (gate.noiseGate.isOpen());
    ASSERT_EQ (gate.noiseGate.getGain(), 1.0f);

    int samples = 0;

    while (gate.noiseGate.getEnvelope() >= gate.noiseGate.getCloseLevel())
    {
        ASSERT_EQ (gate.process (quiet), quiet);
        ASSERT_LT (++samples, static_cast<int> (rate));
    }

    // The envelope stays below the close level from here on: 35 ms at full gain, then closing.
    int heldSamples = 1;

    for (;;)
    {
        const auto out = gate.process (quiet);

        if (! gate.noiseGate.isOpen())
        {
            EXPECT_FLOAT_EQ (out, quiet * closingCoefficient);
            break;
        }

        ASSERT_EQ (out, quiet);
        ASSERT_LT (++heldSamples, static_cast<int> (rate));
    }

    EXPECT_EQ (heldSamples, 1680);
    EXPECT_FLOAT_EQ (gate.noiseGate.getGain(), closingCoefficient);

    for (int i = 0; i < 4320; ++i)
        gate.process (quiet);

    EXPECT_NEAR (gate.noiseGate.getGain(), std::exp (-1.0f) * closingCoefficient, 1.0e-3f);

    float previousGain = gate.noiseGate.getGain();
    int closingSamples = 4321;

    while (gate.noiseGate.getGain() > 0.0f)
    {
        previousGain = gate.noiseGate.getGain();
        gate.process (quiet);
        ASSERT_LT (++closingSamples, static_cast<int> (10 * rate));
    }

    EXPECT_GE (previousGain, 1.0e-7f);
    EXPECT_LT (previousGain * closingCoefficient, 1.0e-7f);
    EXPECT_NEAR (closingSamples, std::log (1.0e-7) / std::log (closingCoefficient), 2.0);
    EXPECT_EQ (gate.process (quiet), 0.0f);
    EXPECT_FALSE (gate.noiseGate.isOpen());
}

TEST (Gate, ReopensWithinMillisecondsWhenTheSignalReturns)
{
    GateFixture gate (-40.0f);

    for (int i = 0; i < static_cast<int> (rate); ++i)
        gate.process (1.0e-4f);

    ASSERT_LT (gate.noiseGate.getGain(), 1.0e-3f);

    for (int i = 0; i < static_cast<int> (0.01 * rate); ++i)
        gate.process (0.1f);

    EXPECT_TRUE (gate.noiseGate.isOpen());
    EXPECT_GT (gate.noiseGate.getGain(), 0.99f);
}

TEST (Gate, BetweenTheCloseAndOpenLevelsTheGateStaysAsItIs)
{
    GateFixture gate (-40.0f);
    const auto between = juce::Decibels::decibelsToGain (-42.0f);
    const auto above = juce::Decibels::decibelsToGain (-38.0f);
    ASSERT_GT (between, gate.noiseGate.getCloseLevel());
    ASSERT_LT (between, gate.noiseGate.getOpenLevel());

    for (int i = 0; i < static_cast<int> (0.1 * rate); ++i)
        gate.process (0.5f);

    for (int i = 0; i < static_cast<int> (rate); ++i)
    {
        ASSERT_EQ (gate.process (between), between) << "an open gate closed at sample " << i;
    }

    for (int i = 0; i < static_cast<int> (rate); ++i)
        gate.process (1.0e-4f);

    ASSERT_FALSE (gate.noiseGate.isOpen());
    float out = 1.0f;

    for (int i = 0; i < static_cast<int> (rate); ++i)
    {
        out = gate.process (between);
        ASSERT_FALSE (gate.noiseGate.isOpen()) << "a closed gate opened at sample " << i;
    }

    EXPECT_EQ (out, 0.0f);

    for (int i = 0; i < static_cast<int> (0.01 * rate); ++i)
        out = gate.process (above);

    EXPECT_TRUE (gate.noiseGate.isOpen());
    EXPECT_GT (out, 0.99f * above);
}

TEST (Gate, OneDetectorKeepsBothChannelsOpenWhileEitherPlays)
{
    GateFixture gate (-40.0f);
    constexpr float quietRight = 1.0e-4f;
    const auto settled = static_cast<int> (0.1 * rate);

    for (int i = 0; i < static_cast<int> (0.6 * rate); ++i)
    {
        const auto left = 0.3f * static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / rate));
        const auto right = gate.process (left, quietRight).second;

        // The opening glide ends a few float steps short of 1.
        if (i >= settled)
        {
            ASSERT_NEAR (right, quietRight, 1.0e-5f * quietRight) << "sample " << i;
        }
    }
}

} // namespace
