/*
 * Checks the wave digital parts layer by layer: single elements and adaptors, then sources, diodes
 * and matrix roots, then the maths they rest on. A tree is solved once per sample: the source
 * voltage is set, reflected() carries waves up to the root, the root takes them through
 * incident(), and its own reflected wave goes back down. voltage() and current() describe the new
 * sample after that downward pass. Expected values come from closed forms, Newton solutions or a
 * second circuit, and the diode tests share their error bound with the omega4 test.
 */
#include "dsp/wdf/WdfTriodeStage.h"
#include "dsp/wdf/elements/CurveTable.h"
#include "dsp/wdf/elements/Elements.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>

namespace
{

using namespace amp_dsp::wdf;

// A parent that only counts how often a child reports a new port resistance.
class ImpedanceProbe final : public ImpedanceListener
{
public:
    void impedanceChanged() override { ++changes; }

    // Counts from zero for each probe; attaching it to a tree is not itself expected to count as a
    // change.
    int changes = 0;
};

// Worst errors of omega4 measured over -500...500; the diode tests bound their voltage errors
// by Vt times the absolute one.
constexpr double omega4RelativeErrorBound = 3.8e-2;
// Scaled by Vt this allows 0.11 * 0.046 = 5.06 mV for the single diode and 0.27 * 0.046 = 12.4 mV
// for the pair.
constexpr double omega4AbsoluteErrorBound = 4.6e-2;

// Solves y + ln y = x to full double precision by Newton's method from a safe start.
double accurateOmega (double x)
{
    // The start lies below the root for x > 1 and above it otherwise. For x = 100 it is 95.395
    // against a root near 95.442; for x = -500 it is e^-500, still a positive double, so the
    // logarithm below stays finite.
    double y = x > 1.0 ? x - std::log (x) : std::exp (x);
    for (int i = 0; i < 100; ++i)
    {
        // With f = y + ln y - x the derivative is (y + 1) / y, so f / f' becomes f * y / (y + 1),
        // which avoids dividing by a tiny y.
        const double step = (y + std::log (y) - x) * y / (y + 1.0);
        // A step that would take y to zero or below is cut to a thousandth of the old y, because
        // the next pass takes its logarithm.
        y = std::max (y - step, y * 1.0e-3);
        // The limit is absolute below y = 1 and relative above it. It is tested after the update,
        // so the last step still counts, and the cap of 100 passes ends the loop where rounding
        // keeps the step just above the limit.
        if (std::abs (step) <= 1.0e-16 * std::max (1.0, y))
            break;
    }
    return y;
}

// With no reflected wave, the port voltage is half the incident one, (3 + 0) / 2 = 1.5 V, and the
// current is (3 - 0) / (2 * 4700), about 0.319 mA.
TEST (WdfOnePorts, ResistorReflectsNothingAndStoresTheIncidentWave)
{
    Resistor<double> resistor { 4700.0 };
    EXPECT_DOUBLE_EQ (resistor.portResistance(), 4700.0);
    EXPECT_DOUBLE_EQ (resistor.portConductance(), 1.0 / 4700.0);
    EXPECT_EQ (resistor.reflected(), 0.0);
    resistor.incident (3.0);
    EXPECT_DOUBLE_EQ (voltage (resistor), 1.5);
    EXPECT_DOUBLE_EQ (current (resistor), 3.0 / (2.0 * 4700.0));
}

TEST (WdfOnePorts, CapacitorIsBilinearAndItsStateIsTheLastIncidentWave)
{
    Capacitor<double> capacitor { 22.0e-9 };
    // No rate has been given yet, so this also fixes the default of 48 kHz: 1 / (2 * 22e-9 *
    // 48000) is about 473.5 ohms.
    EXPECT_DOUBLE_EQ (capacitor.portResistance(), 1.0 / (2.0 * 22.0e-9 * 48000.0));
    EXPECT_EQ (capacitor.reflected(), 0.0);
    capacitor.incident (0.75);
    EXPECT_DOUBLE_EQ (capacitor.state(), 0.75);
    EXPECT_DOUBLE_EQ (capacitor.reflected(), 0.75);

    // A new rate changes the port resistance, here to about 118.4 ohms, and the stored wave of
    // 0.75 must be dropped with it.
    capacitor.prepare (192000.0);
    EXPECT_DOUBLE_EQ (capacitor.portResistance(), 1.0 / (2.0 * 22.0e-9 * 192000.0));
    EXPECT_EQ (capacitor.state(), 0.0);

    // A fresh wave goes in first; otherwise the zero left by prepare() would satisfy the check
    // without reset() doing anything.
    capacitor.incident (0.5);
    capacitor.reset();
    EXPECT_EQ (capacitor.reflected(), 0.0);
}

TEST (WdfOnePorts, ResistiveSourceReflectsItsVoltage)
{
    ResistiveVoltageSource<double> source { 68000.0 };
    source.setVoltage (-2.5);
    EXPECT_DOUBLE_EQ (source.reflected(), -2.5);
    EXPECT_DOUBLE_EQ (source.portResistance(), 68000.0);
    // The port voltage is the mean of both waves, (1.5 - 2.5) / 2 = -0.5 V, so it differs from the
    // source voltage as soon as current flows.
    source.incident (1.5);
    EXPECT_DOUBLE_EQ (voltage (source), -0.5);
}

// Drives the free port of an adaptor with an arbitrary wave and checks Kirchhoff's laws on the
// port voltages and currents that result.
TEST (WdfAdaptors, SeriesKeepsOneCurrentAndLoopVoltagesSumToZero)
{
    ResistiveVoltageSource<double> source { 1000.0 };
    Capacitor<double> capacitor { 1.0e-6 };
    Series<double, decltype (source), decltype (capacitor)> series { source, capacitor };
    EXPECT_DOUBLE_EQ (series.portResistance(), 1000.0 + capacitor.portResistance());

    source.setVoltage (0.8);
    capacitor.setState (-0.3);
    // The returned wave is not needed, but the upward pass has to come before the downward one.
    // Here the adaptor sends up -(0.8 - 0.3) = -0.5, so with 1.7 coming down its port voltage is
    // (1.7 - 0.5) / 2 = 0.6 V and the two children together must show -0.6 V.
    series.reflected();
    series.incident (1.7);

    EXPECT_NEAR (voltage (source) + voltage (capacitor) + voltage (series), 0.0, 1.0e-12);
    EXPECT_NEAR (current (source), current (capacitor), 1.0e-12);
    // The parent's port current runs the other way round the loop.
    EXPECT_NEAR (current (series), -current (source), 1.0e-12);
}

TEST (WdfAdaptors, ParallelSharesOneVoltageAndCurrentsSumToZero)
{
    Resistor<double> resistor { 2200.0 };
    Capacitor<double> capacitor { 100.0e-9 };
    Parallel<double, decltype (resistor), decltype (capacitor)> parallel { resistor, capacitor };
    // Conductances add in a parallel connection: 1 / 2200 + 2 * 100e-9 * 48000, or about 0.4545 mS
    // + 9.6 mS.
    EXPECT_DOUBLE_EQ (parallel.portConductance(), resistor.portConductance() + capacitor.portConductance());

    capacitor.setState (0.4);
    // Upward pass first, as for the series adaptor. The wave going up is the children's waves
    // weighted by conductance, 9.6 / 10.0545 * 0.4, about 0.382, which gives a shared voltage of
    // (-1.1 + 0.382) / 2, about -0.359 V.
    parallel.reflected();
    parallel.incident (-1.1);

    EXPECT_NEAR (voltage (resistor), voltage (parallel), 1.0e-12);
    EXPECT_NEAR (voltage (capacitor), voltage (parallel), 1.0e-12);
    // What enters the adaptor from its parent leaves through its two children.
    EXPECT_NEAR (current (resistor) + current (capacitor), current (parallel), 1.0e-15);
}

TEST (WdfAdaptors, ImpedanceChangesTravelUpToTheRootAndEqualValuesDoNothing)
{
    Resistor<double> resistor { 1000.0 };
    Capacitor<double> capacitor { 1.0e-6 };
    Series<double, decltype (resistor), decltype (capacitor)> series { resistor, capacitor };
    Resistor<double> shunt { 5000.0 };
    Parallel<double, decltype (series), decltype (shunt)> parallel { series, shunt };
    ImpedanceProbe root;
    // The probe takes the place of a root, so a count of one means that a change in a leaf has
    // passed through each adaptor above it exactly once.
    parallel.connectToParent (root);

    // Both setters receive the value already held. A notice here would make a root recompute its
    // constants for nothing whenever a control is written again unchanged.
    resistor.setResistance (1000.0);
    capacitor.setCapacitance (1.0e-6);
    EXPECT_EQ (root.changes, 0);

    resistor.setResistance (2000.0);
    EXPECT_EQ (root.changes, 1);
    // The default rate is 48 kHz, so this one is a real change: the capacitor's port resistance
    // halves and must be reported like a new component value.
    capacitor.prepare (96000.0);
    EXPECT_EQ (root.changes, 2);
    capacitor.setCapacitance (2.0e-6);
    EXPECT_EQ (root.changes, 3);

    // The adaptors must have recomputed as well as reported. The series port is 2000 + 2.604 =
    // 2002.604 ohms, and 5000 ohms across it gives about 1429.9 ohms.
    const double seriesR = 2000.0 + 1.0 / (2.0 * 2.0e-6 * 96000.0);
    EXPECT_DOUBLE_EQ (series.portResistance(), seriesR);
    EXPECT_NEAR (parallel.portResistance(), seriesR * 5000.0 / (seriesR + 5000.0), 1.0e-9);
}

// An RC pair driven by an ideal source, compared sample by sample with the bilinear transform
// of its analog transfer function on a random input.
struct RcCase
{
    // Selects the output as well as the response: the voltage across the resistor for a high-pass,
    // across the capacitor for a low-pass.
    bool highPass;
    double resistance;
    double capacitance;
    double sampleRate;
};

class WdfRcFilter : public ::testing::TestWithParam<RcCase>
{
};

TEST_P (WdfRcFilter, MatchesTheBilinearTransformOfTheInvertingRcResponse)
{
    const auto& rc = GetParam();
    Resistor<double> resistor { rc.resistance };
    Capacitor<double> capacitor { rc.capacitance, rc.sampleRate };
    // Both trees are built on the same two elements, but a given case drives just one of them. No
    // element value changes after construction, so it does not matter to which tree an element
    // would report.
    Series<double, decltype (capacitor), decltype (resistor)> highPassSeries { capacitor, resistor };
    Series<double, decltype (resistor), decltype (capacitor)> lowPassSeries { resistor, capacitor };
    IdealVoltageSource<double, decltype (highPassSeries)> highPassSource { highPassSeries };
    IdealVoltageSource<double, decltype (lowPassSeries)> lowPassSource { lowPassSeries };

    // H(s) = -sRC / (1 + sRC) or -1 / (1 + sRC), with s = 2 fs (1 - z^-1) / (1 + z^-1).
    const double k = 2.0 * rc.sampleRate * rc.resistance * rc.capacitance;
    const double b0 = rc.highPass ? -k : -1.0;
    const double b1 = rc.highPass ? k : -1.0;
    const double a0 = 1.0 + k;
    const double a1 = 1.0 - k;

    // A fixed seed gives the same input on each run, so a failure can be repeated.
    std::mt19937 generator { 7 };
    std::uniform_real_distribution<double> noise { -1.0, 1.0 };
    double previousIn = 0.0;
    double previousOut = 0.0;
    double worst = 0.0;
    for (int n = 0; n < 4000; ++n)
    {
        const double x = noise (generator);
        double y = 0.0;
        if (rc.highPass)
        {
            // The order matters: the source needs the new voltage and the wave from below before
            // it can reflect, and the element voltage belongs to this sample only once that
            // reflection has gone back down.
            highPassSource.setVoltage (x);
            highPassSource.incident (highPassSeries.reflected());
            highPassSeries.incident (highPassSource.reflected());
            y = voltage (resistor);
        }
        else
        {
            lowPassSource.setVoltage (x);
            lowPassSource.incident (lowPassSeries.reflected());
            lowPassSeries.incident (lowPassSource.reflected());
            y = voltage (capacitor);
        }
        // The recursion feeds on its own past output, not on the filter's, so an error in the
        // filter's state builds up against it and is not copied into the reference.
        const double expected = (b0 * x + b1 * previousIn - a1 * previousOut) / a0;
        worst = std::max (worst, std::abs (y - expected));
        previousIn = x;
        previousOut = expected;
    }
    EXPECT_LT (worst, 1.0e-10);
}

// The cases put the corner from about 34 Hz (100 kOhm, 47 nF) to about 159 kHz (1 kOhm, 1 nF),
// beyond half the rate of 96 kHz. There k = 0.192 is below 1, so a1 turns positive and the pole
// negative, the opposite of the cases with a low corner.
INSTANTIATE_TEST_SUITE_P (Corners, WdfRcFilter,
                          ::testing::Values (RcCase { true, 100.0e3, 22.0e-9, 48000.0 },
                                             RcCase { true, 10.0e3, 1.0e-9, 192000.0 }, RcCase { true, 1.0e6, 10.0e-12, 44100.0 },
                                             RcCase { false, 10.0e3, 1.8e-9, 192000.0 },
                                             RcCase { false, 100.0e3, 47.0e-9, 48000.0 },
                                             RcCase { false, 1.0e3, 1.0e-9, 96000.0 }));

TEST (WdfRcFilter, HighPassStepStartsAtMinusOneMinusRhoAndDecays)
{
    Capacitor<double> capacitor { 100.0e-9, 48000.0 };
    Resistor<double> resistor { 10.0e3 };
    Series<double, decltype (capacitor), decltype (resistor)> series { capacitor, resistor };
    IdealVoltageSource<double, decltype (series)> source { series };

    // This is the capacitor's port resistance, 1 / (2 * 100e-9 * 48000) = 104.17 ohms, not a time
    // constant. The resistor therefore starts at -(1 - 104.17 / 10104.17), about -0.9897 V.
    const double rc = capacitor.portResistance();
    source.setVoltage (1.0);
    source.incident (series.reflected());
    series.incident (source.reflected());
    EXPECT_NEAR (voltage (resistor), -(1.0 - rc / (rc + 10.0e3)), 1.0e-12);

    // The source keeps its 1 V without being set again. One second is a thousand time constants of
    // 10 kOhm and 100 nF, far more than the decay to 1e-9 needs.
    for (int n = 0; n < 48000; ++n)
    {
        source.incident (series.reflected());
        series.incident (source.reflected());
    }
    EXPECT_NEAR (voltage (resistor), 0.0, 1.0e-9);
}

// A diode across a resistive source has no memory: each sample is the static operating point,
// which a Newton solution of (Vs - v) / R = Is (e^(v/Vt) - 1) gives to full precision.
TEST (WdfDiodes, SingleDiodeClipperFollowsTheNewtonSolutionOfItsCircuit)
{
    constexpr double r = 10.0e3;
    constexpr double is = 1.0e-9;
    constexpr double vt = 0.11;
    ResistiveVoltageSource<double> source { r };
    Diode<double, decltype (source)> diode { source, is, vt };

    double worst = 0.0;
    for (double vs = -30.0; vs <= 30.0; vs += 0.01)
    {
        source.setVoltage (vs);
        // The diode is the root: it takes the source's wave, solves its own law against the
        // resistance below and sends the answer down. Without the second call the source would
        // still hold the previous sample's incident wave.
        diode.incident (source.reflected());
        source.incident (diode.reflected());

        // High on the exponential, a Newton step takes off only about vt. From 30 V, 200 steps of
        // 0.11 V would cover 22 V and stop far above the solution near 1.63 V; from 2 V a few
        // steps are enough.
        double v = std::min (vs, 2.0);
        for (int i = 0; i < 200; ++i)
        {
            // expm1 keeps the digits that e^(v/vt) - 1 would lose by cancellation near v = 0.
            const double f = (vs - v) / r - is * std::expm1 (v / vt);
            const double slope = -1.0 / r - is / vt * std::exp (v / vt);
            v -= f / slope;
        }
        worst = std::max (worst, std::abs (voltage (diode) - v));
        // Both voltages belong to the same pair of terminals, so they agree to rounding even where
        // omega4 itself is at its least accurate.
        EXPECT_NEAR (voltage (source), voltage (diode), 1.0e-12);
    }
    EXPECT_LT (worst, vt * omega4AbsoluteErrorBound);
}

TEST (WdfDiodes, DiodePairClipsBothHalvesAlikeAndFollowsItsNewtonSolution)
{
    constexpr double r = 12.0e3;
    constexpr double is = 2.5e-8;
    constexpr double vt = 0.27;
    ResistiveVoltageSource<double> source { r };
    DiodePair<double, decltype (source)> diodes { source, is, vt };

    const auto clip = [&] (double vs)
    {
        source.setVoltage (vs);
        diodes.incident (source.reflected());
        source.incident (diodes.reflected());
        return voltage (diodes);
    };

    double worst = 0.0;
    for (double vs = -32.0; vs <= 32.0; vs += 0.01)
    {
        // Starting at zero, the first step overshoots to nearly vs, and the way back goes in steps
        // of about vt. For 32 V that is from 31.9 V down to about 3.1 V at 0.27 V a step, some 107
        // steps, within the 200 allowed.
        double v = 0.0;
        for (int i = 0; i < 200; ++i)
        {
            // Two opposed diodes carry Is (e^(v/Vt) - 1) - Is (e^(-v/Vt) - 1), which is 2 Is sinh
            // (v/Vt).
            const double f = (vs - v) / r - 2.0 * is * std::sinh (v / vt);
            const double slope = -1.0 / r - 2.0 * is / vt * std::cosh (v / vt);
            v -= f / slope;
        }
        const double clipped = clip (vs);
        worst = std::max (worst, std::abs (clipped - v));
        // Neither the source nor the pair keeps a memory, so calling clip again with the opposite
        // sign does not depend on the call before it.
        EXPECT_NEAR (clip (-vs), -clipped, 1.0e-12);
    }
    // Compared exactly: any offset left at zero input would put DC on a silent signal.
    EXPECT_EQ (clip (0.0), 0.0);
    EXPECT_LT (worst, vt * omega4AbsoluteErrorBound);
}

TEST (WdfDiodes, DiodeConstantsFollowTheResistanceOfTheTreeBelow)
{
    ResistiveVoltageSource<double> source { 1000.0 };
    Diode<double, decltype (source)> diode { source, 1.0e-9, 0.11 };
    const auto operatingPoint = [&]
    {
        source.setVoltage (5.0);
        diode.incident (source.reflected());
        source.incident (diode.reflected());
        return voltage (diode);
    };

    // Must be taken before the resistance changes. At 1 kOhm the diode settles near 1.65 V and at
    // 100 kOhm near 1.16 V, a drop of about 0.49 V against the 0.3 V asked for below.
    const double lowResistance = operatingPoint();
    source.setResistance (100.0e3);
    EXPECT_DOUBLE_EQ (diode.portResistance(), 100.0e3);
    // More resistance in front of the diode: less current, so a lower forward voltage.
    EXPECT_LT (operatingPoint(), lowResistance - 0.3);

    // A tree built with 100 kOhm from the start has no earlier constants to keep. The changed
    // diode must give the same wave, which shows that nothing computed for 1 kOhm is left in it.
    ResistiveVoltageSource<double> fresh { 100.0e3 };
    Diode<double, decltype (fresh)> reference { fresh, 1.0e-9, 0.11 };
    fresh.setVoltage (5.0);
    reference.incident (fresh.reflected());
    EXPECT_DOUBLE_EQ (reference.reflected(), diode.reflectedWave());
}

// Leaves the root's matrix alone, so that the tests can load their own through
// setScatteringMatrix.
struct NoImpedanceCalc
{
    template <typename Root>
    static void calcImpedance (Root&)
    {
    }
};

// Computes no matrix; it only shows how often the root asks for one.
struct CountingImpedanceCalc
{
    // The policy is passed as a type and has no object, so the count is shared by all roots using
    // it and a test must set it to zero before building one.
    inline static int calls = 0;

