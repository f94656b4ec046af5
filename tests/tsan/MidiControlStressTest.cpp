// Built with ThreadSanitizer: the message thread replaces the MIDI mapping table over and over
// while an audio thread plays control changes through it. Every table maps two CCs to two knobs
// with one fixed value for both, so a block that took half of one table and half of another sets
// the knobs apart; the sanitizer reports any race. The notices to the host wait until the end:
// JUCE's value tree state copies a parameter's value into its raw value as it hears of it, and one
// it read a moment before the audio thread moved the parameter on stands for a block.

#include "processor/MidiControl.h"
#include "tests/support/StereoStubProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
struct ProcessorWithKnobs : gravlok_test::StereoStubProcessor
{
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}

    static juce::AudioProcessorValueTreeState::ParameterLayout layout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout knobs;
        for (const auto* id : { "first", "second" })
            knobs.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, id,
                                                                    juce::NormalisableRange<float> (0.0f, 10.0f), 5.0f));
        return knobs;
    }

    juce::AudioProcessorValueTreeState apvts { *this, nullptr, "STATE", layout() };
};
} // namespace

TEST (MidiControlStress, aBlockNeverPlaysHalfOfOneTableAndHalfOfTheNext)
{
    juce::ScopedJuceInitialiser_GUI messageManager;
    ProcessorWithKnobs processor;
    amp_ui::RequestMailbox mailbox;
    amp_ui::MidiControl control (processor.apvts, mailbox, {});
    mailbox.start();

    using Mode = amp_ui::MidiMapping::Mode;
    const auto table = [] (float value)
    {
        // The two that play at both ends, entries that never play between them, so that a table
        // takes a while to write.
        std::vector<amp_ui::MidiMapping> mappings { { 0, 1, "first", value, value, Mode::absolute } };
        for (int cc = 0; cc < amp_ui::MidiControl::capacity - 2; ++cc)
            mappings.push_back ({ 16, cc, "first", value, value, Mode::absolute });
        mappings.push_back ({ 0, 2, "second", value, value, Mode::absolute });
        return mappings;
    };

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 }, torn { 0 };
    auto* first = processor.apvts.getRawParameterValue ("first");
    auto* second = processor.apvts.getRawParameterValue ("second");

    std::thread audio (
        [&]
        {
            juce::MidiBuffer midi;
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 64), 0);
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 2, 64), 1);

            while (running.load())
            {
                control.process (midi);

                if (first->load() != second->load())
                    ++torn;

                ++blocks;
            }
        });

    for (int round = 0; round < 2000 || blocks.load() < 10000; ++round)
    {
        control.setMappings (table (round % 2 == 0 ? 2.0f : 8.0f));
    }

    running.store (false);
    audio.join();
    EXPECT_EQ (torn.load(), 0);
    EXPECT_GT (blocks.load(), 0);

    // The host and the saved state then hear of the values the last block set.
    mailbox.deliverWaiting();
    EXPECT_EQ (static_cast<float> (processor.apvts.copyState().getChildWithProperty ("id", "second")["value"]), second->load());
}
