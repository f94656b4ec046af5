/*
 * Checks the built-in cabinet impulse responses against a table of expected figures, from the raw
 * WAV bytes up to the decoded sound. One index from 0 to 2 ties everything together: it selects
 * the cabinet in getStockCab, its row in figures and the parameter of the StockCabinet suite. The
 * header test reads the bytes directly, while the sound tests decode them through JUCE into
 * doubles and measure frequency response, energy and timing.
 */
#include "dsp/StockCabinets.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

using amp_dsp::getStockCab;

namespace
{
constexpr std::array<double, 31> thirdOctaveHz { 20,   25,   31.5, 40,   50,   63,    80,    100,   125,  160,  200,
                                                 250,  315,  400,  500,  630,  800,   1000,  1250,  1600, 2000, 2500,
                                                 3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000 };

struct CabinetFigures
{
    const char* name;
    int peakIndex;
    // Expected value of the first four samples, in steps of 1/8388608: -19 is about -2.3e-6 of
    // full scale.
    int leadInLsb;
    // Entry i belongs to thirdOctaveHz[i], so both lists must keep the same order.
    std::array<double, 31> magnitudeDb;
};

const std::array<CabinetFigures, 3> figures { {
    { "1x12 Open Ceramic", 8, 2, { -43.8, -36.1, -27.7, -19.6, -12.9, -6.6,  -1.7,  2.5,   2.8,  1.7, -0.4,
                                   -2.6,  -3.1,  -1.7,  1.2,   0.4,   0.2,   -3.7,  0.4,   0.5,  4.1, 5.3,
                                   4.5,   3.8,   -2.4,  -4.8,  -10.9, -19.9, -31.1, -48.0, -74.8 } },
    { "1x12 Open Alnico", 8, -2, { -47.1, -39.2, -31.5, -23.6, -16.4, -10.1, -4.9,  -0.9,  2.0,  0.6, -0.2,
                                   -0.9,  -3.0,  -1.1,  -1.0,  0.8,   2.2,   0.4,   2.8,   3.9,  5.1, 3.8,
                                   4.5,   3.0,   -3.5,  -8.3,  -14.4, -23.6, -35.0, -52.0, -78.7 } },
    { "4x12 Closed Heavy", 10, -19, { -37.4, -29.6, -23.1, -15.9, -8.4,  -2.4,  3.1,   6.4,   3.3,   0.5, -2.8,
                                      -2.5,  -0.9,  0.8,   0.6,   -1.1,  -2.7,  -2.2,  -0.2,  1.8,   5.0, 6.2,
                                      4.2,   2.8,   -3.9,  -6.5,  -17.2, -30.9, -47.8, -73.2, -117.0 } },
} };

std::unique_ptr<juce::AudioFormatReader> readerFor (int index)
{
    const auto cab = getStockCab (index);
    juce::WavAudioFormat format;
    // The false makes the stream read cab.data in place instead of copying it, so that memory must
    // outlive the reader. The true has createReaderFor delete the stream when it fails; on success
    // the reader owns it.
    return std::unique_ptr<juce::AudioFormatReader> (
        format.createReaderFor (new juce::MemoryInputStream (cab.data, (size_t) cab.size, false), true));
}

std::vector<double> samplesOf (int index)
{
    const auto reader = readerFor (index);
    juce::AudioBuffer<float> buffer (1, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, false);
    return { buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples() };
}

// Evaluates the Fourier sum at exactly hz, with no rounding to an FFT bin. Nothing is divided by
// the length, so a lone sample of 1.0 gives 0 dB. The fixed 48000 is right only for responses at
// that rate.
double magnitudeDbAt (const std::vector<double>& ir, double hz)
{
    std::complex<double> sum;

    for (size_t n = 0; n < ir.size(); ++n)
        sum += ir[n] * std::polar (1.0, -2.0 * std::numbers::pi * hz * (double) n / 48000.0);

    return 20.0 * std::log10 (std::abs (sum));
}

std::uint32_t littleEndianAt (const char* data, int offset, int count)
{
    std::uint32_t value = 0;

    // Starts at the most significant byte, so the hex bytes 24 18 00 00 build up to 0x1824 = 6180.
    // The cast to uint8_t stops a char above 0x7f from sign-extending into the higher bits.
    for (int i = count - 1; i >= 0; --i)
        value = (value << 8) | (std::uint8_t) data[offset + i];

    return value;
}
} // namespace

