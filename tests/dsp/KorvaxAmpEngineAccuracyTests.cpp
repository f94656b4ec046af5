/*
 * Runs a fast and an exact instance side by side on the same input and reports the largest
 * difference in dB relative to the exact one's peak, so a more negative figure is a closer match.
 * One test does this for the whole engine, over several signals, oversampling factors and
 * instruction sets; the other for the high-pass and low-pass sections alone. The instances carry
 * state from sample to sample, so both must get the same preparation, settings and input in the
 * same order, or the figure would measure more than the approximations.
 */
#include "dsp/KorvaxAmpEngine.h"
#include "dsp/wdf/WdfHighPass.h"
#include "dsp/wdf/WdfLowPass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <string>
#include <vector>

// The fast engine (approximated transcendentals, collapsed networks) against the exact one (the
// standard functions, every network evaluated element by element): the same circuits, so any
// difference is the approximations' error, carried through the feedback and the sag.

using amp_dsp::KorvaxAmpEngine;

namespace
{
constexpr double hostRate = 48000.0;
constexpr double twoPi = 2.0 * std::numbers::pi;

// The signal is a function of time in seconds, so a higher oversampling factor samples the same
// waveform more finely without changing its pitch.
struct TestSignal
{
    const char* name;
    double (*sample) (double t);
};

// Test signals at the host's time scale, 1.5 s each.
double pluckedNote (double t)
{
    const double pluck = std::fmod (t, 0.75); // two plucks
    double value = 0.0;
    // Harmonic k starts at 1/k of the level and decays k times as fast, so the tone darkens as it
    // rings: the first falls as exp (-1.5 t), the tenth as exp (-15 t), before the common
    // envelope.
    for (int harmonic = 1; harmonic <= 10; ++harmonic)
        value += std::sin (twoPi * 82.4 * harmonic * pluck) * std::exp (-1.5 * harmonic * pluck) / harmonic;
    return 0.4 * std::exp (-2.5 * pluck) * value;
}

double sineSweep (double t)
{
    // 40 Hz to 10 kHz, exponentially, over the 1.5 s.
    constexpr double start = 40.0, rate = 3.68; // ln (10000 / 40) / 1.5
    // The phase is the integral of the frequency start * exp (rate * t), which is where the
    // division by rate comes from. At t = 1.5 the frequency is 40 * exp (5.52), about 9985 Hz.
    return 0.3 * std::sin (twoPi * start * (std::exp (rate * t) - 1.0) / rate);
}

double sineAtMinus12dBFS (double t)
{
    return std::pow (10.0, -12.0 / 20.0) * std::sin (twoPi * 110.0 * t);
}

double silenceWithBurst (double t)
{
    if (t < 0.5 || t > 0.55)
        return 0.0;
    // The second sine is a half-wave window that is zero at 0.5 s and 0.55 s, so the burst begins
    // and ends without a step.
    return 0.7 * std::sin (twoPi * 660.0 * t) * std::sin (std::numbers::pi * (t - 0.5) / 0.05);
}

const TestSignal testSignals[] = { { "plucked note", pluckedNote },
                                   { "sine sweep", sineSweep },
                                   { "110 Hz at -12 dBFS", sineAtMinus12dBFS },
                                   { "silence with a burst", silenceWithBurst } };

// Runs both engines over the signal in blocks of 128 host samples, the right channel a fifth
// lower in level, while bass, middle, treble and HF drive sweep their whole ranges (HF drive
// across its knee at 0.75) at different speeds. Returns the worst difference relative to the
// exact engine's peak, in dB.
double fastAgainstExactDb (const TestSignal& signal, int factor, KorvaxAmpEngine::Instructions instructions)
{
    const double rate = hostRate * factor;
    // A block spans the same time at every factor: 128 host samples are 512 samples at 4x. The
    // controls below are therefore updated at the same moments whatever the factor.
    const auto blockSize = static_cast<std::size_t> (128 * factor);
    const auto length = static_cast<std::size_t> (1.5 * rate);

    KorvaxAmpEngine fast (KorvaxAmpEngine::Precision::fast, instructions);
    KorvaxAmpEngine exact (KorvaxAmpEngine::Precision::exact);
    for (auto* engine : { &fast, &exact })
        engine->prepare ({ rate, static_cast<juce::uint32> (blockSize), 2 });

    std::vector<float> fastLeft (blockSize), fastRight (blockSize), exactLeft (blockSize), exactRight (blockSize);
    double peak = 0.0, worst = 0.0;

    // Only full blocks are processed. The 72000 host samples make 562.5 blocks, so the last one
    // runs 64 host samples past 1.5 s.
    for (std::size_t start = 0; start < length; start += blockSize)
    {
        const double t = static_cast<double> (start) / rate;
        // Goes from 0 up to 1 at half the period and back to 0; with the period 0.5, treble peaks
        // at 0.25 s. The value is taken at the block's start and held for the whole block.
        const auto sweep = [t] (double period) { return 0.5 - 0.5 * std::cos (twoPi * t / period); };
        for (auto* engine : { &fast, &exact })
        {
            engine->setParameter (KorvaxAmpEngine::bass, static_cast<float> (sweep (0.7)));
            engine->setParameter (KorvaxAmpEngine::middle, static_cast<float> (sweep (0.9)));
            engine->setParameter (KorvaxAmpEngine::treble, static_cast<float> (sweep (0.5)));
            engine->setParameter (KorvaxAmpEngine::hfDrive, static_cast<float> (sweep (1.1)));
        }

        for (std::size_t n = 0; n < blockSize; ++n)
        {
            const auto x = static_cast<float> (signal.sample (static_cast<double> (start + n) / rate));
            fastLeft[n] = exactLeft[n] = x;
            fastRight[n] = exactRight[n] = 0.7f * x;
        }

        // The blocks only point at the vectors and processing works in place, so the input has to
        // be written again for each block, and the vectors hold the outputs when they are
        // compared.
        float* fastChannels[] = { fastLeft.data(), fastRight.data() };
        float* exactChannels[] = { exactLeft.data(), exactRight.data() };
        juce::dsp::AudioBlock<float> fastBlock (fastChannels, 2, blockSize), exactBlock (exactChannels, 2, blockSize);
        fast.process (fastBlock);
        exact.process (exactBlock);

        for (std::size_t n = 0; n < blockSize; ++n)
        {
            // Both maxima run over the two channels and the whole signal, so the worst difference
            // is set against the overall peak, not against the level at that moment.
            peak = std::max (
                { peak, std::abs (static_cast<double> (exactLeft[n])), std::abs (static_cast<double> (exactRight[n])) });
            worst = std::max ({ worst, std::abs (static_cast<double> (fastLeft[n]) - exactLeft[n]),
                                std::abs (static_cast<double> (fastRight[n]) - exactRight[n]) });
        }
    }

    EXPECT_GT (peak, 0.01) << signal.name << " at " << factor << "x produced no output";
    // The floor keeps the logarithm finite when the outputs are identical. A worst difference of
    // 0.001 against a peak of 1 gives -60 dB.
    return 20.0 * std::log10 (std::max (worst, 1.0e-300) / peak);
}
} // namespace

