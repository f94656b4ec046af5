#include "dsp/PitchDetector.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

enum class Signal
{
    harmonic, // twelve partials falling as 1/n
    weakFundamental, // the same with the fundamental 30 dB below the third harmonic
    missingFundamental, // partials 2 to 12 only
    strongUpperPartials, // the fundamental at 0.3, partials 2 to 6 at 1, 7 to 12 falling as 1/n
    inharmonic, // twelve stiff-string partials, f_n = n f1 sqrt ((1 + B n^2) / (1 + B))
    noisy, // harmonic, with white noise 30 dB below it (RMS)
    plucked, // harmonic, starting at once and decaying 40 dB in 2.5 s over a noise floor 60 dB below its start
    pluckedOverHiss, // plucked, over differentiated white noise 40 dB below its start
    settling, // plucked, stiff, and 12 cents sharp at the attack, settling with a 150 ms time constant
    noiseAlone,
    silence
};

struct Case
{
    const char* name;
    Signal signal;
    double frequencyHz;
    double sampleRate;
    double inharmonicity = 0.0;
    double allowedCents = 0.0; // the largest error once the note is steady
};

constexpr double steadyCents = 0.2;
constexpr double attackTime = 0.2077; // off the estimates' grid, as a player's pluck would be
constexpr double steadyAfter = 0.5;
constexpr double estimatesPerSecond = 100.0;
constexpr double pluckDecayDbPerSecond = 40.0 / 2.5;
constexpr double settlingCents = 12.0;
constexpr double settlingSeconds = 0.15;

std::vector<Case> signalTable()
{
    std::vector<Case> table;

    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
        for (const auto frequency : { 30.87, 41.20, 55.0, 82.41, 123.47, 196.0, 329.63, 659.26, 1046.5, 1400.0 })
            table.push_back ({ "harmonic", Signal::harmonic, frequency, rate, 0.0, steadyCents });

    for (const auto frequency : { 30.87, 41.20, 61.74, 110.0, 440.0, 659.26, 880.0, 1000.0 })
    {
        table.push_back ({ "fundamental -30 dB", Signal::weakFundamental, frequency, 48000.0, 0.0, 1.0 });
        table.push_back ({ "no fundamental", Signal::missingFundamental, frequency, 48000.0, 0.0, 1.0 });
    }

    for (const auto frequency : { 41.20, 82.41, 146.83, 329.63 })
    {
        table.push_back ({ "inharmonic B=1e-5", Signal::inharmonic, frequency, 48000.0, 1.0e-5, 1.0 });
        table.push_back ({ "inharmonic B=1e-4", Signal::inharmonic, frequency, 48000.0, 1.0e-4, 2.0 });
    }

    for (const auto frequency : { 30.87, 82.41, 246.94, 1318.5 })
        table.push_back ({ "noise -30 dB", Signal::noisy, frequency, 48000.0, 0.0, 1.0 });

    for (const auto rate : { 44100.0, 96000.0 })
        for (const auto frequency : { 30.87, 41.20, 61.74, 73.42, 110.0, 196.0, 659.26, 1318.5 })
            table.push_back ({ "plucked", Signal::plucked, frequency, rate, 0.0, 1.0 });

    for (const auto frequency : { 41.20, 82.41, 196.0, 329.63 })
        table.push_back ({ "settling", Signal::settling, frequency, 48000.0, 1.0e-4, 2.0 });

    table.push_back ({ "noise alone", Signal::noiseAlone, 0.0, 48000.0 });
    table.push_back ({ "silence", Signal::silence, 0.0, 48000.0 });
    return table;
}

double partialAmplitude (const Case& c, int n)
{
    if (c.signal == Signal::missingFundamental && n == 1)
        return 0.0;
    if (c.signal == Signal::weakFundamental && n == 1)
        return std::pow (10.0, -30.0 / 20.0) / 3.0;
    if (c.signal == Signal::strongUpperPartials)
        return n == 1 ? 0.3 : n <= 6 ? 1.0 : 1.0 / n;
    return 1.0 / n;
}

double partialFrequency (const Case& c, int n)
{
    const auto b = c.inharmonicity;
    return n * c.frequencyHz * std::sqrt ((1.0 + b * n * n) / (1.0 + b));
}

