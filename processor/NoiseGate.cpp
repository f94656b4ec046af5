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
constexpr float envelopeRiseSeconds = 0.001f;
constexpr float envelopeFallSeconds = 0.04f;
constexpr float openingSeconds = 0.0015f;
constexpr float closingSeconds = 0.09f;
constexpr double holdSeconds = 0.035;

// A closing gate stops here instead of creeping through the denormal range.
constexpr float silentGain = 1.0e-7f;

float onePoleCoefficient (double rate, float seconds)
{
    return std::exp (-1.0f / (static_cast<float> (rate) * seconds));
}
} // namespace

void NoiseGate::prepare (const juce::dsp::ProcessSpec& spec)
{
    envelopeAttack = onePoleCoefficient (spec.sampleRate, envelopeRiseSeconds);
    envelopeRelease = onePoleCoefficient (spec.sampleRate, envelopeFallSeconds);
    gainAttack = onePoleCoefficient (spec.sampleRate, openingSeconds);
    gainRelease = onePoleCoefficient (spec.sampleRate, closingSeconds);
    holdSamples = static_cast<int32_t> (spec.sampleRate * holdSeconds);
    reset();
}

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

        const auto envelopeCoefficient = peak > envelope ? envelopeAttack : envelopeRelease;
        envelope = envelope * envelopeCoefficient + (1.0f - envelopeCoefficient) * peak;

        advanceOpenState();

        const auto target = open ? 1.0f : 0.0f;
        const auto gainCoefficient = target > gain ? gainAttack : gainRelease;
        gain = gainCoefficient * gain + (1.0f - gainCoefficient) * target;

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
