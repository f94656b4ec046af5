#include "dsp/KorvaxAmpEngine.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

// The engine alone at 4x a 48 kHz host rate on a guitar-level 110 Hz tone. "per_sample" is the
// time for one oversampled sample (of every channel), shown with an SI prefix (n = ns).
static void engineAlone (benchmark::State& state)
{
    const auto numChannels = static_cast<int> (state.range (0));
    constexpr double rate = 192000.0;
    constexpr int blockSize = 512;

    amp_dsp::KorvaxAmpEngine engine;
    engine.prepare ({ rate, static_cast<juce::uint32> (blockSize), static_cast<juce::uint32> (numChannels) });

    juce::AudioBuffer<float> input (numChannels, blockSize), buffer (numChannels, blockSize);
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < blockSize; ++i)
            input.setSample (c, i, static_cast<float> (0.25 * std::sin (2.0 * std::numbers::pi * 110.0 * i / rate)));

    for (auto _ : state)
    {
        buffer.makeCopyOf (input, true);
        juce::dsp::AudioBlock<float> block (buffer);
        engine.process (block);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.counters["per_sample"] = benchmark::Counter (
        blockSize, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK (engineAlone)->Arg (1)->Arg (2)->ArgName ("channels")->Unit (benchmark::kMicrosecond);
