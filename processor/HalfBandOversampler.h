#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <cstddef>
#include <vector>

namespace amp_dsp
{

// A cascade of 2x half-band stages with JUCE's filter designs and arithmetic (its Oversampling at
// maximum quality, fractional latency), sample for sample the same output, but with each
// channel's filter states open to copying: while the two channels carry the same signal only the
// first is filtered, and when they part the second takes over the first's states.
class HalfBandOversampler
{
public:
    using FilterType = juce::dsp::Oversampling<float>::FilterType;

    // Designs the stages and sizes every buffer for blocks of up to maxBlockSize host samples;
    // allocates, so never on the audio thread. States start clear.
    void prepare (size_t numChannels, size_t numStages, FilterType type, size_t maxBlockSize);
    void reset() noexcept;

    // Upsamples the block's channels (at most the prepared ones) and returns them at the higher
    // rate, to be processed in place and handed back to processSamplesDown.
    juce::dsp::AudioBlock<float> processSamplesUp (const juce::dsp::AudioBlock<const float>& input) noexcept;
    // Downsamples the block's channels from the last upsampled block into it.
    void processSamplesDown (const juce::dsp::AudioBlock<float>& output) noexcept;

    // Channel `to` goes on exactly as channel `from` would.
    void copyChannelState (size_t from, size_t to) noexcept;

    float getLatencyInSamples() const noexcept { return latency; }
    size_t getFactor() const noexcept { return size_t { 1 } << stages.size(); }

private:
    struct Stage
    {
        bool fir = false;
        // The IIR's allpass coefficients (direct path first), or the FIR's taps.
        std::vector<float> coefficientsUp;
        std::vector<float> coefficientsDown;
        // The IIR's allpass memories, or the FIR's delay lines.
        juce::AudioBuffer<float> stateUp;
        juce::AudioBuffer<float> stateDown;
        juce::AudioBuffer<float> stateDown2; // the FIR's odd-phase line (circular)
        std::vector<size_t> position; // the FIR's place in stateDown2
        std::vector<float> delayDown; // the IIR's one-sample delay of the delayed path
        juce::AudioBuffer<float> output; // the stage's upsampled samples

        void reset() noexcept;
        void copyChannelState (size_t from, size_t to) noexcept;
        void up (const juce::dsp::AudioBlock<const float>& input) noexcept;
        void down (const juce::dsp::AudioBlock<float>& target) noexcept;
        juce::dsp::AudioBlock<float> upsampled (size_t numChannels, size_t numSamples) noexcept;
    };

    std::vector<Stage> stages;
    float latency = 0.0f;
};

} // namespace amp_dsp
