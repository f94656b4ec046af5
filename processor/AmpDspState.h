#pragma once

#include "dsp/AmpEngine.h"
#include "dsp/DualIRLoader.h"
#include "processor/CommonParameters.h"
#include "processor/NoiseGate.h"
#include "processor/OversampledEngine.h"
#include "processor/PostStage.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <cstdint>
#include <memory>

namespace amp_dsp
{

// The whole signal path of the processor: input gain, noise gate, the oversampled engine, the
// cabinet and the post stage, with the values they run on.
struct AmpDspState
{
    explicit AmpDspState (std::unique_ptr<AmpEngine> ampEngine);

    AmpDspState (const AmpDspState&) = delete;
    AmpDspState& operator= (const AmpDspState&) = delete;

    // The spec's rate, block size (at least 64) and channel count (1 or 2) are taken as given.
    void prepare (const juce::dsp::ProcessSpec& hostSpec);
    void reset();

    // Clamp the raw parameter value to its range and derive what the audio path needs from it.
    void setInputGain (float db);
    void setGateThreshold (float db);

    // One slice of audio through everything after the parameter reads: at most the prepared block
    // size and channel count. With oneInputChannel the block carries a mono input in its first
    // channel: the path before the cabinet runs on that channel alone, and the cabinet and the
    // post stage take it on every channel (the same samples a copy on every channel would give,
    // for half the oversampling).
    void process (const juce::dsp::AudioBlock<float>& block, bool oneInputChannel = false);
    // Returns the largest magnitude of the scaled samples.
    float applyInputGain (const juce::dsp::AudioBlock<float>& block) noexcept;

    // The highest input level after the input gain, before the gate, since the last call.
    float takeInputPeak() noexcept;

    // The rounded latency of the oversampler in use; 0 before the bank exists.
    int32_t latencyInSamples() const noexcept;

    std::unique_ptr<AmpEngine> engine;
    juce::dsp::ProcessSpec spec { 48000.0, 512, 2 };
    double sampleRate = 48000.0;
    float inputGainDb = commonParameter::inputGain.defaultValue;
    juce::SmoothedValue<float> inputGain { 0.0f };
    NoiseGate gate;
    OversampledEngine engineStage;
    DualIRLoader cabinet;
    PostStage post;
    float inputPeak = 0.0f;
};

} // namespace amp_dsp
