#pragma once

// The transcendental functions of the circuits, as a policy chosen at compile time:
//   ExactMath  the standard library's exp, log, tanh and pow; linear networks evaluated element
//              by element through the adaptors
//   FastMath   bounded approximations in plain double arithmetic (x86-64 baseline, no calls);
//              linear networks evaluated through coefficients collapsed from the same adaptors
//              (directForm), which keeps each sample's chain of dependent operations short
// Every circuit's process is written once against a policy, so the fast engine and the exact
// reference run the same code and differ only in these choices.
//
// Error bounds of FastMath (measured against the standard functions in WdfElementTests):
//   exp   relative error below 1e-12 for -700 <= x <= 700 (0 below, clamped above)
//   log   relative error below 1e-9 for normal positive x; exact in the exponent
//   tanh  absolute error below 1e-12
//   pow   relative error below 1e-8 for a positive base with |exponent ln base| up to about 10

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace amp_dsp::wdf
{

struct ExactMath
{
    static constexpr bool directForm = false;

    static double exp (double x) noexcept { return std::exp (x); }
    static double log (double x) noexcept { return std::log (x); }
    static double tanh (double x) noexcept { return std::tanh (x); }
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

struct FastMath
{
    static constexpr bool directForm = true;

    // The bits of 2^(j / 64), j = 0 ... 63.
    static constexpr std::array<std::uint64_t, 64> fractionalPowersOfTwo = [] {
        std::array<std::uint64_t, 64> table {};
        for (std::size_t j = 0; j < table.size(); ++j)
            table[j] = std::bit_cast<std::uint64_t> (powerOfTwoFraction (static_cast<double> (j) / 64.0));
        return table;
    }();

    // e^x = 2^(k / 64) e^f with k = round (64 x / ln 2) and |f| <= ln 2 / 128: 2^(k / 64) from
    // a table of the 64 fractional powers with the integer part added to the exponent bits, e^f
    // by its Taylor polynomial of degree 4 (remainder below 1e-13). Short chains of dependent
    // operations matter more here than the operation count: the diodes sit inside recurrences.
    static double exp (double x) noexcept
    {
        constexpr double stepsPerLn2 = 64.0 * 1.4426950408889634;
        constexpr double ln2PerStep = 0.6931471805599453 / 64.0;
        constexpr double roundingShift = 6755399441055744.0; // 1.5 * 2^52: adding it rounds to an integer

        if (x < -700.0)
            return 0.0;
        x = std::min (x, 700.0);

        const double shifted = x * stepsPerLn2 + roundingShift;
        const double k = shifted - roundingShift;
        const auto steps = std::bit_cast<std::uint64_t> (shifted) - std::bit_cast<std::uint64_t> (roundingShift);
        const double f = x - k * ln2PerStep;

        const double f2 = f * f;
        const double polynomial = (1.0 + f) + f2 * ((0.5 + f * (1.0 / 6.0)) + f2 * (1.0 / 24.0));

        // steps as a signed count: its low 6 bits pick the table entry, the rest is the power of two.
        const auto whole = static_cast<std::uint64_t> (static_cast<std::int64_t> (steps) >> 6);
        const auto scale = std::bit_cast<double> (fractionalPowersOfTwo[steps & 63] + (whole << 52));
        return polynomial * scale;
    }

    // ln x = e ln 2 + ln m with x = m 2^e, m in [sqrt(1/2), sqrt(2)); ln m = 2 atanh (t),
    // t = (m - 1) / (m + 1), |t| <= 0.172, by its series to t^11 (remainder below 3e-11).
    static double log (double x) noexcept
    {
        constexpr std::uint64_t mantissaBits = (std::uint64_t { 1 } << 52) - 1;
        constexpr std::uint64_t exponentOfOne = std::uint64_t { 1023 } << 52;
        constexpr double ln2 = 0.6931471805599453;

        const auto bits = std::bit_cast<std::uint64_t> (x);
        auto exponent = static_cast<double> (static_cast<std::int64_t> (bits >> 52) - 1023);
        double m = std::bit_cast<double> ((bits & mantissaBits) | exponentOfOne);
        if (m > 1.4142135623730951)
        {
            m *= 0.5;
            exponent += 1.0;
        }

        const double t = (m - 1.0) / (m + 1.0);
        const double t2 = t * t;
        const double t4 = t2 * t2;
        const double series = (1.0 + t2 * (1.0 / 3.0)) + t4 * ((1.0 / 5.0 + t2 * (1.0 / 7.0)) + t4 * (1.0 / 9.0 + t2 * (1.0 / 11.0)));
        return exponent * ln2 + 2.0 * t * series;
    }

    // tanh x = (e^2x - 1) / (e^2x + 1); beyond |x| = 20 it is +-1 to double precision.
    static double tanh (double x) noexcept
    {
        const double e = exp (2.0 * std::clamp (x, -20.0, 20.0));
        return (e - 1.0) / (e + 1.0);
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