// The case's signal: silence until the attack, then the note (or noise), the duration given.
std::vector<float> generate (const Case& c, double seconds)
{
    const auto length = static_cast<size_t> (seconds * c.sampleRate);
    std::vector<float> samples (length, 0.0f);
    std::mt19937 random (1234u + static_cast<unsigned> (c.frequencyHz * 10.0));
    std::uniform_real_distribution<double> phase (0.0, 2.0 * pi);
    std::normal_distribution<double> gaussian (0.0, 1.0);

    constexpr int numPartials = 12;
    std::vector<double> phases;
    auto sumOfSquares = 0.0;
    for (int n = 1; n <= numPartials; ++n)
    {
        phases.push_back (phase (random));
        sumOfSquares += 0.5 * partialAmplitude (c, n) * partialAmplitude (c, n);
    }
    const auto level = 0.3;
    const auto toneRms = level * std::sqrt (sumOfSquares);
    const auto decays = c.signal == Signal::plucked || c.signal == Signal::pluckedOverHiss || c.signal == Signal::settling;
    const auto hiss = c.signal == Signal::pluckedOverHiss;
    const auto noiseBelowToneDb = c.signal == Signal::noisy ? 30.0 : hiss ? 40.0 : decays ? 60.0 : 0.0;
    // The instantaneous frequency f (1 + sharp e^(-t / T)), integrated.
    const auto sharp = c.signal == Signal::settling ? std::pow (2.0, settlingCents / 1200.0) - 1.0 : 0.0;
    const auto noiseRms = c.signal == Signal::noiseAlone ? 0.1
                          : noiseBelowToneDb > 0.0       ? toneRms * std::pow (10.0, -noiseBelowToneDb / 20.0)
                                                         : 0.0;
    const auto start = static_cast<size_t> (attackTime * c.sampleRate);
    auto previousNoise = 0.0;

    for (size_t i = start; i < length; ++i)
    {
        const auto t = static_cast<double> (i - start) / c.sampleRate;
        const auto time = t + sharp * settlingSeconds * (1.0 - std::exp (-t / settlingSeconds));
        auto value = 0.0;

        if (c.frequencyHz > 0.0)
            for (int n = 1; n <= numPartials; ++n)
                if (const auto f = partialFrequency (c, n); f < 0.45 * c.sampleRate)
                    value += partialAmplitude (c, n) * std::sin (2.0 * pi * f * time + phases[static_cast<size_t> (n - 1)]);

        value *= level;
        if (decays)
            value *= std::pow (10.0, -pluckDecayDbPerSecond * t / 20.0);

        const auto noise = gaussian (random);
        value += noiseRms * (hiss ? (noise - previousNoise) / std::sqrt (2.0) : noise);
        previousNoise = noise;
        samples[i] = static_cast<float> (value);
    }

    return samples;
}

struct Reading
{
    double time; // after the attack
    amp_dsp::PitchEstimate estimate;
};

std::vector<Reading> run (const Case& c, const std::vector<float>& samples)
{
    amp_dsp::PitchDetector detector;
    detector.prepare (c.sampleRate);

    std::vector<Reading> readings;
    const auto hop = static_cast<size_t> (c.sampleRate / estimatesPerSecond);

    // In audio-sized blocks, as the processor hands them over.
    for (size_t position = 0; position + hop <= samples.size(); position += hop)
    {
        for (size_t block = 0; block < hop; block += 128)
            detector.push (samples.data() + position + block, static_cast<int> (std::min<size_t> (128, hop - block)));

        readings.push_back ({ static_cast<double> (position + hop) / c.sampleRate - attackTime, detector.estimate() });
    }

    return readings;
}

double centsBetween (double frequency, double reference)
{
    return 1200.0 * std::log2 (frequency / reference);
}

std::string describe (const Case& c)
{
    char text[96];
    std::snprintf (text, sizeof (text), "%s %.2f Hz at %.1f kHz", c.name, c.frequencyHz, c.sampleRate / 1000.0);
    return text;
}

