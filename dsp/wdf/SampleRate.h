#pragma once

#include <cmath>

namespace amp_dsp
{

// The rate every stage runs at when asked for one: a rate of 1000 Hz or less, or one that is not
// a number at all, is taken as 48 kHz. Kept in the lowest layer so every layer uses the same rule.
inline double usableSampleRate (double rate) noexcept
{
    return std::isfinite (rate) && rate > 1000.0 ? rate : 48000.0;
}

} // namespace amp_dsp
