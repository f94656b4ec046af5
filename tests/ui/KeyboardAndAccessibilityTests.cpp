#include "tests/support/WindowManagerAtoms.h"
#include "tests/ui/EditorTestSupport.h"
#include "ui/EditorShortcuts.h"
#include "ui/LevelMeter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace
{
using namespace amp_ui;
using namespace gravlok_test;

// Waits, running the message loop, until the condition holds (or a generous time has passed).
bool waitFor (const std::function<bool()>& condition)
{
    const auto deadline = juce::Time::getMillisecondCounter() + 20000;

    while (! condition() && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    return condition();
}
// The window on the desktop (keyboard focus and accessibility handlers need a peer), its keys
// delivered through the peer as the desktop delivers them. User presets land in a home of the
// test's own.
class WindowOnDesktop : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Made before JUCE first meets the display, kept for the whole run.
        static const WindowManagerAtoms atoms;

        if (! atoms.haveDisplay())
            GTEST_SKIP() << "the window needs a display (run under xvfb-run)";

        previousHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
        home.createDirectory();
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

        fixture = std::make_unique<ProcessorWithEditor>();
        editor().addToDesktop (0);
        editor().setVisible (true);
    }

    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        fixture.reset();

        if (previousHome.isNotEmpty())
        {
            setenv ("HOME", previousHome.toRawUTF8(), 1);
            home.deleteRecursively();
        }
    }

    AmpEditorBase& editor() { return dynamic_cast<AmpEditorBase&> (*fixture->editor); }
    KorvaxAmpProcessor& processor() { return *fixture->processor; }

    bool press (const juce::KeyPress& key) { return editor().getPeer()->handleKeyPress (key); }
    bool press (int keyCode, juce::ModifierKeys mods = {}) { return press (juce::KeyPress (keyCode, mods, 0)); }

    static juce::Component* focused() { return juce::Component::getCurrentlyFocusedComponent(); }

    // Every control shown in the window, found by kind, not by whether it takes the focus.
    std::vector<juce::Component*> shownControls()
    {
        std::vector<juce::Component*> controls;
        const auto addShown = [&] (auto components)
        {
            // Not the buttons of a slider: they are part of it.
            for (juce::Component* component : components)
                if (component->isShowing() && component->findParentComponentOfClass<juce::Slider>() == nullptr)
                    controls.push_back (component);
        };

        addShown (childrenOfType<juce::Slider> (editor()));
        addShown (childrenOfType<juce::ComboBox> (editor()));
        addShown (childrenOfType<juce::Button> (editor()));
        addShown (childrenOfType<LevelMeter> (editor()));
        return controls;
    }

    juce::Slider& knob (const juce::String& title)
    {
        for (auto* slider : childrenOfType<juce::Slider> (editor()))
            if (slider->getTitle() == title)
                return *slider;

        throw std::runtime_error ("no knob " + title.toStdString());
    }

    juce::Component& control (const juce::String& name)
    {
        for (auto* each : shownControls())
            if (nameOf (each) == name)
                return *each;

        throw std::runtime_error ("no control " + name.toStdString());
    }

    static juce::String nameOf (juce::Component* component)
    {
        if (component == nullptr)
            return "(nothing)";

        if (component->getTitle().isNotEmpty())
            return component->getTitle();

        if (auto* button = dynamic_cast<juce::Button*> (component))
            return button->getButtonText();

        return "(untitled " + juce::String (typeid (*component).name()) + " in " + nameOf (component->getParentComponent()) + ")";
    }

    juce::RangedAudioParameter& parameter (const char* id) { return *processor().apvts.getParameter (id); }

    juce::File home =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("gravlok-keys-" + juce::Uuid().toString());
    juce::String previousHome;
    std::unique_ptr<ProcessorWithEditor> fixture;
};

const juce::StringArray readingOrder {
    "Previous preset",
    "Presets",
    "Next preset",
    "TUNER",
    "WINDOW SCALE",
    "BYPASS",
    "OVERSAMPLING",
    "AA FILTER",
    "GAIN",
    "BASS",
    "MIDDLE",
    "TREBLE",
    "HF DRIVE",
    "MASTER",
    "MV BYPASS",
    "INPUT",
    "INPUT LEVEL",
    "GATE",
    "POST HPF",
    "POST LPF",
    "OUTPUT",
    "OUTPUT LEVEL",
    "IR A CABINET",
    "IR A MATCH LEVEL",
    "Load IR A WAV...",
    "Previous IR A file",
    "Next IR A file",
    "IR BLEND",
    "CAB BYPASS",
    "PHASE INV B",
    "IR B MATCH LEVEL",
    "IR B CABINET",
    "Previous IR B file",
    "Next IR B file",
    "Load IR B WAV...",
};

} // namespace

