/*
 * Picks the place where the text of the MIDI mapping table is kept and reads or writes it there
 * under one key. A store holds a settings object, a file or neither; the settings object comes
 * first, and with neither load() gives empty text and save() does nothing.
 */
#include "processor/MidiMappingStore.h"

#include "processor/PlayerSettings.h"

namespace amp_ui
{
namespace
{
// Set and read on the message thread only.
juce::PropertySet* applicationSettings = nullptr;
} // namespace

// Only the pointer is kept, so the settings must outlive the stores made from it. Call this before
// forWrapper(), which looks at it once.
void MidiMappingStore::useApplicationSettings (juce::PropertySet* settingsToUse)
{
    applicationSettings = settingsToUse;
}

MidiMappingStore MidiMappingStore::forWrapper (juce::AudioProcessor::WrapperType wrapper)
{
    // A standalone app without registered settings falls through to the player's file.
    if (wrapper == juce::AudioProcessor::wrapperType_Standalone && applicationSettings != nullptr)
        return inSettings (*applicationSettings);

    if (wrapper != juce::AudioProcessor::wrapperType_Undefined)
        return inPlayersFile();

    return {};
}

MidiMappingStore MidiMappingStore::inSettings (juce::PropertySet& settingsToUse)
{
    MidiMappingStore store;
    store.settings = &settingsToUse;
    return store;
}

MidiMappingStore MidiMappingStore::inFile (const juce::File& fileToUse)
{
    MidiMappingStore store;
    store.file = fileToUse;
    return store;
}

MidiMappingStore MidiMappingStore::inPlayersFile()
{
    return inFile (playerSettingsOptions().getDefaultFile());
}

juce::String MidiMappingStore::load() const
{
    if (settings != nullptr)
        return settings->getValue (settingsKey);

    if (file != juce::File() && file.existsAsFile())
        return juce::PropertiesFile (file, playerSettingsOptions()).getValue (settingsKey);

    return {};
}

void MidiMappingStore::save (const juce::String& table) const
{
    if (settings != nullptr)
    {
        settings->setValue (settingsKey, table);
    }
    else if (file != juce::File())
    {
        // Opened anew for each save, which loads the file's other keys so that they are written
        // back with the table.
        juce::PropertiesFile properties (file, playerSettingsOptions());
        properties.setValue (settingsKey, table);
        properties.saveIfNeeded();
    }
}

} // namespace amp_ui
