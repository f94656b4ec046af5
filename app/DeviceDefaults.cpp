/*
 * Moves the audio device manager to a low-latency device type and can narrow the open device to
 * its first input. The start-up path tries the preferred type, then a fallback type, then adjusts
 * whatever is open and has the state saved; openPreferredType does the preferred part alone. Both
 * act on the manager's current type and setup, so a switch has to come before adjustOpenDevice,
 * which reads the device the switch left open. The helpers that edit a setup report whether they
 * changed it, so that a device that already fits is not set up again.
 */
#include "app/DeviceDefaults.h"

namespace amp_ui::device_defaults
{

namespace
{
constexpr double preferredSampleRate = 48000.0;
constexpr int preferredTypeBufferSize = 128;
constexpr int smallestComfortableBufferSize = 64;
const char* const upgradeFlagKey = "upgradedToAsioDefault";

juce::AudioIODeviceType* findType (juce::AudioDeviceManager& deviceManager, const juce::String& name)
{
    for (auto* type : deviceManager.getAvailableDeviceTypes())
        if (type->getTypeName() == name)
            return type;

    return nullptr;
}

bool isDeviceOpen (juce::AudioDeviceManager& deviceManager)
{
    auto* device = deviceManager.getCurrentAudioDevice();
    return device != nullptr && device->isOpen();
}

void switchToLowLatencyType (juce::AudioDeviceManager& deviceManager, const DeviceTypeNames& names)
{
    // The first name the manager has registered ends the search, even if no device of that type
    // then opens.
    for (const auto& name : names.lowLatencyTypes)
    {
        if (findType (deviceManager, name) == nullptr)
            continue;

        if (name != deviceManager.getCurrentAudioDeviceType())
            deviceManager.setCurrentAudioDeviceType (name, true);

        return;
    }
}

// A guitar is one channel: with only the first input enabled the processor runs with a mono
// input and the amp is heard on both outputs.
bool enableFirstInputOnly (juce::AudioDeviceManager::AudioDeviceSetup& setup, juce::AudioIODevice& device)
{
    juce::BigInteger firstInput;

    // A device without inputs gets an empty mask, since bit 0 would ask for a channel it does not
    // have.
    if (! device.getInputChannelNames().isEmpty())
        firstInput.setBit (0);

    if (! setup.useDefaultInputChannels && setup.inputChannels == firstInput)
        return false;

    setup.useDefaultInputChannels = false;
    setup.inputChannels = firstInput;
    return true;
}

bool choosePreferredBufferSize (juce::AudioDeviceManager::AudioDeviceSetup& setup, juce::AudioIODevice& device)
{
    const auto size = preferredBufferSize (device.getAvailableBufferSizes());

    if (size <= 0 || size == setup.bufferSize)
        return false;

    setup.bufferSize = size;
    return true;
}

// Errors from the device are left to its own state: the title shows what is open.
void adjustOpenDevice (juce::AudioDeviceManager& deviceManager, bool chooseBufferSize, bool firstInputOnly)
{
    auto* device = deviceManager.getCurrentAudioDevice();

    if (device == nullptr || ! device->isOpen())
        return;

    auto setup = deviceManager.getAudioDeviceSetup();
    auto changed = chooseBufferSize && choosePreferredBufferSize (setup, *device);
    // The helper stands left of the || so that it runs even when the buffer size has already
    // changed; the other way round, the input mask would be skipped.
    changed = (firstInputOnly && enableFirstInputOnly (setup, *device)) || changed;

    if (changed)
        deviceManager.setAudioDeviceSetup (setup, true);
}
} // namespace

DeviceTypeNames windowsTypeNames()
{
    return { "ASIO",
             { "Windows Audio (Low Latency Mode)", "Windows Audio (Exclusive Mode)" },
             { "DirectSound", "Windows Audio" } };
}

// JACK (PipeWire's included) takes ASIO's place; ALSA has no lower-latency variant to move to.
DeviceTypeNames linuxTypeNames()
{
    return { "JACK", {}, {} };
}

DeviceTypeNames typeNamesForThisPlatform()
{
#if JUCE_WINDOWS
    return windowsTypeNames();
#else
    return linuxTypeNames();
#endif
}

int preferredBufferSize (const juce::Array<int>& availableSizes)
{
    if (availableSizes.isEmpty())
        return 0;

    // Zero means nothing found yet, and the sizes need no order: 256, 32, 96 gives 96, while 16,
    // 32 leaves best at 0 and returns 32.
    int best = 0;

    for (auto size : availableSizes)
        if (size >= smallestComfortableBufferSize && (best == 0 || size < best))
            best = size;

    return best > 0 ? best : availableSizes.getLast();
}

void applyDeviceDefaults (juce::AudioDeviceManager& deviceManager, const DeviceTypeNames& names, juce::PropertySet* settings,
                          bool hasSavedAudioSetup, bool upgradedToAsio, const std::function<void()>& saveDeviceState)
{
    const auto firstStart = ! hasSavedAudioSetup;
    const auto initialType = deviceManager.getCurrentAudioDeviceType();
    auto moveToLowLatencyType = firstStart;

    if (firstStart || (! upgradedToAsio && initialType != names.preferredType))
    {
        const auto switched = trySwitchToAsio (deviceManager, names);

        // Set whether or not the switch worked, so the flag records the attempt, not a success.
        if (settings != nullptr)
            settings->setValue (upgradeFlagKey, true);

        if (switched)
        {
            // The preferred type's buffer size is the one it opened with.
            adjustOpenDevice (deviceManager, false, firstStart);

            saveDeviceState();
            return;
        }
    }

    // initialType was read before the attempt, so this tests the type the saved setup came with.
    // The open check comes after it, because a failed attempt can leave the preferred type current
    // with no device open.
    if (! firstStart)
        moveToLowLatencyType = names.highLatencyTypes.contains (initialType) || ! isDeviceOpen (deviceManager);

    if (moveToLowLatencyType)
        switchToLowLatencyType (deviceManager, names);

    // A saved setup on the preferred type leaves here with its inputs untouched too, and nothing
    // is saved.
    if (! firstStart && deviceManager.getCurrentAudioDeviceType() == names.preferredType)
        return;

    adjustOpenDevice (deviceManager, true, firstStart);

    saveDeviceState();
}

bool openPreferredType (juce::AudioDeviceManager& deviceManager, const DeviceTypeNames& names)
{
    if (! trySwitchToAsio (deviceManager, names))
        return false;

    adjustOpenDevice (deviceManager, false, true);
    return true;
}

bool trySwitchToAsio (juce::AudioDeviceManager& deviceManager, const DeviceTypeNames& names)
{
    auto* type = findType (deviceManager, names.preferredType);

    if (type == nullptr)
        return false;

    type->scanForDevices();
    const auto deviceNames = type->getDeviceNames (false);

    if (deviceNames.isEmpty())
        return false;

    // Two passes keep the type's own order within each group: Built-in, USB A, USB B becomes USB
    // A, USB B, Built-in.
    juce::StringArray candidates;

    for (const auto& name : deviceNames)
        if (name.containsIgnoreCase ("USB"))
            candidates.add (name);

    for (const auto& name : deviceNames)
        if (! name.containsIgnoreCase ("USB"))
            candidates.add (name);

    // The manager looks device names up in its current type, so the type is switched before any
    // setup is tried. It stays current when no candidate opens.
    deviceManager.setCurrentAudioDeviceType (names.preferredType, false);

    for (const auto& name : candidates)
    {
        juce::AudioDeviceManager::AudioDeviceSetup setup;
        setup.outputDeviceName = name;
        setup.inputDeviceName = name;
        setup.sampleRate = preferredSampleRate;
        setup.bufferSize = preferredTypeBufferSize;
        setup.useDefaultInputChannels = true;
        setup.useDefaultOutputChannels = true;

        if (deviceManager.setAudioDeviceSetup (setup, true).isEmpty() && isDeviceOpen (deviceManager))
            return true;
    }

    return false;
}

} // namespace amp_ui::device_defaults
