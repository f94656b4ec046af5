#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <vector>

namespace gravlok_test
{

inline double rmsDb (const std::vector<float>& signal)
{
    double sum = 0.0;

    for (const auto sample : signal)
        sum += static_cast<double> (sample) * sample;

    return 10.0 * std::log10 (std::max (sum / static_cast<double> (std::max<std::size_t> (signal.size(), 1)), 1.0e-30));
}

inline double peakDb (const std::vector<float>& signal)
{
    double peak = 0.0;

    for (const auto sample : signal)
        peak = std::max (peak, static_cast<double> (std::abs (sample)));

    return 20.0 * std::log10 (std::max (peak, 1.0e-15));
}

// In-place radix-2 FFT; the size is a power of two.
inline void fft (std::vector<std::complex<double>>& data)
{
    const auto n = data.size();

    for (std::size_t i = 1, j = 0; i < n; ++i)
    {
        auto bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (data[i], data[j]);
    }

    for (std::size_t length = 2; length <= n; length <<= 1)
    {
        const auto step = std::polar (1.0, -2.0 * std::numbers::pi / static_cast<double> (length));

        for (std::size_t start = 0; start < n; start += length)
        {
            std::complex<double> w { 1.0, 0.0 };

            for (std::size_t k = 0; k < length / 2; ++k, w *= step)
            {
                const auto even = data[start + k];
                const auto odd = data[start + k + length / 2] * w;
                data[start + k] = even + odd;
                data[start + k + length / 2] = even - odd;
            }
        }
    }
}

// What a music signal says about an amp's distortion, without a test tone. The same input, played
// 40 dB quieter and scaled back up, gives the amp's linear response (its curvature barely acts at
// that level); the figure is the RMS of what the full-level output holds beyond that response,
// scaled to fit it best, over the RMS of the scaled response: harmonics, intermodulation and
// compression, as THD+N counts them with a sine.
inline double distortionAgainstLinear (const std::vector<float>& output, const std::vector<float>& linearResponse)
{
    const auto length = std::min (output.size(), linearResponse.size());
    double cross = 0.0, linearPower = 0.0;

    for (std::size_t i = 0; i < length; ++i)
    {
        cross += static_cast<double> (output[i]) * linearResponse[i];
        linearPower += static_cast<double> (linearResponse[i]) * linearResponse[i];
    }

    if (linearPower <= 0.0)
        return 0.0;

    const auto scale = cross / linearPower;
    double residual = 0.0;

    for (std::size_t i = 0; i < length; ++i)
    {
        const auto difference = output[i] - scale * linearResponse[i];
        residual += difference * difference;
    }

    return std::sqrt (residual / (scale * scale * linearPower));
}

// The output's balance: the share of its power below 250 Hz, from 250 Hz to 2 kHz and above
// 2 kHz, in dB, from averaged spectra of Hann-windowed blocks of 4096 samples.
struct BandBalance
{
    double lowDb = 0.0, middleDb = 0.0, highDb = 0.0;
};

inline BandBalance bandBalance (const std::vector<float>& signal, double sampleRate)
{
    constexpr std::size_t size = 4096;
    double low = 0.0, middle = 0.0, high = 0.0;
    std::vector<std::complex<double>> block (size);

    for (std::size_t start = 0; start + size <= signal.size(); start += size / 2)
    {
        for (std::size_t i = 0; i < size; ++i)
            block[i] = (0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * static_cast<double> (i) / static_cast<double> (size)))
                       * signal[start + i];

        fft (block);

        for (std::size_t k = 1; k <= size / 2; ++k)
        {
            const auto frequency = static_cast<double> (k) * sampleRate / static_cast<double> (size);
            (frequency < 250.0 ? low : frequency < 2000.0 ? middle : high) += std::norm (block[k]);
        }
    }

    const auto total = std::max (low + middle + high, 1.0e-300);
    const auto db = [total] (double part) { return 10.0 * std::log10 (std::max (part / total, 1.0e-30)); };
    return { db (low), db (middle), db (high) };
}

} // namespace gravlok_test
