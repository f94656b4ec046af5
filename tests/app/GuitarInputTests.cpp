/*
 * Runs the guitar-input router over a fake four-input interface on which each open input carries
 * its own constant level, so the values a recording processor receives tell which channels reached
 * it. A rig bundles the device manager, the settings, the mute switch and the router; a test makes
 * a choice or opens inputs through the manager, has the fake device run one block and compares
 * what arrived. Two tests call the router's callback directly instead, to count its heap calls and
 * locks. The others cover the menu entries, the text form of a choice, and how saved settings or a
 * saved device setup decide the choice at start.
 */
#include "app/GuitarInputRouter.h"
#include "tests/app/FakeAudioDevices.h"
#include "tests/support/HeapCallCounter.h"
#include "tests/support/LockCounter.h"
#include "tests/support/StereoStubProcessor.h"

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace
{
using namespace gravlok_test;
using amp_ui::GuitarInputChoice;
using amp_ui::GuitarInputRouter;

// Records what a block gave it: one value per input channel (the inputs are constants).
class InputRecorder : public gravlok_test::StereoStubProcessor
{
public:
    // processBlock fills this vector inside blocks whose heap calls are counted. With room for
    // eight values taken here, and clear() keeping it, up to eight channels are recorded without
    // an allocation.
    InputRecorder() { lastInputs.reserve (8); }

    // Both input widths are accepted because a single input reaches the processor as one channel
    // and the first pair as two.
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override
    {
        const auto in = layouts.getMainInputChannelSet();
        return (in == juce::AudioChannelSet::mono() || in == juce::AudioChannelSet::stereo())
               && layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
    }

    // The channel count comes from the bus layout, not from the buffer: with a mono input and a
    // stereo output the buffer has two channels, but one value is recorded. The block must hold at
    // least one sample, since the last one is read.
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        lastInputs.clear();
        for (int channel = 0; channel < getTotalNumInputChannels(); ++channel)
            lastInputs.push_back (buffer.getSample (channel, buffer.getNumSamples() - 1));
    }

    // Holds the latest block only, one value per input channel. Silence shows as 0.0 values, while
    // an empty vector means that no block came.
    std::vector<float> lastInputs;
};

// Channel 0 gives 0.1 and channel 2 gives about 0.3. No channel gives zero, so a silent channel
// cannot be mistaken for an open one, and since both sides of a comparison come from this function
// the floats can be compared exactly.
float levelOfInput (int channel)
{
    return 0.1f * static_cast<float> (channel + 1);
}

// A four-input interface, the app's settings, and the router playing a recorder from it.
struct GuitarInputRig
{
    // The device type has to be added before the manager is initialised, or there is no
    // "Interface" to open. The router comes last because it is handed the manager, the settings
    // and the mute value.
    explicit GuitarInputRig (juce::PropertySet& settingsToUse, const juce::XmlElement* savedSetup = nullptr)
        : settings (settingsToUse)
    {
        manager.addAudioDeviceType (std::make_unique<FakeDeviceType> (
            "Fake", std::vector<FakeDeviceInfo> { { "Interface", true, { 128 }, 4 } }, openLog));
        manager.initialise (2, 2, savedSetup, false, "Interface");
        muteInput = false;
        // The callback captures this rig, so the rig must stay at its address for as long as the
        // router lives.
        router = std::make_unique<GuitarInputRouter> (manager, &settings, muteInput, [this] { ++saves; });
        router->setProcessor (&recorder);
    }

    ~GuitarInputRig()
    {
        // The router goes while the manager and its device still exist, and the device is closed
        // after it.
        router = nullptr;
        manager.closeAudioDevice();
    }

    // Looked up on each call rather than kept, because the manager owns the device and may replace
    // it. A device must be open.
    FakeAudioDevice& device() { return *dynamic_cast<FakeAudioDevice*> (manager.getCurrentAudioDevice()); }