TEST (StockCabinets, lookupGivesEachCabinetAndFallsBackToTheFirst)
{
    for (int index = 0; index < 3; ++index)
    {
        const auto cab = getStockCab (index);
        EXPECT_EQ (cab.index, index);
        EXPECT_STREQ (cab.name, figures[(size_t) index].name);
        // 44 header bytes plus 2048 samples of 3 bytes.
        EXPECT_EQ (cab.size, 6188);
        ASSERT_NE (cab.data, nullptr);
    }

    // Just below the range, just past it and far beyond it.
    for (const auto outside : { -1, 3, 1000 })
    {
        const auto cab = getStockCab (outside);
        EXPECT_EQ (cab.index, 0);
        EXPECT_STREQ (cab.name, "1x12 Open Ceramic");
        EXPECT_EQ (cab.data, getStockCab (0).data);
    }
}

class StockCabinet : public ::testing::TestWithParam<int>
{
};

TEST_P (StockCabinet, isACanonicalMono48kHz24BitWavOf2048Samples)
{
    const auto cab = getStockCab (GetParam());
    EXPECT_EQ (std::memcmp (cab.data, "RIFF", 4), 0);
    // The RIFF length leaves out its own 8-byte header: 6188 - 8.
    EXPECT_EQ (littleEndianAt (cab.data, 4, 4), 6180u);
    EXPECT_EQ (std::memcmp (cab.data + 8, "WAVEfmt ", 8), 0);
    EXPECT_EQ (littleEndianAt (cab.data, 16, 4), 16u);
    EXPECT_EQ (littleEndianAt (cab.data, 20, 2), 1u);
    // 48000 frames a second at 3 bytes each.
    EXPECT_EQ (littleEndianAt (cab.data, 28, 4), 144000u);
    EXPECT_EQ (littleEndianAt (cab.data, 32, 2), 3u);
    EXPECT_EQ (std::memcmp (cab.data + 36, "data", 4), 0);
    EXPECT_EQ (littleEndianAt (cab.data, 40, 4), 6144u);

    const auto reader = readerFor (GetParam());
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 1u);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_EQ (reader->lengthInSamples, 2048);
}

TEST_P (StockCabinet, magnitudeFollowsTheThirdOctaveTable)
{
    const auto& table = figures[(size_t) GetParam()].magnitudeDb;
    const auto ir = samplesOf (GetParam());

    for (size_t i = 0; i < thirdOctaveHz.size(); ++i)
    {
        const auto hz = thirdOctaveHz[i];
        const auto measured = magnitudeDbAt (ir, hz);

        // The tolerance widens outside 63 Hz to 8 kHz. Entries at or below -60 dB get only an
        // upper limit: -74.8 passes up to -68.8, and a reading under -100 passes whatever the
        // table says.
        if (hz >= 63.0 && hz <= 8000.0)
            EXPECT_NEAR (measured, table[i], 1.5) << hz << " Hz";
        else if (table[i] > -60.0)
            EXPECT_NEAR (measured, table[i], 3.0) << hz << " Hz";
        else
            EXPECT_TRUE (measured <= table[i] + 6.0 || measured < -100.0) << hz << " Hz: " << measured << " dB";
    }
}

TEST_P (StockCabinet, energyPeakLeadInAndEndsMatchTheCabinet)
{
    const auto& cabinet = figures[(size_t) GetParam()];
    const auto ir = samplesOf (GetParam());
    constexpr double lsb = 1.0 / 8388608.0;

    auto energy = 0.0;
    auto sum = 0.0;
    size_t peak = 0;

    for (size_t n = 0; n < ir.size(); ++n)
    {
        energy += ir[n] * ir[n];
        sum += ir[n];

        // Finds the highest positive sample, not the largest magnitude; on a tie the earlier one
        // stays.
        if (ir[n] > ir[peak])
            peak = n;
    }

    EXPECT_NEAR (energy, 0.4225, 0.4225 * 0.01);
    EXPECT_NEAR ((double) peak, (double) cabinet.peakIndex, 1.0);

    for (size_t n = 0; n < 4; ++n)
        EXPECT_EQ (std::lround (ir[n] / lsb), cabinet.leadInLsb) << "sample " << n;

    // The plain sum of the samples is the response's gain at 0 Hz.
    EXPECT_LT (std::abs (sum / lsb), 50.0) << "DC";
    EXPECT_LT (std::abs (ir.back() / lsb), 50.0) << "last sample";
}

INSTANTIATE_TEST_SUITE_P (AllThree, StockCabinet, ::testing::Values (0, 1, 2));
