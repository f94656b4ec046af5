/*
 * Splits an impulse response into levels of equal partitions whose blocks grow along the response,
 * and prints the result as text. Each level starts where the one before ends, so the levels cover
 * the response without gaps or overlaps.
 */
#include "dsp/cabinet/PartitionPlan.h"

#include <algorithm>
#include <bit>
#include <ostream>

namespace amp_dsp
{

namespace
{
int partitionsToCover (int samples, int blockLength)
{
    return (samples + blockLength - 1) / blockLength;
}
} // namespace

PartitionPlan::PartitionPlan (int responseLength, int maximumBlockSize, const PartitionRules& rules)
{
    if (responseLength < 1)
        return;

    const auto firstBlock = std::clamp ((int) std::bit_ceil ((unsigned) std::max (1, maximumBlockSize)), rules.shortestFirstBlock,
                                        rules.longestFirstBlock);
    const auto firstEnd = firstBlock * rules.firstLevelPartitions;
    // A response no longer than firstEnd needs only this level, and the loop below does not run.
    levelList.push_back ({ 0, firstBlock, partitionsToCover (std::min (responseLength, firstEnd), firstBlock) });

    // With the default rules a first block of 64 ends its level at 2048, so the next block is
    // 1024.
    for (int start = firstEnd, blockLength = firstEnd / rules.laterLevelDelayBlocks; start < responseLength;)
    {
        const auto nextBlock = blockLength * rules.levelGrowth;
        const auto end = rules.laterLevelDelayBlocks * nextBlock;
        const auto isLast =
            nextBlock > rules.longestLevelBlock || responseLength - end < rules.fewestPartitionsOfALevel * nextBlock;
        // With a first block of 64 and the default rules, 96000 samples give 0+64x32 2048+1024x6
        // 8192+4096x6 32768+16384x4. The last level stops growing there because the next block,
        // 65536, would pass the longest allowed.
        levelList.push_back ({ start, blockLength,
                               isLast ? partitionsToCover (responseLength - start, blockLength) : (end - start) / blockLength });

        if (isLast)
            break;

        start = end;
        blockLength = nextBlock;
    }
}

std::string PartitionPlan::toString() const
{
    if (empty())
        return "(none)";

    std::string text;

    for (const auto& level : levelList)
    {
        if (! text.empty())
            text += ' ';

        text += std::to_string (level.start) + '+' + std::to_string (level.blockLength) + 'x' + std::to_string (level.partitions);
    }

    return text;
}

std::ostream& operator<< (std::ostream& stream, const PartitionPlan& plan)
{
    return stream << plan.toString();
}

} // namespace amp_dsp
