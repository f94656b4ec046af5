#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace amp_ui
{

// A slider that moves at a tenth of its speed while Shift is held, for setting a value exactly.
// Shift may be pressed or let go in the middle of a drag: the value carries on from where it is.
//
// From the keyboard, in steps of its travel (so a skewed range steps evenly as it is drawn): the
// arrows 1 % (with Shift 0.1 %), Page Up and Page Down 10 %, Home and End the ends, Delete and
// Backspace the default (the value a double click returns to), Return opens the value box for
// typing. A step too small for the slider's interval moves one interval.
class FineDragSlider : public juce::Slider, private juce::Label::Listener
{
public:
    static constexpr float fineDragSpeed = 0.1f;
    static constexpr double arrowStep = 0.01;
    static constexpr double fineArrowStep = 0.001;
    static constexpr double pageStep = 0.1;

    FineDragSlider();

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    bool keyPressed (const juce::KeyPress& key) override;

private:
    // The slider measures a drag from where it began, so the mouse's travel since the last change
    // of speed is scaled and added to where the slider took the mouse to be at that change.
    juce::Point<float> anchorOnScreen, anchorAsDragged;
    bool dragIsFine = false;

    juce::Point<float> positionAsDragged (juce::Point<float> position) const;
    double steppedValue (double stepOfTravel);
    bool typeValue();
    void labelTextChanged (juce::Label*) override {}
    void editorHidden (juce::Label*, juce::TextEditor&) override;
};

} // namespace amp_ui
