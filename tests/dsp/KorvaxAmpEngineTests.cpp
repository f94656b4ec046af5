/*
 * Feeds synthetic signals through the amp engine and checks its knob handling, recovery from
 * non-finite input, sag reading, voicing and the exact agreement of its processing paths. The
 * helpers process copies of sample vectors in place and return one channel, which a test compares
 * with a second engine or a threshold. Engines carry state from call to call, so an engine and its
 * reference need the same sequence of samples and knob changes. Order matters too: a knob set
 * before prepareAt holds from the first sample, while one set afterwards glides as samples are
 * processed.
 */
#include "dsp/KorvaxAmpEngine.h"
#include "tests/support/Spectrum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

using amp_dsp::KorvaxAmpEngine;
using gravlok_test::sine;

namespace
{
// One millisecond is 192 samples at this rate, which is how the sample counts in these tests
// translate into time.
constexpr double oversampledRate = 192000.0;

// The 512 is the block size announced to the engine; several tests then process longer blocks in
// one call, up to 96000 samples in thdAtGain. An engine prepared for two channels is also given
// one-channel blocks by run.
void prepareAt (KorvaxAmpEngine& engine, double rate, int channels = 2)
{
    engine.prepare ({ rate, 512, static_cast<juce::uint32> (channels) });
}

// Runs a mono signal through channel 0 (and an optional second signal through channel 1).
std::vector<float> run (KorvaxAmpEngine& engine, std::vector<float> left, std::vector<float> right = {})
{
    // An empty right vector gives a one-channel block. The block takes its length from left, so a
    // non-empty right must be at least as long. Both vectors are by-value copies, so the caller's
    // signal survives the in-place processing and can be reused.
    std::vector<float*> pointers { left.data() };
    if (! right.empty())
        pointers.push_back (right.data());

    juce::dsp::AudioBlock<float> block (pointers.data(), pointers.size(), left.size());
    engine.process (block);
    return left;
}

// Returns channel 1 of a two-channel block, the output that run discards. Each call advances the
// engine's state, so calling run and then runRight on one engine yields two successive stretches
// of signal, not two views of the same one.
std::vector<float> runRight (KorvaxAmpEngine& engine, std::vector<float> left, std::vector<float> right)
{
    float* pointers[] = { left.data(), right.data() };
    juce::dsp::AudioBlock<float> block (pointers, 2, left.size());
    engine.process (block);
    return right;
}

// At 110 Hz one period lasts about 1745 samples, so a test needs a few thousand samples before it
// has seen a full swing of the signal.
std::vector<float> guitarLikeSignal (std::size_t length)
{
    return sine (110.0, 0.25, oversampledRate, length);
}

std::vector<float> tail (const std::vector<float>& signal, std::size_t from)
{
    return { signal.begin() + static_cast<std::ptrdiff_t> (from), signal.end() };
}

// THD of the engine's answer to a 110 Hz sine at -12 dBFS, measured after the circuits settle.
double thdAtGain (float gainKnob)
{
    // The knob is set before prepareAt so that no glide colours the measurement. Of the 96000
    // samples (0.5 s) the first 38400 (0.2 s) are dropped, and the remaining 57600 last 0.3 s,
    // exactly 33 periods of 110 Hz.
    KorvaxAmpEngine engine;
    engine.setParameter (KorvaxAmpEngine::gain, gainKnob);
    prepareAt (engine, oversampledRate, 1);
    const auto out = run (engine, sine (110.0, std::pow (10.0, -12.0 / 20.0), oversampledRate, 96000));
    return gravlok_test::WindowedSpectrum (tail (out, 38400), oversampledRate).totalHarmonicDistortion (110.0, 20000.0);
}
} // namespace

