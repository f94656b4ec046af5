#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace amp_ui
{

// One producer (the audio callback), one consumer (the take's writer): frames of the DI's two
// channels and the output's two, interleaved. A push takes the whole block or nothing, so the
// two files never slip against each other.
class TakeFifo
{
public:
    static constexpr int channelsPerFrame = 4;

    explicit TakeFifo (int capacityFrames);

    // Audio thread. di and out each hold two channel pointers of numFrames samples.
    bool push (const float* const* di, const float* const* out, int numFrames) noexcept;

    // Writer thread: moves up to maxFrames frames into four channel arrays; returns how many.
    int pop (float* const* channels, int maxFrames) noexcept;

private:
    juce::AbstractFifo fifo;
    std::vector<float> frames;
};

} // namespace amp_ui
