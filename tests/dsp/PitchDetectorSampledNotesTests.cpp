// The tuner on sampled guitars and basses: single notes rendered dry from two General MIDI banks
// at build time (tests/dsp/render_sampled_notes.py), every semitone of every instrument from its
// lowest note to G5, played one after the other and read 30 times a second, as the tuner's window
// reads. The banks' samples differ: FluidR3's steel guitar from F2 to F#3 wavers by about 10 cents
// some ten times a second.

#include "dsp/PitchDetector.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// The renderer's schedule: a note every 2.5 s, held for 2 s.
constexpr double noteSpacingSeconds = 2.5;
// Each note is judged over its steady part, from after the pluck to before the key is let go.
constexpr double judgedFrom = 0.3;
constexpr double judgedTo = 1.8;
constexpr double readingsPerSecond = 30.0;

constexpr double leastValidShare = 0.8;
constexpr double largestMedianCents = 10.0;
// A valid reading further than this from the note is a wrong note (an octave, a fifth ...).
constexpr double wrongNoteCents = 50.0;

struct Instrument
{
    std::string name;
    std::vector<int> midiNotes;
};

struct NoteResult
{
    int midiNote = 0;
    int readings = 0, valid = 0, wrongNotes = 0;
    double medianCents = 0.0;
    double worstWrongCents = 0.0;

    double validShare() const { return readings > 0 ? static_cast<double> (valid) / readings : 0.0; }
    bool read() const
    {
        return wrongNotes == 0 && validShare() >= leastValidShare && std::abs (medianCents) <= largestMedianCents;
    }
};

std::vector<Instrument> readSchedule (const juce::File& directory)
{
    std::vector<Instrument> instruments;
    std::istringstream lines (directory.getChildFile ("notes.txt").loadFileAsString().toStdString());
    std::string line;
    while (std::getline (lines, line))
    {
        std::istringstream fields (line);
        Instrument instrument;
        if (! (fields >> instrument.name))
            continue;
        for (int note = 0; fields >> note;)
            instrument.midiNotes.push_back (note);
        instruments.push_back (instrument);
    }
    return instruments;
}

double equalTemperedHz (int midiNote)
{
    return 440.0 * std::pow (2.0, (midiNote - 69) / 12.0);
}

std::string noteName (int midiNote)
{
    static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    return names[midiNote % 12] + std::to_string (midiNote / 12 - 1);
}

std::vector<NoteResult> readInstrument (const juce::File& wav, const Instrument& instrument)
{
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (wav.createInputStream().release(), true));
    if (reader == nullptr)
        return {};

    const auto length = static_cast<int> (reader->lengthInSamples);
    const auto channels = static_cast<int> (reader->numChannels);
    juce::AudioBuffer<float> recording (channels, length);
    reader->read (&recording, 0, length, 0, true, channels > 1);
    std::vector<float> mono (static_cast<size_t> (length), 0.0f);
    for (int channel = 0; channel < channels; ++channel)
        for (int i = 0; i < length; ++i)
            mono[static_cast<size_t> (i)] += recording.getSample (channel, i);

    const auto rate = reader->sampleRate;
    amp_dsp::PitchDetector detector;
    detector.prepare (rate);

    std::vector<NoteResult> results;
    std::vector<std::vector<double>> cents (instrument.midiNotes.size());
    for (const auto note : instrument.midiNotes)
        results.push_back ({ note });

    const auto hop = static_cast<int> (rate / readingsPerSecond);
    for (int position = 0; position + hop <= length; position += hop)
    {
        for (int block = 0; block < hop; block += 128)
            detector.push (mono.data() + position + block, std::min (128, hop - block));
        const auto estimate = detector.estimate();

        const auto time = (position + hop) / rate;
        const auto index = static_cast<size_t> (time / noteSpacingSeconds);
        const auto sinceOnset = time - static_cast<double> (index) * noteSpacingSeconds;
        if (index >= results.size() || sinceOnset < judgedFrom || sinceOnset > judgedTo)
            continue;

        auto& result = results[index];
        ++result.readings;
        if (! estimate.valid)
            continue;

        ++result.valid;
        const auto off = 1200.0 * std::log2 (estimate.frequencyHz / equalTemperedHz (result.midiNote));
        cents[index].push_back (off);
        if (std::abs (off) > wrongNoteCents)
        {
            ++result.wrongNotes;
            if (std::abs (off) > std::abs (result.worstWrongCents))
                result.worstWrongCents = off;
        }
    }

    for (size_t i = 0; i < results.size(); ++i)
    {
        auto& values = cents[i];
        if (values.empty())
            continue;
        std::sort (values.begin(), values.end());
        const auto middle = values.size() / 2;
        results[i].medianCents = values.size() % 2 == 1 ? values[middle] : 0.5 * (values[middle - 1] + values[middle]);
    }
    return results;
}

