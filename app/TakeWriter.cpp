/*
 * Writes a take's DI and output to two WAV files on a thread of its own. The constructor opens
 * both files, so a failure is known before the thread starts; run() then empties the FIFO about
 * every 20 ms until it is asked to finish or a write fails. Failures are kept as a text and a flag
 * for other threads to read, and closed is set once both files are complete.
 */
#include "app/TakeWriter.h"

namespace amp_ui
{
namespace
{
// A running take's headers are renewed this often, so they describe all but about the last second.
constexpr int headerIntervalMs = 1000;

std::unique_ptr<juce::AudioFormatWriter> createWavWriter (const juce::File& file, const OpenTakeStream& openStream,
                                                          double sampleRate, int channels)
{
    auto stream = openStream (file);

    if (stream == nullptr)
        return nullptr;

    // JUCE writes 32-bit WAV as float, so peaks above 1.0 are not clipped.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        juce::WavAudioFormat().createWriterFor (stream.get(), sampleRate, static_cast<unsigned int> (channels), 32, {}, 0));

    // The writer owns the stream from here on.
    if (writer != nullptr)
        (void) stream.release();

    return writer;
}
} // namespace

TakeWriter::TakeWriter (const TakeFiles& takeFiles, const TakeFormat& takeFormat, int fifoFrames,
                        const OpenTakeStream& openStream)
    : juce::Thread ("Gravlok take writer"),
      files (takeFiles),
      format (takeFormat),
      fifo (fifoFrames),
      ampFramesToDrop (std::max (0, takeFormat.latencySamples))
{
    diWriter = createWavWriter (files.di, openStream, format.sampleRate, format.diChannels);

    if (diWriter == nullptr)
    {
        fail ("Cannot record: " + files.di.getFullPathName() + " cannot be written.");
        return;
    }

    ampWriter = createWavWriter (files.amp, openStream, format.sampleRate, 2);

    if (ampWriter == nullptr)
        fail ("Cannot record: " + files.amp.getFullPathName() + " cannot be written.");
}

TakeWriter::~TakeWriter()
{
    // Waits without a limit, since the thread uses this object's members until it ends. Frames
    // still queued are written first.
    signalThreadShouldExit();
    notify();
    waitForThreadToExit (-1);
}

void TakeWriter::start()
{
    startThread();
}

void TakeWriter::finish()
{
    // The flag is set before the wake-up, so the thread finds it on its next round instead of
    // sleeping on.
    signalThreadShouldExit();
    notify();
}

bool TakeWriter::waitUntilClosed (int timeoutMs)
{
    // A thread that was never started also counts as exited, hence the second test.
    return waitForThreadToExit (timeoutMs) && closed.load();
}

juce::String TakeWriter::failureText() const
{
    const std::scoped_lock lock (failureMutex);
    return failure;
}

void TakeWriter::fail (const juce::String& text)
{
    {
        const std::scoped_lock lock (failureMutex);

        // The first failure is kept, as later ones tend to follow from it.
        if (failure.isEmpty())
            failure = text;
    }

    // Set after the text, so whoever sees the flag finds a reason.
    failed.store (true);
}

void TakeWriter::run()
{
    auto lastHeaders = juce::Time::getMillisecondCounter();

    for (;;)
    {
        // Read before draining: once asked to finish, nothing is pushed any more, so the drain
        // after it takes the take's last frames.
        const auto finishing = threadShouldExit();
        drain();

        if (finishing || failed.load())
            break;

        const auto now = juce::Time::getMillisecondCounter();

        // The unsigned difference stays right when the counter wraps: from 4294967000 to 704 is
        // 1000 ms.
        if (now - lastHeaders >= static_cast<juce::uint32> (headerIntervalMs))
        {
            if (! writeHeaders())
                break;

            lastHeaders = now;
        }

        wait (20);
    }

    // Tried after a failure as well, so the headers cover what did get written. closed comes after
    // both resets, because destroying the writers closes the files.
    writeHeaders();
    diWriter.reset();
    ampWriter.reset();
    closed.store (true);
}

void TakeWriter::drain()
{
    fifo.popAll (chunk.getArrayOfWritePointers(), chunkFrames,
                 [this] (const float* const* channels, int count)
                 {
                     // Returning does not stop popAll(): the queue is still emptied, but the
                     // frames are thrown away.
                     if (failed.load())
                         return;

                     if (! diWriter->writeFromFloatArrays (channels, format.diChannels, count))
                     {
                         fail ("Recording stopped: writing " + files.di.getFullPathName()
                               + " failed (is the disk full?). The files hold the take up to that point.");
                         return;
                     }

                     // The output lags the DI by the latency, so that many frames are left off its
                     // start to line the files up. A latency of 700 with chunks of 512 drops 512,
                     // then 188, then none.
                     const auto dropped = static_cast<int> (std::min<juce::int64> (ampFramesToDrop, count));
                     ampFramesToDrop -= dropped;

                     if (dropped == count)
                         return;

                     const float* amp[2] = { channels[2] + dropped, channels[3] + dropped };

                     if (! ampWriter->writeFromFloatArrays (amp, 2, count - dropped))
                         fail ("Recording stopped: writing " + files.amp.getFullPathName()
                               + " failed (is the disk full?). The files hold the take up to that point.");
                 });
}

bool TakeWriter::writeHeaders()
{
    if (diWriter == nullptr || ampWriter == nullptr)
        return false;

    // A WAV writer's flush writes its header for the samples so far and flushes the stream.
    if (diWriter->flush() && ampWriter->flush())
        return true;

    fail ("Recording stopped: the take's files could not be written (is the disk full?). "
          "The files hold the take up to that point.");
    return false;
}

} // namespace amp_ui