TEST (KorvaxAmpEngine, IgnoresUnknownIndicesAndClampsValues)
{
    KorvaxAmpEngine engine;
    prepareAt (engine, oversampledRate);

    // Index 7 is the first one past the seven defaults below, and -1 converts to the largest
    // std::size_t, so both ends of the invalid range are tried.
    engine.setParameter (7, 0.5f);
    engine.setParameter (static_cast<std::size_t> (-1), 0.5f);
    // Listed in the order of the Param enumeration, since the loop casts its counter to Param. The
    // list must grow together with numParams, or the loop would read past its end.
    const float defaults[] = { 0.65f, 0.55f, 0.6f, 0.58f, 0.5f, 0.6f, 0.0f };
    for (std::size_t i = 0; i < KorvaxAmpEngine::numParams; ++i)
        EXPECT_FLOAT_EQ (engine.getSmoothedValue (static_cast<KorvaxAmpEngine::Param> (i)), defaults[i]);

    struct Case
    {
        KorvaxAmpEngine::Param param;
        float value;
        float target;
    };
    // Values outside 0 to 1 land on the nearer limit, while the bypass acts as a switch: 0.49
    // becomes 0 and 0.5 already becomes 1.
    const Case cases[] = {
        { KorvaxAmpEngine::gain, 1.7f, 1.0f },
        { KorvaxAmpEngine::master, -0.3f, 0.0f },
        { KorvaxAmpEngine::masterBypass, 0.49f, 0.0f },
        { KorvaxAmpEngine::masterBypass, 0.5f, 1.0f },
    };

    for (const auto& c : cases)
    {
        KorvaxAmpEngine fresh;
        prepareAt (fresh, oversampledRate);
        fresh.setParameter (c.param, c.value);
        // The knob was set after prepareAt, so it has to glide to its target first. 4000 silent
        // samples are about 20.8 ms, longer than the 2880 and 3840 sample glides measured in the
        // next test.
        run (fresh, std::vector<float> (4000));
        EXPECT_FLOAT_EQ (fresh.getSmoothedValue (c.param), c.target) << "value " << c.value;
    }
}

TEST (KorvaxAmpEngine, KnobsGlideOver15And20MillisecondsAtTheOversampledRate)
{
    struct Case
    {
        KorvaxAmpEngine::Param param;
        std::size_t rampSamples;
    };
    // 15 ms at 192 kHz is 0.015 * 192000 = 2880 samples, and 20 ms is 3840.
    const Case cases[] = { { KorvaxAmpEngine::gain, 2880 }, { KorvaxAmpEngine::bass, 3840 } };

    for (const auto& c : cases)
    {
        KorvaxAmpEngine engine;
        prepareAt (engine, oversampledRate);
        engine.setParameter (c.param, 1.0f);

        // Stopping one sample short pins the glide's exact length: the value must still be below 1
        // here and reach it with the single sample that follows.
        run (engine, std::vector<float> (c.rampSamples - 1));
        EXPECT_LT (engine.getSmoothedValue (c.param), 1.0f);
        run (engine, std::vector<float> (1));
        EXPECT_FLOAT_EQ (engine.getSmoothedValue (c.param), 1.0f);
    }
}

TEST (KorvaxAmpEngine, BeforePrepareAParameterTakesEffectAtOnce)
{
    // No samples are processed, so the value read back can only be right if the knob skipped its
    // glide.
    KorvaxAmpEngine engine;
    engine.setParameter (KorvaxAmpEngine::treble, 0.9f);
    EXPECT_FLOAT_EQ (engine.getSmoothedValue (KorvaxAmpEngine::treble), 0.9f);
}

TEST (KorvaxAmpEngine, ZeroHertzPreparesAs48kHz)
{
    KorvaxAmpEngine atZero, at48k;
    // Both engines must end up with the same rate for the outputs to agree sample for sample, so
    // exact equality is the right comparison here and a tolerance would hide a slightly different
    // fallback rate.
    prepareAt (atZero, 0.0);
    prepareAt (at48k, 48000.0);

    const auto input = sine (220.0, 0.3, 48000.0, 4800);
    EXPECT_EQ (run (atZero, input), run (at48k, input));
}

