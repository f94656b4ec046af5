#pragma once

#include <algorithm>
#include <cstdint>

namespace amp_dsp
{

// Limits a raw parameter value to its range. A NaN, which a misbehaving host can write into a
// parameter, takes the lower bound rather than travelling into gains and filter coefficients.
inline float clampParameter (float value, float lowest, float highest) noexcept
{
    return ! (value >= lowest) ? lowest : std::min (value, highest);
}

// The item index of a raw choice value, truncated toward zero. Values that no choice list can
// hold (NaN included) give -1, which selects nothing.
inline int32_t choiceIndex (float value) noexcept
{
    return value > -1.0f && value < 1024.0f ? static_cast<int32_t> (value) : -1;
}

} // namespace amp_dsp
