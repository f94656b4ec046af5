/*
 * Writes messages to the stream and, on a terminal, keeps a one-line progress bar that is redrawn
 * by a thread or on request. Jobs advance atomic counters without locking, while one mutex guards
 * stream writes, barShown and stopping. A message erases the bar before it prints, and the next
 * redraw puts it back below. The destructor joins the thread before it erases the bar for the last
 * time.
 */
#include "tools/render/Console.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace gravlok_render
{
namespace
{
constexpr int barWidth = 40;
constexpr auto redrawInterval = std::chrono::milliseconds (100);
} // namespace

ConsoleOutput ConsoleOutput::standardError()
{
    return { stderr, ::isatty (STDERR_FILENO) == 1 };
}

Console::Console (int numberOfFiles, ConsoleOutput output, Redraws redraws)
    : out (output),
      totalFiles (numberOfFiles)
{
    if (! out.isTerminal)
        return;

    // Drawn here, so that even a run shorter than one redraw shows its bar.
    redraw();

    if (redraws == Redraws::everyTenthOfASecond)
        drawer = std::thread ([this] { drawLoop(); });
}

Console::~Console()
{
    {
        // Set under the mutex so that drawLoop cannot miss the wake-up between testing stopping
        // and going to sleep.
        const std::lock_guard lock (mutex);
        stopping = true;
    }

    wakeUp.notify_all();

    if (drawer.joinable())
        drawer.join();

    const std::lock_guard lock (mutex);
    clearBar();
}

void Console::message (const std::string& line)
{
    const std::lock_guard lock (mutex);
    clearBar();
    std::fprintf (out.stream, "%s\n", line.c_str());
    std::fflush (out.stream);
}

void Console::addPlannedSamples (std::int64_t samples) noexcept
{
    plannedSamples += samples;
}

void Console::addRenderedSamples (std::int64_t samples) noexcept
{
    renderedSamples += samples;
}

void Console::fileFinished() noexcept
{
    ++finishedFiles;
}

void Console::redraw()
{
    if (! out.isTerminal)
        return;

    const std::lock_guard lock (mutex);
    drawBar();
}

void Console::drawLoop()
{
    std::unique_lock lock (mutex);

    // The wait gives up the mutex while it sleeps, so messages get through between redraws.
    while (! wakeUp.wait_for (lock, redrawInterval, [this] { return stopping; }))
        drawBar();
}

void Console::drawBar()
{
    const auto planned = plannedSamples.load();
    // With nothing planned yet the bar stays empty. With 300 of 1200 samples the fraction is 0.25,
    // which fills 10 of 40 cells and prints 25%. The clamp keeps barWidth - filled from going
    // negative.
    const auto fraction = planned > 0 ? std::clamp ((double) renderedSamples.load() / (double) planned, 0.0, 1.0) : 0.0;
    const auto filled = static_cast<int> (fraction * barWidth);

    std::string bar (static_cast<size_t> (filled), '#');
    bar.append (static_cast<size_t> (barWidth - filled), '-');

    std::fprintf (out.stream, "\r[%s] %3d%%  %d/%d files", bar.c_str(), static_cast<int> (fraction * 100.0), finishedFiles.load(),
                  totalFiles);
    std::fflush (out.stream);
    barShown = true;
}

void Console::clearBar()
{
    if (! barShown)
        return;

    std::fprintf (out.stream, "\r\033[K");
    std::fflush (out.stream);
    barShown = false;
}

} // namespace gravlok_render