// Every case of the table; a row of figures per case goes to the output, for docs/performance.md.
TEST (PitchDetector, ReadsEveryGeneratedSignalOfTheTable)
{
    std::printf ("%-44s %12s %14s\n", "signal", "first valid", "error (cents)");

    for (const auto& c : signalTable())
    {
        SCOPED_TRACE (describe (c));

        if (c.signal == Signal::noiseAlone || c.signal == Signal::silence)
        {
            const auto readings = run (c, generate (c, 3.0));
            const auto anyValid =
                std::any_of (readings.begin(), readings.end(), [] (const Reading& r) { return r.estimate.valid; });
            EXPECT_FALSE (anyValid);
            std::printf ("%-44s %12s %14s\n", describe (c).c_str(), anyValid ? "VALID" : "never", "-");
            continue;
        }

        if (c.signal == Signal::plucked || c.signal == Signal::settling)
        {
            // Until it has decayed 40 dB, and a little past that for the final reading. A settling
            // note's readings follow its pitch down, so only a plucked one's must stay near the
            // final reading; both must stay called throughout.
            const auto decayed40Db = 40.0 / pluckDecayDbPerSecond;
            const auto readings = run (c, generate (c, attackTime + decayed40Db + 0.05));
            const auto allowedDelay = c.frequencyHz > 70.0 ? 0.1 : 0.2;

            const auto first = std::find_if (readings.begin(), readings.end(),
                                             [] (const Reading& r) { return r.time > 0.0 && r.estimate.valid; });
            ASSERT_NE (first, readings.end());
            EXPECT_LE (first->time, allowedDelay);

            const auto last =
                std::find_if (readings.rbegin(), readings.rend(), [&] (const Reading& r) { return r.time <= decayed40Db; });
            ASSERT_TRUE (last->estimate.valid);
            const auto finalReading = last->estimate.frequencyHz;

            auto worst = 0.0;
            for (auto r = first; r != readings.end() && r->time <= decayed40Db; ++r)
            {
                EXPECT_TRUE (r->estimate.valid) << "at " << r->time << " s";
                if (r->estimate.valid)
                    worst = std::max (worst, std::abs (centsBetween (r->estimate.frequencyHz, finalReading)));
            }

            if (c.signal == Signal::plucked)
            {
                EXPECT_LE (worst, c.allowedCents);
            }
            const auto finalCents = c.signal == Signal::plucked ? steadyCents : c.allowedCents;
            EXPECT_LE (std::abs (centsBetween (finalReading, c.frequencyHz)), finalCents);
            std::printf ("%-44s %9.0f ms %14.3f\n", describe (c).c_str(), first->time * 1000.0, worst);
            continue;
        }

        const auto readings = run (c, generate (c, attackTime + steadyAfter + 0.2));
        const auto first =
            std::find_if (readings.begin(), readings.end(), [] (const Reading& r) { return r.time > 0.0 && r.estimate.valid; });
        ASSERT_NE (first, readings.end());

        auto worst = 0.0;
        for (const auto& r : readings)
        {
            if (r.time < steadyAfter)
                continue;
            EXPECT_TRUE (r.estimate.valid) << "at " << r.time << " s";
            if (r.estimate.valid)
                worst = std::max (worst, std::abs (centsBetween (r.estimate.frequencyHz, c.frequencyHz)));
        }

        EXPECT_LE (worst, c.allowedCents);
        std::printf ("%-44s %9.0f ms %14.3f\n", describe (c).c_str(), first->time * 1000.0, worst);
    }
}

// Periods anywhere between two of the decimated copy's samples: 200 steady tones from 30 to
// 1400 Hz, at 44.1, 48 and 96 kHz in turn, each with strong partials 2 to 6, whose peaks in the square-difference function drop
// most between whole lags. Every one must be read from half a second on, to a fraction of a cent.
TEST (PitchDetector, ReadsTonesWithStrongUpperPartialsAtEveryPeriod)
{
    constexpr int numTones = 200;
    auto numRead = 0;
    auto worst = 0.0;

    for (int i = 0; i < numTones; ++i)
    {
        const auto frequency = 30.0 * std::pow (1400.0 / 30.0, i / (numTones - 1.0));
        constexpr std::array<double, 3> rates { 44100.0, 48000.0, 96000.0 };
        const Case c { "strong partials 2-6",
                       Signal::strongUpperPartials,
                       frequency,
                       rates[static_cast<size_t> (i) % rates.size()],
                       0.0,
                       steadyCents };
        SCOPED_TRACE (describe (c));
        const auto readings = run (c, generate (c, attackTime + steadyAfter + 0.1));

        auto allRead = true;
        for (const auto& r : readings)
        {
            if (r.time < steadyAfter)
                continue;
            const auto error = r.estimate.valid ? std::abs (centsBetween (r.estimate.frequencyHz, frequency)) : 1200.0;
            EXPECT_LE (error, steadyCents) << "at " << r.time << " s: " << (r.estimate.valid ? "read" : "no reading");
            allRead = allRead && error <= steadyCents;
            worst = std::max (worst, error);
        }
        numRead += allRead ? 1 : 0;
    }

    std::printf ("tones with strong partials 2-6, 30-1400 Hz: %d of %d read, worst %.3f cents\n", numRead, numTones, worst);
}

