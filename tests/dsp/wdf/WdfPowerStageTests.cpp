/*
 * Runs a power amplifier stage on sines, square waves and silence and checks its level, supply
 * sag, polarity and recovery. Most tests build a prepared stage with the engine's parameters, feed
 * it sample by sample and read the output or one of the state readings afterwards. The law that
 * turns the HF drive control into internal weights is also checked by itself through a static
 * function. Envelope, feedback memory and filters carry over between samples, so stages under
 * comparison are separate objects given the same input.
 */
#include "WdfTestSignals.h"
#include "dsp/wdf/KorvaxVoicing.h"
#include "dsp/wdf/WdfPowerStage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{

using amp_dsp::wdf::WdfPowerStage;
using namespace amp_dsp::wdf::test;

// Shared by the stages built through PreparedStage and by their test signals; settling lengths
// below are sample counts at this rate.
constexpr double rate = 192000.0;

// Bundles the setup calls so that a test starts from a configured stage with no signal history.
// The defaults are the engine's parameters with HF drive at 0.5 in interactive mode.
struct PreparedStage
{
    explicit PreparedStage (const WdfPowerStage::Params& p = amp_dsp::wdf::korvax::powerStage, double hfDrive = 0.5,
                            bool interactive = true)
    {
        stage.setParams (p);
        stage.prepare (rate);
        stage.setHfDrive (hfDrive, interactive);
    }

    WdfPowerStage stage;
};

struct SineRun
{
    double peak = 0.0;
    // Read once after the last sample; 0 means no sag and more negative values mean a deeper one.
    float sagDb = 0.0f;
};

// One second of a sine; the peak is taken over the second half, once the sag has settled.
SineRun runSine (WdfPowerStage& stage, double amplitude, double hz)
{
    SineRun result;
    const int length = static_cast<int> (rate);
    for (int n = 0; n < length; ++n)
    {
        const double y = stage.process (sine (amplitude, hz, rate, n));
        // The first half second is skipped because the output is larger before the supply has
        // sagged.
        if (n >= length / 2)
            result.peak = std::max (result.peak, std::abs (y));
    }
    result.sagDb = stage.sagReadingDb();
    return result;
}

// One operating point with its settled result. Peaks are checked to a tenth of their value, the
// sag to 0.3 dB.
struct AmplitudeCase
{
    double amplitude;
    double hfDrive;
    double hz;
    double expectedPeak;
    double expectedSagDb;
};

class WdfPowerStageAmplitude : public ::testing::TestWithParam<AmplitudeCase>
{
};

TEST_P (WdfPowerStageAmplitude, PeakAndSagSettleWhereTheEngineSetPutsThem)
{
    const auto& c = GetParam();
    // A new stage for each case, so sag from a louder case cannot carry over.
    PreparedStage prepared { amp_dsp::wdf::korvax::powerStage, c.hfDrive };
    const auto run = runSine (prepared.stage, c.amplitude, c.hz);
    EXPECT_NEAR (run.peak, c.expectedPeak, 0.1 * c.expectedPeak);
    EXPECT_NEAR (run.sagDb, c.expectedSagDb, 0.3);
}

// The large-signal peaks depend on the test frequency through the band-pass and the feedback
// loop: 1.02 and 1.36 at 200 Hz, 1.07 and 1.43 near 160 Hz. The sag does not.
INSTANTIATE_TEST_SUITE_P (Table, WdfPowerStageAmplitude,
                          ::testing::Values (AmplitudeCase { 0.01, 0.5, 200.0, 0.06, -0.16 },
                                             AmplitudeCase { 1.0, 0.5, 200.0, 1.02, -2.65 },
                                             AmplitudeCase { 1.0, 1.0, 200.0, 1.36, -3.6 },
                                             AmplitudeCase { 1.0, 0.5, 160.0, 1.07, -2.65 },
                                             AmplitudeCase { 1.0, 1.0, 160.0, 1.43, -3.6 }));

