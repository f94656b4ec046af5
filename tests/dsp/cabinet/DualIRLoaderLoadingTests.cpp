/*
 * Writes impulse responses to a temporary folder, has DualIRLoader load them, and compares the
 * measured output with the samples expected. Loading runs on a worker that starts serving requests
 * at the first prepare, so tests poll with waitUntil or waitForImpulseResponse, which also push
 * audio through where a crossfade has to advance. Blend 0 makes slot A the one heard and blend 1
 * slot B, so a test sets it before measuring. The first half covers resampling, encodings, channel
 * layout, length and naming. The rest starts mostly from a PlayingStage and checks that refused
 * files leave it untouched, and that destruction does not hang.
 */
#include "dsp/DualIRLoader.h"
#include "tests/dsp/cabinet/DualIRLoaderTestSupport.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <string>

using amp_dsp::DualIRLoader;
using Slot = DualIRLoader::Slot;
using namespace gravlok_test;

namespace
{
juce::dsp::ProcessSpec specFor (double rate, int blockSize = 512, int channels = 2)
{
    // The spec's size fields are unsigned and braces refuse a narrowing int, hence the casts.
    return { rate, (juce::uint32) blockSize, (juce::uint32) channels };
}

// A decaying noise burst, deterministic, with a mean far from zero.
std::vector<float> decayingNoise (int length, unsigned randomSeed, float offset = 0.0f)
{
    // A fixed seed repeats the same samples each run, so a failure can be reproduced.
    std::mt19937 generator (randomSeed);
    std::uniform_real_distribution<float> distribution (-0.5f, 0.5f);
    std::vector<float> samples ((size_t) length);

    // The offset is added before the decay, so it shifts the mean: 0.3 turns the range -0.5..0.5
    // into -0.2..0.8. The envelope falls from 1 to about exp (-4), or 0.018, at the end.
    for (int i = 0; i < length; ++i)
        samples[(size_t) i] = (distribution (generator) + offset) * std::exp (-4.0f * (float) i / (float) length);

    return samples;
}

juce::AudioBuffer<float> toBuffer (const Channels& channels)
{
    // The length comes from the first channel, so there must be at least one, and the others must
    // be no shorter or copyFrom reads past their end.
    juce::AudioBuffer<float> buffer ((int) channels.size(), (int) channels.front().size());

    for (int c = 0; c < buffer.getNumChannels(); ++c)
        buffer.copyFrom (c, 0, channels[(size_t) c].data(), buffer.getNumSamples());

    return buffer;
}

std::vector<float> channelOf (const juce::AudioBuffer<float>& buffer, int channel)
{
    // Two pointers cannot become floats, so the braces pick the iterator-range constructor and
    // copy the whole channel.
    return { buffer.getReadPointer (channel), buffer.getReadPointer (channel) + buffer.getNumSamples() };
}

// What a 24-bit file stores for these samples.
std::vector<float> as24Bit (std::vector<float> samples)
{
    // Scales by 2^23 in double, rounds to the nearest step and scales back: 0.3f becomes
    // 2516582.5, then 2516583, then about 0.30000007. Nothing clamps at full scale, so input has
    // to stay below 1.0; the largest offset used here, 0.4, keeps it under 0.9.
    for (auto& sample : samples)
        sample = (float) std::lround (sample * 8388608.0) / 8388608.0f;

    return samples;
}
} // namespace

// The cutoff and gain are literals that the test checks against their formulas; they are not
// handed to the loader.
struct ResampledLoadCase
{
    int fileRate;
    // min (0.96 * 48000 / fileRate, 1): 96000 gives 0.48, while 44100 gives 1.045 and is limited
    // to 1.
    double cutoff;
    // fileRate / 48000 * cutoff: 2 * 0.48 = 0.96 for 96000, and 0.91875 * 1 for 44100.
    double gain;
};

class DualIRLoaderResampledLoad : public ::testing::TestWithParam<ResampledLoadCase>
{
};

