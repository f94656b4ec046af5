/*
 * Checks what the processor passes to its engine when it is prepared, and that the sound
 * afterwards depends on nothing but that preparation. Most tests prepare two processors by
 * different routes, feed both the same signal and require identical samples, with a level check
 * where two silent outputs would also agree. The engine in ProcessorWithTestEngine records the
 * spec, the largest block and the resets it received, so sizes can be checked apart from sound.
 * The remaining tests cover ramps that start at their targets, silence before any preparation, and
 * the accepted bus layouts.
 */
#include "processor/AmpDspState.h"
#include "tests/processor/ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace
{
using gravlok_test::ProcessorWithTestEngine;

class UnusableRate : public testing::TestWithParam<double>
{
};

// GoogleTest allows only letters, digits and underscores in these names, so the sign is spelled
// out: -44100.0 becomes "minus44100Hz" and 0.0 becomes "0Hz".
std::string rateName (const testing::TestParamInfo<double>& caseInfo)
{
    // NaN has to leave here, because converting it to int below would be undefined behaviour.
    if (std::isnan (caseInfo.param))
        return "NaN";

    return (caseInfo.param < 0.0 ? "minus" : "") + std::to_string (static_cast<int> (std::abs (caseInfo.param))) + "Hz";
}

TEST_P (UnusableRate, PreparesExactlyLike48kHz)
{
    ProcessorWithTestEngine unusable, standard;
    unusable->prepareToPlay (GetParam(), 256);
    standard->prepareToPlay (48000.0, 256);

    // The literal 192000 pins the rate itself; comparing with the standard processor alone would
    // pass if both were wrong alike.
    EXPECT_DOUBLE_EQ (unusable.engine->preparedSpec.sampleRate, 4 * 48000.0);
    EXPECT_EQ (unusable.engine->preparedSpec.maximumBlockSize, standard.engine->preparedSpec.maximumBlockSize);
    EXPECT_EQ (unusable->getLatencySamples(), standard->getLatencySamples());

    juce::AudioBuffer<float> input (2, 9600);
    gravlok_test::fillTestSignal (input, 48000.0, 0.5f);
    EXPECT_EQ (gravlok_test::largestDifference (gravlok_test::processInBlocks (*unusable, input, 256),
                                                gravlok_test::processInBlocks (*standard, input, 256)),
               0.0f);
}

// 1000.0 is positive and finite, yet it must fall back to 48 kHz just as zero, negative and NaN
// rates do.
INSTANTIATE_TEST_SUITE_P (Rates, UnusableRate, testing::Values (0.0, 1000.0, -44100.0, std::numeric_limits<double>::quiet_NaN()),
                          rateName);

TEST (Preparation, BlockSizeOf32IsSizedAs64AndBlocksOf32ProcessNormally)
{
    ProcessorWithTestEngine small, sixtyFour;
    small->prepareToPlay (48000.0, 32);
    sixtyFour->prepareToPlay (48000.0, 64);

    EXPECT_EQ (small.engine->preparedSpec.maximumBlockSize, 4u * 64u);

    juce::AudioBuffer<float> input (2, 4800);
    gravlok_test::fillTestSignal (input, 48000.0, 0.5f);
    const auto output = gravlok_test::processInBlocks (*small, input, 32);

    // Preparation reserves 256 engine samples, but a host block of 32 must arrive as 128, not
    // padded to the reserved size.
    EXPECT_EQ (small.engine->largestBlock, 4u * 32u);
    // Measures the second half only, past the start-up. Without it, two silent outputs would pass
    // the comparison below.
    EXPECT_GT (output.getRMSLevel (0, 2400, 2400), 0.05f);
    // Both are fed blocks of 32, so the prepared size is the only difference between them.
    EXPECT_EQ (gravlok_test::largestDifference (output, gravlok_test::processInBlocks (*sixtyFour, input, 32)), 0.0f);
}

TEST (Preparation, ReleaseThenPrepareAtAnotherRateAndChannelCountRebuildsEverything)
{
    ProcessorWithTestEngine reused, fresh;

    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add (juce::AudioChannelSet::mono());
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    ASSERT_TRUE (reused->setBusesLayout (mono));
    reused->prepareToPlay (44100.0, 128);

    juce::AudioBuffer<float> monoInput (1, 8820);
    gravlok_test::fillTestSignal (monoInput, 44100.0, 0.5f);
    gravlok_test::setParameter (reused->apvts, "gate_threshold", -30.0f);
    gravlok_test::processInBlocks (*reused, monoInput, 128);

    // A switch whose fade is still running when audio stops.
    gravlok_test::setParameter (reused->apvts, "os_factor", 2.0f);
    // This buffer refers to the first 128 samples of monoInput without copying them. A single
    // block keeps the switch unfinished when resources are released.
    gravlok_test::processInBlocks (*reused, juce::AudioBuffer<float> (monoInput.getArrayOfWritePointers(), 1, 0, 128), 128);

    reused->releaseResources();
    // The count runs from construction, so it also shows that neither the first preparation nor
    // the blocks played since reset the engine.
    EXPECT_EQ (reused.engine->resetCount, 1);

    ASSERT_TRUE (reused->setBusesLayout (fresh->getBusesLayout()));
    reused->prepareToPlay (96000.0, 256);

    // Parameters outlive release and preparation, so the fresh processor needs the values the
    // reused one still holds. They are set before preparing, so that it starts at them.
    gravlok_test::setParameter (fresh->apvts, "gate_threshold", -30.0f);
    gravlok_test::setParameter (fresh->apvts, "os_factor", 2.0f);
    fresh->prepareToPlay (96000.0, 256);

    // An os_factor value of 2 means eight times here: 768000 Hz, and 2048 samples for a block of
    // 256.
    EXPECT_DOUBLE_EQ (reused.engine->preparedSpec.sampleRate, 8 * 96000.0);
    EXPECT_EQ (reused.engine->preparedSpec.maximumBlockSize, 8u * 256u);
    EXPECT_EQ (reused.engine->preparedSpec.numChannels, 2u);
    EXPECT_EQ (reused->getLatencySamples(), fresh->getLatencySamples());

    juce::AudioBuffer<float> input (2, 19200);
    gravlok_test::fillTestSignal (input, 96000.0, 0.5f);
    const auto reusedOutput = gravlok_test::processInBlocks (*reused, input, 256);
    EXPECT_EQ (gravlok_test::largestDifference (reusedOutput, gravlok_test::processInBlocks (*fresh, input, 256)), 0.0f);
    // Channel 1 did not exist in the mono run, so it shows that the second channel was really
    // built.
    EXPECT_GT (reusedOutput.getRMSLevel (1, 9600, 9600), 0.05f);
}

TEST (Preparation, GainsAndCutoffsStartAtTheirTargetsWithNoRamp)
{
    amp_dsp::AmpDspState state { nullptr };
    // The targets must be set before prepare; the same setter called afterwards starts a ramp, as
    // the end of this test shows.
    state.setInputGain (12.0f);
    state.setOutputLevel (-6.0f);
    state.setPostHighPass (150.0f);
    state.setPostLowPass (5000.0f);
    state.prepare ({ 48000.0, 512, 2 });

    const auto& inputGain = state.getInputGainRamp();
    const auto& post = state.getPostStage();
    EXPECT_FALSE (inputGain.isSmoothing());
    EXPECT_FLOAT_EQ (inputGain.getCurrentValue(), juce::Decibels::decibelsToGain (12.0f));
    EXPECT_FALSE (post.outputGain.isSmoothing());
    EXPECT_FLOAT_EQ (post.outputGain.getCurrentValue(), juce::Decibels::decibelsToGain (-6.0f));
    EXPECT_FALSE (post.hpfSmoothed.isSmoothing());
    // The filter is asked as well as its smoother, since a smoother at rest does not prove that
    // the filter received the cutoff.
    EXPECT_FLOAT_EQ (post.highPass.getCutoffFrequency(), 150.0f);
    EXPECT_FALSE (post.lpfSmoothed.isSmoothing());
    EXPECT_FLOAT_EQ (post.lowPass.getCutoffFrequency(), 5000.0f);

    // Later changes glide: 15 ms for gains, so the 720th sample is the first at the target.
    state.setInputGain (0.0f);
    EXPECT_TRUE (inputGain.isSmoothing());
    // 0.015 s at 48000 Hz is 720 samples. With an input of ones, each output sample is the gain
    // applied to it.
    juce::AudioBuffer<float> ones (1, 720);
    ones.clear();
    for (int i = 0; i < ones.getNumSamples(); ++i)
        ones.setSample (0, i, 1.0f);

    state.applyInputGain (juce::dsp::AudioBlock<float> (ones));
    // Index 718 is the 719th sample, still above unity because the gain is coming down from +12
    // dB, about 3.98.
    EXPECT_GT (ones.getSample (0, 718), 1.0f);
    EXPECT_FLOAT_EQ (ones.getSample (0, 719), 1.0f);
    EXPECT_FALSE (inputGain.isSmoothing());
}

TEST (Preparation, BlocksBeforeTheFirstPreparationComeOutSilent)
{
    ProcessorWithTestEngine processor;
    juce::AudioBuffer<float> buffer (2, 2048);
    // The buffer starts out loud, so the silence below has to be written by processBlock.
    gravlok_test::fillSine (buffer, 440.0, 48000.0, 0.5f);
    juce::MidiBuffer midi;

    processor->processBlock (buffer, midi);

    EXPECT_EQ (buffer.getMagnitude (0, 2048), 0.0f);
    // Zero means that no samples reached the engine, not merely that its output was muted.
    EXPECT_EQ (processor.engine->largestBlock, 0u);
}

struct LayoutCase
{
    juce::AudioChannelSet input, output;
    bool supported;
};

class BusLayouts : public testing::TestWithParam<LayoutCase>
{
};

// The index keeps names unique, as GoogleTest requires: 5.1 and six discrete channels both read
// "2ch_to_6ch" and differ only by the ending "_4" or "_5".
std::string layoutName (const testing::TestParamInfo<LayoutCase>& caseInfo)
{
    const auto describe = [] (const juce::AudioChannelSet& set)
    { return set.isDisabled() ? juce::String ("disabled") : juce::String (set.size()) + "ch"; };

    return (describe (caseInfo.param.input) + "_to_" + describe (caseInfo.param.output)).toStdString() + "_"
           + std::to_string (caseInfo.index);
}

TEST_P (BusLayouts, OnlyMonoOrStereoOnBothMainBusesIsAccepted)
{
    KorvaxAmpProcessor processor;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (GetParam().input);
    layout.outputBuses.add (GetParam().output);

    // This only asks whether the layout would be accepted; the processor keeps its own layout, and
    // no preparation is needed.
    EXPECT_EQ (processor.checkBusesLayoutSupported (layout), GetParam().supported);
}

using Set = juce::AudioChannelSet;

// Each unsupported layout pairs one bad bus with a stereo one, so a check that looked at only the
// input or only the output would fail some case.
INSTANTIATE_TEST_SUITE_P (
    Layouts, BusLayouts,
    testing::Values (LayoutCase { Set::stereo(), Set::stereo(), true }, LayoutCase { Set::mono(), Set::stereo(), true },
                     LayoutCase { Set::stereo(), Set::mono(), true }, LayoutCase { Set::mono(), Set::mono(), true },
                     LayoutCase { Set::stereo(), Set::create5point1(), false },
                     LayoutCase { Set::stereo(), Set::discreteChannels (6), false },
                     LayoutCase { Set::quadraphonic(), Set::stereo(), false },
                     LayoutCase { Set::disabled(), Set::stereo(), false }, LayoutCase { Set::stereo(), Set::disabled(), false }),
    layoutName);

} // namespace
