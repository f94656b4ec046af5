#include "processor/KorvaxAmpProcessor.h"

#include "dsp/KorvaxAmpEngine.h"

namespace
{
constexpr int parameterVersion = 1;
constexpr const char* modelParameterIDs[] = { "kx_gain",     "kx_bass",   "kx_middle",       "kx_treble",
                                              "kx_hf_drive", "kx_master", "kx_master_bypass" };
constexpr size_t masterBypassIndex = 6;

// The knobs run 0...10; the engine takes 0...1.
constexpr float knobToEngineScale = 0.1f;

std::unique_ptr<juce::AudioParameterFloat> makeKnob (const char* id, const char* parameterName, float defaultValue)
{
    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, parameterVersion }, parameterName,
                                                        juce::NormalisableRange<float> { 0.0f, 10.0f, 0.05f },
                                                        defaultValue);
}
} // namespace

// Braced lists evaluate left to right: the layout is built before the engine.
KorvaxAmpProcessor::KorvaxAmpProcessor()
    : KorvaxAmpProcessor { createParameterLayout(), createEngine() }
{
}

KorvaxAmpProcessor::KorvaxAmpProcessor (std::unique_ptr<amp_dsp::AmpEngine> ampEngine)
    : KorvaxAmpProcessor { createParameterLayout(), std::move (ampEngine) }
{
}

KorvaxAmpProcessor::KorvaxAmpProcessor (juce::AudioProcessorValueTreeState::ParameterLayout parameterLayout,
                                        std::unique_ptr<amp_dsp::AmpEngine> ampEngine)
    : AmpPluginProcessorBase ("Gravlok", std::move (parameterLayout), std::move (ampEngine))
{
    for (size_t i = 0; i < modelParameters.size(); ++i)
        modelParameters[i] = apvts.getRawParameterValue (modelParameterIDs[i]);
}

juce::AudioProcessorValueTreeState::ParameterLayout KorvaxAmpProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    layout.add (makeKnob ("kx_gain", "Gain", 6.5f),
                makeKnob ("kx_bass", "Bass", 5.5f),
                makeKnob ("kx_middle", "Middle", 6.0f),
                makeKnob ("kx_treble", "Treble", 5.8f),
                makeKnob ("kx_hf_drive", "HF Drive", 5.0f),
                makeKnob ("kx_master", "Master Volume", 6.0f),
                std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "kx_master_bypass", parameterVersion },
                                                            "Master Bypass", false));

    addCommonParameters (layout);
    return layout;
}

std::unique_ptr<amp_dsp::AmpEngine> KorvaxAmpProcessor::createEngine()
{
    return std::make_unique<amp_dsp::KorvaxAmpEngine>();
}

void KorvaxAmpProcessor::pushModelParameters()
{
    if (dsp.engine == nullptr)
        return;

    for (size_t i = 0; i < modelParameters.size(); ++i)
    {
        if (modelParameters[i] == nullptr)
            continue;

        const auto raw = modelParameters[i]->load();
        dsp.engine->setParameter (i, i == masterBypassIndex ? raw : raw * knobToEngineScale);
    }
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KorvaxAmpProcessor();
}
