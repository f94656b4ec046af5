#pragma once

#include "processor/KorvaxAmpProcessor.h"
#include "ui/AmpEditorBase.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace gravlok_test
{

// The components of a window of the given type at any depth, panel by panel, each panel's in
// the order they were added.
template <typename ComponentType>
std::vector<ComponentType*> childrenOfType (juce::Component& parent)
{
    std::vector<ComponentType*> found;

    for (auto* child : parent.getChildren())
    {
        if (auto* typed = dynamic_cast<ComponentType*> (child))
            found.push_back (typed);

        const auto below = childrenOfType<ComponentType> (*child);
        found.insert (found.end(), below.begin(), below.end());
    }

    return found;
}

// Where a component lies in the window's coordinates, through every panel and scale transform.
inline juce::Rectangle<int> boundsInWindow (juce::Component& window, juce::Component& component)
{
    return window.getLocalArea (&component, component.getLocalBounds());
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

// A left click in the middle of a component, delivered to it directly.
inline void click (juce::Component& component)
{
    const auto centre = component.getLocalBounds().getCentre().toFloat();
    const auto time = juce::Time::getCurrentTime();
    component.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), centre, {}, 1.0f, 0.0f, 0.0f, 0.0f,
                                           0.0f, &component, &component, time, centre, time, 1, false));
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
