#include "ui/UiScale.h"

#include "ui/UserSettings.h"

#include <algorithm>
#include <cstdlib>

namespace amp_ui::ui_scale
{

namespace
{
// Set and read on the message thread only.
juce::PropertySet* applicationSettings = nullptr;
} // namespace

int nearestStep (int percent)
{
    if (percent <= 0)
        return defaultPercent;

    return *std::min_element (steps.begin(), steps.end(),
                              [percent] (int a, int b) { return std::abs (a - percent) < std::abs (b - percent); });
}

juce::Rectangle<int> scaledSize (int width, int height, int percent)
{
    const auto scale = percent / 100.0;
    return { juce::roundToInt (width * scale), juce::roundToInt (height * scale) };
}

void Store::useApplicationSettings (juce::PropertySet* settingsToUse)
{
    applicationSettings = settingsToUse;
}

Store Store::forProcessor (const juce::AudioProcessor& processor)
{
    if (processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone && applicationSettings != nullptr)
        return inSettings (*applicationSettings);

    if (processor.wrapperType != juce::AudioProcessor::wrapperType_Undefined)
        return inFile (userSettingsOptions().getDefaultFile());

    return {};
}

Store Store::inSettings (juce::PropertySet& settingsToUse)
{
    Store store;
    store.settings = &settingsToUse;
    return store;
}

Store Store::inFile (const juce::File& fileToUse)
{
    Store store;
    store.file = fileToUse;
    return store;
}

int Store::load() const
{
    return nearestStep (loadValue (settingsKey, defaultPercent));
}

std::optional<int> Store::saved() const
{
    if (const auto percent = loadValue (settingsKey, 0); percent > 0)
        return nearestStep (percent);

    return std::nullopt;
}

void Store::save (int percent) const
{
    saveValue (settingsKey, percent);
}

int Store::loadValue (const char* key, int fallback) const
{
    if (settings != nullptr)
        return settings->getIntValue (key, fallback);

    if (file != juce::File())
        return juce::PropertiesFile (file, userSettingsOptions()).getIntValue (key, fallback);

    return fallback;
}

void Store::saveValue (const char* key, int value) const
{
    if (settings != nullptr)
    {
        settings->setValue (key, value);
    }
    else if (file != juce::File())
    {
        juce::PropertiesFile properties (file, userSettingsOptions());
        properties.setValue (key, value);
        properties.saveIfNeeded();
    }
}

juce::String Store::loadText (const char* key) const
{
    if (settings != nullptr)
        return settings->getValue (key);

    if (file != juce::File())
        return juce::PropertiesFile (file, userSettingsOptions()).getValue (key);

    return {};
}

void Store::saveText (const char* key, const juce::String& value) const
{
    if (settings != nullptr)
    {
        settings->setValue (key, value);
    }
    else if (file != juce::File())
    {
        juce::PropertiesFile properties (file, userSettingsOptions());
        properties.setValue (key, value);
        properties.saveIfNeeded();
    }
}

} // namespace amp_ui::ui_scale
