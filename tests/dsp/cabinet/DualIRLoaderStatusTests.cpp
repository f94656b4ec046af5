// What a slot tells the window about itself, when a request counts as done, and what a slot plays
// once a file turns out to be unreadable.

#include "dsp/DualIRLoader.h"
#include "tests/dsp/cabinet/DualIRLoaderTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using amp_dsp::CabinetStatus;
using amp_dsp::DualIRLoader;
using Slot = DualIRLoader::Slot;
using namespace gravlok_test;

namespace
{
juce::dsp::ProcessSpec specFor (double rate, int blockSize = 512)
{
    return { rate, (juce::uint32) blockSize, 2 };
}

std::vector<std::uint8_t> notAWav()
{
    return { 'j', 'u', 's', 't', ' ', 't', 'e', 'x', 't' };
}

using Step = std::function<void (DualIRLoader&, const TempFolder&)>;

struct StatusCase
{
    const char* name;
    double processingRate;
    // The first step is made before the loader is prepared; each later one once the one before is done.
    std::vector<Step> steps;
    const char* expected;
};

Step loadWav (const char* fileName, int channels, int sampleRate, double seconds = 0.01)
{
    return [=] (DualIRLoader& loader, const TempFolder& folder)
    {
        const auto length = (int) (seconds * sampleRate);
        loader.loadIRFile (Slot::A, folder.writeWav (fileName, Channels ((size_t) channels, delta (0.5f, length)), sampleRate));
    };
}

Step loadUnreadable (const char* fileName)
{
    return [=] (DualIRLoader& loader, const TempFolder& folder)
    { loader.loadIRFile (Slot::A, folder.write (fileName, notAWav())); };
}

Step loadBytes (const char* fileName, std::vector<std::uint8_t> bytes)
{
    return [=] (DualIRLoader& loader, const TempFolder& folder) { loader.loadIRFile (Slot::A, folder.write (fileName, bytes)); };
}

// A format chunk with another encoding's tag and sample size.
std::vector<std::uint8_t> encodedAs (std::uint32_t tag, std::uint32_t bits)
{
    auto bytes = withField (validWav(), 20, tag, 2);
    setLittleEndian (bytes, 34, bits, 2);
    return bytes;
}

Step selectStock (int index)
{
    return [=] (DualIRLoader& loader, const TempFolder&) { loader.selectStockCab (Slot::A, index); };
}

std::vector<StatusCase> statusCases()
{
    return {
        { "stock cabinet", 48000.0, { selectStock (2) }, "4x12 Closed Heavy (48000 Hz)" },
        { "stock cabinet resampled for 44.1 kHz", 44100.0, { selectStock (0) }, "1x12 Open Ceramic (48000 Hz)" },
        { "file at the processing rate", 48000.0, { loadWav ("v30_57.wav", 1, 48000) }, "v30_57 (48000 Hz, mono)" },
        { "resampled file", 48000.0, { loadWav ("v30_57.wav", 1, 96000) }, "v30_57 (96000 Hz, resampled, mono)" },
        { "stereo file", 48000.0, { loadWav ("v30_57.wav", 2, 48000) }, "v30_57 (48000 Hz, stereo)" },
        { "file cut to two seconds",
          48000.0,
          { loadWav ("v30_57.wav", 1, 48000, 2.5) },
          "v30_57 (48000 Hz, mono, cut to 2.0 s)" },
        { "all of them",
          48000.0,
          { loadWav ("v30_57.wav", 2, 96000, 2.1) },
          "v30_57 (96000 Hz, resampled, stereo, cut to 2.0 s)" },
        { "exactly two seconds is whole", 48000.0, { loadWav ("v30_57.wav", 1, 48000, 2.0) }, "v30_57 (48000 Hz, mono)" },
        { "unreadable over an installed file",
          48000.0,
          { loadWav ("v30_57.wav", 1, 48000), loadUnreadable ("damaged.wav") },
          "damaged is not a WAV file, playing v30_57" },
        { "unreadable over an installed stock cabinet",
          48000.0,
          { selectStock (1), loadUnreadable ("damaged.wav") },
          "damaged is not a WAV file, playing 1x12 Open Alnico" },
        { "unreadable as a first load",
          48000.0,
          { selectStock (2), loadUnreadable ("v30_57.wav") },
          "v30_57 is not a WAV file, playing 4x12 Closed Heavy" },
        // Why a file was refused, one reason each.
        { "an empty file", 48000.0, { selectStock (2), loadBytes ("zero.wav", {}) }, "zero is empty, playing 4x12 Closed Heavy" },
        { "text named .wav",
          48000.0,
          { selectStock (2), loadBytes ("notes.wav", notAWav()) },
          "notes is not a WAV file, playing 4x12 Closed Heavy" },
        { "ADPCM",
          48000.0,
          { selectStock (2), loadBytes ("adpcm.wav", encodedAs (2, 4)) },
          "adpcm is in an unsupported WAV encoding, playing 4x12 Closed Heavy" },
        { "64-bit float",
          48000.0,
          { selectStock (2), loadBytes ("double.wav", encodedAs (3, 64)) },
          "double is in an unsupported WAV encoding, playing 4x12 Closed Heavy" },
        { "no sample frames",
          48000.0,
          { selectStock (2), loadBytes ("silent.wav", wavWithoutSamples()) },
          "silent holds no samples, playing 4x12 Closed Heavy" },
        { "a damaged header",
          48000.0,
          { selectStock (2), loadBytes ("broken.wav", withField (validWav(), 40, 0x7ffffff0u, 4)) },
          "broken could not be read, playing 4x12 Closed Heavy" },
        { "a new request clears the notice",
          48000.0,
          { selectStock (2), loadUnreadable ("damaged.wav"), loadWav ("v30_57.wav", 1, 44100) },
          "v30_57 (44100 Hz, resampled, mono)" },
    };
}

// Whether any descriptor of this process is open on the file.
bool isOpenHere (const juce::File& file)
{
    std::error_code error;

    for (const auto& entry : std::filesystem::directory_iterator ("/proc/self/fd", error))
    {
        std::error_code linkError;

        if (std::filesystem::read_symlink (entry.path(), linkError).string() == file.getFullPathName().toStdString())
            return true;
    }

    return false;
}

// A RIFF file of nothing but empty chunks: no format, no audio. Walking its chunks takes the
// reader a while before it can refuse the file.
std::vector<std::uint8_t> slowToRefuse (int chunks)
{
    std::vector<std::uint8_t> bytes;
    putTag (bytes, "RIFF");
    putLittleEndian (bytes, 4 + 8 * (std::uint32_t) chunks, 4);
    putTag (bytes, "WAVE");

    for (int i = 0; i < chunks; ++i)
    {
        putTag (bytes, "JUNK");
        putLittleEndian (bytes, 0, 4);
    }

    return bytes;
}
} // namespace

