/*
 * Copies separate channel arrays into the queue as interleaved frames, after one check of the room
 * for the whole block.
 */
#include "app/TakeFifo.h"

namespace amp_ui
{

TakeFifo::TakeFifo (int capacityFrames)
    : samples (static_cast<size_t> (capacityFrames) * channelsPerFrame)
{
}

bool TakeFifo::push (const float* const* di, const float* const* out, int numFrames) noexcept
{
    const auto count = static_cast<size_t> (numFrames) * channelsPerFrame;

    // Only the producer adds frames, so the room seen here can only grow before the push.
    if (samples.capacity() - samples.numReady() < count)
        return false;

    const float* const sources[channelsPerFrame] = { di[0], di[1], out[0], out[1] };

    samples.push (count,
                  [&] (float* destination, size_t first, size_t run)
                  {
                      for (size_t i = 0; i < run; ++i)
                      {
                          // first places a run within the push, wherever the queue starts it:
                          // index 6 is channel 2, which is out[0], at frame 1.
                          const auto index = first + i;
                          destination[i] = sources[index % channelsPerFrame][index / channelsPerFrame];
                      }
                  });
    return true;
}

} // namespace amp_ui
