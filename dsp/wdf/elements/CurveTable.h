#pragma once

// A static curve that levels off at both ends (a valve's transfer curve, a tanh), stored as cubic
// segments on each side of v = 0 against the axis y = |v| + width, width a power of two. Each
// octave of y, from width up to width 2^octaves, holds segmentsPerOctave segments of equal length,
// so the segments are shortest within one width of v = 0, where a curve bends most, and double in
// length with each octave outwards. A segment and the position within it are then bits of y: the
// exponent and the leading mantissa bits pick the segment, the mantissa bits below them are the
// position. Beyond the last octave the table holds the curve's value at its end.
// The segments are cubic Hermite pieces whose end slopes are taken from inside each segment, so
// the curve may have a kink at v = 0, where the two sides meet. Evaluation is an addition, a
// table index from bits and a cubic: no division, no transcendental function and no branch on
// the signal.

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "Lanes.h"

namespace amp_dsp::wdf
{

template <std::size_t segmentsPerOctave, std::size_t octaves>
class CurveTable
{
    static_assert (std::has_single_bit (segmentsPerOctave), "the segments of an octave are mantissa bits");

public:
    static constexpr std::size_t segmentsPerSide = segmentsPerOctave * octaves;

    // Samples curve (a function of v) once; width is rounded to a power of two.
    template <typename Curve>
    void build (Curve&& curve, double width)
    {
        axisWidth = std::exp2 (std::round (std::log2 (width)));
        firstSegmentBits = std::bit_cast<std::uint64_t> (axisWidth) >> positionBits;
        largestAxisValue = std::nextafter (std::ldexp (axisWidth, static_cast<int> (octaves)), 0.0);

        for (std::size_t side = 0; side < 2; ++side)
        {
            const double sign = side == 0 ? 1.0 : -1.0;
            for (std::size_t i = 0; i < segmentsPerSide; ++i)
            {
                const double octaveStart = std::ldexp (axisWidth, static_cast<int> (i / segmentsPerOctave));
                const double length = octaveStart / static_cast<double> (segmentsPerOctave);
                const double start = octaveStart + length * static_cast<double> (i % segmentsPerOctave) - axisWidth;

                // The curve across the segment against its parameter s = 0 ... 1.
                const auto at = [&] (double s) { return curve (sign * (start + length * s)); };
                constexpr double delta = 1.0e-4;
                const double fa = at (0.0), fb = at (1.0);

                // One-sided second-order differences, in units of the segment's parameter.
                const double slopeA = (-3.0 * fa + 4.0 * at (delta) - at (2.0 * delta)) / (2.0 * delta);
                const double slopeB = (3.0 * fb - 4.0 * at (1.0 - delta) + at (1.0 - 2.0 * delta)) / (2.0 * delta);

                // The Hermite cubic c0 + c1 s + c2 s^2 + c3 s^3, stored re-expanded about the
                // segment's centre, in t = s - 1/2.
                const double c0 = fa, c1 = slopeA;
                const double c2 = 3.0 * (fb - fa) - 2.0 * slopeA - slopeB;
                const double c3 = 2.0 * (fa - fb) + slopeA + slopeB;
                segments[side * segmentsPerSide + i] = { c0 + 0.5 * c1 + 0.25 * c2 + 0.125 * c3, c1 + c2 + 0.75 * c3,
                                                         c2 + 1.5 * c3, c3 };
            }
        }
    }

    // For any v; T is double or Lanes (Lanes.h). y is held below the end of the last octave, and a
    // NaN is taken there too, so the index stays within the table whatever v is.
    template <typename T>
    [[gnu::always_inline]] T operator() (T v) const noexcept
    {
        constexpr std::uint64_t mantissaBits = (std::uint64_t { 1 } << 52) - 1;
        constexpr std::uint64_t bitsOfOne = std::uint64_t { 1023 } << 52;
        constexpr int segmentBits = std::countr_zero (segmentsPerOctave);

        const T y = belowEnd (magnitude (v) + axisWidth);
        const auto bits = std::bit_cast<BitsOf<T>> (y);
        const auto side = std::bit_cast<BitsOf<T>> (v) >> 63;
        const auto index = (bits >> positionBits) - firstSegmentBits + side * segmentsPerSide;

        // The mantissa bits below the segment's, moved up to fill the mantissa of 1 + s.
        const T t = std::bit_cast<T> (((bits << segmentBits) & mantissaBits) | bitsOfOne) - 1.5;
        const auto coefficient = [&] (std::size_t k)
        { return perLane<T> (index, [&] (std::uint64_t i) { return segments[i][k]; }); };

        // The cubic in two halves joined by t^2, which shortens the way from t to the value.
        const T lowerHalf = coefficient (0) + t * coefficient (1);
        const T upperHalf = coefficient (2) + t * coefficient (3);
        return lowerHalf + (t * t) * upperHalf;
    }

private:
    static constexpr int positionBits = 52 - std::countr_zero (segmentsPerOctave);

    // y < end ? y : end, which also takes a NaN to the end (minpd (a, b) is a < b ? a : b).
    template <typename T>
    [[gnu::always_inline]] T belowEnd (T y) const noexcept
    {
        if constexpr (isLanes<T>)
            return __builtin_ia32_minpd (y, broadcast<T> (largestAxisValue));
        else
            return y < largestAxisValue ? y : largestAxisValue;
    }

    std::array<std::array<double, 4>, 2 * segmentsPerSide> segments {};
    double axisWidth = 1.0;
    double largestAxisValue = 2.0;
    std::uint64_t firstSegmentBits = 0;
};

} // namespace amp_dsp::wdf
