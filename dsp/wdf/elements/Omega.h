#pragma once

// Wright omega function: omega (x) solves y + ln y = x, i.e. omega (x) = W (e^x).
//   omega3 (x)  piecewise cubic / asymptotic first guess
//   omega4 (x)  omega3 refined by one Newton step; what the diode roots use
// The logarithm and exponential come from the math policy (MathPolicy.h).

#include "Lanes.h"
#include "MathPolicy.h"

namespace amp_dsp::wdf
{

// omega3 between its joints.
template <typename T>
[[gnu::always_inline]] inline T omega3Cubic (T x) noexcept
{
    constexpr double A = -1.314293149877800e-3;
    constexpr double B = 4.775931364975583e-2;
    constexpr double C = 3.631952663804445e-1;
    constexpr double D = 6.313183464296682e-1;

    const T x2 = x * x;
    return (A * x + B) * x2 + (C * x + D);
}

inline constexpr double omegaLowerJoint = -3.341459552768620;
inline constexpr double omegaUpperJoint = 8.0;

template <typename Math = ExactMath, typename T>
T omega3 (T x) noexcept
{
    if (x < T (omegaLowerJoint))
        return T (0);
    if (x < T (omegaUpperJoint))
        return omega3Cubic (x);
    return x - Math::log (x);
}

// Always inlined, like the circuits that call it, so that it is compiled for the instruction set
// of the loop it runs in.
// The Newton step y - (y - e^(x - y)) / (y + 1) from omega3's guess y, in the form each piece
// allows: below the lower joint y = 0 and the step gives exactly e^x; above the upper joint
// y = x - ln x, so e^(x - y) is x itself and needs no exponential.
// For Lanes each lane takes its own piece, with the result a double would get: the guess is 0
// below the lower joint, where the Newton step's arithmetic then gives e^x exactly, and the upper
// piece's logarithm is only formed when a lane is there.
template <typename Math = ExactMath, typename T>
[[gnu::always_inline]] inline T omega4 (T x) noexcept
{
    if constexpr (isLanes<T>)
    {
        const T upper = broadcast<T> (omegaUpperJoint);
        T guess = ifLess (x, broadcast<T> (omegaLowerJoint), broadcast<T> (0.0), omega3Cubic (x));
        T exponential = Math::exp (x - guess);
        if (! allLess (x, upper))
        {
            guess = ifLess (x, upper, guess, x - Math::log (atLeast (x, omegaUpperJoint)));
            exponential = ifLess (x, upper, exponential, x);
        }
        return guess - (guess - exponential) * (1.0 / (guess + 1.0));
    }
    else
    {
        if (x < T (omegaLowerJoint))
            return Math::exp (x);

        if (x >= T (omegaUpperJoint))
        {
            const T y = x - Math::log (x);
            return y - (y - x) * (T (1) / (y + T (1)));
        }

        // The reciprocal depends only on the first guess, so it is computed while the exponential is.
        const T y = omega3Cubic (x);
        const T reciprocal = T (1) / (y + T (1));
        return y - (y - Math::exp (x - y)) * reciprocal;
    }
}

} // namespace amp_dsp::wdf
