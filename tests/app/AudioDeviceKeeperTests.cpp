/*
 * Checks what AudioDeviceKeeper does when a device stops underneath it, when none could be opened
 * at the start and when the user closed one on purpose. The fixture registers fake device types
 * with a real juce::AudioDeviceManager. Each test brings the manager into its starting state,
 * calls startWatching, then changes a server or the setup and runs check by hand. What counts
 * afterwards is the manager's device, the keeper's waiting state and opened, which the keeper's
 * callback raises.
 */
#include "app/AudioDeviceKeeper.h"
#include "tests/app/FakeAudioDevices.h"

#include <gtest/gtest.h>

namespace
{
using namespace gravlok_test;
using amp_ui::AudioDeviceKeeper;

// A device manager with an ALSA type and a JACK type whose server the test starts and stops, and
// a keeper looking after it. The test takes the keeper's looks itself (check), one at a time.
class DeviceKeeper : public ::testing::Test
{
protected:
    DeviceKeeper()
    {
        auto alsaType = std::make_unique<FakeDeviceType> ("ALSA", std::vector<FakeDeviceInfo> { { "hw:0" } }, openLog);
        auto jackType =
            std::make_unique<FakeDeviceType> ("JACK", std::vector<FakeDeviceInfo> { { "system", true, { 128, 256 } } }, openLog);
        // Taken before the move: the manager owns the types from then on, and these pointers stay
        // valid as long as it does.
        alsa = alsaType.get();
        jack = jackType.get();
        manager.addAudioDeviceType (std::move (alsaType));
        manager.addAudioDeviceType (std::move (jackType));
    }

    // Asked of the manager each time, because it deletes and replaces its device as setups change
    // and a stored pointer would dangle.
    juce::AudioIODevice* device() { return manager.getCurrentAudioDevice(); }

    bool playing() { return device() != nullptr && device()->isOpen() && device()->isPlaying(); }

    // What a guitarist set up: JACK with the second input only, 128 samples.
    void playJackFromTheSecondInput()
    {
        // The device name selects the type as well, since only the JACK type lists "system".
        manager.initialise (2, 2, nullptr, false, "system");
        ASSERT_EQ (manager.getCurrentAudioDeviceType(), "JACK");
        auto setup = manager.getAudioDeviceSetup();
        // With this left on, the manager would put its default channels in place of the ones
        // chosen below.
        setup.useDefaultInputChannels = false;
        setup.inputChannels.clear();
        setup.inputChannels.setBit (1);
        setup.bufferSize = 128;
        ASSERT_TRUE (manager.setAudioDeviceSetup (setup, true).isEmpty());
        ASSERT_TRUE (playing());
    }

    // What JUCE's JACK device does when its server goes: it closes itself and tells no one.
    void killJack()
    {
        jack->setServerRunning (false);
        // Closed behind the manager's back, so the manager still holds a device, but one that is
        // no longer open.
        device()->close();
    }

    // Declared before the manager because the fake types and devices it owns refer to this log,
    // which must outlive them.
    juce::StringArray openLog;
    juce::AudioDeviceManager manager;
    FakeDeviceType* alsa = nullptr;
    FakeDeviceType* jack = nullptr;
    int opened = 0;
    // Declared last, so it is destroyed before the manager and the counter it uses. It is also
    // built before the constructor's body registers the types.
    AudioDeviceKeeper keeper { manager, amp_ui::device_defaults::linuxTypeNames(), [this] { ++opened; } };
};

TEST_F (DeviceKeeper, ADeviceThatStoppedUnderneathIsClosedThenReopenedWithItsSetupOnceItsTypeListsItAgain)
{
    playJackFromTheSecondInput();
    keeper.startWatching (true);
    EXPECT_FALSE (keeper.isWaitingForPreferredType()) << "a device was open at the start";

    killJack();
    keeper.check();
    EXPECT_EQ (device(), nullptr) << "the stopped device is closed, so that the window says so";
    EXPECT_TRUE (keeper.isWaitingForLostDevice());
    EXPECT_EQ (keeper.getLostDeviceTypeName(), "JACK");

    keeper.check();
    EXPECT_EQ (device(), nullptr) << "nothing opens while the server is away";
    EXPECT_EQ (opened, 0);

    jack->setServerRunning (true);
    keeper.check();
    ASSERT_TRUE (playing());
    EXPECT_EQ (manager.getCurrentAudioDeviceType(), "JACK");
    EXPECT_EQ (device()->getName(), "system");
    // The channel sets are bit masks: 2 is binary 10, the second input alone, and 3 is binary 11,
    // both outputs.
    EXPECT_EQ (device()->getActiveInputChannels(), juce::BigInteger (2)) << "the same input";
    EXPECT_EQ (device()->getActiveOutputChannels(), juce::BigInteger (3)) << "the same outputs";
    EXPECT_EQ (device()->getCurrentBufferSizeSamples(), 128);
    EXPECT_FALSE (keeper.isWaitingForLostDevice());
    EXPECT_EQ (opened, 1);

    keeper.check();
    EXPECT_EQ (opened, 1) << "a playing device is left alone";
}

TEST_F (DeviceKeeper, AStartWithoutADeviceOpensJackWithTheFirstInputOnceAServerRuns)
{
    jack->setServerRunning (false);
    // With both servers down neither type lists a device, so initialise has nothing to open.
    alsa->setServerRunning (false);
    manager.initialise (2, 2, nullptr, false);
    ASSERT_EQ (device(), nullptr);

    keeper.startWatching (true);
    EXPECT_TRUE (keeper.isWaitingForPreferredType());
    EXPECT_EQ (device(), nullptr);

    // ALSA could be opened from here on, so a keeper that took any available type would fail the
    // next check.
    alsa->setServerRunning (true);
    keeper.check();
    EXPECT_EQ (device(), nullptr) << "only the preferred type is waited for";

    jack->setServerRunning (true);
    keeper.check();
    ASSERT_TRUE (playing());
    EXPECT_EQ (manager.getCurrentAudioDeviceType(), "JACK");
    EXPECT_EQ (device()->getActiveInputChannels(), juce::BigInteger (1)) << "the guitar's one input";
    EXPECT_EQ (device()->getActiveOutputChannels(), juce::BigInteger (3));
    EXPECT_FALSE (keeper.isWaitingForPreferredType());
    EXPECT_EQ (opened, 1);
}

TEST_F (DeviceKeeper, ADeviceClosedOnPurposeStaysClosed)
{
    playJackFromTheSecondInput();
    keeper.startWatching (true);

    // The settings dialog's "<< none >>".
    auto setup = manager.getAudioDeviceSetup();
    // Empty names make the manager itself close and drop its device, whereas after killJack it
    // still holds a closed one.
    setup.inputDeviceName = {};
    setup.outputDeviceName = {};
    ASSERT_TRUE (manager.setAudioDeviceSetup (setup, true).isEmpty());
    ASSERT_EQ (device(), nullptr);

    // Looks twice, so that a reopening delayed to the second look would show as well.
    keeper.check();
    keeper.check();
    EXPECT_EQ (device(), nullptr);
    EXPECT_FALSE (keeper.isWaitingForLostDevice());
    EXPECT_EQ (opened, 0);
}
} // namespace
