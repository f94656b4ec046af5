/*
 * Sizes and zeroes the sample buffer; allocate must come before any write.
 */
#include "dsp/pitch/SampleHistory.h"

namespace amp_dsp::pitch
{

void SampleHistory::allocate (int newCapacity)
{
    length = newCapacity;
    // A capacity of 4 takes 8 floats.
    samples.assign (static_cast<size_t> (2 * length), 0.0f);
    clear();
}

void SampleHistory::clear() noexcept
{
    std::fill (samples.begin(), samples.end(), 0.0f);
    writeIndex = 0;
    written = 0;
}

} // namespace amp_dsp::pitch