// Past the 40 dB the table checks, down into the noise: a called note is held at a lower clarity
// than a new one needs. Over a hiss 40 dB below its attack (white noise, differentiated: an amp's
// hiss lies high) a decaying note's clarity falls through both bars while its pitch stays plain;
// it must stay called until it is 57 dB down (the start's bar would drop it about 56 dB down) and,
// once dropped, never come back (the hold's bar applied to a new note would flicker on and off).
TEST (PitchDetector, HoldsADecayingNoteIntoItsHissWithoutFlickering)
{
    constexpr double calledUntilDb = 57.0;

    for (const auto frequency : { 41.20, 82.41, 196.0, 659.26 })
    {
        const Case c { "plucked over hiss", Signal::pluckedOverHiss, frequency, 48000.0 };
        SCOPED_TRACE (describe (c));
        const auto readings = run (c, generate (c, attackTime + 75.0 / pluckDecayDbPerSecond));

        const auto first =
            std::find_if (readings.begin(), readings.end(), [] (const Reading& r) { return r.time > 0.0 && r.estimate.valid; });
        ASSERT_NE (first, readings.end());
        const auto dropped = std::find_if (first, readings.end(), [] (const Reading& r) { return ! r.estimate.valid; });
        ASSERT_NE (dropped, readings.end());
        const auto droppedAtDb = dropped->time * pluckDecayDbPerSecond;
        EXPECT_GE (droppedAtDb, calledUntilDb);

        const auto calledAgain = std::find_if (dropped, readings.end(), [] (const Reading& r) { return r.estimate.valid; });
        EXPECT_EQ (calledAgain, readings.end()) << "called again " << calledAgain->time * pluckDecayDbPerSecond << " dB down";

        for (auto r = first; r != dropped; ++r)
            EXPECT_LE (std::abs (centsBetween (r->estimate.frequencyHz, frequency)), 1.0) << "at " << r->time << " s";
        std::printf ("%-44s dropped %.1f dB down\n", describe (c).c_str(), droppedAtDb);
    }
}

// Chords as a strum gives them: equal-tempered notes, each string a little later and at its own
// level, each note twelve partials falling as 1/n, a little stiff, plucked or steady.
struct StrummedNote
{
    int midiNote;
    double onsetSeconds; // after the first string
    double levelDb;
    double centsOff = 0.0; // out of tune by
};

struct Chord
{
    const char* name;
    std::vector<StrummedNote> notes;
    bool plucked = true; // decaying 40 dB in 2.5 s, or steady
    double inharmonicity = 2.0e-5;
    double calledHz = 0.0; // what the tuner reads throughout, or 0 for a chord it must refuse
};

std::vector<float> strum (const Chord& chord, double sampleRate, double seconds)
{
    const auto length = static_cast<size_t> (seconds * sampleRate);
    std::vector<double> sum (length, 0.0);
    std::mt19937 random (99u + static_cast<unsigned> (chord.notes.size()));
    std::uniform_real_distribution<double> phase (0.0, 2.0 * pi);
    std::normal_distribution<double> gaussian (0.0, 1.0);

    constexpr int numPartials = 12;
    const auto b = chord.inharmonicity;
    const auto level = 0.3 / std::sqrt (static_cast<double> (chord.notes.size()));

    for (const auto& note : chord.notes)
    {
        const auto f1 = 440.0 * std::pow (2.0, (note.midiNote - 69 + note.centsOff / 100.0) / 12.0);
        const auto amplitude = level * std::pow (10.0, note.levelDb / 20.0);
        const auto start = static_cast<size_t> ((attackTime + note.onsetSeconds) * sampleRate);

        for (int n = 1; n <= numPartials; ++n)
        {
            const auto f = n * f1 * std::sqrt ((1.0 + b * n * n) / (1.0 + b));
            const auto startPhase = phase (random);
            for (size_t i = start; i < length && f < 0.45 * sampleRate; ++i)
            {
                const auto t = static_cast<double> (i - start) / sampleRate;
                const auto decay = chord.plucked ? std::pow (10.0, -pluckDecayDbPerSecond * t / 20.0) : 1.0;
                sum[i] += amplitude / n * decay * std::sin (2.0 * pi * f * t + startPhase);
            }
        }
    }

    // A noise floor 60 dB below the strum.
    std::vector<float> samples (length);
    for (size_t i = 0; i < length; ++i)
        samples[i] = static_cast<float> (sum[i] + 3.0e-4 * gaussian (random));
    return samples;
}

