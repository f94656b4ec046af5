#pragma once

#include "processor/PlayerSettings.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <optional>

namespace amp_ui
{

// The sizes the window is shown at, and where the user's choice is kept: the integer percentage
// "uiScale" in the user's Gravlok settings file, the one the standalone application keeps its
// own settings in, so that the standalone and every plug-in share one choice.
namespace ui_scale
{

inline constexpr std::array<int, 6> steps { 75, 100, 125, 150, 175, 200 };
inline constexpr int defaultPercent = 100;
inline constexpr const char* settingsKey = "uiScale";

// The step nearest to a stored percentage; 0 or less (a missing or unreadable value) gives 100.
int nearestStep (int percent);

// The base size times the scale, each side rounded to whole pixels.
juce::Rectangle<int> scaledSize (int width, int height, int percent);

// Where an editor reads and writes the scale.
class Store
{
public:
    // Keeps nothing: the window opens at 100 % and forgets a change.
    Store() = default;
    explicit Store (PlayerSettings where)
        : kept (std::move (where))
    {
    }

    // The player's settings as the processor's wrapper keeps them (see PlayerSettings).
    static Store forProcessor (const juce::AudioProcessor& processor)
    {
        return Store { PlayerSettings::forWrapper (processor.wrapperType) };
    }
    static Store inSettings (juce::PropertySet& settings) { return Store { PlayerSettings::inSettings (settings) }; }
    static Store inFile (const juce::File& file) { return Store { PlayerSettings::inFile (file) }; }

    int load() const;
    void save (int percent) const;

    // The step kept, if the store keeps one; nothing before the user first chooses a scale.
    std::optional<int> saved() const;
    // False for the store that keeps nothing (tests, the offline renderer).
    bool keepsAnything() const { return kept.keepsAnything(); }

    // Any other whole-number preference of the window kept beside the scale (the tuner's
    // reference pitch and its muting); the fallback when the store keeps nothing or lacks the key.
    int loadValue (const char* key, int fallback) const { return kept.loadValue (key, fallback); }
    void saveValue (const char* key, int value) const { kept.saveValue (key, value); }
    // The same for a text (a folder's path); empty when the store keeps nothing or lacks the key.
    juce::String loadText (const char* key) const { return kept.loadText (key); }
    void saveText (const char* key, const juce::String& value) const { kept.saveText (key, value); }

private:
    PlayerSettings kept;
};

} // namespace ui_scale

} // namespace amp_ui
