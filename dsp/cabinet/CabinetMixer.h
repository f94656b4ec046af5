#pragma once

#include "dsp/cabinet/CabinetSlot.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>

namespace amp_dsp
{

// The cabinet's audio side: runs the two slots over the block and mixes them, blended A/B, with
// slot B's polarity and a bypass to the dry signal, all ramped. No locks, no allocation after
// prepare().
class CabinetMixer
{
public:
    using Slots = std::array<CabinetSlot, 2>;

    explicit CabinetMixer (Slots& slotsToMix)
        : slots (slotsToMix)
    {
    }

    // Never concurrently with process(); may allocate. Sizes the dry copy for blocks of
    // `blockSize` and sets the ramps for the rate; the slots are prepared by the loading side.
    void prepare (double rate, int blockSize, int channels);
    // Audio thread: processes the block in place, in pieces of at most the prepared block size.
    void process (const juce::dsp::AudioBlock<float>& block);
    // Never concurrently with process(): clears the slots' audio state and the dry copy.
    void reset();

    void setBlend (float newBlend);
    void setCabBypassed (bool shouldBeBypassed);
    void setPhaseInvertB (bool shouldInvert);

private:
    Slots& slots;
    juce::AudioBuffer<float> dryBuffer;
    juce::SmoothedValue<float> blend { 0.0f };
    juce::SmoothedValue<float> phaseB { 1.0f };
    juce::SmoothedValue<float> wet { 1.0f };
};

} // namespace amp_dsp