TEST (DualIRLoaderStatus, theStatusTextSaysWhatTheSlotPlays)
{
    for (const auto& [name, rate, steps, expected] : statusCases())
    {
        TempFolder folder;
        DualIRLoader loader;
        steps.front() (loader, folder);
        loader.prepare (specFor (rate));
        ASSERT_TRUE (waitUntil ([&] { return loader.isReady (Slot::A); })) << name;

        for (size_t i = 1; i < steps.size(); ++i)
        {
            steps[i](loader, folder);
            ASSERT_TRUE (waitUntil ([&] { return loader.isReady (Slot::A); })) << name;
        }

        EXPECT_EQ (loader.getStatus (Slot::A).text(), expected) << name;
    }
}

TEST (DualIRLoaderStatus, eachSlotShowsItsOwnSourceRate)
{
    TempFolder folder;
    DualIRLoader loader;
    loader.loadIRFile (Slot::A, folder.writeWav ("a.wav", { delta (0.5f, 400) }, 44100));
    loader.loadIRFile (Slot::B, folder.writeWav ("b.wav", { delta (0.5f, 900), delta (0.25f, 900) }, 96000));
    loader.prepare (specFor (48000.0));
    ASSERT_TRUE (waitUntil ([&] { return loader.isReady (Slot::A) && loader.isReady (Slot::B); }));

    EXPECT_EQ (loader.getStatus (Slot::A).text(), "a (44100 Hz, resampled, mono)");
    EXPECT_EQ (loader.getStatus (Slot::B).text(), "b (96000 Hz, resampled, stereo)");
    EXPECT_EQ (loader.getIRSampleRate (Slot::A), 44100);
    EXPECT_EQ (loader.getIRSampleRate (Slot::B), 96000);
}