TEST (KorvaxAmpEngine, WithTheBypassOnTheMasterChangesNothing)
{
    // Both knobs are set before prepareAt. Set afterwards, the bypass would still be gliding
    // during the first samples and the master could be heard in them.
    auto outputWithMaster = [] (float master)
    {
        KorvaxAmpEngine engine;
        engine.setParameter (KorvaxAmpEngine::masterBypass, 1.0f);
        engine.setParameter (KorvaxAmpEngine::master, master);
        prepareAt (engine, oversampledRate);
        return run (engine, guitarLikeSignal (19200));
    };

    const auto quiet = outputWithMaster (0.0f);
    EXPECT_EQ (quiet, outputWithMaster (1.0f));
    // Two silent outputs would also be equal, so this makes sure that signal really passes with
    // the master at 0.
    EXPECT_GT (*std::max_element (quiet.begin(), quiet.end()), 0.05f);
}

// Both of the fast engine's loops: differing channels run in the lanes of one register, and
// each lane must give exactly what its channel gives alone.
TEST (KorvaxAmpEngine, ChannelsAreIndependentAndIdenticalForIdenticalInput)
{
    for (const auto instructions : { KorvaxAmpEngine::Instructions::wider, KorvaxAmpEngine::Instructions::baseline })
    {
        SCOPED_TRACE (instructions == KorvaxAmpEngine::Instructions::wider ? "AVX2 and FMA where present" : "x86-64 baseline");
        const auto signal = guitarLikeSignal (9600);
        const std::vector<float> silence (signal.size());

        KorvaxAmpEngine reference (KorvaxAmpEngine::Precision::fast, instructions);
        prepareAt (reference, oversampledRate);
        // The reference gets a one-channel block, so no second channel can influence it.
        const auto leftAlone = run (reference, signal);

        KorvaxAmpEngine withNoiseOnRight (KorvaxAmpEngine::Precision::fast, instructions);
        prepareAt (withNoiseOnRight, oversampledRate);
        EXPECT_EQ (run (withNoiseOnRight, signal, sine (1234.0, 0.9, oversampledRate, signal.size())), leftAlone);

        KorvaxAmpEngine both (KorvaxAmpEngine::Precision::fast, instructions);
        prepareAt (both, oversampledRate);
        // Identical inputs are checked through channel 1, because the left output alone would not
        // show whether the right one was filled in correctly.
        EXPECT_EQ (runRight (both, signal, signal), leftAlone);

        KorvaxAmpEngine quietReference (KorvaxAmpEngine::Precision::fast, instructions);
        prepareAt (quietReference, oversampledRate);
        // Silence is compared with the engine's own answer to silence rather than with zeros, so
        // the test does not depend on that answer being exactly zero.
        const auto quiet = run (quietReference, silence);

        KorvaxAmpEngine silentLeft (KorvaxAmpEngine::Precision::fast, instructions);
        prepareAt (silentLeft, oversampledRate);
        EXPECT_EQ (run (silentLeft, silence, signal), quiet) << "channel 1 leaked into channel 0";
    }
}

TEST (KorvaxAmpEngine, NonFiniteInputYieldsFiniteOutputThenAndAfter)
{
    for (const auto bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity() })
    {
        KorvaxAmpEngine engine;
        prepareAt (engine, oversampledRate);
        auto input = guitarLikeSignal (9600);
        // One bad sample early in the signal leaves 9499 good ones in which a poisoned filter
        // state would show up.
        input[100] = bad;

        const auto out = run (engine, input);
        for (const auto x : out)
            ASSERT_TRUE (std::isfinite (x));

        // The second half is 4800 samples, about 2.75 periods of 110 Hz, so it must contain a
        // positive peak. Without this check an engine that fell silent for good would pass as
        // finite.
        EXPECT_GT (*std::max_element (out.begin() + 4800, out.end()), 0.05f) << "output died after the bad sample";
    }
}

