/*
 * Renders the whole editor window and measures the ink of its texts, so that one drawn too small
 * or too faint fails at window scales of 75, 100 and 200 %. Helpers gather each text with its area
 * converted to window coordinates, and expectLegible takes one snapshot and measures every listed
 * area in it. The window has to be put into the matching state before a list is gathered, because
 * the areas and many of the strings are read from the live components.
 */
#include "tests/support/TextLegibility.h"
#include "tests/ui/EditorTestSupport.h"
#include "ui/TunerView.h"

#include <gtest/gtest.h>

namespace
{
using namespace amp_ui;
using namespace gravlok_test;

// The smallest text the window may add, at 100 %.
constexpr float smallestHeight = 11.0f;

// One text to measure. The string takes part in the expected ink height, so it has to be what the
// window draws in that area at that moment.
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
    // Casting to a reference throws std::bad_cast if the editor is of another type, so no test
    // carries on with a wrong one.
    AmpEditorBase& editor() { return dynamic_cast<AmpEditorBase&> (*fixture.editor); }

    juce::Rectangle<int> inWindow (juce::Component& component, juce::Rectangle<int> area)
    {
        return editor().getLocalArea (&component, area);
    }

    // Rounds outwards, so ink on a partly covered pixel is still measured: an area from 10.4 to
    // 20.2 becomes 10 to 21.
    juce::Rectangle<int> inWindow (juce::Component& component, juce::Rectangle<float> area)
    {
        return editor().getLocalArea (&component, area).getSmallestIntegerContainer();
    }

    // A button's text lies inside its rounded outline.
    AddedText onButton (const juce::String& name, juce::Button& button)
    {
        return { name, button.getButtonText(), inWindow (button, button.getLocalBounds().reduced (6, 2)) };
    }

    // Labels and buttons of the header panel are picked by their wording, so a changed caption
    // needs its filter changed here too. The preset bar's text buttons are all taken.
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

        // Only positive values get a sign: -10 gives "-10", 0 gives "0" and 10 gives "+10".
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
            // A toggle 20 pixels high loses 22 on its left, which keeps the box itself out of the
            // measured ink.
            texts.push_back ({ "mute switch", toggle->getButtonText(), inWindow (*toggle, textArea) });
        }

        return texts;
    }

    void expectLegible (const std::vector<AddedText>& texts, const juce::String& state)
    {
        const auto scale = (float) GetParam() / 100.0f;
        // At a snapshot scale of 1 an image pixel is a window pixel, so the gathered areas can be
        // used on the image as they are.
        const auto image = editor().createComponentSnapshot (editor().getLocalBounds(), true, 1.0f);

        for (const auto& added : texts)
        {
            const auto ink = measureInk (image, added.area);
            const auto context =
                (state + ", " + added.name + " \"" + added.text + "\" at " + juce::String (GetParam()) + " %").toStdString();

            // The required font height grows with the window: 8.25 at 75 %, 11 at 100 % and 22 at
            // 200 %. The factor leaves 5 % of leeway on the measured ink.
            EXPECT_GE (ink.height, 0.95f * smallestInkHeight (added.text, added.bold, smallestHeight * scale)) << context;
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

    // 110 Hz is an A, two octaves below 440 Hz, so it has to match the note, frequency and cents
    // strings listed in tunerTexts.
    editor().tunerView().showReading ({ true, 110.0, 1.0f });
    expectLegible (tunerTexts (true), "tuner reading a note");

    // An empty reading after a note must leave that note's texts drawn, so the same list is
    // expected again instead of the idle hint.
    editor().tunerView().showReading ({});
    expectLegible (tunerTexts (true), "tuner holding the last note");
    editor().showTuner (false);
}

INSTANTIATE_TEST_SUITE_P (AtEachScale, Legibility, ::testing::Values (75, 100, 200),
                          [] (const ::testing::TestParamInfo<int>& scale) { return std::to_string (scale.param) + "Percent"; });

} // namespace