std::vector<Chord> chordTable()
{
    const std::vector<StrummedNote> eMajor { { 40, 0.0, 0.0 },    { 47, 0.012, -1.0 }, { 52, 0.021, -2.0 },
                                             { 56, 0.033, -1.5 }, { 59, 0.041, -3.0 }, { 64, 0.052, -2.0 } };
    const std::vector<StrummedNote> eMinor { { 40, 0.0, 0.0 },    { 47, 0.013, -1.0 }, { 52, 0.022, -2.0 },
                                             { 55, 0.030, -1.0 }, { 59, 0.041, -2.5 }, { 64, 0.049, -2.0 } };
    const std::vector<StrummedNote> eMajorOutOfTune { { 40, 0.0, 0.0, 3.0 },    { 47, 0.012, -1.0, -4.0 },
                                                      { 52, 0.021, -2.0, 2.0 }, { 56, 0.033, -1.5, -3.0 },
                                                      { 59, 0.041, -3.0, 4.0 }, { 64, 0.052, -2.0, -1.0 } };

    return {
        { "open E major", eMajor },
        { "open E major, stiff strings", eMajor, true, 1.0e-4 },
        { "open E major, out of tune", eMajorOutOfTune },
        { "open A minor",
          { { 45, 0.0, 0.0 }, { 52, 0.010, -1.5 }, { 57, 0.022, -1.0 }, { 60, 0.031, -2.5 }, { 64, 0.040, -2.0 } } },
        { "C major barre",
          { { 48, 0.0, 0.0 },
            { 55, 0.009, -1.0 },
            { 60, 0.020, -1.5 },
            { 64, 0.028, -2.0 },
            { 67, 0.039, -2.0 },
            { 72, 0.047, -3.0 } } },
        { "open G major",
          { { 43, 0.0, 0.0 },
            { 47, 0.011, -2.0 },
            { 50, 0.020, -1.0 },
            { 55, 0.030, -2.0 },
            { 59, 0.042, -1.5 },
            { 67, 0.050, -2.5 } } },
        { "open E minor", eMinor },
        { "open E minor, steady", eMinor, false },
        { "triad G3 B3 D4", { { 55, 0.0, 0.0 }, { 59, 0.015, -1.0 }, { 62, 0.027, -2.0 } } },
        { "triad D4 F#4 A4, steady", { { 62, 0.0, 0.0 }, { 66, 0.012, -1.5 }, { 69, 0.025, -1.0 } }, false },
        { "major third C4 E4", { { 60, 0.0, 0.0 }, { 64, 0.018, -1.0 } } },
        { "major third E2 G#2", { { 40, 0.0, 0.0 }, { 44, 0.020, -2.0 } } },
        { "minor third B3 D4", { { 59, 0.0, 0.0 }, { 62, 0.016, -1.0 } } },
        // Power chords: their common period is the octave below the root (E1 for E5), which is
        // never a note on the guitar, so they are refused like the other chords.
        { "power chord E5", { { 40, 0.0, 0.0 }, { 47, 0.014, -1.0 }, { 52, 0.026, -2.0 } } },
        { "power chord A5", { { 45, 0.0, 0.0 }, { 52, 0.012, -1.0 }, { 57, 0.024, -2.0 } } },
        { "fifth E2 B2, steady", { { 40, 0.0, 0.0 }, { 47, 0.015, 0.0 } }, false },
        { "fifth E2 B2, stiff strings", { { 40, 0.0, 0.0 }, { 47, 0.015, 0.0 } }, true, 1.0e-4 },
        // An octave's partials are all the lower note's: it is one pitch, and called as such.
        { "octave E2 E3", { { 40, 0.0, 0.0 }, { 52, 0.015, -2.0 } }, true, 0.0, 82.4069 },
    };
}

