// The tuner's detector at 48 kHz: one estimate after the 1600 samples a 30-per-second reader
// hands it, on a steady note (the low B of a bass, the low E and the high E of a guitar, whose
// refinement looks back half a second; the high E and an A5 also with strong partials 2 to 6,
// whose candidate periods the decimated stage measures again at the full rate), on an open E chord (read down to its sub-pitch E1 and
// then refused by the chord check, which measures 32 partials there), on an open A chord (whose
// check also measures them over a tenth of a second) and on noise (where the
// decimated stage alone runs). The budget is 2 % of one core at 30 estimates a second: 667 us per
// iteration.

#include "dsp/PitchDetector.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <initializer_list>
#include <random>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int hop = 1600;

// Twelve partials falling as 1/n, or with partials 2 to 6 as strong as the fundamental's 0.3
// times (whose square-difference peaks sink most between whole decimated lags).
std::vector<float> note (double frequency, int length, bool strongUpperPartials)
{
    std::vector<float> samples (static_cast<size_t> (length));
    for (size_t i = 0; i < samples.size(); ++i)
    {
        auto value = 0.0;
        for (int n = 1; n <= 12; ++n)
        {
            const auto amplitude = ! strongUpperPartials ? 1.0 / n : n == 1 ? 0.3 : n <= 6 ? 1.0 : 1.0 / n;
            value += amplitude * std::sin (2.0 * 3.14159265358979323846 * n * frequency * static_cast<double> (i) / rate + n);
        }
        samples[i] = static_cast<float> (0.2 * value);
    }
    return samples;
}

// Equal-tempered notes, each twelve partials falling as 1/n.
std::vector<float> chord (std::initializer_list<int> midiNotes, int length)
{
    std::vector<float> samples (static_cast<size_t> (length));
    for (const auto midiNote : midiNotes)
    {
        const auto frequency = 440.0 * std::pow (2.0, (midiNote - 69) / 12.0);
        for (size_t i = 0; i < samples.size(); ++i)
        {
            auto value = 0.0;
            for (int n = 1; n <= 12; ++n)
                value +=
                    std::sin (2.0 * 3.14159265358979323846 * n * frequency * static_cast<double> (i) / rate + n + midiNote) / n;
            samples[i] += static_cast<float> (0.08 * value);
        }
    }
    return samples;
}

std::vector<float> noise (int length)
{
    std::mt19937 generator (7u);
    std::normal_distribution<float> distribution (0.0f, 0.1f);
    std::vector<float> samples (static_cast<size_t> (length));
    for (auto& sample : samples)
        sample = distribution (generator);
    return samples;
}

void run (benchmark::State& state, const std::vector<float>& signal)
{
    amp_dsp::PitchDetector detector;
    detector.prepare (rate);
    detector.push (signal.data(), static_cast<int> (signal.size()));

    size_t position = 0;
    auto valid = 0;
    for (auto _ : state)
    {
        // Over and over the same stretch of a periodic signal: the detector sees a steady note.
        detector.push (signal.data() + position, hop);
        position = (position + hop) % (signal.size() - hop);
        const auto estimate = detector.estimate();
        valid += estimate.valid ? 1 : 0;
        benchmark::DoNotOptimize (estimate);
    }
    state.counters["valid share"] = benchmark::Counter (valid, benchmark::Counter::kAvgIterations);
}

void steadyNote (benchmark::State& state)
{
    // A whole number of periods of each note, so that looping it stays seamless.
    const auto frequency = static_cast<double> (state.range (0)) / 100.0;
    const auto periods = std::ceil (1.0 * frequency);
    run (state, note (rate / std::round (rate / frequency),
                      static_cast<int> (std::round (periods * std::round (rate / frequency))) + hop, state.range (1) != 0));
}

void openChord (benchmark::State& state)
{
    // Four seconds: the seam where the loop starts again comes once every 120 estimates.
    run (state, chord ({ 40, 47, 52, 56, 59, 64 }, static_cast<int> (4.0 * rate)));
}

void openAChord (benchmark::State& state)
{
    // A2 E3 A3 C#4 E4, read down to A1: its pitch holds still, so the chord check, refused over
    // three periods, measures the partials again over a tenth of a second at every estimate (E1's
    // five periods are longer than the history).
    run (state, chord ({ 45, 52, 57, 61, 64 }, static_cast<int> (4.0 * rate)));
}

void noiseAlone (benchmark::State& state)
{
    run (state, noise (static_cast<int> (rate)));
}
} // namespace

BENCHMARK (steadyNote)
    ->Args ({ 3087, 0 })
    ->Args ({ 8241, 0 })
    ->Args ({ 32963, 0 })
    ->Args ({ 32963, 1 })
    ->Args ({ 104650, 1 })
    ->Unit (benchmark::kMicrosecond);
BENCHMARK (openChord)->Unit (benchmark::kMicrosecond);
BENCHMARK (openAChord)->Unit (benchmark::kMicrosecond);
BENCHMARK (noiseAlone)->Unit (benchmark::kMicrosecond);
