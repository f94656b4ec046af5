#pragma once

#include "app/TakeFifo.h"
#include "app/TakeFolder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace amp_ui
{

struct TakeFormat
{
    double sampleRate = 48000.0;
    int diChannels = 1;
    // The processor's delay: the output's first samples answer no DI sample yet, and are dropped
    // so that the Amp file lines up with the DI file.
    int latencySamples = 0;
};

// The stream a take file is written through; null when it cannot be opened.
using OpenTakeStream = std::function<std::unique_ptr<juce::OutputStream> (const juce::File&)>;

// One take's two WAV files (32-bit float) and the thread "Gravlok take writer" that drains the
// take's FIFO into them. Their headers are brought up to date every second, so files left by a
// process that was killed read with at most the last second missing. A failed write stops the
// writing; the headers then still describe what was written.
class TakeWriter : private juce::Thread
{
public:
    // Opens both files; check openFailure() before start().
    TakeWriter (const TakeFiles& files, const TakeFormat& format, int fifoFrames, const OpenTakeStream& openStream);
    ~TakeWriter() override;

    juce::String openFailure() const { return failureText(); }

    void start();
    TakeFifo& getFifo() noexcept { return fifo; }

    // Once nothing pushes any more: writes what the FIFO holds, then closes the files.
    void finish();
    bool waitUntilClosed (int timeoutMs);
    bool isClosed() const noexcept { return closed.load(); }

    // Whether writing failed; the take's files are closed as far as they were written.
    bool hasFailed() const noexcept { return failed.load(); }
    juce::String failureText() const;

private:
    void run() override;
    void drain();
    bool writeHeaders();
    void fail (const juce::String& text);

    static constexpr int chunkFrames = 4096;

    TakeFiles files;
    TakeFormat format;
    TakeFifo fifo;
    std::unique_ptr<juce::AudioFormatWriter> diWriter, ampWriter;
    juce::AudioBuffer<float> chunk { TakeFifo::channelsPerFrame, chunkFrames };
    juce::int64 ampFramesToDrop = 0;

    std::atomic<bool> failed { false };
    std::atomic<bool> closed { false };
    mutable std::mutex failureMutex;
    juce::String failure;
};

} // namespace amp_ui
