// The cost of single blocks, for a host's deadline: the processor's whole processBlock and the
// cabinet stage alone, timed block by block over 30 s of audio at 48 kHz (after one second of
// warm-up), with a mono input and with a stereo input of two different channels, in blocks of 32,
// 64, 128 and 256, with the stock cabinets (A 2, B 1) and with two stereo responses of 200 ms, 1 s
// and 2 s. Prints one row per case: mean, 99.9th percentile and worst block in milliseconds, the
// worst against the mean and against the block's period, all in the thread's own CPU time, which
// leaves out the time other processes on the same core take while a block runs; the last column
// is the worst block by the wall clock, which includes it.
//
// A plain program, not Google Benchmark: the figures of interest are the tail of the distribution
// of single blocks, not a mean over many. Pin it to one core (taskset -c N); the arguments are
// optional: --seconds=S (audio per case), --filter=TEXT (cases whose name contains TEXT).

#include "bench/PluckedNote.h"
#include "processor/KorvaxAmpProcessor.h"
#include "tests/dsp/cabinet/DualIRLoaderTestSupport.h"
#include "tools/render/CabinetLoads.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace
{
using Slot = amp_dsp::DualIRLoader::Slot;
using Clock = std::chrono::steady_clock;

constexpr double sampleRate = 48000.0;

enum class Stage
{
    processor,
    cabinet
};
enum class Input
{
    mono,
    stereo
};

struct Responses
{
    const char* name;
    // 0: the stock cabinets.
    int length;
};

struct BlockCost
{
    double mean = 0.0;
    double percentile999 = 0.0;
    double worst = 0.0;
    double worstWallClock = 0.0;
};

double threadCpuMilliseconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return 1.0e3 * (double) now.tv_sec + 1.0e-6 * (double) now.tv_nsec;
}

struct BlockTimes
{
    std::vector<double> cpu;
    std::vector<double> wallClock;
};

// A decaying noise response per channel, different for every seed, so that the stage's output stays in range.
gravlok_test::Channels decayingNoise (int length, unsigned seed)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> distribution (-0.5f, 0.5f);
    gravlok_test::Channels response (2, std::vector<float> ((size_t) length));

    for (auto& channel : response)
        for (size_t i = 0; i < channel.size(); ++i)
            channel[i] = 0.2f * distribution (generator) * std::exp (-4.0f * (float) i / (float) length);

    return response;
}

BlockCost summarise (BlockTimes times)
{
    BlockCost cost;
    auto& durations = times.cpu;

    for (const auto duration : durations)
        cost.mean += duration;

    cost.mean /= (double) durations.size();
    std::sort (durations.begin(), durations.end());
    cost.percentile999 = durations[(size_t) std::ceil (0.999 * (double) durations.size()) - 1];
    cost.worst = durations.back();
    cost.worstWallClock = *std::max_element (times.wallClock.begin(), times.wallClock.end());
    return cost;
}

// Runs `process` on every block of `seconds` of the looped signal and times each call.
template <typename Process>
BlockTimes timeBlocks (const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& buffer, double seconds,
                       Process&& process)
{
    const auto blockSize = buffer.getNumSamples();
    const auto warmUpBlocks = (int) (sampleRate / blockSize);
    const auto timedBlocks = (int) (seconds * sampleRate / blockSize);
    BlockTimes times;
    times.cpu.reserve ((size_t) timedBlocks);
    times.wallClock.reserve ((size_t) timedBlocks);
    int position = 0;

    for (int block = 0; block < warmUpBlocks + timedBlocks; ++block)
    {
        for (int channel = 0; channel < 2; ++channel)
            buffer.copyFrom (channel, 0, source, channel, position, blockSize);

        const auto start = Clock::now();
        const auto cpuStart = threadCpuMilliseconds();
        process();
        const auto cpuEnd = threadCpuMilliseconds();
        const auto end = Clock::now();

        if (block >= warmUpBlocks)
        {
            times.cpu.push_back (cpuEnd - cpuStart);
            times.wallClock.push_back (std::chrono::duration<double, std::milli> (end - start).count());
        }

        position += blockSize;

        if (position + blockSize > source.getNumSamples())
            position = 0;
    }

    return times;
}

void selectResponses (amp_dsp::DualIRLoader& loader, const Responses& responses, const gravlok_test::TempFolder& folder)
{
    if (responses.length == 0)
    {
        loader.selectStockCab (Slot::A, 2);
        loader.selectStockCab (Slot::B, 1);
        return;
    }

    loader.loadIRFile (Slot::A, folder.writeWav ("a.wav", decayingNoise (responses.length, 4), (int) sampleRate));
    loader.loadIRFile (Slot::B, folder.writeWav ("b.wav", decayingNoise (responses.length, 5), (int) sampleRate));
}

