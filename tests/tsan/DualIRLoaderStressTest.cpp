// Built with ThreadSanitizer: the audio side processes blocks (and, between blocks, prepares at
// changing rates and resets, as a host does) while the message side fires stock selections and
// file loads (some of files that cannot be read) at both slots as fast as it can, and reads their
// status. Any race is reported by the sanitizer, which fails
// the test; the test itself checks that the output stays finite and that each slot ends up
// playing the last source asked for.

#include "dsp/DualIRLoader.h"
#include "tests/dsp/cabinet/DualIRLoaderTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <thread>

using amp_dsp::DualIRLoader;
using Slot = DualIRLoader::Slot;
using namespace gravlok_test;

namespace
{
constexpr auto hammerTime = std::chrono::milliseconds (1500);

juce::dsp::ProcessSpec specFor (double rate, int blockSize)
{
    return { rate, (juce::uint32) blockSize, 2 };
}

std::vector<float> shortResponse (int length, unsigned noiseVariant)
{
    std::mt19937 generator (noiseVariant);
    std::uniform_real_distribution<float> distribution (-0.5f, 0.5f);
    std::vector<float> samples ((size_t) length);

    for (int i = 0; i < length; ++i)
        samples[(size_t) i] = distribution (generator) * std::exp (-6.0f * (float) i / (float) length);

    return samples;
}

std::vector<float> resampled (const std::vector<float>& samples, double from, double to)
{
    juce::AudioBuffer<float> source (1, (int) samples.size());
    source.copyFrom (0, 0, samples.data(), (int) samples.size());
    const auto result = resampleWithBesselSeries (source, from, to);
    return { result.getReadPointer (0), result.getReadPointer (0) + result.getNumSamples() };
}
} // namespace

