/*
 * Checks the progress bar and messages of Console against an in-memory stream, character for
 * character. A test feeds the console sample counts and finished files, asks for a redraw, then
 * takes the text written since its last look, so each expectation covers one step and the order of
 * the takes matters. The console lives in an inner scope, because what its destructor writes is
 * part of what is checked.
 */
#include "tools/render/Console.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace
{
using gravlok_render::Console;
using gravlok_render::ConsoleOutput;

// A stream in memory, read back as text; stands in for the terminal or the log stderr goes to.
class CapturedStream
{
public:
    CapturedStream()
        : stream (open_memstream (&data, &size))
    {
    }
    ~CapturedStream()
    {
        // Closing comes first: it still flushes into the buffer, which belongs to the caller and
        // has to be freed afterwards.
        std::fclose (stream);
        std::free (data);
    }

    // A copy would close the same stream and free the same buffer a second time.
    CapturedStream (const CapturedStream&) = delete;
    CapturedStream& operator= (const CapturedStream&) = delete;

    ConsoleOutput output (bool isTerminal) const { return { stream, isTerminal }; }

    // Everything written since the last call.
    std::string takeText()
    {
        // open_memstream brings data and size up to date on a flush, so reading them without one
        // could miss recent text.
        std::fflush (stream);
        std::string text (data, size);
        const auto fresh = text.substr (taken);
        taken = text.size();
        return fresh;
    }

private:
    char* data = nullptr;
    size_t size = 0;
    size_t taken = 0;
    // Declared last so that data and size are initialised before open_memstream receives their
    // addresses.
    std::FILE* stream;
};

std::string barLine (int filled, const char* percent, const char* files)
{
    // The bar is 40 cells wide: 10 filled gives 10 '#' and 30 '-'. Filled must stay within 0 to
    // 40, or a count turns into a huge size_t.
    return "\r[" + std::string (static_cast<size_t> (filled), '#') + std::string (static_cast<size_t> (40 - filled), '-') + "] "
           + percent + "  " + files + " files";
}

const std::string clearLine = "\r\033[K";
} // namespace

TEST (ProgressBar, ShowsTheRenderedShareOfThePlannedSamplesAndTheFinishedFiles)
{
    CapturedStream terminal;
    {
        Console console (2, terminal.output (true), Console::Redraws::onRequest);
        EXPECT_EQ (terminal.takeText(), barLine (0, "  0%", "0/2")) << "the bar shows before any redraw";

        console.addPlannedSamples (300);
        console.addRenderedSamples (75);
        console.redraw();
        // 75 of 300 samples is 25 %, which is 10 of 40 cells.
        EXPECT_EQ (terminal.takeText(), barLine (10, " 25%", "0/2"));

        // The second file's length is announced once it starts: the share falls back.
        console.addRenderedSamples (225);
        console.fileFinished();
        console.addPlannedSamples (300);
        console.redraw();
        EXPECT_EQ (terminal.takeText(), barLine (20, " 50%", "1/2"));

        console.addRenderedSamples (400);
        console.fileFinished();
        console.redraw();
        EXPECT_EQ (terminal.takeText(), barLine (40, "100%", "2/2")) << "more than planned stays at a full bar";

        console.message ("gravlok-render: a message");
        EXPECT_EQ (terminal.takeText(), clearLine + "gravlok-render: a message\n") << "a message takes the bar's line";

        console.redraw();
        EXPECT_EQ (terminal.takeText(), barLine (40, "100%", "2/2")) << "the bar comes back below the message";
    }
    EXPECT_EQ (terminal.takeText(), clearLine) << "the bar is cleared when the run ends";
}

TEST (ProgressBar, IsNeverDrawnWhereNoTerminalWatches)
{
    CapturedStream log;
    {
        Console console (1, log.output (false), Console::Redraws::everyTenthOfASecond);
        console.addPlannedSamples (100);
        console.addRenderedSamples (50);
        console.redraw();
        console.message ("gravlok-render: a message");
        console.fileFinished();
    }
    EXPECT_EQ (log.takeText(), "gravlok-render: a message\n");
}
