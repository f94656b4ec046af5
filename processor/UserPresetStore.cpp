/*
 * Keeps each preset as a file named after it, so finding a preset means building a path and asking
 * the file system; nothing is cached between calls. load and saveAs put a name through checkName
 * before using it as a path, while save, rename and remove look up an existing preset through
 * contains, which does the same. A preset that can be read goes through write both when it is
 * saved and when it is renamed. Failures come back as a Result, with an outcome for the caller and
 * a sentence for the user.
 */
#include "processor/UserPresetStore.h"

#include <algorithm>

namespace amp_ui
{
namespace
{
// Far more than a preset's XML needs: a larger file is not one, and is not read into memory.
constexpr juce::int64 largestPresetFile = 1 << 20;
// Counted in characters, not bytes, and without the extension that fileFor appends.
constexpr int longestName = 100;

UserPresetStore::Result done()
{
    return { UserPresetStore::Outcome::done, {} };
}

// Gives nothing when the file is missing, too large, unreadable or turned down by
// Preset::fromDocument; callers cannot tell these apart. A file of exactly 1048576 bytes is still
// read.
std::optional<Preset> readPreset (const juce::File& file, const juce::String& name)
{
    if (! file.existsAsFile() || file.getSize() > largestPresetFile)
        return std::nullopt;

    juce::MemoryBlock data;

    if (! file.loadFileAsData (data))
        return std::nullopt;

    // The size limit above keeps the length well within an int.
    auto preset = Preset::fromDocument (static_cast<const char*> (data.getData()), static_cast<int> (data.getSize()), name);

    // The caller's name, which is the file's, replaces any name the document holds; save later
    // finds the file again by it.
    if (preset)
        preset->setName (name);

    return preset;
}
} // namespace

juce::File UserPresetStore::defaultFolder()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".Gravlok").getChildFile ("Presets");
}

UserPresetStore::UserPresetStore (juce::File presetFolder)
    : folder (std::move (presetFolder))
{
}

// Does not check the name. getChildFile follows "/" and ".." out of the folder, so a name must
// have passed checkName, directly or through contains, before it gets here.
juce::File UserPresetStore::fileFor (const juce::String& name) const
{
    return folder.getChildFile (name + fileExtension);
}

std::vector<UserPresetStore::Entry> UserPresetStore::list() const
{
    std::vector<Entry> entries;

    if (! folder.isDirectory())
        return entries;

    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, juce::String ("*") + fileExtension))
    {
        const auto name = file.getFileNameWithoutExtension();
        // The entry is added even when readPreset gives nothing, so an unreadable file stays
        // visible in the list.
        entries.push_back ({ name, file, readPreset (file, name) });
    }

    std::sort (entries.begin(), entries.end(),
               [] (const Entry& a, const Entry& b)
               {
                   // Natural order puts "Lead 2" before "Lead 10". Names that differ only in case
                   // are equal to it, so the plain comparison decides between them and the result
                   // does not depend on the order in which the folder is read.
                   const auto order = a.name.compareNatural (b.name);
                   return order != 0 ? order < 0 : a.name < b.name;
               });

    return entries;
}

std::optional<Preset> UserPresetStore::load (const juce::String& name) const
{
    if (checkName (name).isNotEmpty())
        return std::nullopt;

    return readPreset (fileFor (name), name);
}

// A name that fails checkName counts as absent, so save, remove and the old name in rename report
// notFound for it, not invalidName.
bool UserPresetStore::contains (const juce::String& name) const
{
    return checkName (name).isEmpty() && fileFor (name).existsAsFile();
}

// Returns at the first rule broken, so the order decides the message: 200 spaces are reported as a
// missing name, not as one too long.
juce::String UserPresetStore::checkName (const juce::String& name)
{
    if (name.trim().isEmpty())
        return "A preset needs a name.";

    // trim strips all white space, so a tab at either end is refused here too.
    if (name != name.trim())
        return "A preset's name cannot begin or end with a space.";

    if (name.length() > longestName)
        return "A preset's name can have at most " + juce::String (longestName) + " characters.";

    if (name.startsWithChar ('.'))
        return "A preset's name cannot begin with a dot.";

    if (name.endsWithChar ('.'))
        return "A preset's name cannot end with a dot.";

    for (auto character : name)
        if (character < 0x20 || character == 0x7f || juce::String ("/\\:*?\"<>|").containsChar (character))
            return "A preset's name cannot hold any of / \\ : * ? \" < > | or control characters.";

    // Names Windows keeps for devices, with or without an extension: the file could not exist there.
    static const juce::StringArray reserved { "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4",
                                              "COM5", "COM6", "COM7", "COM8", "COM9", "LPT1", "LPT2", "LPT3",
                                              "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9" };

    // Only the part before the first dot counts, in any case: "con.lead" gives "con" and is
    // refused, while "Console" passes.
    if (reserved.contains (name.upToFirstOccurrenceOf (".", false, false).trim(), true))
        return "\"" + name + "\" is a name the system keeps for a device.";

    return {};
}

