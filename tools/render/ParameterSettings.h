#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <string>
#include <vector>

namespace gravlok_render
{

// A parameter value given on the command line, checked against the processor's own parameter.
struct ParameterSetting
{
    juce::String parameterID;
    float rawValue = 0.0f;
};

// Parses "ID=VALUE": VALUE is the raw value in the parameter's range, with or without its unit
// ("post_lpf=5k", "input_gain=-6dB"); a choice also takes its item text ("os_factor=8x"), a switch
// also on/off/true/false. Throws RenderFailure (bad input).
ParameterSetting parseParameterSetting (juce::AudioProcessor& processor, const std::string& assignment);

// Sets every value as a host would, through the parameter's normalised value.
void applyParameterSettings (juce::AudioProcessor& processor, const std::vector<ParameterSetting>& settings);

// One line per parameter: ID, name, range (with step and unit), default.
std::string describeParameters (juce::AudioProcessor& processor);

// Parses a whole decimal number (no trailing text); false for anything else or a non-finite value.
bool parseNumber (const std::string& text, double& value);

} // namespace gravlok_render