    // What the processor gets from a block in which every open input carries its own level.
    std::vector<float> processorInputs()
    {
        // Cleared first so that a block that never reaches the processor gives an empty result
        // instead of the values of an earlier one.
        recorder.lastInputs.clear();
        device().runBlock (levelOfInput);
        return recorder.lastInputs;
    }

    // Opens further inputs the way JACK does when something is connected to their ports.
    void openInputs (int count)
    {
        auto setup = manager.getAudioDeviceSetup();
        // With the default flag left on, the manager would put its own default channels in place
        // of the set given here.
        setup.useDefaultInputChannels = false;
        setup.inputChannels.clear();
        // A count of 4 sets bits 0 to 3.
        setup.inputChannels.setRange (0, count, true);
        // The manager answers with an error text, empty on success. A failed assertion returns
        // from this helper only; the calling test runs on.
        ASSERT_TRUE (manager.setAudioDeviceSetup (setup, true).isEmpty());
    }

    // Kept outside the rig so that a test can hand the same settings to a second rig, as a restart
    // of the app would.
    juce::PropertySet& settings;
    juce::StringArray openLog;
    juce::AudioDeviceManager manager;
    juce::Value muteInput;
    InputRecorder recorder;
    std::unique_ptr<GuitarInputRouter> router;
    // How often the router has asked for the settings to be saved.
    int saves = 0;
};

// The device's own name is added in brackets only where it says more than the number does: "In 2"
// gives plain "Input 2", "capture_2" does not. The stereo pair is offered from two inputs upwards.
TEST (GuitarInputMenu, ListsEveryInputWithTheDevicesOwnNamesAndTheFirstPair)
{
    const struct
    {
        juce::StringArray deviceNames;
        std::vector<juce::String> texts;
    } cases[] = {
        { { "In 1", "In 2", "In 3" }, { "Input 1", "Input 2", "Input 3", "Inputs 1 + 2 (stereo)" } },
        { { "capture_1", "capture_2" }, { "Input 1 (capture_1)", "Input 2 (capture_2)", "Inputs 1 + 2 (stereo)" } },
        { { "Input 1" }, { "Input 1" } },
        { {}, {} },
    };

    for (const auto& c : cases)
    {
        const auto entries = amp_ui::guitarInputMenuEntries (c.deviceNames);
        // Has to stop the test on a mismatch, since the loop below indexes the expected texts by
        // entry.
        ASSERT_EQ (entries.size(), c.texts.size()) << c.deviceNames.joinIntoString (",");

        for (size_t i = 0; i < entries.size(); ++i)
        {
            EXPECT_EQ (entries[i].text, c.texts[i]);
            // The single inputs come first in device order and the pair last: with three names,
            // entries 0 to 2 are channels 0 to 2 and entry 3 is the pair.
            const auto expected = i < static_cast<size_t> (c.deviceNames.size())
                                      ? GuitarInputChoice::single (static_cast<int> (i))
                                      : GuitarInputChoice::firstPair();
            EXPECT_TRUE (entries[i].choice == expected) << entries[i].text;
        }
    }
}

TEST (GuitarInputSetting, ReadsWhatItWritesAndRefusesAnythingElse)
{
    for (const auto choice : { GuitarInputChoice::single (0), GuitarInputChoice::single (1), GuitarInputChoice::single (11),
                               GuitarInputChoice::firstPair() })
    {
        const auto read = GuitarInputChoice::fromSettingValue (choice.toSettingValue());
        ASSERT_TRUE (read.has_value()) << choice.toSettingValue();
        EXPECT_TRUE (*read == choice) << choice.toSettingValue();
    }

    // The text counts inputs from one while the choice counts channels from zero, so channel 1 is
    // written as "2".
    EXPECT_EQ (GuitarInputChoice::firstPair().toSettingValue(), "1+2");
    EXPECT_EQ (GuitarInputChoice::single (1).toSettingValue(), "2");

    // The whole text has to be valid: "1.5" and "2+3" begin with a usable number and are still
    // refused, and "1+2" is the one pair accepted.
    for (const auto* bad : { "", "0", "-1", "65", "two", "2+3", "1.5", "999" })
        EXPECT_FALSE (GuitarInputChoice::fromSettingValue (bad).has_value()) << bad;
}

