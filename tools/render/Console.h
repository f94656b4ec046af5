#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace gravlok_render
{

// Everything the renderer says on stderr. When stderr is a terminal a one-line progress bar for
// the whole run is redrawn below the messages; otherwise only the messages are written.
class Console
{
public:
    explicit Console (int numberOfFiles);
    ~Console();

    Console (const Console&) = delete;
    Console& operator= (const Console&) = delete;

    // One line on stderr, safe from any thread.
    void message (const std::string& line);

    // Samples each job will write, announced once a job knows them, then advanced as it goes.
    void addPlannedSamples (std::int64_t samples) noexcept;
    void addRenderedSamples (std::int64_t samples) noexcept;
    void fileFinished() noexcept;

private:
    void drawLoop();
    void drawBar();
    void clearBar();

    const bool isTerminal;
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
