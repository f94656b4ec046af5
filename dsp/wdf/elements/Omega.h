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
inline constexpr double omegaCubicA = -1.314293149877800e-3;
inline constexpr double omegaCubicB = 4.775931364975583e-2;
inline constexpr double omegaCubicC = 3.631952663804445e-1;
inline constexpr double omegaCubicD = 6.313183464296682e-1;

template <typename T>
[[gnu::always_inline]] inline T omega3Cubic (T x) noexcept
{
    const T x2 = x * x;
    return (omegaCubicA * x + omegaCubicB) * x2 + (omegaCubicC * x + omegaCubicD);
}

// x - omega3Cubic (x), with the linear part folded in, so the exponential of the Newton step
// does not wait for the cubic and then a subtraction.
template <typename T>
[[gnu::always_inline]] inline T omega3CubicResidual (T x) noexcept
{
    const T x2 = x * x;
    return ((1.0 - omegaCubicC) * x - omegaCubicD) - (omegaCubicA * x + omegaCubicB) * x2;
}

// The Newton step y - (y - e) / (y + 1) from the guess y with e = e^(x - y), for the reciprocal
// r = 1 / (y + 1), as e r + y y r: the part without e is formed while the exponential is, and
// e enters in one fused step.
template <typename T>
[[gnu::always_inline]] inline T omegaNewtonStep (T guess, T exponential, T reciprocal) noexcept
{
    const T exponentialPart = exponential * reciprocal;
    return exponentialPart + guess * (guess * reciprocal);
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
// The Newton step from omega3's guess y, in the form each piece allows: below the lower joint
// y = 0 and the step gives exactly e^x; above the upper joint y = x - ln x, so e^(x - y) is x
// itself and needs no exponential. Between the joints x - y is small, and below the lower joint
// x is negative, so no exponential here can overflow and none needs a ceiling; only the lanes
// keep it, for a lane above the upper joint whose cubic is far off.
// For Lanes each lane takes its own piece, with the result a double would get: the guess is 0
// below the lower joint, where the Newton step's arithmetic then gives e^x exactly, and the upper
// piece's logarithm is only formed when a lane is there.
template <typename Math = ExactMath, typename T>
[[gnu::always_inline]] inline T omega4 (T x) noexcept
{
    if constexpr (isLanes<T>)
    {
        const T upper = broadcast<T> (omegaUpperJoint);
        const auto below = x < broadcast<T> (omegaLowerJoint);
        T guess = below ? broadcast<T> (0.0) : omega3Cubic (x);
        T exponential = Math::exp (below ? x : omega3CubicResidual (x));
        if (! allLess (x, upper))
        {
            guess = ifLess (x, upper, guess, x - Math::log (atLeast (x, omegaUpperJoint)));
            exponential = ifLess (x, upper, exponential, x);
        }
        return omegaNewtonStep (guess, exponential, 1.0 / (guess + 1.0));
    }
    else
    {
        if (x < T (omegaLowerJoint))
            return Math::expOfBounded (x);

        if (x >= T (omegaUpperJoint))
        {
            const T y = x - Math::log (x);
            return omegaNewtonStep (y, x, T (1) / (y + T (1)));
        }

        // The reciprocal depends only on the first guess, so it is computed while the exponential is.
        const T y = omega3Cubic (x);
        return omegaNewtonStep (y, Math::expOfBounded (omega3CubicResidual (x)), T (1) / (y + T (1)));
    }
}

} // namespace amp_dsp::wdf
