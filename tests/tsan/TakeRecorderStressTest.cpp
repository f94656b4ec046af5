// Built with ThreadSanitizer: an audio thread pushes blocks without a pause while the message
// thread starts and stops takes as fast as it can and asks for their state, as the window's REC
// button and timer do; some takes have a FIFO so small that it runs over. Any race is reported by
// the sanitizer, which fails the test; the test itself checks that every take's files hold one
// unbroken run of the audio thread's samples, the DI and the output side by side.

#include "app/TakeRecorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
constexpr int blockSize = 64;
constexpr int latency = 3;

std::unique_ptr<juce::AudioBuffer<float>> readWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));

    if (reader == nullptr)
        return nullptr;

    auto buffer = std::make_unique<juce::AudioBuffer<float>> (static_cast<int> (reader->numChannels),
                                                              static_cast<int> (reader->lengthInSamples));
    reader->read (buffer.get(), 0, buffer->getNumSamples(), 0, true, true);
    return buffer;
}
} // namespace

TEST (TakeRecorderUnderTsan, TakesStartedStoppedAndOverrunMeetTheAudioThreadWithoutARace)
{
    const juce::TemporaryFile folderFile;
    const auto& folder = folderFile.getFile();

    amp_ui::TakeRecorder::Options options;
    options.folder = [where = folder] { return where; };
    // Small enough for a stalled writer to overrun now and then.
    options.fifoSeconds = 0.05;
    amp_ui::TakeRecorder recorder (options);

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };

    // Sample n of the stream is n (exact in a float far beyond this test's length) in the DI
    // and -n in the output.
    std::thread audio (
        [&]
        {
            std::vector<float> di (blockSize), out (blockSize);
            float next = 0.0f;

            while (running.load())
            {
                for (int i = 0; i < blockSize; ++i)
                {
                    di[static_cast<size_t> (i)] = next;
                    out[static_cast<size_t> (i)] = -next;
                    next += 1.0f;
                }

                const float* diChannels[] = { di.data() };
                const float* outChannels[] = { out.data(), out.data() };

                if (recorder.isTakeLive())
                    recorder.push (diChannels, 1, outChannels, 2, blockSize);

                blocks.fetch_add (1);
                std::this_thread::yield();
            }
        });

    std::vector<amp_ui::TakeFiles> takes;
    int overrun = 0;
    const auto savePreset = [] (const juce::File& where, const juce::String& name)
    { return where.getChildFile (name + ".gravlokpreset").replaceWithText ("sound") ? juce::String() : juce::String ("no"); };

    for (int take = 0; take < 40; ++take)
    {
        ASSERT_TRUE (recorder.waitUntilWritten (60000));
        ASSERT_TRUE (recorder.start ({ 48000.0, 1, latency }, savePreset)) << recorder.getLastFailure();
        takes.push_back (*recorder.getTakeFiles());

        const auto until = blocks.load() + 20 + take % 7 * 10;

        while (blocks.load() < until && recorder.isRecording())
            (void) recorder.getTakeSeconds();

        recorder.stop();
        overrun += recorder.getLastFailure().isNotEmpty() ? 1 : 0;
    }

    running.store (false);
    audio.join();
    // How many stopped by themselves depends on the machine's pace; the count is only reported.
    RecordProperty ("overrunTakes", overrun);
    ASSERT_TRUE (recorder.waitUntilWritten (60000));

    for (const auto& take : takes)
    {
        SCOPED_TRACE (take.name.toStdString());
        const auto di = readWav (take.di);
        const auto amp = readWav (take.amp);
        ASSERT_NE (di, nullptr);
        ASSERT_NE (amp, nullptr);

        if (di->getNumSamples() == 0)
            continue;

        const auto first = di->getSample (0, 0);
        EXPECT_EQ (amp->getNumSamples(), std::max (0, di->getNumSamples() - latency));

        for (int i = 0; i < di->getNumSamples(); ++i)
            ASSERT_EQ (di->getSample (0, i), first + static_cast<float> (i)) << "DI sample " << i;

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < amp->getNumSamples(); ++i)
                ASSERT_EQ (amp->getSample (channel, i), -(first + static_cast<float> (i + latency))) << "Amp sample " << i;
    }

    folder.deleteRecursively();
}