// Leaving the feedback term out while keeping the input compensation (1 + 0.65 feedback) is the
// same as a feedback of 0 with the drive gain scaled by that factor.
TEST (WdfPowerStage, FeedbackRoughlyDoublesTheSmallSignalGain)
{
    PreparedStage withFeedback;
    auto open = amp_dsp::wdf::korvax::powerStage;
    // Must come before the feedback is set to zero, otherwise the factor would be 1. A feedback of
    // 0.55, for instance, gives 1 + 0.65 · 0.55 = 1.3575.
    open.driveGain *= 1.0 + 0.65 * open.feedback;
    open.feedback = 0.0;
    PreparedStage withoutFeedback { open };

    // An amplitude of 0.01 keeps the stage close to linear, so the ratio of the peaks is a ratio
    // of gains.
    const double closed = runSine (withFeedback.stage, 0.01, 200.0).peak;
    const double openLoop = runSine (withoutFeedback.stage, 0.01, 200.0).peak;
    EXPECT_NEAR (openLoop, 0.03, 0.003);
    EXPECT_NEAR (closed / openLoop, 2.0, 0.2);
}

// Four inversions (grid, band high-pass, low-pass, DC high-pass): in the pass band (1 kHz) the
// output follows the input while the grid and the feedback memory oppose it.
TEST (WdfPowerStage, OutputKeepsThePolarityWhileGridAndFeedbackOppose)
{
    // Each quantity gets its own stage, because a measurement run leaves its stage with signal
    // history.
    PreparedStage output;
    PreparedStage grid;
    PreparedStage feedback;
    // Half a second to settle, then 0.1 s of measurement, which is 100 whole periods of 192
    // samples at 1 kHz.
    const int settle = 96000;
    const int length = 19200;
    const auto outGain = measureGain ([&] (double x) { return output.stage.process (0.01 * x); }, 1000.0, rate, settle, length);
    const auto gridGain = measureGain (
        [&] (double x)
        {
            // The sample has to be processed first; the reading then belongs to the same instant
            // as x.
            grid.stage.process (0.01 * x);
            return grid.stage.gridVoltage();
        },
        1000.0, rate, settle, length);
    const auto feedbackGain = measureGain (
        [&] (double x)
        {
            feedback.stage.process (0.01 * x);
            return feedback.stage.feedbackMemory();
        },
        1000.0, rate, settle, length);

    // A real part above 0.9 of the magnitude puts the phase within about 26 degrees of zero; the
    // negative limits below do the same around 180 degrees.
    EXPECT_GT (outGain.real(), 0.9 * std::abs (outGain));
    EXPECT_LT (gridGain.real(), -0.9 * std::abs (gridGain));
    EXPECT_LT (feedbackGain.real(), -0.9 * std::abs (feedbackGain));
}

struct LawCase
{
    double h;
    bool interactive;
    // In interactive mode the first value rises linearly to 0.85 at h = 0.75 and then faster to
    // 1.2 at h = 1, while the other three stay at 1 up to that knee and then move linearly to
    // 1.95, 0.25 and 1.45. Halfway, at 0.875, this gives 1.025, 1.475, 0.625 and 1.225. Without
    // interaction the first value is 0.65 · h and the rest stay at 1.
    WdfPowerStage::DriveLaw expected;
};

class WdfPowerStageDriveLaw : public ::testing::TestWithParam<LawCase>
{
};

TEST_P (WdfPowerStageDriveLaw, HfDriveSetsFeedbackWeightDriveAndCeiling)
{
    const auto& c = GetParam();
    constexpr double feedback = 0.55;
    const auto law = WdfPowerStage::driveLaw (c.h, c.interactive, feedback);
    EXPECT_NEAR (law.hf, c.expected.hf, 1.0e-9);
    EXPECT_NEAR (law.q, c.expected.q, 1.0e-9);
    // The table holds a fraction, so an entry of 1 stands for the full 0.55 here.
    EXPECT_NEAR (law.fb, c.expected.fb * feedback, 1.0e-9);
    EXPECT_NEAR (law.boost, c.expected.boost, 1.0e-9);
}

