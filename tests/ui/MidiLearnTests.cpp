/*
 * Drives MIDI learn from end to end through a processor and its editor window. A synthetic
 * right-click makes the menu code build its popup, the fixture keeps that popup with its callback,
 * and the test picks an item by its text. A control change then goes through processBlock, the
 * waiting requests are delivered, and the test looks at the mapping list, a parameter or the tuner
 * view. A right-click has to come before a pick, and learning has to be armed before the control
 * change it is to bind.
 */
#include "tests/ui/EditorTestSupport.h"
#include "ui/MidiMappingsView.h"

#include <gtest/gtest.h>

namespace
{
using amp_ui::MidiLearnMenu;

// The window's right-click menu, with the menus it would show kept for the test to choose from.
struct LearnFixture
{
    LearnFixture()
    {
        // Takes the place of the step that would display the popup, so no menu window opens. The
        // lambda captures this, which ties the fixture to its address for as long as the menu
        // holds it.
        menu.showMenu = [this] (juce::PopupMenu shownMenu, std::function<void (int)> chosen)
        {
            shown = std::move (shownMenu);
            choose = std::move (chosen);
        };
        window.processor->prepareToPlay (48000.0, 256);
    }

    // Matches the whole property text, so a control with two targets is found only by both names
    // as written, such as "preset_previous preset_next". The first match is returned, or null when
    // there is none.
    juce::Component* withTargets (const juce::String& targets)
    {
        for (auto* component : gravlok_test::childrenOfType<juce::Component> (editor))
            if (component->getProperties()[MidiLearnMenu::targetsProperty].toString() == targets)
                return component;

        return nullptr;
    }

    void rightClick (juce::Component& component)
    {
        const auto centre = component.getLocalBounds().getCentre().toFloat();
        const auto time = juce::Time::getCurrentTime();
        const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), centre,
                                      juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                      &component, &component, time, centre, time, 1, false);
        // As JUCE delivers it: the component first, then the window's mouse listener.
        component.mouseDown (event);
        menu.mouseDown (event);
        // A JUCE button acts on release by default, so the press alone would not show whether a
        // right-click presses it.
        component.mouseUp (event.withNewPosition (centre));
    }

    // Picks the shown menu's item with this text; false when it has none, or it is disabled.
    bool pick (const juce::String& text)
    {
        // Only the top level is searched, as the iterator enters no sub-menus unless asked to. It
        // starts before the first item, so next() has to come before getItem().
        for (juce::PopupMenu::MenuItemIterator items (shown); items.next();)
            if (items.getItem().text == text && items.getItem().isEnabled)
            {
                // The item's ID goes to the menu code's own callback, just as after a real choice.
                choose (items.getItem().itemID);
                return true;
            }

        return false;
    }

    // Sends one message at the start of a silent block. JUCE counts channels from 1 to 16 here.
    void controlChange (int channel, int cc, int value)
    {
        juce::AudioBuffer<float> buffer (2, 256);
        buffer.clear();
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::controllerEvent (channel, cc, value), 0);
        window.processor->processBlock (buffer, midi);
        window.processor->getRequests().deliverWaiting();
    }

    amp_ui::MidiControl& control() { return window.processor->getMidiControl(); }

    // Comes first because members are initialised in the order of their declaration: the editor
    // reference is taken from the window, and the menu reference from the editor.
    gravlok_test::ProcessorWithEditor window;
    amp_ui::AmpEditorBase& editor = dynamic_cast<amp_ui::AmpEditorBase&> (*window.editor);
    MidiLearnMenu& menu = editor.midiLearnMenu();
    juce::PopupMenu shown;
    // Empty until a menu has been shown. A pick() before that does not call it, since the kept
    // menu has no items either.
    std::function<void (int)> choose;
};

TEST (MidiLearn, RightClickLearnAControlChangeArrivesAndTheMappingIsThereThenForgetRemovesIt)
{
    LearnFixture fixture;
    auto* gain = fixture.withTargets ("kx_gain");
    ASSERT_NE (gain, nullptr);

    fixture.rightClick (*gain);
    EXPECT_FALSE (fixture.pick ("Forget MIDI")) << "nothing to forget yet";
    ASSERT_TRUE (fixture.pick ("MIDI Learn"));
    EXPECT_EQ (fixture.control().getLearningTarget(), "kx_gain");

    // The value 90 is not checked: this message only binds channel 2 and controller 21 to the
    // target.
    fixture.controlChange (2, 21, 90);
    ASSERT_EQ (fixture.control().getMappings().size(), 1u);
    const auto mapping = fixture.control().getMappings()[0];
    EXPECT_EQ (mapping.target, "kx_gain");
    EXPECT_EQ (mapping.channel, 2);
    EXPECT_EQ (mapping.cc, 21);

    // The learnt control change now drives the knob.
    fixture.controlChange (2, 21, 127);
    EXPECT_EQ (fixture.window.processor->apvts.getRawParameterValue ("kx_gain")->load(), 10.0f);

    // A second right-click is needed, because the kept menu dates from before the mapping existed.
    fixture.rightClick (*gain);
    ASSERT_TRUE (fixture.pick ("Forget MIDI"));
    EXPECT_TRUE (fixture.control().getMappings().empty());
}

