/*
 * Slows a drag by changing the mouse position handed to the base slider, which still does its own
 * conversion from position to value. Keys take another path: they are turned into a target value,
 * snapped to the interval and set as one gesture. Return instead opens the base slider's value
 * box, and the focus comes back here once that box has closed.
 */
#include "ui/FineDragSlider.h"

#include <algorithm>
#include <cmath>

namespace amp_ui
{

FineDragSlider::FineDragSlider()
{
    // One stop for Tab: the value box inside is reached with Return, not as a stop of its own.
    setWantsKeyboardFocus (true);
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);
}

void FineDragSlider::mouseDown (const juce::MouseEvent& e)
{
    // With both anchors at the press point, a drag at full speed reaches the base slider
    // unchanged.
    anchorOnScreen = anchorAsDragged = e.position;
    dragIsFine = e.mods.isShiftDown();
    juce::Slider::mouseDown (e);
}

void FineDragSlider::mouseDrag (const juce::MouseEvent& e)
{
    if (e.mods.isShiftDown() != dragIsFine)
    {
        // The order matters: this call still needs the old anchors and the old speed, or the value
        // would jump. Pressed at y 100 and dragged to 60, then Shift: both anchors become 60, and
        // moving on to 40 is passed on as 60 - 20 * 0.1 = 58.
        anchorAsDragged = positionAsDragged (e.position);
        anchorOnScreen = e.position;
        dragIsFine = e.mods.isShiftDown();
    }

    juce::Slider::mouseDrag (e.withNewPosition (positionAsDragged (e.position)));
}

bool FineDragSlider::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();

    // Other modifiers belong to the window's shortcuts.
    if (! isEnabled() || mods.isCommandDown() || mods.isCtrlDown() || mods.isAltDown())
        return false;

    const auto code = key.getKeyCode();
    const auto arrow = mods.isShiftDown() ? fineArrowStep : arrowStep;
    double target = 0.0;

    if (code == juce::KeyPress::upKey || code == juce::KeyPress::rightKey)
        target = steppedValue (arrow);
    else if (code == juce::KeyPress::downKey || code == juce::KeyPress::leftKey)
        target = steppedValue (-arrow);
    else if (code == juce::KeyPress::pageUpKey)
        target = steppedValue (pageStep);
    else if (code == juce::KeyPress::pageDownKey)
        target = steppedValue (-pageStep);
    else if (code == juce::KeyPress::homeKey)
        target = getMinimum();
    else if (code == juce::KeyPress::endKey)
        target = getMaximum();
    else if ((code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey) && isDoubleClickReturnEnabled())
        target = getDoubleClickReturnValue();
    else if (code == juce::KeyPress::returnKey && isTextBoxEditable())
        return typeValue();
    else
        return false;

    // One gesture per key, as a host records it.
    if (target != getValue())
    {
        // The change is sent synchronously, so it falls between the start and the end of the
        // gesture.
        const ScopedDragNotification gesture (*this);
        setValue (target, juce::sendNotificationSync);
    }

    // The key counts as used even when the value is already at its target, as with Home at the
    // minimum.
    return true;
}

bool FineDragSlider::typeValue()
{
    // The listener is added on each call because the base slider can replace its label when its
    // look changes; adding it twice to the same label has no further effect.
    showTextBox();

    // Return or Escape closes the box; the knob takes the focus back for the next keys.
    for (auto* child : getChildren())
        if (auto* box = dynamic_cast<juce::Label*> (child))
            box->addListener (this);

    return true;
}

void FineDragSlider::editorHidden (juce::Label*, juce::TextEditor&)
{
    // Put off until the label has finished closing its editor; the slider may be deleted before
    // the message runs.
    juce::MessageManager::callAsync (
        [safeThis = SafePointer<FineDragSlider> (this)]
        {
            if (safeThis != nullptr)
                safeThis->grabKeyboardFocus();
        });
}

double FineDragSlider::steppedValue (double stepOfTravel)
{
    const auto current = getValue();
    const auto proportion = std::clamp (valueToProportionOfLength (current) + stepOfTravel, 0.0, 1.0);
    const auto interval = getInterval();
    auto target = proportionOfLengthToValue (proportion);

    if (interval > 0.0)
    {
        // The grid is counted from the minimum, not from zero.
        target = getMinimum() + interval * std::round ((target - getMinimum()) / interval);

        // A step that rounds back to the current value is widened to one interval. From 0 to 10 in
        // steps of 0.5, an arrow at 5 aims at 5.1, rounds to 5 and becomes 5.5. At an end the
        // clamped proportion has not moved, so nothing is added.
        if (std::abs (target - current) < 0.5 * interval && proportion != valueToProportionOfLength (current))
            target += std::copysign (interval, stepOfTravel);
    }

    // Rounding can pass the maximum when the range is not a whole number of intervals.
    return std::clamp (target, getMinimum(), getMaximum());
}

juce::Point<float> FineDragSlider::positionAsDragged (juce::Point<float> position) const
{
    return anchorAsDragged + (position - anchorOnScreen) * (dragIsFine ? fineDragSpeed : 1.0f);
}

} // namespace amp_ui
