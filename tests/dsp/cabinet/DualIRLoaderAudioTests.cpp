/*
 * Checks what DualIRLoader does to audio: how it mixes its two slots, ramps its settings, hands
 * over newly loaded responses and keeps heap calls and locks out of process(). Loads finish on a
 * worker thread, so the tests keep running audio or polling until a result shows up, and fail on a
 * timeout. Single-sample (delta) responses turn a slot into a plain gain, which lets the expected
 * output be written as a short formula. Settings move in ramps counted in samples, so a test that
 * wants a settled value first runs silence through the loader.
 */
#include "dsp/DualIRLoader.h"
#include "tests/dsp/cabinet/DualIRLoaderTestSupport.h"
#include "tests/support/HeapCallCounter.h"
#include "tests/support/LockCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>

using amp_dsp::DualIRLoader;
using Slot = DualIRLoader::Slot;
using namespace gravlok_test;

namespace
{
constexpr float tolerance = 1.0e-5f;

juce::dsp::ProcessSpec specFor (double rate, int blockSize = 512, int channels = 2)
{
    return { rate, (juce::uint32) blockSize, (juce::uint32) channels };
}

// The seed fixes the signal, so a failing run can be repeated with the same samples, and stages
// given one signal can be compared sample by sample.
Channels randomSignal (int numChannels, int length, unsigned randomSeed)
{
    std::mt19937 generator (randomSeed);
    std::uniform_real_distribution<float> distribution (-1.0f, 1.0f);
    Channels signal ((size_t) numChannels, std::vector<float> ((size_t) length));

    for (auto& channel : signal)
        for (auto& sample : channel)
            sample = distribution (generator);

    return signal;
}

// A stage whose slot A plays a 0.5 delta and slot B a -0.25 delta (mono files, so both channels),
// settled at the given blend.
struct TwoDeltaStage
{
    explicit TwoDeltaStage (float initialBlend)
    {
        // At half blend the response is 0.125 only once both slots are installed.
        loader.setBlend (0.5f);
        loader.loadIRFile (Slot::A, folder.writeWav ("a.wav", { delta (0.5f) }, 48000));
        loader.loadIRFile (Slot::B, folder.writeWav ("b.wav", { delta (-0.25f) }, 48000));
        loader.prepare (specFor (48000.0));
        // Both slots: 0.5 * 0.5 + 0.5 * -0.25 = 0.125. With only A installed, B still passes its
        // input and the sum is 0.75; with only B it is 0.375; with neither it is 1.
        installed = waitForImpulseResponse (loader, { delta (0.125f), delta (0.125f) }, 512);
        loader.setBlend (initialBlend);
        // 960 samples are 20 ms at 48 kHz, the length of the blend ramp, so the test body starts
        // with the blend at rest.
        processSignal (loader, constantSignal (0.0f, 2, 960), 512);
    }

    // Declared before the loader, so it is destroyed after it: the files are there for as long as
    // the loader lives.
    TempFolder folder;
    DualIRLoader loader;
    // False when the wait timed out. Tests assert it first, as their expected gains mean nothing
    // without both responses.
    bool installed = false;
};

// Records the stage's answer to a constant input of 1 block by block until `done` says so.
template <typename Done>
Channels recordConstantResponse (DualIRLoader& loader, int blockSize, Done&& done, int timeoutMs = workerTimeoutMs)
{
    Channels recorded (2);
    waitUntil (
        [&]
        {
            // Each poll runs one more block and appends it, so the recording has no gaps and an
            // index in it is also the count of samples processed since the start. The callers rely
            // on this to locate block boundaries.
            const auto block = processSignal (loader, constantSignal (1.0f, 2, blockSize), blockSize);

            for (int c = 0; c < 2; ++c)
                recorded[(size_t) c].insert (recorded[(size_t) c].end(), block[(size_t) c].begin(), block[(size_t) c].end());

            return done (recorded);
        },
        timeoutMs);
    // After a timeout the recording is returned as it stands, so callers have to check that the
    // event they wait for is in it.
    return recorded;
}

// A NaN on either side gives false, since comparisons with NaN fail.
bool near (float a, float b)
{
    return std::abs (a - b) <= tolerance;
}
} // namespace

