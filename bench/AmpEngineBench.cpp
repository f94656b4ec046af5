#include "dsp/KorvaxAmpEngine.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

// The engine alone at 2x, 4x and 8x a 48 kHz host rate at its default knobs, on guitar-level
// tones. "per_sample" is the time for one oversampled sample of every channel the block carries,
// shown with an SI prefix (n = ns).
namespace
{
enum class Channels
{
    mono,
    stereoDiffering,
    stereoIdentical
};

void engineAlone (benchmark::State& state, Channels channels)
{
    const auto factor = static_cast<double> (state.range (0));
    const double rate = 48000.0 * factor;
    constexpr int blockSize = 512;
    const int numChannels = channels == Channels::mono ? 1 : 2;

    amp_dsp::KorvaxAmpEngine engine;
    engine.prepare ({ rate, static_cast<juce::uint32> (blockSize), static_cast<juce::uint32> (numChannels) });

    // The second channel of a differing pair plays a fifth above, a little quieter.
    juce::AudioBuffer<float> input (numChannels, blockSize), buffer (numChannels, blockSize);
    for (int c = 0; c < numChannels; ++c)
    {
        const bool differs = c == 1 && channels == Channels::stereoDiffering;
        const double hz = differs ? 165.0 : 110.0;
        const double amplitude = differs ? 0.2 : 0.25;
        for (int i = 0; i < blockSize; ++i)
            input.setSample (c, i, static_cast<float> (amplitude * std::sin (2.0 * std::numbers::pi * hz * i / rate)));
    }

    // As in the processor's block.
    const juce::ScopedNoDenormals noDenormals;

    for (auto _ : state)
    {
        buffer.makeCopyOf (input, true);
        juce::dsp::AudioBlock<float> block (buffer);
        engine.process (block);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.counters["per_sample"] =
        benchmark::Counter (blockSize, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK_CAPTURE (engineAlone, mono, Channels::mono)
    ->Arg (2)
    ->Arg (4)
    ->Arg (8)
    ->ArgName ("factor")
    ->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (engineAlone, stereo_differing, Channels::stereoDiffering)
    ->Arg (2)
    ->Arg (4)
    ->Arg (8)
    ->ArgName ("factor")
    ->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (engineAlone, stereo_identical, Channels::stereoIdentical)
    ->Arg (2)
    ->Arg (4)
    ->Arg (8)
    ->ArgName ("factor")
    ->Unit (benchmark::kMicrosecond);
