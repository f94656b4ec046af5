#pragma once

// The transcendental functions of the circuits, as a policy chosen at compile time:
//   ExactMath  the standard library's exp, log, tanh and pow; linear networks evaluated element
//              by element through the adaptors
//   FastMath   bounded approximations in plain double arithmetic (x86-64 baseline, no calls);
//              linear networks evaluated through coefficients collapsed from the same adaptors
//              (directForm), which keeps each sample's chain of dependent operations short;
//              static curves with fixed parameters read from cubic tables sampled from the
//              exact curve (tabulatedCurves, CurveTable.h)
// Every circuit's process is written once against a policy, so the fast engine and the exact
// reference run the same code and differ only in these choices.
//
// Error bounds of FastMath (measured against the standard functions in WdfElementTests):
//   exp   relative error below 3e-8 for -40 <= x <= 700; 0 below -40 (an absolute error below
//         4.3e-18, under the resolution of any wave it is added to), clamped above (expOfBounded
//         the same, for arguments that cannot exceed 700)
//   log   absolute error below 1e-9 for normal positive x; exact in the exponent
//   tanh  absolute error below 3e-8 (scaledTanhOfHalf (x, 1) = tanh (x / 2) the same)
//   pow   relative error below 1e-7 for a positive base with |exponent ln base| up to about 10

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "Lanes.h"

namespace amp_dsp::wdf
{

struct ExactMath
{
    static constexpr bool directForm = false;
    static constexpr bool tabulatedCurves = false;

    static double exp (double x) noexcept { return std::exp (x); }
    static double expOfBounded (double x) noexcept { return std::exp (x); }
    static double log (double x) noexcept { return std::log (x); }
    static double tanh (double x) noexcept { return std::tanh (x); }
    static double scaledTanhOfHalf (double x, double scale) noexcept { return scale * std::tanh (0.5 * x); }
    static double pow (double base, double exponent) noexcept { return std::pow (base, exponent); }
};

// 2^t for 0 <= t < 1 by the series of e^(t ln 2), summed in long double until it no longer
// changes: exact to double precision, and usable at compile time.
constexpr double powerOfTwoFraction (double t)
{
    const long double y = static_cast<long double> (t) * 0.693147180559945309417232121458176568L;
    long double term = 1.0L, sum = 1.0L;
    for (int n = 1; n < 40; ++n)
    {
        term *= y / n;
        sum += term;
    }
    return static_cast<double> (sum);
}

// ln c for 1 <= c < 2 as 2 atanh ((c - 1) / (c + 1)), summed in long double: exact to double
// precision, and usable at compile time.
constexpr double logarithmOfMantissa (double c)
{
    const long double t = (static_cast<long double> (c) - 1.0L) / (static_cast<long double> (c) + 1.0L);
    long double power = t, sum = 0.0L;
    for (int n = 1; n < 80; n += 2)
    {
        sum += power / n;
        power *= t * t;
    }
    return static_cast<double> (2.0L * sum);
}

struct FastMath
{
    static constexpr bool directForm = true;
    static constexpr bool tabulatedCurves = true;

    // For each 64th of [1, 2): its centre's reciprocal and logarithm.
    struct LogTableEntry
    {
        double reciprocal;
        double logarithm;
    };

    static constexpr std::array<LogTableEntry, 64> logTable = []
    {
        std::array<LogTableEntry, 64> table {};
        for (std::size_t j = 0; j < table.size(); ++j)
        {
            const double centre = 1.0 + (static_cast<double> (j) + 0.5) / 64.0;
            table[j] = { 1.0 / centre, logarithmOfMantissa (centre) };
        }
        return table;
    }();

    // The bits of 2^(j / 64), j = 0 ... 63.
    static constexpr std::array<std::uint64_t, 64> fractionalPowersOfTwo = []
    {
        std::array<std::uint64_t, 64> table {};
        for (std::size_t j = 0; j < table.size(); ++j)
            table[j] = std::bit_cast<std::uint64_t> (powerOfTwoFraction (static_cast<double> (j) / 64.0));
        return table;
    }();

    // e^x = 2^(k / 64) e^f with k = round (64 x / ln 2) and |f| <= ln 2 / 128: 2^(k / 64) from
    // a table of the 64 fractional powers with the integer part added to the exponent bits, e^f
    // by its Taylor polynomial of degree 2 (remainder below 3e-8). Short chains of dependent
    // operations matter more here than the operation count: the diodes sit inside recurrences.
    // T is double or Lanes (Lanes.h); the lanes take 0 below -40 by choosing rather than by
    // branching.
    template <typename T>
    [[gnu::always_inline]] static T exp (T x) noexcept
    {
        return expOfBounded (atMost (x, 700.0));
    }

