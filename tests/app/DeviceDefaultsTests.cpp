/*
 * Checks which device type, device, buffer size and inputs applyDeviceDefaults leaves in place,
 * with Windows and Linux type names, for first starts and for saved setups. DeviceRig joins a real
 * juce::AudioDeviceManager to fake types. A test registers types, opens one as a start-up would
 * and then runs the defaults, mostly through apply, which empties the open log first so that it
 * holds only what that call opened. The outcome is read from the manager, the log, the upgrade
 * flag and the number of saves. Tests that loop over device setups build a new rig for each case,
 * so nothing carries over.
 */
#include "app/DeviceDefaults.h"
#include "tests/app/FakeAudioDevices.h"

#include <gtest/gtest.h>

namespace
{
using namespace gravlok_test;
using namespace amp_ui::device_defaults;

// JUCE's own names for these two Windows audio types; the fakes are registered under them so that
// the names from windowsTypeNames find them.
const juce::String lowLatencyMode = "Windows Audio (Low Latency Mode)";
const juce::String exclusiveMode = "Windows Audio (Exclusive Mode)";

// A real device manager holding only the device types a test registers.
struct DeviceRig
{
    void addType (const juce::String& name, std::vector<FakeDeviceInfo> devices)
    {
        // Read before the move below empties the list. A type without devices gets no entry, so
        // startWith has no device name for it.
        if (! devices.empty())
            firstDeviceOfType.set (name, devices.front().name);

        manager.addAudioDeviceType (std::make_unique<FakeDeviceType> (name, std::move (devices), openLog));
    }

    // Opens the type's first device the way JUCE's holder does at start-up. Named directly, so the
    // manager does not pass through another type first (which costs the toolkit's 1.5 s pause).
    void startWith (const juce::String& typeName)
    {
        manager.initialise (2, 2, nullptr, false, firstDeviceOfType[typeName]);
        // A failed ASSERT returns from this helper only; the test that called it runs on.
        ASSERT_EQ (manager.getCurrentAudioDeviceType(), typeName);
    }

    // A setup the user saved earlier: both inputs and a large buffer.
    void restoreSavedSetup (const juce::String& typeName, int bufferSize)
    {
        startWith (typeName);
        auto setup = manager.getAudioDeviceSetup();
        setup.bufferSize = bufferSize;
        setup.useDefaultInputChannels = false;
        // Opens inputs 0 and 1. A first start ends with one input, so finding two afterwards shows
        // that the saved channels were kept.
        setup.inputChannels.setRange (0, 2, true);
        EXPECT_TRUE (manager.setAudioDeviceSetup (setup, true).isEmpty());
    }

    // Both flags are passed in and the rig's settings start out empty, so an upgrade flag found
    // there afterwards was written by this call.
    void apply (const DeviceTypeNames& names, bool hasSavedSetup, bool upgradedBefore)
    {
        openLog.clear();
        applyDeviceDefaults (manager, names, &settings, hasSavedSetup, upgradedBefore, [this] { ++saves; });
    }

    // This and activeInputs need an open device: without one getCurrentAudioDevice returns null,
    // so a test that may end without a device asserts that first.
    int bufferSize() { return manager.getCurrentAudioDevice()->getCurrentBufferSizeSamples(); }
    juce::BigInteger activeInputs() { return manager.getCurrentAudioDevice()->getActiveInputChannels(); }
    bool upgradeFlag() { return settings.getBoolValue ("upgradedToAsioDefault", false); }

