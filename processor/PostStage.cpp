#include "processor/PostStage.h"

#include "dsp/common/AudioDefaults.h"
#include "dsp/common/NonFinite.h"
#include "processor/CommonParameters.h"

#include <algorithm>
#include <cmath>

namespace amp_dsp
{
namespace
{
constexpr float dcBlockerHz = 12.0f;
constexpr float butterworthResonance = 0.70710678f;
constexpr double cutoffGlideSeconds = 0.02;
constexpr double gainRampSeconds = 0.015;

// The filters' lowest usable corners and the highest, as a fraction of the rate.
constexpr float lowestHighPassHz = 20.0f;
constexpr float lowestLowPassHz = 200.0f;
constexpr double highestCutoffRatio = 0.45;
} // namespace

void PostStage::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = usableSampleRate (spec.sampleRate);

    // The filters take their rate from the spec; it must be the rate used for the corners.
    auto filterSpec = spec;
    filterSpec.sampleRate = sampleRate;

    dcBlocker.prepare (filterSpec);
    dcBlocker.setType (juce::dsp::StateVariableTPTFilterType::highpass);
    dcBlocker.setCutoffFrequency (dcBlockerHz);
    dcBlocker.setResonance (butterworthResonance);

    highPass.prepare (filterSpec);
    highPass.setType (juce::dsp::StateVariableTPTFilterType::highpass);
    highPass.setResonance (butterworthResonance);

    lowPass.prepare (filterSpec);
    lowPass.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
    lowPass.setResonance (butterworthResonance);

    hpfSmoothed.reset (static_cast<int> (std::floor (sampleRate * cutoffGlideSeconds)));
    lpfSmoothed.reset (static_cast<int> (std::floor (sampleRate * cutoffGlideSeconds)));
    hpfSmoothed.setCurrentAndTargetValue (hpfHz);
    lpfSmoothed.setCurrentAndTargetValue (lpfHz);

    outputGain.reset (static_cast<int> (std::floor (sampleRate * gainRampSeconds)));
    outputGain.setCurrentAndTargetValue (juce::Decibels::decibelsToGain (outputDb));

    setCutoffs (hpfHz, lpfHz);
    reset();
}

void PostStage::setHighPassFrequency (float hz)
{
    hpfHz = commonParameter::postHpf.clamp (hz);
    hpfSmoothed.setTargetValue (hpfHz);
}

void PostStage::setLowPassFrequency (float hz)
{
    lpfHz = commonParameter::postLpf.clamp (hz);
    lpfSmoothed.setTargetValue (lpfHz);
}

void PostStage::setOutputLevel (float db)
{
    outputDb = commonParameter::outputLevel.clamp (db);
    outputGain.setTargetValue (juce::Decibels::decibelsToGain (outputDb));
}

void PostStage::setCutoffs (float highPassHz, float lowPassHz)
{
    const auto highest = static_cast<float> (highestCutoffRatio * sampleRate);
    highPass.setCutoffFrequency (highPassHz < lowestHighPassHz ? lowestHighPassHz : std::min (highest, highPassHz));
    lowPass.setCutoffFrequency (lowPassHz < lowestLowPassHz ? lowestLowPassHz : std::min (highest, lowPassHz));
}

void PostStage::process (const juce::dsp::AudioBlock<float>& block) noexcept
{
    const auto numSamples = block.getNumSamples();
    const auto numChannels = block.getNumChannels();

    for (size_t start = 0; start < numSamples; start += chunkLength)
    {
        const auto length = std::min (chunkLength, numSamples - start);
        setCutoffs (hpfSmoothed.skip (static_cast<int> (length)), lpfSmoothed.skip (static_cast<int> (length)));

        // The three filters and the gain sample by sample, each channel through all of them in
        // turn: the filters' recurrences and the two channels' then overlap, where a block per
        // filter and channel would wait on one recurrence at a time. A non-finite sample is
        // taken as 0 before it can stay in a filter's state.
        auto chunk = block.getSubBlock (start, length);
        for (size_t i = 0; i < length; ++i)
        {
            const auto gain = outputGain.getNextValue();

            for (size_t channel = 0; channel < numChannels; ++channel)
            {
                auto& sample = chunk.getChannelPointer (channel)[i];
                const auto index = static_cast<int> (channel);
                const auto input = finiteOrZero (sample);
                const auto filtered =
                    lowPass.processSample (index, highPass.processSample (index, dcBlocker.processSample (index, input)));
                const auto out = gain * filtered;
                sample = finiteOrZero (out);
            }
        }

        // As each filter does after a block of its own: states in the denormal range go to 0.
        dcBlocker.snapToZero();
        highPass.snapToZero();
        lowPass.snapToZero();
    }
}

void PostStage::restart()
{
    hpfSmoothed.setCurrentAndTargetValue (hpfHz);
    lpfSmoothed.setCurrentAndTargetValue (lpfHz);
    outputGain.setCurrentAndTargetValue (juce::Decibels::decibelsToGain (outputDb));
    setCutoffs (hpfHz, lpfHz);
    reset();
}

void PostStage::reset()
{
    dcBlocker.reset();
    highPass.reset();
    lowPass.reset();
}

} // namespace amp_dsp
