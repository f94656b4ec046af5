/*
 * Assembles the window every model shares and routes what happens in it. A timer passes the
 * processor's readings to the panels, while header callbacks, key presses and the MIDI tuner
 * switch all end in the same few methods: showTuner() swaps the tuner with the amp controls, and
 * perform() runs a shortcut's command. A new scale goes through setUiScale() to applyScale(),
 * which leads to resized(), where the panels get fixed base-size bounds and a scale transform.
 * Preferences for scale and tuner share one store.
 */
#include "ui/AmpEditorBase.h"

#include "ui/DesktopScale.h"
#include "ui/EditorLayout.h"
#include "ui/MidiMappingsView.h"

namespace amp_ui
{

namespace
{
constexpr int statusRefreshMs = 50;
} // namespace

// The initialisers run in the order the header declares the members. openingScale() reads
// preferences while the object is still being built, so preferences must stay declared before
// uiScale; likewise theme before ampLookAndFeel, and both before the panels that take them.
AmpEditorBase::AmpEditorBase (AmpPluginProcessorBase& processorToEdit, const juce::String& titleText,
                              const juce::String& subtitleText, const AmpTheme& themeToUse,
                              const std::vector<AmpKnobSpec>& knobSpecs)
    : juce::AudioProcessorEditor (processorToEdit),
      ampProcessor (processorToEdit),
      theme (themeToUse),
      ampLookAndFeel (theme),
      preferences (ui_scale::Store::forProcessor (processorToEdit)),
      uiScale (openingScale()),
      header (ampLookAndFeel, processorToEdit.apvts, titleText, subtitleText, theme),
      ampControls (ampLookAndFeel, processorToEdit.apvts, theme, knobSpecs),
      utility (ampLookAndFeel, processorToEdit.apvts, processorToEdit.getReadings(), theme.background),
      cabinet (ampLookAndFeel, processorToEdit, theme, preferences),
      tuner (processorToEdit.getTuner(), theme),
      presetControls (processorToEdit.getPresets()),
      learnMenu (processorToEdit.getMidiControl(), [this] { openMidiMappings(); })
{
    setLookAndFeel (&ampLookAndFeel);

    // The preset bar sits on the header's free title row, above it.
    for (auto* panel : std::initializer_list<juce::Component*> { &header, &ampControls, &utility, &cabinet, &presetControls })
        addAndMakeVisible (panel);

    header.onScaleChosen = [this] (int percent) { setUiScale (percent); };
    // Passed as a function, not a number, because the answer depends on the screen the window is
    // on when it is asked.
    header.largestScaleOffered = [this] { return largestFittingScale(); };
    header.showScale (uiScale);

    addChildComponent (tuner);
    // The saved tuner settings are applied before the two callbacks below are attached, so
    // restoring them does not write them back. The mute choice is stored as 1 or 0 and is on when
    // nothing was saved.
    ampProcessor.getTuner().setMuteWhileShown (preferences.loadValue (tunerMutesKey, 1) != 0);
    tuner.setReferenceHz (preferences.loadValue (tunerReferenceKey, TunerView::defaultReferenceHz));
    tuner.onReferenceChanged = [this] (int hz) { preferences.saveValue (tunerReferenceKey, hz); };
    tuner.onMuteChanged = [this] (bool mute) { preferences.saveValue (tunerMutesKey, mute ? 1 : 0); };
    header.onTunerToggled = [this] (bool shown) { showTuner (shown); };

    MidiLearnMenu::setTargets (presetControls, "preset_previous preset_next");
    // The true argument also delivers mouse events from nested children, so the menu hears clicks
    // on controls deep inside the panels.
    addMouseListener (&learnMenu, true);
    ampProcessor.getTunerSwitch().addChangeListener (this);

    // The bands in reading order; the preset bar lies on the header, left of its controls.
    setWantsKeyboardFocus (true);
    setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);
    presetControls.setExplicitFocusOrder (1);
    header.setExplicitFocusOrder (2);
    ampControls.setExplicitFocusOrder (3);
    // Shares place 3 with the amp controls, since showTuner() shows one in place of the other.
    tuner.setExplicitFocusOrder (3);
    utility.setExplicitFocusOrder (4);
    cabinet.setExplicitFocusOrder (5);
    // Added after the panels, so it is drawn above them.
    addChildComponent (ring);

    applyScale();
    startTimer (statusRefreshMs);
}

