/*
 * Makes one control for each entry of a model's control list, keeps the controls by kind in three
 * vectors, and paints the plate behind them. The constructor fills the vectors once; resized()
 * hands their sizes to editor_layout and pairs control i of each kind with rectangle i. The
 * layout's rectangles are in the editor's unscaled coordinates, so paint() and resized() both
 * subtract the band's origin to reach the panel's own.
 */
#include "ui/AmpControlPanel.h"

#include "ui/EditorLayout.h"

namespace amp_ui
{

AmpControlPanel::AmpControlPanel (AmpLookAndFeel& windowLook, juce::AudioProcessorValueTreeState& state,
                                  const AmpTheme& themeToUse, const std::vector<AmpKnobSpec>& knobSpecs)
    : theme (themeToUse)
{
    setLookAndFeel (&windowLook);

    for (const auto& knobSpec : knobSpecs)
    {
        if (knobSpec.isToggle)
            toggles.push_back (parameter_controls::makeToggle (*this, state, knobSpec.paramId, knobSpec.label));
        else if (knobSpec.isChoice)
            choices.push_back (parameter_controls::makeChoice (*this, state, knobSpec.paramId, knobSpec.label, theme.panelText));
        else
            knobs.push_back (parameter_controls::makeKnob (*this, state, knobSpec.paramId, knobSpec.label, theme.panelText));
    }

    // The keyboard walks the columns left to right, as they are laid out by kind.
    int column = 1;

    // One counter runs through all three loops: one choice, four knobs and one toggle get 1, then
    // 2 to 5, then 6. It starts at 1 because JUCE reads 0 as no explicit order.
    for (auto& choice : choices)
        choice->box.setExplicitFocusOrder (column++);

    for (auto& knob : knobs)
        knob->slider.setExplicitFocusOrder (column++);

    for (auto& toggle : toggles)
        toggle->button.setExplicitFocusOrder (column++);
}

AmpControlPanel::~AmpControlPanel()
{
    // The look belongs to the editor, so the panel lets go of it before either is destroyed.
    setLookAndFeel (nullptr);
}

void AmpControlPanel::paint (juce::Graphics& g)
{
    const auto origin = editor_layout::ampBand (getWidth()).getPosition();
    const auto plate = (editor_layout::ampPanelArea (getWidth()) - origin).toFloat();

    g.fillAll (theme.background);
    g.setColour (theme.ampPanel);
    g.fillRoundedRectangle (plate, 10.0f);
    g.setColour (theme.ampPanelOutline);
    g.drawRoundedRectangle (plate, 10.0f, 2.0f);
}

void AmpControlPanel::resized()
{
    const auto origin = editor_layout::ampBand (getWidth()).getPosition();
    const auto layout = editor_layout::ampPanel (getWidth(), static_cast<int> (choices.size()), static_cast<int> (knobs.size()),
                                                 static_cast<int> (toggles.size()));

    for (size_t i = 0; i < choices.size(); ++i)
    {
        choices[i]->caption.setBounds (layout.choices[i].caption - origin);
        choices[i]->box.setBounds (layout.choices[i].control - origin);
    }

    for (size_t i = 0; i < knobs.size(); ++i)
    {
        knobs[i]->caption.setBounds (layout.knobs[i].caption - origin);
        knobs[i]->slider.setBounds (layout.knobs[i].control - origin);
    }

    for (size_t i = 0; i < toggles.size(); ++i)
        toggles[i]->button.setBounds (layout.toggles[i] - origin);
}

} // namespace amp_ui
