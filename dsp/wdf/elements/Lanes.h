#pragma once

// Two doubles in one SSE2 register (part of every x86-64 processor, so no dispatch is needed):
// the two channels of a stereo signal run through one circuit side by side, each lane with its
// own state, sharing every operation and the circuit's coefficients.
//
// The circuits are written once against a sample type that is either double or Lanes. The
// helpers below read the same for both and give each lane exactly the double result, so a
// channel computed in a lane and the same channel computed alone agree bit for bit.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace amp_dsp::wdf
{

using Lanes = double __attribute__ ((vector_size (16)));
using LaneBits = std::uint64_t __attribute__ ((vector_size (16)));

template <typename T>
inline constexpr std::size_t laneCount = 1;
template <>
inline constexpr std::size_t laneCount<Lanes> = 2;

template <typename T>
inline constexpr bool isLanes = laneCount<T> > 1;

// The bits of a double or of both lanes.
template <typename T>
using BitsOf = std::conditional_t<isLanes<T>, LaneBits, std::uint64_t>;

template <typename T>
[[gnu::always_inline]] inline T broadcast (double value) noexcept
{
    if constexpr (isLanes<T>)
        return T { value, value };
    else
        return value;
}

template <typename T>
[[gnu::always_inline]] inline double lane (T x, std::size_t index) noexcept
{
    if constexpr (isLanes<T>)
        return x[index];
    else
        return x;
}

template <typename T>
[[gnu::always_inline]] inline void setLane (T& x, std::size_t index, double value) noexcept
{
    if constexpr (isLanes<T>)
        x[index] = value;
    else
        x = value;
}

// pick (element) for each lane's element, packed as Packed (a double, Lanes or their bits):
// table look-ups and conversions to an index, which SSE2 does lane by lane.
template <typename Packed, typename Unpacked, typename Pick>
[[gnu::always_inline]] inline Packed perLane (Unpacked element, Pick pick) noexcept
{
    if constexpr (std::is_arithmetic_v<Unpacked>)
        return pick (element);
    else
        return Packed { pick (element[0]), pick (element[1]) };
}

// Lane by lane: a < b ? whenLess : otherwise.
template <typename T>
[[gnu::always_inline]] inline T ifLess (T a, T b, T whenLess, T otherwise) noexcept
{
    return a < b ? whenLess : otherwise;
}

// True when a < b in every lane.
template <typename T>
[[gnu::always_inline]] inline bool allLess (T a, T b) noexcept
{
    if constexpr (isLanes<T>)
    {
        const auto less = a < b;
        return (less[0] & less[1]) != 0;
    }
    else
        return a < b;
}

// A limit as a T: a double goes to every lane.
template <typename T, typename Limit>
[[gnu::always_inline]] inline T asLanesOf (Limit limit) noexcept
{
    if constexpr (std::is_same_v<Limit, T>)
        return limit;
    else
        return broadcast<T> (limit);
}

// std::min (x, limit), std::max (x, limit) and std::clamp (x, low, high), lane by lane with
// their results for NaN and signed zeros: SSE2's minpd (a, b) is a < b ? a : b and maxpd (a, b)
// is a > b ? a : b, one instruction each where a comparison and a blend would be two or three.
// A limit is a double, the same in every lane, or a T of its own.
template <typename T, typename Limit>
[[gnu::always_inline]] inline T atMost (T x, Limit limit) noexcept
{
    if constexpr (isLanes<T>)
        return __builtin_ia32_minpd (asLanesOf<T> (limit), x);
    else
        return limit < x ? limit : x;
}

template <typename T, typename Limit>
[[gnu::always_inline]] inline T atLeast (T x, Limit limit) noexcept
{
    if constexpr (isLanes<T>)
        return __builtin_ia32_maxpd (asLanesOf<T> (limit), x);
    else
        return x < limit ? limit : x;
}

// For low <= high.
template <typename T, typename Limit>
[[gnu::always_inline]] inline T clampTo (T x, Limit low, Limit high) noexcept
{
    if constexpr (isLanes<T>)
        return atLeast (atMost (x, high), low);
    else
        return x < low ? low : (high < x ? high : x);
}

template <typename T>
[[gnu::always_inline]] inline T magnitude (T x) noexcept
{
    constexpr std::uint64_t allButSign = ~(std::uint64_t { 1 } << 63);
    return std::bit_cast<T> (std::bit_cast<BitsOf<T>> (x) & allButSign);
}

// x where x is finite, 0 where it is infinite or NaN.
template <typename T>
[[gnu::always_inline]] inline T finiteOrZero (T x) noexcept
{
    const T zero = broadcast<T> (0.0);
    return (x - x) == zero ? x : zero;
}

} // namespace amp_dsp::wdf
