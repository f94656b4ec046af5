/*
 * Reads and writes single preferences through one of three backings: a property set held by
 * someone else, a settings file, or nothing. The static functions choose the backing, and each
 * load or save then tries the property set first and the file second. A file is opened anew for
 * every access, while a property set is used directly through a pointer that is not owned and must
 * outlive the object.
 */
#include "processor/PlayerSettings.h"

namespace amp_ui
{
namespace
{
// Set and read on the message thread only.
juce::PropertySet* applicationSettings = nullptr;
} // namespace

juce::PropertiesFile::Options playerSettingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = GRAVLOK_PRODUCT_NAME;
    options.filenameSuffix = ".settings";
    options.folderName = {};
    options.osxLibrarySubFolder = "Application Support";
    return options;
}

void PlayerSettings::useApplicationSettings (juce::PropertySet* settingsToUse)
{
    applicationSettings = settingsToUse;
}

PlayerSettings PlayerSettings::forWrapper (juce::AudioProcessor::WrapperType wrapper)
{
    // A standalone without registered settings falls through to the file, like a plug-in.
    if (wrapper == juce::AudioProcessor::wrapperType_Standalone && applicationSettings != nullptr)
        return inSettings (*applicationSettings);

    if (wrapper != juce::AudioProcessor::wrapperType_Undefined)
        return inPlayersFile();

    return {};
}

PlayerSettings PlayerSettings::inSettings (juce::PropertySet& settingsToUse)
{
    PlayerSettings kept;
    kept.settings = &settingsToUse;
    return kept;
}

PlayerSettings PlayerSettings::inFile (const juce::File& fileToUse)
{
    PlayerSettings kept;
    kept.file = fileToUse;
    return kept;
}

PlayerSettings PlayerSettings::inPlayersFile()
{
    return inFile (playerSettingsOptions().getDefaultFile());
}

int PlayerSettings::loadValue (const char* key, int fallback) const
{
    if (settings != nullptr)
        return settings->getIntValue (key, fallback);

    // A file that does not exist yet gives the fallback; only a save creates it.
    if (file.existsAsFile())
        return juce::PropertiesFile (file, playerSettingsOptions()).getIntValue (key, fallback);

    return fallback;
}

void PlayerSettings::saveValue (const char* key, int value) const
{
    save (key, value);
}

juce::String PlayerSettings::loadText (const char* key) const
{
    if (settings != nullptr)
        return settings->getValue (key);

    if (file.existsAsFile())
        return juce::PropertiesFile (file, playerSettingsOptions()).getValue (key);

    return {};
}

void PlayerSettings::saveText (const char* key, const juce::String& value) const
{
    save (key, value);
}

// Numbers and text share this path because the property set stores both as text, which getIntValue
// turns back into a number.
void PlayerSettings::save (const char* key, const juce::var& value) const
{
    if (settings != nullptr)
    {
        settings->setValue (key, value);
    }
    else if (file != juce::File())
    {
        // Loading the file first keeps its other keys: only this one changes before the whole set
        // is written back.
        juce::PropertiesFile properties (file, playerSettingsOptions());
        properties.setValue (key, value);
        properties.saveIfNeeded();
    }
}

} // namespace amp_ui
