#pragma once

#include "dsp/common/AudioDefaults.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace amp_dsp
{

// One level of uniform partitions: `partitions` blocks of `blockLength` response samples from
// `start` on.
struct PartitionLevel
{
    int start = 0;
    int blockLength = 0;
    int partitions = 0;

    int end() const { return start + blockLength * partitions; }
    bool operator== (const PartitionLevel&) const = default;
};

// The constants that shape a plan.
struct PartitionRules
{
    // The first level, whose transforms run every block, takes this many partitions before the
    // next level starts: its spectra are small and stay in the cache, so its products cost less
    // than the further level of transforms a shorter first level would need.
    int firstLevelPartitions = 32;
    // A later level starts this many of its own blocks into the response, so its output for block
    // k + 2 needs input only up to block k.
    int laterLevelDelayBlocks = 2;
    // Each later level's block is this many times the one before.
    int levelGrowth = 4;
    // The first level's block: the prepared block size rounded up to a power of two, within these.
    int shortestFirstBlock = minimumBlockSize;
    int longestFirstBlock = 512;
    // No level's block is longer: the last level takes whatever the response still needs.
    int longestLevelBlock = 32768;
    // A further level pays for its transforms only when it takes over at least this many partitions.
    int fewestPartitionsOfALevel = 2;
};

// How a response of a given length is cut into levels for a given largest block: the first level
// starts at 0 with the first block; every later level starts where the one before ends, with half
// the span before it as its block, and ends where the next, `levelGrowth` times longer, starts;
// the last level covers the rest of the response. A pure value: no transforms, no buffers.
class PartitionPlan
{
public:
    // No levels: there is no response.
    PartitionPlan() = default;
    // A response of `responseLength` samples (at least 1 for any level) for calls of at most
    // `maximumBlockSize` samples.
    PartitionPlan (int responseLength, int maximumBlockSize, const PartitionRules& rules = {});

    const std::vector<PartitionLevel>& levels() const { return levelList; }
    bool empty() const { return levelList.empty(); }
    int firstBlock() const { return empty() ? 0 : levelList.front().blockLength; }

    // "start+block x partitions" for each level, e.g. "0+64x32 2048+1024x8"; "(none)" when empty.
    std::string toString() const;

    bool operator== (const PartitionPlan&) const = default;

private:
    std::vector<PartitionLevel> levelList;
};

std::ostream& operator<< (std::ostream& stream, const PartitionPlan& plan);

} // namespace amp_dsp
