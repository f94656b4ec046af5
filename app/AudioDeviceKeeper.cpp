#include "app/AudioDeviceKeeper.h"

#if JUCE_LINUX
#include <dlfcn.h>
#endif

namespace amp_ui
{
namespace
{
// Looking for a JACK server that is not running has libjack print a few lines on stderr each
// time; while the keeper waits that would be several lines a second. JUCE silences libjack
// only once it has opened a JACK device.
void quietenJack()
{
#if JUCE_LINUX
    using MessageFunction = void (*) (const char*);
    using SetMessageFunction = void (*) (MessageFunction);
    static const auto quietened = []
    {
        if (auto* library = dlopen ("libjack.so.0", RTLD_LAZY | RTLD_NOLOAD))
            for (const auto* name : { "jack_set_error_function", "jack_set_info_function" })
                if (auto* set = reinterpret_cast<SetMessageFunction> (dlsym (library, name)))
                    set ([] (const char*) {});

        return true;
    }();
    juce::ignoreUnused (quietened);
#endif
}

bool lists (juce::AudioIODeviceType& type, const juce::String& name, bool asInput)
{
    return name.isEmpty() || type.getDeviceNames (asInput).contains (name);
}
} // namespace

AudioDeviceKeeper::AudioDeviceKeeper (juce::AudioDeviceManager& deviceManager, device_defaults::DeviceTypeNames names,
                                      std::function<void()> opened)
    : devices (deviceManager),
      typeNames (std::move (names)),
      onOpened (std::move (opened))
{
}

AudioDeviceKeeper::~AudioDeviceKeeper()
{
    stopTimer();
}

void AudioDeviceKeeper::startWatching (bool waitForPreferredType)
{
    waitingForPreferred = waitForPreferredType && devices.getCurrentAudioDevice() == nullptr;

    // The window's banner says what is waited for.
    if (waitingForPreferred)
        devices.sendChangeMessage();

    check();
    startTimer (checkIntervalMs);
}

void AudioDeviceKeeper::timerCallback()
{
    check();
}

void AudioDeviceKeeper::check()
{
    if (auto* device = devices.getCurrentAudioDevice())
    {
        if (device->isOpen())
        {
            // Playing, whoever opened it: nothing is waited for any more.
            lost = false;
            waitingForPreferred = false;
            return;
        }

        closeStoppedDevice (*device);
        return;
    }

    if (lost)
    {
        if (reopenLostDevice())
        {
            lost = false;
            devices.sendChangeMessage();

            if (onOpened != nullptr)
                onOpened();
        }

        return;
    }

    if (waitingForPreferred && openPreferredType())
    {
        waitingForPreferred = false;

        if (onOpened != nullptr)
            onOpened();
    }
}

void AudioDeviceKeeper::closeStoppedDevice (juce::AudioIODevice& device)
{
    // The manager keeps the setup of a device it closes, which is what is opened again.
    lost = true;
    lostType = device.getTypeName();
    devices.closeAudioDevice();
    devices.sendChangeMessage();
}

bool AudioDeviceKeeper::reopenLostDevice()
{
    auto setup = devices.getAudioDeviceSetup();
    auto* type = findType (lostType);

    if (type == nullptr || devices.getCurrentAudioDeviceType() != lostType
        || (setup.inputDeviceName.isEmpty() && setup.outputDeviceName.isEmpty()))
    {
        // Nothing that could come back (or another type chosen meanwhile): the window says there
        // is no device.
        lost = false;
        devices.sendChangeMessage();
        return false;
    }

    quietenJack();
    type->scanForDevices();

    if (! lists (*type, setup.inputDeviceName, true) || ! lists (*type, setup.outputDeviceName, false))
        return false;

    // Not as the user's choice: the saved setup already names this device.
    return devices.setAudioDeviceSetup (setup, false).isEmpty() && devices.getCurrentAudioDevice() != nullptr
           && devices.getCurrentAudioDevice()->isOpen();
}

bool AudioDeviceKeeper::openPreferredType()
{
    auto* type = findType (typeNames.preferredType);

    if (type == nullptr)
    {
        waitingForPreferred = false;
        return false;
    }

    quietenJack();
    type->scanForDevices();

    if (type->getDeviceNames (false).isEmpty())
        return false;

    return device_defaults::openPreferredType (devices, typeNames);
}

juce::AudioIODeviceType* AudioDeviceKeeper::findType (const juce::String& name) const
{
    for (auto* type : devices.getAvailableDeviceTypes())
        if (type->getTypeName() == name)
            return type;

    return nullptr;
}

} // namespace amp_ui