TEST (DualIRLoaderAudio, aSlotNeverAskedForAResponsePassesItsInputThrough)
{
    TempFolder folder;
    DualIRLoader loader;
    // Only B gets a file. Its arrival is the signal that the worker has already been past A.
    loader.loadIRFile (Slot::B, folder.writeWav ("b.wav", { delta (0.5f) }, 48000));
    loader.prepare (specFor (48000.0, 256));

    // The worker serves A before B in each pass: had it found anything to load for A, that load
    // would be in by the time B's is.
    ASSERT_TRUE (waitUntil ([&] { return loader.isReady (Slot::B); }));
    EXPECT_EQ (loader.getStatus (Slot::A).load, amp_dsp::CabinetStatus::Load::none);
    EXPECT_FALSE (loader.isReady (Slot::A));

    // At blend 0 only slot A is heard, so the output shows A's pass-through without B's 0.5 gain.
    loader.setBlend (0.0f);
    processSignal (loader, constantSignal (0.0f, 2, 960), 256);
    const auto input = randomSignal (2, 1000, 1);
    const auto output = processSignal (loader, input, 256);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 1000; ++i)
            ASSERT_FLOAT_EQ (output[(size_t) c][(size_t) i], input[(size_t) c][(size_t) i]);
}

TEST (DualIRLoaderAudio, blendMixesTheSlotsLinearly)
{
    TwoDeltaStage stage (0.5f);
    ASSERT_TRUE (stage.installed);

    // The gain is (1 - blend) * 0.5 + blend * -0.25. For blend 0.25 that is 0.375 - 0.0625 =
    // 0.3125.
    struct Case
    {
        float blend;
        float gain;
    };

    for (const auto& [blendValue, gain] :
         { Case { 0.0f, 0.5f }, Case { 1.0f, -0.25f }, Case { 0.5f, 0.125f }, Case { 0.25f, 0.3125f } })
    {
        stage.loader.setBlend (blendValue);
        // Lets the blend ramp finish on silence; an impulse sent during the ramp would meet a gain
        // between two cases.
        processSignal (stage.loader, constantSignal (0.0f, 2, 960), 512);
        const auto response = measureImpulseResponse (stage.loader, 2, 512);
        EXPECT_TRUE (matches (response[0], delta (gain), tolerance)) << "blend " << blendValue;
        EXPECT_TRUE (matches (response[1], delta (gain), tolerance)) << "blend " << blendValue;
    }
}

TEST (DualIRLoaderAudio, halfBlendOfIdenticalSlotsEqualsEitherSlot)
{
    TempFolder folder;
    const Channels ir { { 0.4f, -0.3f, 0.2f, 0.1f } };
    const auto file = folder.writeWav ("same.wav", ir, 48000);
    DualIRLoader loader;
    // A linear mix gives 0.5 * ir + 0.5 * ir = ir. An equal-power mix would come out about 1.41
    // times too loud here.
    loader.setBlend (0.5f);
    loader.loadIRFile (Slot::A, file);
    loader.loadIRFile (Slot::B, file);
    loader.prepare (specFor (48000.0));

    ASSERT_TRUE (waitForImpulseResponse (loader, { ir[0], ir[0] }, 512));
}

TEST (DualIRLoaderAudio, invertingSlotBRampsThroughSilenceOver15Milliseconds)
{
    TwoDeltaStage stage (1.0f);
    ASSERT_TRUE (stage.installed);

    // At blend 1 only B is heard, so the output goes from -0.25 through 0 to +0.25.
    stage.loader.setPhaseInvertB (true);
    const auto output = processSignal (stage.loader, constantSignal (1.0f, 2, 1000), 64);
    const auto steps = 720; // 15 ms at 48 kHz

    for (int i = 0; i < 1000; ++i)
    {
        // The ramp has already taken one step at sample 0. Polarity reaches 0 at sample 359 (1 - 2
        // * 360 / 720) and -1 at sample 719.
        const auto polarity = i < steps ? 1.0f - 2.0f * (float) (i + 1) / (float) steps : -1.0f;
        ASSERT_NEAR (output[0][(size_t) i], -0.25f * polarity, tolerance) << "sample " << i;
    }

    EXPECT_NEAR (output[0][steps / 2 - 1], 0.0f, tolerance);
}