// Feedback weights in the table are fractions of the feedback parameter.
INSTANTIATE_TEST_SUITE_P (
    Table, WdfPowerStageDriveLaw,
    ::testing::Values (LawCase { 0.0, true, { 0.0, 1.0, 1.0, 1.0 } }, LawCase { 0.375, true, { 0.425, 1.0, 1.0, 1.0 } },
                       LawCase { 0.75, true, { 0.85, 1.0, 1.0, 1.0 } }, LawCase { 0.75 + 1.0e-12, true, { 0.85, 1.0, 1.0, 1.0 } },
                       LawCase { 0.875, true, { 1.025, 1.475, 0.625, 1.225 } }, LawCase { 1.0, true, { 1.2, 1.95, 0.25, 1.45 } },
                       LawCase { 0.5, false, { 0.325, 1.0, 1.0, 1.0 } }, LawCase { 0.9, false, { 0.585, 1.0, 1.0, 1.0 } },
                       LawCase { 1.0, false, { 0.65, 1.0, 1.0, 1.0 } }));

TEST (WdfPowerStage, DriveLawIsContinuousThroughItsKnee)
{
    PreparedStage atKnee { amp_dsp::wdf::korvax::powerStage, 0.75 };
    PreparedStage justAbove { amp_dsp::wdf::korvax::powerStage, 0.75 + 1.0e-9 };
    for (int n = 0; n < 19200; ++n)
    {
        const double x = sine (0.8, 300.0, rate, n);
        // A jump in the law at the knee would separate the two outputs far more than a control
        // difference of 1e-9 can. The macro evaluates each argument once, so both stages advance
        // by exactly one sample.
        ASSERT_NEAR (atKnee.stage.process (x), justAbove.stage.process (x), 1.0e-7);
    }
}

TEST (WdfPowerStage, NonInteractiveLawHasNoCeilingBoost)
{
    PreparedStage plain { amp_dsp::wdf::korvax::powerStage, 1.0, false };
    const auto run = runSine (plain.stage, 1.0, 200.0);
    // Without the boost the ceiling, and so the sag, stay where HF drive 0.5 puts them.
    EXPECT_NEAR (run.sagDb, -2.65, 0.3);
    // The limit lies between the 1.02 expected at HF drive 0.5 and the 1.36 that the interactive
    // law reaches at 1.0.
    EXPECT_LT (run.peak, 1.2);
}

TEST (WdfPowerStage, SagReadingNeverFallsBelowTheSupplyFloor)
{
    auto deep = amp_dsp::wdf::korvax::powerStage;
    // Together with the input amplitude of 3, this asks for far more sag than the floor allows.
    deep.sagDepth = 5.0;
    PreparedStage prepared { deep, 1.0 };
    // Rounded to float like the reading itself, so that the two can be compared exactly.
    const float floorDb = static_cast<float> (20.0 * std::log10 (0.55));
    float lowest = 0.0f;
    for (int n = 0; n < 96000; ++n)
    {
        prepared.stage.process (sine (3.0, 200.0, rate, n));
        lowest = std::min (lowest, prepared.stage.sagReadingDb());
    }
    // Equality checks both directions: the reading reaches the floor and never passes it.
    EXPECT_EQ (lowest, floorDb);
    EXPECT_NEAR (floorDb, -5.19, 0.005);
}

