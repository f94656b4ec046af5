#include "processor/OversampledEngine.h"
#include "tests/processor/ProcessorTestSupport.h"
#include "tests/processor/TestAmpEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
using gravlok_test::TestAmpEngine;

struct Choice
{
    int32_t mode, factorIndex;
};

struct SwitchCase
{
    double rate;
    Choice from, to;
    int32_t fadeLength;
    int32_t newFactor;
};

void request (amp_dsp::OversampledEngine& stage, Choice choice)
{
    stage.requestedModeIndex = choice.mode;
    stage.requestedFactorIndex = choice.factorIndex;
}

// Runs `blocks` blocks of a sine continuing from `offset` through the stage; returns them joined.
juce::AudioBuffer<float> runSine (amp_dsp::OversampledEngine& stage, double rate, int offset, int blocks, int blockSize)
{
    juce::AudioBuffer<float> joined (2, blocks * blockSize);
    gravlok_test::fillSine (joined, rate / 48.0, rate, 0.5f, offset);

    for (int b = 0; b < blocks; ++b)
    {
        juce::dsp::AudioBlock<float> block (joined);
        stage.process (block.getSubBlock (static_cast<size_t> (b * blockSize), static_cast<size_t> (blockSize)));
    }

    return joined;
}

class OversamplingSwitch : public testing::TestWithParam<SwitchCase> {};

std::string switchCaseName (const testing::TestParamInfo<SwitchCase>& caseInfo)
{
    const auto& c = caseInfo.param;
    return std::to_string (static_cast<int> (c.rate)) + "Hz_entry" + std::to_string (c.from.mode * 3 + c.from.factorIndex)
           + "_to_entry" + std::to_string (c.to.mode * 3 + c.to.factorIndex);
}

TEST_P (OversamplingSwitch, StartsFromSilenceAndFadesInLinearlyOverMax32Or8ms)
{
    const auto& c = GetParam();
    constexpr int blockSize = 128;
    constexpr int blocksAfterSwitch = 4;
    ASSERT_GT (blocksAfterSwitch * blockSize, c.fadeLength);

    TestAmpEngine switchingEngine;
    amp_dsp::OversampledEngine switching (&switchingEngine);
    request (switching, c.from);
    switching.prepare ({ c.rate, blockSize, 2 });
    runSine (switching, c.rate, 0, 3, blockSize);

    request (switching, c.to);
    switching.applyRequestedChoice();

    EXPECT_EQ (switchingEngine.prepareCount, 2);
    EXPECT_DOUBLE_EQ (switchingEngine.preparedSpec.sampleRate, c.rate * c.newFactor);
    EXPECT_EQ (switchingEngine.preparedSpec.maximumBlockSize, static_cast<juce::uint32> (blockSize * c.newFactor));
    EXPECT_EQ (switchingEngine.preparedSpec.numChannels, 2u);
    EXPECT_EQ (switching.fadeLength, c.fadeLength);

    // The same audio through a stage that starts out on the new choice, without a switch.
    TestAmpEngine referenceEngine;
    amp_dsp::OversampledEngine reference (&referenceEngine);
    request (reference, c.to);
    reference.prepare ({ c.rate, blockSize, 2 });

    const auto faded = runSine (switching, c.rate, 3 * blockSize, blocksAfterSwitch, blockSize);
    const auto unfaded = runSine (reference, c.rate, 3 * blockSize, blocksAfterSwitch, blockSize);

    for (int channel = 0; channel < 2; ++channel)
    {
        EXPECT_EQ (faded.getSample (channel, 0), 0.0f);

        for (int i = 0; i < faded.getNumSamples(); ++i)
        {
            const auto gain = i < c.fadeLength ? 1.0f - static_cast<float> (c.fadeLength - i) / static_cast<float> (c.fadeLength)
                                               : 1.0f;
            ASSERT_FLOAT_EQ (faded.getSample (channel, i), unfaded.getSample (channel, i) * gain)
                << "channel " << channel << " sample " << i;
        }
    }

    EXPECT_GT (unfaded.getMagnitude (0, 0, c.fadeLength), 0.1f);
}

