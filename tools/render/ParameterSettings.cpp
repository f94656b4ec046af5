/*
 * Turns ID=VALUE texts into raw parameter values, sets such values on a processor, and prints the
 * table of what can be set. parseParameterSetting looks the ID up in the processor and picks a
 * parser by the parameter's type. Its result holds the ID and not a pointer, so it can be applied
 * later to a different processor with the same parameters, where applyParameterSettings looks the
 * ID up again. Text that does not fit throws a bad-input RenderFailure while parsing, before any
 * value is set.
 */
#include "tools/render/ParameterSettings.h"

#include "processor/ParameterText.h"
#include "tools/render/RenderFailure.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace gravlok_render
{
namespace
{
// The match is exact, including case. Parameters that are not ranged are passed over, and null
// means no ranged parameter has the ID.
juce::RangedAudioParameter* findParameter (juce::AudioProcessor& processor, const juce::String& parameterID)
{
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (ranged->getParameterID() == parameterID)
                return ranged;

    return nullptr;
}

// The stream's default of six significant digits hides float noise: 0.1f widened to double prints
// as 0.1.
std::string formatNumber (double value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}

std::string choiceList (const juce::StringArray& items)
{
    std::string list;

    for (int i = 0; i < items.size(); ++i)
        list += (i > 0 ? ", " : "") + std::to_string (i) + " \"" + items[i].toStdString() + "\"";

    return list;
}

// Item text is tried first, ignoring case, so an item that looks like a number wins over the index
// of that number. With the items 1x, 2x, 4x and 8x, both "8X" and "3" give 3, while "4" and "2.5"
// throw.
float parseChoice (const juce::AudioParameterChoice& choice, const std::string& text, const std::string& subject)
{
    const auto index = choice.choices.indexOf (juce::String (text), true);

    if (index >= 0)
        return static_cast<float> (index);

    double number = 0.0;

    if (parseNumber (text, number) && number == std::floor (number) && number >= 0.0 && number < choice.choices.size())
        return static_cast<float> (number);

    throw badInput (subject, "not one of " + choiceList (choice.choices));
}

float parseSwitch (const std::string& text, const std::string& subject)
{
    const auto lower = juce::String (text).toLowerCase();

    if (lower == "1" || lower == "on" || lower == "true")
        return 1.0f;

    if (lower == "0" || lower == "off" || lower == "false")
        return 0.0f;

    throw badInput (subject, "a switch takes 0/1, off/on or false/true");
}

std::string unitHint (amp_dsp::ParameterUnit unit)
{
    switch (unit)
    {
        case amp_dsp::ParameterUnit::decibels:
            return " (in dB: -6 or -6dB)";
        case amp_dsp::ParameterUnit::hertz:
            return " (in Hz: 5000, 5000Hz, 5k or 5kHz)";
        case amp_dsp::ParameterUnit::none:
            break;
    }

    return {};
}

// Both ends of the range are allowed. A value between two steps passes here and is snapped to a
// legal one by convertTo0to1 when it is applied.
float parseFloat (const juce::RangedAudioParameter& parameter, const std::string& text, const std::string& subject)
{
    const auto& range = parameter.getNormalisableRange();
    const auto unit = amp_dsp::unitForLabel (parameter.getLabel());
    const auto typed = amp_dsp::parseParameterText (juce::String (text), unit);

    if (! typed.has_value())
    {
        auto problem = "\"" + text + "\" is not a number";
        problem += unitHint (unit);
        throw badInput (subject, problem);
    }

    const auto number = *typed;

    if (number < range.start || number > range.end)
        throw badInput (subject,
                        "value " + text + " is outside " + formatNumber (range.start) + " ... " + formatNumber (range.end));

    return number;
}
} // namespace

// Except for empty text, value is overwritten even when the result is false, so callers must test
// the result before using it.
bool parseNumber (const std::string& text, double& value)
{
    if (text.empty())
        return false;

    // strtod sets errno on a range error but does not reset it on success, so an old error would
    // otherwise be taken for this one.
    errno = 0;
    char* end = nullptr;
    value = std::strtod (text.c_str(), &end);
    // The end pointer refuses trailing text such as "12abc"; isfinite refuses "inf" and "nan",
    // which strtod reads without an error.
    return errno == 0 && end == text.c_str() + text.size() && std::isfinite (value);
}

ParameterSetting parseParameterSetting (juce::AudioProcessor& processor, const std::string& assignment)
{
    const auto subject = "--set " + assignment;
    // Only the first equals sign splits, so the value may contain more of them; one at position 0
    // would leave an empty ID.
    const auto equals = assignment.find ('=');

    if (equals == std::string::npos || equals == 0)
        throw badInput (subject, "expected ID=VALUE");

    const auto parameterID = juce::String (assignment.substr (0, equals));
    const auto text = assignment.substr (equals + 1);
    auto* parameter = findParameter (processor, parameterID);

    if (parameter == nullptr)
        throw badInput (subject, "unknown parameter ID \"" + parameterID.toStdString() + "\" (see --list-parameters)");

    // Choices and switches are ranged parameters too, so they must be picked out before the
    // general number parser at the end.
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
        return { parameterID, parseChoice (*choice, text, subject) };

    if (dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr)
        return { parameterID, parseSwitch (text, subject) };

    return { parameterID, parseFloat (*parameter, text, subject) };
}

void applyParameterSettings (juce::AudioProcessor& processor, const std::vector<ParameterSetting>& settings)
{
    // IDs the processor does not have are skipped without an error. Settings apply in order, so
    // the last one for an ID stands.
    for (const auto& setting : settings)
        if (auto* parameter = findParameter (processor, setting.parameterID))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (setting.rawValue));
}

std::string describeParameters (juce::AudioProcessor& processor)
{
    std::ostringstream table;

    for (auto* each : processor.getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (each);

        if (parameter == nullptr)
            continue;

        const auto& range = parameter->getNormalisableRange();
        // getDefaultValue is normalised to 0..1; converted back, the table shows defaults in the
        // same raw units that parseParameterSetting takes.
        const auto defaultValue = range.convertFrom0to1 (parameter->getDefaultValue());
        std::string values;
        std::string defaultText;

        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
        {
            values = "choice: " + choiceList (choice->choices);
            defaultText = std::to_string (static_cast<int> (defaultValue)) + " \""
                          + choice->choices[static_cast<int> (defaultValue)].toStdString() + "\"";
        }
        else if (dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr)
        {
            values = "switch: 0 off, 1 on";
            defaultText = defaultValue >= 0.5f ? "1" : "0";
        }
        else
        {
            const auto unit = parameter->getLabel().isEmpty() ? std::string() : " " + parameter->getLabel().toStdString();
            values = formatNumber (range.start) + " ... " + formatNumber (range.end) + unit + ", step "
                     + formatNumber (range.interval);
            defaultText = formatNumber (defaultValue) + unit;
        }

        table << parameter->getParameterID() << "\t\"" << parameter->getName (100) << "\"\t" << values << "\tdefault "
              << defaultText << "\n";
    }

    return table.str();
}

} // namespace gravlok_render