// The window takes the focus when it is shown; from there Tab reaches every control once, in
// reading order, with the ring round each, and comes back round; Shift-Tab walks it backwards.
TEST_F (WindowOnDesktop, TabFromTheFirstFocusWalksEveryControlInReadingOrder)
{
    ASSERT_EQ (focused(), &editor()) << "the window's first focus is the window";
    EXPECT_FALSE (editor().focusRing().isVisible()) << "no ring round the window itself";

    const auto controls = shownControls();
    ASSERT_EQ (static_cast<int> (controls.size()), readingOrder.size());

    juce::StringArray reached;

    for (int i = 0; i < readingOrder.size(); ++i)
    {
        ASSERT_TRUE (press (juce::KeyPress::tabKey));
        ASSERT_NE (focused(), nullptr) << "the focus left the window after " << reached.joinIntoString (", ");
        reached.add (nameOf (focused()));

        // The desktop tells the ring of the change on its next message.
        EXPECT_TRUE (waitFor ([&] { return editor().focusRing().getTarget() == focused(); })) << reached[i];
        EXPECT_TRUE (editor().focusRing().isVisible()) << reached[i];
        EXPECT_TRUE (editor().focusRing().getBounds().contains (boundsInWindow (editor(), *focused()))) << reached[i];
    }

    EXPECT_EQ (reached, readingOrder) << reached.joinIntoString (", ");

    press (juce::KeyPress::tabKey);
    EXPECT_EQ (nameOf (focused()), readingOrder[0]) << "round again";

    juce::StringArray backwards;

    for (int i = 0; i < readingOrder.size(); ++i)
    {
        press (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier);
        backwards.insert (0, nameOf (focused()));
    }

    EXPECT_EQ (backwards, readingOrder);

    // From the window itself Shift-Tab starts at the end.
    editor().grabKeyboardFocus();
    press (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier);
    EXPECT_EQ (nameOf (focused()), readingOrder[readingOrder.size() - 1]);
}

// Arrows step 1 % of a knob's travel (0.1 % with Shift), Page Up and Down 10 %, Home and End go
// to the ends, Delete and Backspace to the default. In the parameter's own 0…1 range, which is
// the knob's travel, also for a skewed range (POST LPF) and a stepped one (GAIN).
TEST_F (WindowOnDesktop, TheKeysOnAKnobMoveItInStepsOfItsTravel)
{
    const auto shift = juce::ModifierKeys::shiftModifier;

    for (const auto* id : { "kx_gain", "post_lpf", "output_level" })
    {
        auto& param = parameter (id);
        auto& slider = knob (id == juce::String ("kx_gain") ? "GAIN" : id == juce::String ("post_lpf") ? "POST LPF" : "OUTPUT");
        slider.grabKeyboardFocus();
        ASSERT_EQ (focused(), &slider) << id;
        const auto range = param.getNormalisableRange();
        // A value is where the knob's interval lets it be: within one interval of the step.
        const auto tolerance = [&] (float normalised)
        {
            const auto value = range.convertFrom0to1 (normalised);
            return 1.0e-4f + std::abs (range.convertTo0to1 (std::min (value + range.interval, range.end)) - normalised);
        };

        param.setValueNotifyingHost (0.5f);
        const auto start = param.getValue();

        const struct
        {
            int key;
            juce::ModifierKeys mods;
            float expected;
        } steps[] = {
            { juce::KeyPress::upKey, {}, start + 0.01f },
            { juce::KeyPress::rightKey, {}, start + 0.02f },
            { juce::KeyPress::downKey, {}, start + 0.01f },
            { juce::KeyPress::leftKey, {}, start },
            { juce::KeyPress::pageUpKey, {}, start + 0.1f },
            { juce::KeyPress::pageDownKey, {}, start },
            { juce::KeyPress::upKey, shift, start + 0.001f },
            { juce::KeyPress::homeKey, {}, 0.0f },
            { juce::KeyPress::endKey, {}, 1.0f },
            { juce::KeyPress::deleteKey, {}, param.getDefaultValue() },
            { juce::KeyPress::endKey, {}, 1.0f },
            { juce::KeyPress::backspaceKey, {}, param.getDefaultValue() },
        };

        for (const auto& step : steps)
        {
            const auto before = param.getValue();
            EXPECT_TRUE (press (step.key, step.mods));

            const auto description = juce::KeyPress (step.key, step.mods, 0).getTextDescription();
            EXPECT_NEAR (param.getValue(), step.expected, tolerance (step.expected)) << id << " " << description;

            if (step.mods.isShiftDown())
            {
                EXPECT_GT (param.getValue(), before) << id << ": a step finer than the interval moves one";
            }
        }
    }
}

