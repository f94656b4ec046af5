#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace amp_dsp::wdf::test
{

inline double sine (double amplitude, double hz, double sampleRate, int n)
{
    return amplitude * std::sin (2.0 * std::numbers::pi * hz * n / sampleRate);
}

// Runs `process` on a unit sine for `settle` samples, then fits p sin + q cos to the next
// `length` outputs by least squares and returns the complex gain p + j q.
template <typename Process>
std::complex<double> measureGain (Process&& process, double hz, double sampleRate, int settle, int length)
{
    const double omega = 2.0 * std::numbers::pi * hz / sampleRate;
    for (int n = 0; n < settle; ++n)
        process (std::sin (omega * n));

    double ss = 0.0, sc = 0.0, cc = 0.0, ys = 0.0, yc = 0.0;
    for (int n = settle; n < settle + length; ++n)
    {
        const double s = std::sin (omega * n);
        const double c = std::cos (omega * n);
        const double y = process (s);
        ss += s * s;
        sc += s * c;
        cc += c * c;
        ys += y * s;
        yc += y * c;
    }
    const double det = ss * cc - sc * sc;
    return { (ys * cc - yc * sc) / det, (yc * ss - ys * sc) / det };
}

// Gains of the inverting first-order sections under the bilinear rule at frequency hz:
// with t = k tan (w / 2), k = 2 fs R C, a high-pass is -j t / (1 + j t), a low-pass -1 / (1 + j t).
inline std::complex<double> bilinearHighPass (double hz, double sampleRate, double rc)
{
    const std::complex<double> jt { 0.0, 2.0 * sampleRate * rc * std::tan (std::numbers::pi * hz / sampleRate) };
    return -jt / (1.0 + jt);
}

inline std::complex<double> bilinearLowPass (double hz, double sampleRate, double rc)
{
    const std::complex<double> jt { 0.0, 2.0 * sampleRate * rc * std::tan (std::numbers::pi * hz / sampleRate) };
    return -1.0 / (1.0 + jt);
}

} // namespace amp_dsp::wdf::test