TEST (PitchDetector, RefusesChordsAndCallsAnOctaveAsItsRoot)
{
    constexpr double rate = 48000.0;
    constexpr double seconds = 2.5;

    for (const auto& chord : chordTable())
    {
        SCOPED_TRACE (chord.name);
        const Case c { chord.name, Signal::harmonic, 0.0, rate };
        const auto readings = run (c, strum (chord, rate, attackTime + seconds));

        auto numValid = 0;
        auto worst = 0.0;
        const Reading* first = nullptr;
        for (const auto& r : readings)
            if (r.estimate.valid)
            {
                if (numValid++ == 0)
                    first = &r;
                if (chord.calledHz > 0.0)
                    worst = std::max (worst, std::abs (centsBetween (r.estimate.frequencyHz, chord.calledHz)));
            }

        if (chord.calledHz > 0.0)
        {
            // Called from the attack's first tenth of a second to the end.
            const auto expectedValid =
                std::count_if (readings.begin(), readings.end(), [] (const Reading& r) { return r.time > 0.1; });
            EXPECT_GE (numValid, expectedValid);
            EXPECT_LE (worst, 1.0);
        }
        else
        {
            EXPECT_EQ (numValid, 0) << "first called as " << first->estimate.frequencyHz << " Hz at " << first->time << " s";
        }

        if (numValid == 0)
            std::printf ("%-44s %12s\n", chord.name, "never");
        else
            std::printf ("%-44s %9.0f ms %14.3f\n", chord.name, first->time * 1000.0, worst);
    }
}

// A string whose pitch wavers by 10 cents 9.3 times a second, each partial swinging in its own
// phase (as two close modes of a string beat), decaying 16 dB a second, read 30 times a second
// from 0.3 s to 1.8 s: its readings jump by up to 17 cents from one to the next, and over three
// periods its partials stray from a string's curve further than the one-note check allows.
TEST (PitchDetector, FollowsAWaveringStringAroundItsPitch)
{
    constexpr double rate = 48000.0;
    constexpr double waverCents = 10.0;
    constexpr double waverHz = 9.3;
    constexpr double readingsPerSecond = 30.0;

    for (const auto frequency : { 82.41, 87.31, 103.83, 146.83, 196.0, 329.63 })
    {
        SCOPED_TRACE (frequency);
        std::mt19937 random (static_cast<unsigned> (frequency * 10.0));
        std::uniform_real_distribution<double> phase (0.0, 2.0 * pi);
        std::vector<double> phases, waverPhases;
        for (int n = 1; n <= 12; ++n)
        {
            phases.push_back (phase (random));
            waverPhases.push_back (phase (random));
        }

        // Each partial at n f (1 + depth sin (2 pi r t + its own phase)), integrated.
        const auto depth = std::pow (2.0, waverCents / 1200.0) - 1.0;
        std::vector<float> samples (static_cast<size_t> (2.0 * rate));
        for (size_t i = 0; i < samples.size(); ++i)
        {
            const auto t = static_cast<double> (i) / rate;
            auto value = 0.0;
            for (int n = 1; n <= 12 && n * frequency < 3000.0; ++n)
            {
                const auto k = static_cast<size_t> (n - 1);
                const auto swing = depth / (2.0 * pi * waverHz) * std::cos (2.0 * pi * waverHz * t + waverPhases[k]);
                value += std::sin (2.0 * pi * n * frequency * (t - swing) + phases[k]) / n;
            }
            samples[i] = static_cast<float> (0.2 * value * std::pow (10.0, -16.0 * t / 20.0));
        }

        amp_dsp::PitchDetector detector;
        detector.prepare (rate);
        const auto hop = static_cast<size_t> (rate / readingsPerSecond);
        auto readings = 0;
        std::vector<double> cents;
        for (size_t position = 0; position + hop <= samples.size(); position += hop)
        {
            detector.push (samples.data() + position, static_cast<int> (hop));
            const auto estimate = detector.estimate();
            const auto time = static_cast<double> (position + hop) / rate;
            if (time < 0.3 || time > 1.8)
                continue;
            ++readings;
            if (! estimate.valid)
                continue;
            cents.push_back (centsBetween (estimate.frequencyHz, frequency));
            EXPECT_LT (std::abs (cents.back()), waverCents + 2.0) << "at " << time << " s";
        }

        EXPECT_GE (cents.size(), 0.9 * readings) << cents.size() << " of " << readings << " valid";
        if (cents.empty())
            continue;
        std::sort (cents.begin(), cents.end());
        EXPECT_LT (std::abs (cents[cents.size() / 2]), 3.0);
    }
}

