/*
 * Checks how the oversampling is switched while audio runs, first on an OversampledEngine alone
 * and then through the whole processor. A choice is requested, taken up by applyRequestedChoice,
 * and then blended in over the following process calls, from the old path to a new one that starts
 * from clean states. While that crossfade runs, a further request waits. A test engine records how
 * often and with what it was prepared, and the last test compares the reported latency with a
 * separate JUCE oversampler.
 */
#include "processor/OversampledEngine.h"
#include "tests/processor/ProcessorTestSupport.h"
#include "tests/processor/TestAmpEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace
{
using gravlok_test::TestAmpEngine;

// Mode 0 is the polyphase IIR oversampler and mode 1 the equiripple FIR one. Factor indices 0, 1
// and 2 stand for 2x, 4x and 8x. The test names and messages number the six choices as mode * 3 +
// factorIndex.
struct Choice
{
    int32_t mode, factorIndex;
};

struct SwitchCase
{
    double rate;
    Choice from, to;
    // In samples at the outer rate, not at the oversampled one.
    int32_t crossfadeLength;
    int32_t newFactor;
};

// An oversampled stage on a test engine that the test can still look at.
struct StageWithTestEngine
{
    // The choice is requested before prepare, so the stage starts on it directly and no crossfade
    // is pending when a test begins.
    explicit StageWithTestEngine (Choice choice, double rate, int blockSize)
    {
        auto owned = std::make_unique<TestAmpEngine>();
        engine = owned.get();
        stage = std::make_unique<amp_dsp::OversampledEngine> (std::move (owned));
        request (choice);
        stage->prepare ({ rate, static_cast<juce::uint32> (blockSize), 2 });
    }

    void request (Choice choice)
    {
        stage->requestModeIndex (choice.mode);
        stage->requestFactorIndex (choice.factorIndex);
    }

    // Not owned: the stage holds the engine, so this pointer is valid only as long as the stage
    // is.
    TestAmpEngine* engine = nullptr;
    std::unique_ptr<amp_dsp::OversampledEngine> stage;
};

// Runs `blocks` blocks of a sine continuing from `offset` through the stage; returns them joined.
juce::AudioBuffer<float> runSine (amp_dsp::OversampledEngine& stage, double rate, int offset, int blocks, int blockSize)
{
    juce::AudioBuffer<float> joined (2, blocks * blockSize);
    // A frequency of rate / 48 gives a period of 48 samples at any rate. The offset lets a later
    // call carry on the sine where the last one ended, so the only change in the signal is the
    // switch.
    gravlok_test::fillSine (joined, rate / 48.0, rate, 0.5f, offset);

    for (int b = 0; b < blocks; ++b)
    {
        juce::dsp::AudioBlock<float> block (joined);
        stage.process (block.getSubBlock (static_cast<size_t> (b * blockSize), static_cast<size_t> (blockSize)));
    }

    return joined;
}

class OversamplingSwitch : public testing::TestWithParam<SwitchCase>
{
};

// Test names may hold only letters, digits and underscores, hence the rate as a whole number, as
// in 48000Hz_entry1_to_entry0.
std::string switchCaseName (const testing::TestParamInfo<SwitchCase>& caseInfo)
{
    const auto& c = caseInfo.param;
    return std::to_string (static_cast<int> (c.rate)) + "Hz_entry" + std::to_string (c.from.mode * 3 + c.from.factorIndex)
           + "_to_entry" + std::to_string (c.to.mode * 3 + c.to.factorIndex);
}

// The expected output is built from two further stages, one that never switches and one that
// begins at the switch, and mixed by hand with a linear gain.
TEST_P (OversamplingSwitch, CrossfadesWithEqualGainFromTheOldChoiceToTheNewFromCleanStatesOverMax32Or8ms)
{
    const auto& c = GetParam();
    constexpr int blockSize = 128;
    constexpr int blocksBefore = 3;
    constexpr int blocksAfterSwitch = 4;
    // The run after the switch is 512 samples, so it holds the longest fade, 384, and some of the
    // new path alone.
    ASSERT_GT (blocksAfterSwitch * blockSize, c.crossfadeLength);
    EXPECT_EQ (amp_dsp::OversampledEngine::crossfadeLengthForRate (c.rate), c.crossfadeLength);

    StageWithTestEngine switching (c.from, c.rate, blockSize);
    runSine (*switching.stage, c.rate, 0, blocksBefore, blockSize);

    switching.request (c.to);
    switching.stage->applyRequestedChoice();

    EXPECT_TRUE (switching.stage->isCrossfading());
    EXPECT_EQ (switching.stage->getActiveModeIndex(), c.to.mode);
    EXPECT_EQ (switching.stage->getActiveFactorIndex(), c.to.factorIndex);
    // One preparation comes from the constructor and one from the switch. From 4x to 2x at 48 kHz,
    // the second has to be for 96 kHz and blocks of 256.
    EXPECT_EQ (switching.engine->prepareCount, 2);
    EXPECT_DOUBLE_EQ (switching.engine->preparedSpec.sampleRate, c.rate * c.newFactor);
    EXPECT_EQ (switching.engine->preparedSpec.maximumBlockSize, static_cast<juce::uint32> (blockSize * c.newFactor));
    EXPECT_EQ (switching.engine->preparedSpec.numChannels, 2u);

    // The old path as it would have gone on, and the new one started from clean states at the
    // switch.
    StageWithTestEngine staying (c.from, c.rate, blockSize);
    runSine (*staying.stage, c.rate, 0, blocksBefore, blockSize);
    // Not run before the comparison, so its filters and engine are still clean when it receives
    // the same stretch of the sine as the others.
    StageWithTestEngine fresh (c.to, c.rate, blockSize);

    const auto mixed = runSine (*switching.stage, c.rate, blocksBefore * blockSize, blocksAfterSwitch, blockSize);
    const auto oldPath = runSine (*staying.stage, c.rate, blocksBefore * blockSize, blocksAfterSwitch, blockSize);
    const auto newPath = runSine (*fresh.stage, c.rate, blocksBefore * blockSize, blocksAfterSwitch, blockSize);
    EXPECT_FALSE (switching.stage->isCrossfading());

    for (int channel = 0; channel < 2; ++channel)
    {
        for (int i = 0; i < mixed.getNumSamples(); ++i)
        {
            // With a fade of 384 samples the new path has gain 0 at sample 0, one half at 192 and
            // 1 from 384 on.
            const auto newGain = i < c.crossfadeLength ? static_cast<float> (i) / static_cast<float> (c.crossfadeLength) : 1.0f;
            const auto old = oldPath.getSample (channel, i);
            ASSERT_NEAR (mixed.getSample (channel, i), old + newGain * (newPath.getSample (channel, i) - old), 1.0e-6f)
                << "channel " << channel << " sample " << i;
        }
    }

    // The first sample after the switch is the old path's, not silence.
    EXPECT_EQ (mixed.getSample (0, 0), oldPath.getSample (0, 0));
    // Makes sure the equality above is not just between two silent samples.
    EXPECT_GT (std::abs (oldPath.getSample (0, 0)), 0.05f);
}

// 8 ms is 384 samples at 48 kHz, 352 at 44.1 kHz (352.8 cut off) and 176 at 22.05 kHz (176.4 cut
// off). At 2 kHz it would be 16, so the minimum of 32 applies.
INSTANTIATE_TEST_SUITE_P (Choices, OversamplingSwitch,
                          testing::Values (SwitchCase { 48000.0, { 0, 1 }, { 0, 0 }, 384, 2 },
                                           SwitchCase { 44100.0, { 0, 1 }, { 0, 2 }, 352, 8 },
                                           SwitchCase { 22050.0, { 0, 0 }, { 1, 0 }, 176, 2 },
                                           SwitchCase { 2000.0, { 1, 2 }, { 0, 1 }, 32, 4 }),
                          switchCaseName);

TEST (OversamplingSwitch, ARequestDuringACrossfadeWaitsForItsEnd)
{
    constexpr int blockSize = 128;
    StageWithTestEngine stage ({ 0, 1 }, 48000.0, blockSize);
    runSine (*stage.stage, 48000.0, 0, 2, blockSize);

    stage.request ({ 0, 2 });
    stage.stage->applyRequestedChoice();
    runSine (*stage.stage, 48000.0, 2 * blockSize, 1, blockSize);

    // Back to 4x before the 384-sample fade to 8x is over: nothing changes until it is.
    stage.request ({ 0, 1 });
    stage.stage->applyRequestedChoice();
    EXPECT_EQ (stage.stage->getActiveFactorIndex(), 2);
    EXPECT_EQ (stage.engine->prepareCount, 2);

    // With the block already played, these two bring the fade to 3 * 128 = 384 samples, exactly
    // its end.
    runSine (*stage.stage, 48000.0, 3 * blockSize, 2, blockSize);
    ASSERT_FALSE (stage.stage->isCrossfading());
    // The choice is not requested again: the request made during the fade is still there and is
    // taken up now.
    stage.stage->applyRequestedChoice();
    EXPECT_EQ (stage.stage->getActiveFactorIndex(), 1);
    EXPECT_EQ (stage.engine->prepareCount, 3);
    EXPECT_DOUBLE_EQ (stage.engine->preparedSpec.sampleRate, 4 * 48000.0);
}

// Going back to a choice used before starts it from clean states: in silence after the switch the
// output is silence, not what its oversampler's filters and its engine held when it was left.
TEST (OversamplingSwitch, SwitchingBackToAnEarlierChoiceStartsFromCleanStates)
{
    constexpr int blockSize = 128;
    constexpr double rate = 48000.0;
    StageWithTestEngine stage ({ 0, 1 }, rate, blockSize);
    runSine (*stage.stage, rate, 0, 4, blockSize);

    juce::AudioBuffer<float> silence (2, blockSize);
    // The block is cleared before each call because process writes its output into it. The peak
    // covers both channels.
    const auto runSilence = [&] (int blocks)
    {
        auto peak = 0.0f;

        for (int b = 0; b < blocks; ++b)
        {
            silence.clear();
            juce::dsp::AudioBlock<float> block (silence);
            stage.stage->process (block);
            peak = std::max (peak, silence.getMagnitude (0, blockSize));
        }

        return peak;
    };

    // To 8x in silence: the new path starts clean and so stays silent once the old one is faded out.
    stage.request ({ 0, 2 });
    stage.stage->applyRequestedChoice();
    // Not checked, since the old path may still ring during the 384-sample fade; 512 samples take
    // the stage past it.
    runSilence (4);
    ASSERT_FALSE (stage.stage->isCrossfading());
    ASSERT_EQ (runSilence (2), 0.0f);

    for (const auto& back : { Choice { 0, 1 }, Choice { 1, 1 } })
    {
        stage.request (back);
        stage.stage->applyRequestedChoice();
        ASSERT_TRUE (stage.stage->isCrossfading());
        // Both paths have to be silent now, so the limit is exactly zero even during the fade. The
        // 768 samples also finish it, so the next choice is not held back.
        EXPECT_EQ (runSilence (6), 0.0f) << "entry " << back.mode * 3 + back.factorIndex;
    }
}

// The processor hands the knobs to both engines, so the one a switch brings in starts on the
// values the knobs have now, not on those of its last turn.
TEST (OversamplingSwitch, TheEngineASwitchBringsInStartsOnTheCurrentKnobs)
{
    gravlok_test::ProcessorWithTestEngine processor;
    processor->prepareToPlay (48000.0, 128);
    juce::AudioBuffer<float> input (2, 128);
    gravlok_test::fillSine (input, 1000.0, 48000.0, 0.5f);
    gravlok_test::processInBlocks (*processor, input, 128);

    // Each round moves the gain while the other engine is idle, then switches. An engine given the
    // knobs only while active would start on an old gain.
    for (const auto& [factor, gain] : { std::pair { 2.0f, 2.0f }, std::pair { 1.0f, 9.0f }, std::pair { 0.0f, 4.5f } })
    {
        gravlok_test::setParameter (processor->apvts, "kx_gain", gain);
        gravlok_test::processInBlocks (*processor, input, 128);
        gravlok_test::setParameter (processor->apvts, "os_factor", factor);
        gravlok_test::processInBlocks (*processor, input, 128);

        // The engines take turns; the one brought in was prepared last.
        const auto* brought = processor.engine->prepareCount % 2 == 0 ? processor.engine->twin : processor.engine;
        // The first preparation is the count of 1, so the three switches bring in the twin at 2,
        // the first engine at 3 and the twin again at 4.
        EXPECT_FLOAT_EQ (brought->parametersWhenPrepared[0], gain * amp_dsp::korvax::knobToEngineScale) << "factor " << factor;

        // Four blocks are 512 samples, enough to end the 384-sample fade; otherwise the next
        // factor would have to wait.
        for (int block = 0; block < 4; ++block)
            gravlok_test::processInBlocks (*processor, input, 128);
    }
}

TEST (OversamplingSwitch, FactorChangeWhileRunningRepreparesTheEngineForThatVeryBlock)
{
    gravlok_test::ProcessorWithTestEngine processor;
    processor->prepareToPlay (48000.0, 128);

    juce::AudioBuffer<float> input (2, 128 * 4);
    gravlok_test::fillSine (input, 1000.0, 48000.0, 0.5f);
    gravlok_test::processInBlocks (*processor, input, 128);
    ASSERT_EQ (processor.engine->prepareCount, 1);
    ASSERT_EQ (processor.engine->largestBlock, 128u * 4u);

    // This call takes a normalised value, so 1.0 is the last choice, 8x, and not factor index 1.
    processor->apvts.getParameter ("os_factor")->setValueNotifyingHost (1.0f);
    const auto output = gravlok_test::processInBlocks (*processor, input, 128);

    EXPECT_EQ (processor.engine->prepareCount, 2);
    EXPECT_DOUBLE_EQ (processor.engine->preparedSpec.sampleRate, 8 * 48000.0);
    EXPECT_EQ (processor.engine->preparedSpec.maximumBlockSize, 8u * 128u);
    EXPECT_EQ (processor.engine->largestBlock, 8u * 128u);
    EXPECT_TRUE (gravlok_test::allFinite (output));
    // The fade fills the first three blocks, so the fourth holds the new path alone and shows that
    // it has a full signal.
    EXPECT_GT (output.getMagnitude (0, 3 * 128, 128), 0.3f);
}

TEST (OversamplingLatency, ReportedLatencyIsTheRoundedLatencyOfTheActiveOversamplerAfterEachPreparation)
{
    using Oversampling = juce::dsp::Oversampling<float>;

    const struct
    {
        int mode, factorIndex;
        Oversampling::FilterType type;
        // Each stage doubles the rate, so there is one more of them than the factor index: index 2
        // needs 3 stages for 8x.
        size_t stages;
    } entries[] = {
        { 0, 1, Oversampling::filterHalfBandPolyphaseIIR, 2 }, // the defaults
        { 1, 1, Oversampling::filterHalfBandFIREquiripple, 2 }, // "Linear Phase", prepared again
        { 0, 0, Oversampling::filterHalfBandPolyphaseIIR, 1 },  { 0, 2, Oversampling::filterHalfBandPolyphaseIIR, 3 },
        { 1, 0, Oversampling::filterHalfBandFIREquiripple, 1 }, { 1, 2, Oversampling::filterHalfBandFIREquiripple, 3 },
    };

    gravlok_test::ProcessorWithTestEngine processor;

    for (const auto& entry : entries)
    {
        SCOPED_TRACE (testing::Message() << "mode " << entry.mode << " factor " << entry.factorIndex);
        gravlok_test::setParameter (processor->apvts, "os_mode", static_cast<float> (entry.mode));
        gravlok_test::setParameter (processor->apvts, "os_factor", static_cast<float> (entry.factorIndex));
        processor->prepareToPlay (48000.0, 256);

        // The last argument leaves the latency fractional instead of padding it to whole samples,
        // which is why it is rounded below. The filter type and number of stages have to match the
        // processor's for the figures to agree.
        Oversampling reference (2, entry.stages, entry.type, true, false);
        reference.initProcessing (256);
        const auto expected = static_cast<int> (std::lround (reference.getLatencyInSamples()));

        EXPECT_EQ (processor->getLatencySamples(), expected);
        // Keeps a processor that reports no latency at all from passing by agreeing with a
        // reference of zero.
        EXPECT_GT (expected, 0);
        EXPECT_DOUBLE_EQ (processor.engine->preparedSpec.sampleRate, 48000.0 * (1 << entry.stages));
    }
}

} // namespace
