// The cabinet stage's cost: CPU time per second of audio with both slots convolving (stock
// cabinets, 48 kHz, blocks of 128, stereo), and the time a long impulse response takes to load at
// 192 kHz, with the resampler's tabulated window and with one Bessel series per tap.

#include "dsp/DualIRLoader.h"
#include "tests/dsp/DualIRLoaderTestSupport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>

using amp_dsp::DualIRLoader;
using Slot = DualIRLoader::Slot;

namespace
{
constexpr double stageRate = 48000.0;
constexpr int stageBlock = 128;

gravlok_test::Channels noise (int channels, int length, unsigned seed)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> distribution (-0.5f, 0.5f);
    gravlok_test::Channels signal ((size_t) channels, std::vector<float> ((size_t) length));

    for (auto& channel : signal)
        for (auto& sample : channel)
            sample = distribution (generator);

    return signal;
}

// Both slots are installed once an impulse through either comes out as a cabinet (whose first
// samples are a tiny lead-in) rather than passed through.
bool bothCabinetsInstalled (DualIRLoader& loader)
{
    for (const auto blend : { 0.0f, 1.0f })
    {
        loader.setBlend (blend);
        gravlok_test::processSignal (loader, gravlok_test::constantSignal (0.0f, 2, 2048), stageBlock);

        if (gravlok_test::measureImpulseResponse (loader, 2, 2048, stageBlock)[0][0] > 0.5f)
            return false;
    }

    return true;
}

void cabinetStageBothSlots (benchmark::State& state)
{
    const juce::ScopedNoDenormals noDenormals;
    DualIRLoader loader;
    loader.selectStockCab (Slot::A, 2);
    loader.selectStockCab (Slot::B, 1);
    loader.prepare ({ stageRate, (juce::uint32) stageBlock, 2 });

    if (! gravlok_test::waitUntil ([&] { return bothCabinetsInstalled (loader); }))
    {
        state.SkipWithError ("the stock cabinets were not installed");
        return;
    }

    auto signal = noise (2, stageBlock, 1);
    std::array<float*, 2> pointers { signal[0].data(), signal[1].data() };
    const juce::dsp::AudioBlock<float> block (pointers.data(), 2, (size_t) stageBlock);
    constexpr auto blocksPerSecond = (int) stageRate / stageBlock;

    // One iteration is one second of audio, so the time shown is the CPU time per second.
    for (auto _ : state)
    {
        for (int i = 0; i < blocksPerSecond; ++i)
        {
            loader.setBlend (0.5f);
            loader.setPhaseInvertB (false);
            loader.setCabBypassed (false);
            loader.process (block);
            benchmark::DoNotOptimize (signal[0][0]);
        }
    }
}

BENCHMARK (cabinetStageBothSlots)->Unit (benchmark::kMillisecond);

juce::AudioBuffer<float> twoSecondsStereoAt44k()
{
    const auto signal = noise (2, 88200, 2);
    juce::AudioBuffer<float> buffer (2, 88200);

    for (int c = 0; c < 2; ++c)
        buffer.copyFrom (c, 0, signal[(size_t) c].data(), 88200);

    return buffer;
}

void resampleTwoSecondsStereoTo192kTabulated (benchmark::State& state)
{
    const auto source = twoSecondsStereoAt44k();

    for (auto _ : state)
        benchmark::DoNotOptimize (DualIRLoader::resampleImpulseResponse (source, 44100.0, 192000.0));
}

BENCHMARK (resampleTwoSecondsStereoTo192kTabulated)->Unit (benchmark::kMillisecond);

void resampleTwoSecondsStereoTo192kBesselSeries (benchmark::State& state)
{
    const auto source = twoSecondsStereoAt44k();

    for (auto _ : state)
        benchmark::DoNotOptimize (gravlok_test::resampleWithBesselSeries (source, 44100.0, 192000.0));
}

BENCHMARK (resampleTwoSecondsStereoTo192kBesselSeries)->Unit (benchmark::kMillisecond)->Iterations (1);

// From the request to the new impulse response being installed: reading the WAV file,
// resampling it to 192 kHz and building the convolution engine.
void loadTwoSecondStereoFileAt192k (benchmark::State& state)
{
    gravlok_test::TempFolder folder;
    const auto signal = noise (2, 88200, 3);
    const std::array<juce::File, 2> files { folder.writeWav ("a.wav", signal, 44100),
                                            folder.writeWav ("b.wav", signal, 44000) };
    DualIRLoader loader;
    loader.prepare ({ 192000.0, 512, 2 });
    size_t next = 0;

    for (auto _ : state)
    {
        const auto wanted = next == 0 ? 44100 : 44000;
        const auto start = std::chrono::steady_clock::now();
        loader.loadIRFile (Slot::A, files[next]);

        if (! gravlok_test::waitUntil ([&] { return loader.getIRSampleRate (Slot::A) == wanted; }, 60000))
        {
            state.SkipWithError ("the load did not arrive");
            return;
        }

        state.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
        next = 1 - next;
    }
}

BENCHMARK (loadTwoSecondStereoFileAt192k)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (6);
} // namespace
