/*
 * Lays a transparent overlay round the focused control. A focus change anywhere on the desktop
 * leads to follow(), which reads the focus afresh and then moves and shows the ring or hides it.
 */
#include "ui/FocusRing.h"

namespace amp_ui
{

namespace
{
const juce::Colour outerLine { 0xff000000 };
const juce::Colour innerLine { 0xffffffff };
} // namespace

FocusRing::FocusRing (juce::Component& windowToWatch)
    : window (windowToWatch)
{
    setInterceptsMouseClicks (false, false);
    setWantsKeyboardFocus (false);
    setAccessible (false);
    setAlwaysOnTop (true);
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

FocusRing::~FocusRing()
{
    // The desktop outlives the ring and would otherwise call a deleted listener.
    juce::Desktop::getInstance().removeFocusChangeListener (this);
}

void FocusRing::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat();
    g.setColour (outerLine);
    // The dark stroke covers the outer 2 pixels and the light one about 1.75 to 3.25, so they meet
    // without a gap.
    g.drawRoundedRectangle (area.reduced (1.0f), 4.0f, 2.0f);
    g.setColour (innerLine);
    g.drawRoundedRectangle (area.reduced (2.5f), 3.0f, 1.5f);
}

void FocusRing::globalFocusChanged (juce::Component*)
{
    follow();
}

void FocusRing::follow()
{
    auto* focused = juce::Component::getCurrentlyFocusedComponent();

    // A value box being typed into is inside its slider: the ring stays round the slider.
    if (focused != nullptr)
        if (auto* slider = focused->findParentComponentOfClass<juce::Slider>())
            focused = slider;

    if (focused == nullptr || focused == &window || ! window.isParentOf (focused))
    {
        target = nullptr;
        setVisible (false);
        return;
    }

    target = focused;
    // These are the window's coordinates, so the ring has to be its direct child. Unscaled, a 40
    // by 20 control gets a 46 by 26 ring.
    setBounds (window.getLocalArea (focused, focused->getLocalBounds()).expanded (margin));
    setVisible (true);
    toFront (false);
}

} // namespace amp_ui