// Return on a knob opens its value box with the keyboard focus in it; the typed value is taken
// with Return, and the knob has the focus again.
TEST_F (WindowOnDesktop, ReturnOnAKnobOpensItsValueBoxForTyping)
{
    auto& slider = knob ("OUTPUT");
    slider.grabKeyboardFocus();
    ASSERT_TRUE (press (juce::KeyPress::returnKey));

    auto* typing = dynamic_cast<juce::TextEditor*> (focused());
    ASSERT_NE (typing, nullptr);
    ASSERT_TRUE (slider.isParentOf (typing));
    typing->setText ("-3", juce::dontSendNotification);
    ASSERT_TRUE (press (juce::KeyPress::returnKey));

    // The editor passes Return on with its next message.
    auto& level = parameter ("output_level");
    EXPECT_TRUE (waitFor ([&] { return std::abs (level.convertFrom0to1 (level.getValue()) + 3.0f) < 1.0e-4f; }))
        << level.getCurrentValueAsText();
    EXPECT_TRUE (waitFor ([&] { return focused() == &slider; }));
}

// Space and Return toggle a switch; Space and Return open a choice, which Escape closes again.
TEST_F (WindowOnDesktop, SpaceAndReturnToggleASwitchAndOpenAChoice)
{
    auto& bypass = parameter ("kx_master_bypass");
    auto& button = dynamic_cast<juce::Button&> (control ("MV BYPASS"));
    button.grabKeyboardFocus();
    const auto off = bypass.getValue() < 0.5f;

    // A button's click comes on its next message.
    ASSERT_TRUE (press (juce::KeyPress::spaceKey));
    EXPECT_TRUE (waitFor ([&] { return (bypass.getValue() > 0.5f) == off; })) << "Space toggles";
    ASSERT_TRUE (press (juce::KeyPress::returnKey));
    EXPECT_TRUE (waitFor ([&] { return (bypass.getValue() < 0.5f) == off; })) << "Return toggles back";

    auto& box = dynamic_cast<juce::ComboBox&> (control ("OVERSAMPLING"));

    for (const auto key : { juce::KeyPress::spaceKey, juce::KeyPress::returnKey })
    {
        box.grabKeyboardFocus();
        ASSERT_FALSE (box.isPopupActive());
        ASSERT_TRUE (press (key));
        EXPECT_TRUE (box.isPopupActive()) << juce::KeyPress (key).getTextDescription();

        // The open menu is modal and has the keys.
        const auto menuOpen = []
        {
            return dynamic_cast<juce::ComboBox*> (juce::Component::getCurrentlyModalComponent()) == nullptr
                   && juce::Component::getCurrentlyModalComponent() != nullptr;
        };
        ASSERT_TRUE (waitFor (menuOpen));
        press (juce::KeyPress::escapeKey);
        EXPECT_TRUE (waitFor ([&] { return ! box.isPopupActive() && ! menuOpen(); })) << "Escape closes the menu";
    }
}

// Escape closes the tuner, from its own controls or anywhere else, and the focus goes back to
// the button that opens it; the tuner's shortcut opens and closes it too.
TEST_F (WindowOnDesktop, EscapeClosesTheTunerAndItsShortcutTogglesIt)
{
    const auto tunerKey = juce::KeyPress ('t', juce::ModifierKeys::commandModifier, 0);

    for (const juce::String startFrom : { "A4 REFERENCE (Hz)", "INPUT" })
    {
        ASSERT_TRUE (press (tunerKey));
        ASSERT_TRUE (editor().tunerView().isActive());
        EXPECT_FALSE (editor().ampControlPanel().isVisible());
        knob (startFrom).grabKeyboardFocus();
        ASSERT_EQ (nameOf (focused()), startFrom);

        ASSERT_TRUE (press (juce::KeyPress::escapeKey));
        EXPECT_FALSE (editor().tunerView().isActive()) << startFrom;
        EXPECT_TRUE (editor().ampControlPanel().isVisible());
        EXPECT_FALSE (processor().getTuner().isShown());
        // The focus does not vanish with the tuner.
        EXPECT_EQ (nameOf (focused()), startFrom == "INPUT" ? "INPUT" : "TUNER");
    }

    ASSERT_TRUE (press (tunerKey));
    ASSERT_TRUE (press (tunerKey));
    EXPECT_FALSE (editor().tunerView().isActive()) << "the shortcut closes it again";
}

