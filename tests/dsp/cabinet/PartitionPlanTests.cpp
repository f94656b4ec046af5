#include "dsp/cabinet/LevelStepSchedule.h"
#include "dsp/cabinet/PartitionPlan.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <utility>
#include <vector>

using amp_dsp::LevelStepSchedule;
using amp_dsp::PartitionLevel;
using amp_dsp::PartitionPlan;
using amp_dsp::PartitionRules;

namespace
{
struct PlanCase
{
    const char* response;
    int length;
    int maximumBlockSize;
    const char* levels;
};

// Worked from the rules: the first block is the largest call rounded up to a power of two within
// 64 ... 512 and takes 32 partitions; each later level starts where the one before ends, with half
// that span as its block, and ends at twice the next (four times longer) block, six partitions,
// unless fewer than two of the next blocks would remain or the next block would pass 32768: then
// it takes the rest. At 48 kHz the stock responses are 2048 samples, 200 ms 9600, 1 s 48000,
// 2 s 96000, and 10 s 480000.
const PlanCase planCases[] = {
    { "stock", 2048, 32, "0+64x32" },
    { "stock", 2048, 64, "0+64x32" },
    { "stock", 2048, 128, "0+128x16" },
    { "stock", 2048, 256, "0+256x8" },
    { "stock at 44.1 kHz", 1882, 64, "0+64x30" },
    { "stock at 96 kHz", 4096, 64, "0+64x32 2048+1024x2" },
    { "200 ms", 9600, 32, "0+64x32 2048+1024x8" },
    { "200 ms", 9600, 64, "0+64x32 2048+1024x8" },
    { "200 ms", 9600, 128, "0+128x32 4096+2048x3" },
    { "200 ms", 9600, 256, "0+256x32 8192+4096x1" },
    { "1 s", 48000, 32, "0+64x32 2048+1024x6 8192+4096x10" },
    { "1 s", 48000, 64, "0+64x32 2048+1024x6 8192+4096x10" },
    { "1 s", 48000, 128, "0+128x32 4096+2048x6 16384+8192x4" },
    { "1 s", 48000, 256, "0+256x32 8192+4096x10" },
    { "2 s", 96000, 32, "0+64x32 2048+1024x6 8192+4096x6 32768+16384x4" },
    { "2 s", 96000, 64, "0+64x32 2048+1024x6 8192+4096x6 32768+16384x4" },
    { "2 s", 96000, 128, "0+128x32 4096+2048x6 16384+8192x10" },
    { "2 s", 96000, 256, "0+256x32 8192+4096x6 32768+16384x4" },
    { "10 s, capped blocks", 480000, 128, "0+128x32 4096+2048x6 16384+8192x6 65536+32768x13" },
    { "one sample", 1, 64, "0+64x1" },
    { "one sample, a large block", 1, 4096, "0+512x1" },
    { "a block of no samples", 2048, 0, "0+64x32" },
};
} // namespace

TEST (PartitionPlan, levelsFollowTheRulesForEveryResponseAndBlock)
{
    for (const auto& c : planCases)
    {
        const PartitionPlan plan (c.length, c.maximumBlockSize);
        EXPECT_EQ (plan.toString(), c.levels) << c.response << " at blocks of " << c.maximumBlockSize;

        // The levels tile the response from its first sample: each starts where the one before
        // ends, and only the last one runs past the response, by less than one of its blocks.
        ASSERT_FALSE (plan.empty());
        const auto& levels = plan.levels();
        EXPECT_EQ (levels.front().start, 0);

        for (size_t l = 1; l < levels.size(); ++l)
            EXPECT_EQ (levels[l].start, levels[l - 1].end()) << c.response << " at " << c.maximumBlockSize << ", level " << l;

        EXPECT_GE (levels.back().end(), c.length) << c.response << " at " << c.maximumBlockSize;
        EXPECT_LT (levels.back().end() - levels.back().blockLength, c.length) << c.response << " at " << c.maximumBlockSize;
    }
}

TEST (PartitionPlan, withoutAResponseThereAreNoLevels)
{
    for (const auto length : { 0, -1 })
    {
        const PartitionPlan plan (length, 64);
        EXPECT_TRUE (plan.empty());
        EXPECT_EQ (plan.firstBlock(), 0);
        EXPECT_EQ (plan.toString(), "(none)");
    }
}

