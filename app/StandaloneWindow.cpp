/*
 * Wires a guitar input router, a device keeper and the router's take recorder around the plugin
 * holder that JUCE's standalone window makes. Device changes arrive as change messages and refresh
 * the upper banner, while a device opened by the keeper first gets the chosen inputs and is then
 * saved. The record button shows the recorder's state and never decides it: clicks, the key and a
 * 200 ms timer all end in updateRecordButton(). Both banners are placed in resized(), so whatever
 * shows or hides one calls it.
 */
#include "app/StandaloneWindow.h"

#include "app/ProcessorTake.h"
#include "processor/AmpPluginProcessorBase.h"
#include "ui/AmpEditorBase.h"
#include "ui/AmpTheme.h"
#include "ui/EditorShortcuts.h"

namespace amp_ui
{
// The base class has made pluginHolder by the time the members take its device manager.
// guitarInput is declared before deviceKeeper, whose callback uses it.
StandaloneWindow::StandaloneWindow (const juce::String& title, juce::Colour background, juce::PropertySet* settings)
    : juce::StandaloneFilterWindow (title, background, settings, false),
      guitarInput (pluginHolder->deviceManager, settings, pluginHolder->getMuteInputValue(),
                   [this] { pluginHolder->saveAudioDeviceState(); }),
      deviceKeeper (pluginHolder->deviceManager, device_defaults::typeNamesForThisPlatform(), [this] { deviceOpened(); })
{
    // The router plays the processor from here on; the holder's own player runs empty.
    pluginHolder->stopPlaying();
    guitarInput.setProcessor (pluginHolder->processor.get());

    // The explicit Component:: calls go past ResizableWindow's own versions, which assert in debug
    // builds because children normally belong in the content component. Both banners start hidden.
    Component::addChildComponent (banner);
    Component::addChildComponent (takeBanner);
    takeBanner.onClick = [this] { showTakeProblem ({}); };

    Component::addAndMakeVisible (recordButton);
    // The toggle state is set from the recorder alone, so timerCallback() can read it as what was
    // last shown.
    recordButton.setClickingTogglesState (false);
    recordButton.setTooltip ("Record a take (Ctrl+R)");
    recordButton.setColour (juce::TextButton::buttonOnColourId, palette::bannerFill);
    recordButton.setColour (juce::TextButton::textColourOnId, palette::bannerText);
    recordButton.onClick = [this] { toggleRecording(); };
    // A key press climbs from the focused component through its parents, so the window hears those
    // its children leave unused.
    addKeyListener (this);

    pluginHolder->deviceManager.addChangeListener (this);
    // The listener hears only later changes, so the state at startup is shown here.
    updateBanner();
    // The take's time on the button, and a take that stopped by itself noticed.
    startTimer (200);
}

StandaloneWindow::~StandaloneWindow()
{
    // Timer and keys go first, so neither can start a take after stop(). The router lets go of the
    // processor while pluginHolder still exists; the base class destroys that after this body.
    stopTimer();
    removeKeyListener (this);
    guitarInput.getTakeRecorder().stop();
    pluginHolder->deviceManager.removeChangeListener (this);
    guitarInput.setProcessor (nullptr);
}

void StandaloneWindow::resized()
{
    juce::StandaloneFilterWindow::resized();

    // Over the top of the editor: with no device nothing there can be played anyway.
    const auto content = getContentComponentBorder().subtractedFrom (getLocalBounds());
    banner.setBounds (content.withHeight (Banner::height));
    banner.toFront (false);
    // With both banners shown this one starts 30 pixels down, right below the other; alone it
    // takes the top.
    takeBanner.setBounds (content.withHeight (Banner::height).translated (0, banner.isVisible() ? Banner::height : 0));
    takeBanner.toFront (false);

    // Beside JUCE's "Options" button, at its height.
    recordButton.setBounds (76, 6, 80, std::max (getTitleBarHeight() - 8, 12));
}

void StandaloneWindow::Banner::paint (juce::Graphics& g)
{
    auto area = getLocalBounds();
    g.setColour (palette::bannerFill);
    g.fillRect (area);
    g.setColour (palette::bannerText);
    g.setFont (fonts::banner());
    // The insets leave 26 of the 30 pixels in height for at most two lines; text that is too long
    // is squeezed and then cut short.
    g.drawFittedText (text, area.reduced (8, 2), juce::Justification::centred, 2);
}

void StandaloneWindow::Banner::mouseUp (const juce::MouseEvent&)
{
    // Calling an empty std::function throws, and only takeBanner is given a handler.
    if (onClick != nullptr)
        onClick();
}

void StandaloneWindow::Banner::setText (const juce::String& newText)
{
    if (newText != text)
    {
        text = newText;
        repaint();
    }
}

void StandaloneWindow::toggleRecording()
{
    auto& takes = guitarInput.getTakeRecorder();

    // isRecording() also ends a take that has failed by itself, so the stop branch sees only one
    // that is still running.
    if (takes.isRecording())
    {
        takes.stop();
    }
    else if (auto* processor = dynamic_cast<AmpPluginProcessorBase*> (pluginHolder->processor.get()))
    {
        // An old problem is cleared before the new attempt, so what shows afterwards belongs to
        // this one.
        showTakeProblem ({});

        if (pluginHolder->deviceManager.getCurrentAudioDevice() == nullptr)
            showTakeProblem ("Cannot record: no audio device is open.");
        else if (! startTakeOf (takes, *processor, guitarInput.getChoice().stereoPair ? 2 : 1))
            showTakeProblem (takes.getLastFailure());
    }

    // Shows the new state at once, and keeps the timer from taking a stop by the user for a take
    // that ended by itself.
    updateRecordButton();
}

juce::String StandaloneWindow::getTakeProblemShown() const
{
    return takeBanner.isVisible() ? takeBanner.getText() : juce::String();
}

bool StandaloneWindow::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    // The text character 0 matches any and letter case is ignored, but the modifiers must be
    // equal, so Ctrl+Shift+R is passed on.
    if (key != juce::KeyPress ('r', juce::ModifierKeys::commandModifier, 0))
        return false;

