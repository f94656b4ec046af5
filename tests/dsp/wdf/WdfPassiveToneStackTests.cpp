/*
 * Drives a tone stack circuit with an impulse, transforms the output to single frequencies and
 * compares the result with an independent nodal analysis of the same network. The reference path
 * builds a complex admittance matrix from the parameters and control positions, solves it and
 * warps the frequency to match the discretisation. The measuring path configures a stack, records
 * its impulse response and sums it against a rotating phasor. Further tests cover the small linear
 * solver, the threshold below which control moves are ignored, and what new parameters, a new
 * sample rate and a reset do to state. A stack holds capacitor charge between samples, so a
 * measurement has to start from a stack at rest.
 */
#include "dsp/wdf/KorvaxVoicing.h"
#include "dsp/wdf/WdfPassiveToneStack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

namespace
{

using amp_dsp::wdf::WdfPassiveToneStack;
using Params = WdfPassiveToneStack::Params;
using Complex = std::complex<double>;

// Pot positions from 0 to 1. The tests fill this by position, so the order bass, middle, treble
// must stay as it is.
struct Controls
{
    double bass;
    double middle;
    double treble;
};

// The magnitude table and the phase test were set for exactly these positions; changing one means
// measuring those numbers again.
constexpr Controls tableControls { 0.55, 0.6, 0.58 };

// ---------------------------------------------------------------------------------------------
// Reference: an AC nodal analysis of the same network, built branch by branch from the
// schematic and solved in complex arithmetic. It shares nothing with the circuit's own solve.

constexpr int ground = -1;

// One two-terminal element. Only its admittance matters, so resistors enter as 1/R and capacitors
// as sC, and the solver needs no element types.
struct Branch
{
    // Each end is a node index from 0 to 5, or ground, which has no row in the matrix.
    int from;
    int to;
    Complex admittance;
};

// Turns the bass position into a fraction of the pot's resistance. The exponential curve is
// shifted and scaled so that 0 gives 0 and 1 gives 1; halfway it gives (5.31 - 1) / (28.18 - 1),
// about 0.16.
double bassTaper (double position, bool audioTaper)
{
    if (! audioTaper)
        return position;
    const double x = std::clamp (position, 0.0, 1.0);
    return (std::pow (10.0, 1.45 * x) - 1.0) / (std::pow (10.0, 1.45) - 1.0);
}

// Node voltage of the treble wiper per volt of source voltage, at angular frequency omega.
Complex analogResponse (const Params& p, Controls c, double omega)
{
    // Steady state on the imaginary axis: with s = jω a capacitor's admittance sC is purely
    // imaginary, which is where the phase shift comes from.
    const Complex s { 0.0, omega };
    // The lower bounds here and below must agree with those the circuit applies, or the case with
    // values below the bounds would compare two different networks.
    const double sourceR = std::max (p.sourceResistance, 100.0);
    // The wiper splits the treble pot in two. At 0.58 the upper part is 0.42 of the pot and the
    // lower part 0.58, each plus 100 ohms, so neither admittance becomes infinite at an end stop.
    const double upperTreble = std::max ((1.0 - c.treble) * p.treblePot + 100.0, 100.0);
    const double lowerTreble = std::max (c.treble * p.treblePot + 100.0, 100.0);
    const double bassR = std::max (bassTaper (c.bass, p.bassAudioTaper) * p.bassPot + 100.0, 100.0);
    // A fixed middle uses the whole pot value, without the extra 100 ohms and without looking at
    // the control.
    const double middleR = p.middleFixed ? std::max (p.middlePot, 100.0) : std::max (c.middle * p.middlePot + 100.0, 100.0);

    // Node 0 follows the source resistance, 1 lies between the treble capacitor and the treble
    // pot, 2 is the far side of the slope resistor, 3 and 4 are the two ends of the bass
    // resistance, and 5 is the treble wiper, which carries the load.
    const std::array<Branch, 10> branches { {
        { 0, ground, 1.0 / sourceR },
        { 0, 1, s * std::max (p.trebleCap, 1.0e-12) },
        { 0, 2, 1.0 / std::max (p.slopeResistance, 100.0) },
        { 2, 3, s * std::max (p.bassCap, 1.0e-12) },
        { 2, 4, s * std::max (p.middleCap, 1.0e-12) },
        { 1, 5, 1.0 / upperTreble },
        { 5, 3, 1.0 / lowerTreble },
        { 3, 4, 1.0 / bassR },
        { 4, ground, 1.0 / middleR },
        { 5, ground, 1.0 / std::max (p.loadResistance, 1000.0) },
    } };

    // Six unknown node voltages; the extra column holds the injected currents, so row operations
    // carry the right-hand side along.
    constexpr int n = 6;
    std::array<std::array<Complex, n + 1>, n> system {};
    for (const auto& b : branches)
    {
        // A branch adds its admittance to the diagonal of each node it touches. The ground tests
        // also keep -1 from being used as an index.
        if (b.from != ground)
            system[b.from][b.from] += b.admittance;
        if (b.to != ground)
            system[b.to][b.to] += b.admittance;
        if (b.from != ground && b.to != ground)
        {
            // The coupling terms are entered in both places because a passive branch acts the same
            // in either direction.
            system[b.from][b.to] -= b.admittance;
            system[b.to][b.from] -= b.admittance;
        }
    }
    system[0][n] = 1.0 / sourceR; // Norton equivalent of 1 V behind the source resistance

    // Gaussian elimination with partial pivoting, then back substitution.
    for (int col = 0; col < n; ++col)
    {
        // Takes the largest remaining entry of the column as pivot. Admittances here range from
        // tiny capacitor terms to 1/100, so a small pivot would magnify rounding errors.
        int best = col;
        for (int r = col + 1; r < n; ++r)
            if (std::abs (system[r][col]) > std::abs (system[best][col]))
                best = r;
        std::swap (system[col], system[best]);
        for (int r = col + 1; r < n; ++r)
        {
            // The inner loop runs up to and including column n, so the current column is reduced
            // together with the matrix.
            const Complex factor = system[r][col] / system[col][col];
            for (int k = col; k <= n; ++k)
                system[r][k] -= factor * system[col][k];
        }
    }
    // Solved from the last row upwards, since row r needs the voltages of the nodes after it.
    std::array<Complex, n> v {};
    for (int r = n - 1; r >= 0; --r)
    {
        Complex sum = system[r][n];
        for (int k = r + 1; k < n; ++k)
            sum -= system[r][k] * v[k];
        v[r] = sum / system[r][r];
    }
    // The source is 1 V, so the wiper voltage is itself the complex gain.
    return v[5];
}

// The capacitors are discretised by the bilinear transform without pre-warping, so the digital
// response at f equals the analog one at (2 fs / 2π) · tan (π f / fs).
Complex expectedDigitalResponse (const Params& p, Controls c, double frequency, double sampleRate)
{
    // At 48 kHz, 12 kHz gives tan(π/4) = 1 and so 96000 rad/s, an analog frequency of about 15.3
    // kHz. The tangent diverges at half the sample rate, so callers must stay below that.
    return analogResponse (p, c, 2.0 * sampleRate * std::tan (std::numbers::pi * frequency / sampleRate));
}

// ---------------------------------------------------------------------------------------------
// Measurement: the impulse response of process(), then its discrete-time Fourier transform.

std::unique_ptr<WdfPassiveToneStack> makeStack (const Params& p, Controls c, double sampleRate)
{
    // Returns a stack that is ready to process. The matrix is brought up to date last because
    // parameters, rate and controls all feed into it.
    auto stack = std::make_unique<WdfPassiveToneStack>();
    stack->setParams (p);
    stack->prepare (sampleRate);
    stack->setControls (c.bass, c.middle, c.treble);
    // Controls that match the stored ones leave the matrix clean, so the update is made only when
    // it is asked for.
    if (stack->isMatrixDirty())
        stack->updateMatrix();
    return stack;
}

// Long enough for the slowest pole of every tested setting to decay below double rounding.
std::size_t responseLength (double sampleRate)
{
    // Three quarters of a second at whatever rate: 36000 samples at 48 kHz, 144000 at 192 kHz. The
    // decay is a matter of seconds, not samples.
    return static_cast<std::size_t> (0.75 * sampleRate);
}

// Output per volt of input, with the makeup gain taken out.
std::vector<double> impulseResponse (WdfPassiveToneStack& stack, std::size_t length)
{
    // Expects a stack at rest, since charge left from earlier input would be added to the
    // response. Dividing by the makeup gain puts the result on the same scale as the passive
    // reference network.
    std::vector<double> h (length);
    for (std::size_t n = 0; n < length; ++n)
        h[n] = stack.process (n == 0 ? 1.0 : 0.0) / stack.getParams().makeupGain;
    return h;
}

// Evaluates the sum of h[n]·e^(-jwn) directly at one frequency, so the frequency need not fall on
// an FFT bin. The phasor advances by one complex multiplication per sample.
Complex transformAt (const std::vector<double>& h, double frequency, double sampleRate)
{
    const double w = 2.0 * std::numbers::pi * frequency / sampleRate;
    const Complex step = std::polar (1.0, -w);
    Complex phasor = 1.0;
    Complex sum = 0.0;
    for (std::size_t n = 0; n < h.size(); ++n)
    {
        sum += h[n] * phasor;
        phasor *= step;
        // Repeated multiplication lets rounding drift build up, so every 1024 samples the phasor
        // is computed afresh. It uses n + 1 because the phasor already belongs to the next sample:
        // after n = 1023 it is set for 1024.
        if ((n & 1023) == 1023)
            phasor = std::polar (1.0, -w * static_cast<double> (n + 1));
    }
    return sum;
}

// Largest magnitude among the last tailLength samples. The tail must not be longer than h, because
// the unsigned subtraction would wrap.
double maxAbsTail (const std::vector<double>& h, std::size_t tailLength)
{
    double m = 0.0;
    for (std::size_t n = h.size() - tailLength; n < h.size(); ++n)
        m = std::max (m, std::abs (h[n]));
    return m;
}

// A result of exactly 0.0 is used below as proof that two runs agree in every sample. b must be at
// least as long as a.
double maxAbsDifference (const std::vector<double>& a, const std::vector<double>& b)
{
    double m = 0.0;
    for (std::size_t n = 0; n < a.size(); ++n)
        m = std::max (m, std::abs (a[n] - b[n]));
    return m;
}

// Neighbouring points have a constant ratio and both ends are included, so count must be at least
// 2. From 50 to 6000 Hz in 16 points the ratio is 120^(1/15), about 1.38.
std::vector<double> logSpacedFrequencies (double lowest, double highest, int count)
{
    std::vector<double> f (static_cast<std::size_t> (count));
    for (int i = 0; i < count; ++i)
        f[static_cast<std::size_t> (i)] = lowest * std::pow (highest / lowest, i / double (count - 1));
    return f;
}

// ---------------------------------------------------------------------------------------------
// The linear solver

using Matrix3 = WdfPassiveToneStack::Matrix<3, 3>;
using Matrix3x2 = WdfPassiveToneStack::Matrix<3, 2>;

TEST (WdfPassiveToneStackSolver, SolvesSystemsThatNeedRowExchanges)
{
    // The zero in the top left corner means elimination in the given row order would divide by
    // zero at its first step.
    const Matrix3 a { { { 0.0, 2.0, 1.0 }, { 1.0, 1.0e-3, 0.0 }, { 2.0, 0.0, 3.0 } } };
    const Matrix3x2 b { { { 1.0, 0.0 }, { 2.0, -1.0 }, { 3.0, 4.0 } } };

    const auto x = WdfPassiveToneStack::solveLinearSystem<3, 2> (a, b);

    for (std::size_t r = 0; r < 3; ++r)
        for (std::size_t j = 0; j < 2; ++j)
        {
            // Multiplies the solution back into the matrix and compares it with b, so no
            // hand-computed solution is needed.
            double product = 0.0;
            for (std::size_t k = 0; k < 3; ++k)
                product += a[r][k] * x[k][j];
            EXPECT_NEAR (product, b[r][j], 1.0e-12) << "row " << r << ", right-hand side " << j;
        }
}

TEST (WdfPassiveToneStackSolver, SkipsAVanishingPivotInsteadOfDividingByIt)
{
    // The second unknown appears in no equation, so the matrix is singular. The zeros in the
    // second row of b keep the system consistent.
    const Matrix3 a { { { 2.0, 0.0, 1.0 }, { 0.0, 0.0, 0.0 }, { 1.0, 0.0, 4.0 } } };
    const Matrix3x2 b { { { 5.0, 1.0 }, { 0.0, 0.0 }, { 6.0, 2.0 } } };

    const auto x = WdfPassiveToneStack::solveLinearSystem<3, 2> (a, b);

    // The unconstrained unknown may take any finite value; an infinity or NaN would mean that the
    // empty pivot had been used as a divisor.
    for (const auto& row : x)
        for (double value : row)
            EXPECT_TRUE (std::isfinite (value));
    // The columns that could be eliminated still solve their equations.
    EXPECT_NEAR (2.0 * x[0][0] + x[2][0], 5.0, 1.0e-12);
    // Together with the line before, this fixes the first right-hand side at x0 = 2 and x2 = 1:
    // 2·2 + 1 = 5 and 2 + 4·1 = 6.
    EXPECT_NEAR (x[0][0] + 4.0 * x[2][0], 6.0, 1.0e-12);
    EXPECT_NEAR (2.0 * x[0][1] + x[2][1], 1.0, 1.0e-12);
    EXPECT_NEAR (x[0][1] + 4.0 * x[2][1], 2.0, 1.0e-12);
}

// ---------------------------------------------------------------------------------------------
// Magnitudes of the engine's voicing at 192 kHz, measured from process()

struct MagnitudePoint
{
    // In Hz; the magnitude beside it is output over input with the makeup gain removed.
    double frequency;
    double magnitude;
};

// Builds a new stack and runs 144000 samples on each call, which suits single points; the sweeps
// below record one response and transform it repeatedly.
double measuredMagnitude (Controls c, double frequency)
{
    constexpr double rate = 192000.0;
    auto stack = makeStack (amp_dsp::wdf::korvax::toneStack, c, rate);
    return std::abs (transformAt (impulseResponse (*stack, responseLength (rate)), frequency, rate));
}

TEST (WdfPassiveToneStack, EngineVoicingDipsInTheMiddle)
{
    // The gain falls from 0.47 at 50 Hz to 0.20 at 600 Hz and recovers to 0.37 at 6 kHz. The
    // tolerance is a tenth of each value, so 600 Hz accepts 0.18 to 0.22.
    const std::vector<MagnitudePoint> table {
        { 50.0, 0.47 }, { 100.0, 0.43 }, { 300.0, 0.24 }, { 600.0, 0.20 }, { 1000.0, 0.24 }, { 3000.0, 0.35 }, { 6000.0, 0.37 },
    };
    auto stack = makeStack (amp_dsp::wdf::korvax::toneStack, tableControls, 192000.0);
    const auto h = impulseResponse (*stack, responseLength (192000.0));

    for (const auto& point : table)
        EXPECT_NEAR (std::abs (transformAt (h, point.frequency, 192000.0)), point.magnitude, 0.1 * point.magnitude)
            << "at " << point.frequency << " Hz";
}

TEST (WdfPassiveToneStack, AllControlsAtZeroLeaveOnlyAFaintRisingSignal)
{
    constexpr Controls zero { 0.0, 0.0, 0.0 };
    EXPECT_NEAR (measuredMagnitude (zero, 50.0), 0.0014, 0.00014);
    EXPECT_NEAR (measuredMagnitude (zero, 6000.0), 0.0022, 0.00022);

    auto stack = makeStack (amp_dsp::wdf::korvax::toneStack, zero, 192000.0);
    const auto h = impulseResponse (*stack, responseLength (192000.0));
    // Starting from zero lets the first point pass the ordering check; from then on no point may
    // lie below its predecessor.
    double previous = 0.0;
    for (double f : logSpacedFrequencies (50.0, 6000.0, 16))
    {
        const double magnitude = std::abs (transformAt (h, f, 192000.0));
        EXPECT_GE (magnitude, previous) << "at " << f << " Hz";
        EXPECT_GT (magnitude, 0.0);
        previous = magnitude;
    }
}

TEST (WdfPassiveToneStack, FullBassAloneFallsSteeplyWithFrequency)
{
    constexpr Controls bassOnly { 1.0, 0.0, 0.0 };
    EXPECT_NEAR (measuredMagnitude (bassOnly, 50.0), 0.73, 0.073);
    EXPECT_NEAR (measuredMagnitude (bassOnly, 6000.0), 0.018, 0.0018);

    auto stack = makeStack (amp_dsp::wdf::korvax::toneStack, bassOnly, 192000.0);
    const auto h = impulseResponse (*stack, responseLength (192000.0));
    // Starting from 1.0 also requires the first point to lie below unity gain, as the passive
    // network without makeup should.
    double previous = 1.0;
    for (double f : logSpacedFrequencies (50.0, 6000.0, 16))
    {
        const double magnitude = std::abs (transformAt (h, f, 192000.0));
        EXPECT_LT (magnitude, previous) << "at " << f << " Hz";
        previous = magnitude;
    }
}

TEST (WdfPassiveToneStack, EngineVoicingIsInPhaseInTheMiddleOfTheBand)
{
    constexpr double rate = 192000.0;
    constexpr double frequency = 600.0;
    auto stack = makeStack (amp_dsp::wdf::korvax::toneStack, tableControls, rate);

    // Settle for 0.5 s, then correlate one further 0.1 s stretch with the input.
    const auto settle = static_cast<std::size_t> (0.5 * rate);
    // 19200 samples hold exactly 60 periods of 320 samples, so no partial cycle biases the sums.
    const auto measure = static_cast<std::size_t> (0.1 * rate);
    double inputEnergy = 0.0, outputEnergy = 0.0, crossProduct = 0.0;
    for (std::size_t n = 0; n < settle + measure; ++n)
    {
        const double x = std::sin (2.0 * std::numbers::pi * frequency * static_cast<double> (n) / rate);
        const double y = stack->process (x);
        if (n >= settle)
        {
            // Dividing the cross product by both energies cancels the level, so the makeup gain
            // need not be removed here. The limit of 0.95 allows a phase of about 18 degrees
            // either way.
            inputEnergy += x * x;
            outputEnergy += y * y;
            crossProduct += x * y;
        }
    }
    // cos of the phase between input and output: +1 in phase, −1 inverted.
    EXPECT_GT (crossProduct / std::sqrt (inputEnergy * outputEnergy), 0.95);
}

// ---------------------------------------------------------------------------------------------
// The whole response against the reference analysis

struct ResponseCase
{
    // Becomes part of the test's name, so it must be unique within the suite and use only letters,
    // digits and underscores.
    std::string name;
    Params params;
    Controls controls;
    double sampleRate;
};

// Each changed value lies under its lower bound: the source and slope resistances are raised to
// 100 ohms, the load to 1000 ohms and both capacitors to 1 pF. The case passes only if circuit and
// reference clamp alike.
Params belowBounds()
{
    Params p = amp_dsp::wdf::korvax::toneStack;
    p.sourceResistance = 1.0;
    p.slopeResistance = 0.0;
    p.loadResistance = 10.0;
    p.trebleCap = 0.0;
    p.middleCap = 1.0e-15;
    return p;
}

// Its case sets bass to 0.3, where the linear law gives 0.3 of the pot and the audio law only
// about 0.06, so a mix-up of the two would show clearly.
Params linearBass()
{
    Params p = amp_dsp::wdf::korvax::toneStack;
    p.bassAudioTaper = false;
    return p;
}

// Used with the middle control at 0.1, far from the full resistance that the fixed setting stands
// for.
Params fixedMiddle()
{
    Params p = amp_dsp::wdf::korvax::toneStack;
    p.middleFixed = true;
    return p;
}

// GoogleTest finds this through the argument's namespace and prints the case name in failure
// messages instead of raw bytes.
void PrintTo (const ResponseCase& tc, std::ostream* os)
{
    *os << tc.name;
}

class WdfPassiveToneStackResponse : public ::testing::TestWithParam<ResponseCase>
{
};

TEST_P (WdfPassiveToneStackResponse, MatchesTheNetworkAtEveryFrequency)
{
    const auto& tc = GetParam();
    auto stack = makeStack (tc.params, tc.controls, tc.sampleRate);
    const auto h = impulseResponse (*stack, responseLength (tc.sampleRate));
    // A response cut off before it has died out would give a wrong transform, so the last
    // hundredth of it is checked first and the test stops there if it is too large.
    ASSERT_LT (maxAbsTail (h, h.size() / 100), 1.0e-12) << "impulse response not decayed";

    // Ends at 0.45 of the sample rate, short of the half where the frequency warping diverges.
    for (double f : logSpacedFrequencies (20.0, 0.45 * tc.sampleRate, 30))
    {
        const Complex measured = transformAt (h, f, tc.sampleRate);
        const Complex expected = expectedDigitalResponse (tc.params, tc.controls, f, tc.sampleRate);
        // The error is a complex difference relative to the expected value, so it catches phase
        // errors as well as magnitude errors, and faint outputs are held to the same precision as
        // strong ones.
        EXPECT_LT (std::abs (measured - expected), 1.0e-9 * std::abs (expected))
            << "at " << f << " Hz: measured " << measured << ", expected " << expected;
    }
}

INSTANTIATE_TEST_SUITE_P (
    ControlsAndRates, WdfPassiveToneStackResponse,
    ::testing::Values (ResponseCase { "engine_table_192k", amp_dsp::wdf::korvax::toneStack, tableControls, 192000.0 },
                       ResponseCase { "engine_all_zero_192k", amp_dsp::wdf::korvax::toneStack, { 0.0, 0.0, 0.0 }, 192000.0 },
                       ResponseCase { "engine_bass_only_192k", amp_dsp::wdf::korvax::toneStack, { 1.0, 0.0, 0.0 }, 192000.0 },
                       ResponseCase { "engine_all_full_96k", amp_dsp::wdf::korvax::toneStack, { 1.0, 1.0, 1.0 }, 96000.0 },
                       ResponseCase { "engine_middle_only_48k", amp_dsp::wdf::korvax::toneStack, { 0.0, 1.0, 0.0 }, 48000.0 },
                       ResponseCase { "engine_treble_only_44k1", amp_dsp::wdf::korvax::toneStack, { 0.0, 0.0, 1.0 }, 44100.0 },
                       ResponseCase { "engine_mixed_384k", amp_dsp::wdf::korvax::toneStack, { 0.2, 0.9, 0.7 }, 384000.0 },
                       ResponseCase { "linear_bass_192k", linearBass(), { 0.3, 0.5, 0.5 }, 192000.0 },
                       ResponseCase { "fixed_middle_96k", fixedMiddle(), { 0.7, 0.1, 0.4 }, 96000.0 },
                       ResponseCase { "defaults_48k", Params {}, { 0.5, 0.5, 0.5 }, 48000.0 },
                       ResponseCase { "defaults_extreme_192k", Params {}, { 1.0, 0.0, 0.0 }, 192000.0 },
                       ResponseCase { "values_below_bounds_96k", belowBounds(), { 0.4, 0.6, 0.8 }, 96000.0 }),
    [] (const ::testing::TestParamInfo<ResponseCase>& testInfo) { return testInfo.param.name; });

// ---------------------------------------------------------------------------------------------
// Controls, parameters and the life cycle

TEST (WdfPassiveToneStack, FixedMiddleIgnoresTheMiddleControl)
{
    Params fixed = amp_dsp::wdf::korvax::toneStack;
    fixed.middleFixed = true;
    const auto length = responseLength (96000.0);

    auto low = makeStack (fixed, { 0.4, 0.0, 0.6 }, 96000.0);
    auto high = makeStack (fixed, { 0.4, 1.0, 0.6 }, 96000.0);
    // Exact equality is intended: with a fixed middle the control position must not enter the
    // arithmetic at all.
    EXPECT_EQ (maxAbsDifference (impulseResponse (*low, length), impulseResponse (*high, length)), 0.0);

    // The same change with the middle pot in play does move the response.
    auto freeLow = makeStack (amp_dsp::wdf::korvax::toneStack, { 0.4, 0.0, 0.6 }, 96000.0);
    auto freeHigh = makeStack (amp_dsp::wdf::korvax::toneStack, { 0.4, 1.0, 0.6 }, 96000.0);
    EXPECT_GT (maxAbsDifference (impulseResponse (*freeLow, length), impulseResponse (*freeHigh, length)), 1.0e-3);
}

struct ControlStep
{
    std::string name;
    int control; // 0 bass, 1 middle, 2 treble
    // Added on top of the 1e-6 that each control moves anyway, so a step of 2e-5 up becomes 2.1e-5
    // and one down becomes -1.9e-5, both beyond the threshold.
    double change;
    // Expected dirty flag after the move, and also whether the new positions are stored.
    bool recomputes;
};

void PrintTo (const ControlStep& step, std::ostream* os)
{
    *os << step.name;
}

class WdfPassiveToneStackControlThreshold : public ::testing::TestWithParam<ControlStep>
{
};

TEST_P (WdfPassiveToneStackControlThreshold, OnlyAChangeAbove1e5MarksTheMatrix)
{
    const auto step = GetParam();
    auto stack = makeStack (amp_dsp::wdf::korvax::toneStack, tableControls, 48000.0);
    // The flag has to be clear beforehand, or the check after the move would prove nothing.
    ASSERT_FALSE (stack->isMatrixDirty());

    // The other two controls move by a sub-threshold amount: stored only along with a real move.
    std::array<double, 3> target { tableControls.bass + 1.0e-6, tableControls.middle + 1.0e-6, tableControls.treble + 1.0e-6 };
    target[static_cast<std::size_t> (step.control)] += step.change;
    stack->setControls (target[0], target[1], target[2]);

    EXPECT_EQ (stack->isMatrixDirty(), step.recomputes);
    const std::array<double, 3> stored { stack->bass, stack->middle, stack->treble };
    const std::array<double, 3> before { tableControls.bass, tableControls.middle, tableControls.treble };
    // Storage is all or nothing: one real move stores the tiny changes of the other two as well,
    // while without one the old positions stay.
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ (stored[i], step.recomputes ? target[i] : before[i]) << "control " << i;

    if (step.recomputes)
    {
        stack->updateMatrix();
        EXPECT_FALSE (stack->isMatrixDirty());
    }
}

INSTANTIATE_TEST_SUITE_P (
    BassMiddleTreble, WdfPassiveToneStackControlThreshold,
    ::testing::Values (ControlStep { "all_three_by_1e_6", 0, 0.0, false }, ControlStep { "bass_up_2e_5", 0, 2.0e-5, true },
                       ControlStep { "bass_down_2e_5", 0, -2.0e-5, true }, ControlStep { "middle_up_2e_5", 1, 2.0e-5, true },
                       ControlStep { "middle_down_2e_5", 1, -2.0e-5, true }, ControlStep { "treble_up_2e_5", 2, 2.0e-5, true },
                       ControlStep { "treble_down_2e_5", 2, -2.0e-5, true }),
    [] (const ::testing::TestParamInfo<ControlStep>& testInfo) { return testInfo.param.name; });

TEST (WdfPassiveToneStack, NewComponentValuesTakeEffectAtTheNextMatrixUpdate)
{
    constexpr double rate = 96000.0;
    constexpr Controls controls { 0.3, 0.8, 0.6 };
    auto stack = makeStack (amp_dsp::wdf::korvax::toneStack, controls, rate);

    Params changed = amp_dsp::wdf::korvax::toneStack;
    changed.trebleCap = 1.0e-9;
    changed.bassCap = 47.0e-9;
    changed.middleCap = 10.0e-9;
    changed.slopeResistance = 82.0e3;
    changed.loadResistance = 220.0e3;
    // Replaces the components but keeps the control positions, which is why the reference below
    // can use the same controls.
    stack->setParams (changed);
    EXPECT_TRUE (stack->isMatrixDirty());
    // The caller has to do this itself after setParams; the flag only reports that the matrix is
    // out of date.
    stack->updateMatrix();

    const auto h = impulseResponse (*stack, responseLength (rate));
    for (double f : logSpacedFrequencies (30.0, 20000.0, 12))
    {
        const Complex expected = expectedDigitalResponse (changed, controls, f, rate);
        EXPECT_LT (std::abs (transformAt (h, f, rate) - expected), 1.0e-9 * std::abs (expected)) << "at " << f << " Hz";
    }
}

TEST (WdfPassiveToneStack, PrepareAtANewRateKeepsTheResponseApartFromWarping)
{
    auto stack = makeStack (amp_dsp::wdf::korvax::toneStack, tableControls, 192000.0);
    const auto at192k = impulseResponse (*stack, responseLength (192000.0));

    // Leave energy in the capacitors: prepare must clear it.
    for (int n = 0; n < 1000; ++n)
        stack->process (n % 7 == 0 ? 1.0 : -0.3);
    stack->prepare (48000.0);
    // Unlike setParams, prepare leaves nothing for the caller to recompute.
    EXPECT_FALSE (stack->isMatrixDirty());
    const auto at48k = impulseResponse (*stack, responseLength (48000.0));

    for (double f : logSpacedFrequencies (30.0, 20000.0, 20))
    {
        const Complex measured = transformAt (at48k, f, 48000.0);
        const Complex expected = expectedDigitalResponse (amp_dsp::wdf::korvax::toneStack, tableControls, f, 48000.0);
        EXPECT_LT (std::abs (measured - expected), 1.0e-9 * std::abs (expected)) << "at " << f << " Hz";
        // Only low frequencies can be compared across rates. At 48 kHz, 2 kHz maps to about 2011
        // Hz on the analog side, but 20 kHz maps to about 57 kHz.
        if (f <= 2000.0)
        {
            EXPECT_NEAR (std::abs (measured), std::abs (transformAt (at192k, f, 192000.0)), 0.01 * std::abs (measured))
                << "at " << f << " Hz";
        }
    }
}

TEST (WdfPassiveToneStack, PrepareFallsBackTo48kHzForRatesOf1kHzOrLess)
{
    const auto length = responseLength (48000.0);
    auto reference = makeStack (amp_dsp::wdf::korvax::toneStack, tableControls, 48000.0);
    const auto expected = impulseResponse (*reference, length);

    // 1000 itself is included because the fallback covers the limit as well as the rates below it.
    for (double rate : { 1000.0, 0.0, -44100.0 })
    {
        auto stack = makeStack (amp_dsp::wdf::korvax::toneStack, tableControls, rate);
        EXPECT_EQ (stack->sampleRate, 48000.0) << "rate " << rate;
        // The rate was replaced before anything was derived from it, so the output must match the
        // 48 kHz stack bit for bit.
        EXPECT_EQ (maxAbsDifference (impulseResponse (*stack, length), expected), 0.0) << "rate " << rate;
    }
}

TEST (WdfPassiveToneStack, ResetClearsTheCapacitorsButKeepsControlsAndMatrix)
{
    const auto length = responseLength (96000.0);
    auto fresh = makeStack (amp_dsp::wdf::korvax::toneStack, { 0.9, 0.2, 0.3 }, 96000.0);
    const auto expected = impulseResponse (*fresh, length);

    auto stack = makeStack (amp_dsp::wdf::korvax::toneStack, { 0.9, 0.2, 0.3 }, 96000.0);
    // The constant 0.5 adds a steady component to the sine, so the capacitors hold charge when
    // reset is called.
    for (int n = 0; n < 5000; ++n)
        stack->process (std::sin (0.01 * n) + 0.5);
    stack->reset();

    EXPECT_EQ (stack->bass, 0.9);
    EXPECT_EQ (stack->middle, 0.2);
    EXPECT_EQ (stack->treble, 0.3);
    EXPECT_FALSE (stack->isMatrixDirty());
    // Equality with a stack that has never run shows that no earlier input survives the reset.
    EXPECT_EQ (maxAbsDifference (impulseResponse (*stack, length), expected), 0.0);
}

} // namespace