TEST (DualIRLoaderAudio, bypassGivesTheInputExactlyAfter20Milliseconds)
{
    TwoDeltaStage stage (0.0f);
    ASSERT_TRUE (stage.installed);

    stage.loader.setCabBypassed (true);
    const auto input = randomSignal (2, 2000, 7);
    const auto output = processSignal (stage.loader, input, 128);

    for (int c = 0; c < 2; ++c)
    {
        // Sample 480 has had 481 of the 960 steps, so the wet share is 479/960, about 0.499. With
        // slot A's gain of 0.5 the output is about 0.7505 times the input.
        const auto halfWay = 1.0f - 481.0f / 960.0f;
        EXPECT_NEAR (output[(size_t) c][480], input[(size_t) c][480] * (halfWay * 0.5f + (1.0f - halfWay)), tolerance);

        // Step 960 falls on sample 959, so from here on the dry signal stands alone. The
        // comparison is exact: even a rounding error from a leftover wet part would fail.
        for (int i = 960; i < 2000; ++i)
            ASSERT_EQ (output[(size_t) c][(size_t) i], input[(size_t) c][(size_t) i]) << "sample " << i;
    }

    // Leaving bypass has to bring slot A's response back, once the return ramp has run out on
    // silence.
    stage.loader.setCabBypassed (false);
    processSignal (stage.loader, constantSignal (0.0f, 2, 960), 128);
    EXPECT_TRUE (matches (measureImpulseResponse (stage.loader, 2, 512)[0], delta (0.5f), tolerance));
}

struct HandOverCase
{
    double rate;
    int maxBlockSize;
    int hostBlockSize;
    // Expected crossfade length in samples. 960 and 882 are 20 ms at their rates; at 3000 Hz 20 ms
    // would be 60 samples, but the case expects 64, its block size.
    int fadeLength;
};

class DualIRLoaderHandOver : public ::testing::TestWithParam<HandOverCase>
{
};

