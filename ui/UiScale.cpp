/*
 * Snaps stored percentages to the window's steps and scales its base size. Snapping happens on
 * reading: save writes the number as given, while load and saved pass it through nearestStep.
 */
#include "ui/UiScale.h"

#include <algorithm>
#include <cstdlib>

namespace amp_ui::ui_scale
{

int nearestStep (int percent)
{
    if (percent <= 0)
        return defaultPercent;

    // 112 gives 100 (12 away against 13), while 113 gives 125.
    return *std::min_element (steps.begin(), steps.end(),
                              [percent] (int a, int b) { return std::abs (a - percent) < std::abs (b - percent); });
}

juce::Rectangle<int> scaledSize (int width, int height, int percent)
{
    const auto scale = percent / 100.0;
    return { juce::roundToInt (width * scale), juce::roundToInt (height * scale) };
}

int Store::load() const
{
    return nearestStep (loadValue (settingsKey, defaultPercent));
}

std::optional<int> Store::saved() const
{
    // The fallback 0 tells a missing value from a stored 100.
    if (const auto percent = loadValue (settingsKey, 0); percent > 0)
        return nearestStep (percent);

    return std::nullopt;
}

void Store::save (int percent) const
{
    saveValue (settingsKey, percent);
}

} // namespace amp_ui::ui_scale
