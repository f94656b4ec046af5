// The cabinet stage's cost, as CPU time per second of audio at 48 kHz: both slots convolving the
// stock cabinets (A 2, B 1) or two 2 s stereo responses, with a stereo input whose channels differ
// or a mono input copied to both channels, in blocks of 64, 128 and 512. Then the convolution
// engines alone on two 2 s stereo responses at block 64 (JUCE's Convolution with a 256-sample
// head against PartitionedConvolver), a long level's transforms whole and in steps, and the time a
// long response takes to resample and to load at 192 kHz.

#include "dsp/DualIRLoader.h"
#include "dsp/cabinet/PartitionedConvolver.h"
#include "dsp/cabinet/RealFft.h"
#include "tests/dsp/cabinet/DualIRLoaderTestSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>

using amp_dsp::DualIRLoader;
using Slot = DualIRLoader::Slot;

namespace
{
constexpr double stageRate = 48000.0;
constexpr int twoSeconds = 96000;

gravlok_test::Channels noise (int channels, int length, unsigned rngStart)
{
    std::mt19937 generator (rngStart);
    std::uniform_real_distribution<float> distribution (-0.5f, 0.5f);
    gravlok_test::Channels signal ((size_t) channels, std::vector<float> ((size_t) length));

    for (auto& channel : signal)
        for (auto& sample : channel)
            sample = distribution (generator);

    return signal;
}

// A decaying noise response, so that the stage's output stays in range.
gravlok_test::Channels decayingNoise (int channels, int length, unsigned rngStart)
{
    auto response = noise (channels, length, rngStart);

    for (auto& channel : response)
        for (size_t i = 0; i < channel.size(); ++i)
            channel[i] *= 0.2f * std::exp (-4.0f * (float) i / (float) length);

    return response;
}

enum class Responses
{
    stock,
    twoSecondStereo
};
enum class Input
{
    stereo,
    mono
};

void cabinetStage (benchmark::State& state, Responses responses, Input input)
{
    const juce::ScopedNoDenormals noDenormals;
    const auto blockSize = (int) state.range (0);
    gravlok_test::TempFolder folder;
    DualIRLoader loader;

    if (responses == Responses::stock)
    {
        loader.selectStockCab (Slot::A, 2);
        loader.selectStockCab (Slot::B, 1);
    }
    else
    {
        loader.loadIRFile (Slot::A, folder.writeWav ("a.wav", decayingNoise (2, twoSeconds, 4), (int) stageRate));
        loader.loadIRFile (Slot::B, folder.writeWav ("b.wav", decayingNoise (2, twoSeconds, 5), (int) stageRate));
    }

    loader.prepare ({ stageRate, (juce::uint32) blockSize, 2 });

    if (! gravlok_test::waitUntil ([&] { return loader.isReady (Slot::A) && loader.isReady (Slot::B); }, 60000))
    {
        state.SkipWithError ("the responses were not installed");
        return;
    }

    auto signal = noise (2, blockSize, 1);

    if (input == Input::mono)
        signal[1] = signal[0];

    std::array<float*, 2> pointers { signal[0].data(), signal[1].data() };
    const juce::dsp::AudioBlock<float> block (pointers.data(), 2, (size_t) blockSize);
    const auto blocksPerSecond = (int) stageRate / blockSize;

    // One iteration is one second of audio, so the time shown is the CPU time per second. The
    // block is refilled each time: the stage works in place.
    const auto source = signal;

    for (auto _ : state)
    {
        for (int i = 0; i < blocksPerSecond; ++i)
        {
            signal[0] = source[0];
            signal[1] = source[1];
            loader.setBlend (0.5f);
            loader.setPhaseInvertB (false);
            loader.setCabBypassed (false);
            loader.process (block);
            benchmark::DoNotOptimize (signal[0][0]);
        }
    }
}

BENCHMARK_CAPTURE (cabinetStage, stock_stereo, Responses::stock, Input::stereo)
    ->Arg (64)
    ->Arg (128)
    ->Arg (512)
    ->ArgName ("block")
    ->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (cabinetStage, stock_mono, Responses::stock, Input::mono)
    ->Arg (64)
    ->Arg (128)
    ->Arg (512)
    ->ArgName ("block")
    ->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (cabinetStage, two_seconds_stereo, Responses::twoSecondStereo, Input::stereo)
    ->Arg (64)
    ->Arg (128)
    ->Arg (512)
    ->ArgName ("block")
    ->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (cabinetStage, two_seconds_mono, Responses::twoSecondStereo, Input::mono)
    ->Arg (64)
    ->Arg (128)
    ->Arg (512)
    ->ArgName ("block")
    ->Unit (benchmark::kMillisecond);

juce::AudioBuffer<float> toBuffer (const gravlok_test::Channels& channels)
{
    juce::AudioBuffer<float> buffer ((int) channels.size(), (int) channels.front().size());

    for (int c = 0; c < buffer.getNumChannels(); ++c)
        buffer.copyFrom (c, 0, channels[(size_t) c].data(), buffer.getNumSamples());

    return buffer;
}

// Two engines, one per slot, each on its own 2 s stereo response, at block 64 with a stereo input:
// the convolution work of the stage with nothing around it.
constexpr int engineBlock = 64;

template <typename Engine, typename Process>
void runTwoEngines (benchmark::State& state, std::array<Engine, 2>& engines, Process&& process)
{
    const juce::ScopedNoDenormals noDenormals;
    const auto input = toBuffer (noise (2, engineBlock, 6));
    juce::AudioBuffer<float> output (2, engineBlock);
    const juce::dsp::AudioBlock<const float> inputBlock (input);
    juce::dsp::AudioBlock<float> outputBlock (output);
    constexpr auto blocksPerSecond = (int) stageRate / engineBlock;

    for (auto _ : state)
    {
        for (int i = 0; i < blocksPerSecond; ++i)
        {
            for (auto& engine : engines)
                process (engine, juce::dsp::ProcessContextNonReplacing<float> (inputBlock, outputBlock));

            benchmark::DoNotOptimize (output.getReadPointer (0)[0]);
        }
    }
}

void juceConvolutionTwoSecondStereo (benchmark::State& state)
{
    std::array<juce::dsp::Convolution, 2> engines { juce::dsp::Convolution { juce::dsp::Convolution::NonUniform { 256 } },
                                                    juce::dsp::Convolution { juce::dsp::Convolution::NonUniform { 256 } } };

    for (size_t e = 0; e < engines.size(); ++e)
    {
        engines[e].loadImpulseResponse (toBuffer (decayingNoise (2, twoSeconds, 7 + (unsigned) e)), stageRate,
                                        juce::dsp::Convolution::Stereo::yes, juce::dsp::Convolution::Trim::no,
                                        juce::dsp::Convolution::Normalise::no);
        // Runs the queued load on this thread.
        engines[e].prepare ({ stageRate, (juce::uint32) engineBlock, 2 });
    }

    runTwoEngines (state, engines, [] (auto& engine, const auto& context) { engine.process (context); });
}

BENCHMARK (juceConvolutionTwoSecondStereo)->Unit (benchmark::kMillisecond);

void partitionedConvolverTwoSecondStereo (benchmark::State& state)
{
    std::array<amp_dsp::PartitionedConvolver, 2> engines;

    for (size_t e = 0; e < engines.size(); ++e)
    {
        engines[e].loadImpulseResponse (toBuffer (decayingNoise (2, twoSeconds, 7 + (unsigned) e)));
        engines[e].prepare ({ stageRate, (juce::uint32) engineBlock, 2 });
    }

    runTwoEngines (state, engines, [] (auto& engine, const auto& context) { engine.process (context); });
}

BENCHMARK (partitionedConvolverTwoSecondStereo)->Unit (benchmark::kMillisecond);

// One forward and one inverse transform of a long level, whole (FFTW's real plans) or in the steps
// the convolver spreads over a block: the steps' own cost (the conversions between the complex and
// the real spectrum, the twiddles) against FFTW's.
void realFftRoundTrip (benchmark::State& state, bool stepped)
{
    const auto size = (int) state.range (0);
    const auto& fft = amp_dsp::RealFft::forSize (size);
    auto time = amp_dsp::allocateFftwBuffer ((size_t) size);
    auto spectrum = amp_dsp::allocateFftwBuffer ((size_t) amp_dsp::RealFft::spectrumSize (size));
    auto work = amp_dsp::allocateFftwBuffer ((size_t) fft.workSize());
    const auto signal = noise (1, size, 9).front();
    std::copy (signal.begin(), signal.end(), time.get());

    for (auto _ : state)
    {
        if (stepped)
        {
            for (int step = 0; step < fft.stepCount(); ++step)
                fft.forwardStep (step, time.get(), spectrum.get(), work.get());

            for (int step = 0; step < fft.stepCount(); ++step)
                fft.inverseStep (step, spectrum.get(), time.get(), work.get());
        }
        else
        {
            fft.forward (time.get(), spectrum.get(), work.get());
            fft.inverse (spectrum.get(), time.get(), work.get());
        }

        // The unnormalised round trip scales by the size; keep the signal in range.
        juce::FloatVectorOperations::multiply (time.get(), 1.0f / (float) size, size);
        benchmark::DoNotOptimize (time.get());
    }
}

BENCHMARK_CAPTURE (realFftRoundTrip, whole, false)->Arg (8192)->Arg (32768)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (realFftRoundTrip, stepped, true)->Arg (8192)->Arg (32768)->Unit (benchmark::kMicrosecond);

juce::AudioBuffer<float> twoSecondsStereoAt44k()
{
    return toBuffer (noise (2, 88200, 2));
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
    const std::array<juce::File, 2> files { folder.writeWav ("a.wav", signal, 44100), folder.writeWav ("b.wav", signal, 44000) };
    DualIRLoader loader;
    loader.prepare ({ 192000.0, 512, 2 });
    size_t next = 0;

    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        loader.loadIRFile (Slot::A, files[next]);

        if (! gravlok_test::waitUntil ([&] { return loader.isReady (Slot::A); }, 60000))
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
