#include "processor/PlayerSettings.h"

namespace amp_ui
{

juce::PropertiesFile::Options playerSettingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = GRAVLOK_PRODUCT_NAME;
    options.filenameSuffix = ".settings";
    options.folderName = {};
    options.osxLibrarySubFolder = "Application Support";
    return options;
}

} // namespace amp_ui
