/*
 * Checks when the noise gate opens, holds, closes and stays put, at 48 kHz throughout. Most tests
 * drive it one stereo sample at a time through a small fixture, so that gain, envelope and open
 * state can be read after each sample and times can be counted exactly. The stereo test uses whole
 * blocks instead, with a different signal on each side. Since the gate carries its state from call
 * to call, the order of loud and quiet stretches within a test is what brings it into the state
 * being checked.
 */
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
    // Prepared for blocks of up to 512 samples, though process hands over one at a time.
    explicit GateFixture (float thresholdDb)
    {
        noiseGate.setThreshold (thresholdDb);
        noiseGate.prepare ({ rate, 512, 2 });
    }

    // Returns the two processed samples.
    std::pair<float, float> process (float left, float right)
    {
        // The gate works in place, so the arguments are copied and the copies are read back once
        // it has run.
        float l = left, r = right;
        float* channels[] = { &l, &r };
        noiseGate.process (juce::dsp::AudioBlock<float> (channels, 2, 1));
        return { l, r };
    }

    // Feeds the same value to both channels and returns the left result.
    float process (float both) { return process (both, both).first; }

    amp_dsp::NoiseGate noiseGate;
};

struct GateSwitchCase
{
    float thresholdDb;
    bool attenuates;
};

class GateSwitch : public testing::TestWithParam<GateSwitchCase>
{
};

std::string thresholdName (const testing::TestParamInfo<GateSwitchCase>& caseInfo)
{
    // Turns -79.5 into "minus79point5dB", as googletest names may hold neither a minus sign nor a
    // dot.
    return "minus" + juce::String (-caseInfo.param.thresholdDb).replace (".", "point").toStdString() + "dB";
}

TEST_P (GateSwitch, QuietSignalIsGatedOnlyAboveMinus79Point5Db)
{
    GateFixture gate (GetParam().thresholdDb);
    constexpr float quiet = 1.0e-5f; // -100 dB: below every threshold
    float out = 0.0f;

    // Runs for one second. A gate that must not act is checked on each sample for an unchanged
    // value, while one that must act needs time to close and is judged on the last sample alone.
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
    // The gain's factor per closing sample: 90 ms is 4320 samples, so this is exp(-1/4320), about
    // 0.99977.
    const auto closingCoefficient = std::exp (-1.0f / (static_cast<float> (rate) * 0.09f));
    constexpr float quiet = 1.0e-4f;

    // A tenth of a second well above the threshold, so the gate starts fully open with a gain of
    // exactly 1.
    for (int i = 0; i < 4800; ++i)
        gate.process (0.5f);

    ASSERT_TRUE (gate.noiseGate.isOpen());
    ASSERT_EQ (gate.noiseGate.getGain(), 1.0f);

    int samples = 0;

    while (gate.noiseGate.getEnvelope() >= gate.noiseGate.getCloseLevel())
    {
        ASSERT_EQ (gate.process (quiet), quiet);
        // The limit of one second ends the test if the envelope never falls far enough.
        ASSERT_LT (++samples, static_cast<int> (rate));
    }

    // The envelope stays below the close level from here on: 35 ms at full gain, then closing.
    int heldSamples = 1;

    // The count starts at 1 because the loop above ended on the first sample that left the
    // envelope below the close level, and that sample already belongs to the hold.
    for (;;)
    {
        const auto out = gate.process (quiet);

        if (! gate.noiseGate.isOpen())
        {
            // The first closing sample is already scaled once; the gain drops on the same sample
            // the gate shuts.
            EXPECT_FLOAT_EQ (out, quiet * closingCoefficient);
            break;
        }

        ASSERT_EQ (out, quiet);
        ASSERT_LT (++heldSamples, static_cast<int> (rate));
    }

    // 35 ms at 48 kHz is 0.035 * 48000 = 1680 samples.
    EXPECT_EQ (heldSamples, 1680);
    EXPECT_FLOAT_EQ (gate.noiseGate.getGain(), closingCoefficient);

    // Another 4320 samples are one full time constant, so the gain falls to about 0.368 of what it
    // was after the first closing sample.
    for (int i = 0; i < 4320; ++i)
        gate.process (quiet);

    EXPECT_NEAR (gate.noiseGate.getGain(), std::exp (-1.0f) * closingCoefficient, 1.0e-3f);

    float previousGain = gate.noiseGate.getGain();
    // The one closing sample from the hold loop plus the 4320 just processed.
    int closingSamples = 4321;

    while (gate.noiseGate.getGain() > 0.0f)
    {
        previousGain = gate.noiseGate.getGain();
        gate.process (quiet);
        ASSERT_LT (++closingSamples, static_cast<int> (10 * rate));
    }

    // The last gain above zero is still at least 1e-7, and one more step would have taken it
    // below. This places the snap to zero at that limit.
    EXPECT_GE (previousGain, 1.0e-7f);
    EXPECT_LT (previousGain * closingCoefficient, 1.0e-7f);
    // ln(1e-7) is about -16.12, and 16.12 * 4320 gives some 69,600 samples, or 1.45 s. The margin
    // of two samples leaves room for float rounding over so many steps.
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

    // 10 ms, or 480 samples, at -20 dB, which is 20 dB above the threshold.
    for (int i = 0; i < static_cast<int> (0.01 * rate); ++i)
        gate.process (0.1f);

    EXPECT_TRUE (gate.noiseGate.isOpen());
    EXPECT_GT (gate.noiseGate.getGain(), 0.99f);
}

