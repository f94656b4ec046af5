/*
 * Feeds sine and silent blocks through a processor and checks what getReadings().take() then
 * reports: peaks, clip flags, block timing and sag. The processor tests set their parameters,
 * prepare at 48 kHz with 512-sample blocks, process, and then take a snapshot; one test publishes
 * hand-made readings instead, to reach values exactly at and just above full scale. Taking changes
 * state: peaks and audio time start again, while clip flags stay until cleared, so the place of
 * each take() decides what the next snapshot covers.
 */
#include "tests/processor/ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

namespace
{
using gravlok_test::ProcessorWithTestEngine;
using gravlok_test::setParameter;
using Snapshot = amp_ui::ProcessorReadings::Snapshot;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// Levels are compared in decibels so that one tolerance fits all of them: 0.01 dB is about 0.12 %
// of the gain, loud or quiet. A gain of 0 gives minus infinity, so the silent cases compare the
// plain values.
float decibels (float gain)
{
    return 20.0f * std::log10 (gain);
}

// Takes the largest absolute sample of all channels, so a negative crest counts as much as a
// positive one.
float peakOf (const juce::AudioBuffer<float>& buffer)
{
    float peak = 0.0f;

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        peak = std::max (peak, buffer.getMagnitude (channel, 0, buffer.getNumSamples()));

    return peak;
}

// One block of a 997 Hz sine (no whole number of cycles, so the peak falls between the
// sine's crests) through the processor; returns what came out.
juce::AudioBuffer<float> processSine (juce::AudioProcessor& processor, float amplitude)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    gravlok_test::fillSine (buffer, 997.0, sampleRate, amplitude);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    return buffer;
}

void processSilence (juce::AudioProcessor& processor, int numBlocks)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (int i = 0; i < numBlocks; ++i)
    {
        // processBlock works in place, so the buffer must be cleared each time, or the last
        // block's output would become the next one's input.
        buffer.clear();
        processor.processBlock (buffer, midi);
    }
}

TEST (Readings, TheInputPeakIsTheLevelAfterTheInputGain)
{
    struct Case
    {
        float inputGainDb, amplitude;
    };
    // The expected peaks are about 0.5, 0.5, 0.23 and 1.98 (0.125 times 15.85 for 24 dB), so only
    // the last case goes beyond full scale and must set the clip flag.
    const Case cases[] = { { 0.0f, 0.5f }, { 6.0f, 0.25f }, { -12.0f, 0.9f }, { 24.0f, 0.125f } };

    for (const auto& c : cases)
    {
        ProcessorWithTestEngine processor;
        setParameter (processor->apvts, "input_gain", c.inputGainDb);
        processor->prepareToPlay (sampleRate, blockSize);

        juce::AudioBuffer<float> input (2, blockSize);
        gravlok_test::fillSine (input, 997.0, sampleRate, c.amplitude);
        const auto expected = peakOf (input) * juce::Decibels::decibelsToGain (c.inputGainDb);

        processSine (*processor, c.amplitude);
        const auto snapshot = processor->getReadings().take();

        EXPECT_NEAR (decibels (snapshot.inputPeak), decibels (expected), 0.01f) << c.inputGainDb << " dB";
        EXPECT_EQ (snapshot.inputClipped, expected > 1.0f) << c.inputGainDb << " dB";
    }
}

TEST (Readings, TheInputPeakIsTakenBeforeTheGate)
{
    ProcessorWithTestEngine processor;
    setParameter (processor->apvts, "gate_threshold", -20.0f);
    processor->prepareToPlay (sampleRate, blockSize);

    // The gate starts open; after 35 ms of hold it closes with a 90 ms time constant, and is
    // shut (its gain exactly 0) after about 1.5 s.
    processSilence (*processor, 180);
    // 180 blocks of 512 samples last 1.92 s, enough for the gate to shut. This take drops what
    // they gathered, so that the next snapshot covers the sine block alone.
    processor->getReadings().take();

    // At -26 dB the signal stays below the gate's opening level.
    const auto output = processSine (*processor, 0.05f);
    const auto snapshot = processor->getReadings().take();

    // Next to no output together with a full input peak shows that the peak is measured ahead of
    // the gate; measured behind it, the peak would be as small as the output.
    EXPECT_LT (peakOf (output), 0.001f) << "the gate stayed shut";
    EXPECT_NEAR (decibels (snapshot.inputPeak), decibels (0.05f), 0.01f);
    EXPECT_FLOAT_EQ (snapshot.outputPeak, peakOf (output));
}