    // Must outlive the manager, whose fake types and devices write to it by reference; members are
    // destroyed in reverse order.
    juce::StringArray openLog;
    juce::StringPairArray firstDeviceOfType;
    juce::AudioDeviceManager manager;
    juce::PropertySet settings;
    int saves = 0;
};

// The rig is a base class and not the fixture itself, so that a test can also create rigs of its
// own, one for each case.
class DeviceDefaults : public ::testing::Test, protected DeviceRig
{
};

TEST (PreferredBufferSize, IsTheSmallestOfAtLeast64ElseTheLastOffered)
{
    // In { 256, 96, 128 } the answer is 96, although it is neither first nor last. { 16, 32 } has
    // nothing from 64 up and gives its last entry, 32, and an empty list gives 0.
    const std::pair<juce::Array<int>, int> cases[] = {
        { { 32, 48, 64, 128, 256 }, 64 }, { { 16, 32 }, 32 }, { { 256, 96, 128 }, 96 }, { { 1024 }, 1024 }, { {}, 0 },
    };

    for (const auto& [sizes, expected] : cases)
        EXPECT_EQ (preferredBufferSize (sizes), expected);
}

TEST_F (DeviceDefaults, FirstStartTriesUsbAsioDevicesFirstInAnyLetterCase)
{
    addType ("DirectSound", { { "Speakers" } });
    // The device without "USB" in its name is registered first and the only one that opens last,
    // so neither the order of registration nor the first USB name alone leads to the right device.
    addType ("ASIO", { { "Realtek ASIO", false }, { "Focusrite USB ASIO", false }, { "behringer usb", true } });
    startWith ("DirectSound");

    apply (windowsTypeNames(), false, false);

    // Making the type current opens its default device first (the toolkit's doing); then the
    // candidates are tried, USB names first; the last opening enables the first input only.
    EXPECT_EQ (openLog.joinIntoString ("|"), "Realtek ASIO|Focusrite USB ASIO|behringer usb|behringer usb");
    EXPECT_EQ (activeInputs(), juce::BigInteger (1));
    EXPECT_EQ (manager.getCurrentAudioDeviceType(), "ASIO");
    EXPECT_EQ (manager.getCurrentAudioDevice()->getName(), "behringer usb");
    // Both figures are real choices: the fake offers 64 samples too, and lists 44100 before 48000.
    EXPECT_EQ (bufferSize(), 128);
    EXPECT_EQ (manager.getCurrentAudioDevice()->getCurrentSampleRate(), 48000.0);
    EXPECT_TRUE (upgradeFlag());
    EXPECT_EQ (saves, 1);
}

TEST_F (DeviceDefaults, WithoutAWorkingAsioDeviceAFirstStartTakesALowLatencyWindowsType)
{
    struct Case
    {
        bool asioPresent;
        bool lowLatencyPresent;
        juce::Array<int> bufferSizes;
        juce::String expectedType;
        int expectedBuffer;
    };
    // In the first row both ASIO devices refuse to open, so the low latency type is taken with 64,
    // the smallest size of at least 64. The second offers only 16 and 32 and gets the last, 32.
    // The third has no low latency type, so exclusive mode is used.
    const Case cases[] = {
        { true, true, { 32, 48, 64, 128, 256 }, lowLatencyMode, 64 },
        { false, true, { 16, 32 }, lowLatencyMode, 32 },
        { false, false, { 32, 48, 64, 128, 256 }, exclusiveMode, 64 },
    };

    for (const auto& c : cases)
    {
        DeviceRig rig;
        rig.addType ("DirectSound", { { "Speakers" } });
        if (c.asioPresent)
            rig.addType ("ASIO", { { "Realtek ASIO", false }, { "Generic usb", false } });
        if (c.lowLatencyPresent)
            rig.addType (lowLatencyMode, { { "Speakers LL", true, c.bufferSizes } });
        rig.addType (exclusiveMode, { { "Speakers EX", true, c.bufferSizes } });
        rig.startWith ("DirectSound");

        rig.apply (windowsTypeNames(), false, false);

        if (c.asioPresent)
        {
            // Entry 0 is the type's default device, opened when ASIO becomes current. The tries by
            // name follow it, and "Generic usb" comes ahead of "Realtek ASIO" although it is
            // registered second.
            ASSERT_GE (rig.openLog.size(), 3);
            EXPECT_EQ (rig.openLog[1], "Generic usb");
            EXPECT_EQ (rig.openLog[2], "Realtek ASIO");
        }
        EXPECT_EQ (rig.manager.getCurrentAudioDeviceType(), c.expectedType);
        ASSERT_NE (rig.manager.getCurrentAudioDevice(), nullptr);
        EXPECT_EQ (rig.bufferSize(), c.expectedBuffer);
        EXPECT_TRUE (rig.upgradeFlag());
        EXPECT_EQ (rig.saves, 1);
    }
}

TEST_F (DeviceDefaults, ASavedAsioSetupThatOpensIsLeftAlone)
{
    addType ("ASIO", { { "Focusrite USB ASIO" } });
    addType (lowLatencyMode, { { "Speakers LL" } });
    // 256 samples and two inputs both differ from the 128 and one input of a first start on ASIO,
    // so any reset would show.
    restoreSavedSetup ("ASIO", 256);

    apply (windowsTypeNames(), true, true);

    // An empty log means that the device was not even reopened with the same values.
    EXPECT_TRUE (openLog.isEmpty());
    EXPECT_EQ (manager.getCurrentAudioDeviceType(), "ASIO");
    EXPECT_EQ (bufferSize(), 256);
    EXPECT_EQ (activeInputs().countNumberOfSetBits(), 2);
    EXPECT_EQ (saves, 0);
}

TEST_F (DeviceDefaults, ASavedAsioSetupThatNoLongerOpensMovesToTheLowLatencyType)
{
    addType ("ASIO", { { "Unplugged USB ASIO", false } });
    addType (lowLatencyMode, { { "Speakers LL", true, { 32, 48, 64, 128, 256 } } });
    // The device refuses to open, but the manager stays on the ASIO type. This is the state a
    // saved setup is in when its device is unplugged.
    startWith ("ASIO");
    ASSERT_EQ (manager.getCurrentAudioDevice(), nullptr);

    apply (windowsTypeNames(), true, true);

    EXPECT_EQ (manager.getCurrentAudioDeviceType(), lowLatencyMode);
    EXPECT_EQ (bufferSize(), 64);
    EXPECT_EQ (saves, 1);
}

TEST_F (DeviceDefaults, SavedWindowsSetupsKeepTheirChannelsAndHaveTheirBufferReset)
{
    struct Case
    {
        juce::String savedType, expectedType;
    };
    // Exclusive mode is kept, while DirectSound and plain "Windows Audio" move to the low latency
    // type. Each case starts at 512 samples, so the 64 expected below shows the reset.
    const Case cases[] = { { exclusiveMode, exclusiveMode },
                           { "DirectSound", lowLatencyMode },
                           { "Windows Audio", lowLatencyMode } };

    for (const auto& c : cases)
    {
        DeviceRig rig;
        rig.addType ("DirectSound", { { "Speakers DS" } });
        rig.addType ("Windows Audio", { { "Speakers WA" } });
        rig.addType (lowLatencyMode, { { "Speakers LL" } });
        rig.addType (exclusiveMode, { { "Speakers EX" } });
        rig.restoreSavedSetup (c.savedType, 512);

        rig.apply (windowsTypeNames(), true, true);

        EXPECT_EQ (rig.manager.getCurrentAudioDeviceType(), c.expectedType) << c.savedType;
        EXPECT_EQ (rig.bufferSize(), 64) << c.savedType;
        EXPECT_EQ (rig.saves, 1) << c.savedType;
        // Inputs are compared only where the type stays the same; the cases that change type leave
        // them unchecked.
        if (c.savedType == c.expectedType)
        {
            EXPECT_EQ (rig.activeInputs().countNumberOfSetBits(), 2) << "a saved setup keeps its inputs";
        }
    }
}

TEST_F (DeviceDefaults, ASavedSetupNotYetUpgradedTriesAsioOnceAndSetsTheFlag)
{
    addType (exclusiveMode, { { "Speakers EX" } });
    addType ("ASIO", { { "Focusrite USB ASIO" } });
    restoreSavedSetup (exclusiveMode, 512);

    // The last argument makes the difference: in the test above, a saved exclusive mode setup that
    // was already upgraded stays on its type.
    apply (windowsTypeNames(), true, false);

    EXPECT_EQ (manager.getCurrentAudioDeviceType(), "ASIO");
    EXPECT_TRUE (upgradeFlag());
    EXPECT_EQ (saves, 1);
    // Unlike a first start, which ends with the first input only, the move to ASIO carries both
    // saved inputs along.
    EXPECT_EQ (activeInputs().countNumberOfSetBits(), 2) << "a saved setup keeps its inputs";
}

TEST_F (DeviceDefaults, OnLinuxAFirstStartPrefersJackWhenItListsADeviceWithTheFirstInputOnly)
{
    // ALSA works and offers a 64 sample buffer, so the change to JACK comes from preference and
    // not from need.
    addType ("ALSA", { { "hw:0", true, { 32, 64, 128, 1024 } } });
    addType ("JACK", { { "system", true, { 256 } } });
    startWith ("ALSA");

    apply (linuxTypeNames(), false, false);

    EXPECT_EQ (manager.getCurrentAudioDeviceType(), "JACK");
    EXPECT_EQ (manager.getCurrentAudioDevice()->getName(), "system");
    EXPECT_EQ (activeInputs(), juce::BigInteger (1));
    EXPECT_TRUE (upgradeFlag());
    EXPECT_EQ (saves, 1);
}

TEST_F (DeviceDefaults, OnLinuxWithoutAJackServerAlsaStaysWithASmallBufferAndTheFirstInputOnly)
{
    addType ("ALSA", { { "hw:0", true, { 32, 64, 128, 1024 } } });
    // The type is registered but lists no device, as when no server runs.
    addType ("JACK", {});
    startWith ("ALSA");
    // Both inputs are open beforehand, so the single one found later is the work of apply.
    ASSERT_EQ (activeInputs().countNumberOfSetBits(), 2);

    apply (linuxTypeNames(), false, false);

    EXPECT_EQ (manager.getCurrentAudioDeviceType(), "ALSA");
    EXPECT_EQ (bufferSize(), 64);
    EXPECT_EQ (activeInputs(), juce::BigInteger (1));
    EXPECT_EQ (saves, 1);
}

TEST_F (DeviceDefaults, OnLinuxASavedJackSetupIsLeftAloneAndASavedAlsaOneGetsItsBufferReset)
{
    struct Case
    {
        juce::String savedType;
        int expectedBuffer, expectedSaves;
    };

    // Both cases start at 1024 samples. JACK keeps them, although it offers 256, and nothing is
    // saved; ALSA drops to 64, passing over 32 as too small, and is saved once.
    for (const auto& c : { Case { "JACK", 1024, 0 }, Case { "ALSA", 64, 1 } })
    {
        DeviceRig rig;
        rig.addType ("ALSA", { { "hw:0", true, { 32, 64, 128, 1024 } } });
        rig.addType ("JACK", { { "system", true, { 256, 1024 } } });
        rig.restoreSavedSetup (c.savedType, 1024);

        rig.apply (linuxTypeNames(), true, true);

        EXPECT_EQ (rig.manager.getCurrentAudioDeviceType(), c.savedType);
        EXPECT_EQ (rig.bufferSize(), c.expectedBuffer) << c.savedType;
        EXPECT_EQ (rig.activeInputs().countNumberOfSetBits(), 2) << c.savedType;
        EXPECT_EQ (rig.saves, c.expectedSaves) << c.savedType;
    }
}

TEST_F (DeviceDefaults, WithoutSettingsTheStepsStillRunAndNoFlagIsWritten)
{
    addType ("ALSA", { { "hw:0", true, { 32, 64, 128 } } });
    startWith ("ALSA");

    // Called directly because apply hands over the rig's settings, and this case needs a null
    // pointer.
    applyDeviceDefaults (manager, linuxTypeNames(), nullptr, false, false, [this] { ++saves; });

    EXPECT_EQ (bufferSize(), 64);
    EXPECT_FALSE (upgradeFlag());
}

} // namespace
