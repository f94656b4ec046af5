/*
 * Keeps one table of the window's commands, names and keys, and finds a command's key text in it.
 * Text built through the lookup therefore follows a change to the table.
 */
#include "ui/EditorShortcuts.h"

namespace amp_ui::editor_shortcuts
{

const std::vector<EditorShortcut>& all()
{
    // Built on the first call and kept afterwards, so callers may hold the returned reference.
    static const std::vector<EditorShortcut> shortcuts {
        { EditorCommand::previousPreset, "Previous preset",
          juce::KeyPress (juce::KeyPress::leftKey, juce::ModifierKeys::commandModifier, 0) },
        { EditorCommand::nextPreset, "Next preset",
          juce::KeyPress (juce::KeyPress::rightKey, juce::ModifierKeys::commandModifier, 0) },
        { EditorCommand::toggleTuner, "Tuner on/off", juce::KeyPress ('t', juce::ModifierKeys::commandModifier, 0) },
        { EditorCommand::savePreset, "Save preset", juce::KeyPress ('s', juce::ModifierKeys::commandModifier, 0) },
        { EditorCommand::toggleBypass, "Bypass on/off", juce::KeyPress ('b', juce::ModifierKeys::commandModifier, 0), true },
    };
    return shortcuts;
}

juce::String keyText (EditorCommand command)
{
    for (const auto& shortcut : all())
        if (shortcut.command == command)
            return shortcut.key.getTextDescriptionWithIcons();

    // A command with no entry gives an empty string; a tooltip that puts it in brackets would show
    // "()".
    return {};
}

} // namespace amp_ui::editor_shortcuts
