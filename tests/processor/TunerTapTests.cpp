#include "tests/processor/ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;
constexpr int muteRampSamples = 480; // 10 ms

// Runs `numBlocks` blocks of a sine through the processor and returns the output, all blocks in a row.
juce::AudioBuffer<float> play (juce::AudioProcessor& processor, int numBlocks, double frequency, float amplitude, int& position)
{
    juce::AudioBuffer<float> output (2, numBlocks * blockSize);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;

    for (int i = 0; i < numBlocks; ++i)
    {
        gravlok_test::fillSine (block, frequency, rate, amplitude, position);
        position += blockSize;
        processor.processBlock (block, midi);
        for (int channel = 0; channel < 2; ++channel)
            output.copyFrom (channel, i * blockSize, block, channel, 0, blockSize);
    }

    return output;
}

float peakFrom (const juce::AudioBuffer<float>& buffer, int start)
{
    auto peak = 0.0f;
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        peak = std::max (peak, buffer.getMagnitude (channel, start, buffer.getNumSamples() - start));
    return peak;
}

TEST (TunerTap, MutingSilencesTheOutputWhileShownAndFadesBackWhenHidden)
{
    gravlok_test::ProcessorWithTestEngine processor;
    processor->prepareToPlay (rate, blockSize);
    auto& tuner = processor->getTuner();
    ASSERT_TRUE (tuner.isMutingWhileShown()) << "muting is on by default";

    int position = 0;
    ASSERT_GT (peakFrom (play (*processor, 8, 220.0, 0.3f, position), 0), 0.05f);

    tuner.setShown (true);
    const auto shown = play (*processor, 20, 220.0, 0.3f, position);
    EXPECT_GT (peakFrom (shown, 0), 0.0f) << "the output fades out rather than stopping dead";
    EXPECT_EQ (peakFrom (shown, muteRampSamples), 0.0f);

    tuner.setShown (false);
    const auto hidden = play (*processor, 8, 220.0, 0.3f, position);
    EXPECT_GT (peakFrom (hidden, muteRampSamples), 0.05f);
}

TEST (TunerTap, ShownBeforePlayingIsSilentFromTheFirstSample)
{
    gravlok_test::ProcessorWithTestEngine processor;
    processor->getTuner().setShown (true);
    processor->prepareToPlay (rate, blockSize);

    int position = 0;
    EXPECT_EQ (peakFrom (play (*processor, 8, 220.0, 0.3f, position), 0), 0.0f);
}

TEST (TunerTap, WithoutMutingTheOutputIsExactlyWhatItIsWithTheTunerHidden)
{
    gravlok_test::ProcessorWithTestEngine hidden, shown;
    shown->getTuner().setMuteWhileShown (false);
    shown->getTuner().setShown (true);
    hidden->prepareToPlay (rate, blockSize);
    shown->prepareToPlay (rate, blockSize);

    int hiddenPosition = 0, shownPosition = 0;
    const auto reference = play (*hidden, 40, 110.0, 0.3f, hiddenPosition);
    const auto output = play (*shown, 40, 110.0, 0.3f, shownPosition);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < reference.getNumSamples(); ++i)
            ASSERT_EQ (output.getSample (channel, i), reference.getSample (channel, i))
                << "channel " << channel << " sample " << i;
}

TEST (TunerTap, ReadsTheInputAfterTheGainAndBeforeTheGate)
{
    // A note at -46 dBFS with the input gain at +6 dB and the gate at -20 dB: the gate keeps the
    // note from the output, the tuner still hears it.
    gravlok_test::ProcessorWithTestEngine processor;
    gravlok_test::setParameter (processor->apvts, "gate_threshold", -20.0f);
    gravlok_test::setParameter (processor->apvts, "input_gain", 6.0f);
    processor->prepareToPlay (rate, blockSize);
    auto& tuner = processor->getTuner();
    EXPECT_FALSE (tuner.readPitch().valid) << "hidden, the tuner reads nothing";

    tuner.setMuteWhileShown (false);
    tuner.setShown (true);
    int position = 0;
    amp_dsp::PitchEstimate estimate;

    // About 30 readings a second, as the window's timer takes them.
    for (int reading = 0; reading < 30; ++reading)
    {
        const auto output = play (*processor, 6, 146.83, 0.005f, position);
        if (reading > 20)
        {
            EXPECT_LT (peakFrom (output, 0), 1.0e-5f) << "the gate is closed";
        }
        estimate = tuner.readPitch();
    }

    ASSERT_TRUE (estimate.valid);
    EXPECT_NEAR (1200.0 * std::log2 (estimate.frequencyHz / 146.83), 0.0, 0.2);
}

TEST (TunerTap, StartsAfreshAfterFallingBehindAndAfterBeingHidden)
{
    gravlok_test::ProcessorWithTestEngine processor;
    processor->prepareToPlay (rate, blockSize);
    auto& tuner = processor->getTuner();
    tuner.setShown (true);

    // Far more than the FIFO holds without a read: the samples that do not fit are dropped, and
    // the reading that follows neither mixes the two sides of the gap nor claims a note.
    int position = 0;
    play (*processor, 2 * amp_dsp::TunerTap::fifoCapacity / blockSize, 82.41, 0.3f, position);
    EXPECT_FALSE (tuner.readPitch().valid);

    amp_dsp::PitchEstimate estimate;
    for (int reading = 0; reading < 30; ++reading)
    {
        play (*processor, 6, 82.41, 0.3f, position);
        estimate = tuner.readPitch();
    }
    ASSERT_TRUE (estimate.valid);
    EXPECT_NEAR (1200.0 * std::log2 (estimate.frequencyHz / 82.41), 0.0, 0.2);

    // Hidden, nothing is captured; shown again, the old note is forgotten.
    tuner.setShown (false);
    EXPECT_FALSE (tuner.readPitch().valid);
    play (*processor, 30, 82.41, 0.3f, position);
    tuner.setShown (true);
    EXPECT_FALSE (tuner.readPitch().valid);
}

} // namespace
