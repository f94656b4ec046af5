/*
 * Drives a slice of audio in place through a fixed chain and forwards parameter values to the
 * stage that uses them. The input gain and its peak are computed here; the remaining stages do
 * their own work behind short forwarding calls. Prepare must come before process, and startBlock
 * runs once ahead of a host block's slices, so an oversampling request waits for the next block.
 * The input peak builds up across slices until takeInputPeak collects it.
 */
#include "processor/AmpDspState.h"

#include "dsp/common/NonFinite.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace amp_dsp
{
namespace
{
// The ramp length is floored to whole samples: at 44.1 kHz, 661.5 becomes 661.
constexpr double inputRampSeconds = 0.015;
} // namespace

AmpDspState::AmpDspState (std::unique_ptr<AmpEngine> ampEngine)
    : engineStage (std::move (ampEngine))
{
    setGateThreshold (commonParameter::gateThreshold.defaultValue);
    cabinet.selectStockCab (DualIRLoader::Slot::A, static_cast<int> (commonParameter::irAStock.defaultValue));
    cabinet.selectStockCab (DualIRLoader::Slot::B, static_cast<int> (commonParameter::irBStock.defaultValue));
}

void AmpDspState::prepare (const juce::dsp::ProcessSpec& hostSpec)
{
    preparedSpec = hostSpec;
    sampleRate = hostSpec.sampleRate;

    // The new ramp length is set first, then the gain jumps to the stored decibel value, so
    // playback starts at the chosen level instead of gliding to it.
    inputGain.reset (static_cast<int> (std::floor (sampleRate * inputRampSeconds)));
    inputGain.setCurrentAndTargetValue (juce::Decibels::decibelsToGain (inputGainDb));

    gate.prepare (preparedSpec);
    engineStage.prepare (preparedSpec);
    cabinet.prepare (preparedSpec);
    post.prepare (preparedSpec);
    tuner.prepare (sampleRate);
}

void AmpDspState::reset()
{
    // The input gain ramp, the collected peak and the tuner keep their state here.
    gate.reset();
    engineStage.reset();
    cabinet.reset();
    post.reset();
}

void AmpDspState::restart()
{
    inputGain.setCurrentAndTargetValue (inputGain.getTargetValue());
    gate.reset();
    engineStage.restart();
    cabinet.reset();
    post.restart();
}

void AmpDspState::setInputGain (float db)
{
    // The clamped decibels are kept so that prepare can rebuild the gain; the linear target is
    // approached over the ramp.
    inputGainDb = commonParameter::inputGain.clamp (db);
    inputGain.setTargetValue (juce::Decibels::decibelsToGain (inputGainDb));
}

void AmpDspState::setGateThreshold (float db)
{
    gate.setThreshold (commonParameter::gateThreshold.clamp (db));
}

void AmpDspState::setPostHighPass (float hz)
{
    post.setHighPassFrequency (hz);
}

void AmpDspState::setPostLowPass (float hz)
{
    post.setLowPassFrequency (hz);
}

void AmpDspState::setOutputLevel (float db)
{
    post.setOutputLevel (db);
}

bool AmpDspState::isPrepared() const noexcept
{
    return engineStage.isPrepared();
}

void AmpDspState::requestOversamplingFactor (int32_t factorIndex) noexcept
{
    engineStage.requestFactorIndex (factorIndex);
}

void AmpDspState::requestOversamplingMode (int32_t modeIndex) noexcept
{
    engineStage.requestModeIndex (modeIndex);
}

void AmpDspState::startBlock()
{
    engineStage.applyRequestedChoice();
}

bool AmpDspState::hasEngine() const noexcept
{
    return engineStage.hasEngine();
}

void AmpDspState::setEngineParameter (size_t index, float value)
{
    engineStage.setEngineParameter (index, value);
}

float AmpDspState::getSagDb() const
{
    return engineStage.getSagDb();
}

void AmpDspState::process (const juce::dsp::AudioBlock<float>& block, Input input)
{
    const auto oneInputChannel = input == Input::firstChannel;
    // Both cases are views of the caller's samples, so the stages below write straight into the
    // block.
    const auto inputBlock = oneInputChannel ? block.getSingleChannelBlock (0) : block;
    inputPeak = std::max (inputPeak, applyInputGain (inputBlock));
    tuner.capture (inputBlock);
    gate.process (inputBlock);
    engineStage.process (inputBlock);

    // The other channels still hold unprocessed input at this point, so the engine's output must
    // overwrite them before the cabinet reads them.
    if (oneInputChannel)
        for (size_t channel = 1; channel < block.getNumChannels(); ++channel)
            block.getSingleChannelBlock (channel).copyFrom (inputBlock);

    cabinet.process (block);
    post.process (block);
}

float AmpDspState::applyInputGain (const juce::dsp::AudioBlock<float>& block) noexcept
{
    const auto numChannels = block.getNumChannels();
    float peak = 0.0f;

    for (size_t i = 0; i < block.getNumSamples(); ++i)
    {
        // Drawn once per sample and shared by the channels; drawing it per channel would run the
        // ramp twice as fast in stereo and give the sides different gains.
        const auto gain = inputGain.getNextValue();

        // A non-finite input sample (or one the gain overflows) would stay in the gate's envelope
        // and the oversamplers' filters for good.
        for (size_t channel = 0; channel < numChannels; ++channel)
        {
            auto& sample = block.getChannelPointer (channel)[i];
            const auto scaled = sample * gain;
            sample = finiteOrZero (scaled);
            peak = std::max (peak, std::abs (sample));
        }
    }

    return peak;
}

float AmpDspState::takeInputPeak() noexcept
{
    // Reading also clears, without synchronisation, so call it on the thread that runs process.
    return std::exchange (inputPeak, 0.0f);
}

int32_t AmpDspState::latencyInSamples() const noexcept
{
    // Uses the active choice, not a requested one that startBlock has yet to adopt.
    return engineStage.latencyForChoice (engineStage.getActiveModeIndex(), engineStage.getActiveFactorIndex());
}

int32_t AmpDspState::longestLatency() const noexcept
{
    int32_t longest = 0;

    // Covers every combination, so a delay sized from the result still fits after the oversampling
    // choice changes.
    for (int32_t mode = 0; mode < OversampledEngine::numModes; ++mode)
        for (int32_t factor = 0; factor < OversampledEngine::numFactors; ++factor)
            longest = std::max (longest, latencyForChoice (mode, factor));

    return longest;
}

int32_t AmpDspState::latencyForChoice (int32_t modeIndex, int32_t factorIndex) const noexcept
{
    return engineStage.latencyForChoice (modeIndex, factorIndex);
}

} // namespace amp_dsp