AmpEditorBase::~AmpEditorBase()
{
    // The dialog is a desktop window, not a child, so it has to be deleted here, while the
    // processor its view refers to is still there. If the user already closed it, the safe pointer
    // gives null and delete does nothing.
    delete mappingsWindow.getComponent();
    ampProcessor.getTunerSwitch().removeChangeListener (this);
    removeMouseListener (&learnMenu);
    stopTimer();
    setLookAndFeel (nullptr);
}

void AmpEditorBase::paint (juce::Graphics& g)
{
    // The bands cover the window; this shows only in the seams a fractional scale leaves.
    g.fillAll (theme.background);
}

void AmpEditorBase::resized()
{
    // The bounds below stay in base coordinates whatever the window's real size; only the
    // transform scales them. A percentage of 150 would give 1.5, drawing the 940-wide layout 1410
    // wide.
    const auto transform = juce::AffineTransform::scale (static_cast<float> (uiScale) / 100.0f);
    const auto width = editor_layout::baseWidth;

    header.setBounds (editor_layout::headerBand (width));
    ampControls.setBounds (editor_layout::ampBand (width));
    utility.setBounds (editor_layout::utilityBand (width));
    cabinet.setBounds (editor_layout::cabinetBand (width));
    tuner.setBounds (editor_layout::ampPanelArea (width));
    presetControls.setBounds (editor_layout::presetBar);

    for (auto* panel :
         std::initializer_list<juce::Component*> { &header, &ampControls, &utility, &cabinet, &tuner, &presetControls })
        panel->setTransform (transform);

    // Comes last, once the panels have their final bounds and transforms.
    ring.follow();
}

void AmpEditorBase::timerCallback()
{
    // Taken once per tick and shared, so the header and the meters show the same readings.
    const auto snapshot = ampProcessor.getReadings().take();

    cabinet.refreshStatus();
    header.showSag (snapshot.sagDb);
    header.showLoad (snapshot.busySeconds, snapshot.audioSeconds);
    utility.showLevels (snapshot);
    presetControls.refresh();
}

void AmpEditorBase::showTuner (bool shouldShow)
{
    // Must be asked before the tuner is hidden, because a hidden component loses the focus. The
    // true argument counts the tuner's child controls too.
    const auto focusWasInTuner = tuner.hasKeyboardFocus (true);

    header.showTuner (shouldShow);
    ampControls.setVisible (! shouldShow);
    tuner.setActive (shouldShow);

    // The focus must not vanish with the tuner: it goes back to the button that opened it.
    if (focusWasInTuner && ! shouldShow)
        header.focusTunerButton();
}

void AmpEditorBase::perform (EditorCommand command)
{
    switch (command)
    {
        case EditorCommand::previousPreset:
            presetControls.step (-1);
            break;
        case EditorCommand::nextPreset:
            presetControls.step (1);
            break;
        case EditorCommand::toggleTuner:
            showTuner (! tuner.isActive());
            break;
        case EditorCommand::savePreset:
            presetControls.save();
            break;
        case EditorCommand::toggleBypass:
            if (auto* bypass = ampProcessor.apvts.getParameter (amp_dsp::commonParameter::bypass.id))
            {
                // The gesture calls bracket the change so that the host can record it as one edit.
                // Values are normalised: below 0.5 counts as off and becomes 1, anything else
                // becomes 0.
                bypass->beginChangeGesture();
                bypass->setValueNotifyingHost (bypass->getValue() < 0.5f ? 1.0f : 0.0f);
                bypass->endChangeGesture();
            }
            break;
    }
}

bool AmpEditorBase::keyPressed (const juce::KeyPress& key)
{
    const auto standalone = ampProcessor.wrapperType == juce::AudioProcessor::wrapperType_Standalone;

    for (const auto& shortcut : editor_shortcuts::all())
    {
        // A standalone-only shortcut is passed over inside a host, and unless a later check takes
        // the key, the method returns false and leaves it to the host.
        if (key == shortcut.key && (standalone || ! shortcut.standaloneOnly))
        {
            perform (shortcut.command);
            return true;
        }
    }

    if (key == juce::KeyPress::escapeKey && tuner.isActive())
    {
        showTuner (false);
        return true;
    }

    auto* focused = juce::Component::getCurrentlyFocusedComponent();

    // Tab from the window itself enters it at its first control (Shift-Tab at its last); from a
    // control, the window's peer moves on within it.
    if (focused == this && key.getKeyCode() == juce::KeyPress::tabKey)
    {
        const auto controls = createKeyboardFocusTraverser()->getAllComponents (this);

        if (controls.empty())
            return false;

        (key.getModifiers().isShiftDown() ? controls.back() : controls.front())->grabKeyboardFocus();
        return true;
    }

    // isParentOf() is false for null, so with nothing focused this falls through. A focused
    // control that is neither button nor combo box, such as a slider, also leaves the key
    // unhandled.
    if (key == juce::KeyPress::spaceKey && focused != this && isParentOf (focused))
    {
        if (auto* button = dynamic_cast<juce::Button*> (focused))
        {
            button->triggerClick();
            return true;
        }

        if (auto* box = dynamic_cast<juce::ComboBox*> (focused))
        {
            box->showPopup();
            return true;
        }
    }

    return false;
}