TEST (KorvaxAmpEngine, SagFallsUnderALoudSignalWithinItsFloorAndClearsOnReset)
{
    KorvaxAmpEngine engine;
    prepareAt (engine, oversampledRate);
    EXPECT_EQ (engine.getSagDb(), 0.0f);

    // 192 samples are 1 ms. run works on a copy, so each of the 500 passes replays the same
    // millisecond, 0.5 s of signal in total.
    auto loud = sine (110.0, 1.0, oversampledRate, 192);
    float lowest = 0.0f;
    for (int block = 0; block < 500; ++block)
    {
        run (engine, loud);
        lowest = std::min (lowest, engine.getSagDb());
        // The floor is a gain of 0.55, about -5.19 dB; the small margin absorbs float rounding. It
        // is checked after each block, so a brief dip below it between the first and last block
        // counts too.
        EXPECT_GE (engine.getSagDb(), 20.0f * std::log10 (0.55f) - 1.0e-4f);
    }
    // An idle sag reading of 0 would satisfy the floor check, so the reading must also have
    // dropped by more than 1 dB.
    EXPECT_LT (lowest, -1.0f);

    engine.reset();
    EXPECT_EQ (engine.getSagDb(), 0.0f);

    // Loads the engine again after the reset, so that prepareAt is tested on an engine that has
    // just processed loud signal.
    run (engine, loud);
    prepareAt (engine, oversampledRate);
    EXPECT_EQ (engine.getSagDb(), 0.0f);
}

TEST (KorvaxAmpEngine, EmptyBlockLeavesTheKnobRampsWhereTheyAre)
{
    KorvaxAmpEngine engine;
    prepareAt (engine, oversampledRate);
    engine.setParameter (KorvaxAmpEngine::gain, 1.0f);
    // The target is already 1 here, but a glide advances with samples and this block has none, so
    // the reading stays at the default of 0.65.
    run (engine, {});
    EXPECT_FLOAT_EQ (engine.getSmoothedValue (KorvaxAmpEngine::gain), 0.65f);
}

TEST (KorvaxAmpEngine, GainKnobOrdersTheDistortion)
{
    const auto low = thdAtGain (0.0f);
    const auto mid = thdAtGain (0.5f);
    const auto high = thdAtGain (1.0f);
    const auto atDefault = thdAtGain (0.65f);

    std::printf ("THD of 110 Hz at -12 dBFS: gain 0 %.3f, 0.5 %.3f, 0.65 (default) %.3f, 1 %.3f\n", low, mid, atDefault, high);
    EXPECT_LT (low, mid);
    EXPECT_LT (mid, high);
    EXPECT_GT (atDefault, 0.3) << "the default voicing should be strongly distorted";
}

TEST (KorvaxAmpEngine, TrebleRaisesThe3kHzBand)
{
    // A quiet 3 kHz tone (-40 dBFS) keeps the preamp out of clipping, so the reading is the
    // tone stack's treble lift and not the power stage's compression of it.
    auto levelAt3kHz = [] (float trebleKnob)
    {
        KorvaxAmpEngine engine;
        engine.setParameter (KorvaxAmpEngine::treble, trebleKnob);
        prepareAt (engine, oversampledRate, 1);
        // A period of 3 kHz is exactly 64 samples at this rate, so the 24000 samples kept after
        // settling hold 375 whole periods.
        const auto out = tail (run (engine, sine (3000.0, 0.01, oversampledRate, 48000)), 24000);
        return 20.0 * std::log10 (gravlok_test::toneAmplitude (out, 3000.0, oversampledRate));
    };

    // Subtracting decibel levels gives the ratio of the two amplitudes, so the 6 dB demanded below
    // means roughly twice the amplitude.
    const auto raised = levelAt3kHz (1.0f) - levelAt3kHz (0.0f);
    std::printf ("3 kHz at -40 dBFS, treble 10 vs 0: %+.1f dB\n", raised);
    EXPECT_GT (raised, 6.0);
}