// Slot A first gets an impulse response that keeps only the left channel, then one that keeps only
// the right: with a constant input the left output is the old engine's gain and the right the new.
TEST_P (DualIRLoaderHandOver, firstImpulseResponseSwitchesAtOnceAndTheNextCrossfadesWithEqualPower)
{
    const auto [rate, maxBlockSize, hostBlockSize, fadeLength] = GetParam();
    TempFolder folder;
    const auto leftOnly = folder.writeWav ("left.wav", { delta (1.0f), delta (0.0f) }, (int) rate);
    const auto rightOnly = folder.writeWav ("right.wav", { delta (0.0f), delta (1.0f) }, (int) rate);

    DualIRLoader loader;
    // Blend 0 keeps slot B, which has no response and passes its input, out of the output.
    loader.setBlend (0.0f);
    loader.loadIRFile (Slot::A, leftOnly);
    loader.prepare (specFor (rate, maxBlockSize));

    // Until it is installed the slot passes (1, 1) through; afterwards it gives (1, 0).
    const auto first = recordConstantResponse (loader, hostBlockSize,
                                               [] (const Channels& r) { return r[1].size() > 8 && near (r[1].back(), 0.0f); });
    ASSERT_TRUE (near (first[1].back(), 0.0f)) << "the first impulse response never arrived";

    size_t switchIndex = 0;

    // Ends within the recording, because the assertion above has shown that its last sample is
    // near 0.
    while (near (first[1][switchIndex], 1.0f))
        ++switchIndex;

    // The first remainder gives the position in the host block, the second the position in the
    // chunk. With host blocks of 2000 and chunks of 512, index 3536 gives 1536 and then 0, a chunk
    // start. Host blocks smaller than the maximum leave the second remainder without effect.
    EXPECT_EQ (switchIndex % (size_t) hostBlockSize % (size_t) maxBlockSize, 0u) << "switched inside a chunk";

    for (size_t i = switchIndex; i < first[1].size(); ++i)
    {
        ASSERT_TRUE (near (first[0][i], 1.0f) && near (first[1][i], 0.0f)) << "no crossfade expected, sample " << i;
    }

    loader.loadIRFile (Slot::A, rightOnly);

    const auto second =
        recordConstantResponse (loader, hostBlockSize,
                                [&] (const Channels& r)
                                {
                                    // 1.0e-4 lies above rounding noise but below the first step of
                                    // the fade: sin(pi / 2 / 960) is about 0.0016.
                                    const auto started =
                                        std::find_if (r[1].begin(), r[1].end(), [] (float v) { return v > 1.0e-4f; });
                                    // Recording goes on for two host blocks past the fade, so the
                                    // steady state after it can be checked too.
                                    return started != r[1].end() && r[1].end() - started > fadeLength + 2 * hostBlockSize;
                                });

    // The fade's first sample still has the gains (1, 0): it starts one before the first change.
    const auto firstChange =
        (size_t) (std::find_if (second[1].begin(), second[1].end(), [] (float v) { return v > 1.0e-4f; }) - second[1].begin());
    // Has to come before the subtraction: firstChange is unsigned, and 0 - 1 would wrap to a huge
    // index.
    ASSERT_GT (firstChange, 0u);
    const auto fadeStart = firstChange - 1;
    ASSERT_GT (second[1].size(), fadeStart + (size_t) fadeLength) << "the crossfade never ran to its end";
    EXPECT_EQ (fadeStart % (size_t) hostBlockSize % (size_t) maxBlockSize, 0u) << "crossfade started inside a chunk";

    for (int i = 0; i < fadeLength; ++i)
    {
        // Theta runs from 0 to just short of pi / 2, so the old gain cos and the new gain sin
        // always have squares that add up to 1.
        const auto theta = (float) i / (float) fadeLength * std::numbers::pi_v<float> * 0.5f;
        ASSERT_NEAR (second[0][fadeStart + (size_t) i], std::cos (theta), tolerance) << "fade sample " << i;
        ASSERT_NEAR (second[1][fadeStart + (size_t) i], std::sin (theta), tolerance) << "fade sample " << i;
    }

    // Half way, theta is pi / 4 and both gains are about 0.707; a linear fade would give 0.5.
    EXPECT_NEAR (second[0][fadeStart + (size_t) fadeLength / 2], std::sin (std::numbers::pi_v<float> / 4.0f), tolerance);
    EXPECT_NEAR (second[1][fadeStart + (size_t) fadeLength / 2], std::sin (std::numbers::pi_v<float> / 4.0f), tolerance);

    for (auto i = fadeStart + (size_t) fadeLength; i < second[1].size(); ++i)
    {
        ASSERT_TRUE (near (second[0][i], 0.0f) && near (second[1][i], 1.0f)) << "after the fade, sample " << i;
    }
}

// Host blocks longer than, shorter than and equal to the prepared maximum.
INSTANTIATE_TEST_SUITE_P (RatesAndBlocks, DualIRLoaderHandOver,
                          ::testing::Values (HandOverCase { 48000.0, 512, 2000, 960 }, HandOverCase { 44100.0, 256, 100, 882 },
                                             HandOverCase { 3000.0, 64, 64, 64 }));

