#pragma once

#include "processor/Preset.h"
#include "processor/UserPresetStore.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <limits>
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
// A preset is applied on the message thread: from another thread (a MIDI program change on the
// audio thread, a host choosing a program from its own) the request is recorded in an atomic and
// carried out by a timer on the message thread, because restoring a sound takes locks and
// allocates. Without any message manager the caller is not a real-time thread, and the preset is
// applied at once.
class PresetManager : private juce::Timer
{
public:
    using ApplySound = std::function<void (const Preset&)>;
    using CaptureSound = std::function<Preset()>;

    PresetManager (juce::AudioProcessorValueTreeState& parameterState, ApplySound applySound, CaptureSound captureSound,
                   juce::File userPresetFolder = UserPresetStore::defaultFolder());
    ~PresetManager() override;

    void setFactoryPresets (std::vector<FactoryPreset> presets);
    int getNumFactoryPresets() const noexcept { return static_cast<int> (factory.size()); }
    const FactoryPreset& getFactoryPreset (int index) const { return factory[static_cast<size_t> (index)]; }

    UserPresetStore& getUserPresets() noexcept { return userPresets; }

    // On the message thread. Nothing changes for an index out of range or a preset that cannot
    // be read; false then.
    bool selectFactoryPreset (int index);
    bool selectUserPreset (const juce::String& name);
    // Program N of the MIDI numbering: the factory presets, then the user presets in name order.
    bool selectMidiProgram (int program);
    // A preset read from elsewhere (a file the user named); it counts as a user preset.
    void selectPreset (const Preset& preset);

    // From any thread: a host choosing one of its programs.
    void selectProgram (int index);
    // From the audio thread: lock-free, allocation-free.
    void midiProgramChangeReceived (int program) noexcept;

    // The factory preset playing, or -1 (a user preset, or none chosen yet).
    int getCurrentProgram() const noexcept { return currentProgram.load(); }

    // The name of the preset last chosen (empty before any), whether it is a user preset, and
    // whether the sound has been changed since.
    juce::String getCurrentName() const { return currentName; }
    bool isCurrentUserPreset() const noexcept { return currentIsUser; }
    bool isChangedSinceLoaded() const;

    // Saves the sound as a user preset and makes it the current one.
    UserPresetStore::Result saveAsUserPreset (const juce::String& name, bool replaceExisting = false);
    // Saves the sound over the current user preset.
    UserPresetStore::Result saveCurrentUserPreset();
    UserPresetStore::Result renameUserPreset (const juce::String& oldName, const juce::String& newName);
    UserPresetStore::Result deleteUserPreset (const juce::String& name);

    // Which preset is current, as a session keeps it: root attributes of the saved state.
    void writeSelection (juce::ValueTree& state) const;
    // After a session's sound has been restored: the preset it names becomes current again
    // without being applied (the session's own sound wins).
    void restoreSelection (const juce::ValueTree& state);

private:
    static constexpr int noRequest = std::numeric_limits<int>::min();
    static constexpr int pollIntervalMs = 10;

    bool isMessageThread() const noexcept;
    void becomeCurrent (const Preset& preset, int program, bool isUser);
    void timerCallback() override;

    juce::AudioProcessorValueTreeState& apvts;
    ApplySound apply;
    CaptureSound capture;
    UserPresetStore userPresets;
    std::vector<FactoryPreset> factory;

    std::atomic<int> currentProgram { -1 };
    juce::String currentName;
    bool currentIsUser = false;
    // The sound as it was loaded, which the changed mark compares with; empty when the preset's
    // file has gone.
    std::optional<Preset> loadedSound;

    std::atomic<int> pendingHostProgram { noRequest };
    std::atomic<int> pendingMidiProgram { noRequest };
    std::atomic<juce::Thread::ThreadID> messageThread { nullptr };
};

} // namespace amp_ui
