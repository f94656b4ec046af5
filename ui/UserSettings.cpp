#include "ui/UserSettings.h"

namespace amp_ui
{

juce::PropertiesFile::Options userSettingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = GRAVLOK_PRODUCT_NAME;
    options.filenameSuffix = ".settings";
    options.folderName = {};
    options.osxLibrarySubFolder = "Application Support";
    return options;
}

} // namespace amp_ui
