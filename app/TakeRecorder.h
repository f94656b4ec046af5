#pragma once

#include "app/TakeFolder.h"
#include "app/TakeWriter.h"

#include <atomic>
#include <memory>
#include <optional>

namespace amp_ui
{

// The standalone's recorder: a take is the DI the processor hears (after the input routing,
// before its input gain) and the output it plays, each in a WAV file, with the sound it was
// played with as a preset file beside them. The audio callback hands both to push(), which only
// copies them into the take's FIFO; the take's writer thread writes the files.
class TakeRecorder
{
public:
    struct Options
    {
        std::function<juce::File()> folder = take_folder::forCurrentUser;
        OpenTakeStream openStream = [] (const juce::File& file) -> std::unique_ptr<juce::OutputStream>
        {
            auto stream = std::make_unique<juce::FileOutputStream> (file);
            return stream->openedOk() ? std::move (stream) : nullptr;
        };
        // How much the FIFO holds when the disk falls behind, before the take is stopped.
        double fifoSeconds = 10.0;
    };

    TakeRecorder();
    explicit TakeRecorder (Options options);
    ~TakeRecorder();

    // Where and how the next take is written; while no take runs.
    void setOptions (Options newOptions);

    // Writes the take's sound as "<name>.gravlokpreset" into the folder; empty when done, else why not.
    using SavePreset = std::function<juce::String (const juce::File& folder, const juce::String& name)>;

    // Message thread. Starts a take in this format, its sound saved first; false, with the
    // reason in getLastFailure(), when it cannot.
    bool start (const TakeFormat& format, const SavePreset& savePreset);
    void stop();
    // Also ends a take that stopped by itself (the FIFO ran over, a write failed, the device
    // came back at another rate or with another input width), keeping the reason in
    // getLastFailure(). The window asks it on its timer.
    bool isRecording();
    // The running (or last) take's length so far.
    double getTakeSeconds() const noexcept;
    // Why the last take stopped or could not start; empty when it was stopped by the user.
    juce::String getLastFailure() const;
    // The running or last take's files.
    std::optional<TakeFiles> getTakeFiles() const { return files; }
    // Waits until the last take's files are complete; false after timeoutMs.
    bool waitUntilWritten (int timeoutMs);

    // Audio thread: whether push() has a take to feed.
    bool isTakeLive() const noexcept { return live.load() != nullptr; }
    // Audio thread: no allocation, no lock, no system call. di and out hold numDi and numOut
    // channel pointers of numSamples samples.
    void push (const float* const* di, int numDi, const float* const* out, int numOut, int numSamples) noexcept;
    // The device (re)starts, at this rate with this many DI channels (device thread). JACK
    // restarts its client whenever the ports' connections change: a take goes on through that,
    // and ends only when its files could no longer hold what comes.
    void deviceStarted (double deviceRate, int diChannels) noexcept;

private:
    void endTake (const juce::String& reason);
    void detachFromAudio() noexcept;

    Options options;
    std::unique_ptr<TakeWriter> writer;
    std::optional<TakeFiles> files;
    juce::String lastFailure;
    double sampleRate = 48000.0;

    // Shared with the audio thread.
    std::atomic<TakeWriter*> live { nullptr };
    std::atomic<bool> pushing { false };
    std::atomic<bool> overflowed { false };
    std::atomic<bool> formatChanged { false };
    std::atomic<double> takeRate { 0.0 };
    std::atomic<int> takeDiChannels { 0 };
    std::atomic<juce::int64> framesPushed { 0 };
};

} // namespace amp_ui
