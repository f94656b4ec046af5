#include "dsp/cabinet/PartitionedConvolver.h"
#include "dsp/cabinet/RealFft.h"
#include "tests/support/HeapCallCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

using amp_dsp::PartitionedConvolver;

namespace
{
using Channels = std::vector<std::vector<float>>;

Channels randomResponse (int channels, int length, unsigned rngStart)
{
    std::mt19937 generator (rngStart);
    std::uniform_real_distribution<float> distribution (-1.0f, 1.0f);
    Channels response ((size_t) channels, std::vector<float> ((size_t) length));

    for (auto& channel : response)
        for (size_t i = 0; i < channel.size(); ++i)
            channel[i] = distribution (generator) * std::exp (-3.0f * (float) i / (float) length);

    return response;
}

// Dense noise at the start and the end, sparse random impulses between: every tap meets every
// position within a block, while the direct-form reference stays cheap for long responses.
Channels testSignal (int channels, int length, unsigned rngStart)
{
    std::mt19937 generator (rngStart);
    std::uniform_real_distribution<float> distribution (-1.0f, 1.0f);
    Channels signal ((size_t) channels, std::vector<float> ((size_t) length, 0.0f));

    for (auto& channel : signal)
        for (int i = 0; i < length; ++i)
            if (i < 1000 || i >= length - 500 || i % 127 == 0)
                channel[(size_t) i] = distribution (generator);

    return signal;
}

// y[n] = sum of h[t] x[n - t], in double, over the nonzero input samples only.
std::vector<float> directForm (const std::vector<float>& input, const std::vector<float>& response)
{
    std::vector<double> sum (input.size(), 0.0);

    for (size_t m = 0; m < input.size(); ++m)
    {
        if (input[m] == 0.0f)
            continue;

        const auto taps = std::min (response.size(), input.size() - m);

        for (size_t t = 0; t < taps; ++t)
            sum[m + t] += (double) input[m] * response[t];
    }

    return { sum.begin(), sum.end() };
}

juce::AudioBuffer<float> toBuffer (const Channels& channels)
{
    juce::AudioBuffer<float> buffer ((int) channels.size(), (int) channels.front().size());

    for (int c = 0; c < buffer.getNumChannels(); ++c)
        buffer.copyFrom (c, 0, channels[(size_t) c].data(), buffer.getNumSamples());

    return buffer;
}

PartitionedConvolver makeConvolver (const Channels& response, int maxBlockSize, int channels)
{
    PartitionedConvolver convolver;
    convolver.loadImpulseResponse (toBuffer (response));
    convolver.prepare ({ 48000.0, (juce::uint32) maxBlockSize, (juce::uint32) channels });
    return convolver;
}

// Runs the signal through in blocks whose sizes repeat the pattern; with `each`, calls it after every block.
template <typename AfterBlock>
Channels convolve (PartitionedConvolver& convolver, const Channels& input, const std::vector<int>& blockSizes, AfterBlock&& each)
{
    auto output = input;
    const auto length = (int) input.front().size();
    std::vector<const float*> in;
    std::vector<float*> out;

    for (size_t c = 0; c < input.size(); ++c)
    {
        in.push_back (input[c].data());
        out.push_back (output[c].data());
    }

    const juce::dsp::AudioBlock<const float> inputBlock (in.data(), in.size(), (size_t) length);
    juce::dsp::AudioBlock<float> outputBlock (out.data(), out.size(), (size_t) length);

    for (int start = 0, block = 0; start < length; ++block)
    {
        const auto size = std::min (blockSizes[(size_t) block % blockSizes.size()], length - start);
        auto outputPart = outputBlock.getSubBlock ((size_t) start, (size_t) size);
        convolver.process (
            juce::dsp::ProcessContextNonReplacing<float> (inputBlock.getSubBlock ((size_t) start, (size_t) size), outputPart));
        start += size;
        each (start);
    }

    return output;
}

Channels convolve (PartitionedConvolver& convolver, const Channels& input, const std::vector<int>& blockSizes)
{
    return convolve (convolver, input, blockSizes, [] (int) {});
}

// The largest difference from the reference, in dB of the reference's peak.
double errorDb (const std::vector<float>& actual, const std::vector<float>& expected)
{
    double peak = 0.0;
    double error = 0.0;

    for (size_t i = 0; i < expected.size(); ++i)
    {
        peak = std::max (peak, (double) std::abs (expected[i]));
        error = std::max (error, (double) std::abs (actual[i] - expected[i]));
    }

    return 20.0 * std::log10 (std::max (error, 1.0e-30) / peak);
}

struct BlockPattern
{
    const char* name;
    std::vector<int> sizes;
};

const std::vector<BlockPattern> blockPatterns {
    { "1", { 1 } },
    { "7", { 7 } },
    { "64", { 64 } },
    { "128", { 128 } },
    { "500", { 500 } },
    { "4096", { 4096 } },
    { "varying", { 1, 300, 64, 4096, 7, 1000, 128, 33, 2048, 500 } },
};

class PartitionedConvolverAccuracy : public testing::TestWithParam<int>
{
};
} // namespace

