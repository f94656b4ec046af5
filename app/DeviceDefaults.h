#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>

namespace amp_ui
{

// The first-start audio-device choice: a low-latency device type where there is one, a small
// buffer, and a single input for the guitar. The type names are data, so that the steps for
// another platform's back ends can be run with device types a test registers.
namespace device_defaults
{

struct DeviceTypeNames
{
    // The type tried first on a first start ("ASIO" on Windows, "JACK" on Linux). A saved setup
    // on it keeps its buffer size.
    juce::String preferredType;
    // Types to fall back to, in order of preference, when the preferred one does not open.
    juce::StringArray lowLatencyTypes;
    // Types that a saved setup is moved away from, to one of lowLatencyTypes.
    juce::StringArray highLatencyTypes;
};

DeviceTypeNames windowsTypeNames();
DeviceTypeNames linuxTypeNames();
DeviceTypeNames typeNamesForThisPlatform();

// Runs once per start, after the saved or default device has been opened. saveDeviceState
// writes the manager's state into the settings. settings may be null.
void applyDeviceDefaults (juce::AudioDeviceManager& deviceManager, const DeviceTypeNames& names, juce::PropertySet* settings,
                          bool hasSavedAudioSetup, bool upgradedToAsio, const std::function<void()>& saveDeviceState);

// Makes the preferred type current and opens its first device that works at 48000 Hz with 128
// samples, devices with "USB" in their name first. False when the type has no device or none opens.
bool trySwitchToAsio (juce::AudioDeviceManager& deviceManager, const DeviceTypeNames& names);

// What a first start does when the preferred type lists a device: makes it current as above and
// opens the first input only, for the guitar. False when no device of the type opens.
bool openPreferredType (juce::AudioDeviceManager& deviceManager, const DeviceTypeNames& names);

// The smallest offered size of at least 64 samples, else the last one offered; 0 for none.
int preferredBufferSize (const juce::Array<int>& availableSizes);

} // namespace device_defaults

} // namespace amp_ui
