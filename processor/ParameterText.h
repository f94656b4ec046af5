#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace amp_dsp
{

// The unit a continuous parameter is shown and typed in, named by its label.
enum class ParameterUnit
{
    none,
    decibels,
    hertz
};

ParameterUnit unitForLabel (const juce::String& label);

// "-6.0 dB", "80.0 Hz", "12.00 kHz" (kilohertz from 1000 Hz), "6.50": as many decimals as the
// parameter's step needs, so that every stored value reads differently.
juce::String formatParameterValue (float value, ParameterUnit unit, float interval);

// A value typed in the parameter's unit: "-6", "-6 dB", "+3dB"; "5000", "5000 Hz", "5k", "5 kHz".
// The unit is case-blind. Anything else, a unit of another kind included ("6 Hz" for decibels),
// is not a value of this parameter and gives nothing. No range is applied here.
std::optional<float> parseParameterText (const juce::String& text, ParameterUnit unit);

// A float parameter whose text carries its unit, in the editor's value boxes and in hosts alike.
// Typed text that is not a value leaves the parameter where it is, and a value beyond the range
// takes the nearer end: a slider attached to the parameter reads its typed text through here.
class UnitFloatParameter final : public juce::AudioParameterFloat
{
public:
    UnitFloatParameter (const juce::ParameterID& parameterID, const juce::String& parameterName,
                        juce::NormalisableRange<float> valueRange, float defaultValue, const juce::String& unitLabel);

    float getValueForText (const juce::String& text) const override;

private:
    ParameterUnit unit;
};

} // namespace amp_dsp
