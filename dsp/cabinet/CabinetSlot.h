#pragma once

#include "dsp/cabinet/PartitionedConvolver.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>

namespace amp_dsp
{

// One impulse-response slot of the cabinet: two convolution engines and the lock-free hand-over
// between them. The worker builds a new response into the inactive engine and publishes it; the
// audio thread switches to it at once (the slot's first response, or after a rate change) or
// crossfades to it with equal power.
class CabinetSlot
{
public:
    enum class SwapState
    {
        idle, // the worker may build into the inactive engine
        waiting, // the inactive engine holds a new response, to be taken or withdrawn
        crossfading // the audio thread fades from the active engine to the other one
    };

    // Whether a preparation comes with a new sample rate.
    enum class Rate
    {
        unchanged,
        changed
    };

    // Never concurrently with process() or tryInstall(): sizes the buffers, sets the crossfade to
    // 20 ms (at least 64 samples) and rebuilds both engines for the new rate, block size and channels. After a rate change the
    // engines' old responses are dropped from the hand-over and the next one switches in at once.
    void prepare (const juce::dsp::ProcessSpec& processSpec, Rate rate);
    // Shifts the engines' steps (PartitionedConvolver::setStepOffset).
    void setStepOffset (double fractionOfAStep);
    // Never concurrently with process(): clears the engines the audio side owns and the outputs.
    void reset();

    // Audio thread: convolves `input` into getOutput(); passes it unchanged while the slot has no
    // response yet.
    void process (const juce::dsp::AudioBlock<const float>& input);
    const juce::AudioBuffer<float>& getOutput() const { return activeOutput; }

    // Worker: unless a crossfade is running, withdraws any response still waiting, builds `response`
    // (moved from) into the inactive engine and publishes it with its source rate. False, and the
    // response left as it is, while the crossfade runs.
    bool tryInstall (juce::AudioBuffer<float>& response, const juce::dsp::ProcessSpec& processSpec, double sourceRate);

    // The rounded rate of the source of the response last installed.
    int getLoadedSampleRate() const { return loadedSampleRate.load(); }

    // Never concurrently with process(): whether the audio side plays a response (rather than
    // passing its input through).
    bool playsResponse() const { return hasIR; }

    // Any thread: a new response waits to be taken, or is being crossfaded in.
    bool isChangingResponse() const noexcept { return swapState.load (std::memory_order_acquire) != SwapState::idle; }

private:
    void takeWaitingEngine();
    void crossfade (juce::dsp::AudioBlock<float>& active, const juce::dsp::AudioBlock<float>& incoming);

    std::array<PartitionedConvolver, 2> engines;
    int activeEngine = 0;
    std::atomic<SwapState> swapState { SwapState::idle };
    std::atomic<int> loadedSampleRate { 48000 };
    bool hasIR = false;
    std::atomic<bool> swapImmediately { true };
    int fadePosition = 0;
    int fadeLength = 960;
    juce::AudioBuffer<float> activeOutput;
    juce::AudioBuffer<float> incomingOutput;
};

} // namespace amp_dsp
