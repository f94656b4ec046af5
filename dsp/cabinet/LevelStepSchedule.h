#pragma once

namespace amp_dsp
{

// One later level's work for one block, as numbered steps spread over the block's samples: the
// forward transform of the newest input (each transform step for one channel in turn), the
// products (one partition over a range of bins each, range after range), then the inverse
// transform (each step for one channel in turn).
class LevelStepSchedule
{
public:
    // A level's products step one partition over about this many bins at a time: their spectra
    // come from memory, in runs long enough for the hardware prefetcher, and a step then takes
    // about as long as a transform step (RealFft).
    static constexpr int targetBinsPerProductRange = 1024;

    struct Step
    {
        enum class Kind
        {
            forwardTransform,
            product,
            inverseTransform
        };

        Kind kind = Kind::forwardTransform;
        // Transform steps: the channel and the transform's own step.
        int channel = 0;
        int transformStep = 0;
        // Products: the partition and the bins first ... endBin - 1.
        int partition = 0;
        int firstBin = 0;
        int endBin = 0;
    };

    LevelStepSchedule() = default;
    // A level of `partitions` blocks of `blockLength` whose transforms take `transformSteps`
    // steps each, for `channels` channels.
    LevelStepSchedule (int blockLength, int partitions, int transformSteps, int channels);

    int steps() const { return totalSteps; }
    int productSteps() const { return products; }
    int binsPerProductRange() const { return binsPerRange; }

    // What step `index` (0 <= index < steps()) does.
    Step at (int index) const;

    // How many steps are due once `arrived` (1 ... blockLength) of the block's samples are in:
    // the steps spread evenly over the block less `margin` samples at each end, shifted by
    // `stepOffset` (0 to 1) of a step; all of them once the block is complete.
    int dueAfter (int arrived, int margin, double stepOffset) const;

private:
    int blockLength = 0;
    int partitions = 0;
    int transformSteps = 0;
    int channels = 1;
    int binsPerRange = 0;
    int products = 0;
    int totalSteps = 0;
};

} // namespace amp_dsp