TEST_P (DualIRLoaderResampledLoad, aFileAtAnotherRateIsResampledToTheProcessingRate)
{
    const auto [fileRate, cutoff, gain] = GetParam();
    const auto ratio = 48000.0 / fileRate;
    EXPECT_DOUBLE_EQ (std::min (0.96 * ratio, 1.0), cutoff);
    EXPECT_NEAR ((fileRate / 48000.0) * cutoff, gain, 1.0e-12);

    TempFolder folder;
    // Quantised before use, so the expected response starts from the values as stored and not from
    // the finer floats.
    const auto source = as24Bit (decayingNoise (400, 21, 0.3f));
    DualIRLoader loader;
    loader.setBlend (0.0f);
    loader.loadIRFile (Slot::A, folder.writeWav ("ir.wav", { source }, fileRate));
    loader.prepare (specFor (48000.0));

    const auto expected = resampleWithBesselSeries (toBuffer ({ source }), fileRate, 48000.0);
    // A fractional length rounds up: 400 samples at 44100 make 435.4, so 436; at 96000 they make
    // exactly 200.
    ASSERT_EQ (expected.getNumSamples(), (int) std::ceil (400 * ratio));

    const auto wanted = channelOf (expected, 0);
    EXPECT_TRUE (waitForImpulseResponse (loader, { wanted, wanted }, 1024, 2.0e-6f));
    EXPECT_EQ (loader.getIRSampleRate (Slot::A), fileRate);
    EXPECT_EQ (loader.getIRDisplayName (Slot::A), "ir");
}

// One rate below the processing rate, where the cutoff meets its limit, and one above it, where
// the cutoff drops below 1.
INSTANTIATE_TEST_SUITE_P (FileRates, DualIRLoaderResampledLoad,
                          ::testing::Values (ResampledLoadCase { 44100, 1.0, 0.91875 }, ResampledLoadCase { 96000, 0.48, 0.96 }));

TEST (DualIRLoaderLoading, aRateWithinHalfAHertzIsUsedAsStored)
{
    // Each pair differs by 0.4 Hz, once with the processing rate above the file's and once below,
    // so both signs of the difference are covered.
    for (const auto& [processingRate, fileRate] : { std::pair { 48000.4, 48000 }, std::pair { 44099.6, 44100 } })
    {
        TempFolder folder;
        const auto source = as24Bit (decayingNoise (300, 4, 0.4f));
        DualIRLoader loader;
        loader.setBlend (0.0f);
        loader.loadIRFile (Slot::A, folder.writeWav ("ir.wav", { source }, fileRate));
        loader.prepare (specFor (processingRate));

        // Not resampled and its mean not removed.
        EXPECT_TRUE (waitForImpulseResponse (loader, { source, source }, 1024, 2.0e-6f)) << processingRate;
        // The file's own whole rate is reported, not the fractional processing rate.
        EXPECT_EQ (loader.getIRSampleRate (Slot::A), fileRate);
    }
}

class DualIRLoaderEncodings : public ::testing::TestWithParam<WavEncoding>
{
};

TEST_P (DualIRLoaderEncodings, loadsTheSamplesOfEachEncoding)
{
    // Multiples of 1/16 scale to whole numbers in 16 and 24 bits (-0.0625 * 32768 = -2048), so one
    // expected list fits each encoding without rounding.
    const std::vector<float> ir { 0.5f, -0.25f, 0.125f, -0.0625f, 0.75f };
    TempFolder folder;
    DualIRLoader loader;
    loader.setBlend (0.0f);
    loader.loadIRFile (Slot::A, folder.writeWav ("ir.wav", { ir }, 48000, GetParam()));
    loader.prepare (specFor (48000.0));

    EXPECT_TRUE (waitForImpulseResponse (loader, { ir, ir }, 512));
}

INSTANTIATE_TEST_SUITE_P (PcmAndFloat, DualIRLoaderEncodings,
                          ::testing::Values (WavEncoding::pcm16, WavEncoding::pcm24, WavEncoding::float32));

