/*
 * Computes the normalised coefficients of a second-order low- or high-pass section through one
 * shared routine. The section comes back with zero state, so assigning it over a running filter
 * clears that filter's memory too.
 */
#include "dsp/pitch/Biquad.h"

#include "dsp/pitch/AnalysisRates.h"

#include <cmath>

namespace amp_dsp::pitch
{
namespace
{
Biquad design (double cutoffHz, double sampleRate, double q, bool highPass) noexcept
{
    const auto w = 2.0 * pi * cutoffHz / sampleRate;
    const auto alpha = std::sin (w) / (2.0 * q);
    const auto cosine = std::cos (w);
    const auto a0 = 1.0 + alpha;
    const auto edge = highPass ? (1.0 + cosine) : (1.0 - cosine);
    Biquad section;
    section.b0 = edge * 0.5 / a0;
    // The high-pass numerator sums to zero, which blocks DC; the low-pass one sums to 1 + a1 + a2,
    // which gives unity gain there.
    section.b1 = (highPass ? -edge : edge) / a0;
    section.b2 = section.b0;
    section.a1 = -2.0 * cosine / a0;
    section.a2 = (1.0 - alpha) / a0;
    return section;
}
} // namespace

Biquad Biquad::lowPass (double cutoffHz, double sampleRate, double q) noexcept
{
    return design (cutoffHz, sampleRate, q, false);
}

Biquad Biquad::highPass (double cutoffHz, double sampleRate, double q) noexcept
{
    return design (cutoffHz, sampleRate, q, true);
}

} // namespace amp_dsp::pitch
