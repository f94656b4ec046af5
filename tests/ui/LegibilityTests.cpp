#include "tests/ui/EditorTestSupport.h"
#include "ui/TunerView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace
{
using namespace amp_ui;
using namespace gravlok_test;

// The smallest text the window may add at 100 %, and the contrast it needs against what it stands on.
constexpr float smallestHeight = 11.0f;
constexpr double minimumContrast = 4.5;

double relativeLuminance (juce::Colour colour)
{
    const auto linear = [] (juce::uint8 channel)
    {
        const auto c = channel / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow ((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear (colour.getRed()) + 0.7152 * linear (colour.getGreen()) + 0.0722 * linear (colour.getBlue());
}

double contrastRatio (juce::Colour a, juce::Colour b)
{
    const auto la = relativeLuminance (a), lb = relativeLuminance (b);
    return (std::max (la, lb) + 0.05) / (std::min (la, lb) + 0.05);
}

// What a text drawn in an area of an image measures: the height of its ink, in pixels with the
// antialiased edges counted by how much of them is covered, and the contrast of its strongest
// pixel against the area's commonest colour (what the text stands on).
struct Ink
{
    float height = 0.0f;
    double contrast = 1.0;
};

Ink measureInk (const juce::Image& image, juce::Rectangle<int> area)
{
    area = area.getIntersection (image.getBounds());
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);

    std::map<juce::uint32, int> counts;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            ++counts[pixels.getPixelColour (x, y).getARGB()];

    if (counts.empty())
        return {};

    const auto background = juce::Colour (
        std::max_element (counts.begin(), counts.end(), [] (auto& a, auto& b) { return a.second < b.second; })->first);

    Ink ink;
    auto strongest = background;
    for (const auto& [argb, count] : counts)
        if (const auto contrast = contrastRatio (juce::Colour (argb), background); contrast > ink.contrast)
        {
            ink.contrast = contrast;
            strongest = juce::Colour (argb);
        }

    // Coverage along the channel in which the text differs most from its ground.
    const int channels[3][2] = { { strongest.getRed(), background.getRed() },
                                 { strongest.getGreen(), background.getGreen() },
                                 { strongest.getBlue(), background.getBlue() } };
    const auto channel =
        (int) (std::max_element (std::begin (channels), std::end (channels),
                                 [] (auto& a, auto& b) { return std::abs (a[0] - a[1]) < std::abs (b[0] - b[1]); })
               - std::begin (channels));
    const auto span = channels[channel][0] - channels[channel][1];

    if (span == 0)
        return ink;

    const auto valueOf = [channel] (juce::Colour c) {
        return channel == 0 ? c.getRed() : channel == 1 ? c.getGreen() : c.getBlue();
    };

    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        auto rowCoverage = 0.0f;
        for (int x = area.getX(); x < area.getRight(); ++x)
            rowCoverage =
                std::max (rowCoverage, (float) (valueOf (pixels.getPixelColour (x, y)) - valueOf (background)) / (float) span);

        // Below a tenth is the glow of a neighbouring row's edge, not ink of this one.
        if (rowCoverage > 0.1f)
            ink.height += std::min (rowCoverage, 1.0f);
    }

    return ink;
}

// The ink height of a text in the smallest font allowed at a scale, drawn the same way.
float smallestInkHeight (const juce::String& text, bool bold, float scale)
{
    const auto fontHeight = smallestHeight * scale;
    juce::Image image (juce::Image::ARGB, 400, 100, true);
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colours::black);
        g.setColour (juce::Colours::white);
        g.setFont (juce::Font (fontHeight, bold ? juce::Font::bold : juce::Font::plain));
        g.drawText (text, juce::Rectangle<float> (4.0f, 20.0f, 392.0f, fontHeight * 2.0f), juce::Justification::centredLeft,
                    false);
    }
    return measureInk (image, image.getBounds()).height;
}

struct AddedText
{
    juce::String name;
    juce::String text;
    juce::Rectangle<int> area; // in the window's pixels
    bool bold = false; // bold ink stands taller than plain ink of the same font height
};

class Legibility : public ::testing::TestWithParam<int>
{
protected:
    AmpEditorBase& editor() { return dynamic_cast<AmpEditorBase&> (*fixture.editor); }

    juce::Rectangle<int> inWindow (juce::Component& component, juce::Rectangle<int> area)
    {
        return editor().getLocalArea (&component, area);
    }

