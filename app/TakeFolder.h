#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace amp_ui
{

// Where takes go and what their files are called: "<stamp> DI.wav", "<stamp> Amp.wav" and
// "<stamp>.gravlokpreset" in the music folder's "Gravlok" folder, the stamp being the take's
// start as "YYYY-MM-DD HH-MM-SS".
struct TakeFiles
{
    juce::String name; // the stamp, with " (2)", " (3)", ... for a later take in the same second
    juce::File di;
    juce::File amp;
    juce::File preset;
};

namespace take_folder
{
// The XDG music folder's "Gravlok" folder: XDG_MUSIC_DIR as given, else as the user-dirs file
// names it, else ~/Music. A music folder that is the home folder itself means "none" there.
juce::File resolve (const juce::File& home, const juce::String& musicDirVariable, const juce::String& userDirsText);

// The same, from this process's environment and the user's ~/.config/user-dirs.dirs.
juce::File forCurrentUser();

juce::String stampFor (juce::Time time);

// The first name for a take begun at `time` none of whose three files exists in `folder`.
TakeFiles freeNames (const juce::File& folder, juce::Time time);
} // namespace take_folder

} // namespace amp_ui
