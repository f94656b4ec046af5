#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_events/juce_events.h>

#include <functional>

namespace amp_ui
{

// The window's title as status line: device type, rate, buffer size, I/O and processing latency,
// or "Gravlok  [No Audio Device]" without a device.
juce::String makeWindowTitle (juce::AudioIODevice* device, const juce::String& deviceTypeName, int processorLatencySamples);

// Keeps a title on what the device and the processor report now. The processor's latency changes
// without any device message (an oversampling switch), so the title is recomputed on every tick
// and shown whenever it differs from the one shown.
class WindowTitleFollower : private juce::Timer
{
public:
    static constexpr int tickMs = 250;

    WindowTitleFollower (std::function<juce::String()> currentTitle, std::function<void (const juce::String&)> showTitle);
    ~WindowTitleFollower() override;

    // Recomputes the title now and shows it if it changed.
    void refresh();

private:
    void timerCallback() override;

    std::function<juce::String()> makeTitle;
    std::function<void (const juce::String&)> show;
    juce::String shown;
    bool shownOnce = false;
};

} // namespace amp_ui