TEST (DualIRLoaderAudio, aLongBlockRunsInChunksWithTheRampsCarryingOn)
{
    // Three separate stages, because processing moves the ramps on and each way of cutting the
    // input needs them from the start.
    TwoDeltaStage whole (0.0f);
    TwoDeltaStage inChunks (0.0f);
    TwoDeltaStage inSmallBlocks (0.0f);
    ASSERT_TRUE (whole.installed && inChunks.installed && inSmallBlocks.installed);

    const auto input = randomSignal (2, 2000, 3);

    for (auto* stage : { &whole, &inChunks, &inSmallBlocks })
    {
        // Reset first, then change the three settings together, so that blend, polarity and wet
        // ramps all begin at the first sample of the input.
        stage->loader.reset();
        stage->loader.setBlend (1.0f);
        stage->loader.setPhaseInvertB (true);
        stage->loader.setCabBypassed (true);
    }

    // 2000 samples in one call to loaders prepared for at most 512.
    const auto wholeOut = processSignal (whole.loader, input, 2000);
    const auto smallOut = processSignal (inSmallBlocks.loader, input, 100);

    auto chunkOut = input;
    std::vector<float*> pointers { chunkOut[0].data(), chunkOut[1].data() };
    // The block only points into chunkOut, so process() overwrites the copied input with the
    // output.
    const juce::dsp::AudioBlock<float> block (pointers.data(), 2, 2000);
    size_t start = 0;

    // The cuts process() is expected to make by itself in 2000 samples: three of 512 and a
    // remainder of 464.
    for (const size_t length : { 512u, 512u, 512u, 464u })
    {
        inChunks.loader.process (block.getSubBlock (start, length));
        start += length;
    }

    // blend and wet ramp over 960 samples, polarity over 720, all once per sample.
    for (int c = 0; c < 2; ++c)
    {
        for (int i = 0; i < 2000; ++i)
        {
            const auto b = std::min (1.0f, (float) (i + 1) / 960.0f);
            const auto w = std::max (0.0f, 1.0f - (float) (i + 1) / 960.0f);
            const auto p = std::max (-1.0f, 1.0f - 2.0f * (float) (i + 1) / 720.0f);
            const auto x = input[(size_t) c][(size_t) i];
            // At sample 359, b is 0.375, w is 0.625 and p is 0. Slot B is silent at that moment, A
            // gives 0.3125 x, and the output is 0.3125 * 0.625 x + 0.375 x, about 0.57 x.
            const auto expected = (p * b * -0.25f * x + (1.0f - b) * 0.5f * x) * w + (1.0f - w) * x;

            ASSERT_NEAR (wholeOut[(size_t) c][(size_t) i], expected, tolerance) << "sample " << i;
            // Equal cuts have to give bit-identical results. Blocks of 100 may round differently,
            // so they are only compared within the tolerance.
            ASSERT_EQ (wholeOut[(size_t) c][(size_t) i], chunkOut[(size_t) c][(size_t) i]) << "sample " << i;
            ASSERT_NEAR (smallOut[(size_t) c][(size_t) i], expected, tolerance) << "sample " << i;
        }
    }
}

TEST (DualIRLoaderAudio, preparingAtTheSameRateKeepsTheImpulseResponsesAndANewRateReloadsThemAtOnce)
{
    TempFolder folder;
    const auto fileA = folder.writeWav ("a.wav", { delta (0.5f) }, 48000);
    DualIRLoader loader;
    loader.setBlend (0.0f);
    loader.loadIRFile (Slot::A, fileA);
    loader.prepare (specFor (48000.0));
    ASSERT_TRUE (waitForImpulseResponse (loader, { delta (0.5f), delta (0.5f) }, 512));

    // From now on a reload of A brings a 96 kHz file with another gain.
    folder.writeWav ("a.wav", { delta (-0.3f) }, 96000);

    // A rate 0.3 Hz away has to count as the same one. The smaller block size must not cause a
    // reload either, which would bring in the -0.3 file.
    loader.prepare (specFor (48000.3, 256));
    EXPECT_TRUE (matches (measureImpulseResponse (loader, 2, 512)[0], delta (0.5f), tolerance));

    // The worker serves A before B in each pass, so once B's load is in, a reload of A would be too.
    loader.loadIRFile (Slot::B, folder.writeWav ("b.wav", { delta (1.0f) }, 44100));
    ASSERT_TRUE (waitUntil ([&] { return loader.getIRSampleRate (Slot::B) == 44100; }));
    // Still the rate of the file first loaded; a reload would have reported 96000.
    EXPECT_EQ (loader.getIRSampleRate (Slot::A), 48000);
    EXPECT_TRUE (matches (measureImpulseResponse (loader, 2, 512)[0], delta (0.5f), tolerance));

    loader.prepare (specFor (96000.0, 256));
    // Stops once the sample 2048 before the end has the new gain, which leaves a long stretch
    // after the switch to check.
    const auto response = recordConstantResponse (
        loader, 256, [] (const Channels& r) { return r[0].size() > 4096 && near (r[0][r[0].size() - 2048], -0.3f); });

    size_t switchIndex = 0;

    // The size is checked first, since after a timeout the new gain may not occur at all.
    while (switchIndex < response[0].size() && ! near (response[0][switchIndex], -0.3f))
        ++switchIndex;

    ASSERT_LT (switchIndex, response[0].size()) << "the reload at 96 kHz never arrived";
    EXPECT_EQ (switchIndex % 256, 0u);
    EXPECT_EQ (loader.getIRSampleRate (Slot::A), 96000);

    // Before the switch the old engine's steady output, after it the new one's; nothing between.
    for (size_t i = 64; i < switchIndex; ++i)
        ASSERT_NEAR (response[0][i], response[0][64], 1.0e-4f) << "sample " << i;

    // Full gain from the very first sample: after a rate change the new response takes over
    // without a crossfade.
    for (auto i = switchIndex; i < response[0].size(); ++i)
        ASSERT_TRUE (near (response[0][i], -0.3f)) << "sample " << i;
}

