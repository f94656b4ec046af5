// Impulse-response files of arbitrary bytes, through the cabinet's own loading path: the bytes
// are written to a file that DualIRLoader::loadIRFile hands to its worker, which reads and checks
// it, resamples it to the processing rate and builds a convolution engine from it; then blocks are
// processed through whatever plays. The last byte picks the processing rate (44.1, 48, 96 or
// 192 kHz), the bytes before it are the file.
//
// A refused file must leave the slot as it was: the same rate shown, and neither the file's
// name nor its path reported.

#include "dsp/DualIRLoader.h"

#include <juce_core/juce_core.h>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

using amp_dsp::DualIRLoader;
using Slot = DualIRLoader::Slot;

namespace
{
constexpr std::array<double, 4> processingRates { 44100.0, 48000.0, 96000.0, 192000.0 };
constexpr int blockSize = 512;
constexpr int workerTimeoutMs = 60000;

[[noreturn]] void fail (const char* what)
{
    std::fprintf (stderr, "impulse_response fuzzer: %s\n", what);
    std::abort();
}

// A folder in memory for the files, watched with inotify: the worker opening a file is the sign
// that it has taken the request.
class Workspace
{
public:
    Workspace()
        : folder ((juce::File ("/dev/shm").isDirectory() ? juce::File ("/dev/shm")
                                                         : juce::File::getSpecialLocation (juce::File::tempDirectory))
                      .getChildFile ("gravlok_fuzz_ir_" + juce::String (getpid()))),
          watch (inotify_init1 (IN_NONBLOCK | IN_CLOEXEC))
    {
        folder.createDirectory();
        marker = folder.getChildFile ("marker.wav");
        marker.create();

        if (watch < 0 || inotify_add_watch (watch, folder.getFullPathName().toRawUTF8(), IN_OPEN | IN_CLOSE_NOWRITE) < 0)
            fail ("cannot watch the work folder");
    }

    ~Workspace()
    {
        close (watch);
        folder.deleteRecursively();
    }

    juce::File write (const std::uint8_t* data, size_t size)
    {
        const auto file = folder.getChildFile ("ir" + juce::String (++fileCount) + ".wav");
        std::ofstream (file.getFullPathName().toStdString(), std::ios::binary)
            .write (reinterpret_cast<const char*> (data), (std::streamsize) size);
        drainEvents();
        return file;
    }

    const juce::File& emptyMarker() const { return marker; }

    void waitFor (std::uint32_t mask, const juce::File& file)
    {
        const auto name = file.getFileName();

        for (int quietSeconds = 0;;)
        {
            pollfd descriptor { watch, POLLIN, 0 };

            if (poll (&descriptor, 1, 1000) <= 0)
            {
                if (++quietSeconds * 1000 >= workerTimeoutMs)
                    fail ("the loader's worker did not get to a file in time");

                continue;
            }

            if (readEventsLookingFor (mask, name))
                return;
        }
    }

private:
    void drainEvents() { readEventsLookingFor (0, {}); }

    bool readEventsLookingFor (std::uint32_t mask, const juce::String& name)
    {
        alignas (inotify_event) char buffer[4096];
        auto found = false;

        for (;;)
        {
            const auto count = read (watch, buffer, sizeof (buffer));

            if (count <= 0)
                return found;

            for (ssize_t offset = 0; offset < count;)
            {
                const auto* event = reinterpret_cast<const inotify_event*> (buffer + offset);

                if ((event->mask & mask) != 0 && event->len > 0 && name == event->name)
                    found = true;

                offset += (ssize_t) (sizeof (inotify_event) + event->len);
            }
        }
    }

