#pragma once

#include "dsp/common/AudioDefaults.h"
#include "processor/CommonParameters.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

namespace amp_dsp
{

// The filters and the output level after the cabinet: a fixed DC blocker, the user's high-pass
// and low-pass with gliding cutoffs, and the output gain. Runs at the host rate.
struct PostStage
{
    // Cutoffs and gains are recomputed once per chunk of this many samples.
    static constexpr size_t chunkLength = 16;

    void prepare (const juce::dsp::ProcessSpec& spec);

    // Clamp the raw parameter value to its range and make it the target of its glide.
    void setHighPassFrequency (float hz);
    void setLowPassFrequency (float hz);
    void setOutputLevel (float db);

    // Keeps both cutoffs inside what the filters can realise at this rate.
    void setCutoffs (float highPassHz, float lowPassHz);

    // Filters the block in place; at most the prepared channel count.
    void process (const juce::dsp::AudioBlock<float>& block) noexcept;
    void reset();
    // The glides jump to their targets and the filters' states are cleared.
    void restart();

    double sampleRate = fallbackSampleRate;
    float hpfHz = commonParameter::postHpf.defaultValue;
    float lpfHz = commonParameter::postLpf.defaultValue;
    float outputDb = commonParameter::outputLevel.defaultValue;
    juce::dsp::StateVariableTPTFilter<float> dcBlocker;
    juce::dsp::StateVariableTPTFilter<float> highPass;
    juce::dsp::StateVariableTPTFilter<float> lowPass;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> hpfSmoothed { 1.0f };
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> lpfSmoothed { 1.0f };
    juce::SmoothedValue<float> outputGain { 0.0f };
};

} // namespace amp_dsp