    // exp for x <= 700, for callers whose argument cannot be larger: no ceiling on the way.
    template <typename T>
    [[gnu::always_inline]] static T expOfBounded (T x) noexcept
    {
        constexpr double offBelow = -40.0;

        // An off diode sits far below -40: its exponential then costs nothing.
        if constexpr (isLanes<T>)
            return ifLess (x, broadcast<T> (offBelow), broadcast<T> (0.0), exponentialWithin (x));
        else
            return x < offBelow ? 0.0 : exponentialWithin (x);
    }

    // exp for -40 <= x <= 700 (the lanes read the table one by one).
    template <typename T>
    [[gnu::always_inline]] static T exponentialWithin (T x) noexcept
    {
        constexpr double stepsPerLn2 = 64.0 * 1.4426950408889634;
        constexpr double ln2PerStep = 0.6931471805599453 / 64.0;
        constexpr double roundingShift = 6755399441055744.0; // 1.5 * 2^52: adding it rounds to an integer

        const T shifted = x * stepsPerLn2 + roundingShift;
        const T k = shifted - roundingShift;
        const auto steps = std::bit_cast<BitsOf<T>> (shifted) - std::bit_cast<std::uint64_t> (roundingShift);
        const T f = x - k * ln2PerStep;

        const T polynomial = (1.0 + f) + (0.5 * f) * f;

        // The step count's low 6 bits pick the table entry; the rest, a signed count, is the power
        // of two added to the exponent bits (the bits above the low 6 shifted left by 46 are the
        // count shifted right by 6 and left by 52).
        const auto scaleBits = perLane<BitsOf<T>> (steps, [] (std::uint64_t s) { return fractionalPowersOfTwo[s & 63]; })
                               + ((steps & ~std::uint64_t { 63 }) << 46);
        return polynomial * std::bit_cast<T> (scaleBits);
    }

    // ln x = e ln 2 + ln c + ln (1 + r) with x = m 2^e, m in [1, 2), c the centre of the 64th of
    // [1, 2) that m falls in and r = m / c - 1, |r| < 1 / 128: ln c and 1 / c from a table,
    // ln (1 + r) by its series to r^3 (remainder below 1e-9). For normal positive x; finite for
    // any finite x.
    template <typename T>
    [[gnu::always_inline]] static T log (T x) noexcept
    {
        constexpr std::uint64_t mantissaBits = (std::uint64_t { 1 } << 52) - 1;
        constexpr std::uint64_t exponentOfOne = std::uint64_t { 1023 } << 52;
        constexpr double ln2 = 0.6931471805599453;

        // The exponent field read as a double by placing it in the mantissa of 2^52.
        constexpr std::uint64_t bitsOfTwoTo52 = std::uint64_t { 0x433 } << 52;
        constexpr double twoTo52 = 4503599627370496.0;

        const auto bits = std::bit_cast<BitsOf<T>> (x);
        const T exponent = std::bit_cast<T> ((bits >> 52) | bitsOfTwoTo52) - (twoTo52 + 1023.0);
        const T m = std::bit_cast<T> ((bits & mantissaBits) | exponentOfOne);
        const auto entry = (bits >> 46) & 63;
        const T reciprocal = perLane<T> (entry, [] (std::uint64_t j) { return logTable[j].reciprocal; });
        const T logarithm = perLane<T> (entry, [] (std::uint64_t j) { return logTable[j].logarithm; });

        const T r = m * reciprocal - 1.0;
        const T series = r + (r * r) * (-0.5 + r * (1.0 / 3.0));
        return (exponent * ln2 + logarithm) + series;
    }

    // tanh x = (e^2x - 1) / (e^2x + 1). exp's own limits bound it: below 2x = -40 and above
    // 2x = 700 the quotient is -+1 to double precision, as it already is beyond |x| = 20.
    template <typename T>
    [[gnu::always_inline]] static T tanh (T x) noexcept
    {
        return scaledTanhOfHalf (2.0 * x, broadcast<T> (1.0));
    }

    // scale tanh (x / 2), for a circuit that holds twice the argument and scales the result:
    // as (e^x - 1) scale / (e^x + 1), the scaling is done while e^x + 1 is formed, and the
    // division is the last step.
    template <typename T>
    [[gnu::always_inline]] static T scaledTanhOfHalf (T x, T scale) noexcept
    {
        const T e = exp (x);
        return ((e - 1.0) * scale) / (e + 1.0);
    }

    // For a positive base; a base of 0 gives 0 for a positive exponent.
    static double pow (double base, double exponent) noexcept
    {
        if (base <= 0.0)
            return 0.0;
        return exp (exponent * log (base));
    }
};

} // namespace amp_dsp::wdf