// The preset shortcuts work wherever the focus is, a knob's included (Ctrl with an arrow is not
// the knob's), and the tooltips name them.
TEST_F (WindowOnDesktop, PresetShortcutsStepAndSaveFromAnywhereInTheWindow)
{
    auto& presets = processor().getPresets();
    ASSERT_TRUE (presets.selectFactoryPreset (1));
    auto& gain = knob ("GAIN");
    gain.grabKeyboardFocus();
    const auto command = juce::ModifierKeys::commandModifier;

    ASSERT_TRUE (press (juce::KeyPress::rightKey, command));
    EXPECT_EQ (presets.getCurrentProgram(), 2);
    ASSERT_TRUE (press (juce::KeyPress::leftKey, command));
    ASSERT_TRUE (press (juce::KeyPress::leftKey, command));
    EXPECT_EQ (presets.getCurrentProgram(), 0);

    // Saving a factory preset asks for a name, ready for typing.
    EXPECT_EQ (editor().presetBar().getNameDialog(), nullptr);
    ASSERT_TRUE (press (juce::KeyPress ('s', command, 0)));
    auto* dialog = editor().presetBar().getNameDialog();
    ASSERT_NE (dialog, nullptr);
    auto* name = dialog->getTextEditor ("name");
    ASSERT_NE (name, nullptr);
    EXPECT_TRUE (name->hasKeyboardFocus (false)) << "the dialog takes typing at once";
    EXPECT_EQ (name->getHighlightedText(), name->getText()) << "typing replaces the name";

    // The window has a tooltip window to show the tooltips, and they name the keys.
    EXPECT_EQ (childrenOfType<juce::TooltipWindow> (editor()).size(), 1u);
    const auto tip = dynamic_cast<juce::TooltipClient&> (control ("Next preset")).getTooltip();
    EXPECT_TRUE (tip.contains (editor_shortcuts::keyText (EditorCommand::nextPreset))) << tip;
}

// Ctrl + B switches the bypass in the standalone app; in a plug-in the host's bypass has the key.
TEST_F (WindowOnDesktop, TheBypassShortcutIsTheStandaloneAppsOnly)
{
    const auto bypassKey = juce::KeyPress ('b', juce::ModifierKeys::commandModifier, 0);
    auto& pluginBypass = parameter ("bypass");
    const auto before = pluginBypass.getValue();
    EXPECT_FALSE (press (bypassKey));
    EXPECT_EQ (pluginBypass.getValue(), before);

    fixture.reset();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    fixture = std::make_unique<ProcessorWithEditor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    editor().addToDesktop (0);
    editor().setVisible (true);

    auto& bypass = parameter ("bypass");
    ASSERT_LT (bypass.getValue(), 0.5f);
    knob ("GAIN").grabKeyboardFocus();
    ASSERT_TRUE (press (bypassKey));
    EXPECT_GT (bypass.getValue(), 0.5f);
    ASSERT_TRUE (press (bypassKey));
    EXPECT_LT (bypass.getValue(), 0.5f);
}

// Naming a user preset after a factory preset: the dialog comes back with the name as typed and
// says why; nothing is saved.
TEST_F (WindowOnDesktop, TheNameDialogRefusesAFactoryNameAndSaysWhy)
{
    auto& presets = processor().getPresets();
    const auto factoryName = presets.getFactoryPreset (0).preset.getName();
    auto& bar = editor().presetBar();

    bar.askToSaveAs();
    ASSERT_NE (bar.getNameDialog(), nullptr);
    bar.getNameDialog()->getTextEditor ("name")->setText (factoryName.toUpperCase());
    bar.getNameDialog()->exitModalState (1);

    const auto saysWhy = [&]
    {
        if (auto* dialog = bar.getNameDialog())
            for (auto* text : childrenOfType<juce::TextEditor> (*dialog))
                if (text->getText().contains ("factory preset"))
                    return true;

        return false;
    };

    ASSERT_TRUE (waitFor (saysWhy));
    EXPECT_EQ (bar.getNameDialog()->getTextEditorContents ("name"), factoryName.toUpperCase());
    EXPECT_TRUE (bar.getNameDialog()->getTextEditor ("name")->hasKeyboardFocus (false));
    EXPECT_TRUE (presets.getUserPresets().list().empty());

    bar.getNameDialog()->getTextEditor ("name")->setText ("My Own");
    bar.getNameDialog()->exitModalState (1);
    ASSERT_TRUE (waitFor ([&] { return presets.getUserPresets().contains ("My Own"); }));
    EXPECT_EQ (presets.getCurrentName(), "My Own");
}

