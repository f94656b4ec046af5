/*
 * Runs one take at a time between the message thread and the audio callback. start() prepares the
 * preset, files and writer and publishes the writer through live last; from then on push() feeds
 * its FIFO. The audio and device threads only raise flags when something goes wrong, and
 * isRecording() turns those into an ended take, so it has to be called regularly. Ending a take
 * withdraws the pointer first and then leaves the writer to finish on its own thread.
 */
#include "app/TakeRecorder.h"

#include <cmath>
#include <thread>

namespace amp_ui
{

TakeRecorder::TakeRecorder()
    : TakeRecorder (Options {})
{
}

TakeRecorder::TakeRecorder (Options optionsToUse)
    : options (std::move (optionsToUse))
{
}

TakeRecorder::~TakeRecorder()
{
    stop();
}

void TakeRecorder::setOptions (Options newOptions)
{
    jassert (live.load() == nullptr);
    options = std::move (newOptions);
}

bool TakeRecorder::start (const TakeFormat& requested, const SavePreset& savePreset)
{
    if (isRecording())
        return true;

    // Replacing a writer that is still busy would block here, since its destructor waits for its
    // thread.
    if (writer != nullptr && ! writer->isClosed())
    {
        lastFailure = "Cannot record yet: the last take is still being written.";
        return false;
    }

    writer.reset();
    files.reset();
    lastFailure = {};

    const auto rate = requested.sampleRate;

    // Written as a negation so that NaN is refused along with zero and negative rates.
    if (! (rate > 0.0))
    {
        lastFailure = "Cannot record: the audio device is not running.";
        return false;
    }

    const auto folder = options.folder();

    if (! folder.isDirectory() && ! folder.createDirectory())
    {
        lastFailure = "Cannot record: the folder " + folder.getFullPathName() + " cannot be created.";
        return false;
    }

    const auto names = take_folder::freeNames (folder, juce::Time::getCurrentTime());

    if (const auto problem = savePreset (folder, names.name); problem.isNotEmpty())
    {
        lastFailure = "Cannot record: " + problem;
        return false;
    }

    const TakeFormat format { rate, std::clamp (requested.diChannels, 1, 2), std::max (0, requested.latencySamples) };
    // 10 s at 48000 Hz gives 480000 frames; the max below keeps at least one.
    const auto capacity = static_cast<int> (std::ceil (options.fifoSeconds * rate));
    auto next = std::make_unique<TakeWriter> (names, format, std::max (capacity, 1), options.openStream);

    if (const auto problem = next->openFailure(); problem.isNotEmpty())
    {
        // The writer goes first, so a file it did open is closed before it is deleted. The preset
        // goes too, and a refused start leaves none of the three behind.
        next.reset();

        for (const auto& file : { names.di, names.amp, names.preset })
            file.deleteFile();

        lastFailure = problem;
        return false;
    }

    sampleRate = rate;
    files = names;
    // All of this is reset before live is set, because the other threads look at it once they see
    // a take.
    overflowed.store (false);
    formatChanged.store (false);
    takeRate.store (rate);
    takeDiChannels.store (format.diChannels);
    framesPushed.store (0);
    next->start();
    writer = std::move (next);
    live.store (writer.get());
    return true;
}

void TakeRecorder::stop()
{
    endTake ({});
}

bool TakeRecorder::isRecording()
{
    if (live.load() == nullptr)
        return false;

    if (overflowed.load())
        endTake ("Recording stopped: the disk did not keep up and the take's buffer of " + juce::String (options.fifoSeconds, 1)
                 + " s ran over. The files hold the take up to that point.");
    else if (formatChanged.load())
        endTake ("Recording stopped: the audio device changed its sample rate or the guitar input changed. "
                 "The files hold the take up to that point.");
    else if (writer->hasFailed())
        endTake (writer->failureText());

    return live.load() != nullptr;
}

double TakeRecorder::getTakeSeconds() const noexcept
{
    // The count survives the end of a take, so the last length stays readable. Before the first
    // take the rate is 48000, which avoids a division by zero.
    return static_cast<double> (framesPushed.load()) / sampleRate;
}

juce::String TakeRecorder::getLastFailure() const
{
    // A take stopped by the user has no reason stored, yet its writer can still fail on the last
    // frames.
    if (lastFailure.isEmpty() && writer != nullptr && writer->hasFailed())
        return writer->failureText();

    return lastFailure;
}

bool TakeRecorder::waitUntilWritten (int timeoutMs)
{
    return writer == nullptr || writer->waitUntilClosed (timeoutMs);
}

void TakeRecorder::endTake (const juce::String& reason)
{
    if (live.load() == nullptr)
        return;

    // No push may follow finish(), or its frames could miss the writer's last drain.
    detachFromAudio();
    writer->finish();
    lastFailure = reason;
}

void TakeRecorder::detachFromAudio() noexcept
{
    // After this no push touches the take: one that had seen it has finished with it.
    live.store (nullptr);

    // push() sets pushing before it reads live, and here live is cleared before pushing is read.
    // With the atomics' default sequential order, either that push sees null or this loop waits
    // for it.
    while (pushing.load())
        std::this_thread::yield();
}

void TakeRecorder::push (const float* const* di, int numDi, const float* const* out, int numOut, int numSamples) noexcept
{
    if (numDi < 1 || numOut < 1 || numSamples <= 0)
        return;

    pushing.store (true);

    // After one refused block the rest are refused too, even if room comes back, so the files have
    // no gap inside.
    if (auto* take = live.load(); take != nullptr && ! overflowed.load() && ! take->hasFailed())
    {
        // A single channel is passed twice, because the FIFO takes two of each.
        const float* diPair[2] = { di[0], di[numDi > 1 ? 1 : 0] };
        const float* outPair[2] = { out[0], out[numOut > 1 ? 1 : 0] };

        if (take->getFifo().push (diPair, outPair, numSamples))
            framesPushed.fetch_add (numSamples);
        else
            overflowed.store (true);
    }

    pushing.store (false);
}

void TakeRecorder::deviceStarted (double deviceRate, int diChannels) noexcept
{
    if (live.load() != nullptr && (deviceRate != takeRate.load() || diChannels != takeDiChannels.load()))
        formatChanged.store (true);
}

} // namespace amp_ui