TEST (GuitarInputRouting, EachChoiceFeedsTheProcessorThatChannelOnlyAlsoWithOtherInputsOpen)
{
    const struct
    {
        GuitarInputChoice choice;
        std::vector<float> expected;
    } cases[] = {
        { GuitarInputChoice::single (0), { levelOfInput (0) } },
        { GuitarInputChoice::single (1), { levelOfInput (1) } },
        { GuitarInputChoice::single (3), { levelOfInput (3) } },
        { GuitarInputChoice::firstPair(), { levelOfInput (0), levelOfInput (1) } },
    };

    juce::PropertySet settings;
    // One rig serves all the cases, so from the second case on each choice has to narrow a device
    // that the previous case left with all four inputs open.
    GuitarInputRig rig (settings);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.choice.toSettingValue().toStdString());
        rig.router->choose (c.choice);

        // The device opens exactly the chosen inputs...
        juce::BigInteger wanted;
        for (const auto channel : c.choice.channels())
            wanted.setBit (channel);
        // Checked before openInputs, which would overwrite the set of channels the choice opened.
        EXPECT_EQ (rig.device().getActiveInputChannels(), wanted);
        EXPECT_EQ (rig.processorInputs(), c.expected);

        // ...and when every input is open, the processor still hears the chosen one(s) alone.
        rig.openInputs (4);
        EXPECT_EQ (rig.processorInputs(), c.expected);
        // Opening further inputs through the device manager leaves the stored choice as it was.
        EXPECT_EQ (settings.getValue (GuitarInputRouter::settingKey), c.choice.toSettingValue());
    }

    // One save for each of the four choices; the four openInputs calls add none.
    EXPECT_EQ (rig.saves, 4);
}

// JUCE's player takes locks of its own (its own, the processor's callback lock, the MIDI
// collector's), as the plug-in holder's player did; the routing in front of it adds none and
// allocates nothing.
TEST (GuitarInputRouting, TheAudioCallbackAddsNoAllocationAndNoLockToJucesPlayer)
{
    juce::PropertySet settings;
    GuitarInputRig rig (settings);
    rig.router->choose (GuitarInputChoice::single (1));
    rig.openInputs (4);

    // The callbacks get buffers made here, before counting starts, so nothing the fake device does
    // can enter the counts.
    juce::AudioBuffer<float> inputs (4, 128), outputs (2, 128);
    for (int channel = 0; channel < 4; ++channel)
        juce::FloatVectorOperations::fill (inputs.getWritePointer (channel), levelOfInput (channel), 128);

    const auto routed = [&]
    {
        rig.router->audioDeviceIOCallbackWithContext (inputs.getArrayOfReadPointers(), 4, outputs.getArrayOfWritePointers(), 2,
                                                      128, {});
    };

    InputRecorder plainRecorder;
    juce::AudioProcessorPlayer plain;
    // The player learns the rate and block size from the device, and needs them before it can
    // prepare the processor it is given next.
    plain.audioDeviceAboutToStart (&rig.device());
    plain.setProcessor (&plainRecorder);
    const auto direct = [&] {
        plain.audioDeviceIOCallbackWithContext (inputs.getArrayOfReadPointers(), 4, outputs.getArrayOfWritePointers(), 2, 128,
                                                {});
    };

    // One uncounted run each, so that work done only the first time stays out of the counts.
    routed();
    direct();

    size_t routedHeapCalls = 0, routedLocks = 0, directLocks = 0;
    {
        gravlok_test::ScopedHeapCallCounter heap;
        gravlok_test::ScopedLockCounter locks;
        routed();
        // Read while the counters are in scope and kept in plain variables, because the
        // expectations below may allocate or lock themselves.
        routedHeapCalls = heap.calls();
        routedLocks = locks.locks();
    }
    {
        gravlok_test::ScopedLockCounter locks;
        direct();
        directLocks = locks.locks();
    }
    plain.setProcessor (nullptr);

    EXPECT_EQ (routedHeapCalls, 0u);
    EXPECT_GT (directLocks, 0u) << "the counter sees the player's locks";
    EXPECT_EQ (routedLocks, directLocks);
    // Shows that the counted block really was routed: input 2 alone arrived, out of four open
    // ones.
    EXPECT_EQ (rig.recorder.lastInputs, std::vector<float> { levelOfInput (1) });
}