TEST (WdfPowerStage, SagReleasesWithItsTimeConstantAfterALoudPassage)
{
    PreparedStage prepared;
    for (int n = 0; n < 96000; ++n)
        prepared.stage.process (sine (1.0, 200.0, rate, n));
    const double loudEnvelope = prepared.stage.envelope();
    ASSERT_GT (loudEnvelope, 0.8);
    ASSERT_LT (prepared.stage.sagReadingDb(), -2.0f);

    // -1 marks that the level has not been reached yet, so only the first crossing is recorded; if
    // it stayed, the time check below would fail.
    int samplesToOneOverE = -1;
    for (int n = 0; n < 192000; ++n)
    {
        prepared.stage.process (0.0);
        // Falling to 1/e of the starting value takes one time constant. The + 1 counts the sample
        // just processed.
        if (samplesToOneOverE < 0 && prepared.stage.envelope() < loudEnvelope / std::exp (1.0))
            samplesToOneOverE = n + 1;
    }
    // 0.095 s is 18240 samples, accepted within a tenth either way.
    EXPECT_NEAR (samplesToOneOverE / rate, 0.095, 0.0095);
    EXPECT_GT (prepared.stage.sagReadingDb(), -0.01f);
    EXPECT_LE (prepared.stage.sagReadingDb(), 0.0f);
}

TEST (WdfPowerStage, ResetAndPrepareClearEnvelopeFeedbackAndReading)
{
    PreparedStage used;
    PreparedStage fresh;
    for (int n = 0; n < 48000; ++n)
        used.stage.process (sine (1.0, 200.0, rate, n));
    // Confirms that there is sag to clear before the reset is tested.
    ASSERT_LT (used.stage.sagReadingDb(), -1.0f);

    used.stage.reset();
    EXPECT_EQ (used.stage.sagReadingDb(), 0.0f);
    EXPECT_EQ (used.stage.envelope(), 0.0);
    EXPECT_EQ (used.stage.feedbackMemory(), 0.0);
    for (int n = 0; n < 4800; ++n)
    {
        const double x = sine (0.7, 440.0, rate, n);
        // Exact equality with a stage that has never run also covers state that has no reading of
        // its own, such as the filters.
        ASSERT_EQ (used.stage.process (x), fresh.stage.process (x));
    }

    used.stage.prepare (rate);
    fresh.stage.prepare (rate);
    for (int n = 0; n < 4800; ++n)
    {
        const double x = sine (0.7, 440.0, rate, n);
        ASSERT_EQ (used.stage.process (x), fresh.stage.process (x));
    }
}

TEST (WdfPowerStage, DriveIsClampedSoHugeInputsActAlike)
{
    PreparedStage large;
    PreparedStage huge;
    for (int n = 0; n < 19200; ++n)
    {
        // Makes a 100 Hz square wave from the sign of a sine; a sine value of zero counts as
        // positive, so the input is never zero.
        const double sign = std::sin (2.0 * 3.141592653589793 * 100.0 * n / rate) >= 0.0 ? 1.0 : -1.0;
        // The inputs differ by a factor of 100000, yet the outputs must be identical, which holds
        // only if both reach the same drive limit.
        ASSERT_EQ (large.stage.process (sign * 1.0e4), huge.stage.process (sign * 1.0e9));
    }
}

TEST (WdfPowerStage, NonFiniteResultIsReturnedAsZero)
{
    PreparedStage prepared;
    // NaN compares unequal to everything, so this passes only if the result was really replaced by
    // zero.
    EXPECT_EQ (prepared.stage.process (std::numeric_limits<double>::quiet_NaN()), 0.0);
}

TEST (WdfPowerStage, ConstructedStageRunsAt48kAndLowRatesFallBackToIt)
{
    WdfPowerStage constructed;
    WdfPowerStage prepared;
    // 500 is too low to be accepted as a rate. Neither stage is given parameters, so both keep the
    // defaults and only the rate handling is compared.
    prepared.prepare (500.0);
    for (int n = 0; n < 4800; ++n)
    {
        const double x = sine (0.5, 440.0, 48000.0, n);
        ASSERT_EQ (constructed.process (x), prepared.process (x));
    }
}

} // namespace
