/*
 * Records takes of the amp processor, the dry input (DI) and the output as two WAV files with a
 * preset beside them, and checks the files against what was played. A rig generates a known DI
 * signal, runs it through the real processor block by block, pushes both sides into the recorder
 * and keeps its own copies. A take goes through start, pushes, stop and waitUntilWritten, and
 * tests that record in this process read the files after that wait. Stalled and full disks, device
 * restarts and a killed child process cover takes that end early, and the folder tests cover where
 * takes go and how they are named.
 */
#include "app/ProcessorTake.h"
#include "app/TakeFolder.h"
#include "app/TakeRecorder.h"
#include "processor/KorvaxAmpProcessor.h"
#include "processor/Preset.h"
#include "tests/app/TakeTestSupport.h"
#include "tests/support/HeapCallCounter.h"
#include "tests/support/LockCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using amp_ui::TakeRecorder;

namespace
{
constexpr double sampleRate = 48000.0;
// 256 samples at 48000 Hz are about 5.3 ms of audio.
constexpr int blockSize = 256;
// A generous bound for a failure only; the tests wait on conditions.
constexpr int patienceMs = 60000;

// Plays the DI and remembers it. The copies grow by one block per playBlock whether or not a take
// is running, so they match a take from sample 0 only if it started before the first block.
struct AmpRig
{
    // The number of DI channels given here must be the one later passed to playBlock and
    // startTakeOf. The layout is set before the preparation, so the processor is prepared for the
    // channels it will get.
    explicit AmpRig (int diChannels = 1)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (diChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        processor.setBusesLayout (layout);
        // As a host does: the rate it reports, then the preparation.
        processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
    }

    // One block of the DI from `position` through the processor, as the standalone's callback
    // plays it, and into the recorder. Keeps what went in and what came out.
    void playBlock (TakeRecorder& recorder, int diChannels = 1)
    {
        // The DI has a buffer of its own because the processor overwrites its input with the
        // stereo output in place. With a mono DI the second channel goes in as zeros.
        juce::AudioBuffer<float> di (diChannels, blockSize), buffer (2, blockSize);
        buffer.clear();

        for (int channel = 0; channel < diChannels; ++channel)
            for (int i = 0; i < blockSize; ++i)
                di.setSample (channel, i, gravlok_test::diSample (position + i, channel));

        for (int channel = 0; channel < diChannels; ++channel)
            buffer.copyFrom (channel, 0, di, channel, 0, blockSize);

        processor.processBlock (buffer, midi);
        recorder.push (di.getArrayOfReadPointers(), diChannels, buffer.getArrayOfReadPointers(), 2, blockSize);
        append (played, di);
        append (output, buffer);
        // Carried on from block to block, so the DI is one continuous signal and a lost or
        // repeated block shows up as a mismatch in the file.
        position += blockSize;
    }

    static void append (juce::AudioBuffer<float>& all, const juce::AudioBuffer<float>& block)
    {
        const auto start = all.getNumSamples();
        // The true keeps what is already there. The third block of 256 starts at sample 512 and
        // makes the buffer 768 long; the first one also gives the empty buffer its channel count.
        all.setSize (block.getNumChannels(), start + block.getNumSamples(), true);

        for (int channel = 0; channel < block.getNumChannels(); ++channel)
            all.copyFrom (channel, start, block, channel, 0, block.getNumSamples());
    }