TEST (DualIRLoaderAudio, nonFiniteResultsNeverReachTheOutput)
{
    DualIRLoader loader;
    loader.selectStockCab (Slot::A, 2);
    loader.selectStockCab (Slot::B, 1);
    loader.setBlend (0.5f);
    loader.prepare (specFor (48000.0, 128));
    ASSERT_TRUE (waitUntil (
        [&]
        {
            // An installed cabinet spreads an impulse over many samples; pass-through does not.
            const auto response = measureImpulseResponse (loader, 2, 256, 128);
            return std::abs (response[0][20]) > 1.0e-3f;
        }));

    const auto inf = std::numeric_limits<float>::infinity();
    const auto nan = std::numeric_limits<float>::quiet_NaN();

    // The second pass goes on with the state the first one left. Bypass hands the input through,
    // so there the bad samples themselves have to be caught.
    for (const auto bypassed : { false, true })
    {
        loader.setCabBypassed (bypassed);
        auto input = randomSignal (2, 12000, 5);
        input[0][100] = nan;
        input[1][200] = inf;
        input[0][3000] = -inf;
        // Finite, but close to the float limit of about 3.4e38, so infinity can arise inside the
        // processing from input that looks valid.
        input[1][5000] = 3.0e38f;
        input[0][5001] = 3.0e38f;

        const auto output = processSignal (loader, input, 128);

        for (const auto& channel : output)
            for (const auto sample : channel)
                ASSERT_TRUE (std::isfinite (sample)) << (bypassed ? "bypassed" : "cabinet on");
    }
}

TEST (DualIRLoaderAudio, aUnitImpulseThroughStockCabinetOneGivesItsStoredSamplesWithoutDelay)
{
    const auto expected = stockCabSamples (1);
    ASSERT_EQ (expected.size(), 2048u);

    DualIRLoader loader;
    // Slot A gets another cabinet, which must leave no trace in the output at blend 1.
    loader.selectStockCab (Slot::A, 2);
    loader.selectStockCab (Slot::B, 1);
    loader.setBlend (1.0f);
    loader.setPhaseInvertB (false);
    loader.setCabBypassed (false);
    loader.prepare (specFor (48000.0, 512));

    // The tolerance of 2.0e-6 is about 17 steps of a 24-bit sample.
    EXPECT_TRUE (waitForImpulseResponse (loader, { expected, expected }, 4096, 2.0e-6f));
    EXPECT_EQ (loader.getIRDisplayName (Slot::B), "1x12 Open Alnico");
    EXPECT_EQ (loader.getIRSampleRate (Slot::B), 48000);
}

TEST (DualIRLoaderAudio, processAllocatesNothingWhileLoadsAreSwappedIn)
{
    TempFolder folder;
    // The rates differ so that getIRSampleRate tells which of the two files is in.
    const std::array<juce::File, 2> files { folder.writeWav ("x.wav", { std::vector<float> (300, 0.01f) }, 44100),
                                            folder.writeWav ("y.wav", { std::vector<float> (500, -0.01f) }, 96000) };
    DualIRLoader loader;
    loader.selectStockCab (Slot::A, 0);
    loader.loadIRFile (Slot::B, files[0]);
    loader.prepare (specFor (48000.0, 128));

    const auto input = randomSignal (2, 128, 11);
    auto output = input;
    std::vector<float*> pointers { output[0].data(), output[1].data() };
    // Signal, pointers and block are set up before counting starts, so their allocations are not
    // charged to process().
    const juce::dsp::AudioBlock<float> block (pointers.data(), 2, 128);

    // The first file may be in by the time prepare() returns: its rate counts as the first
    // hand-over either way.
    auto handOvers = 0;
    auto lastRate = 0;
    std::size_t heapCalls = 0;

    const auto finished = waitUntil (
        [&]
        {
            {
                // The inner scope limits the count to the setters and process(). The load requests
                // further down fall outside it and may allocate.
                const ScopedHeapCallCounter heapCounter;

                for (int i = 0; i < 40; ++i)
                {
                    loader.setBlend (0.5f);
                    loader.setPhaseInvertB (i % 2 == 0);
                    loader.setCabBypassed (false);
                    loader.process (block);
                }

                heapCalls += heapCounter.calls();
            }

            const auto rate = loader.getIRSampleRate (Slot::B);

            // A changed rate means the last requested file has arrived. After the first hand-over
            // files[1] is asked for, then files[0], so each request brings a different rate. Slot
            // A steps through the stock cabinets 1, 2, 0 alongside.
            if (rate != lastRate)
            {
                ++handOvers;
                lastRate = rate;
                loader.loadIRFile (Slot::B, files[(size_t) handOvers % 2]);
                loader.selectStockCab (Slot::A, handOvers % 3);
            }

            return handOvers >= 6;
        });

    EXPECT_TRUE (finished) << "only " << handOvers << " hand-overs";
    EXPECT_EQ (heapCalls, 0u) << "allocation or free on the audio thread (ours, JUCE's buffers, the FFT)";
}

