/*
 * Checks the conversion between parameter values and text in both directions. Typed text goes
 * through getValueForText and is applied as a host would apply it, while displayed text is
 * compared with fixed strings. A final sweep turns values of the continuous parameters into text
 * and back, so that the two conversions must agree with each other.
 */
#include "processor/KorvaxAmpProcessor.h"
#include "processor/ParameterText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
// The id has to name an existing parameter. The check is an EXPECT because GoogleTest's ASSERT
// macros need a function returning void.
juce::RangedAudioParameter& parameterOf (KorvaxAmpProcessor& processor, const char* id)
{
    auto* parameter = processor.apvts.getParameter (id);
    EXPECT_NE (parameter, nullptr) << id;
    return *parameter;
}

// Takes a value in the parameter's own unit; the host call wants it normalised, hence the
// conversion.
void setRaw (juce::RangedAudioParameter& parameter, float raw)
{
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (raw));
}

// What a typed text sets the parameter to, as a slider or a host applies it.
float rawAfterTyping (juce::RangedAudioParameter& parameter, const juce::String& typed)
{
    // Whatever getValueForText returns is applied, so for text that is no value it has to give
    // back the current normalised value to leave the parameter unchanged.
    parameter.setValueNotifyingHost (parameter.getValueForText (typed));
    return parameter.convertFrom0to1 (parameter.getValue());
}

// Each parameter starts at `before`, away from its default, so that "unchanged" cannot pass by
// chance; `after` is the raw value the typed text leaves.
struct TypedCase
{
    const char* id;
    float before;
    const char* typed;
    float after;
};

// Numbers outside the range are clamped, and the rest snap to the parameter's step. For the
// low-pass, "12345" lies halfway between two 10 Hz steps and goes up to 12350, "5" means 5 Hz and
// is raised to 3000, and "20k" is lowered to 18000. A unit that belongs to another parameter makes
// the whole text invalid, so "6 Hz" leaves a decibel value alone, and so does trailing text as in
// "5 kHzz".
const TypedCase typedCases[] = {
    // Decibels: with or without the unit, any case, a leading plus; snapped to the 0.1 dB step.
    { "input_gain", 3.0f, "-6", -6.0f },
    { "input_gain", 3.0f, "-6 dB", -6.0f },
    { "input_gain", 3.0f, "-6dB", -6.0f },
    { "input_gain", 3.0f, "  +4.5 DB ", 4.5f },
    { "input_gain", 3.0f, "12.04", 12.0f },
    { "input_gain", 3.0f, ".5", 0.5f },
    { "input_gain", 3.0f, "-40 dB", -24.0f },
    { "input_gain", 3.0f, "100", 24.0f },
    { "input_gain", 3.0f, "-1000000000000000000000000000000000000000000", -24.0f },
    { "input_gain", 3.0f, "loud", 3.0f },
    { "input_gain", 3.0f, "", 3.0f },
    { "input_gain", 3.0f, "-", 3.0f },
    { "input_gain", 3.0f, "6 Hz", 3.0f },
    { "input_gain", 3.0f, "5k", 3.0f },
    { "input_gain", 3.0f, "1.2.3", 3.0f },
    { "input_gain", 3.0f, "-inf", 3.0f },
    { "gate_threshold", -50.0f, "-100 dB", -80.0f },
    { "gate_threshold", -50.0f, "-10", -20.0f },
    { "gate_threshold", -50.0f, "-62.5dB", -62.5f },
    { "output_level", -3.0f, "+6 dB", 6.0f },
    { "output_level", -3.0f, "six", -3.0f },
    // Hertz: "k" and "kHz" are thousands; the skewed range changes nothing about the value.
    { "post_lpf", 9000.0f, "5k", 5000.0f },
    { "post_lpf", 9000.0f, "5 kHz", 5000.0f },
    { "post_lpf", 9000.0f, "5.5khz", 5500.0f },
    { "post_lpf", 9000.0f, "5000", 5000.0f },
    { "post_lpf", 9000.0f, "5000 Hz", 5000.0f },
    { "post_lpf", 9000.0f, "12345", 12350.0f },
    { "post_lpf", 9000.0f, "5", 3000.0f },
    { "post_lpf", 9000.0f, "20k", 18000.0f },
    { "post_lpf", 9000.0f, "-6 dB", 9000.0f },
    { "post_lpf", 9000.0f, "bright", 9000.0f },
    { "post_lpf", 9000.0f, "5 kHzz", 9000.0f },
    { "post_hpf", 120.0f, "90 Hz", 90.0f },
    { "post_hpf", 120.0f, "0.1k", 100.0f },
    { "post_hpf", 120.0f, "1k", 200.0f },
    { "post_hpf", 120.0f, "10", 40.0f },
    // Plain numbers: the amp's knobs and the blend take no unit.
    { "kx_gain", 3.0f, "7.25", 7.25f },
    { "kx_gain", 3.0f, "11", 10.0f },
    { "kx_gain", 3.0f, "-1", 0.0f },
    { "kx_gain", 3.0f, "7 dB", 3.0f },
    { "kx_gain", 3.0f, "five", 3.0f },
    { "ir_blend", 0.25f, "0.5", 0.5f },
    { "ir_blend", 0.25f, "2", 1.0f },
    { "ir_blend", 0.25f, "half", 0.25f },
};

