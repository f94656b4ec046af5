/*
 * Converts a buffer from one sample rate to another by evaluating a windowed sinc at each output
 * position, then subtracting each channel's mean. The window comes from a table that is filled on
 * the first call through the Bessel series, and the kernel for an output sample is built once and
 * applied to all channels. Both rates must be above zero, as each divides the other.
 */
#include "dsp/cabinet/ImpulseResponseResampler.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace amp_dsp
{

namespace
{
constexpr double kaiserBeta = 8.5;
constexpr int kernelHalfWidth = 32;
constexpr int stopCheckInterval = 64;

// The Kaiser window w(u) = I0(beta sqrt(1 - u^2)) / I0(beta) on 0 <= u <= 1, tabulated finely
// enough that linear interpolation stays within 2e-8 of the series.
class KaiserWindowTable
{
public:
    KaiserWindowTable()
    {
        // Dividing by I0(beta) makes the window 1 at its centre.
        const auto norm = 1.0 / ImpulseResponseResampler::besselI0 (kaiserBeta);

        // One entry more than there are intervals, so that the last interval has an upper end to
        // interpolate towards.
        for (int i = 0; i <= intervals; ++i)
        {
            const auto u = (double) i / intervals;
            values[(size_t) i] = ImpulseResponseResampler::besselI0 (kaiserBeta * std::sqrt (std::max (0.0, 1.0 - u * u))) * norm;
        }
    }

    // |u| < 1
    double at (double u) const
    {
        const auto position = std::abs (u) * intervals;
        // Capped so that index + 1 stays within the table. For u = 0.5 the position is 4096 and
        // the fraction 0.
        const auto index = std::min ((int) position, intervals - 1);
        const auto fraction = position - index;
        return values[(size_t) index] + fraction * (values[(size_t) index + 1] - values[(size_t) index]);
    }

private:
    static constexpr int intervals = 8192;
    std::array<double, intervals + 1> values {};
};

// sin(a) / a, with sin(a) worked out by the caller. The first term the series leaves out, a^6 /
// 5040, is under 2e-22 at a = 1e-3.
double sincOf (double a, double sinA)
{
    if (std::abs (a) < 1.0e-12)
        return 1.0;

    // Below this the series is exact to double precision; the rotated sine would lose digits.
    if (std::abs (a) < 1.0e-3)
    {
        const auto a2 = a * a;
        return 1.0 - a2 / 6.0 + a2 * a2 / 120.0;
    }

    return sinA / a;
}
} // namespace

// Adds the squares of (x/2)^k / k!, each term made from the one before. The window's largest
// argument, 8.5, meets the stopping test at k = 23, one short of the limit, so a larger beta may
// need a higher limit.
double ImpulseResponseResampler::besselI0 (double x)
{
    auto sum = 1.0;
    auto term = 1.0;
    const auto half = x * 0.5;

    for (int k = 1; k <= 24; ++k)
    {
        term *= half / k;
        const auto squared = term * term;
        sum += squared;

        if (squared < 1.0e-18 * sum)
            break;
    }

    return sum;
}

std::optional<juce::AudioBuffer<float>> ImpulseResponseResampler::resample (const juce::AudioBuffer<float>& source,
                                                                            double sourceRate, double targetRate,
                                                                            const std::function<bool()>& shouldStop)
{
    static const KaiserWindowTable window;
    constexpr int maximumTaps = 2 * kernelHalfWidth;

    const auto length = source.getNumSamples();
    const auto channels = source.getNumChannels();
    const auto ratio = targetRate / sourceRate;
    // Rounded up to cover the source's end, and at least one sample: 3 samples at ratio 0.5 give
    // 2.
    const auto newLength = std::max (1, (int) std::ceil (length * ratio));
    // A fraction of the source's Nyquist frequency: 96 to 48 kHz gives 0.48, while 48 to 96 kHz is
    // held at 1.
    const auto cutoff = std::min (0.96 * ratio, 1.0);
    // The cutoff factor gives the sinc unit gain; the rate ratio makes up for the changed number
    // of samples, so 48 to 96 kHz gives 0.5.
    const auto gain = (sourceRate / targetRate) * cutoff;

    // From one source sample to the next the sinc's phase moves by a constant step, so its sine at
    // every tap follows from the first tap's sine and cosine and these rotations.
    const auto step = std::numbers::pi * cutoff;
    std::array<double, maximumTaps> cosSteps {};
    std::array<double, maximumTaps> sinSteps {};

    for (int i = 0; i < maximumTaps; ++i)
    {
        cosSteps[(size_t) i] = std::cos (i * step);
        sinSteps[(size_t) i] = std::sin (i * step);
    }

    juce::AudioBuffer<float> result (channels, newLength);
    std::array<double, maximumTaps> kernel {};

    for (int j = 0; j < newLength; ++j)
    {
        // Asked before the first sample too; a stop discards the partial result.
        if (shouldStop && j % stopCheckInterval == 0 && shouldStop())
            return std::nullopt;

        const auto x = j / ratio;
        const auto t = (int) std::floor (x);
        // At most 64 taps, from 31 before t to 32 after it, cut at the source's ends, beyond which
        // it counts as silence.
        const auto first = std::max (0, t - (kernelHalfWidth - 1));
        const auto last = std::min (t + kernelHalfWidth, length - 1);
        const auto taps = last - first + 1;

        const auto firstPhase = (x - first) * step;
        const auto sinFirst = std::sin (firstPhase);
        const auto cosFirst = std::cos (firstPhase);

        // The kernel is the same for every channel.
        for (int i = 0; i < taps; ++i)
        {
            const auto d = x - (first + i);
            const auto u = d / kernelHalfWidth;
            // sin(firstPhase - i * step) by the angle difference formula.
            const auto sinA = sinFirst * cosSteps[(size_t) i] - cosFirst * sinSteps[(size_t) i];
            // When x falls on a whole sample, a tap can lie exactly 32 away, outside the table's
            // range, and counts as 0.
            kernel[(size_t) i] = std::abs (u) < 1.0 ? window.at (u) * sincOf (d * step, sinA) : 0.0;
        }

        for (int c = 0; c < channels; ++c)
        {
            const auto* in = source.getReadPointer (c, first);
            auto sum = 0.0;

            for (int i = 0; i < taps; ++i)
                sum += kernel[(size_t) i] * in[i];

            result.setSample (c, j, (float) (sum * gain));
        }
    }

    for (int c = 0; c < channels; ++c)
    {
        auto* out = result.getWritePointer (c);
        auto mean = 0.0;

        for (int j = 0; j < newLength; ++j)
            mean += out[j];

        juce::FloatVectorOperations::add (out, (float) -(mean / newLength), newLength);
    }

    return result;
}

} // namespace amp_dsp