INSTANTIATE_TEST_SUITE_P (
    Choices, OversamplingSwitch,
    testing::Values (SwitchCase { 48000.0, { 0, 1 }, { 0, 0 }, 384, 2 },
                     SwitchCase { 44100.0, { 0, 1 }, { 0, 2 }, 352, 8 },
                     SwitchCase { 22050.0, { 0, 0 }, { 1, 0 }, 176, 2 },
                     SwitchCase { 2000.0, { 1, 2 }, { 0, 1 }, 32, 4 }),
    switchCaseName);

TEST (OversamplingSwitch, FactorChangeWhileRunningRepreparesTheEngineForThatVeryBlock)
{
    gravlok_test::ProcessorWithTestEngine processor;
    processor->prepareToPlay (48000.0, 128);

    juce::AudioBuffer<float> input (2, 128 * 4);
    gravlok_test::fillSine (input, 1000.0, 48000.0, 0.5f);
    gravlok_test::processInBlocks (*processor, input, 128);
    ASSERT_EQ (processor.engine->prepareCount, 1);
    ASSERT_EQ (processor.engine->largestBlock, 128u * 4u);

    processor->apvts.getParameter ("os_factor")->setValueNotifyingHost (1.0f);
    const auto output = gravlok_test::processInBlocks (*processor, input, 128);

    EXPECT_EQ (processor.engine->prepareCount, 2);
    EXPECT_DOUBLE_EQ (processor.engine->preparedSpec.sampleRate, 8 * 48000.0);
    EXPECT_EQ (processor.engine->preparedSpec.maximumBlockSize, 8u * 128u);
    EXPECT_EQ (processor.engine->largestBlock, 8u * 128u);
    EXPECT_TRUE (gravlok_test::allFinite (output));
    EXPECT_GT (output.getMagnitude (0, 3 * 128, 128), 0.3f);
}

TEST (OversamplingLatency, ReportedLatencyIsTheRoundedLatencyOfTheActiveOversamplerAfterEachPreparation)
{
    using Oversampling = juce::dsp::Oversampling<float>;

    const struct { int mode, factorIndex; Oversampling::FilterType type; size_t stages; } entries[] = {
        { 0, 1, Oversampling::filterHalfBandPolyphaseIIR, 2 },  // the defaults
        { 1, 1, Oversampling::filterHalfBandFIREquiripple, 2 }, // "Linear Phase", prepared again
        { 0, 0, Oversampling::filterHalfBandPolyphaseIIR, 1 },
        { 0, 2, Oversampling::filterHalfBandPolyphaseIIR, 3 },
        { 1, 0, Oversampling::filterHalfBandFIREquiripple, 1 },
        { 1, 2, Oversampling::filterHalfBandFIREquiripple, 3 },
    };

    gravlok_test::ProcessorWithTestEngine processor;

    for (const auto& entry : entries)
    {
        SCOPED_TRACE (testing::Message() << "mode " << entry.mode << " factor " << entry.factorIndex);
        gravlok_test::setParameter (processor->apvts, "os_mode", static_cast<float> (entry.mode));
        gravlok_test::setParameter (processor->apvts, "os_factor", static_cast<float> (entry.factorIndex));
        processor->prepareToPlay (48000.0, 256);

        Oversampling reference (2, entry.stages, entry.type, true, false);
        reference.initProcessing (256);
        const auto expected = static_cast<int> (std::lround (reference.getLatencyInSamples()));

        EXPECT_EQ (processor->getLatencySamples(), expected);
        EXPECT_GT (expected, 0);
        EXPECT_DOUBLE_EQ (processor.engine->preparedSpec.sampleRate, 48000.0 * (1 << entry.stages));
    }
}

} // namespace
