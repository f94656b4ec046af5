#pragma once

#include "ui/AmpTheme.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace amp_ui
{

// The window's look: the dark V4 scheme with a few widget colours of our own, and amp-style
// rotary knobs (track and value arc, shadowed body with a highlight, rim, pointer).
class AmpLookAndFeel : public juce::LookAndFeel_V4
{
public:
    explicit AmpLookAndFeel (const AmpTheme& themeToUse);
    ~AmpLookAndFeel() override;

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

    // The toolkit's size for a button's text, but never below the smallest text the window adds:
    // it changes only buttons lower than the layout's own (the window-scale button).
    juce::Font getTextButtonFont (juce::TextButton& button, int buttonHeight) override;

    // The two ends of the knob body's gradient: lit from the upper left, shaded to the lower right.
    static juce::Colour knobHighlightColour (const AmpTheme& theme);
    static juce::Colour knobShadeColour (const AmpTheme& theme);
    static juce::Colour toggleOnColour (const AmpTheme& theme);

private:
    AmpTheme theme;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AmpLookAndFeel)
};

} // namespace amp_ui
