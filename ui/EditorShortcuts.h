#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace amp_ui
{

// What the window's own keys do, wherever in the window the keyboard focus is.
enum class EditorCommand
{
    previousPreset,
    nextPreset,
    toggleTuner,
    savePreset,
    toggleBypass
};

struct EditorShortcut
{
    EditorCommand command;
    juce::String name;
    juce::KeyPress key;
    // A host has a bypass of its own, and may keep the key: the standalone app alone answers it.
    bool standaloneOnly = false;
};

// The shortcuts the window answers, the Options menu lists and the user guide names. Each holds
// the command modifier (Ctrl), so none takes a key a focused control uses.
namespace editor_shortcuts
{
const std::vector<EditorShortcut>& all();
// The shortcut's key as the menus write it ("Ctrl + T").
juce::String keyText (EditorCommand command);
} // namespace editor_shortcuts

} // namespace amp_ui
