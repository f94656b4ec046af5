/*
 * Tests the stage that runs a DC blocker, a high-pass and a low-pass filter and then applies the
 * output gain. Bad samples and overflowing gain must come out as finite values without disturbing
 * later audio or the other channel, and cutoffs must be held within limits. The last test rebuilds
 * the chain from separate JUCE filters and demands identical output. A stage has to be prepared
 * before it processes.
 */
#include "processor/PostStage.h"
#include "tests/processor/ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
constexpr double rate = 48000.0;

// Gives each caller a stage with filter state of its own, set up for stereo at 48 kHz and
// otherwise left at its default settings.
amp_dsp::PostStage preparedPostStage()
{
    amp_dsp::PostStage post;
    post.prepare ({ rate, 512, 2 });
    return post;
}

TEST (PostStage, NonFiniteSamplesComeOutAsZeroAndDoNotSilenceWhatFollows)
{
    auto post = preparedPostStage();

    // With silence around the bad samples, anything other than zero in the output must come from
    // them.
    juce::AudioBuffer<float> silence (2, 512);
    silence.clear();
    silence.setSample (0, 5, std::numeric_limits<float>::quiet_NaN());
    silence.setSample (1, 9, std::numeric_limits<float>::infinity());
    silence.setSample (1, 300, -std::numeric_limits<float>::infinity());

    juce::dsp::AudioBlock<float> block (silence);
    post.process (block);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < silence.getNumSamples(); ++i)
            ASSERT_EQ (silence.getSample (channel, i), 0.0f) << "channel " << channel << " sample " << i;

    // The same stage goes on to a normal signal. Its filters feed back on their own state, so a
    // NaN kept there would spoil every later sample.
    juce::AudioBuffer<float> sine (2, 4800);
    gravlok_test::fillSine (sine, 1000.0, rate, 0.5f);
    juce::dsp::AudioBlock<float> sineBlock (sine);
    post.process (sineBlock);

    EXPECT_TRUE (gravlok_test::allFinite (sine));
    // Only the second half is measured, leaving 2400 samples or 50 ms for the filters to settle. A
    // sine of amplitude 0.5 has an RMS of about 0.354, so 1 kHz must pass nearly unchanged.
    EXPECT_NEAR (sine.getRMSLevel (0, 2400, 2400), 0.5f / std::sqrt (2.0f), 0.02f);
    EXPECT_NEAR (sine.getRMSLevel (1, 2400, 2400), 0.5f / std::sqrt (2.0f), 0.02f);
}

TEST (PostStage, ANaNInsideASineCostsOnlyThatSample)
{
    // Two stages with equal settings and separate state, so any difference in output comes from
    // the one changed sample.
    auto faultedPost = preparedPostStage();
    auto cleanPost = preparedPostStage();

    juce::AudioBuffer<float> clean (2, 512);
    gravlok_test::fillSine (clean, 1000.0, rate, 0.5f);
    juce::AudioBuffer<float> faulted (clean);

    // At the start of a filter chunk, on a sample near the sine's peak.
    constexpr int faultAt = 160;
    const auto lostSample = clean.getSample (0, faultAt);
    // At 48 samples a cycle, sample 160 lies a third of the way through one, where a sine that
    // starts at zero gives 0.5 x sin (120°) = 0.433. A sample near zero would make the energy
    // limit below impossibly tight.
    ASSERT_GT (std::abs (lostSample), 0.4f);
    faulted.setSample (0, faultAt, std::numeric_limits<float>::quiet_NaN());

    juce::dsp::AudioBlock<float> faultedBlock (faulted), cleanBlock (clean);
    faultedPost.process (faultedBlock);
    cleanPost.process (cleanBlock);

    double errorEnergy = 0.0;

    for (int i = 0; i < clean.getNumSamples(); ++i)
        errorEnergy += juce::square (faulted.getSample (0, i) - clean.getSample (0, i));

    EXPECT_TRUE (gravlok_test::allFinite (faulted));
    // The summed squared error has to stay below the square of the one lost sample, about 0.19.
    // Muting a whole run of samples around it would add up to more.
    EXPECT_LT (errorEnergy, juce::square (lostSample));

    // Exact equality is intended: the right channel's input is the same in both runs.
    for (int i = 0; i < clean.getNumSamples(); ++i)
        ASSERT_EQ (faulted.getSample (1, i), clean.getSample (1, i)) << "the other channel changed at " << i;
}