    toggleRecording();
    return true;
}

void StandaloneWindow::timerCallback()
{
    auto& takes = guitarInput.getTakeRecorder();
    // Must be read before updateRecordButton() overwrites it: a button still lit while the
    // recorder has stopped marks a take that ended since the last tick.
    const auto wasShownRecording = recordButton.getToggleState();

    // isRecording() has to come before getLastFailure(), because it is the call that ends a failed
    // take and stores the reason.
    if (wasShownRecording && ! takes.isRecording() && takes.getLastFailure().isNotEmpty())
        showTakeProblem (takes.getLastFailure());

    updateRecordButton();
}

void StandaloneWindow::updateRecordButton()
{
    auto& takes = guitarInput.getTakeRecorder();
    const auto recording = takes.isRecording();
    juce::String text ("REC");

    if (recording)
    {
        // Whole seconds, rounded down: 65.9 s becomes 65 and shows as "REC 1:05".
        const auto seconds = static_cast<int> (takes.getTakeSeconds());
        text << " " << seconds / 60 << ":" << juce::String (seconds % 60).paddedLeft ('0', 2);
    }

    // A notification would run onClick and so start or stop a take.
    recordButton.setToggleState (recording, juce::dontSendNotification);
    recordButton.setButtonText (text);
}

// An empty text hides the banner, which is how a click on it and a new attempt clear it.
void StandaloneWindow::showTakeProblem (const juce::String& text)
{
    takeBanner.setText (text);
    takeBanner.setVisible (text.isNotEmpty());
    resized();
}

// Replaces the menu of JUCE's Options button. It is built anew on each click, so the input names
// and the tick match the device open now.
void StandaloneWindow::buttonClicked (juce::Button* button)
{
    juce::PopupMenu guitarInputs;
    const auto current = guitarInput.getChoice();
    juce::StringArray inputNames;

    if (auto* device = pluginHolder->deviceManager.getCurrentAudioDevice())
        inputNames = device->getInputChannelNames();

    const auto entries = guitarInputMenuEntries (inputNames);

    for (size_t i = 0; i < entries.size(); ++i)
        guitarInputs.addItem (firstGuitarInputItem + static_cast<int> (i), entries[i].text, true, entries[i].choice == current);

    juce::PopupMenu menu;
    menu.addItem (audioSettingsItem, TRANS ("Audio/MIDI Settings..."));
    menu.addSubMenu ("Guitar input", guitarInputs, ! entries.empty());
    menu.addSeparator();
    menu.addItem (saveStateItem, TRANS ("Save current state..."));
    menu.addItem (loadStateItem, TRANS ("Load a saved state..."));
    menu.addSeparator();
    menu.addItem (resetItem, TRANS ("Reset to default state..."));
    menu.addSeparator();

    const auto& shortcuts = editor_shortcuts::all();

    for (size_t i = 0; i < shortcuts.size(); ++i)
    {
        juce::PopupMenu::Item entry (shortcuts[i].name);
        // Ids from 50 leave room for 50 shortcuts before they would reach the guitar inputs at
        // 100.
        entry.itemID = firstShortcutItem + static_cast<int> (i);
        entry.shortcutKeyDescription = shortcuts[i].key.getTextDescriptionWithIcons();
        menu.addItem (entry);
    }

    // The menu returns at once and calls back later, when the window may be gone; the safe pointer
    // is null then. The input names are captured so that an id still means the entry shown, even
    // if the device has changed meanwhile.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (button),
                        [safeThis = juce::Component::SafePointer<StandaloneWindow> (this), inputNames] (int itemId)
                        {
                            // Item 0 means the menu was closed without a choice.
                            if (safeThis == nullptr || itemId == 0)
                                return;

                            if (itemId >= firstGuitarInputItem)
                            {
                                const auto chosen = guitarInputMenuEntries (inputNames);
                                // Item 102 is index 2 in the list rebuilt from the captured names.
                                const auto index = static_cast<size_t> (itemId - firstGuitarInputItem);

                                if (index < chosen.size())
                                    safeThis->guitarInput.choose (chosen[index].choice);

                                return;
                            }

                            safeThis->menuItemChosen (itemId);
                        });
}