TEST (KorvaxAmpEngineAccuracy, FastEngineStaysWithinMinus60dBOfTheExactOneForEveryTestSignalAndOversampler)
{
    for (const auto instructions : { KorvaxAmpEngine::Instructions::wider, KorvaxAmpEngine::Instructions::baseline })
        for (const auto& signal : testSignals)
            for (const int factor : { 2, 4, 8 })
            {
                // The name also serves as the key of the recorded property, and a later value
                // replaces an earlier one with the same key, so the baseline runs need their own
                // suffix.
                const auto name = std::string (signal.name) + " " + std::to_string (factor) + "x"
                                  + (instructions == KorvaxAmpEngine::Instructions::wider ? "" : " baseline");
                const auto differenceDb = fastAgainstExactDb (signal, factor, instructions);
                std::printf ("%-31s: fast - exact %.1f dB below the peak\n", name.c_str(), -differenceDb);
                RecordProperty (name, std::to_string (differenceDb));
                EXPECT_LE (differenceDb, -60.0) << name;
            }
}

// The first-order sections evaluated through their collapsed coefficients against the element
// tree, on noise and steps, for every corner the engine uses at every oversampled rate.
TEST (KorvaxAmpEngineAccuracy, CollapsedFirstOrderSectionsFollowTheElementTreeWithinMinus80dB)
{
    // The fixed seed repeats the same noise on every run, so a failure can be reproduced.
    std::mt19937 generator (7);
    std::uniform_real_distribution<double> noise (-1.0, 1.0);
    std::vector<double> input (20000);
    // The offset is +1 for samples 0 to 4999, -1 for 5000 to 9999 and so on, which adds a step of
    // 2 at each boundary and keeps the input within -2 to 2.
    for (std::size_t n = 0; n < input.size(); ++n)
        input[n] = noise (generator) + (n / 5000 % 2 == 0 ? 1.0 : -1.0);

    // Generic over the filter type, so it serves both sections. It advances the state of the
    // filters it is given, so each measurement needs a freshly made pair.
    const auto worstRelativeDb = [&input] (auto& fastFilter, auto& exactFilter)
    {
        double peak = 0.0, worst = 0.0;
        for (const double x : input)
        {
            const double reference = exactFilter.template process<amp_dsp::wdf::ExactMath> (x);
            worst = std::max (worst, std::abs (fastFilter.template process<amp_dsp::wdf::FastMath> (x) - reference));
            peak = std::max (peak, std::abs (reference));
        }
        return 20.0 * std::log10 (std::max (worst, 1.0e-300) / peak);
    };

    for (const int factor : { 2, 4, 8 })
    {
        const double rate = hostRate * factor;
        for (const double hz : { 12.0, 24.0, 40.0, 150.0, 240.0, 2200.0 })
        {
            // A new pair for each corner, so nothing stored at the previous cutoff leaks into this
            // comparison.
            amp_dsp::wdf::WdfHighPass fast { 22.0e-9, 1.0e6 }, exact { 22.0e-9, 1.0e6 };
            for (auto* filter : { &fast, &exact })
            {
                filter->prepare (rate);
                filter->setCutoff (hz, 100000.0);
            }
            EXPECT_LE (worstRelativeDb (fast, exact), -80.0) << "high-pass " << hz << " Hz at " << factor << "x";
        }

        amp_dsp::wdf::WdfLowPass fast, exact;
        for (auto* filter : { &fast, &exact })
        {
            filter->prepare (rate);
            filter->setCutoff (8800.0, 10000.0);
        }
        EXPECT_LE (worstRelativeDb (fast, exact), -80.0) << "low-pass at " << factor << "x";
    }
}
