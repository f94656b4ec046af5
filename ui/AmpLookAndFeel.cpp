/*
 * Gives the toolkit's widgets their colours once, at construction, and draws the rotary knobs;
 * everything else is left to the V4 base class. A knob is painted from back to front: track, value
 * arc, shadow, body, rim, pointer, all placed from one centre and radius. The static colour
 * helpers derive their shades from a theme alone, so they can be used without an instance.
 */
#include "ui/AmpLookAndFeel.h"

#include <algorithm>

namespace amp_ui
{

AmpLookAndFeel::AmpLookAndFeel (const AmpTheme& themeToUse)
    : theme (themeToUse)
{
    setColour (juce::Slider::textBoxTextColourId, palette::widgetText);
    setColour (juce::Slider::textBoxOutlineColourId, palette::valueBoxOutline);
    setColour (juce::ComboBox::backgroundColourId, palette::comboBoxFill);
    setColour (juce::ComboBox::textColourId, palette::widgetText);
    setColour (juce::ComboBox::outlineColourId, palette::comboBoxOutline);
    setColour (juce::TextButton::buttonColourId, palette::buttonFill);
    setColour (juce::TextButton::buttonOnColourId, toggleOnColour (theme));
    setColour (juce::TextButton::textColourOffId, palette::widgetText);
    setColour (juce::TextButton::textColourOnId, palette::widgetText);
}

AmpLookAndFeel::~AmpLookAndFeel() = default;

juce::Colour AmpLookAndFeel::knobHighlightColour (const AmpTheme& theme)
{
    return theme.knobBody.brighter (0.22f);
}

juce::Colour AmpLookAndFeel::knobShadeColour (const AmpTheme& theme)
{
    return theme.knobBody.darker (0.35f);
}

juce::Colour AmpLookAndFeel::toggleOnColour (const AmpTheme& theme)
{
    return theme.accent.darker (0.15f);
}

juce::Font AmpLookAndFeel::getTextButtonFont (juce::TextButton& button, int buttonHeight)
{
    const auto font = juce::LookAndFeel_V4::getTextButtonFont (button, buttonHeight);
    // A toolkit height of 9 is raised to 11, while one of 12 is kept.
    return font.getHeight() < fonts::smallestAddedHeight ? font.withHeight (fonts::smallestAddedHeight) : font;
}

void AmpLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                                       float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    const auto left = static_cast<float> (x) + 4.0f;
    const auto top = static_cast<float> (y) + 4.0f;
    // A 4-pixel margin is kept on each side, and the clamp stops a slider under 8 pixels from
    // giving a negative size. A 60 x 60 slider leaves 52 x 52, so radius is 26 and knobRadius
    // below is 19.76.
    const auto w = std::max (static_cast<float> (width) - 8.0f, 0.0f);
    const auto h = std::max (static_cast<float> (height) - 8.0f, 0.0f);
    const auto cx = left + w / 2.0f;
    const auto cy = top + h / 2.0f;
    const auto radius = std::min (w, h) / 2.0f;
    // Position 0 gives the start angle, 1 the end angle. The value arc and the pointer both use
    // this angle, so they agree.
    const auto toAngle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);
    // The inset of 1.5 exceeds half the widest arc stroke, 1.3, so the arcs stay within radius.
    const auto arcRadius = radius - 1.5f;

    juce::Path track;
    track.addCentredArc (cx, cy, arcRadius, arcRadius, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    // The cast picks withAlpha()'s 0 to 255 overload instead of the 0 to 1 float one; 0x47 is
    // about 28 % opaque.
    g.setColour (theme.knobRim.withAlpha (static_cast<juce::uint8> (0x47)));
    g.strokePath (track, juce::PathStrokeType (2.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    juce::Path valueArc;
    valueArc.addCentredArc (cx, cy, arcRadius, arcRadius, 0.0f, rotaryStartAngle, toAngle, true);
    g.setColour (slider.isEnabled() ? theme.accent : palette::disabledArc);
    g.strokePath (valueArc, juce::PathStrokeType (2.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    const auto knobRadius = radius * 0.76f;
    const auto diameter = 2.0f * knobRadius;

    g.setColour (palette::knobShadow);
    g.fillEllipse (cx - knobRadius + 1.5f, cy - knobRadius + 2.5f, diameter, diameter);

    // Radial: the first point is the centre of the highlight, and the shade is reached at the
    // second point's distance. With a knobRadius of 20 they lie at (-10, -10) and (12, 12) from
    // the knob's centre, about 31 pixels apart.
    juce::ColourGradient body (knobHighlightColour (theme), cx - 0.5f * knobRadius, cy - 0.5f * knobRadius,
                               knobShadeColour (theme), cx + 0.6f * knobRadius, cy + 0.6f * knobRadius, true);
    g.setGradientFill (body);
    g.fillEllipse (cx - knobRadius, cy - knobRadius, diameter, diameter);

    g.setColour (theme.knobRim.withAlpha (static_cast<juce::uint8> (0xbf)));
    g.drawEllipse (cx - knobRadius, cy - knobRadius, diameter, diameter, 1.3f);

    juce::Path pointer;
    // Built pointing straight up around the origin, so it must be rotated before it is moved to
    // the knob's centre. With a knobRadius of 20 it spans 7.2 to 17.6 pixels from the centre.
    pointer.addRoundedRectangle (-1.6f, -0.88f * knobRadius, 3.2f, 0.52f * knobRadius, 1.4f, 1.4f, true, true, true, true);
    pointer.applyTransform (juce::AffineTransform::rotation (toAngle).translated (cx, cy));
    g.setColour (theme.knobPointer);
    g.fillPath (pointer);
}

} // namespace amp_ui
