/*
 * Checks the inverting first-order high-pass and low-pass as finished filters: set up with
 * prepare() and setCutoff(), then run one sample at a time through process(). Step and DC runs
 * check the time response, and complex gains from measureGain are held against the bilinear
 * transform of the analog section. The other tests fix the setup rules: the corner is limited
 * according to the sample rate at the moment setCutoff() is called, and later calls to prepare()
 * keep the resulting capacitance but clear the signal state.
 */
#include "WdfTestSignals.h"
#include "dsp/wdf/WdfHighPass.h"
#include "dsp/wdf/WdfLowPass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace
{

using amp_dsp::wdf::WdfHighPass;
using amp_dsp::wdf::WdfLowPass;
using namespace amp_dsp::wdf::test;

// Solves f = 1 / (2 pi R C) for C, apart from the filters, so the corner tests can compare
// capacitances. For 12 Hz and 100 kOhm it gives about 132.6 nF.
double capacitanceFor (double hz, double ohms)
{
    return 1.0 / (2.0 * std::numbers::pi * hz * ohms);
}

TEST (WdfHighPass, StepStartsNearMinusOneAndDecaysToZero)
{
    WdfHighPass highPass { 22.0e-9, 1.0e6 };
    highPass.prepare (192000.0);
    // Replaces both constructor values: from here the section runs with 100 kOhm and the
    // capacitance that puts the corner at 12 Hz.
    highPass.setCutoff (12.0, 100000.0);

    // The capacitor's port resistance at this rate, about 19.6 ohms. Against 100 kOhm it takes
    // 0.0196 percent off the first sample, hence about -0.9998.
    const double rc = 1.0 / (2.0 * highPass.capacitance() * 192000.0);
    const double first = highPass.process (1.0);
    EXPECT_NEAR (first, -(1.0 - rc / (rc + 100000.0)), 1.0e-12);
    EXPECT_NEAR (first, -0.9998, 1.0e-4);

    double last = first;
    // Counting starts at 1 because the first sample has already been processed. The output must
    // rise towards zero without falling back or crossing it, and one second is about 75 time
    // constants.
    for (int n = 1; n < 192000; ++n)
    {
        const double y = highPass.process (1.0);
        ASSERT_LE (y, 0.0);
        ASSERT_GE (y, last);
        last = y;
    }
    EXPECT_NEAR (last, 0.0, 1.0e-9);
}

TEST (WdfHighPass, PassBandSineComesOutInvertedAtUnityGain)
{
    WdfHighPass highPass { 22.0e-9, 1.0e6 };
    highPass.prepare (192000.0);
    highPass.setCutoff (12.0, 100000.0);

    const auto gain = measureGain ([&] (double x) { return highPass.process (x); }, 1000.0, 192000.0, 96000, 19200);
    // At 1 kHz the 12 Hz corner still turns the phase slightly: -1 / (1 - 0.012j) is about
    // -0.99986 - 0.012j. That is why the imaginary part is allowed 0.015 and the real part only
    // 0.001.
    EXPECT_NEAR (gain.real(), -1.0, 1.0e-3);
    EXPECT_NEAR (gain.imag(), 0.0, 0.015);
}

TEST (WdfLowPass, DcSettlesToMinusOne)
{
    WdfLowPass lowPass;
    lowPass.prepare (192000.0);
    lowPass.setCutoff (8800.0, 10000.0);

    double y = 0.0;
    // RC is about 18 microseconds at this corner, so 2000 samples at 192 kHz last more than 500
    // time constants.
    for (int n = 0; n < 2000; ++n)
        y = lowPass.process (1.0);
    EXPECT_NEAR (y, -1.0, 1.0e-12);
}

// Each filter against the bilinear transform of its analog response at a few frequencies.
TEST (WdfFirstOrderFilters, ResponsesAreTheBilinearTransformOfTheInvertingRcSections)
{
    constexpr double fs = 96000.0;
    for (const double hz : { 50.0, 440.0, 3000.0, 12000.0, 30000.0 })
    {
        // Both filters are built anew for each frequency, so that no state is carried from one
        // measurement to the next.
        WdfHighPass highPass { 22.0e-9, 1.0e6 };
        highPass.prepare (fs);
        highPass.setCutoff (700.0, 100000.0);
        const auto hp = measureGain ([&] (double x) { return highPass.process (x); }, hz, fs, 9600, 9600);
        // The expected response uses the R and C that the filter reports, so this checks the
        // filtering alone; whether setCutoff picks the right C is checked by the corner table.
        const auto hpExpected = bilinearHighPass (hz, fs, highPass.resistance() * highPass.capacitance());
        // The magnitude of the complex difference covers gain and phase in one number.
        EXPECT_NEAR (std::abs (hp - hpExpected), 0.0, 1.0e-6) << hz << " Hz";

        WdfLowPass lowPass;
        lowPass.prepare (fs);
        lowPass.setCutoff (5000.0, 10000.0);
        const auto lp = measureGain ([&] (double x) { return lowPass.process (x); }, hz, fs, 9600, 9600);
        const auto lpExpected = bilinearLowPass (hz, fs, lowPass.resistance() * lowPass.capacitance());
        EXPECT_NEAR (std::abs (lp - lpExpected), 0.0, 1.0e-6) << hz << " Hz";
    }
}

// One request to setCutoff, with the corner the filter should really use after limiting it.
struct CornerCase
{
    bool highPass;
    double sampleRate;
    double requestedHz;
    double ohms;
    double expectedHz;
};

class WdfCornerBounds : public ::testing::TestWithParam<CornerCase>
{
};

TEST_P (WdfCornerBounds, CornerIsBoundedToTheFilterRange)
{
    const auto& corner = GetParam();
    double capacitance = 0.0;
    if (corner.highPass)
    {
        // The rate is set before the corner because the upper limit depends on it; the other way
        // round the limit of the default rate would apply.
        WdfHighPass highPass { 22.0e-9, 1.0e6 };
        highPass.prepare (corner.sampleRate);
        highPass.setCutoff (corner.requestedHz, corner.ohms);
        capacitance = highPass.capacitance();
    }
    else
    {
        WdfLowPass lowPass;
        lowPass.prepare (corner.sampleRate);
        lowPass.setCutoff (corner.requestedHz, corner.ohms);
        capacitance = lowPass.capacitance();
    }
    // A ratio gives the tolerance the same meaning for each capacitance, whereas 1e-12 as a
    // difference would be large beside values of a few picofarads.
    EXPECT_NEAR (capacitance / capacitanceFor (corner.expectedHz, corner.ohms), 1.0, 1.0e-12);
}

// The lower limit is 1 Hz for the high-pass and 20 Hz for the low-pass. At 48 kHz the upper one is
// 21600 Hz, 0.45 of the rate; 30 kHz is cut down there but passes at 96 and 192 kHz.
INSTANTIATE_TEST_SUITE_P (Table, WdfCornerBounds,
                          ::testing::Values (CornerCase { true, 48000.0, 100000.0, 100000.0, 21600.0 },
                                             CornerCase { true, 48000.0, 0.0, 100000.0, 1.0 },
                                             CornerCase { true, 48000.0, 0.5, 100000.0, 1.0 },
                                             CornerCase { true, 48000.0, -20.0, 100000.0, 1.0 },
                                             CornerCase { true, 192000.0, 30000.0, 100000.0, 30000.0 },
                                             CornerCase { false, 48000.0, 5.0, 10000.0, 20.0 },
                                             CornerCase { false, 48000.0, 30000.0, 10000.0, 21600.0 },
                                             CornerCase { false, 96000.0, 30000.0, 10000.0, 30000.0 }));

TEST (WdfHighPass, NonFiniteCornerFallsToTheLowerBound)
{
    WdfHighPass highPass { 22.0e-9, 1.0e6 };
    // A NaN fails every ordered comparison, so it could slip through a limit and leave a NaN
    // capacitance; the corner has to land on 1 Hz.
    highPass.setCutoff (std::nan (""), 100000.0);
    EXPECT_NEAR (highPass.capacitance() / capacitanceFor (1.0, 100000.0), 1.0, 1.0e-12);
}

TEST (WdfFirstOrderFilters, ResistanceAndCapacitanceFloorsKeepTheSectionsFinite)
{
    WdfHighPass highPass { 22.0e-9, 1.0e6 };
    // Asking for 1 ohm leaves a 10 ohm resistor but a capacitance of about 159 uF, computed for 1
    // ohm, so the real corner is lower than the one requested.
    highPass.setCutoff (1000.0, 1.0);
    EXPECT_EQ (highPass.resistance(), 10.0);
    // The capacitance follows the requested resistance, the resistor only keeps its floor.
    EXPECT_NEAR (highPass.capacitance() / capacitanceFor (1000.0, 1.0), 1.0, 1.0e-12);
    // The formula would give about 1.6e-34 F here, so the floor of 1 pF applies.
    highPass.setCutoff (1000.0, 1.0e30);
    EXPECT_EQ (highPass.capacitance(), 1.0e-12);

    WdfLowPass lowPass;
    lowPass.setCutoff (1000.0, 0.0);
    EXPECT_EQ (lowPass.resistance(), 10.0);
    lowPass.setCutoff (1000.0, 1.0e30);
    EXPECT_EQ (lowPass.capacitance(), 1.0e-12);
    // A negative resistance would make the computed capacitance negative too. The low-pass is run
    // with this request, and the high-pass is still at 1e30 ohms from above.
    lowPass.setCutoff (1000.0, -5.0);
    for (int n = 0; n < 100; ++n)
    {
        ASSERT_TRUE (std::isfinite (lowPass.process (1.0)));
        ASSERT_TRUE (std::isfinite (highPass.process (1.0)));
    }
}

// prepare() keeps the capacitance, which does not depend on the rate: the analog corner stays
// where it was and only the bilinear warping changes with the rate.
TEST (WdfFirstOrderFilters, PrepareWithoutSetCutoffKeepsTheCapacitanceAndTheAnalogCorner)
{
    WdfLowPass lowPass;
    lowPass.prepare (48000.0);
    lowPass.setCutoff (8800.0, 10000.0);
    const double capacitance = lowPass.capacitance();

    // Only the rate changes; the capacitance is compared exactly because it should be left
    // untouched, not computed again.
    lowPass.prepare (192000.0);
    EXPECT_EQ (lowPass.capacitance(), capacitance);
    const auto atCorner = measureGain ([&] (double x) { return lowPass.process (x); }, 8800.0, 192000.0, 1920, 19200);
    EXPECT_NEAR (std::abs (atCorner), std::abs (bilinearLowPass (8800.0, 192000.0, 10000.0 * capacitance)), 1.0e-6);
    // Close to the analog -3 dB at 192 kHz; at 48 kHz the same capacitance warps further.
    EXPECT_NEAR (std::abs (atCorner), std::sqrt (0.5), 0.01);
    // At 8800 Hz the warped low-pass gain is about 0.705 at 192 kHz and 0.664 at 48 kHz, a gap of
    // 0.041 against the 0.03 required.
    EXPECT_LT (std::abs (bilinearLowPass (8800.0, 48000.0, 10000.0 * capacitance)), std::abs (atCorner) - 0.03);
}

TEST (WdfHighPass, PrepareWithoutSetCutoffKeepsAClampedCorner)
{
    WdfHighPass highPass { 22.0e-9, 1.0e6 };
    highPass.setCutoff (30000.0, 100000.0);
    // The filter keeps the limited result and not the request: the capacitance stays at about 73.7
    // pF, for 21600 Hz, although 192 kHz would allow 30 kHz. A caller who wants the higher corner
    // has to call setCutoff again after prepare().
    highPass.prepare (192000.0);
    EXPECT_NEAR (highPass.capacitance() / capacitanceFor (21600.0, 100000.0), 1.0, 1.0e-12);
    highPass.setCutoff (30000.0, 100000.0);
    EXPECT_NEAR (highPass.capacitance() / capacitanceFor (30000.0, 100000.0), 1.0, 1.0e-12);
}

TEST (WdfFirstOrderFilters, PrepareAndResetClearTheStateAndLowRatesFallBackTo48k)
{
    // Left unprepared on purpose, so it runs at the default rate and gives the first sample of a
    // cleared 48 kHz filter.
    WdfHighPass reference { 22.0e-9, 1.0e6 };
    reference.setCutoff (500.0, 100000.0);
    const double firstAt48k = reference.process (1.0);

    WdfHighPass highPass { 22.0e-9, 1.0e6 };
    highPass.setCutoff (500.0, 100000.0);
    for (int n = 0; n < 50; ++n)
        highPass.process (1.0);
    // 1 kHz is too low and is replaced by 48 kHz. An exact match needs both that rate and a
    // cleared state, as the 50 samples before have charged the capacitor.
    highPass.prepare (1000.0);
    EXPECT_EQ (highPass.process (1.0), firstAt48k);

    for (int n = 0; n < 50; ++n)
        highPass.process (1.0);
    highPass.reset();
    EXPECT_EQ (highPass.process (1.0), firstAt48k);

    WdfLowPass lowPass;
    lowPass.setCutoff (500.0, 10000.0);
    for (int n = 0; n < 50; ++n)
        lowPass.process (1.0);
    lowPass.reset();
    // The low-pass gets a fresh filter as its reference, because the high-pass value from above
    // does not apply to it.
    WdfLowPass freshLowPass;
    freshLowPass.setCutoff (500.0, 10000.0);
    EXPECT_EQ (lowPass.process (1.0), freshLowPass.process (1.0));
}

} // namespace