    KorvaxAmpProcessor processor;
    juce::MidiBuffer midi;
    juce::int64 position = 0;
    juce::AudioBuffer<float> played, output;
};

TakeRecorder::Options inFolder (const juce::File& folder)
{
    TakeRecorder::Options options;
    // Holds its own copy of the path, so the options do not depend on the caller's File.
    options.folder = [where = folder] { return where; };
    return options;
}

// Equal sample for sample over the first `length` samples of `from` (at an offset into it).
void expectSamplesEqual (const juce::AudioBuffer<float>& file, const juce::AudioBuffer<float>& from, int offset, int length)
{
    // The loop below reads both buffers by the file's channel count, so the counts must match. A
    // failed check leaves this helper only, not the calling test.
    ASSERT_EQ (file.getNumChannels(), from.getNumChannels());
    // The file may be longer than the compared part, so callers that need an exact length check it
    // themselves.
    ASSERT_GE (file.getNumSamples(), length);

    // Compares exactly, with no tolerance, and stops at the first difference, so a shifted file
    // gives one message instead of thousands.
    for (int channel = 0; channel < file.getNumChannels(); ++channel)
        for (int i = 0; i < length; ++i)
            if (file.getSample (channel, i) != from.getSample (channel, offset + i))
                FAIL() << "channel " << channel << ", sample " << i << ": " << file.getSample (channel, i) << " in the file, "
                       << from.getSample (channel, offset + i) << " played";
}

// A stream to the file that, on the test's word, holds every write until released, as a stalled
// disk does, or refuses every write past a size, as a full one does.
class TroubledStream : public juce::OutputStream
{
public:
    // Controls held by the test and read by the writing side. Streams keep a reference to it, so
    // it has to outlive the recorder that owns them.
    struct Trouble
    {
        std::atomic<bool> stalled { false };
        // The true makes it a manual-reset event: one signal releases the streams of both files
        // and stays set for later writes.
        juce::WaitableEvent released { true };
        // Applies to each file by itself, since every stream compares its own position. It is not
        // atomic, so it has to be set before the take starts.
        juce::int64 sizeLimit = std::numeric_limits<juce::int64>::max();
    };

    TroubledStream (const juce::File& file, Trouble& troubleToUse)
        : stream (file),
          trouble (troubleToUse)
    {
    }

    bool openedOk() const { return stream.openedOk(); }
    void flush() override { stream.flush(); }
    bool setPosition (juce::int64 position) override { return stream.setPosition (position); }
    juce::int64 getPosition() override { return stream.getPosition(); }

    // A write that would pass the limit is refused whole: with a limit of 100000, 4096 bytes at
    // position 98000 would end at 102096, so nothing is written. Rewriting the header at the start
    // of the file ends far below the limit and still succeeds.
    bool write (const void* data, size_t bytes) override
    {
        if (trouble.stalled.load())
            trouble.released.wait (-1);

        if (stream.getPosition() + static_cast<juce::int64> (bytes) > trouble.sizeLimit)
            return false;

        return stream.write (data, bytes);
    }

private:
    juce::FileOutputStream stream;
    Trouble& trouble;
};

TakeRecorder::Options troubled (const juce::File& folder, TroubledStream::Trouble& trouble)
{
    auto options = inFolder (folder);
    options.openStream = [&trouble] (const juce::File& file) -> std::unique_ptr<juce::OutputStream>
    {
        auto stream = std::make_unique<TroubledStream> (file, trouble);
        // A null stream is how the recorder learns that the file cannot be written.
        return stream->openedOk() ? std::move (stream) : nullptr;
    };
    return options;
}

// Plays blocks until the take has stopped by itself; false if it never does.
bool playUntilTheTakeStops (AmpRig& rig, TakeRecorder& recorder)
{
    // Blocks are played as fast as the processor allows, not in real time, so the bound is on the
    // waiting time and not on the amount of audio.
    const auto deadline = juce::Time::getMillisecondCounter() + patienceMs;

    while (recorder.isRecording())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;

        rig.playBlock (recorder);
        // Gives other threads, such as the one writing the take, a chance to run between blocks.
        std::this_thread::yield();
    }

    return true;
}
} // namespace

