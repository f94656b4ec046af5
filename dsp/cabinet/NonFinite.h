#pragma once

#include <bit>
#include <cstdint>

namespace amp_dsp
{

// Infinite or NaN: all exponent bits set. Reads the bits, so it holds under any floating-point
// optimisation flags.
inline bool isNonFinite (float value)
{
    constexpr std::uint32_t exponentBits = 0x7f800000u;
    return (std::bit_cast<std::uint32_t> (value) & exponentBits) == exponentBits;
}

} // namespace amp_dsp