TEST (DualIRLoaderStatus, beforeAnyRequestTheSlotIsLoadingAndNotReady)
{
    DualIRLoader loader;
    EXPECT_EQ (loader.getStatus (Slot::A).load, CabinetStatus::Load::none);
    EXPECT_EQ (loader.getStatus (Slot::A).text(), "Loading...");
    EXPECT_FALSE (loader.isReady (Slot::A));

    // Requests wait for the first preparation; a file shows that it is still on its way.
    TempFolder folder;
    loader.loadIRFile (Slot::B, folder.writeWav ("cab.wav", { delta (0.5f) }, 48000));
    EXPECT_EQ (loader.getStatus (Slot::B).load, CabinetStatus::Load::loading);
    EXPECT_EQ (loader.getStatus (Slot::B).text(), "cab (loading...)");
    EXPECT_FALSE (loader.isReady (Slot::B));
}

TEST (DualIRLoaderReady, turnsTrueOnlyOnceTheResponseIsInstalled)
{
    TempFolder folder;
    DualIRLoader loader;
    loader.setBlend (0.0f);
    loader.loadIRFile (Slot::A, folder.writeWav ("one.wav", { delta (0.5f) }, 48000));
    loader.prepare (specFor (48000.0, 64));

    // Ready means installed: the very next block plays it, without any further wait.
    ASSERT_TRUE (waitUntil ([&] { return loader.isReady (Slot::A); }));
    EXPECT_TRUE (matches (measureImpulseResponse (loader, 2, 512)[0], delta (0.5f), 1.0e-6f));

    // Start a crossfade to a second response and leave it hanging, so that a third cannot be
    // installed: it is not ready however long it waits.
    loader.loadIRFile (Slot::A, folder.writeWav ("two.wav", { delta (0.25f) }, 48000));
    ASSERT_TRUE (waitUntil (
        [&]
        {
            const auto out = processSignal (loader, constantSignal (1.0f, 2, 64), 64);
            return std::abs (out[0][63] - 0.5f) > 1.0e-4f;
        }));
    loader.loadIRFile (Slot::A, folder.writeWav ("three.wav", { delta (0.125f) }, 48000));
    EXPECT_FALSE (loader.isReady (Slot::A));
    juce::Thread::sleep (100);
    EXPECT_FALSE (loader.isReady (Slot::A));
    EXPECT_EQ (loader.getStatus (Slot::A).load, CabinetStatus::Load::loading);

    // Once the crossfade ends the third goes in, and the audio side fades to it.
    processSignal (loader, constantSignal (0.0f, 2, 2048), 64);
    ASSERT_TRUE (waitUntil ([&] { return loader.isReady (Slot::A); }));
    EXPECT_EQ (loader.getStatus (Slot::A).load, CabinetStatus::Load::installed);
    processSignal (loader, constantSignal (0.0f, 2, 2048), 64);
    EXPECT_TRUE (matches (measureImpulseResponse (loader, 2, 512)[0], delta (0.125f), 1.0e-6f));
}

TEST (DualIRLoaderReady, aRefusedFileReportsFailure)
{
    TempFolder folder;
    DualIRLoader loader;
    loader.selectStockCab (Slot::B, 1);
    loader.prepare (specFor (48000.0));
    ASSERT_TRUE (waitUntil ([&] { return loader.isReady (Slot::B); }));
    EXPECT_EQ (loader.getStatus (Slot::B).load, CabinetStatus::Load::installed);

    loader.loadIRFile (Slot::B, folder.write ("damaged.wav", notAWav()));
    ASSERT_TRUE (waitUntil ([&] { return loader.isReady (Slot::B); }));
    const auto status = loader.getStatus (Slot::B);
    EXPECT_EQ (status.load, CabinetStatus::Load::failed);
    EXPECT_EQ (status.unreadableName, "damaged");
}

