#include "processor/TunerTap.h"

namespace amp_dsp
{
namespace
{
constexpr double muteRampSeconds = 0.01;
} // namespace

TunerTap::TunerTap()
    : fifoSamples (static_cast<size_t> (fifoCapacity), 0.0f)
{
}

void TunerTap::prepare (double sampleRate)
{
    outputGain.reset (sampleRate, muteRampSeconds);
    outputGain.setCurrentAndTargetValue (isShown() && isMutingWhileShown() ? 0.0f : 1.0f);

    preparedRate.store (sampleRate);
    preparation.fetch_add (1);
}

void TunerTap::capture (const juce::dsp::AudioBlock<float>& block) noexcept
{
    if (! shown.load (std::memory_order_relaxed))
        return;

    const auto numSamples = static_cast<int> (block.getNumSamples());
    const auto numChannels = block.getNumChannels();
    if (numSamples == 0 || numChannels == 0)
        return;

    int start1, size1, start2, size2;
    fifo.prepareToWrite (numSamples, start1, size1, start2, size2);
    if (size1 + size2 < numSamples)
        overflowed.store (true);

    const auto channelShare = 1.0f / static_cast<float> (numChannels);
    const auto copyMean = [&] (int fifoStart, int blockStart, int count)
    {
        for (int i = 0; i < count; ++i)
        {
            auto sum = 0.0f;
            for (size_t channel = 0; channel < numChannels; ++channel)
                sum += block.getChannelPointer (channel)[blockStart + i];
            fifoSamples[static_cast<size_t> (fifoStart + i)] = sum * channelShare;
        }
    };

    copyMean (start1, 0, size1);
    copyMean (start2, size1, size2);
    fifo.finishedWrite (size1 + size2);
}

void TunerTap::muteWhileShown (const juce::dsp::AudioBlock<float>& block) noexcept
{
    const auto mute = shown.load (std::memory_order_relaxed) && muting.load (std::memory_order_relaxed);
    outputGain.setTargetValue (mute ? 0.0f : 1.0f);

    if (! outputGain.isSmoothing())
    {
        if (mute)
            block.clear();
        return;
    }

    for (size_t i = 0; i < block.getNumSamples(); ++i)
    {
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
    const auto rate = preparedRate.load();
    if (rate <= 0.0)
        return {};

    const auto currentPreparation = preparation.load();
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

    readerSawShown = nowShown;
    if (! nowShown)
        return {};

    int start1, size1, start2, size2;
    fifo.prepareToRead (fifo.getNumReady(), start1, size1, start2, size2);
    detector.push (fifoSamples.data() + start1, size1);
    detector.push (fifoSamples.data() + start2, size2);
    fifo.finishedRead (size1 + size2);

    return detector.estimate();
}

void TunerTap::discardCaptured() noexcept
{
    fifo.finishedRead (fifo.getNumReady());
}

} // namespace amp_dsp
