#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_data_structures/juce_data_structures.h>

namespace amp_ui
{

// The player's Gravlok settings file, in the user's application-data folder
// (~/.Gravlok/Gravlok.settings on Linux), shared by the standalone application and every plug-in.
juce::PropertiesFile::Options playerSettingsOptions();

// Where the player's own preferences are kept (the window's scale, the tuner's reference, the
// MIDI mappings, the last IR folders): keys of the settings file above, so the app and every
// plug-in share them and no preset or session carries them.
class PlayerSettings
{
public:
    // Keeps nothing: every read gives the fallback, every write is forgotten.
    PlayerSettings() = default;

    // The settings the standalone application holds open and saves on quitting: while they are
    // set, a standalone processor and its editor read and write them rather than the file, which
    // the application's copy would overwrite. Message thread; null when the application goes.
    static void useApplicationSettings (juce::PropertySet* settings);

    // The application's settings in the standalone, the settings file in a plug-in (opened for
    // each read and write, so no other key of it is held stale); nothing for a processor outside
    // any wrapper (tests, the offline renderer), whose work must not depend on the player's file.
    static PlayerSettings forWrapper (juce::AudioProcessor::WrapperType wrapper);

    static PlayerSettings inSettings (juce::PropertySet& settings);
    // A settings file of the app's format.
    static PlayerSettings inFile (const juce::File& file);
    static PlayerSettings inPlayersFile();

    bool keepsAnything() const noexcept { return settings != nullptr || file != juce::File(); }

    // The fallback (or empty) when nothing is kept or the key is missing.
    int loadValue (const char* key, int fallback) const;
    void saveValue (const char* key, int value) const;
    juce::String loadText (const char* key) const;
    void saveText (const char* key, const juce::String& value) const;

private:
    void save (const char* key, const juce::var& value) const;

    juce::PropertySet* settings = nullptr;
    juce::File file;
};

} // namespace amp_ui
