#pragma once

#include "processor/MidiControl.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace amp_ui
{

// The right-click menu of every control a MIDI control change can drive: "MIDI Learn",
// "Forget MIDI" and "MIDI mappings...". Listens to the mouse on the whole window; a control says
// what it drives by a property (see setTargets), found on it or the nearest component above it.
class MidiLearnMenu : public juce::MouseListener
{
public:
    static constexpr const char* targetsProperty = "midiTargets";

    // A parameter ID or action name, several separated by spaces (the preset bar's previous and
    // next).
    static void setTargets (juce::Component& component, const juce::String& targets);
    static juce::StringArray targetsOf (const juce::Component* component);

    // The control outlives this; openMappings shows the mappings window.
    MidiLearnMenu (MidiControl& midiControl, std::function<void()> openMappings);

    // How a menu is shown and its choice handed back (0 for none); asynchronous by default.
    std::function<void (juce::PopupMenu menu, std::function<void (int)> chosen)> showMenu;

    juce::PopupMenu menuFor (const juce::StringArray& targets) const;
    void perform (const juce::StringArray& targets, int itemId);

    void mouseDown (const juce::MouseEvent& event) override;

    static constexpr int mappingsItem = 1000;

private:
    MidiControl& control;
    std::function<void()> openMappingsWindow;
    // What a menu still open when the window closes checks before it acts.
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};

// The name a target is shown by: the parameter's name or the action's words.
juce::String midiTargetDisplayName (const juce::AudioProcessor& processor, const juce::String& target);

} // namespace amp_ui
