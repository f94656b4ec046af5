/*
 * Checks drawing by rendering into images in memory and reading pixels back. The knob tests call
 * drawRotarySlider directly and sample the result by angle and distance from the centre, while the
 * last test takes a snapshot of the whole editor and samples fixed window points. Most colour
 * checks allow a tolerance, because antialiasing and shading blend the drawn colours. The test of
 * derived colours draws nothing and compares exact values.
 */
#include "tests/ui/EditorTestSupport.h"
#include "ui/AmpLookAndFeel.h"
#include "ui/KorvaxPanel.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace amp_ui;
using namespace gravlok_test;

constexpr float pi = juce::MathConstants<float>::pi;
// Angles run clockwise from 12 o'clock. The start, 1.2 pi, is 216 degrees; the end, 2.8 pi, is
// 504, which is 144 after a full turn. The sweep is 288 degrees and its middle, 2 pi, points
// straight up.
constexpr float rotaryStart = 1.2f * pi;
constexpr float rotaryEnd = 2.8f * pi;

// A 100 x 100 knob: centre (50, 50), radius 46, arc radius 44.5, knob radius 34.96.
constexpr int knobSize = 100;
constexpr float knobCentre = 50.0f;
constexpr float knobRadius = 46.0f * 0.76f;

// The image starts out cleared, and the position is passed in directly, so the slider's own value
// plays no part in where the pointer is asked to stand.
juce::Image drawKnob (AmpLookAndFeel& lookAndFeel, juce::Slider& slider, float position)
{
    juce::Image image (juce::Image::ARGB, knobSize, knobSize, true);
    juce::Graphics g (image);
    lookAndFeel.drawRotarySlider (g, 0, 0, knobSize, knobSize, position, rotaryStart, rotaryEnd, slider);
    return image;
}

// The pixel at a clock position (degrees clockwise from 12) and distance from the knob's centre.
juce::Colour pixelAt (const juce::Image& image, float degrees, float distance)
{
    const auto angle = juce::degreesToRadians (degrees);
    // A pixel's centre lies half a pixel past its index, hence the 0.5. The cosine is subtracted
    // because y grows downwards: at 0 degrees and distance 44.5 the row is 50 - 44.5 - 0.5 = 5.
    return image.getPixelAt (juce::roundToInt (knobCentre + distance * std::sin (angle) - 0.5f),
                             juce::roundToInt (knobCentre - distance * std::cos (angle) - 0.5f));
}

bool isPointerColour (juce::Colour c)
{
    // All three channels have to be high, which rules out the dark knob body at about 0x2b.
    return c.getRed() > 200 && c.getGreen() > 200 && c.getBlue() > 190;
}

// Compares channel by channel and ignores alpha. The channels widen to int before the subtraction,
// so a negative difference reaches abs intact.
bool isClose (juce::Colour actual, juce::Colour expected, int tolerance = 3)
{
    return std::abs (actual.getRed() - expected.getRed()) <= tolerance
           && std::abs (actual.getGreen() - expected.getGreen()) <= tolerance
           && std::abs (actual.getBlue() - expected.getBlue()) <= tolerance;
}

TEST (LookAndFeel, DerivedColoursTruncateLikeTheToolkit)
{
    const auto theme = korvax_panel::theme();
    AmpLookAndFeel lookAndFeel (theme);

    // These are exact values, so a channel that was rounded up instead of truncated would be one
    // too high and fail.
    EXPECT_EQ (lookAndFeel.findColour (juce::TextButton::buttonOnColourId).getARGB(), 0xffdd2816u);
    EXPECT_EQ (AmpLookAndFeel::knobHighlightColour (theme).getARGB(), 0xff414040u);
    EXPECT_EQ (AmpLookAndFeel::knobShadeColour (theme).getARGB(), 0xff111110u);
    EXPECT_EQ (HeaderPanel::lampGlowCentreColour (theme).getARGB(), 0xffff7366u);
    EXPECT_EQ (lookAndFeel.findColour (juce::Slider::textBoxOutlineColourId).getARGB(), 0x00000000u);
    EXPECT_EQ (lookAndFeel.findColour (juce::ComboBox::backgroundColourId).getARGB(), 0xff23272eu);
}

TEST (LookAndFeel, KnobPointerStandsAtSevenOClockAtMinimumAndFiveAtMaximum)
{
    AmpLookAndFeel lookAndFeel (korvax_panel::theme());
    juce::Slider slider;

    struct Case
    {
        float position, pointerDegrees, oppositeDegrees;
    };
    // The middle position gives 1.2 pi + 0.5 * 1.6 pi = 2 pi, which is 0 degrees. At the two ends
    // the opposite angle is the mirror image, so a pointer turning the wrong way fails both
    // checks.
    const Case cases[] = { { 0.0f, 216.0f, 144.0f }, { 1.0f, 144.0f, 216.0f }, { 0.5f, 0.0f, 180.0f } };

    for (const auto& c : cases)
    {
        const auto image = drawKnob (lookAndFeel, slider, c.position);
        // About 21.7 pixels from the centre, well inside the knob radius of 34.96.
        const auto midPointer = 0.62f * knobRadius;
        EXPECT_TRUE (isPointerColour (pixelAt (image, c.pointerDegrees, midPointer))) << "position " << c.position;
        EXPECT_FALSE (isPointerColour (pixelAt (image, c.oppositeDegrees, midPointer))) << "position " << c.position;
    }
}

