/*
 * Copies the shown tuner's input from the audio path into a FIFO as mono, and fades the output to
 * silence if muting is on. readPitch, on the reading side, empties the FIFO into the pitch
 * detector and returns its estimate. A preparation count, the sample rate and an overflow flag
 * tell the reader when to start the detector afresh.
 */
#include "processor/TunerTap.h"

namespace amp_dsp
{
namespace
{
constexpr double muteRampSeconds = 0.01;
} // namespace

TunerTap::TunerTap() = default;

void TunerTap::prepare (double sampleRate)
{
    outputGain.reset (sampleRate, muteRampSeconds);
    // Sets the gain at its final value, so playback starts muted or open without a ramp.
    outputGain.setCurrentAndTargetValue (isShown() && isMutingWhileShown() ? 0.0f : 1.0f);

    preparedRate.store (sampleRate);
    // Counts up even at an unchanged rate, so readPitch also notices a second preparation at the
    // same rate.
    preparation.store (preparation.load() + 1);
}

void TunerTap::capture (const juce::dsp::AudioBlock<float>& block) noexcept
{
    if (! shown.load())
        return;

    const auto numSamples = block.getNumSamples();
    const auto numChannels = block.getNumChannels();
    if (numSamples == 0 || numChannels == 0)
        return;

    // Averaging keeps the mono sum within the channels' own range: 0.5 and 0.3 give 0.4.
    const auto channelShare = 1.0f / static_cast<float> (numChannels);
    const auto written = fifo.push (numSamples,
                                    [&] (float* destination, size_t first, size_t count)
                                    {
                                        for (size_t i = 0; i < count; ++i)
                                        {
                                            auto sum = 0.0f;
                                            for (size_t channel = 0; channel < numChannels; ++channel)
                                                sum += block.getChannelPointer (channel)[first + i];
                                            destination[i] = sum * channelShare;
                                        }
                                    });

    // Samples that did not fit are lost, so the reader must not join what comes before and after
    // them.
    if (written < numSamples)
        overflowed.store (true);
}

void TunerTap::muteWhileShown (const juce::dsp::AudioBlock<float>& block) noexcept
{
    const auto mute = shown.load() && muting.load();
    outputGain.setTargetValue (mute ? 0.0f : 1.0f);

    // Once the ramp has ended the gain is exactly 0 or 1, so the block is cleared or left as it
    // is.
    if (! outputGain.isSmoothing())
    {
        if (mute)
            block.clear();
        return;
    }

    for (size_t i = 0; i < block.getNumSamples(); ++i)
    {
        // Advanced once per sample frame, outside the channel loop, so that the channels share one
        // gain and the ramp keeps its length.
        const auto gain = outputGain.getNextValue();
        for (size_t channel = 0; channel < block.getNumChannels(); ++channel)
            block.getChannelPointer (channel)[i] *= gain;
    }
}

void TunerTap::setShown (bool shouldBeShown) noexcept
{
    shown.store (shouldBeShown);
}

bool TunerTap::isShown() const noexcept
{
    return shown.load();
}

void TunerTap::setMuteWhileShown (bool shouldMute) noexcept
{
    muting.store (shouldMute);
}

bool TunerTap::isMutingWhileShown() const noexcept
{
    return muting.load();
}

PitchEstimate TunerTap::readPitch()
{
    // Read once and stored below from this copy, so a preparation that arrives during the call
    // still differs at the next one.
    const auto currentPreparation = preparation.load();
    const auto rate = preparedRate.load();
    if (rate <= 0.0)
        return {};

    const auto nowShown = isShown();

    // What the FIFO holds from before a preparation, from an earlier showing, or from before a
    // gap where the reader fell behind, does not continue the note the detector has.
    const auto gap = overflowed.exchange (false);
    if (rate != detectorRate || currentPreparation != readerPreparation || (nowShown && ! readerSawShown) || gap)
    {
        if (rate != detectorRate)
        {
            detector.prepare (rate);
            detectorRate = rate;
        }

        detector.reset();
        discardCaptured();
        readerPreparation = currentPreparation;
    }

    // Recorded while hidden too, so that the next showing counts as a new one and drops old
    // samples.
    readerSawShown = nowShown;
    if (! nowShown)
        return {};

    fifo.popAll ([this] (const float* samples, size_t count) { detector.push (samples, static_cast<int> (count)); });

    return detector.estimate();
}

void TunerTap::discardCaptured() noexcept
{
    fifo.discardAll();
}

} // namespace amp_dsp