TEST (DualIRLoaderLoading, nonFiniteSamplesInAFileBecomeZero)
{
    const auto inf = std::numeric_limits<float>::infinity();
    TempFolder folder;
    DualIRLoader loader;
    loader.setBlend (0.0f);
    // Float encoding is needed here because PCM integers cannot hold NaN or infinity.
    loader.loadIRFile (Slot::A,
                       folder.writeWav ("ir.wav", { { 0.5f, std::numeric_limits<float>::quiet_NaN(), inf, -inf, -0.25f } }, 48000,
                                        WavEncoding::float32));
    loader.prepare (specFor (48000.0));

    // Bad samples are zeroed in place and not removed: -0.25 stays at index 4, so the timing of
    // the response is kept.
    const std::vector<float> expected { 0.5f, 0.0f, 0.0f, 0.0f, -0.25f };
    EXPECT_TRUE (waitForImpulseResponse (loader, { expected, expected }, 512));
}

TEST (DualIRLoaderLoading, aFourChannelFileLoadsItsFirstTwoChannelsAndAMonoFileFeedsBoth)
{
    TempFolder folder;
    DualIRLoader loader;
    loader.setBlend (0.0f);
    // Four different values, so a downmix or a wrong pair of channels would show in the result.
    loader.loadIRFile (Slot::A,
                       folder.writeWav ("quad.wav", { delta (0.5f), delta (-0.25f), delta (0.9f), delta (0.8f) }, 48000));
    loader.prepare (specFor (48000.0));
    EXPECT_TRUE (waitForImpulseResponse (loader, { delta (0.5f), delta (-0.25f) }, 512));

    // Loaded over the quad file on purpose: a right channel left behind would still read -0.25 and
    // not 0.375.
    loader.loadIRFile (Slot::A, folder.writeWav ("mono.wav", { delta (0.375f) }, 48000));
    EXPECT_TRUE (waitForImpulseResponse (loader, { delta (0.375f), delta (0.375f) }, 512));
}

TEST (DualIRLoaderLoading, aFileLongerThanTwoSecondsIsCut)
{
    std::vector<float> ir (5 * 48000, 0.0f);
    ir[0] = 0.5f;
    // Markers on both sides of the cut: 2 s * 48000 is 96000 samples, so index 95999 is the last
    // one kept and 96000 the first dropped.
    ir[95999] = 0.25f;
    ir[96000] = 0.9f;
    ir[200000] = 0.9f;

    TempFolder folder;
    DualIRLoader loader;
    loader.setBlend (0.0f);
    loader.loadIRFile (Slot::A, folder.writeWav ("long.wav", { ir }, 48000));
    loader.prepare (specFor (48000.0));

    std::vector<float> expected (96000, 0.0f);
    expected[0] = 0.5f;
    expected[95999] = 0.25f;
    // Asks for 100 samples beyond the cut, so the 0.9 at index 96000 would be seen if it got
    // through.
    EXPECT_TRUE (waitForImpulseResponse (loader, { expected }, 96100));
}

TEST (DualIRLoaderLoading, theDisplayNameDropsOnlyTheLastExtension)
{
    TempFolder folder;
    const auto file = folder.writeWav ("my.cab.v2.wav", { delta (0.5f) }, 48000);
    DualIRLoader loader;
    loader.loadIRFile (Slot::B, file);
    // Read before prepare, so name and path must come from the request itself and not from a
    // finished load.
    EXPECT_EQ (loader.getIRDisplayName (Slot::B), "my.cab.v2");
    EXPECT_EQ (loader.getIRFilePath (Slot::B), file.getFullPathName());

    loader.prepare (specFor (48000.0));
    loader.setBlend (1.0f);
    ASSERT_TRUE (waitForImpulseResponse (loader, { delta (0.5f), delta (0.5f) }, 512));
    // Asked again once the response plays, so that installing it does not change the name.
    EXPECT_EQ (loader.getIRDisplayName (Slot::B), "my.cab.v2");
}

