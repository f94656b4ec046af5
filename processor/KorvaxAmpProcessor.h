#pragma once

// The model's control table: the window reads it through this header.
#include "dsp/KorvaxKnobs.h"
#include "processor/AmpPluginProcessorBase.h"

#include <array>
#include <atomic>
#include <memory>

// The Gravlok amp model: its seven parameters, their hand-over to its engine, and its editor.
class KorvaxAmpProcessor : public amp_ui::AmpPluginProcessorBase
{
public:
    KorvaxAmpProcessor();

    // Runs the model with the given engine instead of its own.
    explicit KorvaxAmpProcessor (std::unique_ptr<amp_dsp::AmpEngine> ampEngine);

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    juce::AudioProcessorEditor* createEditor() override;
    void pushModelParameters() override;

private:
    KorvaxAmpProcessor (juce::AudioProcessorValueTreeState::ParameterLayout parameterLayout,
                        std::unique_ptr<amp_dsp::AmpEngine> ampEngine);

    static std::unique_ptr<amp_dsp::AmpEngine> createEngine();

    // In the order of the engine's parameter indices.
    std::array<std::atomic<float>*, amp_dsp::korvax::numParams> modelParameters;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KorvaxAmpProcessor)
};
