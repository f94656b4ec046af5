/*
 * Checks the audio that comes out of the processor for mono and stereo input, samples that are not
 * finite, parameter values out of range, host blocks longer than prepared and a missing engine,
 * and also the published sag. Several tests run two or three processors on the same signal, one of
 * them disturbed and the others as references, and compare the outputs. That works only if all of
 * them are set up alike before prepareToPlay and start from fresh state, since filters and gate
 * carry state from block to block.
 */
#include "tests/processor/ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>

namespace
{
using gravlok_test::ProcessorWithTestEngine;

constexpr double rate = 48000.0;
constexpr int blockSize = 128;

// Without an engine it passes an explicit null pointer, as the default constructor would bring the
// real engine. The processor is returned unprepared, so that callers can still set parameters
// before prepareToPlay.
std::unique_ptr<KorvaxAmpProcessor> makeProcessor (bool withEngine)
{
    auto processor = withEngine ? std::make_unique<KorvaxAmpProcessor> (std::make_unique<gravlok_test::TestAmpEngine>())
                                : std::make_unique<KorvaxAmpProcessor> (std::unique_ptr<amp_dsp::AmpEngine>());
    gravlok_test::setParametersToDefaults (*processor);
    gravlok_test::bypassCabinet (*processor);
    return processor;
}

TEST (SignalChain, MonoInputComesOutAsIdenticalLeftAndRight)
{
    ProcessorWithTestEngine processor;
    juce::AudioProcessor::BusesLayout monoToStereo;
    monoToStereo.inputBuses.add (juce::AudioChannelSet::mono());
    monoToStereo.outputBuses.add (juce::AudioChannelSet::stereo());
    // The layout is set before prepareToPlay, so that the processor is prepared for the channels
    // it will get.
    ASSERT_TRUE (processor->setBusesLayout (monoToStereo));
    processor->prepareToPlay (rate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    // A fixed seed gives the same leftovers on every run. At up to a million they dwarf the 0.4
    // sine, so even a trace of them in one channel would show.
    juce::Random random (7);

    for (int block = 0; block < 20; ++block)
    {
        juce::AudioBuffer<float> mono (1, blockSize);
        // The last argument is the start position, which lets the sine run on smoothly from block
        // to block.
        gravlok_test::fillSine (mono, 440.0, rate, 0.4f, block * blockSize);
        buffer.copyFrom (0, 0, mono, 0, 0, blockSize);

        // What a host leaves in an output channel without input.
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (1, i, random.nextFloat() * 1.0e6f);

        processor->processBlock (buffer, midi);

        for (int i = 0; i < blockSize; ++i)
            ASSERT_EQ (buffer.getSample (0, i), buffer.getSample (1, i)) << "block " << block << " sample " << i;
    }

    // Two silent channels would be identical as well, so the last block must also carry sound.
    EXPECT_GT (buffer.getRMSLevel (0, 0, blockSize), 0.1f);
}

// A mono input runs the path before the cabinet once; both sides must still be exactly what a
// stereo input carrying the same signal on both channels gives, with the real engine.
TEST (SignalChain, MonoInputGivesWhatTheSameSignalOnBothStereoInputsGives)
{
    // Both processors are built the same way and differ only in their input layout. The layout
    // check is an EXPECT because a gtest ASSERT returns without a value, which a lambda with a
    // result does not allow.
    const auto prepared = [] (const juce::AudioChannelSet& input)
    {
        auto processor = std::make_unique<KorvaxAmpProcessor>();
        gravlok_test::bypassCabinet (*processor);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (input);
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        EXPECT_TRUE (processor->setBusesLayout (layout));
        processor->prepareToPlay (rate, blockSize);
        return processor;
    };
    auto monoInput = prepared (juce::AudioChannelSet::mono());
    auto stereoInput = prepared (juce::AudioChannelSet::stereo());

    juce::MidiBuffer midi;
    for (int block = 0; block < 40; ++block)
    {
        juce::AudioBuffer<float> mono (2, blockSize), stereo (2, blockSize);
        gravlok_test::fillSine (stereo, 196.0, rate, 0.3f, block * blockSize);
        mono.copyFrom (0, 0, stereo, 0, 0, blockSize);
        // A new AudioBuffer's contents are undefined, so the channel without input is cleared.
        mono.clear (1, 0, blockSize);

        monoInput->processBlock (mono, midi);
        stereoInput->processBlock (stereo, midi);

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_EQ (mono.getSample (channel, i), stereo.getSample (channel, i))
                    << "block " << block << " channel " << channel << " sample " << i;
    }
}

struct InputFaultCase
{
    bool withEngine;
    float gateThresholdDb;
};

class NonFiniteInput : public testing::TestWithParam<InputFaultCase>
{
};

// googletest allows only letters, digits and underscores in these names. The limit of -79.5 lies
// between the two thresholds in use, so -80 is named off and -60 on without comparing floats for
// equality.
std::string inputFaultName (const testing::TestParamInfo<InputFaultCase>& caseInfo)
{
    return std::string (caseInfo.param.withEngine ? "engine" : "noEngine")
           + (caseInfo.param.gateThresholdDb > -79.5f ? "_gateOn" : "_gateOff");
}

// A loud stretch and then a quiet one, which an active gate closes on.
juce::AudioBuffer<float> loudThenQuiet()
{
    juce::AudioBuffer<float> input (2, static_cast<int> (0.85 * rate));
    gravlok_test::fillSine (input, 1000.0, rate, 0.3f);
    // From 0.25 s to the end the amplitude falls from 0.3 to 0.0001, which is -80 dB and so well
    // below the -60 dB threshold of the cases with an active gate.
    input.applyGain (static_cast<int> (0.25 * rate), input.getNumSamples() - static_cast<int> (0.25 * rate), 1.0e-4f / 0.3f);
    return input;
}

// Sums the squared differences over all channels without averaging, so a bound on it limits the
// total damage however long the signal is. Both buffers must have the same size, as the loops take
// their limits from the first. The sum is a double so that many tiny terms are not lost beside a
// large one.
float errorEnergy (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    double energy = 0.0;

    for (int channel = 0; channel < a.getNumChannels(); ++channel)
        for (int i = 0; i < a.getNumSamples(); ++i)
            energy += juce::square (a.getSample (channel, i) - b.getSample (channel, i));

    return static_cast<float> (energy);
}

TEST_P (NonFiniteInput, OneBadSampleCostsOnlyItselfAndSilencesNothing)
{
    auto faulted = makeProcessor (GetParam().withEngine);
    auto clean = makeProcessor (GetParam().withEngine);

    for (auto* processor : { faulted.get(), clean.get() })
    {
        gravlok_test::setParameter (processor->apvts, "gate_threshold", GetParam().gateThresholdDb);
        processor->prepareToPlay (rate, blockSize);
    }

    auto input = loudThenQuiet();
    // The reference runs before the bad samples are written, because both runs use the same input
    // buffer.
    const auto cleanOutput = gravlok_test::processInBlocks (*clean, input, blockSize);

    // The two faults differ in kind, channel and block: sample 200 lies in the second block of 128
    // and sample 300 in the third.
    input.setSample (0, 200, std::numeric_limits<float>::quiet_NaN());
    input.setSample (1, 300, std::numeric_limits<float>::infinity());
    const auto faultedOutput = gravlok_test::processInBlocks (*faulted, input, blockSize);

    EXPECT_TRUE (gravlok_test::allFinite (faultedOutput));
    // This window, from 0.1 s to 0.25 s, is still in the loud stretch but well after the faults. A
    // 0.3 sine has an RMS of about 0.21, so an output muted by the faults would fall below the
    // bound.
    EXPECT_GT (faultedOutput.getRMSLevel (0, static_cast<int> (0.1 * rate), static_cast<int> (0.15 * rate)), 0.15f);
    // A sample of at most 0.3 replaced by silence costs at most 0.09 at the input, 0.18 for both.
    // The rest of the bound is room for what the filters make of the gap.
    EXPECT_LT (errorEnergy (faultedOutput, cleanOutput), 0.5f);

    // The gate and every filter state are as if the bad samples had been silence.
    const auto tailStart = static_cast<int> (0.75 * rate);
    // The tail starts half a second into the quiet stretch. A gate or filter still off its course
    // there would show against the tiny bound.
    EXPECT_LT (gravlok_test::largestDifference (faultedOutput, cleanOutput, tailStart), 1.0e-7f);
}

INSTANTIATE_TEST_SUITE_P (GateAndEngine, NonFiniteInput,
                          testing::Values (InputFaultCase { true, -80.0f }, InputFaultCase { true, -60.0f },
                                           InputFaultCase { false, -80.0f }, InputFaultCase { false, -60.0f }),
                          inputFaultName);

TEST (SignalChain, ANaNFromTheEngineCostsOnlyThatSample)
{
    ProcessorWithTestEngine faulted, clean;

    for (auto* p : { &faulted, &clean })
        (*p)->prepareToPlay (rate, blockSize);

    juce::AudioBuffer<float> input (2, static_cast<int> (0.5 * rate));
    gravlok_test::fillSine (input, 1000.0, rate, 0.3f);
    const auto cleanOutput = gravlok_test::processInBlocks (*clean, input, blockSize);

    // Set only after the reference has run, and only on the faulted processor's engine.
    faulted.engine->emitNaNOnNextBlock = true;
    const auto faultedOutput = gravlok_test::processInBlocks (*faulted, input, blockSize);

    // The engine must have used up the request; otherwise no NaN was sent and the comparisons
    // below would prove nothing.
    ASSERT_FALSE (faulted.engine->emitNaNOnNextBlock);
    EXPECT_TRUE (gravlok_test::allFinite (faultedOutput));
    EXPECT_LT (errorEnergy (faultedOutput, cleanOutput), 0.05f);
    EXPECT_LT (gravlok_test::largestDifference (faultedOutput, cleanOutput, static_cast<int> (0.4 * rate)), 1.0e-7f);
}

// One parameter with a raw value outside its range, the bound it must act as, and a signal
// amplitude that suits the case: 0.01 for gains of 24 dB, which raise it to about 0.16, and more
// where the level is cut.
struct ClampCase
{
    const char* id;
    float outOfRange;
    float bound;
    float amplitude;
};

class RawValueClamping : public testing::TestWithParam<ClampCase>
{
};

// The index keeps the names unique, which googletest requires: input_gain alone occurs three
// times.
std::string clampCaseName (const testing::TestParamInfo<ClampCase>& caseInfo)
{
    return std::string (caseInfo.param.id) + "_" + std::to_string (caseInfo.index);
}

// A loud, a quiet and a loud stretch of a signal spread over the audible range.
juce::AudioBuffer<float> clampTestSignal (float amplitude)
{
    juce::AudioBuffer<float> signal (2, static_cast<int> (0.4 * rate));
    gravlok_test::fillTestSignal (signal, rate, amplitude);
    // The middle 0.15 s is turned down by 20 dB, so that the gate threshold has a change of level
    // to act on.
    signal.applyGain (static_cast<int> (0.15 * rate), static_cast<int> (0.15 * rate), 0.1f);
    return signal;
}

TEST_P (RawValueClamping, OutOfRangeValueActsAsTheNearestBound)
{
    const auto& c = GetParam();
    KorvaxAmpProcessor outOfRange, atBound, atDefault;
    for (auto* processor : { &outOfRange, &atBound, &atDefault })
        gravlok_test::bypassCabinet (*processor);

    // Storing through the raw pointer goes past the parameter's own range limits, so a value such
    // as 100 dB reaches the code that reads it.
    outOfRange.apvts.getRawParameterValue (c.id)->store (c.outOfRange);
    atBound.apvts.getRawParameterValue (c.id)->store (c.bound);

    const auto input = clampTestSignal (c.amplitude);
    juce::AudioBuffer<float> outputs[3];
    int index = 0;

    for (auto* processor : { &outOfRange, &atBound, &atDefault })
    {
        processor->prepareToPlay (rate, 256);
        // The outputs follow the order of the list: 0 is out of range, 1 at the bound and 2 at the
        // default.
        outputs[index++] = gravlok_test::processInBlocks (*processor, input, 256);
    }

    EXPECT_EQ (gravlok_test::largestDifference (outputs[0], outputs[1]), 0.0f);
    // If the parameter had no effect on this signal, the equality above would hold without any
    // clamping, so the bound must also sound different from the default.
    EXPECT_GT (gravlok_test::largestDifference (outputs[0], outputs[2]), 1.0e-4f) << "the value made no difference";
}

// NaN has no nearest bound; the cases with it expect the lower one, -24 dB, rather than a loud or
// broken output.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P (
    CommonParameters, RawValueClamping,
    testing::Values (ClampCase { "input_gain", 100.0f, 24.0f, 0.01f }, ClampCase { "input_gain", -100.0f, -24.0f, 0.3f },
                     ClampCase { "input_gain", nan, -24.0f, 0.3f }, ClampCase { "gate_threshold", 0.0f, -20.0f, 0.5f },
                     ClampCase { "post_hpf", 1000.0f, 200.0f, 0.3f }, ClampCase { "post_hpf", 1.0f, 40.0f, 0.3f },
                     ClampCase { "post_lpf", 100.0f, 3000.0f, 0.3f }, ClampCase { "post_lpf", 30000.0f, 18000.0f, 0.3f },
                     ClampCase { "output_level", 60.0f, 24.0f, 0.01f }, ClampCase { "output_level", -60.0f, -24.0f, 0.3f },
                     ClampCase { "output_level", nan, -24.0f, 0.3f }),
    clampCaseName);

TEST (SignalChain, HostBlockLongerThanPreparedIsProcessedInPreparedSizeSlices)
{
    ProcessorWithTestEngine oversized, regular;

    for (auto* p : { &oversized, &regular })
        (*p)->prepareToPlay (rate, blockSize);

    juce::AudioBuffer<float> input (2, 1000);
    gravlok_test::fillTestSignal (input, rate, 0.5f);

    const auto oversizedOutput = gravlok_test::processInBlocks (*oversized, input, 1000);
    const auto regularOutput = gravlok_test::processInBlocks (*regular, input, blockSize);

    // The factor of 4 leaves room for an oversampled engine. The limit is 512 samples, so a host
    // block of 1000 passed on whole would exceed it even without oversampling.
    EXPECT_LE (oversized.engine->largestBlock, 4u * blockSize);
    // The slices must match separate blocks bit for bit: 1000 samples are seven blocks of 128 and
    // one of 104.
    EXPECT_EQ (gravlok_test::largestDifference (oversizedOutput, regularOutput), 0.0f);
    EXPECT_GT (oversizedOutput.getRMSLevel (0, 500, 500), 0.05f);
}

TEST (SignalChain, WithoutAnEngineAudioStillPassesGainGateCabinetAndPostStage)
{
    KorvaxAmpProcessor processor { std::unique_ptr<amp_dsp::AmpEngine>() };
    gravlok_test::bypassCabinet (processor);
    gravlok_test::setParameter (processor.apvts, "output_level", -6.0f);
    processor.prepareToPlay (rate, blockSize);

    juce::AudioBuffer<float> input (2, static_cast<int> (0.2 * rate));
    gravlok_test::fillSine (input, 1000.0, rate, 0.4f);
    const auto output = gravlok_test::processInBlocks (processor, input, blockSize);

    const auto tail = static_cast<int> (0.1 * rate);
    // A sine's RMS is its amplitude over the square root of 2: 0.501 times 0.4 / 1.414 is about
    // 0.142. The measured 0.1 s holds 100 whole cycles, so no partial cycle shifts it, and the
    // first 0.1 s is left out for settling.
    const auto expectedRms = juce::Decibels::decibelsToGain (-6.0f) * 0.4f / std::sqrt (2.0f);
    EXPECT_NEAR (output.getRMSLevel (0, tail, tail), expectedRms, 0.02f * expectedRms);
    EXPECT_NEAR (output.getRMSLevel (1, tail, tail), expectedRms, 0.02f * expectedRms);
    // With no engine to report a sag, the reading stays at 0.
    EXPECT_EQ (processor.getSagDb(), 0.0f);
}

TEST (SignalChain, EnginesSagReadingIsPublishedAfterEachBlock)
{
    ProcessorWithTestEngine processor;
    processor->prepareToPlay (rate, blockSize);
    // Preparing alone publishes nothing: the test engine's -1.5 appears only once a block has run,
    // and a silent block is enough.
    EXPECT_EQ (processor->getSagDb(), 0.0f);

    juce::AudioBuffer<float> buffer (2, blockSize);
    buffer.clear();
    juce::MidiBuffer midi;
    processor->processBlock (buffer, midi);
    EXPECT_EQ (processor->getSagDb(), -1.5f);

    processor.engine->sagReading = -4.25f;
    processor->processBlock (buffer, midi);
    EXPECT_EQ (processor->getSagDb(), -4.25f);
}

} // namespace