TEST (PartitionPlan, itsRulesAreItsConfiguration)
{
    PartitionRules rules;
    rules.firstLevelPartitions = 8;
    rules.levelGrowth = 2;
    rules.longestLevelBlock = 512;

    // First 8 × 64 samples, then blocks of 256 from 512 to 2 × 512 (two partitions), then of 512,
    // the longest allowed, for the rest.
    const PartitionPlan plan (10000, 64, rules);
    EXPECT_EQ (plan.toString(), "0+64x8 512+256x2 1024+512x18");
    EXPECT_NE (plan, PartitionPlan (10000, 64));

    std::ostringstream printed;
    printed << plan;
    EXPECT_EQ (printed.str(), plan.toString());
}

// Every step of a block is one piece of work, and together they do the whole block's work once.
TEST (LevelStepSchedule, theStepsCoverEachTransformStepAndEachPartitionsBinsOnce)
{
    struct ScheduleCase
    {
        int blockLength, partitions, transformSteps, channels;
    };

    for (const auto& c : { ScheduleCase { 1024, 6, 4, 1 }, ScheduleCase { 4096, 10, 8, 2 }, ScheduleCase { 16384, 4, 16, 2 },
                           ScheduleCase { 2048, 3, 5, 1 } })
    {
        const LevelStepSchedule schedule (c.blockLength, c.partitions, c.transformSteps, c.channels);
        std::set<std::pair<int, int>> forward, inverse;
        std::vector<std::vector<int>> binsCovered ((size_t) c.partitions, std::vector<int> ((size_t) c.blockLength + 1, 0));
        using Kind = LevelStepSchedule::Step::Kind;
        auto previousKind = Kind::forwardTransform;

        for (int i = 0; i < schedule.steps(); ++i)
        {
            const auto step = schedule.at (i);
            // The products need the newest spectrum, and the inverse transform needs the products.
            EXPECT_GE ((int) step.kind, (int) previousKind) << "step " << i;
            previousKind = step.kind;

            if (step.kind == Kind::product)
            {
                ASSERT_GE (step.partition, 0);
                ASSERT_LT (step.partition, c.partitions);
                ASSERT_LT (step.firstBin, step.endBin);
                ASSERT_LE (step.endBin, c.blockLength + 1);
                EXPECT_LE (step.endBin - step.firstBin, schedule.binsPerProductRange());
                EXPECT_EQ (step.firstBin % 16, 0) << "step " << i;

                for (int k = step.firstBin; k < step.endBin; ++k)
                    ++binsCovered[(size_t) step.partition][(size_t) k];
            }
            else
            {
                auto& seen = step.kind == Kind::forwardTransform ? forward : inverse;
                EXPECT_TRUE (seen.insert ({ step.channel, step.transformStep }).second) << "step " << i << " repeated";
                EXPECT_LT (step.channel, c.channels);
                EXPECT_LT (step.transformStep, c.transformSteps);
            }
        }

        EXPECT_EQ ((int) forward.size(), c.transformSteps * c.channels);
        EXPECT_EQ ((int) inverse.size(), c.transformSteps * c.channels);
        EXPECT_EQ (schedule.steps(), 2 * c.transformSteps * c.channels + schedule.productSteps());

        for (const auto& partition : binsCovered)
            for (const auto count : partition)
                ASSERT_EQ (count, 1) << "block " << c.blockLength;

        // Product steps of about the target length, never longer than the bins need.
        EXPECT_LE (schedule.binsPerProductRange(), LevelStepSchedule::targetBinsPerProductRange + 15);
    }
}

// Steps fall due evenly inside the margins and all of them by the block's end, so a block's work
// is finished before its output is played.
TEST (LevelStepSchedule, stepsFallDueEvenlyWithinTheMarginsAndAllByTheBlocksEnd)
{
    const auto blockLength = 4096;
    const LevelStepSchedule schedule (blockLength, 6, 8, 2);

    for (const auto margin : { 0, 64, 256 })
        for (const auto offset : { 0.0, 0.5, 1.0 })
        {
            auto previous = 0;

            for (int arrived = 1; arrived <= blockLength; ++arrived)
            {
                const auto due = schedule.dueAfter (arrived, margin, offset);
                ASSERT_GE (due, previous) << "arrived " << arrived;
                ASSERT_LE (due, schedule.steps());

                if (arrived <= margin)
                {
                    ASSERT_EQ (due, 0) << "margin " << margin << ", arrived " << arrived;
                }

                // A step at most for every share of the span that has arrived, give or take the offset.
                const auto span = blockLength - 2 * margin;
                const auto ideal = schedule.steps() * (double) std::min (std::max (arrived - margin, 0), span) / span;
                ASSERT_LE (std::abs (due - ideal), 1.0) << "margin " << margin << ", arrived " << arrived;
                previous = due;
            }

            EXPECT_EQ (schedule.dueAfter (blockLength - margin, margin, offset), schedule.steps());
        }
}