// Two different inputs through a two-channel response, the first input in both channels through it
// (one shared history, both response channels at once), and the first input through a one-channel
// response, against the direct form: the same within -100 dB of the output's peak and with no delay,
// at every block size, fixed or changing every block. The two-channel engine gives the same bytes
// with its steps shifted.
TEST_P (PartitionedConvolverAccuracy, matchesTheDirectFormWithoutLatencyAtEveryBlockSize)
{
    const auto length = GetParam();
    const auto response = randomResponse (2, length, (unsigned) length);
    const auto signalLength = length + 3 * 4096 + 1500;
    const auto input = testSignal (2, signalLength, 11);
    const Channels expected { directForm (input[0], response[0]), directForm (input[1], response[1]) };
    const auto expectedShared = directForm (input[0], response[1]);
    const Channels monoInput { input[0] };
    const Channels sameInBoth { input[0], input[0] };

    for (const auto& pattern : blockPatterns)
    {
        SCOPED_TRACE (testing::Message() << "response " << length << ", blocks " << pattern.name);
        const auto maxBlock = *std::max_element (pattern.sizes.begin(), pattern.sizes.end());

        auto stereo = makeConvolver (response, maxBlock, 2);
        const auto stereoOutput = convolve (stereo, input, pattern.sizes);
        EXPECT_LT (errorDb (stereoOutput[0], expected[0]), -100.0);
        EXPECT_LT (errorDb (stereoOutput[1], expected[1]), -100.0);

        // Shifting when the long partitions' steps run changes nothing in the output.
        for (const auto offset : { 0.5, 1.0 })
        {
            auto shifted = makeConvolver (response, maxBlock, 2);
            shifted.setStepOffset (offset);
            EXPECT_EQ (convolve (shifted, input, pattern.sizes), stereoOutput) << "step offset " << offset;
        }

        auto shared = makeConvolver (response, maxBlock, 2);
        const auto sharedOutput = convolve (shared, sameInBoth, pattern.sizes);
        EXPECT_TRUE (shared.isSharingInput());
        EXPECT_LT (errorDb (sharedOutput[0], expected[0]), -100.0);
        EXPECT_LT (errorDb (sharedOutput[1], expectedShared), -100.0);

        auto mono = makeConvolver ({ response[0] }, maxBlock, 1);
        EXPECT_LT (errorDb (convolve (mono, monoInput, pattern.sizes)[0], expected[0]), -100.0);
    }
}

INSTANTIATE_TEST_SUITE_P (ResponseLengths, PartitionedConvolverAccuracy, testing::Values (1, 7, 128, 129, 2048, 96000),
                          [] (const testing::TestParamInfo<int>& test) { return "taps" + std::to_string (test.param); });

namespace
{
// Equal channels for `equal` samples, then different ones for `different`, twice over.
Channels equalThenDifferentTwice (int equal, int different)
{
    const auto a = testSignal (1, 2 * (equal + different), 21)[0];
    auto b = testSignal (1, 2 * (equal + different), 22)[0];

    for (int i = 0; i < 2 * (equal + different); ++i)
        if (i % (equal + different) < equal)
            b[(size_t) i] = a[(size_t) i];

    // Dense everywhere, so that the hand-overs happen in the middle of busy histories.
    return { a, b };
}
} // namespace