// While both channels carry the same samples the engine computes channel 0 once and copies it;
// when they part, channel 1 goes on from channel 0's state. Either way every output sample must
// be exactly what an engine running that channel's signal alone produces: identical while
// identical, no click at the parting, and the same again when the inputs meet once more (the
// treble turns while channel 1 is not computed, so its tone stack must come along too).
TEST (KorvaxAmpEngine, ChannelsComputedOnceWhileIdenticalPartAndMeetExactly)
{
    for (const auto instructions : { KorvaxAmpEngine::Instructions::wider, KorvaxAmpEngine::Instructions::baseline })
    {
        SCOPED_TRACE (instructions == KorvaxAmpEngine::Instructions::wider ? "AVX2 and FMA where present" : "x86-64 baseline");
        constexpr std::size_t blockSize = 512;
        const auto guitar = guitarLikeSignal (12 * blockSize);
        const auto other = sine (1234.0, 0.3, oversampledRate, guitar.size());

        // Blocks 0-3 identical, 4-7 the right channel plays something else, 8-11 identical again.
        auto right = guitar;
        // Overwrites samples 2048 to 4095, so the channels part and meet exactly on block
        // boundaries.
        std::copy (other.begin() + 4 * blockSize, other.begin() + 8 * blockSize, right.begin() + 4 * blockSize);

        KorvaxAmpEngine stereo (KorvaxAmpEngine::Precision::fast, instructions),
            leftAlone (KorvaxAmpEngine::Precision::fast, instructions),
            rightAlone (KorvaxAmpEngine::Precision::fast, instructions);
        for (auto* engine : { &stereo, &leftAlone, &rightAlone })
            prepareAt (*engine, oversampledRate);

        std::vector<float> stereoLeft, stereoRight, expectedLeft, expectedRight;
        for (std::size_t b = 0; b < 12; ++b)
        {
            // The treble turns in block 1, while the inputs are identical, and in block 9, after
            // they have met again. The three engines get the change before the same block,
            // otherwise their glides would be offset and exact equality would fail.
            if (b == 1 || b == 9)
                for (auto* engine : { &stereo, &leftAlone, &rightAlone })
                    engine->setParameter (KorvaxAmpEngine::treble, b == 1 ? 0.95f : 0.1f);

            const auto from = guitar.begin() + static_cast<std::ptrdiff_t> (b * blockSize);
            const auto rightFrom = right.begin() + static_cast<std::ptrdiff_t> (b * blockSize);
            const std::vector<float> leftBlock (from, from + blockSize), rightBlock (rightFrom, rightFrom + blockSize);

            auto left = leftBlock, rightOut = rightBlock;
            // Both outputs are needed from a single process call. The run helpers return one
            // channel each, and a second call would advance the engine's state.
            float* channels[] = { left.data(), rightOut.data() };
            juce::dsp::AudioBlock<float> block (channels, 2, blockSize);
            stereo.process (block);

            stereoLeft.insert (stereoLeft.end(), left.begin(), left.end());
            stereoRight.insert (stereoRight.end(), rightOut.begin(), rightOut.end());
            const auto aloneLeft = run (leftAlone, leftBlock);
            const auto aloneRight = run (rightAlone, rightBlock);
            expectedLeft.insert (expectedLeft.end(), aloneLeft.begin(), aloneLeft.end());
            expectedRight.insert (expectedRight.end(), aloneRight.begin(), aloneRight.end());
        }

        EXPECT_EQ (stereoLeft, expectedLeft);
        EXPECT_EQ (stereoRight, expectedRight);
        EXPECT_TRUE (std::equal (stereoLeft.begin(), stereoLeft.begin() + 4 * blockSize, stereoRight.begin()));
        // Guards against channel 0 being copied over a channel that has its own input. Blocks 8 to
        // 11 are compared only with each channel's own reference, because the channels arrive
        // there with different histories.
        EXPECT_FALSE (std::equal (stereoLeft.begin() + 4 * blockSize, stereoLeft.begin() + 8 * blockSize,
                                  stereoRight.begin() + 4 * blockSize));
    }
}

