/*
 * Times the amplifier's circuits one at a time, and the omega function on its own. Each circuit
 * benchmark builds and prepares its circuit outside the timed loop, then hands runBlocks a lambda
 * that processes one sample. The lambda holds the circuit by reference, so its state runs on from
 * block to block instead of starting afresh.
 */
#include "dsp/wdf/KorvaxVoicing.h"
#include "dsp/wdf/WdfHighPass.h"
#include "dsp/wdf/WdfLowPass.h"
#include "dsp/wdf/WdfPassiveToneStack.h"
#include "dsp/wdf/WdfPowerStage.h"
#include "dsp/wdf/WdfTriodeStage.h"
#include "dsp/wdf/elements/MathPolicy.h"
#include "dsp/wdf/elements/Omega.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <numbers>

// Time per sample of each circuit at 192 kHz, on a 440 Hz sine loud enough to reach the diodes.

namespace
{

using namespace amp_dsp::wdf;

constexpr double rate = 192000.0;
constexpr std::size_t blockSize = 4096;

std::array<double, blockSize> makeInput (double amplitude)
{
    std::array<double, blockSize> input {};
    for (std::size_t n = 0; n < blockSize; ++n)
        input[n] = amplitude * std::sin (2.0 * std::numbers::pi * 440.0 * static_cast<double> (n) / rate);
    return input;
}

void reportPerSample (benchmark::State& state)
{
    // The counter multiplies 4096 by the iterations, divides by the elapsed time and inverts the
    // result: an iteration of 81.92 microseconds reads as 20 ns per sample.
    state.counters["per_sample"] = benchmark::Counter (
        static_cast<double> (blockSize), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

template <typename Process>
void runBlocks (benchmark::State& state, double amplitude, Process&& process)
{
    // The sine is computed before the loop so that its cost stays out of the timing. DoNotOptimize
    // below keeps the compiler from dropping calls whose results nobody reads.
    const auto input = makeInput (amplitude);
    for (auto _ : state)
        for (const double x : input)
            benchmark::DoNotOptimize (process (x));
    reportPerSample (state);
}

// Each circuit with the exact math (element by element, standard functions) and the fast math.
template <typename Math>
void highPass (benchmark::State& state)
{
    WdfHighPass filter { 22.0e-9, 1.0e6 };
    filter.prepare (rate);
    // The same cutoff and resistance as the output high-pass in KorvaxAmpEngine.
    filter.setCutoff (12.0, 100000.0);
    runBlocks (state, 0.5, [&] (double x) { return filter.process<Math> (x); });
}

template <typename Math>
void lowPass (benchmark::State& state)
{
    WdfLowPass filter;
    filter.prepare (rate);
    filter.setCutoff (8800.0, 10000.0);
    runBlocks (state, 0.5, [&] (double x) { return filter.process<Math> (x); });
}

template <typename Math>
void triodeStage (benchmark::State& state)
{
    WdfTriodeStage stage;
    stage.setParams (amp_dsp::wdf::korvax::stage1);
    stage.prepare (rate);
    // This runs the whole stage in one call, where the engine's loop splits it into gridVoltageFor
    // and outputForGridVoltage. The 1.0 is the value the engine passes too.
    runBlocks (state, 0.5, [&] (double x) { return stage.process<Math> (x, 1.0); });
}

template <typename Math>
void powerStage (benchmark::State& state)
{
    WdfPowerStage stage;
    stage.setParams (amp_dsp::wdf::korvax::powerStage);
    stage.prepare (rate);
    // Set once, outside the loop, as the engine does for a chunk in which no knob moves.
    stage.setHfDrive (0.5, true);
    runBlocks (state, 0.5, [&] (double x) { return stage.process<Math> (x); });
}

// The fast power stage compiled for AVX2 and FMA, as the engine's loop runs it.
#if defined(__x86_64__) && defined(__GNUC__)
[[gnu::target ("avx2,fma"), gnu::flatten]]
#endif
void powerStageWithFma (benchmark::State& state)
{
    // The flatten attribute inlines runBlocks and the stage into this function, since code merely
    // called from here would keep its baseline instructions. Where the #if drops the attributes,
    // this does the same work as powerStage<FastMath>.
    WdfPowerStage stage;
    stage.setParams (amp_dsp::wdf::korvax::powerStage);
    stage.prepare (rate);
    stage.setHfDrive (0.5, true);
    runBlocks (state, 0.5, [&] (double x) { return stage.process<FastMath> (x); });
}

void toneStack (benchmark::State& state)
{
    WdfPassiveToneStack stack;
    stack.setParams (amp_dsp::wdf::korvax::toneStack);
    stack.prepare (rate);
    stack.setControls (0.55, 0.6, 0.58);
    runBlocks (state, 0.5, [&] (double x) { return stack.process (x); });
}

// A tone control ramping: every sample moves it past the threshold and solves the network again.
void toneStackSolvedEverySample (benchmark::State& state)
{
    WdfPassiveToneStack stack;
    stack.setParams (amp_dsp::wdf::korvax::toneStack);
    stack.prepare (rate);
    double treble = 0.2;
    runBlocks (state, 0.5,
               [&] (double x)
               {
                   // The ramp outlives the block: treble is near 0.61 after the first 4096
                   // samples, and passes 0.8 and drops back to 0.2 during the second.
                   treble = treble < 0.8 ? treble + 1.0e-4 : 0.2;
                   stack.setControls (0.55, 0.6, treble);
                   return stack.process (x);
               });
}

// The Wright omega solution each diode evaluates, over the arguments the circuits produce.
template <typename Math>
void omega4Evaluation (benchmark::State& state)
{
    std::array<double, blockSize> arguments {};
    // Steps of 80 / 4096, about 0.0195, run from -40 through 0 at n = 2048 to 39.98; 40 itself is
    // not reached.
    for (std::size_t n = 0; n < blockSize; ++n)
        arguments[n] = -40.0 + 80.0 * static_cast<double> (n) / static_cast<double> (blockSize);
    for (auto _ : state)
        for (const double x : arguments)
            benchmark::DoNotOptimize (omega4<Math> (x));
    // One argument counts as one sample here, so the figure is the time of a single omega4 call.
    reportPerSample (state);
}

} // namespace

BENCHMARK (highPass<ExactMath>);
BENCHMARK (highPass<FastMath>);
BENCHMARK (lowPass<ExactMath>);
BENCHMARK (lowPass<FastMath>);
BENCHMARK (triodeStage<ExactMath>);
BENCHMARK (triodeStage<FastMath>);
BENCHMARK (powerStage<ExactMath>);
BENCHMARK (powerStage<FastMath>);
BENCHMARK (powerStageWithFma);
BENCHMARK (toneStack);
BENCHMARK (toneStackSolvedEverySample);
BENCHMARK (omega4Evaluation<ExactMath>);
BENCHMARK (omega4Evaluation<FastMath>);