// Equal channels share one history (and one convolution with a one-channel response) and give
// bit-identical outputs; when they part, and when they come together again, both channels follow
// the direct form throughout.
TEST (PartitionedConvolverSharing, equalChannelsShareAHistoryAndPartWithoutAFault)
{
    constexpr int length = 5000;
    constexpr int equal = 20000;
    constexpr int different = 6000;
    const auto input = equalThenDifferentTwice (equal, different);

    for (const auto responseChannels : { 1, 2 })
    {
        SCOPED_TRACE (testing::Message() << responseChannels << " response channels");
        const auto response = randomResponse (responseChannels, length, 5);
        auto convolver = makeConvolver (response, 128, 2);
        std::vector<int> sharingAt;

        const auto output = convolve (convolver, input, { 128, 100, 37 },
                                      [&] (int processed)
                                      {
                                          if (convolver.isSharingInput())
                                              sharingAt.push_back (processed);
                                      });

        for (int c = 0; c < 2; ++c)
            EXPECT_LT (
                errorDb (output[(size_t) c], directForm (input[(size_t) c], response[responseChannels == 1 ? 0 : (size_t) c])),
                -100.0);

        const auto sharedAt = [&] (int processed)
        { return std::any_of (sharingAt.begin(), sharingAt.end(), [&] (int at) { return std::abs (at - processed) < 200; }); };

        EXPECT_TRUE (sharedAt (equal - 500));
        EXPECT_FALSE (sharedAt (equal + different / 2));
        EXPECT_TRUE (sharedAt (2 * equal + different - 500));
        EXPECT_FALSE (sharedAt (2 * (equal + different) - 500));

        if (responseChannels == 1)
        {
            for (int i = 0; i < equal; ++i)
                ASSERT_EQ (output[0][(size_t) i], output[1][(size_t) i]) << "at " << i;
        }
    }
}

// After prepare, process makes no heap call at any FFT size a convolver plans: partial and complete
// blocks, the direct form, every level's block boundary, and the channels parting and sharing again.
TEST (PartitionedConvolverRealTime, processMakesNoHeapCalls)
{
    const auto response = randomResponse (2, 96000, 3);
    const auto input = equalThenDifferentTwice (110000, 4000);

    for (const auto maxBlock : { 64, 128, 256, 512 })
    {
        auto convolver = makeConvolver (response, maxBlock, 2);
        auto output = input;
        std::vector<const float*> in { input[0].data(), input[1].data() };
        std::vector<float*> out { output[0].data(), output[1].data() };
        const juce::dsp::AudioBlock<const float> inputBlock (in.data(), 2, input[0].size());
        juce::dsp::AudioBlock<float> outputBlock (out.data(), 2, input[0].size());
        const std::vector<int> sizes { maxBlock, 1, maxBlock / 2, 7, maxBlock - 8 };

        const gravlok_test::ScopedHeapCallCounter counter;

        for (size_t start = 0, block = 0; start < input[0].size(); ++block)
        {
            const auto size = std::min ((size_t) sizes[block % sizes.size()], input[0].size() - start);
            auto outputPart = outputBlock.getSubBlock (start, size);
            convolver.process (juce::dsp::ProcessContextNonReplacing<float> (inputBlock.getSubBlock (start, size), outputPart));
            start += size;
        }

        EXPECT_EQ (counter.calls(), 0u) << "largest block " << maxBlock;
    }
}

TEST (PartitionedConvolver, withoutAResponseTheOutputIsSilentAndResetClearsTheHistory)
{
    PartitionedConvolver empty;
    empty.prepare ({ 48000.0, 64, 1 });
    const Channels impulse { { 1.0f, 0.0f, 0.0f, 0.0f } };
    EXPECT_EQ (convolve (empty, impulse, { 4 })[0], std::vector<float> (4, 0.0f));

    const auto response = randomResponse (1, 3000, 9);
    auto convolver = makeConvolver (response, 64, 1);
    const auto first = convolve (convolver, testSignal (1, 4000, 1), { 64 });
    ASSERT_NE (first[0].back(), 0.0f);

    convolver.reset();
    Channels silence { std::vector<float> (4000, 0.0f) };
    silence[0][0] = 1.0f;
    const auto afterReset = convolve (convolver, silence, { 64 });
    EXPECT_LT (errorDb (afterReset[0], directForm (silence[0], response[0])), -100.0);
}

