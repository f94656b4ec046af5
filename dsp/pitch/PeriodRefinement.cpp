#include "dsp/pitch/PeriodRefinement.h"

#include "dsp/pitch/Biquad.h"
#include "dsp/pitch/Correlation.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace amp_dsp::pitch
{
namespace
{
// The refinement looks at most this far back, so the reading still follows a turning tuning peg.
constexpr double longestBaselineSeconds = 0.5;
constexpr double segmentSeconds = 0.02;
constexpr int baselineGrowth = 4;
// A longer baseline is trusted while its correlation stays within this share of one period's; a
// pitch that moves (a bend, vibrato, a peg being turned) falls below it.
constexpr double steadyCorrelationShare = 0.9;
constexpr int largestSearchRadius = 60;
// The refinement's band around the fundamental, its corners as multiples of the fundamental.
constexpr double refinementLowPassRatio = 2.0;
constexpr double refinementHighPassRatio = 0.5;
// A period with less than this share of the next one's energy marks the note's attack.
constexpr double attackEnergyRatio = 0.5;
} // namespace

int PeriodRefinement::historyLength (double sampleRate) noexcept
{
    const auto longestSegment =
        static_cast<int> (std::ceil (std::max (segmentSeconds * sampleRate, 2.0 * sampleRate / lowestFrequencyHz)));
    return static_cast<int> (std::ceil (longestBaselineSeconds * sampleRate)) + longestSegment;
}

void PeriodRefinement::prepare (const AnalysisRates& rates)
{
    rate = rates.rate;
    decimation = rates.decimation;
    filtered.assign (static_cast<size_t> (historyLength (rate)), 0.0f);
}

RefinedPeriod PeriodRefinement::process (const SampleHistory& fullRate, double coarsePeriod) noexcept
{
    // The partials of a stiff string run sharp of n f1, the more the higher they are; a correlation
    // over the raw signal weighs them all alike and reads several cents sharp on a wound string.
    // A low-pass just above the fundamental leaves mostly the first two partials, whose period is
    // the one a tuner must show (and with a missing fundamental the second and third, which keep
    // the same period). A high-pass an octave below the fundamental takes away what an attack
    // leaves in the DC blocker and any slow drift, which would tilt the correlation.
    const auto span = std::min (fullRate.available(), static_cast<int> (filtered.size()));
    const auto* input = fullRate.newest (span);
    const auto fundamental = rate / coarsePeriod;
    const auto lowPassCutoff = std::min (refinementLowPassRatio * fundamental, 0.4 * rate);
    const auto highPassCutoff = refinementHighPassRatio * fundamental;
    auto lowPass = Biquad::lowPass (lowPassCutoff, rate, 0.70710678);
    auto highPass = Biquad::highPass (highPassCutoff, rate, 0.70710678);

    auto* band = filtered.data();
    for (int i = 0; i < span; ++i)
        band[i] = static_cast<float> (highPass.process (lowPass.process (input[i])));

    // The filters start from rest at the oldest sample; two periods of the high-pass corner later
    // that start has died away.
    const auto settling = static_cast<int> (std::ceil (2.0 * rate / highPassCutoff));
    const auto* end = band + span;
    const auto available = steadyLength (end, std::max (0, span - settling), static_cast<int> (std::lround (coarsePeriod)));

    // The decimated stage places the period to within about half a decimated sample.
    const auto firstRadius = static_cast<int> (std::ceil (0.002 * coarsePeriod + 0.5 * decimation)) + 2;

    // The newest stretch compared with the earlier ones: twenty milliseconds or two periods, less
    // while the note is young, but never less than a period.
    const auto longestSegment = available - static_cast<int> (std::ceil (coarsePeriod)) - firstRadius - 1;
    const auto segment = std::min (static_cast<int> (std::max (segmentSeconds * rate, 2.0 * coarsePeriod)), longestSegment);
    if (segment < coarsePeriod)
        return {};

    const auto* newest = end - segment;
    const auto onePeriod = correlationPeak (newest, segment, coarsePeriod, firstRadius, available);
    if (! onePeriod.found)
        return {};

    auto period = onePeriod.lag;
    auto periods = 1;

    for (;;)
    {
        const auto mostPeriods = static_cast<int> ((available - segment - largestSearchRadius) / period);
        const auto nextPeriods = std::min (periods * baselineGrowth, mostPeriods);
        if (nextPeriods <= periods)
            break;

        // The lag so far is good to about half a sample over `periods` periods.
        const auto radius = (nextPeriods + periods - 1) / periods + 2;
        const auto longer = correlationPeak (newest, segment, nextPeriods * period, radius, available);
        if (! longer.found || longer.correlation < steadyCorrelationShare * onePeriod.correlation)
            break;

        period = longer.lag / nextPeriods;
        periods = nextPeriods;
    }

    return { period, available };
}

int PeriodRefinement::steadyLength (const float* end, int span, int chunk) const noexcept
{
    // Back from the newest samples, period by period, for as long as the signal does not grow
    // towards the present: an attack (from silence or on a ringing string) is a sudden rise. A
    // correlation across it would mix two notes, or a note and silence, and pull the lag.
    if (chunk <= 0)
        return 0;

    const auto numChunks = span / chunk;
    auto later = squaredSum (end - chunk, chunk);
    auto steadyChunks = 1;

    while (steadyChunks < numChunks)
    {
        const auto earlier = squaredSum (end - (steadyChunks + 1) * chunk, chunk);
        if (earlier < attackEnergyRatio * later)
            break;
        later = earlier;
        ++steadyChunks;
    }

    // The oldest steady period may hold the end of the attack itself.
    return std::max (0, steadyChunks - 2) * chunk;
}

PeriodRefinement::Peak PeriodRefinement::correlationPeak (const float* newest, int length, double expectedLag, int searchRadius,
                                                          int available) const noexcept
{
    const auto radius = std::min (searchRadius, largestSearchRadius);
    const auto firstLag = std::max (1, static_cast<int> (std::floor (expectedLag)) - radius);
    const auto lastLag = static_cast<int> (std::ceil (expectedLag)) + radius;

    if (lastLag + length > available)
        return {};

    // Normalised by the earlier stretch's energy at every lag, so a decaying note's louder past
    // does not pull the peak towards longer lags.
    const auto newestEnergy = squaredSum (newest, length);
    auto earlierEnergy = squaredSum (newest - firstLag, length);

    std::array<double, 2 * largestSearchRadius + 3> correlation {};
    const auto numLags = lastLag - firstLag + 1;

    for (int i = 0; i < numLags; ++i)
    {
        const auto lag = firstLag + i;
        const auto* earlier = newest - lag;

        if (i > 0)
        {
            const auto entering = static_cast<double> (earlier[0]);
            const auto leaving = static_cast<double> (earlier[length]);
            earlierEnergy += entering * entering - leaving * leaving;
        }

        const auto denominator = std::sqrt (std::max (newestEnergy * earlierEnergy, 1.0e-30));
        correlation[static_cast<size_t> (i)] = dotProduct (newest, earlier, length) / denominator;
    }

    const auto best =
        static_cast<int> (std::max_element (correlation.begin(), correlation.begin() + numLags) - correlation.begin());
    if (best == 0 || best == numLags - 1)
        return {};

    const auto left = correlation[static_cast<size_t> (best - 1)];
    const auto centre = correlation[static_cast<size_t> (best)];
    const auto right = correlation[static_cast<size_t> (best + 1)];
    const auto offset = parabolicOffset (left, centre, right);
    return { firstLag + best + offset, centre, true };
}

} // namespace amp_dsp::pitch
