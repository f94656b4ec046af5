#include "dsp/wdf/WdfHighPass.h"
#include "dsp/wdf/WdfLowPass.h"
#include "dsp/wdf/WdfPassiveToneStack.h"
#include "dsp/wdf/WdfPowerStage.h"
#include "dsp/wdf/WdfTriodeStage.h"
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
    state.counters["per_sample"] = benchmark::Counter (static_cast<double> (blockSize),
                                                       benchmark::Counter::kIsIterationInvariantRate
                                                           | benchmark::Counter::kInvert);
}

template <typename Process>
void runBlocks (benchmark::State& state, double amplitude, Process&& process)
{
    const auto input = makeInput (amplitude);
    for (auto _ : state)
        for (const double x : input)
            benchmark::DoNotOptimize (process (x));
    reportPerSample (state);
}

void highPass (benchmark::State& state)
{
    WdfHighPass filter { 22.0e-9, 1.0e6 };
    filter.prepare (rate);
    filter.setCutoff (12.0, 100000.0);
    runBlocks (state, 0.5, [&] (double x) { return filter.process (x); });
}

void lowPass (benchmark::State& state)
{
    WdfLowPass filter;
    filter.prepare (rate);
    filter.setCutoff (8800.0, 10000.0);
    runBlocks (state, 0.5, [&] (double x) { return filter.process (x); });
}

void triodeStage (benchmark::State& state)
{
    WdfTriodeStage::Params p;
    p.sourceResistance = 68000.0;
    p.gridCap = 120.0e-12;
    p.couplingHighPassHz = 42.0;
    p.preGain = 3.4;
    p.saturationLevel = 1.25;
    p.cutoffLevel = 1.5;
    p.bias = 0.12;
    p.shaperSlope = 1.05;
    p.shelfHz = 190.0;
    p.shelfAmount = 0.28;
    WdfTriodeStage stage;
    stage.setParams (p);
    stage.prepare (rate);
    runBlocks (state, 0.5, [&] (double x) { return stage.process (x, 1.0); });
}

void powerStage (benchmark::State& state)
{
    WdfPowerStage::Params p;
    p.driveGain = 1.25;
    p.headroom = 1.2;
    p.expansion = 0.05;
    p.feedback = 0.55;
    p.sagDepth = 0.26;
    p.sagAttackMs = 9.0;
    p.sagReleaseMs = 95.0;
    p.lowPassHz = 8800.0;
    p.highPassHz = 40.0;
    p.hfDriveHz = 2200.0;
    p.outputScale = 0.9;
    WdfPowerStage stage;
    stage.setParams (p);
    stage.prepare (rate);
    stage.hfDrive = 0.5;
    stage.hfDriveInteractive = true;
    runBlocks (state, 0.5, [&] (double x) { return stage.process (x); });
}

void toneStack (benchmark::State& state)
{
    WdfPassiveToneStack stack;
    stack.setParams (WdfPassiveToneStack::Params::engineVoicing());
    stack.prepare (rate);
    stack.setControls (0.55, 0.6, 0.58);
    stack.updateMatrix();
    runBlocks (state, 0.5, [&] (double x) { return stack.process (x); });
}

// The Wright omega solution each diode evaluates, over the arguments the circuits produce.
void omega4Evaluation (benchmark::State& state)
{
    std::array<double, blockSize> arguments {};
    for (std::size_t n = 0; n < blockSize; ++n)
        arguments[n] = -40.0 + 80.0 * static_cast<double> (n) / static_cast<double> (blockSize);
    for (auto _ : state)
        for (const double x : arguments)
            benchmark::DoNotOptimize (omega4 (x));
    reportPerSample (state);
}

} // namespace

BENCHMARK (highPass);
BENCHMARK (lowPass);
BENCHMARK (triodeStage);
BENCHMARK (powerStage);
BENCHMARK (toneStack);
BENCHMARK (omega4Evaluation);