TEST (DualIRLoaderFailSafe, anUnreadableFirstLoadPlaysTheSlotsStockCabinet)
{
    TempFolder folder;
    DualIRLoader loader;
    loader.selectStockCab (Slot::A, 2);
    loader.loadIRFile (Slot::A, folder.write ("v30_57.wav", notAWav()));
    loader.loadIRFile (Slot::B, folder.writeWav ("b.wav", { delta (0.5f) }, 48000));
    loader.setBlend (0.0f);
    loader.prepare (specFor (48000.0));

    ASSERT_TRUE (waitUntil ([&] { return loader.isReady (Slot::A); }));
    const auto stored = stockCabSamples (2);
    ASSERT_EQ (stored.size(), 2048u);
    EXPECT_TRUE (matches (measureImpulseResponse (loader, 2, 4096)[0], stored, 2.0e-6f));
    EXPECT_EQ (loader.getStatus (Slot::A).text(), "v30_57 is not a WAV file, playing 4x12 Closed Heavy");
    EXPECT_EQ (loader.getIRDisplayName (Slot::A), "4x12 Closed Heavy");
    EXPECT_EQ (loader.getIRFilePath (Slot::A), "");

    // The other slot has what it asked for.
    ASSERT_TRUE (waitUntil ([&] { return loader.isReady (Slot::B); }));
    loader.setBlend (1.0f);
    processSignal (loader, constantSignal (0.0f, 2, 2048), 512);
    EXPECT_TRUE (matches (measureImpulseResponse (loader, 2, 512)[0], delta (0.5f), 1.0e-6f));
    EXPECT_EQ (loader.getStatus (Slot::B).text(), "b (48000 Hz, mono)");

    // The notice stays with the stock cabinet when a new rate rebuilds it.
    loader.prepare (specFor (44100.0));
    ASSERT_TRUE (waitUntil ([&] { return loader.isReady (Slot::A); }));
    EXPECT_EQ (loader.getStatus (Slot::A).text(), "v30_57 is not a WAV file, playing 4x12 Closed Heavy");
    EXPECT_EQ (loader.getStatus (Slot::A).load, CabinetStatus::Load::failed);
}

TEST (DualIRLoaderFailSafe, aResponseDroppedByANewRateBeforeItWasHeardIsNotKeptWhenItsFileVanished)
{
    // A host that prepares twice at start-up: the first rate's response is installed but never
    // played, and the file is gone when the second rate asks for it again.
    TempFolder folder;
    const auto file = folder.writeWav ("v30_57.wav", { delta (0.5f) }, 48000);
    DualIRLoader loader;
    loader.setBlend (0.0f);
    loader.loadIRFile (Slot::A, file);
    loader.prepare (specFor (48000.0));
    ASSERT_TRUE (waitUntil ([&] { return loader.isReady (Slot::A); }));

    ASSERT_TRUE (file.deleteFile());
    loader.prepare (specFor (44100.0));
    ASSERT_TRUE (waitUntil ([&] { return loader.isReady (Slot::A); }));

    EXPECT_EQ (loader.getStatus (Slot::A).text(), "v30_57 could not be read, playing 1x12 Open Ceramic");
    EXPECT_FALSE (matches (measureImpulseResponse (loader, 2, 512)[0], delta (1.0f), 1.0e-3f))
        << "the slot passes its input through";
}