    template <typename Root>
    static void calcImpedance (Root&)
    {
        ++calls;
    }
};

TEST (WdfRtypeRoot, ScattersWithTheLoadedMatrixAndFeedsEveryPort)
{
    ResistiveVoltageSource<double> source { 1000.0 };
    Capacitor<double> capacitor { 1.0e-6 };
    Resistor<double> resistor { 3300.0 };
    RtypeRoot<double, NoImpedanceCalc, decltype (source), decltype (capacitor), decltype (resistor)> root { source, capacitor,
                                                                                                            resistor };

    decltype (root)::Matrix s {};
    // Nine different magnitudes with mixed signs, not a physical network, so that swapping rows
    // with columns or mixing up ports changes the result. A row belongs to the port that receives,
    // a column to the port that sends.
    s[0] = { 0.1, 0.2, 0.3 };
    s[1] = { -0.4, 0.5, 0.6 };
    s[2] = { 0.7, -0.8, 0.9 };
    root.setScatteringMatrix (s);

    source.setVoltage (2.0);
    capacitor.setState (-1.0);
    // With incoming waves (2, -1, 0), port 0 receives 0.2 - 0.2 = 0, port 1 -0.8 - 0.5 = -1.3 and
    // port 2 1.4 + 0.8 = 2.2.
    root.compute();

    EXPECT_DOUBLE_EQ (root.waveFromPort (0), 2.0);
    EXPECT_DOUBLE_EQ (root.waveFromPort (1), -1.0);
    EXPECT_DOUBLE_EQ (root.waveFromPort (2), 0.0);
    EXPECT_DOUBLE_EQ (source.incidentWave(), 0.2 - 0.2);
    EXPECT_DOUBLE_EQ (capacitor.state(), -0.8 - 0.5);
    EXPECT_DOUBLE_EQ (resistor.incidentWave(), 1.4 + 0.8);
    EXPECT_DOUBLE_EQ (root.waveToPort (1), capacitor.state());
}

TEST (WdfRtypeRoot, SeriesConnectionMatrixReproducesTheSeriesAdaptor)
{
    // Source and capacitor in one loop: the series adaptor's scattering written as a matrix.
    ResistiveVoltageSource<double> source { 10.0e3 };
    Capacitor<double> capacitor { 10.0e-9, 96000.0 };
    RtypeRoot<double, NoImpedanceCalc, decltype (source), decltype (capacitor)> root { source, capacitor };

    const double r0 = source.portResistance();
    const double r1 = capacitor.portResistance();
    // Each port sends back its own wave less its share of the sum, b = a - g (a0 + a1). With 10
    // kOhm and 520.8 ohms the shares are about 1.901 and 0.099; they always add up to 2, so the
    // two port voltages cancel around the loop.
    const double g0 = 2.0 * r0 / (r0 + r1);
    const double g1 = 2.0 * r1 / (r0 + r1);
    root.setScatteringMatrix ({ { { 1.0 - g0, -g0 }, { -g1, 1.0 - g1 } } });

    // The reference needs its own elements, because a capacitor keeps its state and would be
    // advanced twice per sample if both circuits used it.
    ResistiveVoltageSource<double> refSource { 10.0e3 };
    Capacitor<double> refCapacitor { 10.0e-9, 96000.0 };
    Series<double, decltype (refSource), decltype (refCapacitor)> refSeries { refSource, refCapacitor };
    // A short across the series pair closes the loop: a root reflecting -a.
    IdealVoltageSource<double, decltype (refSeries)> shortCircuit { refSeries };

    for (int n = 0; n < 200; ++n)
    {
        const double x = std::sin (0.05 * n);
        source.setVoltage (x);
        refSource.setVoltage (x);
        // One call covers both passes for the matrix root, where the adaptor tree needs the two
        // lines that follow.
        root.compute();
        shortCircuit.incident (refSeries.reflected());
        refSeries.incident (shortCircuit.reflected());
        ASSERT_NEAR (voltage (capacitor), voltage (refCapacitor), 1.0e-12);
    }
}

TEST (WdfRtypeRoot, CallsItsImpedancePolicyWhenAPortResistanceChanges)
{
    ResistiveVoltageSource<double> source { 1000.0 };
    Capacitor<double> capacitor { 1.0e-6 };
    // Zeroed before the root exists, since construction already counts as the first call.
    CountingImpedanceCalc::calls = 0;
    RtypeRoot<double, CountingImpedanceCalc, decltype (source), decltype (capacitor)> root { source, capacitor };
    EXPECT_EQ (CountingImpedanceCalc::calls, 1);

    capacitor.prepare (96000.0);
    // The first call is a change and the second repeats the value, so together with the
    // capacitor's new rate there are two notices on top of the one from construction: 3 in all.
    source.setResistance (2000.0);
    source.setResistance (2000.0);
    EXPECT_EQ (CountingImpedanceCalc::calls, 3);
    EXPECT_DOUBLE_EQ (root.portResistanceAt<0>(), 2000.0);
}

TEST (WdfOmega, Omega4SolvesYPlusLogYOverTheRangeTheDiodesReach)
{
    // Diode arguments in the circuits stay within about -450...450 (a drive of 24 V on a
    // 0.11 V diode). The single correction step leaves its largest errors where the first guess
    // is poorest: relative near the lower joint (omega4 = e^x below it), absolute around x = 7.
    double worstRelative = 0.0;
    double worstAbsolute = 0.0;
    // A step of 0.001 gives about a million points, close enough together not to pass over the
    // narrow peaks at the joints.
    for (double x = -500.0; x <= 500.0; x += 0.001)
    {
        const double exact = accurateOmega (x);
        const double error = std::abs (omega4 (x) - exact);
        worstAbsolute = std::max (worstAbsolute, error);
        worstRelative = std::max (worstRelative, error / exact);
    }
    RecordProperty ("omega4_worst_relative_error", std::to_string (worstRelative));
    RecordProperty ("omega4_worst_absolute_error", std::to_string (worstAbsolute));
    // Just below the lower joint e^x stands in for y, and their ratio is e^y. Around x = -3.34, y
    // is about 0.034, so the relative error comes to about 3.5 percent, just inside the bound.
    EXPECT_LT (worstRelative, omega4RelativeErrorBound);
    EXPECT_LT (worstAbsolute, omega4AbsoluteErrorBound);
    // Away from the joints much less is allowed. At x = -10 the relative error of e^x is about y
    // itself, 4.54e-5, just inside 5e-5.
    EXPECT_LT (std::abs (omega4 (100.0) - accurateOmega (100.0)), 1.2e-3);
    EXPECT_LT (std::abs (omega4 (-10.0) - accurateOmega (-10.0)) / accurateOmega (-10.0), 5.0e-5);
}

// One point from each piece of the first guess that omega4 then corrects: zero below, the cubic in
// between and x - ln x above. They are deliberately rough: at x = 20 the guess is 17.004 where the
// solution is about 17.157.
TEST (WdfOmega, Omega3IsTheCubicBetweenItsLimitsAndAsymptoticAbove)
{
    EXPECT_EQ (omega3 (-4.0), 0.0);
    EXPECT_NEAR (omega3 (0.0), 0.6313183464296682, 1.0e-15);
    EXPECT_DOUBLE_EQ (omega3 (20.0), 20.0 - std::log (20.0));
}

} // namespace