// The reference DI's first six seconds, a clean electric guitar: E5, G5, A5 and C5 power chords,
// each left to ring, then from 5 s a single-note riff on the low E string (E2, E2, G2, E2), read 30
// times a second as the tuner's window reads. Taken alone, the chords' notes share the period of
// E1, G1, A1 and C2.
TEST (PitchDetector, OnARecordedGuitarRefusesThePowerChordsAndCallsTheRiff)
{
    const auto file = juce::File (GRAVLOK_TOOLS_FIXTURES_DIR).getChildFile ("di-clean-riff-excerpt.wav");
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (file.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr) << file.getFullPathName();

    const auto length = static_cast<int> (reader->lengthInSamples);
    juce::AudioBuffer<float> recording (1, length);
    reader->read (&recording, 0, length, 0, true, false);

    amp_dsp::PitchDetector detector;
    detector.prepare (reader->sampleRate);
    const auto hop = static_cast<int> (reader->sampleRate / 30.0);
    constexpr double riffStart = 4.95;
    auto chordsCalled = 0, riffReadings = 0, riffCalled = 0;
    auto firstChordCalledHz = 0.0, firstChordCalledAt = 0.0;

    for (int position = 0; position + hop <= length; position += hop)
    {
        detector.push (recording.getReadPointer (0, position), hop);
        const auto estimate = detector.estimate();
        const auto time = (position + hop) / reader->sampleRate;

        if (time < riffStart)
        {
            if (estimate.valid && chordsCalled++ == 0)
            {
                firstChordCalledHz = estimate.frequencyHz;
                firstChordCalledAt = time;
            }
            continue;
        }

        ++riffReadings;
        if (! estimate.valid)
            continue;

        ++riffCalled;
        const auto fromE2 = centsBetween (estimate.frequencyHz, 82.4069);
        const auto fromG2 = centsBetween (estimate.frequencyHz, 97.9989);
        EXPECT_LT (std::min (std::abs (fromE2), std::abs (fromG2)), 10.0) << estimate.frequencyHz << " Hz at " << time << " s";
    }

    EXPECT_EQ (chordsCalled, 0) << "first called as " << firstChordCalledHz << " Hz at " << firstChordCalledAt << " s";
    // Each note sounds for about nine readings; all but the first one to three are called.
    EXPECT_GE (riffCalled, riffReadings / 2) << riffCalled << " of " << riffReadings;
}

TEST (PitchDetector, ForgetsTheNoteOnReset)
{
    const Case c { "harmonic", Signal::harmonic, 110.0, 48000.0 };
    const auto samples = generate (c, 1.0);

    amp_dsp::PitchDetector detector;
    detector.prepare (c.sampleRate);
    detector.push (samples.data(), static_cast<int> (samples.size()));
    ASSERT_TRUE (detector.estimate().valid);

    detector.reset();
    EXPECT_FALSE (detector.estimate().valid);
}

TEST (PitchDetector, IgnoresNonFiniteSamplesAndBlocksLongerThanItsHistory)
{
    const Case c { "harmonic", Signal::harmonic, 196.0, 48000.0 };
    auto samples = generate (c, 3.0);
    samples[samples.size() / 2] = std::numeric_limits<float>::quiet_NaN();
    samples[samples.size() / 2 + 1] = std::numeric_limits<float>::infinity();

    amp_dsp::PitchDetector detector;
    detector.prepare (c.sampleRate);
    detector.push (samples.data(), static_cast<int> (samples.size()));

    const auto estimate = detector.estimate();
    ASSERT_TRUE (estimate.valid);
    EXPECT_NEAR (centsBetween (estimate.frequencyHz, c.frequencyHz), 0.0, steadyCents);
}

} // namespace
