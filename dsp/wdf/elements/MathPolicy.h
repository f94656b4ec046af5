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
//   exp   relative error below 1e-8 for -700 <= x <= 700 (flushed to 0 below, clamped above)
//   log   relative error below 1e-9 for normal positive x; exact in the exponent
//   tanh  absolute error below 1e-8
//   pow   relative error below 1e-8 for a positive base and moderate exponents

#include <algorithm>
#include <bit>
#include <cmath>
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

struct FastMath
{
    static constexpr bool directForm = true;

    // e^x = 2^k e^f with k = round (x / ln 2) and |f| <= ln 2 / 2; e^f by its Taylor polynomial
    // of degree 8 (remainder below 2e-10), grouped so that its terms evaluate in parallel.
    static double exp (double x) noexcept
    {
        constexpr double log2e = 1.4426950408889634;
        constexpr double ln2High = 0.6931471803691238;   // ln 2 split so k ln2High is exact
        constexpr double ln2Low = 1.9082149292705877e-10;
        constexpr double roundingShift = 6755399441055744.0; // 1.5 * 2^52: adding it rounds to an integer

        if (x < -700.0)
            return 0.0;
        x = std::min (x, 700.0);

        const double shifted = x * log2e + roundingShift;
        const double k = shifted - roundingShift;
        const auto exponent = static_cast<std::int64_t> (std::bit_cast<std::uint64_t> (shifted)
                                                         - std::bit_cast<std::uint64_t> (roundingShift));
        const double f = (x - k * ln2High) - k * ln2Low;

        const double f2 = f * f;
        const double f4 = f2 * f2;
        const double low = (1.0 + f) + f2 * (1.0 / 2.0 + f * (1.0 / 6.0));
        const double middle = (1.0 / 24.0 + f * (1.0 / 120.0)) + f2 * (1.0 / 720.0 + f * (1.0 / 5040.0));
        const double polynomial = low + f4 * (middle + f4 * (1.0 / 40320.0));

        const double scale = std::bit_cast<double> (static_cast<std::uint64_t> (exponent + 1023) << 52);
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
