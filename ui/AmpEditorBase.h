#pragma once

#include "processor/AmpPluginProcessorBase.h"
#include "ui/AmpControlPanel.h"
#include "ui/AmpKnobSpec.h"
#include "ui/AmpLookAndFeel.h"
#include "ui/AmpTheme.h"
#include "ui/CabinetPanel.h"
#include "ui/EditorShortcuts.h"
#include "ui/FocusRing.h"
#include "ui/HeaderPanel.h"
#include "ui/MidiLearnMenu.h"
#include "ui/PresetBar.h"
#include "ui/TunerView.h"
#include "ui/UiScale.h"
#include "ui/UtilityPanel.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace amp_ui
{

// The window every amp model shares, in four bands, one panel each: the header, the model's
// own controls, the utility knobs with the level meters, and the cabinet. Every control is bound
// to a parameter. The header's "TUNER" button puts the tuner in the amp controls' place (and
// silences the output, unless the user switched that off). The window's 50 ms timer hands the
// processor's readings to the panels. The
// panels are laid out at 940 x 560 and drawn through a scale transform, so the window is that
// size times the user's scale.
//
// From the keyboard: Tab and Shift-Tab walk every control in reading order (the preset bar, the
// header left to right, the band below, the utility knobs with their meters, the cabinet's slot A,
// middle, slot B), starting from the window itself; a ring shows the control that has the focus.
// Space presses a focused button and opens a focused choice, Escape closes the tuner, and the
// shortcuts of EditorShortcuts work wherever the focus is in the window.
class AmpEditorBase : public juce::AudioProcessorEditor, public juce::Timer, private juce::ChangeListener
{
public:
    AmpEditorBase (AmpPluginProcessorBase& processorToEdit, const juce::String& titleText, const juce::String& subtitleText,
                   const AmpTheme& themeToUse, const std::vector<AmpKnobSpec>& knobSpecs);
    ~AmpEditorBase() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;
    bool keyPressed (const juce::KeyPress& key) override;
    void parentHierarchyChanged() override;

    // What a shortcut (or the Options menu entry for it) does.
    void perform (EditorCommand command);

    FocusRing& focusRing() noexcept { return ring; }

    // Shows the window at one of the scale steps (a percentage), resizing it, and keeps the
    // choice for the next window.
    void setUiScale (int percent);
    int getUiScale() const noexcept { return uiScale; }

    // The largest scale step that fits the screen the window is on (with its frame), the largest
    // the scale menu offers.
    int largestFittingScale() const;

    HeaderPanel& headerPanel() noexcept { return header; }
    AmpControlPanel& ampControlPanel() noexcept { return ampControls; }
    UtilityPanel& utilityPanel() noexcept { return utility; }
    CabinetPanel& cabinetPanel() noexcept { return cabinet; }
    PresetBar& presetBar() noexcept { return presetControls; }
    TunerView& tunerView() noexcept { return tuner; }

    // Shows the tuner in the amp-control band, or the amp controls again.
    void showTuner (bool shouldShow);

    // The right-click menu of the controls, and the "MIDI mappings" window it opens (null while
    // none is open).
    MidiLearnMenu& midiLearnMenu() noexcept { return learnMenu; }
    void openMidiMappings();
    juce::DialogWindow* midiMappingsWindow() const noexcept { return mappingsWindow.getComponent(); }

    // The user's tuner preferences, kept where the window scale is.
    static constexpr const char* tunerReferenceKey = "tunerReferenceHz";
    static constexpr const char* tunerMutesKey = "tunerMutes";

private:
    void applyScale();
    // The tuner switched from MIDI.
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    // The saved scale; without one, the desktop's scale, no larger than fits.
    int openingScale() const;

    AmpPluginProcessorBase& ampProcessor;
    AmpTheme theme;
    AmpLookAndFeel ampLookAndFeel;
    ui_scale::Store preferences;
    int uiScale = ui_scale::defaultPercent;

    HeaderPanel header;
    AmpControlPanel ampControls;
    UtilityPanel utility;
    CabinetPanel cabinet;
    TunerView tuner;
    PresetBar presetControls;
    MidiLearnMenu learnMenu;
    juce::Component::SafePointer<juce::DialogWindow> mappingsWindow;
    FocusRing ring { *this };
    juce::TooltipWindow tooltips { this };
    bool tookFirstFocus = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AmpEditorBase)
};

} // namespace amp_ui
