#pragma once

#include "processor/PlayerSettings.h"

namespace amp_ui
{

// Where the player's MIDI mappings are kept: the key "midiMappings" of the player's settings, so
// that the app and every plug-in share one table and no preset or session carries it.
class MidiMappingStore
{
public:
    static constexpr const char* settingsKey = "midiMappings";

    // Keeps nothing.
    MidiMappingStore() = default;
    explicit MidiMappingStore (PlayerSettings where)
        : kept (std::move (where))
    {
    }

    static MidiMappingStore forWrapper (juce::AudioProcessor::WrapperType wrapper)
    {
        return MidiMappingStore { PlayerSettings::forWrapper (wrapper) };
    }
    static MidiMappingStore inFile (const juce::File& file) { return MidiMappingStore { PlayerSettings::inFile (file) }; }
    static MidiMappingStore inPlayersFile() { return MidiMappingStore { PlayerSettings::inPlayersFile() }; }

    bool keepsAnything() const noexcept { return kept.keepsAnything(); }

    // The kept table's text; empty when none is kept.
    juce::String load() const { return kept.loadText (settingsKey); }
    void save (const juce::String& table) const { kept.saveText (settingsKey, table); }

private:
    PlayerSettings kept;
};

} // namespace amp_ui
