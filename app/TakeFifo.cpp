#include "app/TakeFifo.h"

namespace amp_ui
{

// AbstractFifo keeps one slot free to tell full from empty.
TakeFifo::TakeFifo (int capacityFrames)
    : fifo (capacityFrames + 1),
      frames (static_cast<size_t> (capacityFrames + 1) * channelsPerFrame)
{
}

bool TakeFifo::push (const float* const* di, const float* const* out, int numFrames) noexcept
{
    if (fifo.getFreeSpace() < numFrames)
        return false;

    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    fifo.prepareToWrite (numFrames, start1, size1, start2, size2);

    const auto copy = [&] (int start, int size, int offset)
    {
        auto* frame = frames.data() + static_cast<size_t> (start) * channelsPerFrame;

        for (int i = offset; i < offset + size; ++i)
        {
            *frame++ = di[0][i];
            *frame++ = di[1][i];
            *frame++ = out[0][i];
            *frame++ = out[1][i];
        }
    };

    copy (start1, size1, 0);
    copy (start2, size2, size1);
    fifo.finishedWrite (size1 + size2);
    return true;
}

int TakeFifo::pop (float* const* channels, int maxFrames) noexcept
{
    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    fifo.prepareToRead (maxFrames, start1, size1, start2, size2);

    const auto copy = [&] (int start, int size, int offset)
    {
        const auto* frame = frames.data() + static_cast<size_t> (start) * channelsPerFrame;

        for (int i = offset; i < offset + size; ++i)
            for (int channel = 0; channel < channelsPerFrame; ++channel)
                channels[channel][i] = *frame++;
    };

    copy (start1, size1, 0);
    copy (start2, size2, size1);
    fifo.finishedRead (size1 + size2);
    return size1 + size2;
}

} // namespace amp_ui
