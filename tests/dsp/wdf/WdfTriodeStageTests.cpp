/*
 * Checks the triode stage from outside, through its output, its grid voltage and its static valve
 * curve. Most tests drive two stages with the same signal and ask for exactly equal outputs, which
 * shows that an out-of-range input, supply or component value acts like its limit in the stage's
 * memory as well as in the current sample. The others compare levels, signs and small-signal gain
 * with bounds. Noise comes from fixed seeds, so a failure repeats.
 */
#include "WdfTestSignals.h"
#include "dsp/wdf/KorvaxVoicing.h"
#include "dsp/wdf/WdfTriodeStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

namespace
{

using amp_dsp::wdf::WdfTriodeStage;
using namespace amp_dsp::wdf::test;

// Sets the parameters before preparing, so the stage is prepared with the circuit under test
// already in place. At the default 192 kHz, 192 samples last one millisecond, which gives the loop
// lengths below their durations.
struct PreparedStage
{
    explicit PreparedStage (const WdfTriodeStage::Params& p, double rate = 192000.0)
    {
        stage.setParams (p);
        stage.prepare (rate);
    }

    WdfTriodeStage stage;
};

// The same seed gives the same samples on each call, so separate runs can be compared exactly.
std::vector<double> noise (int length, double amplitude, unsigned seed)
{
    std::mt19937 generator { seed };
    std::uniform_real_distribution<double> distribution { -amplitude, amplitude };
    std::vector<double> samples (static_cast<std::size_t> (length));
    for (auto& s : samples)
        s = distribution (generator);
    return samples;
}

// Not exactly zero: omega4's error at the diode's rest point (about e^(2x) near x = -9) leaves
// the grid some nanovolts off zero.
constexpr double restTolerance = 1.0e-7;

TEST (WdfTriodeStage, SilenceInGivesSilenceOut)
{
    for (const auto& p : { WdfTriodeStage::Params {}, amp_dsp::wdf::korvax::stage1 })
    {
        PreparedStage prepared { p };
        for (int n = 0; n < 4000; ++n)
        {
            ASSERT_NEAR (prepared.stage.process (0.0, 1.0), 0.0, restTolerance);
            ASSERT_NEAR (prepared.stage.gridVoltage(), 0.0, restTolerance);
        }
    }
}

// The grid sees the input inverted. The check follows each of the 9600 samples (50 ms), so even a
// single early sample of the wrong sign fails.
TEST (WdfTriodeStage, PositiveStepDrivesTheGridNegativeFromTheFirstSample)
{
    PreparedStage prepared { amp_dsp::wdf::korvax::stage1 };
    for (int n = 0; n < 9600; ++n)
    {
        prepared.stage.process (0.3, 1.0);
        ASSERT_LT (prepared.stage.gridVoltage(), 0.0) << "sample " << n;
    }
}

// Because the stage inverts ahead of the grid, the negative step pushes the grid positive, where
// the diode limits it. The positive step pulls it the other way, where it must swing past -5 V.
// Both extremes start from zero and are gathered over 100 ms.
TEST (WdfTriodeStage, GridDiodeHoldsPositiveGridVoltagesNearOneVolt)
{
    PreparedStage negativeStep { amp_dsp::wdf::korvax::stage1 };
    PreparedStage positiveStep { amp_dsp::wdf::korvax::stage1 };
    double highestGrid = 0.0;
    double lowestGrid = 0.0;
    for (int n = 0; n < 19200; ++n)
    {
        negativeStep.stage.process (-5.0, 1.0);
        positiveStep.stage.process (5.0, 1.0);
        highestGrid = std::max (highestGrid, negativeStep.stage.gridVoltage());
        lowestGrid = std::min (lowestGrid, positiveStep.stage.gridVoltage());
    }
    EXPECT_GT (highestGrid, 0.8);
    EXPECT_LT (highestGrid, 1.5);
    EXPECT_LT (lowestGrid, -5.0);
}

TEST (WdfTriodeStage, DriveBeyondTwentyFourVoltsActsLikeTheClampValue)
{
    const auto p = amp_dsp::wdf::korvax::stage1;
    PreparedStage overdriven { p };
    PreparedStage atClamp { p };
    // The input that reaches maxDrive once multiplied by preGain. The comparison needs the 50 used
    // below to be no smaller than this.
    const double edge = WdfTriodeStage::maxDrive / p.preGain;
    for (int n = 0; n < 4000; ++n)
    {
        const double sign = (n / 500) % 2 == 0 ? 1.0 : -1.0;
        // Every third sample is far larger than the rest, yet both magnitudes must clamp to the
        // same drive. The sign flips every 500 samples so that both limits are exercised.
        const double a = overdriven.stage.process (sign * (n % 3 == 0 ? 1.0e6 : 50.0), 1.0);
        const double b = atClamp.stage.process (sign * edge, 1.0);
        ASSERT_EQ (a, b) << "sample " << n;
        ASSERT_EQ (overdriven.stage.gridVoltage(), atClamp.stage.gridVoltage());
    }
}

TEST (WdfTriodeStage, NonFiniteInputIsTakenAsZero)
{
    const auto input = noise (3000, 0.8, 11);
    PreparedStage clean { amp_dsp::wdf::korvax::stage1 };
    PreparedStage dirty { amp_dsp::wdf::korvax::stage1 };
    const double bad[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity() };
    for (std::size_t n = 0; n < input.size(); ++n)
    {
        // Since 97 leaves remainder 1 when divided by 3, successive corrupt samples cycle through
        // the bad values: n = 5 takes negative infinity, 102 NaN and 199 positive infinity. The
        // clean samples between them show that nothing lingers in the state.
        const bool corrupt = n % 97 == 5;
        const double a = clean.stage.process (corrupt ? 0.0 : input[n], 1.0);
        const double b = dirty.stage.process (corrupt ? bad[n % 3] : input[n], 1.0);
        ASSERT_EQ (a, b) << "sample " << n;
    }
}

TEST (WdfTriodeStage, SupplyOutsideItsRangeActsLikeTheNearestBound)
{
    const auto input = noise (3000, 1.5, 3);
    // Each run builds a new stage, so the outputs can differ only through the supply.
    const auto run = [&] (double supply)
    {
        PreparedStage prepared { amp_dsp::wdf::korvax::stage1 };
        std::vector<double> out;
        for (const double x : input)
            out.push_back (prepared.stage.process (x, supply));
        return out;
    };
    EXPECT_EQ (run (0.1), run (0.55));
    EXPECT_EQ (run (-3.0), run (0.55));
    EXPECT_EQ (run (4.0), run (1.15));
    // Two supplies inside the range must differ, otherwise a stage that ignored the supply would
    // pass the checks above.
    EXPECT_NE (run (0.8), run (1.0));
}

TEST (WdfTriodeStage, StageInvertsASmallMidBandSignal)
{
    PreparedStage prepared { amp_dsp::wdf::korvax::stage1 };
    // Settles for 200 ms, then fits 100 whole periods of 192 samples. The factor 0.01 is inside
    // the measured function, so the returned gain contains it: a magnitude above 0.01 means the
    // stage itself amplifies by more than one.
    const auto gain =
        measureGain ([&] (double x) { return prepared.stage.process (0.01 * x, 1.0); }, 1000.0, 192000.0, 38400, 19200);
    EXPECT_LT (gain.real(), 0.0);
    EXPECT_GT (std::abs (gain), 0.01);
}

TEST (WdfTriodeStage, ValveCurveIsInvertingContinuousAndAsymmetric)
{
    constexpr double a = 1.25;
    constexpr double b = 1.5;
    constexpr double slope = 1.05;
    const auto curve = [&] (double v) { return WdfTriodeStage::valveCurve (v, a, b, slope); };

    // v = 0 takes the tanh side: -A tanh (+0) is a negative zero, the power-law side a positive one.
    EXPECT_EQ (curve (0.0), 0.0);
    // Negative zero compares equal to zero, so only the sign bit tells which side was taken.
    EXPECT_TRUE (std::signbit (curve (0.0)));

    constexpr double h = 1.0e-7;
    // Close to zero the curve divided by its argument gives the slope on each side: -1.05 for
    // positive input and -0.85 * 1.05 = -0.8925 for negative.
    EXPECT_NEAR (curve (h) / h, -slope, 1.0e-6);
    EXPECT_NEAR (curve (-h) / -h, -0.85 * slope, 1.0e-6);
    EXPECT_NEAR (curve (50.0), -a, 1.0e-9);
    // The power-law side nears its limit more slowly than tanh, hence the larger input and the
    // looser tolerance.
    EXPECT_NEAR (curve (-500.0), b, 1.0e-3);
    EXPECT_GT (curve (-2.0), 0.0);
    EXPECT_LT (curve (2.0), 0.0);
}

// At a bias of zero or more the curve itself is on its tanh side, so the operating-point term
// cancels it exactly. Zero is the boundary case.
TEST (WdfTriodeStage, NonNegativeBiasOperatingPointMapsToZero)
{
    for (const double bias : { 0.12, 0.0, 0.4 })
    {
        auto p = amp_dsp::wdf::korvax::stage1;
        p.bias = bias;
        PreparedStage prepared { p };
        for (int n = 0; n < 100; ++n)
            ASSERT_NEAR (prepared.stage.process (0.0, 1.0), 0.0, restTolerance) << "bias " << bias;
    }
}

// The operating-point term is the tanh side of the curve at the bias whatever its sign, so a
// negative bias leaves the curve an offset at rest, which the coupling high-pass then removes.
TEST (WdfTriodeStage, NegativeBiasOffsetIsRemovedByTheCouplingHighPass)
{
    auto p = amp_dsp::wdf::korvax::stage1;
    p.bias = -0.3;
    PreparedStage prepared { p };
    const double a = p.saturationLevel;
    const double offset =
        WdfTriodeStage::valveCurve (p.bias, a, p.cutoffLevel, p.shaperSlope) + a * std::tanh (p.shaperSlope * p.bias / a);
    // Makes sure there is a real offset to remove; with none, the checks below would prove
    // nothing.
    ASSERT_GT (std::abs (offset), 0.01);

    // The first sample passes the high-pass almost whole and inverted, so it shows the offset with
    // its sign changed. One second of silence then lets it decay.
    EXPECT_NEAR (prepared.stage.process (0.0, 1.0), -offset, 1.0e-3 * std::abs (offset));
    double last = 0.0;
    for (int n = 1; n < 192000; ++n)
        last = prepared.stage.process (0.0, 1.0);
    EXPECT_NEAR (last, 0.0, 1.0e-6);
}

// Values below their floors must behave exactly like the floors.
struct FloorCase
{
    const char* field;
    // Writes one value into the field under test, so one test body serves every component.
    std::function<void (WdfTriodeStage::Params&, double)> set;
    double below;
    double floor;
};

class WdfTriodeStageFloors : public ::testing::TestWithParam<FloorCase>
{
};

TEST_P (WdfTriodeStageFloors, ComponentBelowItsFloorActsLikeTheFloor)
{
    // Both sets start from the same voicing and differ in a single field, so a mismatch points to
    // that field's floor.
    const auto& floorCase = GetParam();
    auto belowSet = amp_dsp::wdf::korvax::stage1;
    auto floorSet = amp_dsp::wdf::korvax::stage1;
    floorCase.set (belowSet, floorCase.below);
    floorCase.set (floorSet, floorCase.floor);

    PreparedStage below { belowSet };
    PreparedStage atFloor { floorSet };
    for (const double x : noise (2000, 1.0, 5))
        ASSERT_EQ (below.stage.process (x, 1.0), atFloor.stage.process (x, 1.0)) << floorCase.field;
}

// The floors are written out as numbers here, so a changed floor in the stage needs the same
// change in its row. Zero and negative values are covered too.
INSTANTIATE_TEST_SUITE_P (
    Table, WdfTriodeStageFloors,
    ::testing::Values (FloorCase { "sourceResistance", [] (auto& p, double v) { p.sourceResistance = v; }, 10.0, 1000.0 },
                       FloorCase { "couplingCap", [] (auto& p, double v) { p.couplingCap = v; }, 0.0, 1.0e-10 },
                       FloorCase { "gridLeak", [] (auto& p, double v) { p.gridLeak = v; }, -5.0, 47000.0 },
                       FloorCase { "gridCap", [] (auto& p, double v) { p.gridCap = v; }, 1.0e-15, 1.0e-11 }));

TEST (WdfTriodeStage, PrepareRecomputesForTheRateAndClearsEveryState)
{
    const auto p = amp_dsp::wdf::korvax::stage1;
    const auto input = noise (3000, 1.0, 17);

    WdfTriodeStage used;
    used.setParams (p);
    used.prepare (48000.0);
    for (const double x : input)
        used.process (x, 1.0);
    // The parameters are not set again: they must survive the change of rate, while the state left
    // by the noise must not.
    used.prepare (96000.0);

    WdfTriodeStage fresh;
    fresh.setParams (p);
    fresh.prepare (96000.0);
    for (const double x : input)
        ASSERT_EQ (used.process (x, 1.0), fresh.process (x, 1.0));

    used.reset();
    fresh.reset();
    for (const double x : input)
        ASSERT_EQ (used.process (x, 1.0), fresh.process (x, 1.0));
}

TEST (WdfTriodeStage, ConstructedStageRunsTheDefaultsAt48k)
{
    WdfTriodeStage constructed;
    WdfTriodeStage prepared;
    // A rate of zero must give the same behaviour as a stage that was never prepared. Neither
    // stage is given parameters, so both run the defaults.
    prepared.prepare (0.0);
    for (const double x : noise (2000, 1.0, 23))
        ASSERT_EQ (constructed.process (x, 1.0), prepared.process (x, 1.0));
}

} // namespace
