/*
 * Hands on the options from playerSettingsOptions unchanged.
 */
#include "ui/UserSettings.h"

#include "processor/PlayerSettings.h"

namespace amp_ui
{

juce::PropertiesFile::Options userSettingsOptions()
{
    return playerSettingsOptions();
}

} // namespace amp_ui