// The window takes the keyboard focus once it is first shown, so that Tab and the shortcuts work
// before anything is clicked.
void AmpEditorBase::parentHierarchyChanged()
{
    // The flag is set only once the window is really showing, so earlier hierarchy changes do not
    // use up the one attempt.
    if (tookFirstFocus || ! isShowing())
        return;

    tookFirstFocus = true;

    if (! hasKeyboardFocus (true))
        grabKeyboardFocus();
}

void AmpEditorBase::openMidiMappings()
{
    if (mappingsWindow != nullptr)
    {
        mappingsWindow->toFront (true);
        return;
    }

    // Without a display there is nowhere to show it.
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        return;

    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned (new MidiMappingsView (ampProcessor.getMidiControl(), ampProcessor));
    options.dialogTitle = "MIDI mappings";
    options.dialogBackgroundColour = theme.background;
    options.componentToCentreAround = this;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = true;
    // launchAsync() returns at once and the dialog deletes itself when dismissed. The safe pointer
    // then turns null, which lets the next call open a new one.
    mappingsWindow = options.launchAsync();
}

void AmpEditorBase::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Change messages arrive later and several may merge into one, so the current state is read
    // from the tuner instead of being toggled here.
    showTuner (ampProcessor.getTuner().isShown());
}

void AmpEditorBase::setUiScale (int percent)
{
    const auto step = ui_scale::nearestStep (percent);

    // A request that rounds to the current step neither saves nor resizes.
    if (step == uiScale)
        return;

    uiScale = step;
    preferences.save (step);
    header.showScale (step);
    applyScale();
}

int AmpEditorBase::largestFittingScale() const
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto* top = getTopLevelComponent();
    // While the constructor runs, the editor is its own top-level component, so this is false and
    // the primary display is used with the fixed frame allowance.
    const auto onScreen = top != nullptr && top != this && top->isOnDesktop();
    const auto* display = onScreen ? displays.getDisplayForRect (top->getScreenBounds()) : displays.getPrimaryDisplay();

    if (display == nullptr)
        return ui_scale::steps.back();

    // In its window, the frame is what the window adds to the editor, with the desktop's border.
    auto frame = desktop_scale::frameAllowance;

    if (onScreen)
    {
        juce::BorderSize<int> border;

        if (auto* peer = top->getPeer())
            if (const auto size = peer->getFrameSizeIfPresent())
                border = *size;

        // For a 950 x 600 window around a 940 x 560 editor, with desktop borders of 1 left, right
        // and bottom and 30 on top, the frame is 12 x 71. The border stays zero if the peer does
        // not report one.
        frame = { top->getWidth() - getWidth() + border.getLeftAndRight(),
                  top->getHeight() - getHeight() + border.getTopAndBottom() };
    }

    return desktop_scale::largestFittingStep (display->userArea, frame);
}

int AmpEditorBase::openingScale() const
{
    if (! preferences.keepsAnything())
        return ui_scale::defaultPercent;

    // A saved step is returned before any display is looked at; only a first start weighs the
    // desktop's scale against the screen.
    if (const auto saved = preferences.saved())
        return *saved;

    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    return desktop_scale::firstStartStep (desktop_scale::desktopXftDpi(), display != nullptr ? display->scale : 1.0,
                                          largestFittingScale());
}

void AmpEditorBase::applyScale()
{
    const auto size = ui_scale::scaledSize (editor_layout::baseWidth, editor_layout::baseHeight, uiScale);

    // setSize() does not call resized() when the size stays the same, yet the panels still need
    // the transform for uiScale, so it is called directly.
    if (getWidth() == size.getWidth() && getHeight() == size.getHeight())
        resized();
    else
        setSize (size.getWidth(), size.getHeight());
}

} // namespace amp_ui