TEST (DualIRLoaderLoading, selectingAStockCabinetClearsThePathAndFallsBackForUnknownIndexes)
{
    TempFolder folder;
    DualIRLoader loader;
    loader.loadIRFile (Slot::A, folder.writeWav ("ir.wav", { delta (0.5f) }, 48000));
    loader.selectStockCab (Slot::A, 2);
    // The stock choice replaces the file request at once, even though nothing has been prepared or
    // loaded yet.
    EXPECT_EQ (loader.getIRFilePath (Slot::A), "");
    EXPECT_EQ (loader.getIRDisplayName (Slot::A), "4x12 Closed Heavy");

    // Index 7 has no cabinet and gets the same name as index 0.
    loader.selectStockCab (Slot::B, 7);
    EXPECT_EQ (loader.getIRDisplayName (Slot::B), "1x12 Open Ceramic");
}

TEST (DualIRLoaderLoading, twoQueuedRequestsLoadOnlyTheSecond)
{
    TempFolder folder;
    // With a constant input of 1 the first file would give (1, 0) and the second gives (0, 1).
    // Passing the input through gives (1, 1), so the three can be told apart.
    const auto first = folder.writeWav ("first.wav", { delta (1.0f), delta (0.0f) }, 48000);
    const auto second = folder.writeWav ("second.wav", { delta (0.0f), delta (1.0f) }, 48000);
    DualIRLoader loader;
    loader.setBlend (0.0f);
    loader.loadIRFile (Slot::A, first);
    loader.loadIRFile (Slot::A, second);
    // Both requests are already waiting when this lets the worker start, so the second must have
    // replaced the first by then.
    loader.prepare (specFor (48000.0, 128));

    // Processing all along: had the first been installed it would have been heard as (1, 0).
    auto heardFirst = false;
    const auto arrived = waitUntil (
        [&]
        {
            const auto out = processSignal (loader, constantSignal (1.0f, 2, 128), 128);

            // Both channels are needed for the verdict: a left output of 1 alone is also what the
            // slot gives before anything is installed.
            for (size_t i = 0; i < 128; ++i)
                heardFirst = heardFirst || (std::abs (out[0][i] - 1.0f) < 1.0e-4f && std::abs (out[1][i]) < 1.0e-4f);

            // Looks at the block's last sample, so a fade still under way does not count as
            // arrived.
            return std::abs (out[0][127]) < 1.0e-5f && std::abs (out[1][127] - 1.0f) < 1.0e-5f;
        });

    EXPECT_TRUE (arrived);
    EXPECT_FALSE (heardFirst);
    EXPECT_EQ (loader.getIRDisplayName (Slot::A), "second");
    EXPECT_EQ (loader.getIRFilePath (Slot::A), second.getFullPathName());
}

namespace
{
// A slot A that plays "previous.wav" (a 0.5 delta at 48 kHz).
struct PlayingStage
{
    // gtest's ASSERT macros return from the function and cannot be used in a constructor, so the
    // outcome goes into playing and each test asserts it first.
    PlayingStage()
    {
        loader.setBlend (0.0f);
        loader.loadIRFile (Slot::A, previous);
        loader.prepare (specFor (48000.0));
        playing = waitForImpulseResponse (loader, { delta (0.5f), delta (0.5f) }, 512);
    }

    // Checks the reported state as well as the sound, because a refused request must leave neither
    // changed. The context names the case in a failure message.
    void expectPreviousStillPlaying (const std::string& context)
    {
        EXPECT_EQ (loader.getIRDisplayName (Slot::A), "previous") << context;
        EXPECT_EQ (loader.getIRFilePath (Slot::A), previous.getFullPathName()) << context;
        EXPECT_EQ (loader.getIRSampleRate (Slot::A), 48000) << context;
        EXPECT_TRUE (matches (measureImpulseResponse (loader, 2, 512)[0], delta (0.5f), 1.0e-5f)) << context;
    }

    // Order matters: previous is written through folder while the members are initialised, so
    // folder comes first. Destruction runs backwards, so the loader and its worker are gone before
    // the folder is.
    TempFolder folder;
    juce::File previous = folder.writeWav ("previous.wav", { delta (0.5f) }, 48000);
    DualIRLoader loader;
    bool playing = false;
};

} // namespace