TEST (TakeFolder, FollowsTheXdgMusicFolderElseTheHomesMusicFolder)
{
    // The home folder, the variable and the file's contents are all passed in, so the cases depend
    // on neither the real environment nor an existing folder.
    const juce::File home ("/home/player");
    struct Case
    {
        const char* variable;
        const char* userDirs;
        const char* expected;
    };
    // The variable wins over the user-dirs text when both are usable, and $HOME is expanded in
    // either. In the last case "music" is relative and XDG_MUSIC_DIRS is a different key, so both
    // are passed over and the home's Music folder is left.
    const Case cases[] = {
        { "", "", "/home/player/Music/Gravlok" },
        { "/srv/tunes", "XDG_MUSIC_DIR=\"$HOME/Musik\"", "/srv/tunes/Gravlok" },
        { "$HOME/Takes", "", "/home/player/Takes/Gravlok" },
        { "", "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_MUSIC_DIR=\"$HOME/Musik\"\n",
          "/home/player/Musik/Gravlok" },
        { "", "XDG_MUSIC_DIR=\"/data/music\"", "/data/music/Gravlok" },
        // The home folder itself means the user has no music folder; relative paths mean nothing.
        { "", "XDG_MUSIC_DIR=\"$HOME/\"", "/home/player/Music/Gravlok" },
        { "music", "XDG_MUSIC_DIRS=\"$HOME/Other\"", "/home/player/Music/Gravlok" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (amp_ui::take_folder::resolve (home, c.variable, c.userDirs).getFullPathName(), juce::String (c.expected))
            << "variable \"" << c.variable << "\", user dirs \"" << c.userDirs << "\"";
}

TEST (TakeFolder, NamesATakeByItsStartAndNeverReusesAnExistingFile)
{
    const juce::TemporaryFile folderFile;
    const auto& folder = folderFile.getFile();
    ASSERT_TRUE (folder.createDirectory());
    // JUCE counts months from zero, so 0 is January and appears as "01" in the name.
    const juce::Time start (2027, 0, 4, 21, 7, 9);

    const auto first = amp_ui::take_folder::freeNames (folder, start);
    EXPECT_EQ (first.name, "2027-01-04 21-07-09");
    EXPECT_EQ (first.di.getFileName(), "2027-01-04 21-07-09 DI.wav");
    EXPECT_EQ (first.amp.getFileName(), "2027-01-04 21-07-09 Amp.wav");
    EXPECT_EQ (first.preset.getFileName(), "2027-01-04 21-07-09.gravlokpreset");

    // Any one of the three files taken moves the take on to the next suffix.
    ASSERT_TRUE (first.preset.replaceWithText ("kept"));
    const auto second = amp_ui::take_folder::freeNames (folder, start);
    // Suffixes begin at (2); the first take of a second has none.
    EXPECT_EQ (second.name, "2027-01-04 21-07-09 (2)");
    ASSERT_TRUE (second.amp.replaceWithText ("kept"));
    // Only the Amp file of the second name exists, yet the whole name counts as taken.
    EXPECT_EQ (amp_ui::take_folder::freeNames (folder, start).name, "2027-01-04 21-07-09 (3)");
    folder.deleteRecursively();
}

// Gives each test a folder path of its own, two levels below a path that does not exist yet, and
// removes that folder afterwards whether the test passed or not. The folder is built from the
// temporary file's path, so it has to be declared after it.
class TakeOfTheProcessor : public ::testing::Test
{
protected:
    void TearDown() override { folder.deleteRecursively(); }

    juce::TemporaryFile folderFile;
    // Not made beforehand: the first take makes it.
    juce::File folder = folderFile.getFile().getChildFile ("Music").getChildFile ("Gravlok");
};

TEST_F (TakeOfTheProcessor, HoldsTheDiAsPlayedTheOutputAlignedWithItAndTheSoundItWasPlayedWith)
{
    for (const auto diChannels : { 1, 2 })
    {
        SCOPED_TRACE (juce::String (diChannels) + "-channel DI");
        AmpRig rig (diChannels);
        // Parameter values are set here on the 0 to 1 scale, while the preset is compared below
        // with the parameter's raw value.
        rig.processor.apvts.getParameter ("kx_gain")->setValueNotifyingHost (0.8f);
        const auto latency = rig.processor.getLatencySamples();
        ASSERT_GT (latency, 0) << "the alignment is only tested with a processor delay";

        TakeRecorder recorder (inFolder (folder));
        ASSERT_TRUE (amp_ui::startTakeOf (recorder, rig.processor, diChannels)) << recorder.getLastFailure();
        // Copied, so the paths stay at hand after the take has ended.
        const auto files = *recorder.getTakeFiles();

        // More than a second, so the writer's periodic header update runs in between.
        for (int block = 0; block < 300; ++block)
            rig.playBlock (recorder, diChannels);

        EXPECT_TRUE (recorder.isRecording());
        // 300 blocks of 256 samples are 76800 samples, which is 1.6 seconds.
        EXPECT_NEAR (recorder.getTakeSeconds(), 300.0 * blockSize / sampleRate, 1.0e-9);
        recorder.stop();
        ASSERT_TRUE (recorder.waitUntilWritten (patienceMs));
        EXPECT_TRUE (recorder.getLastFailure().isEmpty()) << recorder.getLastFailure();

        double rate = 0.0;
        const auto di = gravlok_test::readWav (files.di, &rate);
        const auto amp = gravlok_test::readWav (files.amp);
        ASSERT_NE (di, nullptr);
        ASSERT_NE (amp, nullptr);
        EXPECT_EQ (rate, sampleRate);
        EXPECT_EQ (di->getNumSamples(), rig.played.getNumSamples());
        expectSamplesEqual (*di, rig.played, 0, rig.played.getNumSamples());
        // The output's first samples are the processor's delay: the file starts after them.
        EXPECT_EQ (amp->getNumSamples(), rig.output.getNumSamples() - latency);
        // Leaving out the delay lines the two files up: sample 0 of the Amp file is the
        // processor's answer to sample 0 of the DI. With a delay of 100 samples the file would
        // start at output sample 100 and hold 76700.
        expectSamplesEqual (*amp, rig.output, latency, rig.output.getNumSamples() - latency);

        const auto document = files.preset.loadFileAsString();
        const auto preset =
            amp_ui::Preset::fromDocument (document.toRawUTF8(), static_cast<int> (document.getNumBytesAsUTF8()), {});
        ASSERT_TRUE (preset.has_value());
        // The preset carries the take's own name, so it can be matched with the two WAV files.
        EXPECT_EQ (preset->getName(), files.name);
        EXPECT_FLOAT_EQ (preset->getValues().at ("kx_gain"), rig.processor.apvts.getRawParameterValue ("kx_gain")->load());
    }
}

TEST_F (TakeOfTheProcessor, AFolderThatCannotBeMadeRefusesTheTakeWithAMessage)
{
    // A regular file where a folder has to be: even root cannot make the folder.
    ASSERT_TRUE (folderFile.getFile().replaceWithText ("not a folder"));
    AmpRig rig;
    TakeRecorder recorder (inFolder (folderFile.getFile().getChildFile ("Gravlok")));

    EXPECT_FALSE (amp_ui::startTakeOf (recorder, rig.processor, 1));
    EXPECT_TRUE (recorder.getLastFailure().contains ("cannot be created")) << recorder.getLastFailure();
    EXPECT_FALSE (recorder.isRecording());
    // Playing goes on after the refusal, and pushing without a take must not touch the file that
    // stands in the way.
    rig.playBlock (recorder);
    EXPECT_EQ (folderFile.getFile().loadFileAsString(), "not a folder");
}

TEST_F (TakeOfTheProcessor, AFileThatCannotBeOpenedRefusesTheTakeAndLeavesNothingBehind)
{
    AmpRig rig;
    auto options = inFolder (folder);
    // Every open fails, though the folder itself can be made.
    options.openStream = [] (const juce::File&) -> std::unique_ptr<juce::OutputStream> { return nullptr; };
    TakeRecorder recorder (options);

    EXPECT_FALSE (amp_ui::startTakeOf (recorder, rig.processor, 1));
    EXPECT_TRUE (recorder.getLastFailure().contains ("cannot be written")) << recorder.getLastFailure();
    // Counts files and folders, so neither a half-made WAV nor the preset may be left.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST_F (TakeOfTheProcessor, AStalledDiskOverflowsTheFifoWhichStopsTheTakeWithAMessageAndValidFiles)
{
    TroubledStream::Trouble trouble;
    auto options = troubled (folder, trouble);
    // 0.1 seconds are 4800 samples, fewer than 19 blocks, so the overflow comes soon after the
    // writer stalls.
    options.fifoSeconds = 0.1;
    AmpRig rig;
    TakeRecorder recorder (options);
    ASSERT_TRUE (amp_ui::startTakeOf (recorder, rig.processor, 1)) << recorder.getLastFailure();
    const auto files = *recorder.getTakeFiles();
    // The stall begins only after the start, so opening the files is not held up. The event is
    // cleared before the flag is set, so a write that sees the flag finds no old signal to let it
    // through.
    trouble.released.reset();
    trouble.stalled.store (true);

    ASSERT_TRUE (playUntilTheTakeStops (rig, recorder));
    EXPECT_TRUE (recorder.getLastFailure().contains ("did not keep up")) << recorder.getLastFailure();
    // Rounded rather than cut off, because a count divided by the rate and multiplied back can
    // land just below the whole number.
    const auto kept = static_cast<int> (std::llround (recorder.getTakeSeconds() * sampleRate));
    EXPECT_GT (kept, 0);
    EXPECT_LT (kept, rig.played.getNumSamples()) << "the block that did not fit is not in the take";

    // The flag is cleared before the signal, so a write that comes later does not wait at all, and
    // one already waiting is woken.
    trouble.stalled.store (false);
    trouble.released.signal();
    ASSERT_TRUE (recorder.waitUntilWritten (patienceMs));

    // Everything up to the overflow is there, nothing after it.
    const auto di = gravlok_test::readWav (files.di);
    ASSERT_NE (di, nullptr);
    EXPECT_EQ (di->getNumSamples(), kept);
    expectSamplesEqual (*di, rig.played, 0, kept);
    const auto amp = gravlok_test::readWav (files.amp);
    ASSERT_NE (amp, nullptr);
    // The Amp file stays shorter by the processor's delay even when the take was cut off.
    EXPECT_EQ (amp->getNumSamples(), kept - rig.processor.getLatencySamples());
}

TEST_F (TakeOfTheProcessor, AFullDiskStopsTheTakeWithAMessageWhileAudioGoesOnAndLeavesValidFiles)
{
    TroubledStream::Trouble trouble;
    // A limit in bytes: a mono DI at 4 bytes a sample reaches it before 25000 samples, about half
    // a second.
    trouble.sizeLimit = 100000;
    AmpRig rig;
    TakeRecorder recorder (troubled (folder, trouble));
    ASSERT_TRUE (amp_ui::startTakeOf (recorder, rig.processor, 1)) << recorder.getLastFailure();
    const auto files = *recorder.getTakeFiles();

    ASSERT_TRUE (playUntilTheTakeStops (rig, recorder));
    EXPECT_TRUE (recorder.getLastFailure().contains ("disk full")) << recorder.getLastFailure();
    ASSERT_TRUE (recorder.waitUntilWritten (patienceMs));

    // The processor played on: its output after the failure is still sound.
    rig.playBlock (recorder);
    // Looks at the last block alone, since earlier output would hide a processor that went silent
    // after the failure.
    EXPECT_GT (rig.output.getMagnitude (0, rig.output.getNumSamples() - blockSize, blockSize), 0.0f);

    const auto di = gravlok_test::readWav (files.di);
    ASSERT_NE (di, nullptr);
    EXPECT_GT (di->getNumSamples(), 0);
    // Where exactly the disk filled up is not fixed, so the length is only bounded by the limit,
    // and the samples that are there must match what was played.
    EXPECT_LE (di->getNumSamples() * 4, trouble.sizeLimit);
    expectSamplesEqual (*di, rig.played, 0, di->getNumSamples());
    EXPECT_NE (gravlok_test::readWav (files.amp), nullptr);
}

// JACK restarts its client whenever the ports' connections change.
TEST_F (TakeOfTheProcessor, GoesOnThroughADeviceRestartAndStopsWithAMessageWhenTheFormatChanged)
{
    AmpRig rig;
    TakeRecorder recorder (inFolder (folder));
    ASSERT_TRUE (amp_ui::startTakeOf (recorder, rig.processor, 1)) << recorder.getLastFailure();
    rig.playBlock (recorder);

    // The same rate and channel count as the take was started with, so the take has to carry on.
    recorder.deviceStarted (sampleRate, 1);
    rig.playBlock (recorder);
    EXPECT_TRUE (recorder.isRecording());

    // One case changes the rate alone and the other the channel count alone, so each is shown to
    // end a take by itself.
    for (const auto& [rate, channels] : { std::pair { 44100.0, 1 }, std::pair { sampleRate, 2 } })
    {
        recorder.deviceStarted (rate, channels);
        EXPECT_FALSE (recorder.isRecording()) << rate << " Hz, " << channels << " channels";
        EXPECT_TRUE (recorder.getLastFailure().contains ("changed")) << recorder.getLastFailure();
        ASSERT_TRUE (recorder.waitUntilWritten (patienceMs));
        // Starts the next take in the original format, so the second case finds one running; the
        // last one is stopped after the loop.
        ASSERT_TRUE (amp_ui::startTakeOf (recorder, rig.processor, 1)) << recorder.getLastFailure();
    }

    recorder.stop();
    ASSERT_TRUE (recorder.waitUntilWritten (patienceMs));
}

TEST_F (TakeOfTheProcessor, AKilledRecorderLeavesFilesThatJuceAndSoxRead)
{
    juce::ChildProcess child;
    // The take is written by a separate program, so that killing it ends the recording without any
    // destructor or closing step being run.
    ASSERT_TRUE (child.start (juce::StringArray { TAKE_WRITER_CHILD, folder.getFullPathName() }, juce::ChildProcess::wantStdOut));

    // The first line is the DI file's path, once the take runs.
    juce::String path;
    char character = 0;

    // Read one character at a time, so the loop ends at the line break without waiting for more
    // output. It also ends when the child has nothing left to give.
    while (child.readProcessOutput (&character, 1) == 1 && character != '\n')
        path += juce::String::charToString (character);

    const juce::File diFile (path);
    ASSERT_TRUE (diFile.existsAsFile()) << path;

    // Killed once its header tells of a second of audio: the take is well under way.
    const auto deadline = juce::Time::getMillisecondCounter() + patienceMs;
    // A reader takes the length from the WAV header, so this grows only when the recorder updates
    // the header, not with each block written.
    juce::int64 headerLength = 0;

    while (headerLength < 48000 && juce::Time::getMillisecondCounter() < deadline)
    {
        // The file is read while the child is writing it. A reading that fails keeps the last
        // known length, and the loop tries again.
        if (const auto di = gravlok_test::readWav (diFile))
            headerLength = di->getNumSamples();

        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }

    ASSERT_TRUE (child.kill());
    // The files are read only once the process is gone, so they can no longer change.
    child.waitForProcessToFinish (patienceMs);
    ASSERT_GE (headerLength, 48000) << "the header never told of a second of audio";

    const auto ampFile = diFile.getSiblingFile (diFile.getFileName().replace (" DI.wav", " Amp.wav"));

    for (const auto& file : { diFile, ampFile })
    {
        SCOPED_TRACE (file.getFileName().toStdString());
        const auto read = gravlok_test::readWav (file);
        ASSERT_NE (read, nullptr);
        // The length waited for was that of the DI file. The Amp file may be somewhat behind it,
        // hence the 512 samples of slack.
        EXPECT_GE (read->getNumSamples(), 48000 - 512);

        juce::ChildProcess sox;
        // With -n sox writes no audio, and stat has it read the whole file and report on it. The
        // report goes to the error stream, so both streams are captured.
        ASSERT_TRUE (sox.start (juce::StringArray { "sox", file.getFullPathName(), "-n", "stat" },
                                juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
        const auto report = sox.readAllProcessOutput();
        EXPECT_EQ (sox.getExitCode(), 0u) << report;
        EXPECT_TRUE (report.contains ("Samples read")) << report;
    }

    const auto di = gravlok_test::readWav (diFile);
    // The child's audio was not kept here, but its DI comes from the same function starting at
    // sample 0, so the expected signal can be generated again.
    juce::AudioBuffer<float> expected (1, di->getNumSamples());

    for (int i = 0; i < expected.getNumSamples(); ++i)
        expected.setSample (0, i, gravlok_test::diSample (i, 0));

    expectSamplesEqual (*di, expected, 0, expected.getNumSamples());
}

TEST (TakeRecorderRealTime, PushingIntoATakeMakesNoHeapCallAndTakesNoLock)
{
    const juce::TemporaryFile folderFile;
    const auto& folder = folderFile.getFile();
    AmpRig rig;
    TakeRecorder recorder (inFolder (folder));
    ASSERT_TRUE (amp_ui::startTakeOf (recorder, rig.processor, 1)) << recorder.getLastFailure();

    juce::AudioBuffer<float> di (1, blockSize), out (2, blockSize);
    di.clear();
    out.clear();
    // A first push outside the count, so that anything done only once per take is not measured.
    recorder.push (di.getArrayOfReadPointers(), 1, out.getArrayOfReadPointers(), 2, blockSize);

    size_t heapCalls = 0, locks = 0;
    {
        gravlok_test::ScopedHeapCallCounter heap;
        gravlok_test::ScopedLockCounter lockCounter;

        // The 16 blocks are pushed without a pause, 4096 samples or about 85 ms of audio, so the
        // recorder has to take them in faster than real time.
        for (int block = 0; block < 16; ++block)
            recorder.push (di.getArrayOfReadPointers(), 1, out.getArrayOfReadPointers(), 2, blockSize);

        // Taken before the counters go out of scope, and checked only afterwards, so the checks
        // cannot add to the counts.
        heapCalls = heap.calls();
        locks = lockCounter.locks();
    }

    EXPECT_EQ (heapCalls, 0u);
    EXPECT_EQ (locks, 0u);
    recorder.stop();
    ASSERT_TRUE (recorder.waitUntilWritten (patienceMs));
    // One uncounted and 16 counted blocks, 4352 samples. The full length shows that the counted
    // pushes were really recorded and not turned away.
    EXPECT_EQ (gravlok_test::readWav (recorder.getTakeFiles()->di)->getNumSamples(), 17 * blockSize);
    folder.deleteRecursively();
}
