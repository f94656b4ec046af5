/*
 * Builds the plugin's parameters from the model's knob table and hands their values to the engine.
 * One index ties it together: entry i of the knob table, of modelParameters and of the engine's
 * parameters is the same control, so reordering the table alone would send values to the wrong
 * place.
 */
#include "processor/KorvaxAmpProcessor.h"

#include "dsp/KorvaxAmpEngine.h"
#include "processor/CommonParameters.h"
#include "processor/KorvaxFactoryPresets.h"

namespace
{
using amp_dsp::korvax::knobs;

constexpr float knobInterval = 0.05f;

amp_dsp::ParameterInfo parameterInfo (const amp_dsp::korvax::Knob& knob)
{
    using Kind = amp_dsp::ParameterInfo::Kind;
    return { .id = knob.id,
             .name = knob.name,
             .kind = knob.isSwitch ? Kind::toggle : Kind::continuous,
             .start = 0.0f,
             .end = static_cast<float> (amp_dsp::korvax::knobTop),
             .interval = knobInterval,
             .defaultValue = static_cast<float> (knob.defaultPosition) };
}
} // namespace

// Braced lists evaluate left to right: the layout is built before the engine.
KorvaxAmpProcessor::KorvaxAmpProcessor()
    : KorvaxAmpProcessor { createParameterLayout(), createEngine() }
{
}

// Delegates like the default constructor, so a supplied engine gets the same parameters and
// presets.
KorvaxAmpProcessor::KorvaxAmpProcessor (std::unique_ptr<amp_dsp::AmpEngine> ampEngine)
    : KorvaxAmpProcessor { createParameterLayout(), std::move (ampEngine) }
{
}

KorvaxAmpProcessor::KorvaxAmpProcessor (juce::AudioProcessorValueTreeState::ParameterLayout parameterLayout,
                                        std::unique_ptr<amp_dsp::AmpEngine> ampEngine)
    : AmpPluginProcessorBase (GRAVLOK_PRODUCT_NAME, std::move (parameterLayout), std::move (ampEngine))
{
    // The value pointers are looked up by ID once, so that pushModelParameters() only has to load
    // atomics. An ID missing from the layout gives a null pointer, which is skipped there.
    for (size_t i = 0; i < modelParameters.size(); ++i)
        modelParameters[i] = apvts.getRawParameterValue (knobs[i].id);

    auto& factoryPresets = getPresets();
    factoryPresets.setFactoryPresets (korvaxFactoryPresets());
    // A restored state replaces it; a host's program 0 then differs from the current program.
    factoryPresets.startWithFactoryPreset (factoryPresets.findFactoryPreset (korvaxFreshPresetName));
}

juce::AudioProcessorValueTreeState::ParameterLayout KorvaxAmpProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& knob : knobs)
        layout.add (amp_dsp::createParameter (parameterInfo (knob)));

    addCommonParameters (layout);
    return layout;
}

std::unique_ptr<amp_dsp::AmpEngine> KorvaxAmpProcessor::createEngine()
{
    return std::make_unique<amp_dsp::KorvaxAmpEngine>();
}

void KorvaxAmpProcessor::pushModelParameters()
{
    if (! dsp.hasEngine())
        return;

    for (size_t i = 0; i < modelParameters.size(); ++i)
    {
        if (modelParameters[i] == nullptr)
            continue;

        const auto raw = modelParameters[i]->load();
        // Knob positions, from 0 to knobTop, are scaled to the engine's range; a switch goes
        // through as it is, since scaling would change its on value.
        dsp.setEngineParameter (i, knobs[i].isSwitch ? raw : raw * amp_dsp::korvax::knobToEngineScale);
    }
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KorvaxAmpProcessor();
}
