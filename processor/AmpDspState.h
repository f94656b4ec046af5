#pragma once

#include "dsp/AmpEngine.h"
#include "dsp/DualIRLoader.h"
#include "dsp/common/AudioDefaults.h"
#include "processor/CommonParameters.h"
#include "processor/NoiseGate.h"
#include "processor/OversampledEngine.h"
#include "processor/PostStage.h"
#include "processor/TunerTap.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <cstdint>
#include <memory>

namespace amp_dsp
{

// The whole signal path of the processor: input gain, noise gate, the oversampled engine, the
// cabinet and the post stage, with the values they run on.
class AmpDspState
{
public:
    explicit AmpDspState (std::unique_ptr<AmpEngine> ampEngine);

    AmpDspState (const AmpDspState&) = delete;
    AmpDspState& operator= (const AmpDspState&) = delete;

    // The rate, block size (at least 64) and channel count (1 or 2) given are taken as they are.
    void prepare (const juce::dsp::ProcessSpec& hostSpec);
    void reset();
    // On the audio thread, between blocks: every glide jumps to its target and every state is
    // cleared, so the path plays its current values as a fresh preparation would.
    void restart();
    // True once a preparation has sized everything.
    bool isPrepared() const noexcept;
    const juce::dsp::ProcessSpec& getSpec() const noexcept { return preparedSpec; }

    // Clamp the raw parameter value to its range and derive what the audio path needs from it.
    void setInputGain (float db);
    void setGateThreshold (float db);
    void setPostHighPass (float hz);
    void setPostLowPass (float hz);
    void setOutputLevel (float db);

    // The oversampling choice the parameters ask for, adopted at the next startBlock.
    void requestOversamplingFactor (int32_t factorIndex) noexcept;
    void requestOversamplingMode (int32_t modeIndex) noexcept;
    // Once per host block before its slices: a newly requested oversampling starts its crossfade.
    void startBlock();

    // Where a slice's input is: on every channel, or a mono input in the first channel alone.
    enum class Input
    {
        everyChannel,
        firstChannel
    };

    // One slice of audio through everything after the parameter reads: at most the prepared block
    // size and channel count. With a first-channel input the path before the cabinet runs on that
    // channel alone, and the cabinet and the post stage take it on every channel (the same samples
    // a copy on every channel would give, for half the oversampling).
    void process (const juce::dsp::AudioBlock<float>& block, Input input = Input::everyChannel);
    // Silences the slice while the tuner is shown with muting on: the last step of the path,
    // after the bypass has mixed its dry signal in, so a bypassed amp is muted for tuning too.
    void muteWhileTuning (const juce::dsp::AudioBlock<float>& block) noexcept { tuner.muteWhileShown (block); }
    // Returns the largest magnitude of the scaled samples.
    float applyInputGain (const juce::dsp::AudioBlock<float>& block) noexcept;

    // The highest input level after the input gain, before the gate, since the last call.
    float takeInputPeak() noexcept;

    bool hasEngine() const noexcept;
    void setEngineParameter (size_t index, float value);
    float getSagDb() const;

    // The rounded latency of the oversampler in use; 0 before the bank exists.
    int32_t latencyInSamples() const noexcept;
    // The longest latency of any oversampling choice; 0 before the bank exists.
    int32_t longestLatency() const noexcept;
    // The rounded latency a choice would have; safe on any thread.
    int32_t latencyForChoice (int32_t modeIndex, int32_t factorIndex) const noexcept;

    DualIRLoader& getCabinet() noexcept { return cabinet; }
    const DualIRLoader& getCabinet() const noexcept { return cabinet; }
    TunerTap& getTuner() noexcept { return tuner; }
    const NoiseGate& getGate() const noexcept { return gate; }
    const PostStage& getPostStage() const noexcept { return post; }
    const OversampledEngine& getEngineStage() const noexcept { return engineStage; }
    const juce::SmoothedValue<float>& getInputGainRamp() const noexcept { return inputGain; }

private:
    juce::dsp::ProcessSpec preparedSpec { fallbackSampleRate, 512, 2 };
    double sampleRate = fallbackSampleRate;
    float inputGainDb = commonParameter::inputGain.defaultValue;
    juce::SmoothedValue<float> inputGain { 0.0f };
    NoiseGate gate;
    OversampledEngine engineStage;
    DualIRLoader cabinet;
    PostStage post;
    float inputPeak = 0.0f;
    TunerTap tuner;
};

} // namespace amp_dsp
