#include "tests/ui/EditorTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace gravlok_test;

// The editor's knobs, driven by the mouse and the keyboard as a player drives them, with the
// parameter values they set read back from the processor.
class EditorKnob : public ::testing::Test
{
protected:
    juce::RangedAudioParameter& parameter (const char* id) { return *fixture.processor->apvts.getParameter (id); }
    float raw (const char* id) { return parameter (id).convertFrom0to1 (parameter (id).getValue()); }

    // The one knob whose range and value are those of the parameter.
    juce::Slider& knobFor (const char* id)
    {
        auto& bound = parameter (id);
        std::vector<juce::Slider*> matches;

        for (auto* knob : rotarySliders (*fixture.editor))
            if (knob->getMinimum() == bound.getNormalisableRange().start && knob->getMaximum() == bound.getNormalisableRange().end
                && juce::approximatelyEqual (static_cast<float> (knob->getValue()), raw (id)))
                matches.push_back (knob);

        EXPECT_EQ (matches.size(), 1u) << id;
        return matches.empty() ? fallback : *matches.front();
    }

    static juce::MouseEvent mouseAt (juce::Slider& knob, juce::Point<float> position, juce::ModifierKeys mods,
                                     juce::Point<float> downPosition, int clicks = 1)
    {
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(),
                 position,
                 mods,
                 juce::MouseInputSource::defaultPressure,
                 0.0f,
                 0.0f,
                 0.0f,
                 0.0f,
                 &knob,
                 &knob,
                 now,
                 downPosition,
                 now,
                 clicks,
                 position != downPosition };
    }

    // Presses in the knob's middle, moves through the given steps (pixels upwards, Shift held or
    // not) and lets go; the value after each step.
    std::vector<float> drag (const char* id, std::initializer_list<std::pair<float, bool>> steps)
    {
        auto& knob = knobFor (id);
        const auto down = knob.getLocalBounds().getCentre().toFloat();
        const auto button = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
        const auto withShift = button.withFlags (juce::ModifierKeys::shiftModifier);
        std::vector<float> values;

        knob.mouseDown (mouseAt (knob, down, steps.begin()->second ? withShift : button, down));

        for (const auto& [upwards, shift] : steps)
        {
            knob.mouseDrag (mouseAt (knob, down.translated (0.0f, -upwards), shift ? withShift : button, down));
            values.push_back (raw (id));
        }

        knob.mouseUp (mouseAt (knob, down.translated (0.0f, -(steps.end() - 1)->first), {}, down));
        return values;
    }

    juce::Label& valueBoxOf (juce::Slider& knob)
    {
        auto boxes = childrenOfType<juce::Label> (knob);
        EXPECT_EQ (boxes.size(), 1u);
        return boxes.empty() ? fallbackBox : *boxes.front();
    }

    ProcessorWithEditor fixture;
    juce::Slider fallback;
    juce::Label fallbackBox;
};

// A plain drag crosses the whole range in 250 pixels; Gain runs 0...10 from 6.5.
TEST_F (EditorKnob, ShiftDragMovesATenthAsFarAsAPlainDrag)
{
    EXPECT_FLOAT_EQ (drag ("kx_gain", { { 50.0f, false } }).back(), 8.5f);

    parameter ("kx_gain").setValueNotifyingHost (parameter ("kx_gain").getDefaultValue());
    EXPECT_FLOAT_EQ (drag ("kx_gain", { { 50.0f, true } }).back(), 6.7f);

    parameter ("kx_gain").setValueNotifyingHost (parameter ("kx_gain").getDefaultValue());
    EXPECT_FLOAT_EQ (drag ("kx_gain", { { 500.0f, true } }).back(), 8.5f);
}

TEST_F (EditorKnob, ShiftPressedOrLetGoDuringADragChangesTheSpeedWithoutAJump)
{
    const auto values =
        drag ("kx_gain", { { 20.0f, false }, { 20.0f, true }, { 120.0f, true }, { 120.0f, false }, { 130.0f, false } });

    const std::vector<float> expected { 7.3f, 7.3f, 7.7f, 7.7f, 8.1f };
    ASSERT_EQ (values.size(), expected.size());

    for (size_t step = 0; step < values.size(); ++step)
        EXPECT_NEAR (values[step], expected[step], 1.0e-5f) << "after step " << step;
}

TEST_F (EditorKnob, TheWheelTurnsItAndADoubleClickReturnsItToItsDefault)
{
    auto& knob = knobFor ("kx_gain");
    const auto centre = knob.getLocalBounds().getCentre().toFloat();
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 0.25f;

    knob.mouseWheelMove (mouseAt (knob, centre, {}, centre), wheel);
    EXPECT_GT (raw ("kx_gain"), 6.5f);

    knob.mouseDoubleClick (mouseAt (knob, centre, juce::ModifierKeys::leftButtonModifier, centre, 2));
    EXPECT_FLOAT_EQ (raw ("kx_gain"), 6.5f);
}

// The value box reads its typed text through the parameter, so what a host would make of the
// text is what the knob makes of it, and the box then shows the value the parameter holds.
TEST_F (EditorKnob, TypedValuesTakeUnitsAndTextThatIsNoValueLeavesTheKnobWhereItWas)
{
    auto& knob = knobFor ("post_lpf");
    auto& box = valueBoxOf (knob);
    EXPECT_EQ (box.getText(), "12.00 kHz");

    const struct
    {
        const char* typed;
        float raw;
        const char* shown;
    } cases[] = {
        { "5k", 5000.0f, "5.00 kHz" },    { "bright", 5000.0f, "5.00 kHz" }, { "7500 Hz", 7500.0f, "7.50 kHz" },
        { "-6 dB", 7500.0f, "7.50 kHz" }, { "30k", 18000.0f, "18.00 kHz" },  { "100", 3000.0f, "3.00 kHz" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        box.setText (c.typed, juce::sendNotificationSync);
        EXPECT_NEAR (raw ("post_lpf"), c.raw, 0.01f);
        EXPECT_EQ (box.getText(), c.shown);
    }

    auto& gate = valueBoxOf (knobFor ("gate_threshold"));
    EXPECT_EQ (gate.getText(), "-80.0 dB");
    gate.setText ("-62.5", juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (raw ("gate_threshold"), -62.5f);
    EXPECT_EQ (gate.getText(), "-62.5 dB");
}

} // namespace