// The fast functions against the standard ones, over the ranges the circuits use them in; the
// bounds are the ones stated in MathPolicy.h.
TEST (WdfFastMath, ApproximationsStayWithinTheirStatedBounds)
{
    double expError = 0.0, logError = 0.0, tanhError = 0.0, powError = 0.0;
    for (double x = -40.0; x <= 700.0; x += 0.0137)
        expError = std::max (expError, std::abs (FastMath::exp (x) - std::exp (x)) / std::exp (x));
    // Down here only the absolute error is limited. e^-40 is about 4.25e-18, so a result of 0
    // passes, while a relative test would reject it.
    for (double x = -700.0; x < -40.0; x += 0.0137)
        EXPECT_LT (std::abs (FastMath::exp (x) - std::exp (x)), 4.3e-18) << x;
    // Growing by a factor spreads the points evenly over 600 decades. The error is absolute
    // because the logarithm passes through zero at 1.
    for (double x = 1.0e-300; x < 1.0e300; x *= 1.0007)
        logError = std::max (logError, std::abs (FastMath::log (x) - std::log (x)));
    for (double x = -30.0; x <= 30.0; x += 0.0003)
        tanhError = std::max (tanhError, std::abs (FastMath::tanh (x) - std::tanh (x)));
    // The triode's knee: u^2.2 and (1 + u^2.2)^(1 / 2.2) for the curve arguments 0...60.
    for (double u = 1.0e-6; u <= 60.0; u += 0.0007)
    {
        const double power = std::pow (u, 2.2);
        // Here the base runs down to 1e-6, and in the second check it is 1 or more, up to about
        // 8166 for u = 60.
        powError = std::max (powError, std::abs (FastMath::pow (u, 2.2) - power) / power);
        powError = std::max (powError, std::abs (FastMath::pow (1.0 + power, 1.0 / 2.2) - std::pow (1.0 + power, 1.0 / 2.2))
                                           / std::pow (1.0 + power, 1.0 / 2.2));
    }

    RecordProperty ("fast_exp_worst_relative_error", std::to_string (expError));
    RecordProperty ("fast_log_worst_absolute_error", std::to_string (logError));
    EXPECT_LT (expError, 3.0e-8);
    EXPECT_LT (logError, 1.0e-9);
    EXPECT_LT (tanhError, 3.0e-8);
    EXPECT_LT (powError, 1.0e-7);
    EXPECT_EQ (FastMath::exp (-800.0), 0.0);
    // Exact in the exponent: powers of two differ by whole multiples of ln 2.
    EXPECT_NEAR (FastMath::log (8.0) - FastMath::log (1.0), 3.0 * std::log (2.0), 1.0e-15);
    // Zero has no finite logarithm, so a power formed as exp (y ln x) has to come out as exactly 0
    // here.
    EXPECT_EQ (FastMath::pow (0.0, 2.2), 0.0);
}

