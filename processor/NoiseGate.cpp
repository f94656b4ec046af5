/*
 * For each sample, turns the loudest channel's absolute value into an envelope, the envelope into
 * an open or closed state, and that state into a gliding gain applied to every channel. Envelope,
 * gain, state and hold counter carry over from block to block. Preparation derives the
 * coefficients and the hold length from the sample rate, while the threshold sets both levels and
 * the on/off switch.
 */
#include "processor/NoiseGate.h"

#include <algorithm>
#include <cmath>

namespace amp_dsp
{
namespace
{
// At or below this threshold the gate is switched off; the parameter's floor lies below it.
constexpr float offThresholdDb = -79.5f;
constexpr float hysteresisDb = 4.0f;
constexpr double holdSeconds = 0.035;

// Rise and fall times of the peak envelope and of the gate's gain.
struct RiseFallSeconds
{
    float rise, fall;
};

constexpr RiseFallSeconds envelopeSeconds { 0.001f, 0.04f };
constexpr RiseFallSeconds gainSeconds { 0.0015f, 0.09f };

// A closing gate stops here instead of creeping through the denormal range.
constexpr float silentGain = 1.0e-7f;

float onePoleCoefficient (double rate, float seconds)
{
    return std::exp (-1.0f / (static_cast<float> (rate) * seconds));
}
} // namespace

void NoiseGate::prepare (const juce::dsp::ProcessSpec& processSpec)
{
    const auto coefficientsFor = [rate = processSpec.sampleRate] (RiseFallSeconds seconds) -> RiseFall {
        return { onePoleCoefficient (rate, seconds.rise), onePoleCoefficient (rate, seconds.fall) };
    };

    envelopeFollower = coefficientsFor (envelopeSeconds);
    gainGlide = coefficientsFor (gainSeconds);
    holdSamples = static_cast<int32_t> (processSpec.sampleRate * holdSeconds);
    reset();
}

// The levels are linear, to be compared with the envelope directly: -40 dB opens above 0.01 and
// starts the hold below about 0.0063.
void NoiseGate::setThreshold (float thresholdDb)
{
    enabled = thresholdDb > offThresholdDb;
    openLevel = juce::Decibels::decibelsToGain (thresholdDb);
    closeLevel = juce::Decibels::decibelsToGain (thresholdDb - hysteresisDb);
}

void NoiseGate::reset() noexcept
{
    envelope = 0.0f;
    gain = 1.0f;
    holdCounter = 0;
    open = true;
}

void NoiseGate::process (const juce::dsp::AudioBlock<float>& block) noexcept
{
    // Gain and state go back to open, so a gate switched on again starts at unity gain.
    if (! enabled)
    {
        gain = 1.0f;
        open = true;
        return;
    }

    const auto numChannels = block.getNumChannels();

    for (size_t i = 0; i < block.getNumSamples(); ++i)
    {
        auto peak = 0.0f;

        for (size_t channel = 0; channel < numChannels; ++channel)
            peak = std::max (peak, std::abs (block.getChannelPointer (channel)[i]));

        envelope = envelopeFollower.next (envelope, peak);
        advanceOpenState();
        gain = gainGlide.next (gain, open ? 1.0f : 0.0f);

        // Zero does not trap the gain: at 48 kHz the first opening step is about 0.014, far above
        // this limit.
        if (gain < silentGain)
            gain = 0.0f;

        for (size_t channel = 0; channel < numChannels; ++channel)
            block.getChannelPointer (channel)[i] *= gain;
    }
}

void NoiseGate::advanceOpenState() noexcept
{
    if (open)
    {
        // Any sample at or above the close level refills the hold. After a reset the counter is 0,
        // so a silent start closes on its first sample.
        if (envelope < closeLevel)
        {
            if (holdCounter > 0)
                --holdCounter;
            else
                open = false;
        }
        else
        {
            holdCounter = holdSamples;
        }
    }
    else if (envelope > openLevel)
    {
        open = true;
        holdCounter = holdSamples;
    }
}

} // namespace amp_dsp
