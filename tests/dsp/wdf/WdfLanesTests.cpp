/*
 * Shows that a circuit processing two channels side by side in a Lanes value gives, in each lane,
 * the very bits that the double version gives alone. The fast functions are checked first, then
 * whole circuits: laneCase wraps a circuit template, a setup and a per-sample step into two runs,
 * one in double and one in Lanes, and the main test compares their outputs. The last test moves
 * the state of a power stage from a single channel into a lane and back. Both versions must be set
 * up alike and fed the same samples, or the bits cannot match.
 */
#include "WdfTestSignals.h"
#include "dsp/wdf/KorvaxVoicing.h"
#include "dsp/wdf/WdfHighPass.h"
#include "dsp/wdf/WdfLowPass.h"
#include "dsp/wdf/WdfPassiveToneStack.h"
#include "dsp/wdf/WdfPowerStage.h"
#include "dsp/wdf/WdfTriodeStage.h"
#include "dsp/wdf/elements/Lanes.h"
#include "dsp/wdf/elements/MathPolicy.h"
#include "dsp/wdf/elements/Omega.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace
{

using namespace amp_dsp::wdf;

// Used both to prepare the circuits and to generate the test sines, so the two stay in step.
constexpr double rate = 192000.0;

bool sameBits (double a, double b)
{
    // Stricter than ==, which takes 0.0 and -0.0 for equal, and able to match two NaNs with the
    // same bits, which == does not.
    return std::memcmp (&a, &b, sizeof (double)) == 0;
}

// Each lane's result must be the double result exactly, whatever the other lane does: arguments
// from every piece of each function, each paired with arguments from every other piece (up to
// exp's clamp at 700, which no circuit reaches).
TEST (WdfLanes, FastFunctionsGiveEachLaneTheDoubleResult)
{
    // Twenty values, several of them close together on both sides of a point such as -40 or 8.
    // Each is paired with every other and with itself, 400 pairs per function, so the two lanes
    // often need different pieces at once.
    const std::vector<double> arguments { -800.0, -45.0, -40.0,     -39.9, -20.0,    -3.5, -3.341459552768620,
                                          -3.3,   -1.0,  -1.0e-300, 0.0,   1.0e-300, 0.3,  1.0,
                                          7.9,    8.0,   8.1,       30.0,  650.0,    700.0 };
    const std::vector<std::pair<std::string, std::function<Lanes (Lanes)>>> laneFunctions {
        { "exp", [] (Lanes x) { return FastMath::exp (x); } },
        { "tanh", [] (Lanes x) { return FastMath::tanh (x); } },
        { "omega4", [] (Lanes x) { return omega4<FastMath> (x); } },
    };
    // Matched to the list above by position, so both must keep the same order.
    const std::vector<std::function<double (double)>> doubleFunctions {
        [] (double x) { return FastMath::exp (x); },
        [] (double x) { return FastMath::tanh (x); },
        [] (double x) { return omega4<FastMath> (x); },
    };

    for (std::size_t f = 0; f < laneFunctions.size(); ++f)
        for (const double a : arguments)
            for (const double b : arguments)
            {
                const Lanes result = laneFunctions[f].second (Lanes { a, b });
                EXPECT_TRUE (sameBits (result[0], doubleFunctions[f](a)))
                    << laneFunctions[f].first << " (" << a << ") beside " << b;
                EXPECT_TRUE (sameBits (result[1], doubleFunctions[f](b)))
                    << laneFunctions[f].first << " (" << b << ") beside " << a;
            }

    // The logarithm has its own list because it needs positive arguments. The second lane holds
    // twice the first, so the two differ only in the exponent; even 2e300 is still a finite
    // double.
    for (const double a : { 1.0e-300, 1.0e-5, 0.5, 1.0, 1.5, 7.0, 8.0, 1.0e5, 1.0e300 })
    {
        const Lanes result = FastMath::log (Lanes { a, 2.0 * a });
        EXPECT_TRUE (sameBits (result[0], FastMath::log (a))) << a;
        EXPECT_TRUE (sameBits (result[1], FastMath::log (2.0 * a))) << 2.0 * a;
    }
}

// One circuit of each kind run with both channels in lanes against two circuits run alone: a
// loud channel beside a quiet one (one lane's diodes conduct while the other's rest), then the
// channels swapped, with a knob moving. Every output sample must match bit for bit.
struct LaneCase
{
    std::string name;
    // Each call builds its own circuit, so runs share no state and can be made in any order.
    std::function<std::vector<double> (const std::vector<double>&)> runAlone;
    std::function<std::vector<Lanes> (const std::vector<Lanes>&)> runInLanes;
};

// Builds both runs from one description. Setup and step are generic lambdas, so the same code is
// compiled for Circuit<double> and Circuit<Lanes> and the two cannot drift apart. Step also gets
// the sample index, from which the moving knobs are computed.
template <template <typename> class Circuit, typename Setup, typename Step, typename... Arguments>
LaneCase laneCase (std::string name, Setup setup, Step step, Arguments... constructorArguments)
{
    // The constructor arguments are kept by value, since the returned functions use them after
    // this call has ended.
    const std::tuple<Arguments...> arguments { constructorArguments... };
    return { name,
             [setup, step, arguments] (const std::vector<double>& input)
             {
                 auto circuit = std::make_from_tuple<Circuit<double>> (arguments);
                 setup (circuit);
                 std::vector<double> out;
                 for (std::size_t n = 0; n < input.size(); ++n)
                     out.push_back (step (circuit, input[n], static_cast<int> (n)));
                 return out;
             },
             [setup, step, arguments] (const std::vector<Lanes>& input)
             {
                 auto circuit = std::make_from_tuple<Circuit<Lanes>> (arguments);
                 setup (circuit);
                 std::vector<Lanes> out;
                 for (std::size_t n = 0; n < input.size(); ++n)
                     out.push_back (step (circuit, input[n], static_cast<int> (n)));
                 return out;
             } };
}

// Stays within 0 to 1, starts at 0.5 and takes about 3142 samples for a full swing, so a run of
// 6000 samples goes through nearly two.
double knobAt (int n)
{
    return 0.5 + 0.5 * std::sin (n * 0.002);
}

std::vector<LaneCase> laneCases()
{
    return {
        laneCase<BasicWdfHighPass> (
            "high-pass",
            [] (auto& c)
            {
                // The rate comes first because setCutoff limits the corner by the rate in force
                // when it is called.
                c.prepare (rate);
                c.setCutoff (40.0, 1.0e5);
            },
            [] (auto& c, auto x, int) { return c.template process<FastMath> (x); }, 22.0e-9, 1.0e6),
        laneCase<BasicWdfLowPass> (
            "low-pass",
            [] (auto& c)
            {
                c.prepare (rate);
                c.setCutoff (5000.0, 1.0e4);
            },
            [] (auto& c, auto x, int) { return c.template process<FastMath> (x); }),
        laneCase<BasicWdfTriodeStage> (
            "triode stage",
            [] (auto& c)
            {
                c.setParams (korvax::stage2);
                c.prepare (rate);
            },
            [] (auto& c, auto x, int) { return c.template process<FastMath> (x, 1.0); }),
        laneCase<BasicWdfTriodeStage> (
            "triode stage under sag",
            [] (auto& c)
            {
                // The triode stage again, with other parameters and 0.8 in place of 1.0 as the
                // second argument of process, so that this input too is compared away from 1.
                c.setParams (korvax::stage1);
                c.prepare (rate);
            },
            [] (auto& c, auto x, int) { return c.template process<FastMath> (x, 0.8); }),
        laneCase<BasicWdfPassiveToneStack> (
            "tone stack",
            [] (auto& c)
            {
                c.setParams (korvax::toneStack);
                c.prepare (rate);
            },
            [] (auto& c, auto x, int n)
            {
                // The controls are written before each sample, the first and third moving in
                // opposite directions, so the circuit has to follow new values all through the
                // run. One setting serves both lanes.
                c.setControls (knobAt (n), 0.5, 1.0 - knobAt (n));
                return c.template process<FastMath> (x);
            }),
        laneCase<BasicWdfPowerStage> (
            "power stage",
            [] (auto& c)
            {
                c.setParams (korvax::powerStage);
                c.prepare (rate);
            },
            [] (auto& c, auto x, int n)
            {
                // Moves at each sample as well, so the comparison covers a power stage whose
                // setting changes while it holds signal.
                c.setHfDrive (knobAt (n), true);
                return c.template process<FastMath> (x);
            }),
    };
}

TEST (WdfLanes, EachCircuitInLanesMatchesTwoCircuitsRunAloneBitForBit)
{
    constexpr int length = 6000;
    std::vector<double> loud (length), quiet (length);
    for (int n = 0; n < length; ++n)
    {
        // Two sines that can add up to nearly 8, enough to drive one lane hard while the other is
        // at rest.
        loud[static_cast<std::size_t> (n)] = test::sine (6.0, 220.0, rate, n) + test::sine (2.0, 3100.0, rate, n);
        // Exactly zero up to and including sample 3000, then a sine of 0.01. The quiet lane is
        // thus tested both in silence, where any leak from its neighbour would show, and with a
        // small signal.
        quiet[static_cast<std::size_t> (n)] = n > length / 2 ? test::sine (0.01, 440.0, rate, n) : 0.0;
    }

    for (const auto& laneCase : laneCases())
        for (const bool loudFirst : { true, false })
        {
            // The same signals in both arrangements, so a fault that affects just one of the two
            // lanes cannot hide behind the choice of channel.
            const auto& first = loudFirst ? loud : quiet;
            const auto& second = loudFirst ? quiet : loud;
            std::vector<Lanes> both (length);
            for (std::size_t n = 0; n < both.size(); ++n)
                both[n] = Lanes { first[n], second[n] };

            const auto inLanes = laneCase.runInLanes (both);
            const auto firstAlone = laneCase.runAlone (first);
            const auto secondAlone = laneCase.runAlone (second);

            // Differences are counted and reported once for each arrangement; checking sample by
            // sample could print up to 12000 failures for a single fault.
            std::size_t mismatches = 0;
            for (std::size_t n = 0; n < both.size(); ++n)
                mismatches +=
                    (sameBits (inLanes[n][0], firstAlone[n]) ? 0 : 1) + (sameBits (inLanes[n][1], secondAlone[n]) ? 0 : 1);
            EXPECT_EQ (mismatches, 0u) << laneCase.name << (loudFirst ? ", loud channel in lane 0" : ", loud channel in lane 1");
        }
}

// A lane takes over a one-channel circuit's state and hands it back unchanged, and the other lane
// is left as it was.
TEST (WdfLanes, ALaneTakesAndGivesBackTheStateOfACircuitRunAlone)
{
    WdfPowerStage alone;
    BasicWdfPowerStage<Lanes> pair;
    alone.prepare (rate);
    pair.prepare (rate);

    // Gives the stage some history, so that the state copied next differs from that of a fresh
    // circuit.
    for (int n = 0; n < 500; ++n)
        alone.process<FastMath> (test::sine (3.0, 300.0, rate, n));
    // The numbers are the source lane and then the destination lane: the single channel counts as
    // lane 0 and goes into lane 1 of the pair. Lane 0 of the pair must still read zero afterwards.
    pair.copyStateFrom (alone, 0, 1);
    EXPECT_EQ (pair.envelope()[0], 0.0);
    EXPECT_EQ (pair.envelope()[1], alone.envelope());
    EXPECT_EQ (pair.feedbackMemory()[1], alone.feedbackMemory());

    WdfPowerStage copy, reference;
    copy.prepare (rate);
    reference.prepare (rate);
    // One stage takes the state directly and the other by way of lane 1 of the pair. If they then
    // run alike, the detour has lost nothing, including any state that the two getters above do
    // not show.
    reference.copyStateFrom (alone);
    copy.copyStateFrom (pair, 1, 0);
    for (int n = 0; n < 200; ++n)
    {
        // The index goes on from 500, so the sine continues where the first run stopped, without a
        // jump in phase.
        const double x = test::sine (3.0, 300.0, rate, n + 500);
        ASSERT_EQ (copy.process<FastMath> (x), reference.process<FastMath> (x)) << n;
    }
}

} // namespace