TEST (DualIRLoaderFailSafe, aStockChoiceMadeAfterThePlayingResponseReplacesItWhenTheNextFileIsUnreadable)
{
    // As a restored state does: it chooses the stock cabinet, then names a file that turns out
    // to be damaged. Whether the worker got to the stock cabinet in between or not, the slot ends
    // up on it.
    TempFolder folder;
    DualIRLoader loader;
    loader.setBlend (0.0f);
    loader.loadIRFile (Slot::A, folder.writeWav ("old.wav", { delta (0.5f) }, 48000));
    loader.prepare (specFor (48000.0));
    ASSERT_TRUE (waitUntil ([&] { return loader.isReady (Slot::A); }));

    loader.selectStockCab (Slot::A, 0);
    loader.loadIRFile (Slot::A, folder.write ("damaged.wav", notAWav()));
    ASSERT_TRUE (waitUntil ([&] { return loader.isReady (Slot::A); }));

    EXPECT_EQ (loader.getStatus (Slot::A).text(), "damaged is not a WAV file, playing 1x12 Open Ceramic");
    EXPECT_EQ (loader.getIRFilePath (Slot::A), "");
    processSignal (loader, constantSignal (0.0f, 2, 2048), 512);
    EXPECT_TRUE (matches (measureImpulseResponse (loader, 2, 4096)[0], stockCabSamples (0), 2.0e-6f));
}

TEST (DualIRLoaderFailSafe, aRefusalDoesNotRevertANewerWaitingRequest)
{
    TempFolder folder;
    DualIRLoader loader;
    loader.setBlend (0.0f);
    loader.selectStockCab (Slot::A, 2);
    loader.prepare (specFor (48000.0));
    ASSERT_TRUE (waitUntil ([&] { return loader.isReady (Slot::A); }));

    const auto damaged = folder.write ("damaged.wav", slowToRefuse (400000));
    const auto good = folder.writeWav ("good.wav", { delta (0.25f) }, 48000);
    loader.loadIRFile (Slot::A, damaged);

    // The worker has taken the damaged file once it has it open; the good one is asked for
    // while it still reads it.
    ASSERT_TRUE (waitUntil ([&] { return isOpenHere (damaged); }));
    loader.loadIRFile (Slot::A, good);
    ASSERT_TRUE (isOpenHere (damaged)) << "the damaged file was refused too soon to show anything";

    ASSERT_TRUE (waitUntil ([&] { return loader.isReady (Slot::A); }));
    EXPECT_EQ (loader.getIRDisplayName (Slot::A), "good");
    EXPECT_EQ (loader.getIRFilePath (Slot::A), good.getFullPathName());
    EXPECT_EQ (loader.getStatus (Slot::A).text(), "good (48000 Hz, mono)");
    EXPECT_TRUE (matches (measureImpulseResponse (loader, 2, 512)[0], delta (0.25f), 1.0e-6f));
}

TEST (DualIRLoaderWorker, aLoadCompletesWhileEveryCoreIsBusy)
{
    // A long room response at another rate: read, resampled and built, some tens of milliseconds
    // of work on an idle core. A worker at a priority that only idle cores serve would never get
    // to it; how long it takes at its own priority depends on the machine and what else runs.
    TempFolder folder;
    const auto file = folder.writeWav ("room.wav", Channels (2, delta (0.5f, 88200)), 44100);
    DualIRLoader loader;
    loader.selectStockCab (Slot::A, 2);
    loader.prepare (specFor (48000.0));
    ASSERT_TRUE (waitUntil ([&] { return loader.isReady (Slot::A); }));

    std::atomic<bool> stop { false };
    std::vector<std::thread> busy;

    for (unsigned i = 0; i < std::max (1u, std::thread::hardware_concurrency()); ++i)
        busy.emplace_back (
            [&stop]
            {
                volatile unsigned spin = 0;

                while (! stop.load (std::memory_order_relaxed))
                    spin = spin + 1;
            });

    // Let the busy threads take the cores before the request comes.
    juce::Thread::sleep (50);
    const auto start = std::chrono::steady_clock::now();
    loader.loadIRFile (Slot::A, file);
    const auto loaded = waitUntil ([&] { return loader.isReady (Slot::A); });
    const auto elapsed = std::chrono::steady_clock::now() - start;

    stop.store (true);

    for (auto& thread : busy)
        thread.join();

    EXPECT_TRUE (loaded) << "still loading after " << std::chrono::duration_cast<std::chrono::milliseconds> (elapsed).count()
                         << " ms";
    EXPECT_EQ (loader.getStatus (Slot::A).text(), "room (44100 Hz, resampled, stereo)");
}
