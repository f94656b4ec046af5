#include "processor/AmpDspState.h"

#include "processor/RawParameterValues.h"

#include <algorithm>
#include <cmath>

namespace amp_dsp
{
namespace
{
constexpr double inputRampSeconds = 0.015;

// At or below this threshold the gate is switched off; the parameter's floor lies below it.
constexpr float gateOffThresholdDb = -79.5f;
constexpr float gateHysteresisDb = 4.0f;
constexpr float gateEnvelopeRiseSeconds = 0.001f;
constexpr float gateEnvelopeFallSeconds = 0.04f;
constexpr float gateOpeningSeconds = 0.0015f;
constexpr float gateClosingSeconds = 0.09f;
constexpr double gateHoldSeconds = 0.035;

// A closing gate stops here instead of creeping through the denormal range.
constexpr float gateSilentGain = 1.0e-7f;

float onePoleCoefficient (double rate, float seconds)
{
    return std::exp (-1.0f / (static_cast<float> (rate) * seconds));
}
} // namespace

AmpDspState::AmpDspState (std::unique_ptr<AmpEngine> ampEngine)
    : engine (std::move (ampEngine)),
      engineStage (engine.get())
{
    cabinet.selectStockCab (DualIRLoader::Slot::A, stockIndexA);
    cabinet.selectStockCab (DualIRLoader::Slot::B, stockIndexB);
}

void AmpDspState::prepare (const juce::dsp::ProcessSpec& hostSpec)
{
    spec = hostSpec;
    sampleRate = hostSpec.sampleRate;

    inputGain.reset (static_cast<int> (std::floor (sampleRate * inputRampSeconds)));
    inputGain.setCurrentAndTargetValue (juce::Decibels::decibelsToGain (inputGainDb));

    gateEnvAttack = onePoleCoefficient (sampleRate, gateEnvelopeRiseSeconds);
    gateEnvRelease = onePoleCoefficient (sampleRate, gateEnvelopeFallSeconds);
    gateGainAttack = onePoleCoefficient (sampleRate, gateOpeningSeconds);
    gateGainRelease = onePoleCoefficient (sampleRate, gateClosingSeconds);
    gateHoldSamples = static_cast<int32_t> (sampleRate * gateHoldSeconds);
    gateEnvelope = 0.0f;
    gateGain = 1.0f;
    gateHoldCounter = 0;
    gateOpen = true;

    engineStage.prepare (spec);
    cabinet.prepare (spec);
    post.prepare (spec);
}

void AmpDspState::release()
{
    gateEnvelope = 0.0f;
    gateGain = 1.0f;
    gateHoldCounter = 0;
    gateOpen = true;

    engineStage.release();
    cabinet.reset();
    post.reset();
}

void AmpDspState::setInputGain (float db)
{
    inputGainDb = clampParameter (db, -24.0f, 24.0f);
    inputGain.setTargetValue (juce::Decibels::decibelsToGain (inputGainDb));
}

void AmpDspState::setGateThreshold (float db)
{
    gateThresholdDb = clampParameter (db, -80.0f, -20.0f);
    gateOpenLevel = juce::Decibels::decibelsToGain (gateThresholdDb);
    gateCloseLevel = juce::Decibels::decibelsToGain (gateThresholdDb - gateHysteresisDb);
}

bool AmpDspState::isGateEnabled() const noexcept
{
    return gateThresholdDb > gateOffThresholdDb;
}

void AmpDspState::process (const juce::dsp::AudioBlock<float>& block)
{
    applyInputGainAndGate (block);
    engineStage.process (block);
    cabinet.process (block);
    post.process (block);
}

void AmpDspState::applyInputGainAndGate (const juce::dsp::AudioBlock<float>& block) noexcept
{
    const auto numChannels = block.getNumChannels();
    const auto gateEnabled = isGateEnabled();

    for (size_t i = 0; i < block.getNumSamples(); ++i)
    {
        const auto gain = inputGain.getNextValue();
        auto peak = 0.0f;

        for (size_t channel = 0; channel < numChannels; ++channel)
        {
            // A non-finite input sample (or one the gain overflows) would stay in the gate's
            // envelope and the oversamplers' filters for good.
            auto& sample = block.getChannelPointer (channel)[i];
            const auto scaled = sample * gain;
            sample = std::isfinite (scaled) ? scaled : 0.0f;
            peak = std::max (peak, std::abs (sample));
        }

        if (! gateEnabled)
        {
            gateGain = 1.0f;
            gateOpen = true;
            continue;
        }

        const auto envelopeCoefficient = peak > gateEnvelope ? gateEnvAttack : gateEnvRelease;
        gateEnvelope = gateEnvelope * envelopeCoefficient + (1.0f - envelopeCoefficient) * peak;

        if (gateOpen)
        {
            if (gateCloseLevel > gateEnvelope)
            {
                if (gateHoldCounter > 0)
                    --gateHoldCounter;
                else
                    gateOpen = false;
            }
            else
            {
                gateHoldCounter = gateHoldSamples;
            }
        }
        else if (gateEnvelope > gateOpenLevel)
        {
            gateOpen = true;
            gateHoldCounter = gateHoldSamples;
        }

        const auto target = gateOpen ? 1.0f : 0.0f;
        const auto gainCoefficient = target > gateGain ? gateGainAttack : gateGainRelease;
        gateGain = gainCoefficient * gateGain + (1.0f - gainCoefficient) * target;

        if (gateGain < gateSilentGain)
            gateGain = 0.0f;

        for (size_t channel = 0; channel < numChannels; ++channel)
            block.getChannelPointer (channel)[i] *= gateGain;
    }
}

int32_t AmpDspState::latencyInSamples() const noexcept
{
    return engineStage.latencyForChoice (engineStage.activeModeIndex.load(), engineStage.activeFactorIndex.load());
}

} // namespace amp_dsp