TEST (DualIRLoaderMalformed, aBrokenFileLeavesThePreviousImpulseResponsePlayingAndNamed)
{
    PlayingStage stage;
    ASSERT_TRUE (stage.playing);

    // One stage serves the whole list, so each refusal must restore the state fully for the next
    // case to start from it.
    for (const auto& [name, bytes] : malformedCases())
    {
        const auto bad = stage.folder.write ("bad.wav", bytes());
        // The request's own name shows at once, which is why a return to "previous" proves that
        // the worker has dealt with it.
        stage.loader.loadIRFile (Slot::A, bad);

        // The worker drops the request and puts the status back to what plays.
        EXPECT_TRUE (waitUntil ([&] { return stage.loader.getIRDisplayName (Slot::A) == "previous"; })) << name;
        stage.expectPreviousStillPlaying (name);
    }
}

TEST (DualIRLoaderMalformed, aBrokenFileAfterAStockCabinetGoesBackToTheCabinetAndAnEmptyPath)
{
    TempFolder folder;
    DualIRLoader loader;
    loader.selectStockCab (Slot::B, 1);
    loader.setBlend (1.0f);
    loader.prepare (specFor (48000.0));

    // Installed once an impulse no longer passes straight through (the cabinet starts near zero).
    ASSERT_TRUE (waitUntil ([&] { return measureImpulseResponse (loader, 2, 2048)[0][0] < 0.5f; }));

    // Four bytes hold the RIFF tag but not even the size that follows it.
    loader.loadIRFile (Slot::B, folder.write ("broken.wav", { 'R', 'I', 'F', 'F' }));

    EXPECT_TRUE (waitUntil ([&] { return loader.getIRDisplayName (Slot::B) == "1x12 Open Alnico"; }));
    EXPECT_EQ (loader.getIRFilePath (Slot::B), "");
    // The rate goes back to that of the stock cabinet's own samples.
    EXPECT_EQ (loader.getIRSampleRate (Slot::B), 48000);
}

TEST (DualIRLoaderMalformed, aFolderOrAFifoIsRefusedAndDoesNotBlockTheWorker)
{
    PlayingStage stage;
    ASSERT_TRUE (stage.playing);

    // Opening a FIFO for reading normally blocks until a writer comes, and none does here; a
    // worker that tried would hang.
    const auto fifo = stage.folder.file ("pipe.wav");
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto folderPath = stage.folder.file ("folder.wav");
    ASSERT_TRUE (folderPath.createDirectory().wasOk());

    for (const auto& refused : { fifo, folderPath })
    {
        // There is no wait before the check, unlike for broken contents: the refusal has to be
        // visible as soon as loadIRFile returns.
        stage.loader.loadIRFile (Slot::A, refused);
        stage.expectPreviousStillPlaying (refused.getFileName().toStdString());
    }

    // A good file through the same slot shows that the worker is still serving requests.
    stage.loader.loadIRFile (Slot::A, stage.folder.writeWav ("next.wav", { delta (0.25f) }, 48000));
    EXPECT_TRUE (waitForImpulseResponse (stage.loader, { delta (0.25f), delta (0.25f) }, 512));
}

TEST (DualIRLoaderMalformed, aFileThatVanishedBeforeAReloadKeepsPlaying)
{
    PlayingStage stage;
    ASSERT_TRUE (stage.playing);
    // Deleted only after it plays, so the reload is the first to miss it.
    ASSERT_TRUE (stage.previous.deleteFile());

    // The new rate queues a reload of the vanished file, which fails. The worker serves A before
    // B in each pass, so once the marker has arrived in B, A's reload is over.
    stage.loader.prepare (specFor (44100.0));
    // Its 96000 Hz is what the wait below looks for.
    stage.loader.loadIRFile (Slot::B, stage.folder.writeWav ("marker.wav", { delta (0.5f) }, 96000));
    ASSERT_TRUE (waitUntil ([&] { return stage.loader.getIRSampleRate (Slot::B) == 96000; }));

    EXPECT_EQ (stage.loader.getIRDisplayName (Slot::A), "previous");
    EXPECT_EQ (stage.loader.getIRFilePath (Slot::A), stage.previous.getFullPathName());
    EXPECT_EQ (stage.loader.getIRSampleRate (Slot::A), 48000);

    // Still the old impulse response (rebuilt for the new rate): neither silence nor pass-through.
    const auto response = measureImpulseResponse (stage.loader, 2, 512)[0];
    auto energy = 0.0f;

    for (const auto sample : response)
        energy += sample * sample;

    // Energy tells the outcomes apart: silence has 0, an impulse passed through has 1, and the 0.5
    // delta has 0.25 at its own rate. The bounds are wide because rebuilding for 44100 Hz spreads
    // the delta over several samples.
    EXPECT_GT (energy, 0.05f);
    EXPECT_LT (energy, 0.6f);
}

