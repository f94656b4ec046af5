#include "dsp/PitchDetector.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace amp_dsp
{
namespace
{
constexpr double pi = 3.14159265358979323846;

// The coarse stage works at about this rate: the highest note's period still spans seven samples,
// the lowest one's about 480.
constexpr double targetDecimatedRate = 11000.0;
constexpr double analysisWindowSeconds = 0.042;
constexpr double dcBlockerHz = 10.0;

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
// The clarity a new note must show; once a note is called, it stays called at a lower clarity as
// long as it stays near the same pitch, so a decaying note into the noise floor does not flicker.
constexpr double clarityToStart = 0.8;
constexpr double clarityToHold = 0.6;
constexpr double holdRangeCents = 50.0;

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

// Chords. The only period a chord's notes share is that of a low sub-pitch (E1 for an open E
// chord), and the notes' partials stand in for that sub-pitch's partials, each off its place by
// equal temperament's distance from just intonation: a major third lies 13.7 cents sharp of the
// fifth partial, a minor third 15.6 cents flat of the sixth. A single string's partials lie on a
// smooth curve, n f1 stretched by its stiffness. So the partials are measured, up to this
// frequency and count ...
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
// A called note is not checked again while its pitch moves less than this from one reading to the
// next: a pluck settling by 12 cents moves at most 3 cents in a thirtieth of a second, a turning
// peg less.
constexpr double heldNoteStepCents = 5.0;
// Some strings waver: their pitch swings by up to 10 cents some ten times a second (two close
// modes of the string beating), further than that from one reading to the next. Such a note,
// once it has rung steadily since its attack for at least this long, stays called while each
// reading moves no more than twice as far as the readings before it have (their largest step,
// fading by this share per reading), and never more than the widest step. A note that was
// steady and then jumps (the next note fretted on the ringing string) is checked afresh, and so
// is a re-plucked string, whose attack cuts its steady span short.
constexpr double waveringSteadySeconds = 0.15;
constexpr double waveringStepShare = 2.0;
constexpr double waveringFade = 0.8;
constexpr double waveringStepCents = 40.0;
// Over three periods such a string's partials, each beating on its own, stray 3 to 7 cents from
// the curve. Over a tenth of a second the beats average out and each partial sits at its own
// place again, where a chord's partials stay as far off as ever: so a new note refused over the
// short window is measured again over this one, once it has been steady that long.
constexpr double waveringWindowSeconds = 0.1;

struct Partial
{
    int number;
    double cents; // off n times the fundamental
    double power;
};

// The weighted RMS distance of the partials from the best stiff-string curve, a + b n^2 cents with
// b between 0 and the stiffest string's: a takes in how far the newest periods are from the
// refined pitch (a settling pluck), b the string's stiffness.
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
std::array<WindowedSum, partialsPerPass> windowedSums (const double* windowed, const double* derivativeWindowed, int length,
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

// Summed in double: near its peak a low note's correlation changes in the sixth decimal place from
// one lag to the next, below what a float sum over thousands of products resolves.
double dotProduct (const float* a, const float* b, int length) noexcept
{
    // Four running sums the compiler can keep in vector registers.
    std::array<double, 4> sums {};
    int i = 0;

    for (; i + 4 <= length; i += 4)
        for (int k = 0; k < 4; ++k)
            sums[static_cast<size_t> (k)] += static_cast<double> (a[i + k]) * static_cast<double> (b[i + k]);

    auto total = (sums[0] + sums[1]) + (sums[2] + sums[3]);

    for (; i < length; ++i)
        total += static_cast<double> (a[i]) * static_cast<double> (b[i]);

    return total;
}

double squaredSum (const float* a, int length) noexcept
{
    return dotProduct (a, a, length);
}

// The offset (−0.5…0.5) of a parabola's vertex through three equally spaced values, the middle one
// the largest.
double parabolicOffset (double left, double centre, double right) noexcept
{
    const auto curvature = left - 2.0 * centre + right;
    return curvature < 0.0 ? std::clamp (0.5 * (left - right) / curvature, -0.5, 0.5) : 0.0;
}

// Second-order low- and high-pass sections (RBJ's bilinear forms).
void designSection (double b[3], double a[2], double cutoffHz, double sampleRate, double q, bool highPass)
{
    const auto w = 2.0 * pi * cutoffHz / sampleRate;
    const auto alpha = std::sin (w) / (2.0 * q);
    const auto cosine = std::cos (w);
    const auto a0 = 1.0 + alpha;
    const auto edge = highPass ? (1.0 + cosine) : (1.0 - cosine);
    b[0] = edge * 0.5 / a0;
    b[1] = (highPass ? -edge : edge) / a0;
    b[2] = b[0];
    a[0] = -2.0 * cosine / a0;
    a[1] = (1.0 - alpha) / a0;
}
} // namespace

void PitchDetector::History::allocate (int newCapacity)
{
    capacity = newCapacity;
    samples.assign (static_cast<size_t> (2 * capacity), 0.0f);
    clear();
}

void PitchDetector::History::clear()
{
    std::fill (samples.begin(), samples.end(), 0.0f);
    writeIndex = 0;
    written = 0;
}

void PitchDetector::History::write (float sample) noexcept
{
    samples[static_cast<size_t> (writeIndex)] = sample;
    samples[static_cast<size_t> (writeIndex + capacity)] = sample;
    writeIndex = writeIndex + 1 == capacity ? 0 : writeIndex + 1;
    ++written;
}

const float* PitchDetector::History::newest (int length) const noexcept
{
    return samples.data() + writeIndex + capacity - length;
}

int PitchDetector::History::available() const noexcept
{
    return static_cast<int> (std::min<int64_t> (written, capacity));
}

double PitchDetector::Biquad::process (double x) noexcept
{
    const auto y = b0 * x + z1;
    z1 = b1 * x - a1 * y + z2;
    z2 = b2 * x - a2 * y;
    return y;
}

void PitchDetector::prepare (double sampleRate)
{
    rate = sampleRate > 1000.0 ? sampleRate : 48000.0;
    decimation = std::clamp (static_cast<int> (rate / targetDecimatedRate), 1, maxDecimation);
    decimatedRate = rate / decimation;

    analysisWindow = static_cast<int> (std::ceil (analysisWindowSeconds * decimatedRate));
    minimumLag = std::max (2, static_cast<int> (std::floor (decimatedRate / highestFrequencyHz)));
    maximumLag = static_cast<int> (std::ceil (decimatedRate / lowestFrequencyHz)) + 1;

    dcBlockerCoefficient = std::exp (-2.0 * pi * dcBlockerHz / rate);

    const auto cutoff = 0.3 * decimatedRate;
    double b[3], a[2];
    designSection (b, a, cutoff, rate, 0.54119610, false);
    lowPassA = { b[0], b[1], b[2], a[0], a[1] };
    designSection (b, a, cutoff, rate, 1.30656296, false);
    lowPassB = { b[0], b[1], b[2], a[0], a[1] };

    const auto longestSegment = static_cast<int> (std::ceil (std::max (segmentSeconds * rate, 2.0 * rate / lowestFrequencyHz)));
    fullRate.allocate (static_cast<int> (std::ceil (longestBaselineSeconds * rate)) + longestSegment);
    decimated.allocate (std::max (analysisWindow + maximumLag + 2,
                                  static_cast<int> (std::ceil (harmonicityPeriods * decimatedRate / lowestFrequencyHz)) + 2));
    lowPassedHistory.allocate ((analysisWindow + maximumLag + 3) * decimation);
    nsdf.assign (static_cast<size_t> (maximumLag + 2), 0.0);
    refinementBuffer.assign (static_cast<size_t> (fullRate.capacity), 0.0f);
    windowed.assign (static_cast<size_t> (decimated.capacity), 0.0);
    derivativeWindowed.assign (static_cast<size_t> (decimated.capacity), 0.0);

    reset();
}

void PitchDetector::reset()
{
    fullRate.clear();
    decimated.clear();
    lowPassedHistory.clear();
    lowPassA.z1 = lowPassA.z2 = lowPassB.z1 = lowPassB.z2 = 0.0;
    dcBlockerInput = dcBlockerOutput = 0.0;
    decimationPhase = 0;
    lastValid = false;
    lastFrequency = 0.0;
    followedFrequency = 0.0;
    waverCents = 0.0;
}

void PitchDetector::push (const float* samples, int numSamples)
{
    if (fullRate.capacity == 0)
        return;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto input = std::isfinite (samples[i]) ? static_cast<double> (samples[i]) : 0.0;

        // The DC blocker keeps an offset from holding the square-difference function positive.
        dcBlockerOutput = input - dcBlockerInput + dcBlockerCoefficient * dcBlockerOutput;
        dcBlockerInput = input;
        fullRate.write (static_cast<float> (dcBlockerOutput));

        const auto lowPassed = lowPassB.process (lowPassA.process (dcBlockerOutput));
        lowPassedHistory.write (static_cast<float> (lowPassed));
        if (++decimationPhase == decimation)
        {
            decimationPhase = 0;
            decimated.write (static_cast<float> (lowPassed));
        }
    }
}

PitchEstimate PitchDetector::estimate()
{
    if (fullRate.capacity == 0)
        return {};

    const auto coarse = findCoarsePeriod();
    if (! coarse.found)
    {
        lastValid = false;
        follow (0.0);
        return {};
    }

    // The period the decimated stage chose, and the one it passed over for the octave below it.
    // A note already called is followed where it is; otherwise the chosen period is judged first,
    // and the one passed over only if the chosen one is refused.
    std::array<Candidate, 2> candidates { { { coarse.periodInFullRateSamples, coarse.clarity },
                                            { coarse.passedOverPeriod, coarse.passedOverClarity } } };
    const auto numCandidates = coarse.passedOverPeriod > 0.0 ? 2u : 1u;
    if (numCandidates == 2 && ! isNearLastNote (candidates[0].period) && isNearLastNote (candidates[1].period))
        std::swap (candidates[0], candidates[1]);

    // The pitch followed from one estimate to the next is the one called, or else the first one
    // refined.
    PitchEstimate result;
    auto tooEarly = false;
    auto followed = 0.0;
    for (size_t i = 0; i < numCandidates; ++i)
    {
        const auto verdict = judge (candidates[i]);
        if (followed <= 0.0 || verdict.called)
            followed = verdict.frequencyHz;
        if (verdict.called)
        {
            result = { true, verdict.frequencyHz, static_cast<float> (candidates[i].clarity) };
            break;
        }
        // Until the candidate can be judged, nothing is known yet.
        if (! verdict.refused)
        {
            tooEarly = true;
            break;
        }
    }

    // A note too young to refine, or one whose refinement failed once, keeps what was followed.
    if (followed > 0.0 || ! tooEarly)
        follow (followed);
    if (! tooEarly)
    {
        lastValid = result.valid;
        lastFrequency = result.frequencyHz;
    }
    return result;
}

void PitchDetector::follow (double frequency) noexcept
{
    const auto near = frequency > 0.0 && followedFrequency > 0.0
                      && std::abs (1200.0 * std::log2 (frequency / followedFrequency)) < holdRangeCents;
    waverCents = near ? std::max (std::abs (1200.0 * std::log2 (frequency / followedFrequency)), waveringFade * waverCents) : 0.0;
    followedFrequency = frequency;
}

bool PitchDetector::movesSmoothly (double frequency) const noexcept
{
    if (followedFrequency <= 0.0)
        return false;
    const auto step = std::abs (1200.0 * std::log2 (frequency / followedFrequency));
    return step < std::max (heldNoteStepCents, std::min (waveringStepCents, waveringStepShare * waverCents));
}

bool PitchDetector::isNearLastNote (double period) const noexcept
{
    return lastValid && std::abs (1200.0 * std::log2 (rate / period / lastFrequency)) < holdRangeCents;
}

PitchDetector::Verdict PitchDetector::judge (const Candidate& candidate)
{
    const auto nearLastNote = isNearLastNote (candidate.period);
    const auto clarityNeeded = nearLastNote ? clarityToHold : clarityToStart;
    if (candidate.clarity < clarityNeeded)
        return { false, true, 0.0 };

    // Until the note has lasted a few periods only the decimated stage's period is known, which can
    // be a few cents out on the low strings: better no reading than a wrong one. A held note is
    // refined from its last reading: near the noise floor the decimated stage's period wanders
    // further than the refinement searches, while the last reading is a fraction of a cent off.
    auto refined = nearLastNote ? refinePeriod (rate / lastFrequency) : RefinedPeriod {};
    if (refined.periodInFullRateSamples <= 0.0)
        refined = refinePeriod (candidate.period);
    const auto period = refined.periodInFullRateSamples;
    if (period <= 0.0)
        return {};

    // A new note is checked for a chord; one already called stays called while its pitch stays
    // put from one reading to the next, as it stays called at a lower clarity: near the noise floor
    // a decaying string's weak partials measure too noisily for the fit, and the reading would
    // flicker. A chord is not taken for the note that rang before it, since the sub-pitch it reads
    // as lies an octave or more below its lowest note; a pitch that jumps (the next note coming in
    // over the last) is checked afresh.
    const auto frequency = rate / period;
    const auto smooth = movesSmoothly (frequency);
    if (nearLastNote)
    {
        const auto step = std::abs (1200.0 * std::log2 (frequency / lastFrequency));
        const auto steadyForLong = refined.steadySamples >= waveringSteadySeconds * rate;
        if (step < heldNoteStepCents || (steadyForLong && smooth))
            return { true, false, frequency };
    }

    // Until a few periods have been steady, nothing tells a note from a chord yet.
    auto harmonicity = measureHarmonicity (period, refined.steadySamples, harmonicityPeriods);
    if (! harmonicity.measured)
        return { false, false, frequency };

    if (harmonicity.residualCents > largestSingleNoteResidualCents && smooth)
    {
        const auto longer = measureHarmonicity (period, refined.steadySamples, waveringWindowSeconds * rate / period);
        if (longer.measured)
            harmonicity = longer;
    }

    // The sub-pitch test needs the fifth partial inside the measured band.
    const auto subPitchMeasured = 5.0 * rate / period < harmonicityHighestHz;
    if (harmonicity.residualCents > largestSingleNoteResidualCents
        || (subPitchMeasured && harmonicity.subPitchShare < smallestSubPitchShare))
        return { false, true, frequency };

    return { true, false, frequency };
}

PitchDetector::CoarsePeriod PitchDetector::findCoarsePeriod()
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
        measured[best] = measureAtFullRate (keyPeaks[best]);
        highest = std::max (highest, measured[best].clarity);
    }

    // Noise: no peak could be called, not even as a held note.
    if (highest < std::min (clarityToHold, clarityToStart))
        return {};

    for (size_t i = 0; i < numKeyPeaks; ++i)
    {
        // Half a decimated sample off costs a peak up to about a third of its height, so one
        // below half the highest on the whole lags cannot come near the highest.
        if (keyPeakHeight (i) < smallestMeasuredPeakShare * highest)
            continue;
        if (! measured[i].found)
            measured[i] = measureAtFullRate (keyPeaks[i]);
        if (measured[i].found && measured[i].clarity >= keyPeakShare * highest)
            return yieldToTheOctaveBelow (measured[i], i, numKeyPeaks, measured);
    }

    return {};
}