// The transforms in steps against the whole ones, at sizes taken whole and in steps of every shape
// (rows equal to or half the columns, few and many steps): forward to the same bins in the steps'
// order, inverse back to the same samples, within float rounding.
TEST (RealFft, stepsGiveTheWholeTransformAtEverySize)
{
    for (const auto size : { 1024, 4096, 8192, 16384, 65536, 1 << 21 })
    {
        SCOPED_TRACE (testing::Message() << "size " << size);
        const auto& fft = amp_dsp::RealFft::forSize (size);
        const auto spectrumSize = (size_t) amp_dsp::RealFft::spectrumSize (size);
        const auto imaginary = (size_t) amp_dsp::RealFft::imaginaryOffset (size);
        auto time = amp_dsp::allocateFftwBuffer ((size_t) size);
        const auto signal = randomResponse (1, size, (unsigned) size)[0];
        std::copy (signal.begin(), signal.end(), time.get());

        auto whole = amp_dsp::allocateFftwBuffer (spectrumSize);
        auto stepped = amp_dsp::allocateFftwBuffer (spectrumSize);
        auto work = amp_dsp::allocateFftwBuffer ((size_t) fft.workSize());
        fft.forward (time.get(), whole.get(), work.get());

        for (int step = 0; step < fft.stepCount(); ++step)
            fft.forwardStep (step, time.get(), stepped.get(), work.get());

        double peak = 0.0;
        double error = 0.0;

        for (int i = 0; i <= size / 2; ++i)
        {
            const auto k = (size_t) fft.binAt (i);
            const auto at = (size_t) i;
            peak = std::max ({ peak, (double) std::abs (whole[k]), (double) std::abs (whole[imaginary + k]) });
            error = std::max ({ error, (double) std::abs (stepped[at] - whole[k]),
                                (double) std::abs (stepped[imaginary + at] - whole[imaginary + k]) });
        }

        EXPECT_LT (20.0 * std::log10 (std::max (error, 1.0e-30) / peak), -110.0) << "forward";

        auto wholeTime = amp_dsp::allocateFftwBuffer ((size_t) size);
        auto steppedTime = amp_dsp::allocateFftwBuffer ((size_t) size);
        fft.inverse (whole.get(), wholeTime.get(), work.get());

        for (int step = 0; step < fft.stepCount(); ++step)
            fft.inverseStep (step, stepped.get(), steppedTime.get(), work.get());

        const std::vector<float> expected (wholeTime.get(), wholeTime.get() + size);
        EXPECT_LT (errorDb ({ steppedTime.get(), steppedTime.get() + size }, expected), -110.0) << "inverse";
        EXPECT_LT (errorDb (expected,
                            [&]
                            {
                                auto scaled = signal;
                                for (auto& x : scaled)
                                    x *= (float) size;
                                return scaled;
                            }()),
                   -110.0)
            << "round trip";
    }
}

namespace
{
// A worker transforming on a shared plan while the process exits and destroys its static objects.
[[noreturn]] void exitWhileAWorkerTransforms()
{
    constexpr int size = 4096;
    const auto& fft = amp_dsp::RealFft::forSize (size);
    std::atomic<bool> started { false };

    std::thread (
        [&fft, &started]
        {
            const auto time = amp_dsp::allocateFftwBuffer (size);
            const auto spectrum = amp_dsp::allocateFftwBuffer ((size_t) amp_dsp::RealFft::spectrumSize (size));
            const auto scratch = amp_dsp::allocateFftwBuffer (size + 2);

            for (;;)
            {
                fft.forward (time.get(), spectrum.get(), scratch.get());
                fft.inverse (spectrum.get(), time.get(), scratch.get());
                started = true;
            }
        })
        .detach();

    while (! started)
        std::this_thread::yield();

    std::exit (0);
}
} // namespace

// Found by fuzzing (a crash in an impulse-response worker as a fuzzing process exited): the shared
// plans must outlive every thread that may still use them.
TEST (RealFftDeathTest, aWorkerStillTransformingAsTheProcessExitsFindsItsPlanIntact)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    for (int run = 0; run < 20; ++run)
        EXPECT_EXIT (exitWhileAWorkerTransforms(), ::testing::ExitedWithCode (0), "") << "run " << run;
}