// Switches, choices, the tuner button and the preset bar all offer it; a right-click on a button
// opens the menu without pressing the button.
TEST (MidiLearn, EveryKindOfControlOffersLearnAndARightClickPressesNoButton)
{
    LearnFixture fixture;
    const struct
    {
        // The control's whole targets property. Where it names two targets, the item text says
        // which of them is learnt.
        const char* targets;
        const char* item;
    } cases[] = {
        { "kx_master_bypass", "MIDI Learn" },
        { "os_factor", "MIDI Learn" },
        { "tuner", "MIDI Learn" },
        { "cab_bypass", "MIDI Learn" },
        { "ir_blend", "MIDI Learn" },
        { "bypass", "MIDI Learn" },
        { "ir_b_next", "MIDI Learn" },
        { "preset_previous preset_next", "MIDI Learn (Next preset)" },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.targets);
        auto* component = fixture.withTargets (testCase.targets);
        ASSERT_NE (component, nullptr);
        // For a control that is no button the cast gives null, and the toggle check is left out.
        const auto* button = dynamic_cast<juce::Button*> (component);
        const auto wasOn = button != nullptr && button->getToggleState();

        fixture.rightClick (*component);
        EXPECT_TRUE (fixture.pick (testCase.item));

        if (button != nullptr)
        {
            EXPECT_EQ (button->getToggleState(), wasOn);
        }
    }

    // Each pick replaced the target armed before it, so the last case's target is the one left.
    EXPECT_EQ (fixture.control().getLearningTarget(), "preset_next");
    fixture.controlChange (1, 64, 127);
    EXPECT_TRUE (fixture.control().hasMapping ("preset_next"));
}

TEST (MidiLearn, TheMappingsWindowListsEditsAndDeletesMappings)
{
    LearnFixture fixture;
    using Mode = amp_ui::MidiMapping::Mode;
    fixture.control().setMappings (
        { { 0, 11, "kx_gain", 2.0f, 8.0f, Mode::absolute }, { 3, 64, "tuner", 0.0f, 1.0f, Mode::toggle } });

    fixture.rightClick (*fixture.withTargets ("kx_gain"));
    EXPECT_TRUE (fixture.pick ("MIDI mappings..."));

    // What the window shows, as the test machine may have no display to open it on.
    auto view = std::make_unique<amp_ui::MidiMappingsView> (fixture.control(), *fixture.window.processor);
    EXPECT_EQ (view->getTable().getNumRows(), 2);

    // Both edits go through row 0 to the mapping list itself: the range 2 to 8 becomes 4 to 6 and
    // absolute becomes toggle, while channel, controller and target stay as they were.
    view->setRange (0, 4.0f, 6.0f);
    view->setMode (0, Mode::toggle);
    EXPECT_EQ (fixture.control().getMappings()[0], (amp_ui::MidiMapping { 0, 11, "kx_gain", 4.0f, 6.0f, Mode::toggle }));

    view->deleteRow (1);
    EXPECT_EQ (view->getTable().getNumRows(), 1);
    EXPECT_FALSE (fixture.control().hasMapping ("tuner"));

    // A control learnt while the window is open shows up in it.
    fixture.control().startLearning ("kx_bass");
    fixture.controlChange (1, 5, 1);
    // The table catches up through the message loop, so it runs for 20 ms before the rows are
    // counted.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (view->getTable().getNumRows(), 2);
}

// A footswitch mapped to the tuner shows it in the window, and hides it again.
TEST (MidiLearn, TheTunerFootswitchShowsTheTunerInTheWindow)
{
    LearnFixture fixture;
    fixture.control().setMappings ({ { 0, 80, "tuner", 0.0f, 1.0f, amp_ui::MidiMapping::Mode::toggle } });

    // The mapping has channel 0, which is none of JUCE's channel numbers, and still answers a
    // message on channel 1.
    fixture.controlChange (1, 80, 127);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_TRUE (fixture.editor.tunerView().isVisible());

    // Only the press may flip the tuner. If the release to 0 flipped it too, 0 would hide the
    // tuner, 127 would show it again, and the last check would fail.
    fixture.controlChange (1, 80, 0);
    fixture.controlChange (1, 80, 127);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_FALSE (fixture.editor.tunerView().isVisible());
}

} // namespace
