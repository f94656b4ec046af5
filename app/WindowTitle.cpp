/*
 * Builds the status-line title from the device's figures and passes it on only when its text
 * changes. Timer ticks and direct calls both go through refresh(), which compares a fresh title
 * with the last one shown.
 */
#include "app/WindowTitle.h"

#include <cmath>

namespace amp_ui
{

namespace
{
juce::String milliseconds (int samples, double sampleRate)
{
    // A rate of zero gives 0.0 instead of a division by zero; 480 samples at 48000 Hz give 10.0.
    const auto ms = sampleRate > 0.0 ? static_cast<double> (samples) * 1000.0 / sampleRate : 0.0;
    return juce::String (ms, 1);
}
} // namespace

juce::String makeWindowTitle (juce::AudioIODevice* device, const juce::String& deviceTypeName, int processorLatencySamples)
{
    const juce::String applicationName { GRAVLOK_PRODUCT_NAME };

    if (device == nullptr)
        return applicationName + "  [No Audio Device]";

    const auto rate = device->getCurrentSampleRate();
    const auto ioLatency = device->getInputLatencyInSamples() + device->getOutputLatencyInSamples();

    return applicationName + "  |  " + deviceTypeName + "  |  " + juce::String (static_cast<juce::int64> (std::llround (rate)))
           + " Hz / " + juce::String (device->getCurrentBufferSizeSamples()) + " smp"
           + "  |  I/O: " + milliseconds (ioLatency, rate) + " ms, DSP: " + milliseconds (processorLatencySamples, rate) + " ms";
}

} // namespace amp_ui

namespace amp_ui
{

WindowTitleFollower::WindowTitleFollower (std::function<juce::String()> currentTitle,
                                          std::function<void (const juce::String&)> showTitle)
    : makeTitle (std::move (currentTitle)),
      show (std::move (showTitle))
{
    // The first tick comes after tickMs, so a title needed sooner takes a direct refresh().
    startTimer (tickMs);
}

WindowTitleFollower::~WindowTitleFollower()
{
    stopTimer();
}

void WindowTitleFollower::refresh()
{
    const auto title = makeTitle();

    // Without shownOnce, an empty first title would equal the initial shown and be skipped.
    if (shownOnce && title == shown)
        return;

    // Stored before show runs, so a nested refresh() compares against the new title.
    shown = title;
    shownOnce = true;
    show (title);
}

void WindowTitleFollower::timerCallback()
{
    refresh();
}

} // namespace amp_ui
