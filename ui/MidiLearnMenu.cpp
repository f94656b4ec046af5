/*
 * Turns a right-click on a component into a popup menu for MIDI learning and passes the choice on
 * to the MidiControl. The names of what a component drives travel as a space-separated property.
 * mouseDown reads them through targetsOf, menuFor builds the menu from them and perform acts on
 * the chosen id. An id encodes a position in that list, so menuFor and perform must be given the
 * same list.
 */
#include "ui/MidiLearnMenu.h"

namespace amp_ui
{
namespace
{
// Learn ids are odd and forget ids even: target 0 gets 1 and 2, target 1 gets 3 and 4. Id 0 stays
// free because JUCE returns it for a dismissed menu. A list of 500 targets would reach
// mappingsItem, 1000.
int learnItem (int target)
{
    return 1 + 2 * target;
}

int forgetItem (int target)
{
    return 2 + 2 * target;
}

const char* actionWords (MidiAction action)
{
    switch (action)
    {
        case MidiAction::presetNext:
            return "Next preset";
        case MidiAction::presetPrevious:
            return "Previous preset";
        case MidiAction::tuner:
            return "Tuner";
        case MidiAction::irANext:
            return "Next IR A";
        case MidiAction::irAPrevious:
            return "Previous IR A";
        case MidiAction::irBNext:
            return "Next IR B";
        case MidiAction::irBPrevious:
            return "Previous IR B";
    }

    return "";
}
} // namespace

void MidiLearnMenu::setTargets (juce::Component& component, const juce::String& targets)
{
    component.getProperties().set (targetsProperty, targets);
}

juce::StringArray MidiLearnMenu::targetsOf (const juce::Component* component)
{
    // The search starts at the component itself, so its own property wins over a parent's. A null
    // component gives an empty list.
    for (; component != nullptr; component = component->getParentComponent())
        if (const auto* targets = component->getProperties().getVarPointer (targetsProperty))
            return juce::StringArray::fromTokens (targets->toString(), " ", "");

    return {};
}

MidiLearnMenu::MidiLearnMenu (MidiControl& midiControl, std::function<void()> openMappings)
    : control (midiControl),
      openMappingsWindow (std::move (openMappings))
{
    showMenu = [] (juce::PopupMenu menu, std::function<void (int)> chosen)
    { menu.showMenuAsync (juce::PopupMenu::Options(), std::move (chosen)); };
}

juce::PopupMenu MidiLearnMenu::menuFor (const juce::StringArray& targets) const
{
    juce::PopupMenu menu;

    for (int index = 0; index < targets.size(); ++index)
    {
        const auto& target = targets[index];
        const auto action = midiActionNamed (target);
        // The action is spelled out only when several targets share the menu and would otherwise
        // show identical entries.
        const auto suffix = targets.size() > 1 && action ? juce::String (" (") + actionWords (*action) + ")" : juce::String();
        const auto learning = control.getLearningTarget() == target;
        // The ticked entry stays enabled while waiting, because choosing it again cancels the
        // learning in perform.
        menu.addItem (learnItem (index), (learning ? "Waiting for a control change" : "MIDI Learn") + suffix, true, learning);
        menu.addItem (forgetItem (index), "Forget MIDI" + suffix, control.hasMapping (target));
    }

    menu.addSeparator();
    menu.addItem (mappingsItem, "MIDI mappings...");
    return menu;
}

void MidiLearnMenu::perform (const juce::StringArray& targets, int itemId)
{
    if (itemId == mappingsItem)
    {
        if (openMappingsWindow)
            openMappingsWindow();

        return;
    }

    // Undoes learnItem and forgetItem: ids 3 and 4 both give index 1 in integer division.
    const auto index = (itemId - 1) / 2;

    // Id 0 needs its own test, since (0 - 1) / 2 rounds to 0 and would pass as the first target.
    if (itemId <= 0 || index >= targets.size())
        return;

    const auto& target = targets[index];

    if (itemId == forgetItem (index))
        control.forget (target);
    else if (control.getLearningTarget() == target)
        control.cancelLearning();
    else
        control.startLearning (target);
}

void MidiLearnMenu::mouseDown (const juce::MouseEvent& event)
{
    if (! event.mods.isPopupMenu())
        return;

    const auto targets = targetsOf (event.eventComponent);

    if (targets.isEmpty())
        return;

    // A right-click opens the menu and presses no button.
    if (auto* button = dynamic_cast<juce::Button*> (event.eventComponent))
        button->setState (juce::Button::buttonNormal);

    // The menu can outlive this call, so the callback keeps its own copy of the targets and checks
    // that this object still exists.
    showMenu (menuFor (targets),
              [this, targets, watch = std::weak_ptr<bool> (alive)] (int itemId)
              {
                  if (! watch.expired())
                      perform (targets, itemId);
              });
}

juce::String midiTargetDisplayName (const juce::AudioProcessor& processor, const juce::String& target)
{
    // Action names are tried before parameter IDs; a target that matches neither is shown as it is
    // written.
    if (const auto action = midiActionNamed (target))
        return actionWords (*action);

    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
            ranged != nullptr && ranged->getParameterID() == target)
            return ranged->getName (64);

    return target;
}

} // namespace amp_ui
