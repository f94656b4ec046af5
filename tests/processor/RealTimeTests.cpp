#include "tests/processor/ProcessorTestSupport.h"
#include "tests/support/HeapCallCounter.h"

#include <gtest/gtest.h>

namespace
{
constexpr int blockSize = 128;

// Processes one host block of `length` samples and returns how many heap allocations it made.
std::size_t allocationsOfOneBlock (juce::AudioProcessor& processor, juce::AudioBuffer<float>& buffer, int length)
{
    juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), 0, length);
    juce::MidiBuffer midi;

    gravlok_test::ScopedHeapCallCounter counter;
    processor.processBlock (view, midi);
    return counter.calls();
}

TEST (RealTime, ProcessBlockNeverAllocatesAlsoWhenTheOversamplingChoiceSwitches)
{
    gravlok_test::ProcessorWithTestEngine processor;
    gravlok_test::setParameter (processor->apvts, "gate_threshold", -50.0f);
    processor->prepareToPlay (48000.0, blockSize);

    juce::AudioBuffer<float> buffer (2, 4 * blockSize);
    gravlok_test::fillTestSignal (buffer, 48000.0, 0.5f);

    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (allocationsOfOneBlock (*processor, buffer, blockSize), 0u);

    const struct { float mode, factor; } choices[] = { { 0, 0 }, { 0, 2 }, { 1, 2 }, { 1, 0 }, { 1, 1 }, { 0, 1 } };

    for (const auto& choice : choices)
    {
        const auto preparations = processor.engine->prepareCount;
        gravlok_test::setParameter (processor->apvts, "os_mode", choice.mode);
        gravlok_test::setParameter (processor->apvts, "os_factor", choice.factor);
        gravlok_test::setParameter (processor->apvts, "post_lpf", 5000.0f + 1000.0f * choice.factor);
        gravlok_test::setParameter (processor->apvts, "input_gain", 3.0f * choice.factor);

        EXPECT_EQ (allocationsOfOneBlock (*processor, buffer, blockSize), 0u);
        EXPECT_EQ (processor.engine->prepareCount, preparations + 1) << "the block did not switch";

        // Through the rest of the 384-sample crossfade, both paths running, and past its end.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (allocationsOfOneBlock (*processor, buffer, blockSize), 0u);
    }

    // A host block longer than prepared goes through in slices, also without allocating.
    EXPECT_EQ (allocationsOfOneBlock (*processor, buffer, 4 * blockSize), 0u);
}

TEST (RealTime, ProcessBlockWithTheAmpEngineNeverAllocatesAlsoAcrossASwitch)
{
    for (const auto& input : { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono() })
    {
        SCOPED_TRACE (input.getDescription().toStdString() + " input");
        KorvaxAmpProcessor processor;
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (input);
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        ASSERT_TRUE (processor.setBusesLayout (layout));
        processor.prepareToPlay (48000.0, blockSize);

        juce::AudioBuffer<float> buffer (2, blockSize);
        gravlok_test::fillTestSignal (buffer, 48000.0, 0.5f);

        for (const auto factor : { 2.0f, 0.0f, 1.0f })
        {
            gravlok_test::setParameter (processor.apvts, "os_factor", factor);
            gravlok_test::setParameter (processor.apvts, "kx_treble", 2.0f + factor);

            for (int i = 0; i < 4; ++i)
                EXPECT_EQ (allocationsOfOneBlock (processor, buffer, blockSize), 0u);
        }
    }
}

} // namespace
