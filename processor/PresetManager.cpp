/*
 * Keeps track of which factory or user preset the playing sound came from, and changes that sound
 * through the callbacks it was given. A selection applies the sound, then records its name,
 * program number and a copy against which later edits are detected. Both steps run under the lock
 * obtained from the request mailbox, so sound and name change together for whoever takes that
 * lock. MIDI program numbers pass through the mailbox, whose handler leads back into the same
 * selection path.
 */
#include "processor/PresetManager.h"

namespace amp_ui
{
namespace
{
const juce::Identifier presetNameKey { "presetName" };
const juce::Identifier programKey { "program" };
} // namespace

PresetManager::PresetManager (juce::AudioProcessorValueTreeState& parameterState, RequestMailbox& requests, ApplySound applySound,
                              CaptureSound captureSound, juce::File userPresetFolder)
    : apvts (parameterState),
      mailbox (requests),
      apply (std::move (applySound)),
      capture (std::move (captureSound)),
      userPresets (std::move (userPresetFolder)),
      selectionLock (requests.getChoiceLock())
{
    mailbox.setHandler (RequestMailbox::Kind::midiProgram, [this] (int32_t program) { selectMidiProgram (program); });
}

void PresetManager::setFactoryPresets (std::vector<FactoryPreset> presets)
{
    // A preset's index in this list is its program number, which sessions also save, so a new
    // order changes what a number selects.
    factory = std::move (presets);
}

int PresetManager::findFactoryPreset (const juce::String& name) const
{
    for (size_t index = 0; index < factory.size(); ++index)
        if (factory[index].preset.getName() == name)
            return static_cast<int> (index);

    return -1;
}

juce::String PresetManager::checkUserPresetName (const juce::String& name) const
{
    if (const auto reason = UserPresetStore::checkName (name); reason.isNotEmpty())
        return reason;

    // Case is ignored, so a factory preset called "Clean" also rules out "clean", whereas
    // findFactoryPreset matches exactly.
    for (const auto& entry : factory)
        if (entry.preset.getName().equalsIgnoreCase (name))
            return "\"" + entry.preset.getName() + "\" is the name of a factory preset; choose another name.";

    return {};
}

bool PresetManager::selectFactoryPreset (int index)
{
    if (index < 0 || index >= getNumFactoryPresets())
        return false;

    const juce::ScopedLock lock (selectionLock);
    const auto& preset = factory[static_cast<size_t> (index)].preset;
    apply (preset);
    becomeCurrent (preset, index, false);
    return true;
}

bool PresetManager::selectUserPreset (const juce::String& name)
{
    const auto preset = userPresets.load (name);

    if (! preset)
        return false;

    selectPreset (*preset);
    return true;
}

std::vector<juce::String> PresetManager::orderedUserPresetNames() const
{
    std::vector<juce::String> names;

    // Entries whose preset could not be read are left out, so they take up no position in the
    // order.
    for (const auto& entry : userPresets.list())
        if (entry.preset)
            names.push_back (entry.name);

    return names;
}

bool PresetManager::selectInOrder (int position)
{
    if (position < 0)
        return false;

    if (position < getNumFactoryPresets())
        return selectFactoryPreset (position);

    const auto names = orderedUserPresetNames();
    // User presets follow the factory ones: with 10 factory presets, position 12 is user index 2,
    // the third. The size check below refuses positions past the end.
    const auto userIndex = static_cast<size_t> (position - getNumFactoryPresets());
    return userIndex < names.size() && selectUserPreset (names[userIndex]);
}

bool PresetManager::stepInOrder (int direction)
{
    const auto factoryCount = getNumFactoryPresets();
    const auto userNames = orderedUserPresetNames();
    const auto total = factoryCount + static_cast<int> (userNames.size());

    if (total == 0 || direction == 0)
        return false;

    auto current = getCurrentProgram();

    // A user preset has no program number, so its position is found by name.
    if (isCurrentUserPreset())
        for (size_t i = 0; i < userNames.size(); ++i)
            if (userNames[i] == getCurrentName())
                current = factoryCount + static_cast<int> (i);

    const auto step = direction > 0 ? 1 : -1;
    // Adding total keeps the remainder from going negative: among 5 presets, back from 0 gives (0
    // - 1 + 5) % 5 = 4. With no current position, a step forward starts at the first and a step
    // back at the last.
    const auto next = current < 0 ? (step > 0 ? 0 : total - 1) : (current + step + total) % total;
    return selectInOrder (next);
}

bool PresetManager::selectMidiProgram (int program)
{
    return selectInOrder (program);
}

void PresetManager::selectPreset (const Preset& preset)
{
    const juce::ScopedLock lock (selectionLock);
    apply (preset);
    becomeCurrent (preset, -1, true);
}

bool PresetManager::selectProgram (int index)
{
    const juce::ScopedLock lock (selectionLock);

    // After a session is restored, applying its own program again would replace the session's
    // edited values with the plain preset, so nothing is done. The next selection or save clears
    // soundIsSessions, and the same number then reloads the preset.
    if (soundIsSessions && index == currentProgram.load())
        return false;

    return selectFactoryPreset (index);
}

void PresetManager::midiProgramChangeReceived (int program) noexcept
{
    mailbox.hold (RequestMailbox::Kind::midiProgram, program);
}

juce::String PresetManager::getCurrentName() const
{
    const juce::ScopedLock lock (selectionLock);
    return currentName;
}

bool PresetManager::isChangedSinceLoaded() const
{
    const juce::ScopedLock lock (selectionLock);

    if (currentName.isEmpty())
        return false;

    // A name without a loaded sound comes from a restored user preset that could not be loaded;
    // with nothing to compare, it counts as changed.
    return ! loadedSound || ! loadedSound->soundEquals (capture(), apvts);
}

UserPresetStore::Result PresetManager::saveAsUserPreset (const juce::String& name, UserPresetStore::IfTaken ifTaken)
{
    if (const auto reason = checkUserPresetName (name); reason.isNotEmpty())
        return { UserPresetStore::Outcome::invalidName, reason };

    const juce::ScopedLock lock (selectionLock);
    auto sound = capture();
    auto result = userPresets.saveAs (sound, name, ifTaken);

    if (result)
    {
        // The captured copy takes the new name so that it agrees with the selection. The sound is
        // already playing, so apply is not called.
        sound.setName (name);
        becomeCurrent (sound, -1, true);
    }

    return result;
}

UserPresetStore::Result PresetManager::saveCurrentUserPreset()
{
    const juce::ScopedLock lock (selectionLock);

    // currentIsUser is also false when no preset is chosen and after the current user preset was
    // deleted.
    if (! currentIsUser)
        return { UserPresetStore::Outcome::notFound, "Factory presets cannot be saved over: use Save As..." };

    auto sound = capture();
    sound.setName (currentName);
    auto result = userPresets.save (sound);

    if (result)
        becomeCurrent (sound, -1, true);

    return result;
}

UserPresetStore::Result PresetManager::renameUserPreset (const juce::String& oldName, const juce::String& newName)
{
    if (const auto reason = checkUserPresetName (newName); reason.isNotEmpty())
        return { UserPresetStore::Outcome::invalidName, reason };

    const juce::ScopedLock lock (selectionLock);
    auto result = userPresets.rename (oldName, newName);

    if (result && currentIsUser && currentName == oldName)
    {
        currentName = newName;

        if (loadedSound)
            loadedSound->setName (newName);
    }

    return result;
}

UserPresetStore::Result PresetManager::deleteUserPreset (const juce::String& name)
{
    const juce::ScopedLock lock (selectionLock);
    auto result = userPresets.remove (name);

    // The sound plays on, but no longer belongs to a preset.
    if (result && currentIsUser && currentName == name)
    {
        // currentProgram needs no reset, as it is already -1 whenever currentIsUser is true.
        currentName = {};
        currentIsUser = false;
        loadedSound.reset();
    }

    return result;
}

void PresetManager::writeSelection (juce::ValueTree& state) const
{
    const juce::ScopedLock lock (selectionLock);

    // Nothing is written before a preset is chosen, so a session that never chose one saves as
    // it always did.
    if (currentName.isEmpty())
        return;

    // A user preset is saved with program -1, so restoreSelection does not take it for a factory
    // preset.
    state.setProperty (presetNameKey, currentName, nullptr);
    state.setProperty (programKey, currentProgram.load(), nullptr);
}

void PresetManager::startWithFactoryPreset (int index)
{
    startingPreset = index;
    selectFactoryPreset (index);
}

void PresetManager::resetToDefaults (const std::function<void (const juce::ValueTree&)>& restoreSound)
{
    // Every parameter at its default and no file: each slot then plays its stock choice. A
    // parameter left out of the state would keep its value.
    juce::ValueTree defaults (apvts.state.getType());

    for (auto* parameter : apvts.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            defaults.appendChild (juce::ValueTree ("PARAM", { { "id", ranged->getParameterID() },
                                                              { "value", ranged->convertFrom0to1 (ranged->getDefaultValue()) } }),
                                  nullptr);

    // This tree holds no preset name, so restoring it clears the selection. The starting preset is
    // then applied on top; if its index is out of range, the bare defaults stay with no preset
    // chosen.
    restoreSession (defaults, [&] { restoreSound (defaults); });
    selectFactoryPreset (startingPreset);
}

void PresetManager::restoreSession (const juce::ValueTree& state, const std::function<void()>& restoreSound)
{
    // Held across all the steps, so no selection can fall between the restored sound and its
    // restored name.
    const juce::ScopedLock lock (selectionLock);
    restoreSound();
    restoreSelection (state);

    // Program changes that came before the session, or while it was being restored, belong to the
    // sound it replaced.
    mailbox.cancel (RequestMailbox::Kind::midiProgram);
}

void PresetManager::restoreSelection (const juce::ValueTree& state)
{
    const auto name = state.getProperty (presetNameKey).toString();
    const auto program = static_cast<int> (state.getProperty (programKey, -1));

    currentName = name;
    currentIsUser = false;
    currentProgram.store (-1);
    soundIsSessions = true;
    loadedSound.reset();

    if (name.isEmpty())
        return;

    // The number counts only while the preset there still bears the saved name: 3 with "Clean"
    // needs factory[3] to be called "Clean". Otherwise the name is looked up among the user
    // presets.
    if (program >= 0 && program < getNumFactoryPresets() && factory[static_cast<size_t> (program)].preset.getName() == name)
    {
        currentProgram.store (program);
        loadedSound = factory[static_cast<size_t> (program)].preset;
        return;
    }

    currentIsUser = true;
    loadedSound = userPresets.load (name);
}

// Callers hold selectionLock and pass program -1 for anything but a factory preset. loadedSound is
// a copy, so later edits to the parameters do not alter what they are compared with.
void PresetManager::becomeCurrent (const Preset& preset, int program, bool isUser)
{
    currentName = preset.getName();
    currentIsUser = isUser;
    currentProgram.store (program);
    soundIsSessions = false;
    loadedSound = preset;
}

} // namespace amp_ui
