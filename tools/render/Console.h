#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

namespace gravlok_render
{

// Where the console writes, and whether a person watches it there.
struct ConsoleOutput
{
    std::FILE* stream = nullptr;
    bool isTerminal = false;

    static ConsoleOutput standardError();
};

// Everything the renderer says on stderr. When stderr is a terminal a one-line progress bar for
// the whole run is drawn at once and redrawn below the messages; otherwise only the messages are
// written.
class Console
{
public:
    enum class Redraws
    {
        everyTenthOfASecond, // by a thread of the console's own
        onRequest // only when redraw() is called: the bar's content, free of timing
    };

    explicit Console (int numberOfFiles, ConsoleOutput output = ConsoleOutput::standardError(),
                      Redraws redraws = Redraws::everyTenthOfASecond);
    ~Console();

    Console (const Console&) = delete;
    Console& operator= (const Console&) = delete;

    // One line on stderr, safe from any thread.
    void message (const std::string& line);

    // Samples each job will write, announced once a job knows them, then advanced as it goes.
    void addPlannedSamples (std::int64_t samples) noexcept;
    void addRenderedSamples (std::int64_t samples) noexcept;
    void fileFinished() noexcept;

    // Draws the bar as it stands now, on a terminal; safe from any thread.
    void redraw();

private:
    void drawLoop();
    void drawBar();
    void clearBar();

    const ConsoleOutput out;
    const int totalFiles;
    std::atomic<std::int64_t> plannedSamples { 0 };
    std::atomic<std::int64_t> renderedSamples { 0 };
    std::atomic<int> finishedFiles { 0 };

    std::mutex mutex;
    std::condition_variable wakeUp;
    bool stopping = false;
    bool barShown = false;
    std::thread drawer;
};

} // namespace gravlok_render