// While a take records, the callback also copies the DI and hands both sides to the take.
TEST (GuitarInputRouting, RecordingATakeAddsNoAllocationAndNoLockToTheCallback)
{
    juce::PropertySet settings;
    GuitarInputRig rig (settings);
    rig.router->choose (GuitarInputChoice::single (1));
    rig.openInputs (4);

    const juce::TemporaryFile folderFile;
    // A TemporaryFile only reserves a unique path, so the folder does not exist yet.
    const auto& folder = folderFile.getFile();
    amp_ui::TakeRecorder::Options options;
    options.folder = [where = folder] { return where; };
    auto& takes = rig.router->getTakeRecorder();
    takes.setOptions (options);

    juce::AudioBuffer<float> inputs (4, 128), outputs (2, 128);
    for (int channel = 0; channel < 4; ++channel)
        juce::FloatVectorOperations::fill (inputs.getWritePointer (channel), levelOfInput (channel), 128);

    const auto callback = [&]
    {
        rig.router->audioDeviceIOCallbackWithContext (inputs.getArrayOfReadPointers(), 4, outputs.getArrayOfWritePointers(), 2,
                                                      128, {});
    };

    callback();
    // The baseline is the same callback with no take running, so the comparison shows what
    // recording itself adds.
    size_t plainLocks = 0;
    {
        gravlok_test::ScopedLockCounter locks;
        callback();
        plainLocks = locks.locks();
    }

    ASSERT_TRUE (takes.start ({ 48000.0, 1, 0 }, [] (const juce::File&, const juce::String&) { return juce::String(); }));
    // The first block of the take is not counted but is recorded; with the counted one the file
    // holds two blocks, the 256 samples checked below.
    callback();
    size_t heapCalls = 0, recordingLocks = 0;
    {
        gravlok_test::ScopedHeapCallCounter heap;
        gravlok_test::ScopedLockCounter locks;
        callback();
        heapCalls = heap.calls();
        recordingLocks = locks.locks();
    }

    takes.stop();
    // stop() ends the take, but the files are complete only after this wait, so they must not be
    // read earlier.
    ASSERT_TRUE (takes.waitUntilWritten (60000));
    EXPECT_EQ (heapCalls, 0u);
    EXPECT_EQ (recordingLocks, plainLocks);

    // The take holds the chosen input, as the processor heard it.
    juce::WavAudioFormat wav;
    // The reader takes over the stream, and the true has the stream deleted if no reader can be
    // made.
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (new juce::FileInputStream (takes.getTakeFiles()->di), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 2 * 128);
    juce::Range<float> range;
    reader->readMaxLevels (0, reader->lengthInSamples, &range, 1);
    // The input is constant, so lowest and highest sample are both 0.2. The exact comparison also
    // shows that the file keeps the float values unrounded.
    EXPECT_EQ (range.getStart(), levelOfInput (1));
    EXPECT_EQ (range.getEnd(), levelOfInput (1));
    folder.deleteRecursively();
}

TEST (GuitarInputRouting, TheMutedInputIsSilence)
{
    juce::PropertySet settings;
    GuitarInputRig rig (settings);
    rig.router->choose (GuitarInputChoice::single (2));
    // Makes sure the input is heard before the mute, so the zero below can only come from the
    // switch.
    ASSERT_EQ (rig.processorInputs(), std::vector<float> { levelOfInput (2) });

    // The switch reaches the router as a value change, which the message loop delivers.
    rig.muteInput = true;
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    // One value of zero, not an empty vector: the processor still gets its blocks, with silence in
    // them.
    EXPECT_EQ (rig.processorInputs(), std::vector<float> { 0.0f });
}

