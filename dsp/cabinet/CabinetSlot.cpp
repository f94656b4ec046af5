/*
 * Convolves audio through one of two engines while a worker fills the other, with one atomic state
 * deciding who may touch what. tryInstall() builds into the inactive engine and marks it waiting;
 * process() claims it, switches at once or fades, then returns the state to idle. activeEngine is
 * a plain int, so the worker reads it only after its exchange has found waiting or idle, and the
 * audio side changes it just before storing idle.
 */
#include "dsp/cabinet/CabinetSlot.h"

#include "dsp/common/AudioDefaults.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace amp_dsp
{

void CabinetSlot::prepare (const juce::dsp::ProcessSpec& processSpec, Rate rate)
{
    const auto channels = (int) processSpec.numChannels;
    const auto blockSize = (int) processSpec.maximumBlockSize;
    activeOutput.setSize (channels, blockSize);
    incomingOutput.setSize (channels, blockSize);
    activeOutput.clear();
    incomingOutput.clear();
    fadeLength = std::max (minimumBlockSize, (int) std::lround (0.020 * processSpec.sampleRate));
    fadePosition = 0;

    for (auto& engine : engines)
        engine.prepare (processSpec);

    if (rate == Rate::changed)
    {
        swapImmediately.store (true);
        swapState.store (SwapState::idle);
    }
}

void CabinetSlot::setStepOffset (double fractionOfAStep)
{
    for (auto& engine : engines)
        engine.setStepOffset (fractionOfAStep);
}

// Leaves the swap state alone, so a waiting response stays waiting and a running fade goes on from
// its position.
void CabinetSlot::reset()
{
    // The other engine may be the one the worker is building; it is ours only while it fades in.
    engines[(size_t) activeEngine].reset();

    if (swapState.load (std::memory_order_acquire) == SwapState::crossfading)
        engines[(size_t) (1 - activeEngine)].reset();

    activeOutput.clear();
    incomingOutput.clear();
}

//==============================================================================
void CabinetSlot::takeWaitingEngine()
{
    // Claiming the engine moves the state away from waiting in one step, so the worker can no longer
    // withdraw it; while the state reads crossfading the worker keeps off both engines.
    auto expected = SwapState::waiting;

    if (! swapState.compare_exchange_strong (expected, SwapState::crossfading, std::memory_order_acq_rel,
                                             std::memory_order_acquire))
        return;

    // The exchange must come first: testing hasIR before it would skip the exchange on the slot's
    // first response, and the flag left set would turn the next crossfade into a hard switch.
    const auto immediately = swapImmediately.exchange (false) || ! hasIR;

    if (immediately)
    {
        activeEngine = 1 - activeEngine;
        hasIR = true;
        swapState.store (SwapState::idle, std::memory_order_release);
    }
    else
    {
        fadePosition = 0;
    }
}

void CabinetSlot::process (const juce::dsp::AudioBlock<const float>& input)
{
    if (swapState.load (std::memory_order_acquire) == SwapState::waiting)
        takeWaitingEngine();

    const auto channels = input.getNumChannels();
    const auto m = input.getNumSamples();
    auto active = juce::dsp::AudioBlock<float> (activeOutput).getSubsetChannelBlock (0, channels).getSubBlock (0, m);

    if (! hasIR)
    {
        active.copyFrom (input);
        return;
    }

    engines[(size_t) activeEngine].process (juce::dsp::ProcessContextNonReplacing<float> (input, active));

    // Relaxed is enough, since only this thread moves the state into or out of crossfading while
    // audio runs.
    if (swapState.load (std::memory_order_relaxed) != SwapState::crossfading)
        return;

    auto incoming = juce::dsp::AudioBlock<float> (incomingOutput).getSubsetChannelBlock (0, channels).getSubBlock (0, m);
    engines[(size_t) (1 - activeEngine)].process (juce::dsp::ProcessContextNonReplacing<float> (input, incoming));
    crossfade (active, incoming);
}

void CabinetSlot::crossfade (juce::dsp::AudioBlock<float>& active, const juce::dsp::AudioBlock<float>& incoming)
{
    const auto length = std::max (1, fadeLength);

    for (size_t i = 0; i < active.getNumSamples(); ++i)
    {
        // At position 480 of 960, theta is a quarter of pi and both gains are about 0.707; their
        // squares add up to 1 throughout the fade.
        const auto t = std::clamp ((float) fadePosition / (float) length, 0.0f, 1.0f);
        const auto theta = t * std::numbers::pi_v<float> * 0.5f;
        const auto gainIn = std::sin (theta);
        const auto gainOut = std::cos (theta);

        for (size_t c = 0; c < active.getNumChannels(); ++c)
        {
            auto* out = active.getChannelPointer (c);
            out[i] = gainIn * incoming.getChannelPointer (c)[i] + gainOut * out[i];
        }

        // Holding the position at length keeps t at 1, so a fade ending inside a block leaves the
        // incoming engine alone for the rest.
        if (fadePosition < length)
            ++fadePosition;
    }

    if (fadePosition >= length)
    {
        // The roles swap before the release store, because idle lets the worker start overwriting
        // the engine that has just faded out.
        activeEngine = 1 - activeEngine;
        swapState.store (SwapState::idle, std::memory_order_release);
    }
}

//==============================================================================
bool CabinetSlot::tryInstall (juce::AudioBuffer<float>& response, const juce::dsp::ProcessSpec& processSpec, double sourceRate)
{
    auto expected = SwapState::waiting;

    // A failed exchange leaves the actual state in expected: idle means the inactive engine is
    // already free, crossfading means both are in use.
    if (! swapState.compare_exchange_strong (expected, SwapState::idle, std::memory_order_acq_rel, std::memory_order_acquire)
        && expected != SwapState::idle)
        return false;

    auto& engine = engines[(size_t) (1 - activeEngine)];
    engine.loadImpulseResponse (std::move (response));
    engine.prepare (processSpec);
    engine.reset();
    loadedSampleRate.store ((int) std::lround (sourceRate));
    // This store comes last so that the audio thread's acquire sees a finished engine; until then
    // the idle state keeps it away.
    swapState.store (SwapState::waiting, std::memory_order_release);
    return true;
}

} // namespace amp_dsp
