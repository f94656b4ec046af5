#pragma once

#include "dsp/common/SampleFifo.h"

#include <cstddef>

namespace amp_ui
{

// The take's frames through the shared single-producer single-consumer queue: the DI's two
// channels and the output's two, interleaved. A push takes the whole block or nothing, so the
// two files never slip against each other.
class TakeFifo
{
public:
    static constexpr int channelsPerFrame = 4;

    explicit TakeFifo (int capacityFrames);

    // Audio thread. di and out each hold two channel pointers of numFrames samples.
    bool push (const float* const* di, const float* const* out, int numFrames) noexcept;

    // Writer thread: hands every frame pushed so far to `read (channels, numFrames)`, four
    // channel arrays of at most maxChunk frames at a time.
    template <typename Read>
    void popAll (float* const* channels, int maxChunk, Read&& read)
    {
        int filled = 0;

        samples.popAll (
            [&] (const float* interleaved, size_t count)
            {
                for (size_t i = 0; i < count; ++i)
                {
                    const auto channel = static_cast<int> ((popped + i) % channelsPerFrame);
                    channels[channel][filled] = interleaved[i];

                    if (channel == channelsPerFrame - 1 && ++filled == maxChunk)
                    {
                        read (channels, filled);
                        filled = 0;
                    }
                }

                popped += count;
            });

        if (filled > 0)
            read (channels, filled);
    }

private:
    amp_dsp::SampleFifo samples;
    size_t popped = 0;
};

} // namespace amp_ui