TEST (WdfFastMath, Omega4WithFastMathFollowsTheExactOne)
{
    // Relative to omega, except where it is below e^-40 and the fast exponential gives 0.
    double worst = 0.0;
    for (double x = -500.0; x <= 500.0; x += 0.001)
    {
        const double exact = omega4<ExactMath> (x);
        // The divisor has a floor of 4.3e-18 / 1e-7 = 4.3e-11. Where the fast result is 0 the
        // error is at most e^-40, about 4.25e-18, which scales to 9.9e-8 and still passes the
        // limit of 1e-7.
        worst = std::max (worst, std::abs (omega4<FastMath> (x) - exact) / std::max (exact, 4.3e-18 / 1.0e-7));
    }
    EXPECT_LT (worst, 1.0e-7);
}

// Curves of the kinds the circuits tabulate: smooth, kinked at v = 0 (where the two sides meet),
// and a valve curve with its power-law knee; each across the octaves the table covers, out to
// where it has levelled off.
TEST (WdfCurveTable, FollowsLevellingCurvesAcrossItsOctaves)
{
    struct Case
    {
        const char* name;
        // A plain function pointer: the lambdas in the table below capture nothing and therefore
        // convert to it.
        double (*curve) (double);
        double width;
        double bound;
    };
    const Case cases[] = {
        { "tanh", [] (double v) { return std::tanh (v); }, 0.5, 5.0e-7 },
        { "tanh kinked at zero", [] (double v) { return v >= 0.0 ? std::tanh (v) : 0.5 * std::tanh (2.0 * v); }, 0.5, 5.0e-7 },
        { "valve curve", [] (double v) { return WdfTriodeStage::valveCurve (v, 1.15, 1.45, 1.0); }, 0.5, 6.0e-7 },
        { "wide logistic", [] (double v) { return 1.0 / (1.0 + std::exp (-v / 4.0)); }, 4.0, 3.0e-7 },
    };

    for (const auto& c : cases)
    {
        // A new table for each curve, so no values from the case before can remain.
        CurveTable<16, 9> table;
        table.build (c.curve, c.width);
        double worst = 0.0;
        // The step is no simple fraction of either width, so the points fall at changing places
        // between the table's entries.
        for (double v = -80.0; v <= 80.0; v += 0.00037)
            worst = std::max (worst, std::abs (table (v) - c.curve (v)));
        EXPECT_LT (worst, c.bound) << c.name;
        EXPECT_NEAR (table (0.0), c.curve (0.0), 1.0e-12) << c.name;
        // Negative zero compares equal to zero but has its sign bit set, so a side chosen by the
        // sign must still meet the other one here.
        EXPECT_NEAR (table (-0.0), c.curve (0.0), 1.0e-12) << c.name;

        // Beyond the last octave the table holds the curve's value at its end, and no input,
        // however large and NaN included, reads outside it.
        const double reach = c.width * ((1 << 9) - 1);
        for (const double far : { 1.0e6, 1.0e300, std::numeric_limits<double>::infinity() })
        {
            EXPECT_EQ (table (far), table (reach)) << c.name << " at " << far;
            EXPECT_EQ (table (-far), table (-reach)) << c.name << " at " << -far;
        }
        EXPECT_NEAR (table (reach), c.curve (reach), c.bound) << c.name;
        EXPECT_NEAR (table (-reach), c.curve (-reach), c.bound) << c.name;
        // Which value a NaN gives is left open; it must merely be finite, so that a bad sample
        // does not spread.
        EXPECT_TRUE (std::isfinite (table (std::numeric_limits<double>::quiet_NaN()))) << c.name;
    }
}
