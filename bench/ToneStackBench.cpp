/*
 * Times WdfPassiveToneStack per sample, once with its controls at rest and once with treble
 * moving. Both benchmarks set up the stack alike and run the same sine block through it on every
 * iteration, so the gap between their results is the price of setControls and the matrix solves.
 */
#include "dsp/wdf/WdfPassiveToneStack.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <numbers>

namespace
{

using amp_dsp::wdf::WdfPassiveToneStack;

constexpr double rate = 192000.0;
constexpr std::size_t blockSize = 4096;

std::array<double, blockSize> makeInput()
{
    std::array<double, blockSize> input {};
    // One cycle takes about 436.4 samples, so the block holds 9.39 cycles and each new iteration
    // jumps from about 0.33 back to 0.
    for (std::size_t n = 0; n < blockSize; ++n)
        input[n] = 0.5 * std::sin (2.0 * std::numbers::pi * 440.0 * static_cast<double> (n) / rate);
    return input;
}

void prepareWithEngineVoicing (WdfPassiveToneStack& stack)
{
    stack.setParams (WdfPassiveToneStack::Params::engineVoicing());
    stack.prepare (rate);
    stack.setControls (0.55, 0.6, 0.58);
    // The steady benchmark never calls updateMatrix itself, so these settings are solved before
    // its timing starts.
    stack.updateMatrix();
}

// Reported as time per sample.
void countSamples (benchmark::State& state)
{
    state.counters["per_sample"] = benchmark::Counter (static_cast<double> (blockSize),
                                                       benchmark::Counter::kIsIterationInvariantRate
                                                           | benchmark::Counter::kInvert);
}

void toneStackSteadyControls (benchmark::State& state)
{
    WdfPassiveToneStack stack;
    prepareWithEngineVoicing (stack);
    const auto input = makeInput();

    for (auto _ : state)
        for (double x : input)
            benchmark::DoNotOptimize (stack.process (x));

    countSamples (state);
}

// A tone control ramping: setControls moves past the threshold and the matrix is solved
// again on every sample.
void toneStackMatrixUpdateEverySample (benchmark::State& state)
{
    WdfPassiveToneStack stack;
    prepareWithEngineVoicing (stack);
    const auto input = makeInput();
    double treble = 0.2;

    for (auto _ : state)
    {
        for (double x : input)
        {
            // Going from 0.2 to 0.8 takes about 6000 samples, more than one block, so the ramp
            // carries over between iterations.
            treble = treble < 0.8 ? treble + 1.0e-4 : 0.2;
            stack.setControls (0.55, 0.6, treble);
            if (stack.matrixDirty)
                stack.updateMatrix();
            benchmark::DoNotOptimize (stack.process (x));
        }
    }

    countSamples (state);
}

} // namespace

BENCHMARK (toneStackSteadyControls);
BENCHMARK (toneStackMatrixUpdateEverySample);
