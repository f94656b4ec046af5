#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace amp_ui
{

// What a MIDI control change may drive besides a parameter (named by its ID).
enum class MidiAction
{
    presetNext,
    presetPrevious,
    tuner,
    irANext,
    irAPrevious,
    irBNext,
    irBPrevious
};

inline constexpr std::pair<MidiAction, const char*> midiActionNames[] {
    { MidiAction::presetNext, "preset_next" },
    { MidiAction::presetPrevious, "preset_previous" },
    { MidiAction::tuner, "tuner" },
    { MidiAction::irANext, "ir_a_next" },
    { MidiAction::irAPrevious, "ir_a_previous" },
    { MidiAction::irBNext, "ir_b_next" },
    { MidiAction::irBPrevious, "ir_b_previous" },
};

std::optional<MidiAction> midiActionNamed (const juce::String& target);

// One control change assigned to a target. `low` and `high` are in the target parameter's own
// units (a choice's item indices, a switch's 0 and 1); an action ignores them.
struct MidiMapping
{
    enum class Mode
    {
        // The CC's 0...127 spread linearly over low...high.
        absolute,
        // Each value of 64 or more after one below 64 flips a switch or fires an action.
        toggle
    };

    // 0 for any channel, else 1...16.
    int channel = 0;
    int cc = 0;
    juce::String target;
    float low = 0.0f;
    float high = 1.0f;
    Mode mode = Mode::absolute;

    bool operator== (const MidiMapping& other) const;
};

const char* modeName (MidiMapping::Mode mode);

// The player's table as it is kept: <MIDI_MAPPINGS><MAPPING channel=".." cc=".." target=".."
// low=".." high=".." mode="absolute|toggle"/></MIDI_MAPPINGS>.
struct ParsedMidiMappings
{
    // Empty when the text is not such a table at all; then nothing in it is taken.
    std::optional<std::vector<MidiMapping>> mappings;
    // One line per entry skipped, or for the whole text when it is unreadable.
    juce::StringArray problems;
};

ParsedMidiMappings parseMidiMappings (const juce::String& xmlText);
juce::String writeMidiMappings (const std::vector<MidiMapping>& mappings);

} // namespace amp_ui
