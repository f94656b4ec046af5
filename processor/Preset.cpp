/*
 * Captures the processor's current parameters and cabinet file paths as a named sound, writes it
 * as XML text, reads it back, and builds a state tree to load it from. Values are kept in real
 * units by parameter ID and normalised just for comparison. One test on the ID sorts them at
 * capture, reading and loading alike. Loading and comparing walk the processor's own parameters,
 * so a missing sound value stands for the default and an unknown stored ID has no effect there.
 */
#include "processor/Preset.h"

#include "processor/CommonParameters.h"
#include "processor/SavedState.h"

#include <cmath>

namespace amp_ui
{
namespace
{
using Slot = amp_dsp::DualIRLoader::Slot;

const juce::Identifier nameKey { "name" };
const juce::Identifier paramTag { "PARAM" };
const juce::Identifier idKey { "id" };
const juce::Identifier valueKey { "value" };

// getDefaultValue is normalised to 0..1 while presets hold real units, so it is converted before
// it stands in for a missing value.
float rawDefault (const juce::RangedAudioParameter& parameter)
{
    return parameter.convertFrom0to1 (parameter.getDefaultValue());
}

template <typename Visit>
void forEachParameter (juce::AudioProcessorValueTreeState& apvts, Visit&& visit)
{
    for (auto* parameter : apvts.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            visit (*ranged);
}

// The oversampling choice: not a sound, but what a take's preset notes it was played at.
bool isOversamplingParameter (const juce::String& parameterID)
{
    return parameterID == amp_dsp::commonParameter::osFactor.id || parameterID == amp_dsp::commonParameter::osMode.id;
}
} // namespace

Preset::Preset (juce::String presetName, Values parameterValues, std::array<juce::String, 2> irFilePaths)
    : name (std::move (presetName)),
      values (std::move (parameterValues)),
      irPaths (std::move (irFilePaths))
{
}

bool Preset::isSoundParameter (const juce::String& parameterID)
{
    return ! isOversamplingParameter (parameterID) && parameterID != amp_dsp::commonParameter::bypass.id;
}

Preset Preset::capture (const juce::String& presetName, juce::AudioProcessorValueTreeState& apvts,
                        const amp_dsp::DualIRLoader& cabinet, Oversampling oversampling)
{
    Values values;
    Values notedOversampling;

    forEachParameter (apvts,
                      [&] (juce::RangedAudioParameter& parameter)
                      {
                          const auto value = parameter.convertFrom0to1 (parameter.getValue());

                          // Bypass matches neither branch, so it is not captured whatever the
                          // oversampling argument.
                          if (isSoundParameter (parameter.paramID))
                              values[parameter.paramID] = value;
                          else if (oversampling == Oversampling::noted && isOversamplingParameter (parameter.paramID))
                              notedOversampling[parameter.paramID] = value;
                      });

    Preset preset { presetName, std::move (values), { cabinet.getIRFilePath (Slot::A), cabinet.getIRFilePath (Slot::B) } };
    preset.notedOversampling = std::move (notedOversampling);
    return preset;
}

juce::String Preset::toDocument() const
{
    juce::XmlElement root (savedState::stateType);
    root.setAttribute (nameKey, name);
    root.setAttribute (savedState::irAPathKey, irPaths[0]);
    root.setAttribute (savedState::irBPathKey, irPaths[1]);

    // Both maps go out as the same kind of child with nothing to mark which is which; fromDocument
    // tells them apart again by ID.
    for (const auto* each : { &values, &notedOversampling })
        for (const auto& [id, value] : *each)
        {
            auto* child = root.createNewChildElement (paramTag.toString());
            child->setAttribute (idKey, id);
            child->setAttribute (valueKey, value);
        }

    return root.toString();
}

std::optional<Preset> Preset::fromDocument (const char* text, int length, const juce::String& fallbackName)
{
    const auto state = savedState::parseDocument (text, length);

    if (! state.isValid())
        return std::nullopt;

    Values values;
    Values notedOversampling;

    for (const auto& child : state)
    {
        const auto id = child.getProperty (idKey).toString();

        // An incomplete or foreign child is passed over without refusing the whole document; a
        // sound parameter left out this way later takes its default.
        if (! child.hasType (paramTag) || id.isEmpty() || ! child.hasProperty (valueKey))
            continue;

        // If an ID occurs twice, the later child wins. A bypass value matches neither branch and
        // is dropped. Values are not checked against the parameter's range here.
        if (isSoundParameter (id))
            values[id] = static_cast<float> (child.getProperty (valueKey));
        else if (isOversamplingParameter (id))
            notedOversampling[id] = static_cast<float> (child.getProperty (valueKey));
    }

    // Trimmed first, so a name made up of spaces counts as missing and gives way to fallbackName.
    const auto storedName = state.getProperty (nameKey).toString().trim();

    Preset preset { storedName.isNotEmpty() ? storedName : fallbackName,
                    std::move (values),
                    { state.getProperty (savedState::irAPathKey).toString(),
                      state.getProperty (savedState::irBPathKey).toString() } };
    preset.notedOversampling = std::move (notedOversampling);
    return preset;
}

juce::ValueTree Preset::stateFor (juce::AudioProcessorValueTreeState& apvts) const
{
    juce::ValueTree state (apvts.state.getType());
    state.setProperty (savedState::irAPathKey, irPaths[0], nullptr);
    state.setProperty (savedState::irBPathKey, irPaths[1], nullptr);

    forEachParameter (apvts,
                      [&] (juce::RangedAudioParameter& parameter)
                      {
                          // Oversampling and bypass keep this live value. notedOversampling is not
                          // consulted, so a take's preset leaves the setting alone.
                          auto value = parameter.convertFrom0to1 (parameter.getValue());

                          if (isSoundParameter (parameter.paramID))
                          {
                              const auto stored = values.find (parameter.paramID);
                              value = stored != values.end() ? stored->second : rawDefault (parameter);
                          }

                          juce::ValueTree child (paramTag);
                          child.setProperty (idKey, parameter.paramID, nullptr);
                          child.setProperty (valueKey, value, nullptr);
                          state.appendChild (child, nullptr);
                      });

    return state;
}

bool Preset::soundEquals (const Preset& other, juce::AudioProcessorValueTreeState& apvts) const
{
    // Paths are compared as text, so two spellings of one file's path count as different sounds.
    if (irPaths != other.irPaths)
        return false;

    auto equal = true;

    forEachParameter (apvts,
                      [&] (juce::RangedAudioParameter& parameter)
                      {
                          if (! isSoundParameter (parameter.paramID))
                              return;

                          // A preset without a value equals one that stores the default. Working
                          // in 0..1 gives every parameter the same tolerance: on a linear range of
                          // 0 to 10, 1.0e-5 is a change of 0.0001.
                          const auto normalised = [&] (const Values& from)
                          {
                              const auto stored = from.find (parameter.paramID);
                              return parameter.convertTo0to1 (stored != from.end() ? stored->second : rawDefault (parameter));
                          };

                          // Far below any parameter's step: only a real change counts.
                          if (std::abs (normalised (values) - normalised (other.values)) > 1.0e-5f)
                              equal = false;
                      });

    return equal;
}

} // namespace amp_ui
