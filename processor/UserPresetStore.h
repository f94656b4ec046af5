#pragma once

#include "processor/Preset.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace amp_ui
{

// The user's presets: one ".gravlokpreset" file per preset in one folder, named after the preset.
// The folder is created when the first preset is saved. The file name is the preset's name, so
// a file renamed by hand is listed under its new name.
class UserPresetStore
{
public:
    static constexpr const char* fileExtension = ".gravlokpreset";

    // ~/.Gravlok/Presets
    static juce::File defaultFolder();

    explicit UserPresetStore (juce::File presetFolder);

    struct Entry
    {
        juce::String name;
        juce::File file;
        // Empty when the file cannot be read as a preset.
        std::optional<Preset> preset;
    };

    // Every preset file, in name order (case-insensitive, numbers by value).
    std::vector<Entry> list() const;
    std::optional<Preset> load (const juce::String& name) const;
    bool contains (const juce::String& name) const;

    enum class Outcome
    {
        done,
        invalidName,
        alreadyExists,
        notFound,
        writeFailed
    };

    struct Result
    {
        Outcome outcome;
        // For the user: what went wrong, empty when done.
        juce::String message;

        explicit operator bool() const noexcept { return outcome == Outcome::done; }
    };

    // An empty text when the name can be a preset's (and its file's) name, else why not.
    static juce::String checkName (const juce::String& name);

    // What saving under a name taken does: refuse (alreadyExists), or replace the preset there
    // once the user has agreed.
    enum class IfTaken
    {
        refuse,
        replace
    };

    // Writes a new preset under `name`.
    Result saveAs (const Preset& sound, const juce::String& name, IfTaken ifTaken = IfTaken::refuse);
    // Writes over the existing preset of that name.
    Result save (const Preset& sound);
    Result rename (const juce::String& oldName, const juce::String& newName);
    Result remove (const juce::String& name);

    const juce::File& getFolder() const noexcept { return folder; }

private:
    juce::File fileFor (const juce::String& name) const;
    Result write (const Preset& sound, const juce::String& name);

    juce::File folder;
};

} // namespace amp_ui
