#pragma once

#include "dsp/DualIRLoader.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <map>
#include <optional>

namespace amp_ui
{

// A sound with a name: a value for every parameter except the oversampling factor and filter
// (a quality and CPU choice of the user's, which a preset leaves as it is) and the bypass (a
// live switch, which works whatever preset is loaded), and the cabinet slots' impulse-response
// files ("" where a slot plays its stock cabinet). A recorded take's preset also notes the
// oversampling it was played at, so the renderer can play the take back as it was heard;
// choosing that preset in the processor still leaves the oversampling alone.
//
// As a file it is the saved state's XML as text, root "VORLANE_STATE" with a "name" attribute, so
// the state's parser reads it with the same refusals of damaged input.
class Preset
{
public:
    using Values = std::map<juce::String, float>;

    Preset() = default;
    Preset (juce::String presetName, Values parameterValues, std::array<juce::String, 2> irFilePaths = {});

    static bool isSoundParameter (const juce::String& parameterID);

    enum class Oversampling
    {
        leftOut, // a preset the player saves
        noted // a take's: the oversampling it was played at comes along
    };

    // The sound the processor plays now.
    static Preset capture (const juce::String& presetName, juce::AudioProcessorValueTreeState& apvts,
                           const amp_dsp::DualIRLoader& cabinet, Oversampling oversampling = Oversampling::leftOut);

    juce::String toDocument() const;

    // Nothing when the state parser refuses the text. A document without a name takes fallbackName.
    static std::optional<Preset> fromDocument (const char* text, int length, const juce::String& fallbackName);

    // The processor's state with this sound in it: its values, the default of every sound
    // parameter it does not hold, the oversampling choice as it is now.
    juce::ValueTree stateFor (juce::AudioProcessorValueTreeState& apvts) const;

    // Whether both give the same sound on this processor (values compared as the host sees them).
    bool soundEquals (const Preset& other, juce::AudioProcessorValueTreeState& apvts) const;

    const juce::String& getName() const noexcept { return name; }
    void setName (const juce::String& newName) { name = newName; }
    const Values& getValues() const noexcept { return values; }
    // The oversampling factor and filter a take was played at; empty for other presets.
    const Values& getNotedOversampling() const noexcept { return notedOversampling; }

private:
    juce::String name;
    Values values;
    Values notedOversampling;
    std::array<juce::String, 2> irPaths;
};

} // namespace amp_ui
