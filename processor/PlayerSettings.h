#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace amp_ui
{

// The player's Gravlok settings file, in the user's application-data folder
// (~/.Gravlok/Gravlok.settings on Linux), shared by the standalone application and every plug-in.
juce::PropertiesFile::Options playerSettingsOptions();

} // namespace amp_ui