TEST (PostStage, OutputGainThatOverflowsGivesZeroNotInfinity)
{
    auto post = preparedPostStage();
    post.setOutputLevel (24.0f);
    // Prepared again after the level is set, since the very first sample has to meet the high gain
    // for this test to hold.
    post.prepare ({ rate, 512, 2 });

    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    // The input is finite. 24 dB is a factor of about 15.8, which takes 1.0e38 past the largest
    // float, about 3.4e38.
    buffer.setSample (0, 0, 1.0e38f);
    juce::dsp::AudioBlock<float> block (buffer);
    post.process (block);

    EXPECT_EQ (buffer.getSample (0, 0), 0.0f);
    EXPECT_TRUE (gravlok_test::allFinite (buffer));
}

TEST (PostStage, CutoffsStayInsideWhatTheRateAllows)
{
    // At 32 kHz the low-pass can reach at most 0.45 x 32 kHz; asking for 18 kHz must give that.
    amp_dsp::PostStage limited;
    limited.prepare ({ 32000.0, 512, 1 });

    limited.setCutoffs (80.0f, 18000.0f);
    EXPECT_FLOAT_EQ (limited.lowPass.getCutoffFrequency(), 14400.0f);
    EXPECT_FLOAT_EQ (limited.highPass.getCutoffFrequency(), 80.0f);

    // Both requests are too low this time: the high-pass is raised to 20 Hz and the low-pass to
    // 200 Hz.
    limited.setCutoffs (5.0f, 50.0f);
    EXPECT_FLOAT_EQ (limited.highPass.getCutoffFrequency(), 20.0f);
    EXPECT_FLOAT_EQ (limited.lowPass.getCutoffFrequency(), 200.0f);
}

// The stage runs its three filters sample by sample; each channel must come out exactly as the
// filters give it run one after another over the block, then scaled by the output gain.
TEST (PostStage, GivesWhatItsFiltersGiveOneAfterAnother)
{
    amp_dsp::PostStage post;
    post.setHighPassFrequency (90.0f);
    post.setLowPassFrequency (7000.0f);
    post.setOutputLevel (-6.0f);
    // The settings come before prepare so that they apply from the first sample; a gradual
    // approach to them would break the exact comparison.
    post.prepare ({ rate, 512, 2 });

    juce::AudioBuffer<float> input (2, 512);
    for (int i = 0; i < input.getNumSamples(); ++i)
    {
        const auto t = static_cast<double> (i) / rate;
        input.setSample (0, i, static_cast<float> (0.6 * std::sin (juce::MathConstants<double>::twoPi * 220.0 * t)));
        // The constant 0.2 gives the DC blocker something to remove, and the different signal on
        // each channel would expose state shared between them.
        input.setSample (1, i, static_cast<float> (0.3 * std::sin (juce::MathConstants<double>::twoPi * 3100.0 * t) + 0.2));
    }

    // Copies the settings but not the state, so the new filter starts from rest. It is prepared
    // first because its coefficients depend on the sample rate.
    const auto filterLike = [] (const juce::dsp::StateVariableTPTFilter<float>& model)
    {
        juce::dsp::StateVariableTPTFilter<float> filter;
        filter.prepare ({ rate, 512, 2 });
        filter.setType (model.getType());
        filter.setCutoffFrequency (model.getCutoffFrequency());
        filter.setResonance (model.getResonance());
        return filter;
    };
    auto dcBlocker = filterLike (post.dcBlocker);
    auto highPass = filterLike (post.highPass);
    auto lowPass = filterLike (post.lowPass);

    juce::AudioBuffer<float> expected (input);
    juce::dsp::AudioBlock<float> expectedBlock (expected);
    // The context works in place, so each filter below reads what the previous one wrote.
    const juce::dsp::ProcessContextReplacing<float> context (expectedBlock);
    dcBlocker.process (context);
    highPass.process (context);
    lowPass.process (context);
    expected.applyGain (juce::Decibels::decibelsToGain (-6.0f));

    juce::AudioBuffer<float> output (input);
    juce::dsp::AudioBlock<float> outputBlock (output);
    post.process (outputBlock);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < output.getNumSamples(); ++i)
            ASSERT_EQ (output.getSample (channel, i), expected.getSample (channel, i))
                << "channel " << channel << " sample " << i;
}

} // namespace