TEST (ParameterText, TypedTextSetsTheValueInTheParametersUnitClampedOrLeavesItForTextThatIsNoValue)
{
    KorvaxAmpProcessor processor;

    for (const auto& c : typedCases)
    {
        SCOPED_TRACE (std::string (c.id) + " <- \"" + c.typed + "\"");
        auto& parameter = parameterOf (processor, c.id);
        setRaw (parameter, c.before);
        // Confirms the starting value took hold, as the "unchanged" rows would prove nothing
        // otherwise.
        ASSERT_NEAR (parameter.convertFrom0to1 (parameter.getValue()), c.before, 1.0e-3f);

        // The tolerance grows with the range, because the value passes through a normalised float:
        // about 0.0005 dB for the input gain and 0.15 Hz for the low-pass.
        const auto span = parameter.getNormalisableRange().end - parameter.getNormalisableRange().start;
        EXPECT_NEAR (rawAfterTyping (parameter, c.typed), c.after, 1.0e-5f * span);
    }
}

TEST (ParameterText, ValuesReadWithTheirUnitsAndKilohertzFromAThousandHertz)
{
    KorvaxAmpProcessor processor;

    // Two decimals in kilohertz are enough to show each 10 Hz step of the low-pass, as 8010 Hz
    // reading "8.01 kHz" shows.
    const struct
    {
        const char* id;
        float raw;
        const char* text;
    } cases[] = {
        { "input_gain", 0.0f, "0.0 dB" },
        { "input_gain", -6.0f, "-6.0 dB" },
        { "output_level", 24.0f, "24.0 dB" },
        { "gate_threshold", -80.0f, "-80.0 dB" },
        { "gate_threshold", -62.5f, "-62.5 dB" },
        { "post_hpf", 80.0f, "80.0 Hz" },
        { "post_hpf", 200.0f, "200.0 Hz" },
        { "post_lpf", 12000.0f, "12.00 kHz" },
        { "post_lpf", 3000.0f, "3.00 kHz" },
        { "post_lpf", 8010.0f, "8.01 kHz" },
        { "kx_gain", 6.5f, "6.50" },
        { "ir_blend", 0.25f, "0.250" },
        { "os_factor", 1.0f, "4x" },
        { "ir_a_stock", 2.0f, "4x12 Closed Heavy" },
        { "cab_bypass", 1.0f, "On" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        auto& parameter = parameterOf (processor, c.id);
        setRaw (parameter, c.raw);
        EXPECT_EQ (parameter.getCurrentValueAsText(), c.text);
    }

    // The last post_hpf row above left the value at 200 Hz, so the full text is "200.0 Hz" and a
    // limit of 4 characters keeps "200.". Reordering those rows would change this result.
    auto& hz = parameterOf (processor, "post_hpf");
    EXPECT_EQ (hz.getText (hz.getValue(), 4), "200.");
}

TEST (ParameterText, EveryContinuousValueReadsBackAsItself)
{
    KorvaxAmpProcessor processor;

    for (auto* each : processor.getParameters())
    {
        if (dynamic_cast<juce::AudioParameterFloat*> (each) == nullptr)
            continue;

        // The text and value methods are private overrides in AudioParameterFloat but public in
        // the base class, so the calls go through the base.
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (each);

        SCOPED_TRACE (parameter->getParameterID());
        const auto& range = parameter->getNormalisableRange();
        // Rounded because steps such as 0.05 are not exact in binary. The gain has 10 / 0.05 = 200
        // steps and a stride of 200 / 97 = 2, giving 100 values; the lower bound of 1 keeps the
        // loop moving for a range with fewer than 97 steps.
        const auto steps = static_cast<int> (std::round ((range.end - range.start) / range.interval));
        // Only converts and never sets the parameter, so one step cannot influence the next. The
        // text is requested with length 0 and must come back uncut to be readable again.
        const auto readsBackAsItself = [&] (int step)
        {
            const auto raw = range.start + static_cast<float> (step) * range.interval;
            const auto text = parameter->getText (parameter->convertTo0to1 (raw), 0);
            EXPECT_NEAR (parameter->convertFrom0to1 (parameter->getValueForText (text)), raw, 1.0e-5f * (range.end - range.start))
                << text;
        };

        // About a hundred values across the range, and its top.
        for (int step = 0; step < steps; step += std::max (1, steps / 97))
            readsBackAsItself (step);

        // The stride can miss the top: steps of 2 below 200 end at 198.
        readsBackAsItself (steps);
    }
}

} // namespace
