// Built with ThreadSanitizer: an audio thread runs the guitar-input router's callback without a
// pause while the message thread changes the choice, the input mute and the processor as fast as
// it can, as the Options menu, the settings dialog and "Reset to default state" do. Any race is
// reported by the sanitizer, which fails the test; the test itself checks that the processor
// only ever heard one of the chosen inputs' levels, or silence.

#include "app/GuitarInputRouter.h"
#include "tests/app/FakeAudioDevices.h"
#include "tests/support/StereoStubProcessor.h"

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <thread>

namespace
{
using amp_ui::GuitarInputChoice;

float levelOfInput (int channel)
{
    return 0.25f * static_cast<float> (channel + 1);
}

// Counts its blocks and remembers whether any input sample was neither silence nor an input's level.
class InputChecker : public gravlok_test::StereoStubProcessor
{
public:
    bool isBusesLayoutSupported (const BusesLayout&) const override { return true; }

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        for (int channel = 0; channel < getTotalNumInputChannels(); ++channel)
        {
            const auto value = buffer.getSample (channel, 0);
            auto known = value == 0.0f;
            for (int input = 0; input < 4; ++input)
                known = known || value == levelOfInput (input);
            if (! known)
                strangeInput.store (true);
        }

        blocks.fetch_add (1);
    }

    std::atomic<int> blocks { 0 };
    std::atomic<bool> strangeInput { false };
};
} // namespace

TEST (GuitarInputRouterUnderTsan, ChoicesMutesAndProcessorChangesMeetTheAudioCallbackWithoutARace)
{
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    // No device type: a choice changes the settings and the atomics the callback reads, and
    // leaves the (absent) device alone.
    juce::AudioDeviceManager manager;
    juce::PropertySet settings;
    juce::Value muteInput (false);
    InputChecker processor;
    amp_ui::GuitarInputRouter router (manager, &settings, muteInput, {});

    juce::StringArray log;
    gravlok_test::FakeAudioDevice device ("Fake", { "Interface", true, { 128 }, 4 }, log);
    juce::BigInteger allInputs, bothOutputs;
    allInputs.setRange (0, 4, true);
    bothOutputs.setRange (0, 2, true);
    device.open (allInputs, bothOutputs, 48000.0, 128);
    router.audioDeviceAboutToStart (&device);
    router.setProcessor (&processor);

    std::atomic<bool> running { true };
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> inputs (4, 128), outputs (2, 128);
            for (int channel = 0; channel < 4; ++channel)
                juce::FloatVectorOperations::fill (inputs.getWritePointer (channel), levelOfInput (channel), 128);

            while (running.load())
                router.audioDeviceIOCallbackWithContext (inputs.getArrayOfReadPointers(), 4, outputs.getArrayOfWritePointers(), 2,
                                                         128, {});
        });

    const GuitarInputChoice choices[] = { GuitarInputChoice::single (1), GuitarInputChoice::firstPair(),
                                          GuitarInputChoice::single (3), GuitarInputChoice::single (0) };

    for (int round = 0; round < 400; ++round)
    {
        router.choose (choices[round % 4]);
        muteInput = (round % 7) == 0;

        if (round % 20 == 0)
        {
            router.setProcessor (nullptr);
            router.setProcessor (&processor);
        }

        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    running.store (false);
    audio.join();
    router.setProcessor (nullptr);

    EXPECT_GT (processor.blocks.load(), 0);
    EXPECT_FALSE (processor.strangeInput.load());
}
