/*
 * Builds, places and paints the header's controls and readings. The oversampling boxes and the
 * bypass are bound to the parameter state, so their changes do not pass through this class. Scale
 * and tuner choices go out through optional callbacks, and the owner reports the resulting state
 * back with showScale and showTuner. Sag and load are pushed in by the owner; the panel has no
 * timer of its own.
 */
#include "ui/HeaderPanel.h"

#include "processor/CommonParameters.h"
#include "ui/EditorLayout.h"
#include "ui/EditorShortcuts.h"
#include "ui/MidiLearnMenu.h"
#include "ui/UiScale.h"

#include <numeric>

namespace amp_ui
{

namespace
{
namespace common = amp_dsp::commonParameter;

// Turns window coordinates, as the layout gives them, into the band's own for placing child
// controls. paint() uses the layout's coordinates unshifted, so the two agree only while the band
// sits at the window's origin.
juce::Rectangle<int> inBand (juce::Rectangle<int> area)
{
    return area - editor_layout::headerBand (editor_layout::baseWidth).getPosition();
}

void drawTextLeft (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area)
{
    // The last argument ends a text that is too long with an ellipsis.
    g.drawText (text, area, juce::Justification::centredLeft, true);
}

juce::String scaleText (int percent)
{
    return juce::String (percent) + " %";
}
} // namespace

HeaderPanel::HeaderPanel (AmpLookAndFeel& windowLook, juce::AudioProcessorValueTreeState& state, const juce::String& titleText,
                          const juce::String& subtitleText, const AmpTheme& themeToUse)
    : title (titleText),
      subtitle (subtitleText),
      theme (themeToUse)
{
    // Set on the panel, so that child controls without a look of their own inherit it.
    setLookAndFeel (&windowLook);

    oversamplingLabel.setText ("OVERSAMPLING", juce::dontSendNotification);
    parameter_controls::styleSectionLabel (oversamplingLabel);
    addAndMakeVisible (oversamplingLabel);

    // The attachments are declared after both boxes in the class, so they are destroyed first,
    // while the boxes they refer to still exist.
    oversamplingFactorAttachment =
        parameter_controls::bindChoiceBox (*this, oversamplingFactorBox, state, common::osFactor.id, "OVERSAMPLING");
    oversamplingModeAttachment =
        parameter_controls::bindChoiceBox (*this, oversamplingModeBox, state, common::osMode.id, "AA FILTER");

    cpuReading.setColour (juce::Label::textColourId, palette::readingText);
    cpuReading.setFont (fonts::reading());
    cpuReading.setBorderSize ({});
    cpuReading.setText ("CPU 0 %", juce::dontSendNotification);
    // Clicks fall through to the panel, so a right-click on the reading opens the scale menu too.
    cpuReading.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (cpuReading);

    scaleButton.setButtonText (scaleText (scalePercent));
    scaleButton.setTitle ("WINDOW SCALE");
    scaleButton.onClick = [this] { showScaleMenu(); };
    addAndMakeVisible (scaleButton);

    tunerButton.setButtonText ("TUNER");
    // The button flips its own state before onClick runs, so the callback below passes on the new
    // state, not the old one.
    tunerButton.setClickingTogglesState (true);
    MidiLearnMenu::setTargets (tunerButton, "tuner");
    // Darker than the layout's toggles when on, so that its white text keeps its contrast.
    tunerButton.setColour (juce::TextButton::buttonOnColourId, tunerOnColour (theme));
    tunerButton.onClick = [this]
    {
        if (onTunerToggled)
            onTunerToggled (tunerButton.getToggleState());
    };
    addAndMakeVisible (tunerButton);

    bypass = parameter_controls::makeToggle (*this, state, amp_dsp::commonParameter::bypass.id, "BYPASS");

    // The text is worked out when asked for, so it follows showScale without being set again.
    scaleButton.setValueText ([this] { return scaleText (scalePercent); });
    scaleButton.setTooltip ("Window scale");
    tunerButton.setTooltip ("Tuner (" + editor_shortcuts::keyText (EditorCommand::toggleTuner) + ")");

    // Left to right along the header; BYPASS, in the corner, before the oversampling below it.
    tunerButton.setExplicitFocusOrder (1);
    scaleButton.setExplicitFocusOrder (2);
    bypass->button.setExplicitFocusOrder (3);
    oversamplingFactorBox.setExplicitFocusOrder (4);
    oversamplingModeBox.setExplicitFocusOrder (5);
}

HeaderPanel::~HeaderPanel()
{
    // The look belongs to the caller; the panel lets go of it before its own base class is
    // destroyed.
    setLookAndFeel (nullptr);
}

juce::Colour HeaderPanel::tunerOnColour (const AmpTheme& theme)
{
    return theme.accent.darker (0.5f);
}

juce::Colour HeaderPanel::lampGlowCentreColour (const AmpTheme& theme)
{
    return theme.accent.brighter (0.5f);
}

void HeaderPanel::paint (juce::Graphics& g)
{
    namespace layout = editor_layout;

    // The band starts at the window's top left, so window coordinates are the band's own.
    g.setColour (palette::headerFill);
    g.fillRect (getLocalBounds());

    const auto glowCentre = layout::lampGlow.getCentre();
    // A radial gradient from the brightened accent at the centre to a fully transparent accent at
    // the glow radius. The lamp is filled afterwards so that it lies on top of its glow.
    g.setGradientFill (juce::ColourGradient (lampGlowCentreColour (theme), glowCentre, theme.accent.withAlpha (0.0f),
                                             glowCentre.translated (layout::lampGlowRadius, 0.0f), true));
    g.fillEllipse (layout::lampGlow);
    g.setColour (theme.accent);
    g.fillEllipse (layout::lamp);

    g.setColour (palette::titleText);
    g.setFont (fonts::headerTitle());
    drawTextLeft (g, title, layout::title);

    g.setColour (palette::sectionText);
    g.setFont (fonts::tagline());
    // A long tagline is narrowed a little rather than run under the sag meter.
    g.drawFittedText (subtitle, layout::tagline.toNearestInt(), juce::Justification::centredLeft, 1, 0.9f);

    g.setFont (fonts::headerCaption());
    drawTextLeft (g, "B+ SAG", layout::sagCaption);
    g.setColour (palette::emptyTrack);
    g.fillRoundedRectangle (layout::sagTrack, 4.0f);
    g.setColour (theme.accent);
    // The bar is the track's rectangle with its width cut to the reading, drawn over the empty
    // track so that the rest of the track stays visible.
    g.fillRoundedRectangle (layout::sagTrack.withWidth (layout::sagBarWidth (sagDb)), 4.0f);
}

void HeaderPanel::resized()
{
    oversamplingLabel.setBounds (inBand (editor_layout::oversamplingLabel));
    oversamplingFactorBox.setBounds (inBand (editor_layout::oversamplingFactorBox));
    oversamplingModeBox.setBounds (inBand (editor_layout::oversamplingModeBox));
    cpuReading.setBounds (inBand (editor_layout::cpuReading));
    scaleButton.setBounds (inBand (editor_layout::scaleButton));
    tunerButton.setBounds (inBand (editor_layout::tunerButton));
    bypass->button.setBounds (inBand (editor_layout::bypassButton));
}

void HeaderPanel::mouseDown (const juce::MouseEvent& event)
{
    // On macOS a Ctrl-click counts as a popup click as well.
    if (event.mods.isPopupMenu())
        showScaleMenu();
}

void HeaderPanel::showSag (float newSagDb)
{
    sagDb = newSagDb;
    // Limited to the meter's area, so a new reading does not redraw the whole band.
    repaint (inBand (editor_layout::sagMeterArea));
}

void HeaderPanel::showLoad (double busySeconds, double audioSeconds)
{
    // Overwrites the oldest of the ten entries. Both arrays start at zero and share one index, so
    // the first readings are averaged over just the ticks that have arrived.
    busyHistory[historyIndex] = busySeconds;
    audioHistory[historyIndex] = audioSeconds;
    historyIndex = (historyIndex + 1) % loadAveragingTicks;

    const auto busy = std::accumulate (busyHistory.begin(), busyHistory.end(), 0.0);
    const auto audio = std::accumulate (audioHistory.begin(), audioHistory.end(), 0.0);
    // The sums are divided, rather than the ratios averaged, so a tick with more audio weighs
    // more. Nine ticks of 5 ms and one of 25 ms, each over 50 ms of audio, give 70 / 500 = 14 %.
    // No audio at all reads 0 %, and overload can read above 100 %.
    const auto percent = audio > 0.0 ? juce::roundToInt (100.0 * busy / audio) : 0;

    // A label repaints only when its text changes.
    cpuReading.setText ("CPU " + juce::String (percent) + " %", juce::dontSendNotification);
}

void HeaderPanel::showScale (int percent)
{
    // Does not call onScaleChosen, so the owner can call this from that callback without a loop.
    scalePercent = percent;
    scaleButton.setButtonText (scaleText (percent));
}

void HeaderPanel::showTuner (bool shown)
{
    tunerButton.setToggleState (shown, juce::dontSendNotification);
}

void HeaderPanel::focusTunerButton()
{
    tunerButton.grabKeyboardFocus();
}

void HeaderPanel::showScaleMenu()
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("WINDOW SCALE");

    // Taking the last step as the largest relies on the steps being in ascending order.
    const auto largest = largestScaleOffered ? largestScaleOffered() : ui_scale::steps.back();

    // The current scale stays listed and ticked even above the limit: with a limit of 125 and a
    // window at 150, a step of 150 is still offered. The percentage doubles as the item's id, so a
    // step must not be 0, which the menu returns when it is dismissed.
    for (const auto step : ui_scale::steps)
        if (step <= largest || step == scalePercent)
            menu.addItem (step, scaleText (step), true, step == scalePercent);

    // The call returns at once and the panel may be gone when the user picks, hence the safe
    // pointer. The pick is just reported; the tick and the button text change when showScale is
    // called.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&scaleButton),
                        [safeThis = juce::Component::SafePointer<HeaderPanel> (this)] (int chosen)
                        {
                            if (safeThis != nullptr && chosen != 0 && safeThis->onScaleChosen)
                                safeThis->onScaleChosen (chosen);
                        });
}

} // namespace amp_ui
