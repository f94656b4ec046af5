#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_data_structures/juce_data_structures.h>

namespace amp_ui
{

// Where the player's MIDI mappings are kept: the key "midiMappings" of the Gravlok settings
// file, beside the app's own settings, so that the app and every plug-in share one table and no
// preset or session carries it.
class MidiMappingStore
{
public:
    static constexpr const char* settingsKey = "midiMappings";

    // Keeps nothing.
    MidiMappingStore() = default;

    // The settings the standalone application holds open and saves on quitting: while they are
    // set, a standalone processor reads and writes them rather than the file, which the
    // application's copy would overwrite. Message thread.
    static void useApplicationSettings (juce::PropertySet* settings);

    // The application's settings in the standalone, the settings file in a plug-in (opened for
    // each read and write, so no other key is held stale); nothing for a processor outside any
    // wrapper (tests, the renderer), whose renders must not depend on the player's file.
    static MidiMappingStore forWrapper (juce::AudioProcessor::WrapperType wrapper);

    static MidiMappingStore inSettings (juce::PropertySet& settings);
    // A settings file of the app's format.
    static MidiMappingStore inFile (const juce::File& file);
    static MidiMappingStore inPlayersFile();

    bool keepsAnything() const noexcept { return settings != nullptr || file != juce::File(); }

    // The kept table's text; empty when none is kept.
    juce::String load() const;
    void save (const juce::String& table) const;

private:
    juce::PropertySet* settings = nullptr;
    juce::File file;
};

} // namespace amp_ui