struct Bank
{
    const char* name; // the directory the build renders it into, named after the bank's file
    const char* package;
};

void PrintTo (const Bank& bank, std::ostream* out)
{
    *out << bank.name;
}

class PitchDetectorOnSampledNotes : public testing::TestWithParam<Bank>
{
};

// Every note must be read: no wrong note, valid in at least 80 % of its steady part, its median
// within 10 cents of equal temperament. A row per instrument goes to the output for docs/performance.md.
TEST_P (PitchDetectorOnSampledNotes, ReadsEveryNoteOfEveryInstrumentFromItsLowestToG5)
{
    const auto bank = GetParam();
    const auto directory = juce::File (GRAVLOK_SAMPLED_NOTES_DIR).getChildFile (bank.name);
    if (! directory.getChildFile ("notes.txt").existsAsFile())
        GTEST_SKIP() << "no sampled notes in " << directory.getFullPathName()
                     << ": the build renders them only when fluidsynth and " << bank.package
                     << " are installed (scripts/setup.sh)";

    const auto instruments = readSchedule (directory);
    ASSERT_GE (instruments.size(), 5u);
    std::printf ("%s\n%-14s %-10s %6s %12s %12s\n", bank.name, "instrument", "notes", "read", "worst median", "least valid");

    for (const auto& instrument : instruments)
    {
        SCOPED_TRACE (instrument.name);
        const auto results = readInstrument (directory.getChildFile (instrument.name + ".wav"), instrument);
        ASSERT_EQ (results.size(), instrument.midiNotes.size());

        auto numRead = 0;
        auto worstMedian = 0.0, leastValid = 1.0;
        for (const auto& r : results)
        {
            EXPECT_TRUE (r.read()) << noteName (r.midiNote) << ": valid " << r.valid << " of " << r.readings << ", median "
                                   << r.medianCents << " cents, " << r.wrongNotes << " wrong notes (worst " << r.worstWrongCents
                                   << " cents)";
            numRead += r.read() ? 1 : 0;
            if (std::abs (r.medianCents) > std::abs (worstMedian))
                worstMedian = r.medianCents;
            leastValid = std::min (leastValid, r.validShare());
        }

        const auto range = noteName (instrument.midiNotes.front()) + "-" + noteName (instrument.midiNotes.back());
        std::printf ("%-14s %-10s %3d/%-2zu %9.1f ct %11.0f %%\n", instrument.name.c_str(), range.c_str(), numRead,
                     results.size(), worstMedian, 100.0 * leastValid);
    }
}

INSTANTIATE_TEST_SUITE_P (Banks, PitchDetectorOnSampledNotes,
                          testing::Values (Bank { "MuseScore_General", "musescore-general-soundfont" },
                                           Bank { "FluidR3_GM", "fluid-soundfont-gm" }),
                          [] (const testing::TestParamInfo<Bank>& bank) { return std::string (bank.param.name); });

} // namespace