    juce::Rectangle<int> inWindow (juce::Component& component, juce::Rectangle<float> area)
    {
        return editor().getLocalArea (&component, area).getSmallestIntegerContainer();
    }

    // A button's text lies inside its rounded outline.
    AddedText onButton (const juce::String& name, juce::Button& button)
    {
        return { name, button.getButtonText(), inWindow (button, button.getLocalBounds().reduced (6, 2)) };
    }

    std::vector<AddedText> headerTexts()
    {
        auto& header = editor().headerPanel();
        std::vector<AddedText> texts;

        for (auto* label : childrenOfType<juce::Label> (header))
            if (label->getText().startsWith ("CPU"))
                texts.push_back ({ "CPU reading", label->getText(), inWindow (*label, label->getLocalBounds()), true });

        for (auto* button : childrenOfType<juce::TextButton> (header))
            if (button->getButtonText().endsWith (" %") || button->getButtonText() == "TUNER")
                texts.push_back (onButton (button->getButtonText(), *button));

        for (auto* button : childrenOfType<juce::TextButton> (editor().presetBar()))
            texts.push_back (onButton ("preset bar " + button->getButtonText(), *button));

        return texts;
    }

    std::vector<AddedText> tunerTexts (bool withNote)
    {
        auto& tuner = editor().tunerView();
        std::vector<AddedText> texts;

        if (withNote)
        {
            texts.push_back ({ "note", "A", inWindow (tuner, tuner_layout::noteArea), true });
            texts.push_back ({ "frequency", "110.00 Hz", inWindow (tuner, tuner_layout::frequencyArea), true });
            texts.push_back ({ "cents", "+0.0 cents", inWindow (tuner, tuner_layout::centsArea) });
        }
        else
        {
            texts.push_back ({ "idle hint", "play a single note", inWindow (tuner, tuner_layout::frequencyArea) });
        }

        for (int cents = -50; cents <= 50; cents += 10)
            texts.push_back (
                { "scale label", (cents > 0 ? "+" : "") + juce::String (cents), inWindow (tuner, tuner.scaleLabelArea (cents)) });

        for (auto* label : childrenOfType<juce::Label> (tuner))
            texts.push_back ({ "tuner label " + label->getText(), label->getText(), inWindow (*label, label->getLocalBounds()),
                               label->getFont().isBold() });

        for (auto* toggle : childrenOfType<juce::ToggleButton> (tuner))
        {
            // The text stands right of the tick box.
            const auto textArea = toggle->getLocalBounds().withTrimmedLeft (juce::roundToInt (toggle->getHeight() * 1.1f));
            texts.push_back ({ "mute switch", toggle->getButtonText(), inWindow (*toggle, textArea) });
        }

        return texts;
    }

    void expectLegible (const std::vector<AddedText>& texts, const juce::String& state)
    {
        const auto scale = (float) GetParam() / 100.0f;
        const auto image = editor().createComponentSnapshot (editor().getLocalBounds(), true, 1.0f);

        for (const auto& added : texts)
        {
            const auto ink = measureInk (image, added.area);
            const auto context =
                (state + ", " + added.name + " \"" + added.text + "\" at " + juce::String (GetParam()) + " %").toStdString();

            EXPECT_GE (ink.height, 0.95f * smallestInkHeight (added.text, added.bold, scale)) << context;
            EXPECT_GE (ink.contrast, minimumContrast) << context;
        }
    }

    ProcessorWithEditor fixture;
};

TEST_P (Legibility, EveryAddedTextIsLargeEnoughAndStandsOutWhereTheLayoutPutsIt)
{
    editor().setUiScale (GetParam());
    ASSERT_EQ (editor().getUiScale(), GetParam());
    editor().timerCallback();
    expectLegible (headerTexts(), "amp controls shown");

    editor().showTuner (true);
    expectLegible (headerTexts(), "tuner on");
    expectLegible (tunerTexts (false), "tuner idle");

    editor().tunerView().showReading ({ true, 110.0, 1.0f });
    expectLegible (tunerTexts (true), "tuner reading a note");

    editor().tunerView().showReading ({});
    expectLegible (tunerTexts (true), "tuner holding the last note");
    editor().showTuner (false);
}

INSTANTIATE_TEST_SUITE_P (AtEachScale, Legibility, ::testing::Values (75, 100, 200),
                          [] (const ::testing::TestParamInfo<int>& scale) { return std::to_string (scale.param) + "Percent"; });

} // namespace