TEST (LookAndFeel, ValueArcIsGreyWhenTheKnobOrItsParentIsDisabled)
{
    const auto theme = korvax_panel::theme();
    AmpLookAndFeel lookAndFeel (theme);
    constexpr float arcRadius = 44.5f;

    juce::Component owner;
    juce::Slider slider;
    // Only the parent link is needed, since a component counts as enabled only while its parents
    // are enabled too.
    owner.addChildComponent (slider);

    enum class Disabled
    {
        none,
        knob,
        parent
    };

    for (const auto disabled : { Disabled::none, Disabled::knob, Disabled::parent })
    {
        // Both flags are set in every round, so nothing disabled in one case carries over into the
        // next.
        slider.setEnabled (disabled != Disabled::knob);
        owner.setEnabled (disabled != Disabled::parent);

        // At full position the value arc covers the whole sweep, including 12 o'clock, where it is
        // sampled. The pointer stands at 144 degrees, out of the way.
        const auto image = drawKnob (lookAndFeel, slider, 1.0f);
        const auto expectedArc = disabled == Disabled::none ? theme.accent : juce::Colour (0xff808080);

        EXPECT_TRUE (isClose (pixelAt (image, 0.0f, arcRadius), expectedArc)) << "case " << (int) disabled;
        EXPECT_TRUE (isPointerColour (pixelAt (image, 144.0f, 0.62f * knobRadius))) << "case " << (int) disabled;
        // The wide tolerance leaves room for shading: a channel of 0x41 is 22 away from 0x2b and
        // still passes.
        EXPECT_TRUE (isClose (pixelAt (image, 0.0f, 0.0f), juce::Colour (0xff2b2a2a), 24))
            << "the body keeps its colour, case " << (int) disabled;
    }
}

TEST (LookAndFeel, AKnobRectangleOfEightPixelsOrLessDrawsNothingVisible)
{
    AmpLookAndFeel lookAndFeel (korvax_panel::theme());
    juce::Slider slider;
    juce::Image image (juce::Image::ARGB, 8, 8, true);
    {
        // The inner scope ends the drawing context before the pixels are read.
        juce::Graphics g (image);
        lookAndFeel.drawRotarySlider (g, 0, 0, 8, 8, 0.5f, rotaryStart, rotaryEnd, slider);
    }

    // The 100 pixel knob has radius 46, which is half its size less 4, and by that rule 8 pixels
    // leave a radius of 0. Alpha below one half is let through, so a faint trace does not fail.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_LT (image.getPixelAt (x, y).getAlpha(), 0x80) << x << ", " << y;
}

TEST (EditorPainting, LampPanelsAndCabinetTitleAreWhereTheLayoutPutsThem)
{
    ProcessorWithEditor fixture;
    auto& editor = *fixture.editor;
    const auto theme = korvax_panel::theme();
    // At scale 1 a pixel of the snapshot has the same coordinates as the point in the window.
    const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);

    struct Sample
    {
        int x, y;
        juce::Colour expected;
        const char* what;
    };
    const Sample samples[] = {
        { 26, 32, theme.accent, "lamp" },
        { 300, 4, juce::Colour (0xff0f1115), "header bar" },
        { 5, 70, theme.background, "window background" },
        { 22, 200, theme.ampPanel, "amp panel" },
        { 16, 200, theme.ampPanelOutline, "amp panel outline" },
        { 22, 350, juce::Colour (0xff181b21), "utility panel" },
        { 22, 530, theme.cabinetPanel, "cabinet panel" },
        { 600, 33, juce::Colour (0xff20242c), "empty sag track" },
    };

    for (const auto& s : samples)
        EXPECT_TRUE (isClose (image.getPixelAt (s.x, s.y), s.expected))
            << s.what << ": " << image.getPixelAt (s.x, s.y).toDisplayString (true);

    // The glow: redder than the header bar between the lamp and the glow's edge.
    EXPECT_GT (image.getPixelAt (14, 32).getRed(), 0x0f + 40);

    // Counts pixels near the title's colour instead of comparing glyph shapes, so small
    // differences in font rendering don't matter. The tolerance of 40 also takes in some of the
    // blended edge pixels.
    const auto countTitlePixels = [&image] (juce::Rectangle<int> area)
    {
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (isClose (image.getPixelAt (x, y), juce::Colour (0xffcfd8e3), 40))
                    ++count;
        return count;
    };

    EXPECT_GT (countTitlePixels ({ 30, 424, 300, 18 }), 200) << "cabinet title text";
    EXPECT_EQ (countTitlePixels ({ 600, 424, 300, 18 }), 0) << "the title ends well before the panel's right";
    EXPECT_EQ (countTitlePixels ({ 30, 404, 500, 10 }), 0) << "nothing between the panels";
}

} // namespace
