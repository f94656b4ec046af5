#pragma once

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>

namespace amp_dsp
{

// Infinite or NaN: all exponent bits set. Reads the bits, so it holds under any floating-point
// optimisation flags.
constexpr bool isNonFinite (float value) noexcept
{
    constexpr std::uint32_t exponentBits = 0x7f800000u;
    return (std::bit_cast<std::uint32_t> (value) & exponentBits) == exponentBits;
}

constexpr bool isNonFinite (double value) noexcept
{
    constexpr std::uint64_t exponentBits = 0x7ff0000000000000u;
    return (std::bit_cast<std::uint64_t> (value) & exponentBits) == exponentBits;
}

// The value, or 0 where it is infinite or NaN: what a recursive filter may be given, since one
// such value would otherwise stay in its state for good.
template <std::floating_point Sample>
constexpr Sample finiteOrZero (Sample value) noexcept
{
    return isNonFinite (value) ? Sample (0) : value;
}

// Every sample written, finite or not, so the loop runs in vector registers.
inline void replaceNonFiniteByZero (float* samples, std::size_t count) noexcept
{
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = finiteOrZero (samples[i]);
}

// Each channel of a block (anything with getNumChannels, getNumSamples and getChannelPointer).
template <typename Block>
void replaceNonFiniteByZero (const Block& block) noexcept
{
    for (std::size_t channel = 0; channel < block.getNumChannels(); ++channel)
        replaceNonFiniteByZero (block.getChannelPointer (channel), block.getNumSamples());
}

} // namespace amp_dsp