PitchDetector::CoarsePeriod PitchDetector::yieldToTheOctaveBelow (const CoarsePeriod& chosen, size_t index, size_t numKeyPeaks,
                                                                  std::array<CoarsePeriod, maxKeyPeaks>& measured)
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
            measured[i] = measureAtFullRate (keyPeaks[i]);
        if (measured[i].found && measured[i].clarity > chosen.clarity + octaveBelowMargin)
            return { true, measured[i].periodInFullRateSamples, measured[i].clarity, chosen.periodInFullRateSamples,
                     chosen.clarity };
        break;
    }
    return chosen;
}

double PitchDetector::keyPeakHeight (size_t index) const noexcept
{
    return nsdf[static_cast<size_t> (keyPeaks[index])];
}

size_t PitchDetector::findKeyPeaks()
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

PitchDetector::CoarsePeriod PitchDetector::measureAtFullRate (int decimatedLag)
{
    // The same function over the same span, on the low-passed input before it was decimated: the
    // window still takes every decimation-th sample, but the lag moves one full-rate sample at a
    // time, through one decimated sample either side of the key peak.
    const auto span = analysisWindow * decimation;
    const auto* recent = lowPassedHistory.newest (span + (maximumLag + 2) * decimation) + (maximumLag + 2) * decimation;
    const auto centre = decimatedLag * decimation;
    const auto numLags = 2 * decimation + 1;

    auto recentEnergy = 0.0;
    for (int k = 0; k < span; k += decimation)
        recentEnergy += static_cast<double> (recent[k]) * recent[k];

    std::array<double, 2 * maxDecimation + 1> values {};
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

PitchDetector::RefinedPeriod PitchDetector::refinePeriod (double coarsePeriod)
{
    // The partials of a stiff string run sharp of n f1, the more the higher they are; a correlation
    // over the raw signal weighs them all alike and reads several cents sharp on a wound string.
    // A low-pass just above the fundamental leaves mostly the first two partials, whose period is
    // the one a tuner must show (and with a missing fundamental the second and third, which keep
    // the same period). A high-pass an octave below the fundamental takes away what an attack
    // leaves in the DC blocker and any slow drift, which would tilt the correlation.
    const auto span = fullRate.available();
    const auto* input = fullRate.newest (span);
    const auto fundamental = rate / coarsePeriod;
    const auto lowPassCutoff = std::min (refinementLowPassRatio * fundamental, 0.4 * rate);
    const auto highPassCutoff = refinementHighPassRatio * fundamental;
    double b[3], a[2];
    designSection (b, a, lowPassCutoff, rate, 0.70710678, false);
    Biquad lowPass { b[0], b[1], b[2], a[0], a[1] };
    designSection (b, a, highPassCutoff, rate, 0.70710678, true);
    Biquad highPass { b[0], b[1], b[2], a[0], a[1] };

    auto* filtered = refinementBuffer.data();
    for (int i = 0; i < span; ++i)
        filtered[i] = static_cast<float> (highPass.process (lowPass.process (input[i])));

    // The filters start from rest at the oldest sample; two periods of the high-pass corner later
    // that start has died away.
    const auto settling = static_cast<int> (std::ceil (2.0 * rate / highPassCutoff));
    const auto* end = filtered + span;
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

PitchDetector::Harmonicity PitchDetector::measureHarmonicity (double period, int steadySamples, double leastPeriods)
{
    // A whole number of periods under a Hann window: a single string's partials then fall on the
    // zeros of each other's window spectrum, and only partials off the series leak.
    const auto periods =
        std::ceil (std::max (leastPeriods, std::max (harmonicityPeriods, harmonicityShortestSeconds * rate / period)));
    const auto length = static_cast<int> (std::lround (periods * period / decimation));
    if (length * decimation > steadySamples || length > decimated.capacity)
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
    const auto highest = 2.0 * pi * harmonicityHighestHz / decimatedRate;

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

int PitchDetector::steadyLength (const float* end, int span, int chunk) const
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

PitchDetector::Refinement PitchDetector::correlationPeak (const float* newest, int length, double expectedLag, int searchRadius,
                                                          int available) const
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

} // namespace amp_dsp
