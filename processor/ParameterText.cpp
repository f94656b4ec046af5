#include "processor/ParameterText.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace amp_dsp
{
namespace
{
constexpr float hertzPerKilohertz = 1000.0f;
constexpr int maximumDecimals = 6;

// The fewest decimals that show every multiple of the step exactly.
int decimalsForStep (double step)
{
    if (step <= 0.0)
        return 2;

    for (int decimals = 0; decimals < maximumDecimals; ++decimals)
    {
        const auto scaled = step * std::pow (10.0, decimals);

        if (std::abs (scaled - std::round (scaled)) < 1.0e-6 * scaled)
            return decimals;
    }

    return maximumDecimals;
}

juce::String formatNumber (double value, int decimals)
{
    // A value that rounds to nothing reads "0.0", never "-0.0".
    if (std::abs (value) < 0.5 * std::pow (10.0, -decimals))
        value = 0.0;

    return juce::String (value, decimals);
}

// The leading decimal number of the text: an optional minus, digits with at most one point, at
// least one digit. Its length in characters, or 0 when the text does not start with one.
int lengthOfLeadingNumber (const juce::String& text)
{
    int length = 0, digits = 0;
    bool seenPoint = false;

    if (text.startsWithChar ('-'))
        ++length;

    for (; length < text.length(); ++length)
    {
        const auto character = text[length];

        if (juce::CharacterFunctions::isDigit (character))
            ++digits;
        else if (character == '.' && ! seenPoint)
            seenPoint = true;
        else
            break;
    }

    return digits > 0 ? length : 0;
}

// How many of the parameter's units one of the suffix's stands for; nothing for a foreign suffix.
std::optional<double> unitScale (const juce::String& suffix, ParameterUnit unit)
{
    const auto lower = suffix.toLowerCase();

    if (lower.isEmpty())
        return 1.0;

    if (unit == ParameterUnit::decibels && lower == "db")
        return 1.0;

    if (unit == ParameterUnit::hertz)
    {
        if (lower == "hz")
            return 1.0;

        if (lower == "k" || lower == "khz")
            return static_cast<double> (hertzPerKilohertz);
    }

    return std::nullopt;
}
} // namespace

ParameterUnit unitForLabel (const juce::String& label)
{
    if (label == "dB")
        return ParameterUnit::decibels;

    if (label == "Hz")
        return ParameterUnit::hertz;

    return ParameterUnit::none;
}

juce::String formatParameterValue (float value, ParameterUnit unit, float interval)
{
    switch (unit)
    {
        case ParameterUnit::decibels:
            return formatNumber (value, decimalsForStep (interval)) + " dB";

        case ParameterUnit::hertz:
            if (std::abs (value) >= hertzPerKilohertz)
                return formatNumber (value / hertzPerKilohertz, decimalsForStep (interval / hertzPerKilohertz)) + " kHz";

            return formatNumber (value, decimalsForStep (interval)) + " Hz";

        case ParameterUnit::none:
            break;
    }

    return formatNumber (value, decimalsForStep (interval));
}

std::optional<float> parseParameterText (const juce::String& text, ParameterUnit unit)
{
    auto remaining = text.trim();

    if (remaining.startsWithChar ('+'))
        remaining = remaining.substring (1).trimStart();

    const auto numberLength = lengthOfLeadingNumber (remaining);

    if (numberLength == 0)
        return std::nullopt;

    const auto scale = unitScale (remaining.substring (numberLength).trim(), unit);

    if (! scale.has_value())
        return std::nullopt;

    const auto value = remaining.substring (0, numberLength).getDoubleValue() * *scale;

    if (! std::isfinite (value))
        return std::nullopt;

    // Far beyond any range, yet still a number: it goes to the nearer end like any other.
    constexpr auto largest = static_cast<double> (std::numeric_limits<float>::max());
    return static_cast<float> (std::clamp (value, -largest, largest));
}

UnitFloatParameter::UnitFloatParameter (const juce::ParameterID& parameterID, const juce::String& parameterName,
                                        juce::NormalisableRange<float> valueRange, float defaultValue,
                                        const juce::String& unitLabel)
    : juce::AudioParameterFloat (
        parameterID, parameterName, valueRange, defaultValue,
        juce::AudioParameterFloatAttributes().withLabel (unitLabel).withStringFromValueFunction (
            [unit = unitForLabel (unitLabel), interval = valueRange.interval] (float raw, int maximumLength)
            {
                const auto text = formatParameterValue (raw, unit, interval);
                return maximumLength > 0 ? text.substring (0, maximumLength) : text;
            })),
      unit (unitForLabel (unitLabel))
{
}

float UnitFloatParameter::getValueForText (const juce::String& text) const
{
    if (const auto typed = parseParameterText (text, unit))
        return convertTo0to1 (range.snapToLegalValue (*typed));

    return convertTo0to1 (get());
}

} // namespace amp_dsp
