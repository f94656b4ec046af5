/*
 * Tests three primitives: a cell holding the latest value, an accumulator of maxima, and a token
 * whose watches report its end. The cell and the accumulator are checked both on one thread,
 * against exact values, and under concurrent writers. The concurrent tests join their writers
 * before the last read, so the final assertions do not depend on timing.
 */
#include "dsp/common/LatestValue.h"
#include "dsp/common/LifetimeToken.h"
#include "dsp/common/PeakAccumulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>
#include <vector>

namespace
{
using namespace amp_dsp;

// Two fields that belong together, as a device input and whether its neighbour joins it.
struct Pair
{
    // The defaults agree, 0 being even, so a read before the first store does not count as torn.
    int first = 0;
    bool firstIsOdd = false;
};

TEST (LatestValue, AReaderNeverPairsOneWritesFieldWithAnothers)
{
    LatestValue<Pair> cell;
    std::atomic<bool> writing { true };
    std::thread writer (
        [&]
        {
            for (int i = 1; i <= 200000; ++i)
                cell.store ({ i, i % 2 == 1 });
            writing.store (false);
        });

    int torn = 0, seen = 0;
    while (writing.load())
    {
        const auto value = cell.load();
        // Consecutive writes flip the flag, so 8 paired with the true left from 7 counts as one
        // torn read.
        torn += (value.first % 2 == 1) != value.firstIsOdd ? 1 : 0;
        ++seen;
    }
    writer.join();

    EXPECT_EQ (torn, 0) << "of " << seen << " reads";
    EXPECT_EQ (cell.load().first, 200000);
}

TEST (LatestValue, ExchangeHandsTheValueToOneTakerAndLeavesTheReplacement)
{
    LatestValue<int> cell { -1 };
    cell.store (7);
    cell.store (9);
    EXPECT_EQ (cell.exchange (-1), 9) << "the later write wins";
    EXPECT_EQ (cell.exchange (-1), -1) << "taken once";
}

TEST (PeakAccumulator, TakeReturnsTheHighestSinceTheLastTakeThenTheFloor)
{
    struct Case
    {
        std::vector<float> raised;
        float peak;
    };
    const Case cases[] = {
        { {}, 0.0f },
        { { 0.5f }, 0.5f },
        { { 0.2f, 0.9f, 0.4f }, 0.9f },
        { { -1.0f, -0.5f }, 0.0f }, // below the floor: nothing to show
        { { 1.5f, 1.5f }, 1.5f },
    };

    // Shared by the cases: each needs the takes before it to have put the peak back to the floor.
    PeakAccumulator<float> peak;
    for (const auto& c : cases)
    {
        for (const auto value : c.raised)
            peak.raise (value);

        EXPECT_EQ (peak.take(), c.peak);
        EXPECT_EQ (peak.take(), 0.0f) << "a peak is shown once";
    }
}

TEST (PeakAccumulator, ConcurrentWritersLoseNoMaximum)
{
    PeakAccumulator<float> peak;
    constexpr int numWriters = 4, perWriter = 20000;
    std::vector<std::thread> writers;

    for (int w = 0; w < numWriters; ++w)
        writers.emplace_back (
            [&peak, w]
            {
                for (int i = 0; i < perWriter; ++i)
                    peak.raise (static_cast<float> (i * numWriters + w));
            });

    float highestTaken = 0.0f;
    // These takes race with the raises, so the maximum may come out here or remain for the take
    // after the join.
    for (int i = 0; i < 1000; ++i)
        highestTaken = std::max (highestTaken, peak.take());

    for (auto& writer : writers)
        writer.join();

    highestTaken = std::max (highestTaken, peak.take());
    // The largest raise is i = 19999 with w = 3, giving 79999, which a float holds exactly.
    EXPECT_EQ (highestTaken, static_cast<float> (perWriter * numWriters - 1));
}

TEST (LifetimeToken, AWatchSeesTheOwnerGoAndOutlivesIt)
{
    std::optional<LifetimeToken::Watch> watch;
    {
        LifetimeToken token;
        watch = token.watch();
        const auto second = token.watch();
        EXPECT_TRUE (watch->alive());
        EXPECT_TRUE (second.alive());

        token.end();
        EXPECT_FALSE (watch->alive()) << "ended before the owner's members go";
    }

    EXPECT_FALSE (watch->alive()) << "the flag outlives the token";

    {
        LifetimeToken destroyed;
        // This token is not ended explicitly, so only its destructor can turn the watch.
        watch = destroyed.watch();
    }
    EXPECT_FALSE (watch->alive()) << "the destructor ends it as well";
}

} // namespace
