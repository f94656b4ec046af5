#pragma once

#include "processor/MidiMappings.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace gravlok_render
{

// The control and program changes of a MIDI file at their times, and the mappings they play
// through: what a player's pedal did during a take, to be played again against its DI.
struct MidiPerformance
{
    struct Event
    {
        double seconds = 0.0;
        juce::MidiMessage message;
    };

    // In time order; events at one time keep the file's order.
    std::vector<Event> events;
    std::vector<amp_ui::MidiMapping> mappings;
    // Entries of the mappings skipped, for the console.
    juce::StringArray problems;

    // The events from `start` for `length` samples at `sampleRate`, at their offsets in the block.
    void fillBlock (juce::MidiBuffer& block, double sampleRate, juce::int64 start, int length) const;
};

// Reads the file's events, and the mappings from `mappingFile` (the table's XML form) or, without
// one, from the player's settings. Throws RenderFailure (bad input) naming the file it cannot use.
MidiPerformance readMidiPerformance (const juce::File& midiFile, const juce::File* mappingFile);

} // namespace gravlok_render