// Every control reports a title, a role and a value text to a screen reader, and the value texts
// say what the control shows: a knob its value with the unit, a switch its state, a choice its
// item, a meter its level, the preset and load buttons what they act on.
TEST_F (WindowOnDesktop, EveryControlReportsATitleARoleAndAValueText)
{
    using Role = juce::AccessibilityRole;
    const Role controlRoles[] = { Role::slider, Role::comboBox, Role::button, Role::toggleButton, Role::progressBar };

    editor().showTuner (true);
    auto withTuner = shownControls();
    editor().showTuner (false);
    auto controls = shownControls();
    controls.insert (controls.end(), withTuner.begin(), withTuner.end());

    for (auto* each : controls)
    {
        auto* handler = each->getAccessibilityHandler();
        ASSERT_NE (handler, nullptr) << nameOf (each);
        EXPECT_TRUE (handler->getTitle().isNotEmpty()) << nameOf (each);
        EXPECT_NE (std::find (std::begin (controlRoles), std::end (controlRoles), handler->getRole()), std::end (controlRoles))
            << nameOf (each);
        ASSERT_NE (handler->getValueInterface(), nullptr) << nameOf (each);
        EXPECT_TRUE (handler->getValueInterface()->getCurrentValueAsString().isNotEmpty()) << nameOf (each);
    }

    const auto valueOf = [&] (const juce::String& name)
    { return control (name).getAccessibilityHandler()->getValueInterface()->getCurrentValueAsString(); };

    EXPECT_EQ (valueOf ("OUTPUT"), parameter ("output_level").getCurrentValueAsText());
    EXPECT_TRUE (valueOf ("OUTPUT").endsWith (" dB")) << valueOf ("OUTPUT");
    EXPECT_TRUE (valueOf ("POST LPF").endsWith ("Hz")) << valueOf ("POST LPF");

    EXPECT_TRUE (control ("MV BYPASS").getAccessibilityHandler()->getCurrentState().isCheckable());
    const auto bypassWas = valueOf ("MV BYPASS");
    dynamic_cast<juce::Button&> (control ("MV BYPASS")).setToggleState (bypassWas == "Off", juce::sendNotificationSync);
    EXPECT_NE (valueOf ("MV BYPASS"), bypassWas);
    EXPECT_TRUE (juce::StringArray ({ "On", "Off" }).contains (valueOf ("MV BYPASS")));

    auto& box = dynamic_cast<juce::ComboBox&> (control ("OVERSAMPLING"));
    box.setSelectedItemIndex (2);
    EXPECT_EQ (valueOf ("OVERSAMPLING"), box.getItemText (2));

    auto& meter = editor().utilityPanel().inputMeterComponent();
    EXPECT_EQ (valueOf ("INPUT LEVEL"), "below -60 dBFS");
    meter.showPeak (0.5f, true);
    EXPECT_EQ (valueOf ("INPUT LEVEL"), "-6.0 dBFS, clipped");

    EXPECT_EQ (valueOf ("Presets"), editor().presetBar().displayedName());
    EXPECT_EQ (valueOf ("Load IR A WAV..."), processor().getCabinetStatus (AmpPluginProcessorBase::CabinetSlot::A).text());
    EXPECT_EQ (control ("Load IR A WAV...").getAccessibilityHandler()->getRole(), Role::button);
    EXPECT_TRUE (
        control ("Load IR A WAV...").getAccessibilityHandler()->getActions().contains (juce::AccessibilityActionType::press));
}

// A focused meter's clip lamp goes out with Return, as a click puts it out.
TEST_F (WindowOnDesktop, ReturnOnAMeterPutsItsClipLampOut)
{
    auto& meter = editor().utilityPanel().outputMeterComponent();
    meter.showPeak (2.0f, true);
    ASSERT_TRUE (meter.isClipLit());
    meter.grabKeyboardFocus();
    ASSERT_TRUE (press (juce::KeyPress::returnKey));
    EXPECT_FALSE (meter.isClipLit());
}
