#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <vector>

namespace gravlok_test
{

// Reads the amplitudes of sinusoidal components from a Blackman-Harris windowed signal, with the
// DFT evaluated at exactly the frequency asked for. The window's side lobes (-92 dB) keep
// neighbouring components and non-integer periods from leaking into a reading.
class WindowedSpectrum
{
public:
    WindowedSpectrum (const std::vector<float>& signal, double sampleRateHz)
        : windowed (signal.size()),
          sampleRate (sampleRateHz)
    {
        const auto n = signal.size();
        const auto step = 2.0 * std::numbers::pi / static_cast<double> (n - 1);

        for (std::size_t i = 0; i < n; ++i)
        {
            const auto phase = step * static_cast<double> (i);
            const auto w =
                0.35875 - 0.48829 * std::cos (phase) + 0.14128 * std::cos (2.0 * phase) - 0.01168 * std::cos (3.0 * phase);
            windowed[i] = w * signal[i];
            windowSum += w;
        }
    }

    double amplitude (double frequency) const
    {
        const auto rotation = std::polar (1.0, -2.0 * std::numbers::pi * frequency / sampleRate);
        std::complex<double> phasor { 1.0, 0.0 }, sum {};

        for (std::size_t i = 0; i < windowed.size(); ++i)
        {
            sum += windowed[i] * phasor;
            phasor *= rotation;
            if ((i & 1023) == 1023)
                phasor /= std::abs (phasor); // keeps the recurrence on the unit circle
        }

        return 2.0 * std::abs (sum) / windowSum;
    }

    // Total harmonic distortion: the RMS sum of harmonics 2... below maxHz over the fundamental.
    double totalHarmonicDistortion (double fundamental, double maxHz) const
    {
        double harmonics = 0.0;
        for (int k = 2; k * fundamental < maxHz; ++k)
            harmonics += std::pow (amplitude (k * fundamental), 2.0);

        return std::sqrt (harmonics) / amplitude (fundamental);
    }

private:
    std::vector<double> windowed;
    double sampleRate;
    double windowSum = 0.0;
};

inline double toneAmplitude (const std::vector<float>& signal, double frequency, double sampleRate)
{
    return WindowedSpectrum (signal, sampleRate).amplitude (frequency);
}

inline std::vector<float> sine (double frequency, double amplitude, double sampleRate, std::size_t length)
{
    std::vector<float> out (length);
    for (std::size_t i = 0; i < length; ++i)
        out[i] =
            static_cast<float> (amplitude * std::sin (2.0 * std::numbers::pi * frequency * static_cast<double> (i) / sampleRate));
    return out;
}

} // namespace gravlok_test
