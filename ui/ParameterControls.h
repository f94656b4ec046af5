#pragma once

#include "ui/FineDragSlider.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace amp_ui
{

// The controls every panel builds, each bound to one parameter of the processor's state. Within
// each record the attachment comes last, so it is destroyed before its widgets. A control's
// accessible title is its caption, so screen readers and the tests find it by what it shows.
struct KnobControl
{
    FineDragSlider slider;
    juce::Label caption;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
};

struct ToggleControl
{
    juce::TextButton button;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> attachment;
};

struct ChoiceControl
{
    juce::ComboBox box;
    juce::Label caption;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> attachment;
};

namespace parameter_controls
{

// A rotary knob with its caption above, both in the text colour, added to the owner.
std::unique_ptr<KnobControl> makeKnob (juce::Component& owner, juce::AudioProcessorValueTreeState& state,
                                       const juce::String& parameterId, const juce::String& captionText, juce::Colour textColour);

// A button that toggles, showing its text.
std::unique_ptr<ToggleControl> makeToggle (juce::Component& owner, juce::AudioProcessorValueTreeState& state,
                                           const juce::String& parameterId, const juce::String& text);

// A choice box with its caption; its items are the parameter's own choice texts.
std::unique_ptr<ChoiceControl> makeChoice (juce::Component& owner, juce::AudioProcessorValueTreeState& state,
                                           const juce::String& parameterId, const juce::String& captionText,
                                           juce::Colour textColour);

// A choice box without a caption of its own, titled for what it chooses, added to the owner. The
// items are the choice texts of the parameter; a parameter that is missing or not a choice leaves
// it empty.
void addChoiceBox (juce::Component& owner, juce::ComboBox& box, juce::AudioProcessorValueTreeState& state,
                   const juce::String& parameterId, const juce::String& title);

// The same box, bound to the parameter.
std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment>
bindChoiceBox (juce::Component& owner, juce::ComboBox& box, juce::AudioProcessorValueTreeState& state,
               const juce::String& parameterId, const juce::String& title);

void styleSectionLabel (juce::Label& label);
void styleStatusLabel (juce::Label& label);

} // namespace parameter_controls

} // namespace amp_ui
