#pragma once

#include <juce_dsp/juce_dsp.h>

#include <cstddef>
#include <memory>

namespace amp_dsp
{

// An amplifier model driven by the processor at the oversampled rate.
//
// The processor relies on every engine to ignore parameter indices it does not know, clamp values
// to 0...1, smooth them itself, process at most two channels in place, and never allocate or block
// in prepare(): prepare() also runs on the audio thread when the oversampling choice changes.
class AmpEngine
{
public:
    virtual ~AmpEngine() = default;

    // The spec is the oversampled one: host rate and block size times the oversampling factor.
    virtual void prepare (const juce::dsp::ProcessSpec& spec) = 0;
    virtual void reset() = 0;
    virtual void setParameter (std::size_t index, float value) = 0;
    virtual void process (juce::dsp::AudioBlock<float>& block) = 0;
    // Channel 1 takes over channel 0's state, to go on exactly as channel 0 would. The processor
    // gives the engine channel 0 alone while both channels carry the same signal, and calls this
    // when they part.
    virtual void copyFirstChannelToSecond() = 0;

    // Supply sag of the power stage in dB (0 = no sag), for the editor's meter.
    virtual float getSagDb() const = 0;
    virtual const char* getName() const = 0;

    // A new engine of the same model and settings, unprepared. The processor keeps one beside the
    // engine so that an oversampling switch can crossfade from one to the other; it asks for it
    // while it is being built, never on the audio thread.
    virtual std::unique_ptr<AmpEngine> createTwin() const = 0;
};

} // namespace amp_dsp