TEST (DualIRLoaderStress, requestsPreparesAndResetsRaceWithTheAudioSideWithoutHarm)
{
    TempFolder folder;
    const std::array<juce::File, 5> files {
        folder.writeWav ("mono44.wav", { shortResponse (900, 1) }, 44100),
        folder.writeWav ("stereo96.wav", { shortResponse (1500, 2), shortResponse (1500, 3) }, 96000),
        folder.write ("damaged.wav", { 'R', 'I', 'F', 'F', 0, 0 }),
        folder.writeWav ("stereo48.wav", { shortResponse (700, 4), shortResponse (700, 5) }, 48000, WavEncoding::float32),
        folder.writeWav ("mono22.wav", { shortResponse (400, 6) }, 22050, WavEncoding::pcm16),
    };
    const auto finalSamplesA = shortResponse (300, 7);
    const auto finalSamplesB = shortResponse (500, 8);
    const auto finalA = folder.writeWav ("final_a.wav", { finalSamplesA }, 32000, WavEncoding::float32);
    const auto finalB = folder.writeWav ("final_b.wav", { finalSamplesB }, 88200, WavEncoding::float32);

    // On the heap, whose end ThreadSanitizer sees: its mutexes on the stack would leave their lock
    // order behind at addresses that a later test's locks reuse, never told that a std::mutex ended.
    const auto ownedLoader = std::make_unique<DualIRLoader>();
    auto& loader = *ownedLoader;
    loader.selectStockCab (Slot::A, 2);
    loader.selectStockCab (Slot::B, 1);
    loader.prepare (specFor (48000.0, 256));

    std::atomic<bool> stop { false };
    std::atomic<bool> allFinite { true };
    std::atomic<int> blocksProcessed { 0 };

    std::thread audio (
        [&]
        {
            constexpr std::array<double, 4> rates { 44100.0, 96000.0, 48000.0, 88200.0 };
            constexpr std::array<int, 3> blockSizes { 256, 128, 512 };
            std::mt19937 generator (42);
            std::uniform_real_distribution<float> distribution (-1.0f, 1.0f);
            std::vector<float> left (512), right (512);
            std::array<float*, 2> pointers { left.data(), right.data() };

            for (int n = 1; ! stop.load(); ++n)
            {
                for (int i = 0; i < 512; ++i)
                {
                    left[(size_t) i] = distribution (generator);
                    right[(size_t) i] = distribution (generator);
                }

                loader.setBlend ((float) (n % 11) / 10.0f);
                loader.setPhaseInvertB (n % 37 < 18);
                loader.setCabBypassed (n % 101 < 10);
                loader.process (juce::dsp::AudioBlock<float> (pointers.data(), 2, (size_t) (n % 3 == 0 ? 512 : 200)));

                for (int i = 0; i < 512; ++i)
                    if (! std::isfinite (left[(size_t) i]) || ! std::isfinite (right[(size_t) i]))
                        allFinite.store (false);

                blocksProcessed.fetch_add (1);

                if (n % 150 == 0)
                    loader.prepare (
                        specFor (rates[(size_t) (n / 150) % rates.size()], blockSizes[(size_t) (n / 150) % blockSizes.size()]));
                else if (n % 97 == 0)
                    loader.reset();

                // Leave the background-priority worker some CPU on a machine with few cores.
                if (n % 4 == 0)
                    std::this_thread::sleep_for (std::chrono::microseconds (200));
            }
        });

    // The requests go on for the hammer time and, on a slow or busy machine, until the audio side
    // has been through enough blocks (a minute at the most) to have met them.
    const auto start = std::chrono::steady_clock::now();
    const auto hammering = [&]
    {
        const auto elapsed = std::chrono::steady_clock::now() - start;
        return elapsed < hammerTime || (blocksProcessed.load() <= 100 && elapsed < std::chrono::minutes (1));
    };

    for (int i = 0; hammering(); ++i)
    {
        switch (i % 4)
        {
            case 0:
                loader.selectStockCab (Slot::A, i % 3);
                break;
            case 1:
                loader.loadIRFile (Slot::B, files[(size_t) (i / 4) % files.size()]);
                break;
            case 2:
                loader.loadIRFile (Slot::A, files[(size_t) (i / 3) % files.size()]);
                break;
            default:
                loader.selectStockCab (Slot::B, i % 3);
                break;
        }

        allFinite.store (allFinite.load() && loader.getIRDisplayName (Slot::A).isNotEmpty()
                         && loader.getStatus (Slot::B).text().isNotEmpty());
        loader.getIRFilePath (Slot::B);
        loader.getIRSampleRate (Slot::A);
        loader.isReady (Slot::A);
    }

    loader.loadIRFile (Slot::A, finalA);
    loader.loadIRFile (Slot::B, finalB);

    // With the audio side still running, both slots must come to their last request.
    const auto settled = waitUntil ([&] { return loader.isReady (Slot::A) && loader.isReady (Slot::B); }, 30000);

    stop.store (true);
    audio.join();

    EXPECT_TRUE (settled);
    EXPECT_TRUE (allFinite.load());
    EXPECT_GT (blocksProcessed.load(), 100);
    EXPECT_EQ (loader.getIRDisplayName (Slot::A), "final_a");
    EXPECT_EQ (loader.getIRDisplayName (Slot::B), "final_b");
    EXPECT_EQ (loader.getIRFilePath (Slot::A), finalA.getFullPathName());
    EXPECT_EQ (loader.getIRFilePath (Slot::B), finalB.getFullPathName());
    EXPECT_EQ (loader.getIRSampleRate (Slot::A), 32000);
    EXPECT_EQ (loader.getIRSampleRate (Slot::B), 88200);

    // What plays is the last request, resampled for the rate of the last preparation: prepare
    // once more at 48 kHz (which reloads both), then listen to each slot alone.
    loader.setPhaseInvertB (false);
    loader.setCabBypassed (false);
    loader.setBlend (0.0f);
    loader.prepare (specFor (48000.0, 256));
    const auto expectedA = resampled (finalSamplesA, 32000.0, 48000.0);
    EXPECT_TRUE (waitForImpulseResponse (loader, { expectedA, expectedA }, 512, 1.0e-5f, 30000));

    loader.setBlend (1.0f);
    processSignal (loader, constantSignal (0.0f, 2, 960), 256);
    const auto expectedB = resampled (finalSamplesB, 88200.0, 48000.0);
    EXPECT_TRUE (waitForImpulseResponse (loader, { expectedB, expectedB }, 512, 1.0e-5f, 30000));
}
