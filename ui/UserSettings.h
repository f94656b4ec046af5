#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace amp_ui
{

// The user's Gravlok settings file, in the user's application-data folder
// (~/.Gravlok/Gravlok.settings on Linux): the standalone application's settings, and the window
// scale every plug-in shares with it.
juce::PropertiesFile::Options userSettingsOptions();

} // namespace amp_ui
