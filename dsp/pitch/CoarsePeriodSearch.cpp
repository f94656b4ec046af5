#include "dsp/pitch/CoarsePeriodSearch.h"

#include "dsp/pitch/ClarityThresholds.h"
#include "dsp/pitch/Correlation.h"

#include <algorithm>
#include <cmath>

namespace amp_dsp::pitch
{
namespace
{
constexpr double analysisWindowSeconds = 0.042;

// Below this RMS (-80 dBFS) the input counts as silence.
constexpr double silenceRms = 1.0e-4;

// A peak of the square-difference function counts when it reaches this share of the highest one;
// lower, and a strong second harmonic would read an octave up, higher, and a strong subharmonic of
// a slightly inharmonic string would read an octave down.
constexpr double keyPeakShare = 0.9;
// The peak at twice the chosen period must stand this much higher to take its place.
constexpr double octaveBelowMargin = 0.01;
// The highest of all is estimated from this many of the highest key peaks.
constexpr int candidatesForHighest = 3;
// Key peaks lower than this share of the highest are not measured at the full rate.
constexpr double smallestMeasuredPeakShare = 0.5;
} // namespace

void CoarsePeriodSearch::prepare (const AnalysisRates& rates)
{
    decimation = rates.decimation;
    analysisWindow = static_cast<int> (std::ceil (analysisWindowSeconds * rates.decimatedRate));
    minimumLag = std::max (2, static_cast<int> (std::floor (rates.decimatedRate / highestFrequencyHz)));
    maximumLag = static_cast<int> (std::ceil (rates.decimatedRate / lowestFrequencyHz)) + 1;
    nsdf.assign (static_cast<size_t> (maximumLag + 2), 0.0);
}

CoarsePeriod CoarsePeriodSearch::process (const SampleHistory& decimated, const SampleHistory& lowPassed)
{
    // The newest analysisWindow samples against copies of themselves up to maximumLag + 1 earlier.
    const auto* recent = decimated.newest (analysisWindow + maximumLag + 1) + maximumLag + 1;
    const auto recentEnergy = squaredSum (recent, analysisWindow);

    if (recentEnergy < silenceRms * silenceRms * analysisWindow)
        return {};

    auto laggedEnergy = recentEnergy;
    nsdf[0] = 1.0;

    for (int lag = 1; lag <= maximumLag + 1; ++lag)
    {
        const auto entering = static_cast<double> (recent[-lag]);
        const auto leaving = static_cast<double> (recent[analysisWindow - lag]);
        laggedEnergy += entering * entering - leaving * leaving;
        const auto product = dotProduct (recent, recent - lag, analysisWindow);
        nsdf[static_cast<size_t> (lag)] = 2.0 * product / std::max (recentEnergy + laggedEnergy, 1.0e-30);
    }

    const auto numKeyPeaks = findKeyPeaks();
    if (numKeyPeaks == 0)
        return {};

    // Between two whole lags a period's peak can drop far below its true height: a partial at
    // 3 kHz turns by 45 degrees over half a decimated sample. A note whose period falls there
    // would lose to the peak an octave below, whose lag happens to lie closer to a whole one. So
    // the candidates are measured again at the full rate's finer lags, where half a lag turns that
    // partial by a few degrees only, and compared there. The highest of all is estimated from the
    // few highest on the whole lags: a period's multiples all peak near the same height, and at
    // least one of them lies near a whole lag.
    std::array<CoarsePeriod, maxKeyPeaks> measured {};
    auto highest = 0.0;
    for (int round = 0; round < candidatesForHighest; ++round)
    {
        auto best = numKeyPeaks;
        for (size_t i = 0; i < numKeyPeaks; ++i)
            if (! measured[i].found && (best == numKeyPeaks || keyPeakHeight (i) > keyPeakHeight (best)))
                best = i;
        if (best == numKeyPeaks)
            break;
        measured[best] = measureAtFullRate (lowPassed, keyPeaks[best]);
        highest = std::max (highest, measured[best].clarity);
    }

    // Noise: no peak could be called, not even as a held note.
    if (highest < leastClarity)
        return {};

    for (size_t i = 0; i < numKeyPeaks; ++i)
    {
        // Half a decimated sample off costs a peak up to about a third of its height, so one
        // below half the highest on the whole lags cannot come near the highest.
        if (keyPeakHeight (i) < smallestMeasuredPeakShare * highest)
            continue;
        if (! measured[i].found)
            measured[i] = measureAtFullRate (lowPassed, keyPeaks[i]);
        if (measured[i].found && measured[i].clarity >= keyPeakShare * highest)
            return yieldToTheOctaveBelow (lowPassed, measured[i], i, numKeyPeaks, measured);
    }

    return {};
}

CoarsePeriod CoarsePeriodSearch::yieldToTheOctaveBelow (const SampleHistory& lowPassed, const CoarsePeriod& chosen, size_t index,
                                                        size_t numKeyPeaks,
                                                        std::array<CoarsePeriod, maxKeyPeaks>& measured) const noexcept
{
    // A string with a strong second partial and a weak fundamental and third peaks at half its
    // period nearly as high as at its period: the share of the power in its odd partials is what
    // the peak at half the period lacks. A note whose period is the chosen one peaks as high at
    // twice that period or lower (a stiff string's partials drift further apart there), so a
    // clearly higher peak at twice the period means the note lies an octave below.
    // The chosen period itself is placed less well where its peak is low (nearly 1 % off on a
    // nylon string's F2), so its double is looked for within 3 %.
    const auto doubled = 2.0 * chosen.periodInFullRateSamples / decimation;
    const auto tolerance = std::max (2.0, 0.03 * doubled);
    for (auto i = index + 1; i < numKeyPeaks && keyPeaks[i] <= doubled + tolerance; ++i)
    {
        if (keyPeaks[i] < doubled - tolerance)
            continue;
        if (! measured[i].found)
            measured[i] = measureAtFullRate (lowPassed, keyPeaks[i]);
        if (measured[i].found && measured[i].clarity > chosen.clarity + octaveBelowMargin)
            return { true, measured[i].periodInFullRateSamples, measured[i].clarity, chosen.periodInFullRateSamples,
                     chosen.clarity };
        break;
    }
    return chosen;
}

double CoarsePeriodSearch::keyPeakHeight (size_t index) const noexcept
{
    return nsdf[static_cast<size_t> (keyPeaks[index])];
}

size_t CoarsePeriodSearch::findKeyPeaks() noexcept
{
    // The positive lobes after the one around lag 0, each with its highest point (the key peaks).
    const auto value = [this] (int lag) { return nsdf[static_cast<size_t> (lag)]; };
    size_t numKeyPeaks = 0;

    int lag = 1;
    while (lag <= maximumLag && value (lag) > 0.0)
        ++lag;

    while (lag <= maximumLag && numKeyPeaks < maxKeyPeaks)
    {
        while (lag <= maximumLag && value (lag) <= 0.0)
            ++lag;

        int peak = -1;
        while (lag <= maximumLag && value (lag) > 0.0)
        {
            if (peak < 0 || value (lag) > value (peak))
                peak = lag;
            ++lag;
        }

        // A peak at the end of the range may belong to a longer period than the detector covers.
        if (peak >= minimumLag && peak < maximumLag)
            keyPeaks[numKeyPeaks++] = peak;
    }

    return numKeyPeaks;
}

CoarsePeriod CoarsePeriodSearch::measureAtFullRate (const SampleHistory& lowPassed, int decimatedLag) const noexcept
{
    // The same function over the same span, on the low-passed input before it was decimated: the
    // window still takes every decimation-th sample, but the lag moves one full-rate sample at a
    // time, through one decimated sample either side of the key peak.
    const auto span = analysisWindow * decimation;
    const auto* recent = lowPassed.newest (span + (maximumLag + 2) * decimation) + (maximumLag + 2) * decimation;
    const auto centre = decimatedLag * decimation;
    const auto numLags = 2 * decimation + 1;

    auto recentEnergy = 0.0;
    for (int k = 0; k < span; k += decimation)
        recentEnergy += static_cast<double> (recent[k]) * recent[k];

    std::array<double, 2 * AnalysisRates::maxDecimation + 1> values {};
    for (int i = 0; i < numLags; ++i)
    {
        const auto* lagged = recent - (centre - decimation + i);
        auto product = 0.0, laggedEnergy = 0.0;
        for (int k = 0; k < span; k += decimation)
        {
            product += static_cast<double> (recent[k]) * lagged[k];
            laggedEnergy += static_cast<double> (lagged[k]) * lagged[k];
        }
        values[static_cast<size_t> (i)] = 2.0 * product / std::max (recentEnergy + laggedEnergy, 1.0e-30);
    }

    const auto best = static_cast<int> (std::max_element (values.begin(), values.begin() + numLags) - values.begin());
    if (best == 0 || best == numLags - 1)
        return { true, static_cast<double> (centre - decimation + best), values[static_cast<size_t> (best)] };

    const auto left = values[static_cast<size_t> (best - 1)], top = values[static_cast<size_t> (best)],
               right = values[static_cast<size_t> (best + 1)];
    const auto offset = parabolicOffset (left, top, right);
    return { true, centre - decimation + best + offset, top - 0.25 * (left - right) * offset };
}

} // namespace amp_dsp::pitch