    juce::File folder;
    juce::File marker;
    int watch;
    std::uint64_t fileCount = 0;
};

Workspace& workspace()
{
    static Workspace instance;
    return instance;
}

void loadThroughWorker (DualIRLoader& loader, Slot slot, const juce::File& file);

// Slot A takes the files; slot B, which is not listened to, plays a one-sample impulse response
// so that its convolution costs next to nothing.
struct PreparedLoader
{
    explicit PreparedLoader (double rate)
    {
        loader.prepare ({ rate, (juce::uint32) blockSize, 2 });
        loader.setBlend (0.0f);

        static const std::uint8_t unitImpulse[] = { 'R',  'I',  'F', 'F', 38, 0,    0, 0, 'W',  'A', 'V', 'E',
                                                    'f',  'm',  't', ' ', 16, 0,    0, 0, 1,    0,   1,   0,
                                                    0x80, 0xbb, 0,   0,   0,  0x77, 1, 0, 2,    0,   16,  0,
                                                    'd',  'a',  't', 'a', 2,  0,    0, 0, 0xff, 0x7f };
        const auto file = workspace().write (unitImpulse, sizeof (unitImpulse));
        loadThroughWorker (loader, Slot::B, file);
        file.deleteFile();
    }

    DualIRLoader loader;
};

DualIRLoader& loaderFor (double rate)
{
    static std::array<std::unique_ptr<PreparedLoader>, processingRates.size()> loaders;

    for (size_t i = 0; i < processingRates.size(); ++i)
    {
        if (processingRates[i] != rate)
            continue;

        if (loaders[i] == nullptr)
            loaders[i] = std::make_unique<PreparedLoader> (rate);

        return loaders[i]->loader;
    }

    fail ("no loader for the rate");
}

// Hands the file to the loader's worker and returns once the worker is done with it. The
// request is taken when the worker opens the file; an empty file asked for next is refused, and
// once that refusal has come back the worker has finished with the first one too.
void loadThroughWorker (DualIRLoader& loader, Slot slot, const juce::File& file)
{
    auto& space = workspace();

    if (! loader.loadIRFile (slot, file))
        fail ("loadIRFile refused an existing file");

    space.waitFor (IN_OPEN, file);

    if (! loader.loadIRFile (slot, space.emptyMarker()))
        fail ("loadIRFile refused the marker file");

    space.waitFor (IN_CLOSE_NOWRITE, space.emptyMarker());
    const auto markerName = space.emptyMarker().getFileNameWithoutExtension();

    while (loader.getIRDisplayName (slot) == markerName)
        juce::Thread::sleep (0);
}

// Enough blocks for the 20 ms crossfade to an accepted file to end: the worker waits for a
// running crossfade before it installs the next file.
int blocksToCrossfade (double rate)
{
    return (int) std::ceil (0.020 * rate / blockSize) + 1;
}

void processBlocks (DualIRLoader& loader, int count)
{
    static std::vector<float> left ((size_t) blockSize), right ((size_t) blockSize);
    std::array<float*, 2> channels { left.data(), right.data() };

    for (int n = 0; n < count; ++n)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            left[(size_t) i] = i == 0 ? 1.0f : 0.0f;
            right[(size_t) i] = std::sin (0.05f * (float) i);
        }

        loader.process (juce::dsp::AudioBlock<float> (channels.data(), 2, (size_t) blockSize));

        for (int i = 0; i < blockSize; ++i)
            if (! std::isfinite (left[(size_t) i]) || ! std::isfinite (right[(size_t) i]))
                fail ("non-finite output");
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;

    const auto rate = processingRates[data[size - 1] % processingRates.size()];
    auto& loader = loaderFor (rate);
    const auto file = workspace().write (data, size - 1);

    const auto rateBefore = loader.getIRSampleRate (Slot::A);
    loadThroughWorker (loader, Slot::A, file);

    const auto accepted = loader.getIRDisplayName (Slot::A) == file.getFileNameWithoutExtension();

    if (accepted != (loader.getIRFilePath (Slot::A) == file.getFullPathName()))
        fail ("the saved path and the status line disagree about the file");

    if (! accepted && loader.getIRSampleRate (Slot::A) != rateBefore)
        fail ("a refused file changed the rate shown");

    processBlocks (loader, accepted ? blocksToCrossfade (rate) : 1);
    file.deleteFile();
    return 0;
}
