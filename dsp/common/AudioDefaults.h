#pragma once

#include <cmath>

namespace amp_dsp
{

// The rate every stage assumes before it is prepared, and runs at when a host gives none it can use.
inline constexpr double fallbackSampleRate = 48000.0;

// The smallest block any stage is prepared for: hosts that announce fewer samples still get
// engines, fades and convolver partitions sized for this many.
inline constexpr int minimumBlockSize = 64;

// The rate every stage runs at when asked for one: a rate of 1000 Hz or less, or one that is not
// a number at all, is taken as the fallback rate.
inline double usableSampleRate (double rate) noexcept
{
    return std::isfinite (rate) && rate > 1000.0 ? rate : fallbackSampleRate;
}

} // namespace amp_dsp
