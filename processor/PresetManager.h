#pragma once

#include "processor/Preset.h"
#include "processor/RequestMailbox.h"
#include "processor/UserPresetStore.h"

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

namespace amp_ui
{

// A factory sound and the line that says what it is for.
struct FactoryPreset
{
    Preset preset;
    juce::String purpose;
};

// Which preset the processor plays, and the ways to choose one: the factory presets (which are
// the host's programs), the user's presets, and MIDI program changes (N selects factory preset
// N, and past them the user presets in name order).
//
// A MIDI program change arrives on the audio thread, where restoring a sound (locks, allocation)
// may not run: it is posted to the processor's request mailbox and carried out on the message
// thread.
//
// A host's program choice and a session restore are applied at once on the host's calling
// thread, which need not be the message thread (JUCE's Linux VST3 wrapper runs a message thread
// of its own until an editor opens). Applied later on the message thread, a program's parameter
// changes would reach the host from a thread not its own, after the host's own later edits, and
// be replayed over them. The mailbox's choice lock makes those and the mailbox's work exclude
// each other, and a restore drops the MIDI requests that came before it: they must not land on the
// session.
class PresetManager
{
public:
    using ApplySound = std::function<void (const Preset&)>;
    using CaptureSound = std::function<Preset()>;

    // The mailbox outlives this.
    PresetManager (juce::AudioProcessorValueTreeState& parameterState, RequestMailbox& requests, ApplySound applySound,
                   CaptureSound captureSound, juce::File userPresetFolder = UserPresetStore::defaultFolder());

    void setFactoryPresets (std::vector<FactoryPreset> presets);
    int getNumFactoryPresets() const noexcept { return static_cast<int> (factory.size()); }
    const FactoryPreset& getFactoryPreset (int index) const { return factory[static_cast<size_t> (index)]; }
    // The index of the factory preset with this name, or -1.
    int findFactoryPreset (const juce::String& name) const;
    // Empty when a user preset may take the name, else why not: the store's own rules, and no
    // factory preset's name in any letter case, as the two would look the same in the menu.
    juce::String checkUserPresetName (const juce::String& name) const;

    UserPresetStore& getUserPresets() noexcept { return userPresets; }

    // On the message thread. Nothing changes for an index out of range or a preset that cannot
    // be read; false then.
    bool selectFactoryPreset (int index);
    bool selectUserPreset (const juce::String& name);
    // The readable user presets in name order: what follows the factory presets in the one order
    // that MIDI program numbers and the preset bar's steps share. A file that cannot be read takes
    // no place in it.
    std::vector<juce::String> orderedUserPresetNames() const;
    // Position N of that order: the factory presets, then the readable user presets.
    bool selectInOrder (int position);
    // The next (direction > 0) or previous preset of that order from the current one, wrapping;
    // from none chosen yet, the first or the last.
    bool stepInOrder (int direction);
    // Program N of the MIDI numbering, which is that order.
    bool selectMidiProgram (int program);
    // A preset read from elsewhere (a file the user named); it counts as a user preset.
    void selectPreset (const Preset& preset);

    // From any thread but the audio thread: a host choosing one of its programs; true when the
    // sound changed. The program already current changes nothing while the sound is a restored
    // session's: hosts send a session's program back after restoring it.
    bool selectProgram (int index);
    // From the audio thread: lock-free, allocation-free.
    void midiProgramChangeReceived (int program) noexcept;

    // The factory preset playing, or -1 (a user preset, or none chosen yet).
    int getCurrentProgram() const noexcept { return currentProgram.load(); }

    // The name of the preset last chosen (empty before any), whether it is a user preset, and
    // whether the sound has been changed since.
    juce::String getCurrentName() const;
    bool isCurrentUserPreset() const noexcept { return currentIsUser.load(); }
    bool isChangedSinceLoaded() const;

    // Saves the sound as a user preset and makes it the current one. A name checkUserPresetName
    // refuses is invalidName, with its reason.
    UserPresetStore::Result saveAsUserPreset (const juce::String& name,
                                              UserPresetStore::IfTaken ifTaken = UserPresetStore::IfTaken::refuse);
    // Saves the sound over the current user preset.
    UserPresetStore::Result saveCurrentUserPreset();
    UserPresetStore::Result renameUserPreset (const juce::String& oldName, const juce::String& newName);
    UserPresetStore::Result deleteUserPreset (const juce::String& name);

    // The factory preset a processor starts with: selected now, and again by resetToDefaults.
    void startWithFactoryPreset (int index);

    // The state of a processor just made: every parameter at its default and the stock cabinets,
    // then the preset it starts with (none current without one). The caller makes it one change
    // of sound.
    void resetToDefaults (const std::function<void (const juce::ValueTree&)>& restoreSound);

    // Which preset is current, as a session keeps it: root attributes of the saved state.
    void writeSelection (juce::ValueTree& state) const;
    // From any thread but the audio thread: restores a session's own sound (restoreSound), then
    // the preset the session names becomes current again without being applied. Program requests
    // that arrived before are dropped.
    void restoreSession (const juce::ValueTree& state, const std::function<void()>& restoreSound);

private:
    void becomeCurrent (const Preset& preset, int program, bool isUser);
    void restoreSelection (const juce::ValueTree& state);

    juce::AudioProcessorValueTreeState& apvts;
    RequestMailbox& mailbox;
    ApplySound apply;
    CaptureSound capture;
    UserPresetStore userPresets;
    std::vector<FactoryPreset> factory;
    int startingPreset = -1;

    // The mailbox's choice lock, held while a preset is applied or a session restored, and around
    // the selection below, which those change; never on the audio thread.
    juce::CriticalSection& selectionLock;
    std::atomic<int> currentProgram { -1 };
    juce::String currentName;
    std::atomic<bool> currentIsUser { false };
    // The sound is a restored session's, not yet replaced by a chosen preset.
    bool soundIsSessions = false;
    // The sound as it was loaded, which the changed mark compares with; empty when the preset's
    // file has gone.
    std::optional<Preset> loadedSound;
};

} // namespace amp_ui