// After channels that parted, a reset must bring channel 1 back to channel 0's state, the tone
// stack included, whether or not the engine then computes them once.
TEST (KorvaxAmpEngine, IdenticalChannelsAfterResetMatchOneChannelRunAlone)
{
    const auto signal = guitarLikeSignal (4096);
    KorvaxAmpEngine engine, reference;
    prepareAt (engine, oversampledRate);
    prepareAt (reference, oversampledRate);

    // Gives the two channels different states before the reset; the reference has processed
    // nothing yet.
    run (engine, signal, sine (500.0, 0.2, oversampledRate, signal.size()));
    engine.reset();
    reference.reset();

    const auto expected = run (reference, signal);
    EXPECT_EQ (run (engine, signal, signal), expected);
    // This is the second pass after the reset for both engines, so each continues from where its
    // first pass ended and the right channel is compared at the same point in time.
    EXPECT_EQ (runRight (engine, signal, signal), run (reference, signal));
}

// The circuits run through chunks of a block in a pipeline that fills and drains; however a
// signal is cut into blocks (shorter than the pipeline, a chunk and a few samples, many chunks),
// every sample must come out the same, one channel or two differing ones, with a knob moving.
TEST (KorvaxAmpEngine, GivesTheSameSamplesWhateverTheBlockSizes)
{
    for (const auto instructions : { KorvaxAmpEngine::Instructions::wider, KorvaxAmpEngine::Instructions::baseline })
        for (const std::size_t numChannels : { 1, 2 })
        {
            SCOPED_TRACE (
                (instructions == KorvaxAmpEngine::Instructions::wider ? "AVX2 and FMA where present, " : "x86-64 baseline, ")
                + std::to_string (numChannels) + " channels");
            const std::vector<float> input[] = { guitarLikeSignal (3000), sine (1234.0, 0.3, oversampledRate, 3000) };
            const auto length = input[0].size();

            KorvaxAmpEngine whole (KorvaxAmpEngine::Precision::fast, instructions),
                cut (KorvaxAmpEngine::Precision::fast, instructions);
            for (auto* engine : { &whole, &cut })
            {
                prepareAt (*engine, oversampledRate, static_cast<int> (numChannels));
                // Set after prepareAt on purpose: the bass glide takes 3840 samples, longer than
                // the 3000 processed, so the knob is moving throughout.
                engine->setParameter (KorvaxAmpEngine::bass, 0.9f);
            }

            std::vector<float> expected[] = { input[0], input[1] };
            float* wholeChannels[] = { expected[0].data(), expected[1].data() };
            juce::dsp::AudioBlock<float> wholeBlock (wholeChannels, numChannels, length);
            whole.process (wholeBlock);

            std::vector<float> output[] = { input[0], input[1] };
            // The sizes add up to 1000, so the 3000 samples run through the list exactly three
            // times, in 30 blocks.
            constexpr std::size_t blockSizes[] = { 1, 5, 7, 8, 63, 64, 65, 70, 200, 517 };
            for (std::size_t from = 0, b = 0; from < length; ++b)
            {
                // The limit by the remaining length keeps the last block inside the buffers should
                // the signal length or the list change.
                const auto blockLength = std::min (blockSizes[b % std::size (blockSizes)], length - from);
                float* channels[] = { output[0].data() + from, output[1].data() + from };
                juce::dsp::AudioBlock<float> block (channels, numChannels, blockLength);
                cut.process (block);
                from += blockLength;
            }

            for (std::size_t c = 0; c < numChannels; ++c)
                EXPECT_EQ (output[c], expected[c]) << "channel " << c;
        }
}
