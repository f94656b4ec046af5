#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>

namespace amp_ui
{

// Steps through the WAV files of a folder in name order, as the ◀ ▶ buttons and their MIDI
// actions do: from the file a slot plays to the next or previous one, wrapping at either end and
// passing over the files that cannot be read.
namespace cabinet_file_stepper
{
struct Step
{
    juce::File file;
    // The names of the files passed over on the way, in the order met.
    juce::StringArray passedOver;
};

// The WAV files of the folder (".wav" in any case), sorted by name, case aside.
juce::Array<juce::File> wavFilesIn (const juce::File& folder);

// From `current` (+1 the next file, -1 the previous), asking `readable` of each file met. Nothing
// when the folder holds no readable file other than `current`; then `passedOver` of a given
// record lists every unreadable file met.
std::optional<Step> step (const juce::File& current, int direction, const std::function<bool (const juce::File&)>& readable,
                          juce::StringArray* passedOverWhenNone = nullptr);
} // namespace cabinet_file_stepper

} // namespace amp_ui
