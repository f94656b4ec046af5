#pragma once

// Wright omega function: omega (x) solves y + ln y = x, i.e. omega (x) = W (e^x).
//   omega3 (x)  piecewise cubic / asymptotic first guess
//   omega4 (x)  omega3 refined by one Newton step; what the diode roots use
// The logarithm and exponential come from the math policy (MathPolicy.h).

#include "MathPolicy.h"

namespace amp_dsp::wdf
{

template <typename Math = ExactMath, typename T>
T omega3 (T x) noexcept
{
    constexpr T lowerLimit = T (-3.341459552768620);
    constexpr T upperLimit = T (8);
    constexpr T A = T (-1.314293149877800e-3);
    constexpr T B = T (4.775931364975583e-2);
    constexpr T C = T (3.631952663804445e-1);
    constexpr T D = T (6.313183464296682e-1);

    if (x < lowerLimit)
        return T (0);
    if (x < upperLimit)
    {
        const T x2 = x * x;
        return (A * x + B) * x2 + (C * x + D);
    }
    return x - Math::log (x);
}

// Always inlined, like the circuits that call it, so that it is compiled for the instruction set
// of the loop it runs in.
// The Newton step y - (y - e^(x - y)) / (y + 1) from omega3's guess y, in the form each piece
// allows: below the lower joint y = 0 and the step gives exactly e^x; above the upper joint
// y = x - ln x, so e^(x - y) is x itself and needs no exponential.
template <typename Math = ExactMath, typename T>
[[gnu::always_inline]] inline T omega4 (T x) noexcept
{
    if (x < T (-3.341459552768620))
        return Math::exp (x);

    if (x >= T (8))
    {
        const T y = x - Math::log (x);
        return y - (y - x) / (y + T (1));
    }

    // The reciprocal depends only on the first guess, so it is computed while the exponential is.
    const T y = omega3<Math> (x);
    const T reciprocal = T (1) / (y + T (1));
    return y - (y - Math::exp (x - y)) * reciprocal;
}

} // namespace amp_dsp::wdf
