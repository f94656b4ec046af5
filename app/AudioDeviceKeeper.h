#pragma once

#include "app/DeviceDefaults.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_events/juce_events.h>

#include <functional>

namespace amp_ui
{

// Keeps the application playing while its audio server comes and goes. A device that stops
// under the device manager (JACK killed or restarted: JUCE's device closes itself and tells no
// one) is closed, so that the window and the title say so, and opened again with the same type
// and setup, the same ports, as soon as its type lists it again. A start that found no device
// opens the preferred type (JACK) as a first start does once that type has a device. It looks
// every quarter of a second, on the message thread.
class AudioDeviceKeeper : private juce::Timer
{
public:
    // opened: called after the keeper has opened a device.
    AudioDeviceKeeper (juce::AudioDeviceManager& deviceManager, device_defaults::DeviceTypeNames names,
                       std::function<void()> opened);
    ~AudioDeviceKeeper() override;

    // Starts looking. With waitForPreferredType, a start without a device opens the preferred type
    // when it appears; otherwise only a device lost while playing is reopened.
    void startWatching (bool waitForPreferredType);

    // One look, as the timer takes it.
    void check();

    // A device stopped under the application and is waited for.
    bool isWaitingForLostDevice() const noexcept { return lost; }
    // No device was open at the start and the preferred type is waited for.
    bool isWaitingForPreferredType() const noexcept { return waitingForPreferred; }
    juce::String getLostDeviceTypeName() const { return lostType; }
    juce::String getPreferredTypeName() const { return typeNames.preferredType; }

    static constexpr int checkIntervalMs = 250;

private:
    void timerCallback() override;
    void closeStoppedDevice (juce::AudioIODevice& device);
    bool reopenLostDevice();
    bool openPreferredType();
    juce::AudioIODeviceType* findType (const juce::String& name) const;

    juce::AudioDeviceManager& devices;
    const device_defaults::DeviceTypeNames typeNames;
    std::function<void()> onOpened;
    bool lost = false;
    bool waitingForPreferred = false;
    juce::String lostType;
};

} // namespace amp_ui
