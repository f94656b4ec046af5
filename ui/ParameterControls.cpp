/*
 * Builds knobs, toggles and choice boxes that are tied to parameters of a value tree state. A
 * maker styles the widget, tags it with its parameter ID for the MIDI menu, adds it to the owner
 * component and connects the attachment last. Choice boxes pass through bindChoiceBox and
 * addChoiceBox, so captioned and bare boxes are filled the same way. The owner only displays the
 * widgets; the caller must keep the returned record or attachment for as long as the control is in
 * use.
 */
#include "ui/ParameterControls.h"

#include "ui/AmpTheme.h"
#include "ui/MidiLearnMenu.h"

namespace amp_ui::parameter_controls
{

namespace
{
using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;

// Shared by knobs and choice boxes, so their captions look alike.
void styleCaption (juce::Label& caption, const juce::String& text, juce::Colour colour)
{
    caption.setText (text, juce::dontSendNotification);
    caption.setJustificationType (juce::Justification::centred);
    caption.setColour (juce::Label::textColourId, colour);
    caption.setFont (fonts::controlCaption());
}

void addChoiceItems (juce::ComboBox& box, juce::AudioProcessorValueTreeState& state, const juce::String& parameterId)
{
    // Item ids are the choice index plus one, since ComboBox reserves 0 for no selection: choice 0
    // gets id 1, choice 2 gets id 3.
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (state.getParameter (parameterId)))
        for (int i = 0; i < choice->choices.size(); ++i)
            box.addItem (choice->choices[i], i + 1);
}
} // namespace

std::unique_ptr<KnobControl> makeKnob (juce::Component& owner, juce::AudioProcessorValueTreeState& state,
                                       const juce::String& parameterId, const juce::String& captionText, juce::Colour textColour)
{
    auto control = std::make_unique<KnobControl>();

    control->slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    // The value box stays editable (false means not read-only) and measures 68 by 18 pixels.
    control->slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 68, 18);
    control->slider.setTitle (captionText);
    // MidiLearnMenu looks for this property on a right-click; without it, or one on a parent, no
    // menu opens for the knob.
    MidiLearnMenu::setTargets (control->slider, parameterId);
    owner.addAndMakeVisible (control->slider);
    // Setting a colour rebuilds the value box; done once the slider inherits the window's look,
    // so the box takes its transparent outline from it rather than the default one.
    control->slider.setColour (juce::Slider::textBoxTextColourId, textColour);

    styleCaption (control->caption, captionText, textColour);
    owner.addAndMakeVisible (control->caption);

    // The attachment sets the slider's range and current value from the parameter, so neither is
    // set by hand above.
    control->attachment = std::make_unique<SliderAttachment> (state, parameterId, control->slider);
    return control;
}

std::unique_ptr<ToggleControl> makeToggle (juce::Component& owner, juce::AudioProcessorValueTreeState& state,
                                           const juce::String& parameterId, const juce::String& text)
{
    auto control = std::make_unique<ToggleControl>();
    control->button.setButtonText (text);
    control->button.setTitle (text);
    // The attachment passes on the button's toggle state after a click, so the click itself has to
    // flip that state.
    control->button.setClickingTogglesState (true);
    MidiLearnMenu::setTargets (control->button, parameterId);
    owner.addAndMakeVisible (control->button);
    control->attachment = std::make_unique<ButtonAttachment> (state, parameterId, control->button);
    return control;
}

std::unique_ptr<ChoiceControl> makeChoice (juce::Component& owner, juce::AudioProcessorValueTreeState& state,
                                           const juce::String& parameterId, const juce::String& captionText,
                                           juce::Colour textColour)
{
    auto control = std::make_unique<ChoiceControl>();

    styleCaption (control->caption, captionText, textColour);
    owner.addAndMakeVisible (control->caption);

    // The box is filled, tagged, added to the owner and bound in this one call; only the caption
    // is handled here.
    control->attachment = bindChoiceBox (owner, control->box, state, parameterId, captionText);
    return control;
}

// Creates no attachment, so the box neither follows nor changes the parameter until the caller
// connects it, as bindChoiceBox does.
void addChoiceBox (juce::Component& owner, juce::ComboBox& box, juce::AudioProcessorValueTreeState& state,
                   const juce::String& parameterId, const juce::String& title)
{
    addChoiceItems (box, state, parameterId);
    box.setTitle (title);
    MidiLearnMenu::setTargets (box, parameterId);
    owner.addAndMakeVisible (box);
}

std::unique_ptr<ComboBoxAttachment> bindChoiceBox (juce::Component& owner, juce::ComboBox& box,
                                                   juce::AudioProcessorValueTreeState& state, const juce::String& parameterId,
                                                   const juce::String& title)
{
    // The items must be in place before the attachment is made, because it selects the parameter's
    // current choice at once and an empty box has nothing to select.
    addChoiceBox (owner, box, state, parameterId, title);
    return std::make_unique<ComboBoxAttachment> (state, parameterId, box);
}

// Sets only colour and font; text and position stay with the caller.
void styleSectionLabel (juce::Label& label)
{
    label.setColour (juce::Label::textColourId, palette::sectionText);
    label.setFont (fonts::sectionLabel());
}

void styleStatusLabel (juce::Label& label)
{
    label.setColour (juce::Label::textColourId, palette::statusText);
    label.setFont (fonts::statusLine());
    // Never squeezed: a line too long for the label wraps onto the next.
    label.setMinimumHorizontalScale (1.0f);
}

} // namespace amp_ui::parameter_controls