void StandaloneWindow::menuItemChosen (int itemId)
{
    const auto& shortcuts = editor_shortcuts::all();
    // For an id below 50 this wraps to a huge number, so the range check below tests itemId itself
    // as well. Item 52 gives index 2.
    const auto shortcut = static_cast<size_t> (itemId - firstShortcutItem);

    // Caught before handleMenuResult(), which would run JUCE's own reset for the same number.
    if (itemId == resetItem)
    {
        askToReset();
    }
    else if (itemId >= firstShortcutItem && shortcut < shortcuts.size())
    {
        // With no editor open the cast gives null and the shortcut does nothing.
        if (auto* editor = dynamic_cast<AmpEditorBase*> (pluginHolder->processor->getActiveEditor()))
            editor->perform (shortcuts[shortcut].command);
    }
    else
    {
        handleMenuResult (itemId);
    }
}

void StandaloneWindow::askToReset()
{
    // Returns at once; the answer comes to the callback, 1 for the first button and 0 for cancel.
    juce::AlertWindow::showOkCancelBox (
        juce::MessageBoxIconType::QuestionIcon, TRANS ("Reset to default state"),
        "Every control goes back to its default and both cabinet slots to their stock cabinets. The sound playing now is "
        "lost unless it is saved as a preset.",
        TRANS ("Reset"), TRANS ("Cancel"), this,
        juce::ModalCallbackFunction::create (
            [safeThis = juce::Component::SafePointer<StandaloneWindow> (this)] (int chosen)
            {
                if (safeThis != nullptr && chosen == 1)
                    safeThis->resetProcessorToDefaults();
            }));
}

void StandaloneWindow::resetProcessorToDefaults()
{
    if (auto* amp = dynamic_cast<AmpPluginProcessorBase*> (pluginHolder->processor.get()))
        amp->resetToDefaultState();
}

// Change messages are delivered on the message thread, so the components can be touched directly.
void StandaloneWindow::changeListenerCallback (juce::ChangeBroadcaster*)
{
    updateBanner();
}

void StandaloneWindow::updateBanner()
{
    banner.setText (bannerText());
    banner.setVisible (pluginHolder->deviceManager.getCurrentAudioDevice() == nullptr);
    // The take banner moves up or down as this one goes or comes.
    resized();
}

juce::String StandaloneWindow::bannerText() const
{
    // A lost device is asked about first; the general text is left for when the keeper waits for
    // nothing.
    if (deviceKeeper.isWaitingForLostDevice())
        return deviceKeeper.getLostDeviceTypeName() + " stopped: Gravlok opens it again as soon as it is back";

    if (deviceKeeper.isWaitingForPreferredType())
        return "No audio device: Gravlok opens " + deviceKeeper.getPreferredTypeName()
               + " as soon as it runs, or choose a device in Options > Audio/MIDI Settings";

    return noDeviceText;
}

// The device the keeper opened has exactly the guitar's inputs open (however it was opened: a
// server that dropped the app while it was being set up leaves the device's default inputs), and
// is what the next start opens.
void StandaloneWindow::deviceOpened()
{
    // The inputs are opened before saving, so the saved state holds them and not the ones the
    // device came up with.
    guitarInput.openChosenInputs();
    pluginHolder->saveAudioDeviceState();
}

} // namespace amp_ui
