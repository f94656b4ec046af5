#pragma once

// A static curve of the whole real line that levels off at both ends (a valve's transfer curve,
// a tanh), stored as cubic segments against the compressed axis x = v / (width + |v|), which maps
// the line onto (-1, 1) and puts half the segments within one width of v = 0, where a curve
// bends most. The segments are cubic Hermite pieces whose end slopes are taken from inside each
// segment, so the curve may have a kink at a knot (v = 0 is one). Evaluation is a division, a
// table index and a cubic: no transcendental function and no branch on the signal.

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "Lanes.h"

namespace amp_dsp::wdf
{

template <std::size_t numSegments>
class CurveTable
{
    static_assert (numSegments % 2 == 0, "v = 0 must fall on a knot");

public:
    // Samples curve (a function of v) once; width > 0.
    template <typename Curve>
    void build (Curve&& curve, double width)
    {
        axisWidth = width;
        const auto onLine = [&] (double x)
        {
            // The ends of the axis are v = -+infinity; a billion widths is as good.
            const double bounded = std::clamp (x, -1.0 + 1.0e-9, 1.0 - 1.0e-9);
            return curve (width * bounded / (1.0 - std::abs (bounded)));
        };

        const double step = 2.0 / static_cast<double> (numSegments);
        const double delta = step * 1.0e-4;

        for (std::size_t i = 0; i < numSegments; ++i)
        {
            const double a = -1.0 + step * static_cast<double> (i);
            const double b = -1.0 + step * static_cast<double> (i + 1);
            const double fa = onLine (a), fb = onLine (b);

            // One-sided second-order differences, in units of the segment's own parameter.
            const double slopeA = (-3.0 * fa + 4.0 * onLine (a + delta) - onLine (a + 2.0 * delta)) / (2.0 * delta) * step;
            const double slopeB = (3.0 * fb - 4.0 * onLine (b - delta) + onLine (b - 2.0 * delta)) / (2.0 * delta) * step;

            // The Hermite cubic in s = 0 ... 1 across the segment, c0 + c1 s + c2 s^2 + c3 s^3,
            // stored re-expanded about the segment's centre, in t = s - 1/2.
            const double c0 = fa, c1 = slopeA;
            const double c2 = 3.0 * (fb - fa) - 2.0 * slopeA - slopeB;
            const double c3 = 2.0 * (fa - fb) + slopeA + slopeB;
            segments[i] = { c0 + 0.5 * c1 + 0.25 * c2 + 0.125 * c3, c1 + c2 + 0.75 * c3, c2 + 1.5 * c3, c3 };
        }
    }

    // For finite v, whose x lies in [-1, 1]. T is double or Lanes (Lanes.h). The segment is the
    // position (0 ... numSegments along the axis) less 1/2, rounded to an integer through the
    // bits of its sum with 1.5 x 2^52, and what the rounding leaves is t; a position on a knot
    // may take the end of the segment before it, which is the same point of the curve.
    template <typename T>
    [[gnu::always_inline]] T operator() (T v) const noexcept
    {
        constexpr double roundingShift = 6755399441055744.0;
        constexpr double halfSegments = 0.5 * static_cast<double> (numSegments);
        const T x = v / (axisWidth + magnitude (v));
        const T centred = x * halfSegments + (halfSegments - 0.5);
        const T shifted = atMost (centred, static_cast<double> (numSegments - 1)) + roundingShift;
        const T t = centred - (shifted - roundingShift);
        const auto index = std::bit_cast<BitsOf<T>> (shifted) - std::bit_cast<std::uint64_t> (roundingShift);
        const auto coefficient = [&] (std::size_t k) { return perLane<T> (index, [&] (std::uint64_t i) { return segments[i][k]; }); };

        // The cubic in two halves joined by t^2, which shortens the way from t to the value.
        const T lowerHalf = coefficient (0) + t * coefficient (1);
        const T upperHalf = coefficient (2) + t * coefficient (3);
        return lowerHalf + (t * t) * upperHalf;
    }

private:
    std::array<std::array<double, 4>, numSegments> segments {};
    double axisWidth = 1.0;
};

} // namespace amp_dsp::wdf
