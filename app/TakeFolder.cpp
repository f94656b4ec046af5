/*
 * Finds the folder for takes and a free set of file names in it. Each candidate for the music
 * folder goes through expand(), which answers an empty File for anything unusable, and resolve()
 * then moves on to the next source. Only forCurrentUser() reads the environment and the user-dirs
 * file; resolve() works from what it is given.
 */
#include "app/TakeFolder.h"

#include "processor/UserPresetStore.h"

namespace amp_ui::take_folder
{
namespace
{
// "$HOME/Music", "/srv/music" or "~/Music", quoted or not, as the user-dirs file and the
// variable write them; empty when it names nothing.
juce::File expand (const juce::File& home, juce::String path)
{
    path = path.trim().unquoted().trim();

    if (path.isEmpty())
        return {};

    // Only the prefix is replaced: with home /home/me, "$HOME/Music" keeps "/Music" and becomes
    // /home/me/Music.
    if (path.startsWith ("$HOME"))
        path = home.getFullPathName() + path.substring (5);
    else if (path.startsWith ("${HOME}"))
        path = home.getFullPathName() + path.substring (7);
    else if (path.startsWith ("~"))
        path = home.getFullPathName() + path.substring (1);

    // A juce::File must be made from an absolute path, so a relative one such as "Music" counts as
    // none.
    if (! juce::File::isAbsolutePath (path))
        return {};

    const juce::File folder (path);
    return folder == home ? juce::File() : folder;
}

juce::File musicDirFromUserDirs (const juce::File& home, const juce::String& text)
{
    juce::StringArray lines;
    lines.addLines (text);

    for (const auto& line : lines)
    {
        const auto trimmed = line.trim();

        // The "=" must follow the name directly or after spaces, which rules out longer names that
        // begin the same way. The first match decides, even if it expands to nothing.
        if (trimmed.startsWith ("XDG_MUSIC_DIR")
            && trimmed.fromFirstOccurrenceOf ("XDG_MUSIC_DIR", false, false).trim().startsWithChar ('='))
            return expand (home, trimmed.fromFirstOccurrenceOf ("=", false, false));
    }

    return {};
}
} // namespace

juce::File resolve (const juce::File& home, const juce::String& musicDirVariable, const juce::String& userDirsText)
{
    auto music = expand (home, musicDirVariable);

    if (music == juce::File())
        music = musicDirFromUserDirs (home, userDirsText);

    if (music == juce::File())
        music = home.getChildFile ("Music");

    return music.getChildFile ("Gravlok");
}

juce::File forCurrentUser()
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto configHome = expand (home, juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {}));
    const auto userDirs =
        (configHome == juce::File() ? home.getChildFile (".config") : configHome).getChildFile ("user-dirs.dirs");
    // A missing file gives an empty text, which names no folder and leaves ~/Music.
    return resolve (home, juce::SystemStats::getEnvironmentVariable ("XDG_MUSIC_DIR", {}),
                    userDirs.existsAsFile() ? userDirs.loadFileAsString() : juce::String());
}

juce::String stampFor (juce::Time time)
{
    return time.formatted ("%Y-%m-%d %H-%M-%S");
}

TakeFiles freeNames (const juce::File& folder, juce::Time time)
{
    const auto stamp = stampFor (time);

    for (int take = 1;; ++take)
    {
        const auto name = take == 1 ? stamp : stamp + " (" + juce::String (take) + ")";
        TakeFiles files { name, folder.getChildFile (name + " DI.wav"), folder.getChildFile (name + " Amp.wav"),
                          folder.getChildFile (name + UserPresetStore::fileExtension) };

        // One name serves all three files, so a single leftover preset is enough to move the take
        // on to " (2)".
        if (! files.di.exists() && ! files.amp.exists() && ! files.preset.exists())
            return files;
    }
}

} // namespace amp_ui::take_folder