TEST (Gate, BetweenTheCloseAndOpenLevelsTheGateStaysAsItIs)
{
    GateFixture gate (-40.0f);
    // 2 dB below the threshold of -40 dB and 2 dB above it. The asserts that follow make sure the
    // lower one really lies between the two switching levels.
    const auto between = juce::Decibels::decibelsToGain (-42.0f);
    const auto above = juce::Decibels::decibelsToGain (-38.0f);
    ASSERT_GT (between, gate.noiseGate.getCloseLevel());
    ASSERT_LT (between, gate.noiseGate.getOpenLevel());

    for (int i = 0; i < static_cast<int> (0.1 * rate); ++i)
        gate.process (0.5f);

    for (int i = 0; i < static_cast<int> (rate); ++i)
    {
        // The same level is tried from both sides: here it must keep an open gate open, and
        // further down it must not open a closed one.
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

    // Closing to zero takes about 1.45 s, longer than the quiet second alone, so the gain gets
    // there while the in-between level plays. That level must not stop the fall.
    EXPECT_EQ (out, 0.0f);

    for (int i = 0; i < static_cast<int> (0.01 * rate); ++i)
        out = gate.process (above);

    EXPECT_TRUE (gate.noiseGate.isOpen());
    EXPECT_GT (out, 0.99f * above);
}

// One detector over both channels: whichever side carries the signal keeps the gate open on both,
// so a detector that reads one channel only fails one of the two cases.
struct LinkedCase
{
    const char* name;
    // Each channel gets a 1 kHz sine of the given amplitude plus a constant offset.
    float leftSine, rightSine, leftConstant, rightConstant;
};

class GateStereoLink : public testing::TestWithParam<LinkedCase>
{
};

TEST_P (GateStereoLink, EitherChannelPlayingKeepsTheGateOpenOnBoth)
{
    const auto& c = GetParam();
    amp_dsp::NoiseGate gate;
    gate.setThreshold (-40.0f);
    gate.prepare ({ rate, 512, 2 });

    constexpr int blockSize = 512;
    const auto settled = static_cast<int> (0.1 * rate);
    juce::AudioBuffer<float> buffer (2, blockSize);

    for (int start = 0; start < static_cast<int> (0.6 * rate); start += blockSize)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            // The phase comes from the absolute position, start + i, so the sine runs on without a
            // jump at block boundaries.
            const auto sine = static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * (start + i) / rate));
            buffer.setSample (0, i, c.leftSine * sine + c.leftConstant);
            buffer.setSample (1, i, c.rightSine * sine + c.rightConstant);
        }

        // The gate overwrites the buffer, so the input is copied first to compare against.
        const juce::AudioBuffer<float> input (buffer);
        gate.process (juce::dsp::AudioBlock<float> (buffer));

        // The opening glide ends a few float steps short of 1.
        if (start >= settled)
        {
            ASSERT_TRUE (gate.isOpen()) << "block at " << start;
            // The tolerance scales with the input sample, so where a channel is silent it is zero
            // and the output must be exactly zero too.
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < blockSize; ++i)
                    ASSERT_NEAR (buffer.getSample (channel, i), input.getSample (channel, i),
                                 1.0e-5f * std::abs (input.getSample (channel, i)))
                        << "channel " << channel << " sample " << start + i;
        }
    }
}

// The right side's constant 1e-4 is -80 dB, far under the threshold, so by itself it would not
// hold the gate open.
INSTANTIATE_TEST_SUITE_P (Sides, GateStereoLink,
                          testing::Values (LinkedCase { "LoudLeftQuietRight", 0.3f, 0.0f, 0.0f, 1.0e-4f },
                                           LinkedCase { "SilentLeftLoudRight", 0.0f, 0.3f, 0.0f, 0.0f }),
                          [] (const testing::TestParamInfo<LinkedCase>& testCase) { return std::string (testCase.param.name); });

} // namespace
