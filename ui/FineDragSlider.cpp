#include "ui/FineDragSlider.h"

namespace amp_ui
{

void FineDragSlider::mouseDown (const juce::MouseEvent& e)
{
    anchorOnScreen = anchorAsDragged = e.position;
    dragIsFine = e.mods.isShiftDown();
    juce::Slider::mouseDown (e);
}

void FineDragSlider::mouseDrag (const juce::MouseEvent& e)
{
    if (e.mods.isShiftDown() != dragIsFine)
    {
        anchorAsDragged = positionAsDragged (e.position);
        anchorOnScreen = e.position;
        dragIsFine = e.mods.isShiftDown();
    }

    juce::Slider::mouseDrag (e.withNewPosition (positionAsDragged (e.position)));
}

juce::Point<float> FineDragSlider::positionAsDragged (juce::Point<float> position) const
{
    return anchorAsDragged + (position - anchorOnScreen) * (dragIsFine ? fineDragSpeed : 1.0f);
}

} // namespace amp_ui
