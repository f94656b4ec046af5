/*
 * Computes the gain that brings an impulse response to the level of the stock cabinets. gainFor()
 * measures the response with bandPower() and compares it with the median of the same measure over
 * the stock responses, which is worked out on first use and then kept.
 */
#include "dsp/cabinet/LevelMatch.h"

#include "dsp/StockCabinets.h"
#include "dsp/cabinet/ImpulseResponseReader.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace amp_dsp::levelMatch
{
namespace
{
// Zero-padded to at least this many samples, so the band holds a few hundred bins even for a
// short response.
constexpr int shortestTransform = 16384;
} // namespace

double bandPower (const juce::AudioBuffer<float>& response, double sampleRate)
{
    const auto length = response.getNumSamples();
    const auto numChannels = response.getNumChannels();

    if (length <= 0 || numChannels <= 0 || sampleRate <= 0.0)
        return 0.0;

    // The next power of two: 96000 samples take order 17, a transform of 131072.
    const auto order = juce::roundToInt (std::ceil (std::log2 (std::max (length, shortestTransform))));
    const auto size = 1 << order;
    juce::dsp::FFT fft (order);
    // JUCE's real-only transform works in place and needs twice its size in floats.
    std::vector<float> data (static_cast<size_t> (2 * size));

    // At 48 kHz and size 16384 a bin is 2.93 Hz wide, so the band runs from bin 35 to bin 1706.
    const auto binHz = sampleRate / size;
    const auto firstBin = static_cast<int> (std::ceil (lowestHz / binHz));
    const auto lastBin = std::min (size / 2, static_cast<int> (std::floor (highestHz / binHz)));

    // A rate whose Nyquist frequency lies below the band leaves no bins to average.
    if (lastBin < firstBin)
        return 0.0;

    double total = 0.0;

    for (int channel = 0; channel < numChannels; ++channel)
    {
        std::fill (data.begin(), data.end(), 0.0f);
        std::copy_n (response.getReadPointer (channel), length, data.begin());
        fft.performRealOnlyForwardTransform (data.data(), true);

        for (int bin = firstBin; bin <= lastBin; ++bin)
        {
            const double re = data[static_cast<size_t> (2 * bin)];
            const double im = data[static_cast<size_t> (2 * bin + 1)];
            total += re * re + im * im;
        }
    }

    return total / (static_cast<double> (lastBin - firstBin + 1) * numChannels);
}

double stockReferencePower()
{
    static const double reference = []
    {
        std::array<double, numStockCabs> powers {};

        for (int index = 0; index < numStockCabs; ++index)
        {
            const auto cab = getStockCab (index);
            const auto read =
                ImpulseResponseReader::read (std::make_unique<juce::MemoryInputStream> (cab.data, (size_t) cab.size, false));
            // A response that cannot be read counts as 0 and sorts to the front.
            powers[static_cast<size_t> (index)] = read ? bandPower (read.response->samples, read.response->sourceRate) : 0.0;
        }

        std::sort (powers.begin(), powers.end());
        // With an even count this is the upper of the two middle values.
        return powers[powers.size() / 2];
    }();

    return reference;
}

float gainFor (const juce::AudioBuffer<float>& response, double sampleRate)
{
    const auto power = bandPower (response, sampleRate);

    // Written so that NaN also ends here, before the division and the logarithm.
    if (! (power > 0.0))
        return 1.0f;

    // A quarter of the reference power gives +6.02 dB, which is a gain of 2.
    const auto gainDb = std::clamp (10.0 * std::log10 (stockReferencePower() / power), -maxCutDb, maxBoostDb);
    return static_cast<float> (std::pow (10.0, gainDb / 20.0));
}

} // namespace amp_dsp::levelMatch
