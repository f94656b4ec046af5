#include "dsp/pitch/ChordCheck.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace amp_dsp::pitch
{
namespace
{
// The only period a chord's notes share is that of a low sub-pitch (E1 for an open E chord), and
// the notes' partials stand in for that sub-pitch's partials, each off its place by equal
// temperament's distance from just intonation: a major third lies 13.7 cents sharp of the fifth
// partial, a minor third 15.6 cents flat of the sixth. A single string's partials lie on a smooth
// curve, n f1 stretched by its stiffness. So the partials are measured, up to this frequency and
// count ...
constexpr double harmonicityHighestHz = 3000.0;
constexpr int harmonicityMostPartials = 32;
// ... under a window of at least three periods (partials two bins apart stay separate) and at
// least 15 ms (enough cycles for a high note's few partials) ...
constexpr double harmonicityPeriods = 3.0;
constexpr double harmonicityShortestSeconds = 0.015;
// ... and fitted with a stiff string's curve, f_n / (n f1) = 1 + B (n^2 - 1) / 2, 865.6 B cents
// per n^2, allowing B up to 3e-4, a margin over the stiffest wound strings ...
constexpr double stiffestCentsPerSquare = 865.6 * 3.0e-4;
// ... and a note whose partials stray from that curve by more than this (RMS, weighted by power)
// is a chord. Generated single notes measure below 2 cents, stiff, settling after the pluck or
// 40 dB into their decay; chords from 4 cents up. A real pluck can measure more for its first 30
// to 100 ms, while its partials settle: the reading waits for them, where it would be several
// cents out.
constexpr double largestSingleNoteResidualCents = 3.0;
// A fifth (a power chord) fits the series of the octave below its root to 2 cents, as close as a
// settling string. But its notes' partials are all multiples of 2 or of 3 of that sub-octave:
// the partials 1, 5, 7, 11 ..., which a single string has (even one whose fundamental is missing),
// hold none of its power.
constexpr double smallestSubPitchShare = 0.02;
// Over three periods a wavering string's partials, each beating on its own, stray 3 to 7 cents
// from the curve. Over a tenth of a second the beats average out and each partial sits at its own
// place again, where a chord's partials stay as far off as ever: so a new note refused over the
// short window is measured again over this one, once it has been steady that long.
constexpr double waveringWindowSeconds = 0.1;

// Four partials per pass over the window: four independent rotors keep the multipliers busy, where
// one rotor's recursion would leave them waiting on each step (at the lowest notes, 32 partials
// over 1200 samples, the check then takes about 0.05 ms instead of 0.16 ms).
constexpr int partialsPerPass = 4;

struct WindowedSum
{
    double xRe = 0.0, xIm = 0.0; // the samples under the window, at one frequency
    double yRe = 0.0, yIm = 0.0; // under the window's derivative
};

// The sums over the window at each of the frequencies (radians per sample), rotating by recursion.
// Kept out of line: inlined, its sixteen sums and eight rotors share the registers with the
// caller's values and spill inside the loop (the chord benchmarks ran 2 to 4 % slower).
[[gnu::noinline]] std::array<WindowedSum, partialsPerPass>
windowedSums (const double* windowed, const double* derivativeWindowed, int length,
              const std::array<double, partialsPerPass>& omegas) noexcept
{
    std::array<double, partialsPerPass> stepCos {}, stepSin {}, rotorCos {}, rotorSin {};
    std::array<double, partialsPerPass> xRe {}, xIm {}, yRe {}, yIm {};
    for (size_t lane = 0; lane < partialsPerPass; ++lane)
    {
        stepCos[lane] = std::cos (omegas[lane]);
        stepSin[lane] = std::sin (omegas[lane]);
        rotorCos[lane] = 1.0;
    }

    for (int k = 0; k < length; ++k)
    {
        const auto a = windowed[k];
        const auto b = derivativeWindowed[k];
        for (size_t lane = 0; lane < partialsPerPass; ++lane)
        {
            xRe[lane] += a * rotorCos[lane];
            xIm[lane] -= a * rotorSin[lane];
            yRe[lane] += b * rotorCos[lane];
            yIm[lane] -= b * rotorSin[lane];

            const auto nextCos = rotorCos[lane] * stepCos[lane] - rotorSin[lane] * stepSin[lane];
            rotorSin[lane] = rotorSin[lane] * stepCos[lane] + rotorCos[lane] * stepSin[lane];
            rotorCos[lane] = nextCos;
        }
    }

    std::array<WindowedSum, partialsPerPass> sums {};
    for (size_t lane = 0; lane < partialsPerPass; ++lane)
        sums[lane] = { xRe[lane], xIm[lane], yRe[lane], yIm[lane] };
    return sums;
}
} // namespace

double stiffStringResidual (const Partial* partials, int numPartials) noexcept
{
    auto sumWeights = 0.0, sumX = 0.0, sumY = 0.0, sumXX = 0.0, sumXY = 0.0;
    for (int i = 0; i < numPartials; ++i)
    {
        const auto& p = partials[i];
        const auto x = static_cast<double> (p.number * p.number);
        sumWeights += p.power;
        sumX += p.power * x;
        sumY += p.power * p.cents;
        sumXX += p.power * x * x;
        sumXY += p.power * x * p.cents;
    }

    const auto determinant = sumWeights * sumXX - sumX * sumX;
    const auto unconstrainedSlope = determinant > 0.0 ? (sumWeights * sumXY - sumX * sumY) / determinant : 0.0;
    const auto slope = std::clamp (unconstrainedSlope, 0.0, stiffestCentsPerSquare);
    const auto offset = (sumY - slope * sumX) / sumWeights;

    auto sumSquares = 0.0;
    for (int i = 0; i < numPartials; ++i)
    {
        const auto& p = partials[i];
        const auto distance = p.cents - offset - slope * p.number * p.number;
        sumSquares += p.power * distance * distance;
    }
    return std::sqrt (sumSquares / sumWeights);
}

int ChordCheck::historyLength (const AnalysisRates& analysisRates) noexcept
{
    return static_cast<int> (std::ceil (harmonicityPeriods * analysisRates.decimatedRate / lowestFrequencyHz)) + 2;
}

void ChordCheck::prepare (const AnalysisRates& analysisRates, int decimatedCapacity)
{
    rates = analysisRates;
    windowed.assign (static_cast<size_t> (decimatedCapacity), 0.0);
    derivativeWindowed.assign (static_cast<size_t> (decimatedCapacity), 0.0);
}

ChordCheck::Outcome ChordCheck::process (const SampleHistory& decimated, double period, int steadySamples, bool wavering) noexcept
{
    auto harmonicity = measure (decimated, period, steadySamples, harmonicityPeriods);
    if (! harmonicity.measured)
        return Outcome::tooEarly;

    if (harmonicity.residualCents > largestSingleNoteResidualCents && wavering)
    {
        const auto longer = measure (decimated, period, steadySamples, waveringWindowSeconds * rates.rate / period);
        if (longer.measured)
            harmonicity = longer;
    }

    // The sub-pitch test needs the fifth partial inside the measured band.
    const auto subPitchMeasured = 5.0 * rates.rate / period < harmonicityHighestHz;
    if (harmonicity.residualCents > largestSingleNoteResidualCents
        || (subPitchMeasured && harmonicity.subPitchShare < smallestSubPitchShare))
        return Outcome::chord;

    return Outcome::singleNote;
}

ChordCheck::Harmonicity ChordCheck::measure (const SampleHistory& decimated, double period, int steadySamples,
                                             double leastPeriods) noexcept
{
    const auto rate = rates.rate;
    const auto decimation = rates.decimation;

    // A whole number of periods under a Hann window: a single string's partials then fall on the
    // zeros of each other's window spectrum, and only partials off the series leak.
    const auto periods =
        std::ceil (std::max (leastPeriods, std::max (harmonicityPeriods, harmonicityShortestSeconds * rate / period)));
    const auto length = static_cast<int> (std::lround (periods * period / decimation));
    if (length * decimation > steadySamples || length > decimated.capacity() || length > static_cast<int> (windowed.size()))
        return {};

    // The samples under the window and under its derivative, for the reassigned frequency of each
    // partial: for a partial at w0 near the analysis frequency w, Y / X = -i (w0 - w).
    const auto* samples = decimated.newest (length);
    const auto windowStep = 2.0 * pi / length;
    const auto windowStepCos = std::cos (windowStep), windowStepSin = std::sin (windowStep);
    auto windowCos = std::cos (0.5 * windowStep), windowSin = std::sin (0.5 * windowStep);
    auto windowSum = 0.0;

    for (int k = 0; k < length; ++k)
    {
        const auto window = 0.5 - 0.5 * windowCos;
        const auto slope = pi / length * windowSin;
        windowed[static_cast<size_t> (k)] = samples[k] * window;
        derivativeWindowed[static_cast<size_t> (k)] = samples[k] * slope;
        windowSum += window;

        const auto nextCos = windowCos * windowStepCos - windowSin * windowStepSin;
        windowSin = windowSin * windowStepCos + windowCos * windowStepSin;
        windowCos = nextCos;
    }

    const auto fundamental = 2.0 * pi * decimation / period; // radians per decimated sample
    const auto highest = 2.0 * pi * harmonicityHighestHz / rates.decimatedRate;

    const auto numPartials = std::min (harmonicityMostPartials, static_cast<int> (std::ceil (highest / fundamental)) - 1);
    std::array<Partial, harmonicityMostPartials> partials {};
    auto seriesPower = 0.0, subPitchPower = 0.0;

    for (int first = 1; first <= numPartials; first += partialsPerPass)
    {
        std::array<double, partialsPerPass> omegas {};
        for (int lane = 0; lane < partialsPerPass; ++lane)
            omegas[static_cast<size_t> (lane)] = (first + lane) * fundamental;

        const auto sums = windowedSums (windowed.data(), derivativeWindowed.data(), length, omegas);

        for (int lane = 0; lane < partialsPerPass && first + lane <= numPartials; ++lane)
        {
            const auto n = first + lane;
            const auto& sum = sums[static_cast<size_t> (lane)];
            const auto magnitudeSquared = sum.xRe * sum.xRe + sum.xIm * sum.xIm;
            const auto power = 2.0 * magnitudeSquared / (windowSum * windowSum);
            // Im (Y / X): how far the partial lies below the analysis frequency.
            const auto below = magnitudeSquared > 0.0 ? (sum.yIm * sum.xRe - sum.yRe * sum.xIm) / magnitudeSquared : 0.0;
            const auto omega = omegas[static_cast<size_t> (lane)];
            const auto measured = omega - below;
            partials[static_cast<size_t> (n - 1)] = { n, measured > 0.0 ? 1200.0 * std::log2 (measured / omega) : 0.0, power };

            seriesPower += power;
            if (n % 2 != 0 && n % 3 != 0)
                subPitchPower += power;
        }
    }

    if (seriesPower <= 0.0)
        return {};

    return { true, stiffStringResidual (partials.data(), numPartials), subPitchPower / seriesPower };
}

} // namespace amp_dsp::pitch