TEST (GuitarInputRouting, TheChoiceSurvivesARestart)
{
    juce::PropertySet settings;
    std::unique_ptr<juce::XmlElement> savedSetup;
    {
        // The inner scope destroys the first rig before the second starts, so only the settings
        // and the saved device setup carry over.
        GuitarInputRig first (settings);
        first.router->choose (GuitarInputChoice::single (2));
        savedSetup = first.manager.createStateXml();
    }

    GuitarInputRig restarted (settings, savedSetup.get());
    EXPECT_TRUE (restarted.router->getChoice() == GuitarInputChoice::single (2));
    EXPECT_EQ (restarted.processorInputs(), std::vector<float> { levelOfInput (2) });
}

TEST (GuitarInputRouting, ASavedChoiceOpensItsInputsWhereTheDeviceSetupHasOthers)
{
    juce::PropertySet settings;
    settings.setValue (GuitarInputRouter::settingKey, "1+2");
    GuitarInputRig rig (settings);
    rig.openInputs (1);
    // The choice asks for two channels while one input is open. The processor still gets two, the
    // missing one filled with silence.
    ASSERT_EQ (rig.processorInputs(), (std::vector<float> { levelOfInput (0), 0.0f })) << "input 2 is not open yet";

    rig.router->openSavedChoice();
    EXPECT_EQ (rig.device().getActiveInputChannels().countNumberOfSetBits(), 2);
    EXPECT_EQ (rig.processorInputs(), (std::vector<float> { levelOfInput (0), levelOfInput (1) }));
    // Counts the save made by openSavedChoice; building the router from a stored setting and
    // calling openInputs made none.
    EXPECT_EQ (rig.saves, 1);

    rig.router->openSavedChoice();
    EXPECT_EQ (rig.saves, 1) << "a device already on the choice is left alone";
}

TEST (GuitarInputRouting, ASetupSavedBeforeTheChoiceExistedPlaysItsFirstOpenInput)
{
    const struct
    {
        // With { 2, 2 } inputs 2 and 3 are open, so the first open one is channel 2 and its level
        // of about 0.3 is expected.
        int firstOpen, numOpen;
        float expected;
    } cases[] = { { 0, 1, levelOfInput (0) }, { 0, 2, levelOfInput (0) }, { 2, 2, levelOfInput (2) } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "inputs from " << c.firstOpen << ", " << c.numOpen << " open");
        std::unique_ptr<juce::XmlElement> savedSetup;
        {
            juce::StringArray log;
            // A manager without a router stands for the earlier state: it saves which inputs are
            // open, but no choice.
            juce::AudioDeviceManager manager;
            manager.addAudioDeviceType (std::make_unique<FakeDeviceType> (
                "Fake", std::vector<FakeDeviceInfo> { { "Interface", true, { 128 }, 4 } }, log));
            manager.initialise (2, 2, nullptr, false, "Interface");
            auto setup = manager.getAudioDeviceSetup();
            setup.useDefaultInputChannels = false;
            setup.inputChannels.clear();
            setup.inputChannels.setRange (c.firstOpen, c.numOpen, true);
            // The true marks the setup as chosen by the user. Without it createStateXml would not
            // carry these channels.
            ASSERT_TRUE (manager.setAudioDeviceSetup (setup, true).isEmpty());
            savedSetup = manager.createStateXml();
        }

        // Empty settings leave the saved device setup as the only thing the router can take its
        // choice from.
        juce::PropertySet settings;
        GuitarInputRig rig (settings, savedSetup.get());
        EXPECT_TRUE (rig.router->getChoice() == GuitarInputChoice::single (c.firstOpen));
        EXPECT_EQ (rig.processorInputs(), std::vector<float> { c.expected });
        EXPECT_FALSE (settings.containsKey (GuitarInputRouter::settingKey)) << "nothing is written until the user chooses";
    }
}

} // namespace