// Replaces whatever preset file has this name; the callers decide beforehand whether that is
// allowed.
UserPresetStore::Result UserPresetStore::write (const Preset& sound, const juce::String& name)
{
    if (! folder.isDirectory() && ! folder.createDirectory())
        return { Outcome::writeFailed, "The preset folder " + folder.getFullPathName() + " cannot be created." };

    // The copy takes the new name, so the document and its file agree while the caller's preset
    // keeps its own name.
    auto named = sound;
    named.setName (name);

    // Written beside the target and renamed over it: a failed write leaves the old file whole.
    juce::TemporaryFile temporary (fileFor (name), juce::TemporaryFile::useHiddenFile);

    // The target is touched only once the temporary file is completely written. If either step
    // fails, the destructor of temporary removes what is left of it.
    if (! temporary.getFile().replaceWithText (named.toDocument()) || ! temporary.overwriteTargetFileWithTemporary())
        return { Outcome::writeFailed, "The preset \"" + name + "\" cannot be written to " + folder.getFullPathName() + "." };

    return done();
}

UserPresetStore::Result UserPresetStore::saveAs (const Preset& sound, const juce::String& name, IfTaken ifTaken)
{
    if (const auto problem = checkName (name); problem.isNotEmpty())
        return { Outcome::invalidName, problem };

    // exists() also counts a folder of that name as taken, unlike contains.
    if (fileFor (name).exists() && ifTaken == IfTaken::refuse)
        return { Outcome::alreadyExists, "A preset named \"" + name + "\" already exists." };

    return write (sound, name);
}

UserPresetStore::Result UserPresetStore::save (const Preset& sound)
{
    if (! contains (sound.getName()))
        return { Outcome::notFound, "There is no user preset named \"" + sound.getName() + "\" to save over." };

    return write (sound, sound.getName());
}

UserPresetStore::Result UserPresetStore::rename (const juce::String& oldName, const juce::String& newName)
{
    if (const auto problem = checkName (newName); problem.isNotEmpty())
        return { Outcome::invalidName, problem };

    if (! contains (oldName))
        return { Outcome::notFound, "There is no user preset named \"" + oldName + "\"." };

    // Tested after contains, so renaming a missing preset to its own name reports notFound instead
    // of success.
    if (newName == oldName)
        return done();

    const auto source = fileFor (oldName);
    const auto target = fileFor (newName);
    // A change of case only: on a case-insensitive file system both names are the one file.
    const auto sameFile = target.exists() && target.getFileIdentifier() == source.getFileIdentifier();

    if (target.exists() && ! sameFile)
        return { Outcome::alreadyExists, "A preset named \"" + newName + "\" already exists." };

    // The name inside follows the file's; an unreadable file is moved as it is.
    if (const auto preset = readPreset (source, oldName))
    {
        // The new file is written before the old one is deleted, so a failure in between leaves
        // the preset in at least one file.
        if (auto written = write (*preset, newName); ! written)
            return written;

        // After a change of case only, the source is the file just written, and deleting it would
        // lose the preset.
        if (! sameFile && ! source.deleteFile())
            return { Outcome::writeFailed, "The preset \"" + oldName + "\" cannot be removed after copying it." };

        return done();
    }

    if (! source.moveFileTo (target))
        return { Outcome::writeFailed, "The preset \"" + oldName + "\" cannot be renamed." };

    return done();
}

UserPresetStore::Result UserPresetStore::remove (const juce::String& name)
{
    if (! contains (name))
        return { Outcome::notFound, "There is no user preset named \"" + name + "\"." };

    if (! fileFor (name).deleteFile())
        return { Outcome::writeFailed, "The preset \"" + name + "\" cannot be deleted." };

    return done();
}

} // namespace amp_ui
