#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace amp_dsp::pitch
{

// A window of the newest samples kept contiguous in memory: every sample is written twice, at its
// place and one capacity further on, so the newest stretch of any length is one plain array.
class SampleHistory
{
public:
    void allocate (int newCapacity); // allocates, and clears
    void clear() noexcept;

    void write (float sample) noexcept
    {
        samples[static_cast<size_t> (writeIndex)] = sample;
        samples[static_cast<size_t> (writeIndex + length)] = sample;
        writeIndex = writeIndex + 1 == length ? 0 : writeIndex + 1;
        ++written;
    }

    // The newest `count` samples, oldest first; count must not exceed the capacity. Before that
    // many were written, the oldest of them are zeros.
    const float* newest (int count) const noexcept { return samples.data() + writeIndex + length - count; }

    int capacity() const noexcept { return length; }
    // How many of the newest samples are real input rather than the zeros it started from.
    int available() const noexcept { return static_cast<int> (std::min<int64_t> (written, length)); }

private:
    std::vector<float> samples;
    int length = 0;
    int writeIndex = 0;
    int64_t written = 0;
};

} // namespace amp_dsp::pitch