// A new rate drops the engines' responses from the hand-over and reloads both slots from their
// sources; the audio side goes on meanwhile, and takes the reloaded engines, with no heap call and
// no lock.
TEST (DualIRLoaderAudio, processNeitherAllocatesNorLocksWhileARateChangeReloadsBothSlots)
{
    TempFolder folder;
    const auto responseA = std::vector<float> { 0.5f, -0.25f, 0.125f };
    const auto responseB = std::vector<float> { 0.75f, 0.0f, -0.5f, 0.25f };
    DualIRLoader loader;
    loader.loadIRFile (Slot::A, folder.writeWav ("a.wav", { responseA }, 96000, WavEncoding::float32));
    loader.loadIRFile (Slot::B, folder.writeWav ("b.wav", { responseB, responseB }, 96000, WavEncoding::float32));
    loader.prepare (specFor (48000.0, 128));
    // Both slots must hold a response before the rate changes, or there would be nothing to drop
    // and reload.
    ASSERT_TRUE (
        waitUntil ([&] { return loader.getIRSampleRate (Slot::A) == 96000 && loader.getIRSampleRate (Slot::B) == 96000; }));

    loader.prepare (specFor (96000.0, 128));

    const auto input = randomSignal (2, 128, 12);
    auto output = input;
    std::vector<float*> pointers { output[0].data(), output[1].data() };
    const juce::dsp::AudioBlock<float> block (pointers.data(), 2, 128);
    std::size_t heapCalls = 0;
    std::size_t locks = 0;

    // At 96 kHz both files are used as stored: each slot alone gives its samples once reloaded.
    const auto reloaded = waitUntil (
        [&]
        {
            {
                const ScopedHeapCallCounter heapCounter;
                // Lives in the same scope as the heap counter, so the measurements after it add
                // neither locks nor heap calls.
                const ScopedLockCounter lockCounter;

                for (int i = 0; i < 40; ++i)
                {
                    loader.setBlend (0.5f);
                    loader.setPhaseInvertB (false);
                    loader.setCabBypassed (false);
                    loader.process (block);
                }

                heapCalls += heapCounter.calls();
                locks += lockCounter.locks();
            }

            loader.setBlend (0.0f);
            // 4096 samples are about 43 ms at 96 kHz, longer than a 20 ms blend ramp, so the
            // measurement hears one slot alone.
            processSignal (loader, constantSignal (0.0f, 2, 4096), 128);
            const auto a = measureImpulseResponse (loader, 2, 64, 128);
            loader.setBlend (1.0f);
            processSignal (loader, constantSignal (0.0f, 2, 4096), 128);
            const auto b = measureImpulseResponse (loader, 2, 64, 128);
            // A is read on the left and B on the right channel. Until both match, the next poll
            // runs another 40 counted blocks, so counting spans the whole reload.
            return matches (a[0], responseA, 1.0e-6f) && matches (b[1], responseB, 1.0e-6f);
        });

    EXPECT_TRUE (reloaded);
    EXPECT_EQ (heapCalls, 0u);
    EXPECT_EQ (locks, 0u);
}
