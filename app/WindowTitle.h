#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

namespace amp_ui
{

// The window's title as status line: device type, rate, buffer size, I/O and processing latency,
// or "Gravlok  [No Audio Device]" without a device.
juce::String makeWindowTitle (juce::AudioIODevice* device, const juce::String& deviceTypeName,
                              int processorLatencySamples);

} // namespace amp_ui
