#pragma once

#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace gravlok_test
{

// Amplitude of one sinusoidal component, from a Blackman-Harris windowed DFT evaluated at
// exactly that frequency. The window's side lobes (-92 dB) keep neighbouring components and
// non-integer periods from leaking into the reading.
inline double toneAmplitude (const std::vector<float>& signal, double frequency, double sampleRate)
{
    const auto n = signal.size();
    double re = 0.0, im = 0.0, windowSum = 0.0;

    for (std::size_t i = 0; i < n; ++i)
    {
        const auto phase = 2.0 * std::numbers::pi * static_cast<double> (i) / static_cast<double> (n - 1);
        const auto w = 0.35875 - 0.48829 * std::cos (phase) + 0.14128 * std::cos (2.0 * phase)
                     - 0.01168 * std::cos (3.0 * phase);
        const auto arg = 2.0 * std::numbers::pi * frequency * static_cast<double> (i) / sampleRate;
        re += w * signal[i] * std::cos (arg);
        im -= w * signal[i] * std::sin (arg);
        windowSum += w;
    }

    return 2.0 * std::hypot (re, im) / windowSum;
}

// Total harmonic distortion: the RMS sum of harmonics 2... below maxHz over the fundamental.
inline double totalHarmonicDistortion (const std::vector<float>& signal, double fundamental,
                                       double sampleRate, double maxHz)
{
    const auto first = toneAmplitude (signal, fundamental, sampleRate);
    double harmonics = 0.0;

    for (int k = 2; k * fundamental < maxHz; ++k)
    {
        const auto a = toneAmplitude (signal, k * fundamental, sampleRate);
        harmonics += a * a;
    }

    return std::sqrt (harmonics) / first;
}

inline std::vector<float> sine (double frequency, double amplitude, double sampleRate, std::size_t length)
{
    std::vector<float> out (length);
    for (std::size_t i = 0; i < length; ++i)
        out[i] = static_cast<float> (amplitude * std::sin (2.0 * std::numbers::pi * frequency
                                                            * static_cast<double> (i) / sampleRate));
    return out;
}

} // namespace gravlok_test
