#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace amp_ui
{

// A slider that moves at a tenth of its speed while Shift is held, for setting a value exactly.
// Shift may be pressed or let go in the middle of a drag: the value carries on from where it is.
class FineDragSlider : public juce::Slider
{
public:
    static constexpr float fineDragSpeed = 0.1f;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;

private:
    // The slider measures a drag from where it began, so the mouse's travel since the last change
    // of speed is scaled and added to where the slider took the mouse to be at that change.
    juce::Point<float> anchorOnScreen, anchorAsDragged;
    bool dragIsFine = false;

    juce::Point<float> positionAsDragged (juce::Point<float> position) const;
};

} // namespace amp_ui
