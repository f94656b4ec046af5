#pragma once

#include "processor/KorvaxAmpProcessor.h"
#include "ui/AmpEditorBase.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace gravlok_test
{

// The children of a window of the given type, in the order they were added.
template <typename ComponentType>
std::vector<ComponentType*> childrenOfType (juce::Component& parent)
{
    std::vector<ComponentType*> found;

    for (auto* child : parent.getChildren())
        if (auto* typed = dynamic_cast<ComponentType*> (child))
            found.push_back (typed);

    return found;
}

inline juce::Label* labelWithText (juce::Component& parent, const juce::String& text)
{
    for (auto* label : childrenOfType<juce::Label> (parent))
        if (label->getText() == text)
            return label;

    return nullptr;
}

inline juce::TextButton* buttonWithText (juce::Component& parent, const juce::String& text)
{
    for (auto* button : childrenOfType<juce::TextButton> (parent))
        if (button->getButtonText() == text)
            return button;

    return nullptr;
}

inline std::vector<juce::Slider*> rotarySliders (juce::Component& parent)
{
    std::vector<juce::Slider*> knobs;

    for (auto* slider : childrenOfType<juce::Slider> (parent))
        if (slider->getSliderStyle() == juce::Slider::RotaryHorizontalVerticalDrag)
            knobs.push_back (slider);

    return knobs;
}

// The Gravlok processor with the window its model asks for.
struct ProcessorWithEditor
{
    ProcessorWithEditor()
        : processor (std::make_unique<KorvaxAmpProcessor>()),
          editor (processor->createEditor())
    {
    }

    std::unique_ptr<KorvaxAmpProcessor> processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

} // namespace gravlok_test