bool waitForLoads (const amp_dsp::DualIRLoader& loader)
{
    const std::atomic<bool> neverCancelled { false };
    const auto loads = gravlok_render::waitForCabinetLoads (loader, std::chrono::seconds (60), neverCancelled);
    return loads.outcome == gravlok_render::CabinetLoadOutcome::loaded;
}

std::optional<BlockCost> measureProcessor (Input input, const Responses& responses, int blockSize, double seconds)
{
    gravlok_test::TempFolder folder;
    KorvaxAmpProcessor processor;

    if (input == Input::mono)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::mono());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        processor.setBusesLayout (layout);
    }

    auto* gate = processor.apvts.getParameter ("gate_threshold");
    gate->setValueNotifyingHost (gate->convertTo0to1 (-60.0f));
    selectResponses (processor.getIRLoader(), responses, folder);
    processor.prepareToPlay (sampleRate, blockSize);

    if (! waitForLoads (processor.getIRLoader()))
        return std::nullopt;

    const auto source = gravlok_bench::pluckedNote (sampleRate, input == Input::stereo);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    return summarise (timeBlocks (source, buffer, seconds, [&] { processor.processBlock (buffer, midi); }));
}

// The stage as the processor drives it: the three setters, then the block in place.
std::optional<BlockCost> measureCabinet (Input input, const Responses& responses, int blockSize, double seconds)
{
    const juce::ScopedNoDenormals noDenormals;
    gravlok_test::TempFolder folder;
    amp_dsp::DualIRLoader loader;
    selectResponses (loader, responses, folder);
    loader.prepare ({ sampleRate, (juce::uint32) blockSize, 2 });

    if (! waitForLoads (loader))
        return std::nullopt;

    const auto source = gravlok_bench::pluckedNote (sampleRate, input == Input::stereo);
    juce::AudioBuffer<float> buffer (2, blockSize);

    return summarise (timeBlocks (source, buffer, seconds,
                                  [&]
                                  {
                                      loader.setCabBypassed (false);
                                      loader.setBlend (0.5f);
                                      loader.setPhaseInvertB (false);
                                      loader.process (juce::dsp::AudioBlock<float> (buffer));
                                  }));
}

std::string argument (int argc, char** argv, const std::string& name, const std::string& fallback)
{
    for (int i = 1; i < argc; ++i)
        if (const std::string text = argv[i]; text.rfind (name + "=", 0) == 0)
            return text.substr (name.size() + 1);

    return fallback;
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const auto seconds = std::stod (argument (argc, argv, "--seconds", "30"));
    const auto filter = argument (argc, argv, "--filter", "");
    const Responses allResponses[] { { "stock", 0 }, { "200ms", 9600 }, { "1s", 48000 }, { "2s", 96000 } };

    std::printf (
        "| stage | input | responses | block | mean ms | 99.9 %% ms | worst ms | worst / mean | worst / period | worst wall ms |\n");
    std::printf ("|---|---|---|---:|---:|---:|---:|---:|---:|---:|\n");

    for (const auto stage : { Stage::processor, Stage::cabinet })
    {
        for (const auto input : { Input::mono, Input::stereo })
        {
            for (const auto& responses : allResponses)
            {
                for (const auto blockSize : { 32, 64, 128, 256 })
                {
                    const auto name = std::string (stage == Stage::processor ? "processor" : "cabinet") + "/"
                                      + (input == Input::mono ? "mono" : "stereo") + "/" + responses.name + "/"
                                      + std::to_string (blockSize);

                    if (name.find (filter) == std::string::npos)
                        continue;

                    const auto cost = stage == Stage::processor ? measureProcessor (input, responses, blockSize, seconds)
                                                                : measureCabinet (input, responses, blockSize, seconds);

                    if (! cost)
                    {
                        std::printf ("| %s | the responses did not load |\n", name.c_str());
                        continue;
                    }

                    const auto period = 1000.0 * blockSize / sampleRate;
                    std::printf ("| %s | %s | %s | %d | %.4f | %.4f | %.4f | %.1f | %.3f | %.4f |\n",
                                 stage == Stage::processor ? "processor" : "cabinet", input == Input::mono ? "mono" : "stereo",
                                 responses.name, blockSize, cost->mean, cost->percentile999, cost->worst,
                                 cost->worst / cost->mean, cost->worst / period, cost->worstWallClock);
                    std::fflush (stdout);
                }
            }
        }
    }

    return 0;
}
