/*
 * Numbers the work a convolution level does for one block and tells how much of it is due as
 * samples arrive. The constructor fixes the counts, dueAfter() turns arrived samples into a number
 * of steps, and at() decodes a step's number into what it works on.
 */
#include "dsp/cabinet/LevelStepSchedule.h"

#include <algorithm>

namespace amp_dsp
{

LevelStepSchedule::LevelStepSchedule (int blockLengthToUse, int partitionsToUse, int transformStepsToUse, int channelsToUse)
    : blockLength (blockLengthToUse),
      partitions (partitionsToUse),
      transformSteps (transformStepsToUse),
      channels (channelsToUse)
{
    // Ranges of equal length, a multiple of sixteen bins (the kernels' widest pass), that cover
    // the block's bins in as few ranges as the target allows.
    const auto bins = blockLength + 1;
    const auto ranges = (bins + targetBinsPerProductRange - 1) / targetBinsPerProductRange;
    // A block of 1024 has 1025 bins: two ranges of 513, rounded up to 528, the second ending early
    // at bin 1024.
    binsPerRange = ((bins + ranges - 1) / ranges + 15) / 16 * 16;
    products = (bins + binsPerRange - 1) / binsPerRange * partitions;
    // Transform steps count once per channel, product steps once for all channels.
    totalSteps = 2 * transformSteps * channels + products;
}

LevelStepSchedule::Step LevelStepSchedule::at (int index) const
{
    Step step;
    const auto forwardSteps = transformSteps * channels;

    if (index < forwardSteps)
    {
        step.kind = Step::Kind::forwardTransform;
        step.channel = index % channels;
        step.transformStep = index / channels;
        return step;
    }

    index -= forwardSteps;

    if (index < products)
    {
        step.kind = Step::Kind::product;
        // The partition changes fastest, so each range starts with partition 0, where the
        // convolver clears that range's sums.
        step.partition = index % partitions;
        step.firstBin = index / partitions * binsPerRange;
        step.endBin = std::min (blockLength + 1, step.firstBin + binsPerRange);
        return step;
    }

    index -= products;
    step.kind = Step::Kind::inverseTransform;
    step.channel = index % channels;
    step.transformStep = index / channels;
    return step;
}

// The margin must be under half the block, or the span is not positive. With a block of 1024,
// margin 64, 16 steps and offset 0.5, 512 samples give a share of 448 / 896 and 8 steps.
int LevelStepSchedule::dueAfter (int arrived, int margin, double stepOffset) const
{
    const auto span = blockLength - 2 * margin;
    const auto share = (double) std::clamp (arrived - margin, 0, span) / (double) span;
    return share > 0.0 ? std::min (totalSteps, (int) (totalSteps * share + stepOffset)) : 0;
}

} // namespace amp_dsp