namespace
{
// Loads every malformed file with the address space capped 1 GiB above what the process uses:
// a reader that sized its buffer by the header would fail to allocate there (and crash on the
// null buffer). Exits 0 when the previous impulse response played on throughout.
[[noreturn]] void loadMalformedFilesUnderAnAddressSpaceCap()
{
    // Built before the cap is set, so the loader and its worker already count as used memory.
    PlayingStage stage;
    capAddressSpace (1ll << 30);
    // The parent sees only the exit code, so each result is gathered here and not left to EXPECT
    // macros.
    auto ok = stage.playing;

    for (const auto& malformed : malformedCases())
    {
        stage.loader.loadIRFile (Slot::A, stage.folder.write ("bad.wav", malformed.bytes()));
        // After one failure the && skips the remaining waits, so the child ends soon.
        ok = ok && waitUntil ([&] { return stage.loader.getIRDisplayName (Slot::A) == "previous"; });
    }

    ok = ok && matches (measureImpulseResponse (stage.loader, 2, 512)[0], delta (0.5f), 1.0e-5f);
    std::exit (ok ? 0 : 1);
}
} // namespace

TEST (DualIRLoaderMalformedDeathTest, headersClaimingGigabytesAllocateNothingUnreasonable)
{
    // This style runs the test binary afresh for the child and does not rely on a bare fork, which
    // is unreliable once threads exist. The cap then applies to the child and not to later tests.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (loadMalformedFilesUnderAnAddressSpaceCap(), ::testing::ExitedWithCode (0), "");
}

TEST (DualIRLoaderLoading, destroyingTheLoaderGivesUpAnInstallationWaitingForACrossfade)
{
    TempFolder folder;
    // Held by pointer so that the destructor can be run, and timed, at a chosen point.
    auto loader = std::make_unique<DualIRLoader>();
    loader->setBlend (0.0f);
    loader->loadIRFile (Slot::A, folder.writeWav ("one.wav", { delta (0.5f) }, 48000));
    // Small blocks let the test stop early in the fade: 960 samples take 15 blocks of 64.
    loader->prepare (specFor (48000.0, 64));
    ASSERT_TRUE (waitForImpulseResponse (*loader, { delta (0.5f), delta (0.5f) }, 512));

    // Start a crossfade and leave it hanging: stop processing as soon as the output leaves the old
    // engine's steady 0.5, long before the 960-sample fade could end.
    loader->loadIRFile (Slot::A, folder.writeWav ("two.wav", { delta (0.25f) }, 44100));
    ASSERT_TRUE (waitUntil (
        [&]
        {
            const auto out = processSignal (*loader, constantSignal (1.0f, 2, 64), 64);
            return std::abs (out[0][63] - 0.5f) > 1.0e-4f;
        }));

    // The third load has to wait for that crossfade to end.
    loader->loadIRFile (Slot::A, folder.writeWav ("three.wav", { delta (0.125f) }, 96000));
    // Gives the worker time to take the third file and get as far as waiting, so that the
    // destructor meets it in that state.
    juce::Thread::sleep (50);
    // The three files have different rates, so the rate shows which one is installed: still the
    // second.
    EXPECT_EQ (loader->getIRSampleRate (Slot::A), 44100);

    const auto start = std::chrono::steady_clock::now();
    // Runs the destructor with the fade unfinished and no more audio coming, so the worker must be
    // told to stop waiting.
    loader.reset();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Well under the 3000 ms after which the destructor would give up on the worker.
    EXPECT_LT (elapsed, std::chrono::milliseconds (2000)) << "the worker held on to its installation";
}
