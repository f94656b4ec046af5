/*
 * Tests a sample queue of fixed capacity by pushing a running count and checking that the same
 * count comes out. Since the count advances only by what was accepted, a lost, repeated or
 * reordered sample shows as a break in the sequence, even when pushes are cut short. The same
 * helper drives the single-threaded cases and the producer thread.
 */
#include "dsp/common/SampleFifo.h"
#include "tests/support/HeapCallCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <thread>
#include <vector>

namespace
{
using amp_dsp::SampleFifo;

// Pushes `count` samples continuing `next`, as a block copied in; returns how many went in.
size_t pushCounting (SampleFifo& fifo, size_t count, float& next)
{
    // Kept apart from next, which moves only after the push. The callback can run twice when the
    // space wraps, with first as the run's offset in the push: 6 samples from 5 at position 5 of 8
    // give 5, 6, 7 and then 8, 9, 10.
    const auto start = next;
    const auto written = fifo.push (count,
                                    [start] (float* destination, size_t first, size_t run)
                                    {
                                        for (size_t i = 0; i < run; ++i)
                                            destination[i] = start + static_cast<float> (first + i);
                                    });
    next += static_cast<float> (written);
    return written;
}

std::vector<float> popEverything (SampleFifo& fifo)
{
    std::vector<float> out;
    fifo.popAll ([&] (const float* samples, size_t count) { out.insert (out.end(), samples, samples + count); });
    return out;
}

TEST (SampleFifo, CapacityIsTheRequestRoundedUpToAPowerOfTwo)
{
    const std::pair<size_t, size_t> cases[] = { { 1, 1 }, { 5, 8 }, { 64, 64 }, { 65, 128 }, { 1 << 16, 1 << 16 } };

    for (const auto& [requested, capacity] : cases)
        EXPECT_EQ (SampleFifo (requested).capacity(), capacity) << requested;
}

TEST (SampleFifo, SamplesComeOutInOrderAcrossTheWrapAndWhatDoesNotFitIsNotWritten)
{
    struct Step
    {
        size_t push;
        // Less than push when space runs out: with 6 samples held in 8 places, a push of 4 writes
        // 2.
        size_t written; // of push
        bool popAfter;
    };
    // Capacity 8.
    const Step steps[] = {
        { 5, 5, true }, // at 5
        { 6, 6, false }, // wraps: 3 at the end, 3 at the start
        { 4, 2, true }, // only 2 fit
        { 8, 8, true }, // full, exactly
        { 0, 0, true },
    };

    SampleFifo fifo (8);
    float nextIn = 0.0f, nextOut = 0.0f;

    for (const auto& step : steps)
    {
        const auto before = nextIn;
        EXPECT_EQ (pushCounting (fifo, step.push, nextIn), step.written) << "pushing " << step.push << " from " << before;

        if (step.popAfter)
        {
            for (const auto sample : popEverything (fifo))
                ASSERT_EQ (sample, nextOut++) << "in order, none lost or repeated";

            EXPECT_EQ (nextOut, nextIn);
            EXPECT_EQ (fifo.numReady(), 0u);
        }
    }
}

TEST (SampleFifo, DiscardAllDropsWhatWasPushedAndMakesRoom)
{
    SampleFifo fifo (8);
    float next = 0.0f;
    pushCounting (fifo, 8, next);
    EXPECT_EQ (pushCounting (fifo, 1, next), 0u) << "full";

    fifo.discardAll();
    EXPECT_EQ (fifo.numReady(), 0u);
    EXPECT_EQ (pushCounting (fifo, 3, next), 3u);
    // The refused push did not advance next, so the count resumes at 8.
    EXPECT_EQ (popEverything (fifo), (std::vector<float> { 8.0f, 9.0f, 10.0f }));
}

TEST (SampleFifo, PushingNeitherAllocatesNorFreesFullOrNot)
{
    SampleFifo fifo (256);
    float next = 0.0f;
    // Constructed after the queue, so that the queue's own allocation is not counted. Four blocks
    // of 64 fill the 256 places, and the other six meet a full queue.
    gravlok_test::ScopedHeapCallCounter heap;

    for (int block = 0; block < 10; ++block)
        pushCounting (fifo, 64, next);

    EXPECT_EQ (heap.calls(), 0u);
}

TEST (SampleFifo, AConsumerThreadGetsEveryAcceptedSampleInOrder)
{
    SampleFifo fifo (64);
    constexpr size_t total = 400000;
    std::atomic<bool> producing { true };
    size_t accepted = 0;

    std::thread producer (
        [&]
        {
            // The count stays far below 2^24, so each step of 1 is exact in a float.
            float next = 0.0f;
            // Blocks of odd sizes, dropped samples included: the consumer must see the accepted
            // ones, which continue the count, in order.
            while (accepted < total)
                accepted += pushCounting (fifo, 1 + accepted % 37, next);
            producing.store (false);
        });

    float expected = 0.0f;
    size_t received = 0, outOfOrder = 0;
    const auto drain = [&]
    {
        fifo.popAll (
            [&] (const float* samples, size_t count)
            {
                for (size_t i = 0; i < count; ++i, ++received)
                    outOfOrder += samples[i] != expected++ ? 1 : 0;
            });
    };

    while (producing.load())
        drain();
    // The join makes the plain variable accepted readable here, and the drain after it collects
    // what was pushed after the loop's last pass.
    producer.join();
    drain();

    EXPECT_EQ (received, accepted);
    EXPECT_EQ (outOfOrder, 0u);
}

} // namespace