TEST (Readings, TheOutputPeakIsWhatTheHostReceivesAndAClipIsAnySampleBeyondFullScale)
{
    int clippedCases = 0;

    for (const auto outputDb : { -12.0f, 0.0f, 6.0f, 12.0f, 24.0f })
    {
        ProcessorWithTestEngine processor;
        setParameter (processor->apvts, "output_level", outputDb);
        processor->prepareToPlay (sampleRate, blockSize);

        const auto output = processSine (*processor, 0.5f);
        const auto snapshot = processor->getReadings().take();
        const auto expected = peakOf (output);

        EXPECT_NEAR (decibels (snapshot.outputPeak), decibels (expected), 0.01f) << outputDb << " dB";
        EXPECT_EQ (snapshot.outputClipped, expected > 1.0f) << outputDb << " dB, peak " << expected;
        clippedCases += snapshot.outputClipped ? 1 : 0;
    }

    // The flag checks in the loop would also hold if no case clipped or all five did, so both
    // outcomes must occur.
    EXPECT_GT (clippedCases, 0);
    EXPECT_LT (clippedCases, 5);
}

TEST (Readings, PeaksGatherUntilTakenAndClipFlagsStayUntilCleared)
{
    ProcessorWithTestEngine processor;
    setParameter (processor->apvts, "output_level", 24.0f);
    processor->prepareToPlay (sampleRate, blockSize);

    // The loud block comes first, so the two quieter ones after it would lower the reading if the
    // latest block replaced the peak instead of the maximum being kept.
    const auto loud = peakOf (processSine (*processor, 0.5f));
    processSine (*processor, 0.01f);
    processSilence (*processor, 1);

    auto snapshot = processor->getReadings().take();
    EXPECT_FLOAT_EQ (snapshot.outputPeak, loud) << "the loudest block since the last take";
    EXPECT_TRUE (snapshot.outputClipped);

    processSilence (*processor, 1);
    snapshot = processor->getReadings().take();
    EXPECT_LT (snapshot.outputPeak, 0.01f) << "taken peaks start again: only the filters' tail is left";
    EXPECT_TRUE (snapshot.outputClipped) << "latched";

    processor->getReadings().clearOutputClip();
    // The block after the clear stays below full scale, so it must not raise the flag again.
    processSilence (*processor, 1);
    EXPECT_FALSE (processor->getReadings().take().outputClipped);
}

TEST (Readings, ExactlyFullScaleIsNoClip)
{
    amp_ui::ProcessorReadings readings;
    readings.publish ({ .inputPeak = 1.0f, .outputPeak = 1.0f });
    auto snapshot = readings.take();
    EXPECT_FALSE (snapshot.inputClipped);
    EXPECT_FALSE (snapshot.outputClipped);

    // The next float above 1, about 1.00000012. Each publish puts one side over, and the later 0.5
    // for the input must not undo the flag that the earlier publish raised.
    const auto justOver = std::nextafter (1.0f, 2.0f);
    readings.publish ({ .inputPeak = justOver, .outputPeak = 0.5f });
    readings.publish ({ .inputPeak = 0.5f, .outputPeak = justOver });
    snapshot = readings.take();
    EXPECT_TRUE (snapshot.inputClipped);
    EXPECT_TRUE (snapshot.outputClipped);

    // The two flags are cleared apart from each other: the output's stays, although a take has
    // already read it.
    readings.clearInputClip();
    snapshot = readings.take();
    EXPECT_FALSE (snapshot.inputClipped);
    EXPECT_TRUE (snapshot.outputClipped);
}

TEST (Readings, ASilentBlockReportsItsDurationASmallLoadAndTheSag)
{
    ProcessorWithTestEngine processor;
    processor.engine->sagReading = -2.5f;
    processor->prepareToPlay (sampleRate, blockSize);
    const auto before = std::chrono::steady_clock::now();
    processSilence (*processor, 1);
    const std::chrono::duration<double> wholeCall = std::chrono::steady_clock::now() - before;

    const auto snapshot = processor->getReadings().take();
    // 512 samples at 48 kHz last about 10.67 ms; the tolerance is one nanosecond.
    EXPECT_NEAR (snapshot.audioSeconds, blockSize / sampleRate, 1.0e-9);
    // The block's own time, however fast or busy the machine: more than nothing, and no more
    // than the call around it took.
    EXPECT_GT (snapshot.busySeconds, 0.0);
    EXPECT_LE (snapshot.busySeconds, wholeCall.count());
    EXPECT_DOUBLE_EQ (snapshot.load(), snapshot.busySeconds / snapshot.audioSeconds);
    EXPECT_EQ (snapshot.inputPeak, 0.0f);
    EXPECT_EQ (snapshot.outputPeak, 0.0f);
    EXPECT_EQ (snapshot.sagDb, -2.5f);
    EXPECT_EQ (processor->getSagDb(), -2.5f);

    // With no audio gathered the quotient would be 0 / 0, so load() has to give 0 here.
    EXPECT_EQ (processor->getReadings().take().load(), 0.0) << "no audio since the last take";
}

} // namespace
