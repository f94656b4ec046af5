/*
 * Builds WAV bytes, hands them to ImpulseResponseReader::read as a memory stream or as a file in a
 * temporary folder, and checks what comes back. An accepted source must give the expected samples
 * and rate; a refused one must carry no response and the expected Refusal. The first test holds
 * the two routes against each other, so the second can run its table of refusals from memory and
 * use the disk for what depends on a file: permissions, a missing path and an empty file.
 */
#include "dsp/cabinet/ImpulseResponseReader.h"
#include "tests/dsp/cabinet/DualIRLoaderTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include <sys/stat.h>

using amp_dsp::ImpulseResponseReader;
using namespace gravlok_test;

namespace
{
ImpulseResponseReader::Result readFromMemory (const std::vector<std::uint8_t>& bytes)
{
    // The final true makes the stream keep its own copy of the bytes, so it does not depend on the
    // caller's vector.
    return ImpulseResponseReader::read (std::make_unique<juce::MemoryInputStream> (bytes.data(), bytes.size(), true));
}
} // namespace

// Bytes in memory go through the same checks as a file: the same samples and rate, and the same
// refusals.
TEST (ImpulseResponseReader, aStreamReadsLikeTheFileWithTheSameBytes)
{
    TempFolder folder;
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    // Float32 stores these values bit for bit, whereas the integer encodings would clamp 1.0e9 and
    // cannot hold a NaN. The checks below expect the NaN as 0, 1.0e9 unchanged and the third
    // channel dropped.
    const Channels channels { { 0.5f, nan, -0.25f }, { 0.125f, 0.0f, 1.0e9f }, { 0.3f, 0.3f, 0.3f } };
    const auto bytes = makeWav (channels, 44100, WavEncoding::float32);

    const auto fromFile = ImpulseResponseReader::read (folder.write ("three.wav", bytes));
    const auto fromMemory = readFromMemory (bytes);
    ASSERT_TRUE (fromFile);
    ASSERT_TRUE (fromMemory);

    for (const auto* read : { &*fromFile.response, &*fromMemory.response })
    {
        EXPECT_EQ (read->sourceRate, 44100.0);
        ASSERT_EQ (read->samples.getNumChannels(), 2);
        ASSERT_EQ (read->samples.getNumSamples(), 3);
        EXPECT_EQ (read->samples.getSample (0, 0), 0.5f);
        EXPECT_EQ (read->samples.getSample (0, 1), 0.0f);
        EXPECT_EQ (read->samples.getSample (1, 2), 1.0e9f);
    }

    // Both routes must agree on the reason as well. Calling malformed() twice gives equal bytes,
    // since even the random case starts from a fixed seed, and each write truncates bad.wav first.
    for (const auto& [name, malformed] : malformedCases())
    {
        const auto inMemory = readFromMemory (malformed());
        const auto inFile = ImpulseResponseReader::read (folder.write ("bad.wav", malformed()));
        EXPECT_FALSE (inMemory.response.has_value()) << name;
        EXPECT_FALSE (inFile.response.has_value()) << name;
        EXPECT_EQ (inMemory.refusal, inFile.refusal) << name;
    }

    EXPECT_FALSE (ImpulseResponseReader::read (std::unique_ptr<juce::InputStream>()));
    EXPECT_FALSE (ImpulseResponseReader::read (folder.path()));
}

// Each refusal names what is wrong with the file, so the player knows what to do about it.
TEST (ImpulseResponseReader, aRefusedSourceSaysWhyItWasRefused)
{
    using Refusal = ImpulseResponseReader::Refusal;
    const auto text = [] (const char* chars) { return std::vector<std::uint8_t> (chars, chars + std::strlen (chars)); };
    // Patches the format tag at byte 20 and the bits per sample at byte 34 of a valid 16-bit file,
    // so encoded (3, 64) claims 64-bit float over unchanged data.
    const auto encoded = [] (std::uint32_t tag, std::uint32_t bits)
    {
        auto bytes = withField (validWav(), 20, tag, 2);
        setLittleEndian (bytes, 34, bits, 2);
        return bytes;
    };
    // An AIFF file's header, as a drop of an .aif renamed .wav brings it.
    const std::vector<std::uint8_t> aiff { 'F', 'O', 'R', 'M', 0,   0, 0, 0x2e, 'A',  'I', 'F',
                                           'F', 'C', 'O', 'M', 'M', 0, 0, 0,    0x12, 0,   1 };

    // The case of the header cut short takes malformedCases()[1] by position, so it depends on
    // that list's order. Its 20 bytes still hold RIFF and WAVE and are expected as unreadable,
    // while the four bytes of RIFF alone are expected as notWav.
    const struct
    {
        const char* name;
        std::vector<std::uint8_t> bytes;
        Refusal refusal;
    } cases[] = {
        { "zero bytes", {}, Refusal::empty },
        { "text named .wav", text ("just some text, no audio"), Refusal::notWav },
        { "fewer bytes than a header", text ("RIFF"), Refusal::notWav },
        { "AIFF", aiff, Refusal::notWav },
        { "RIFF of another kind", withField (validWav(), 8, 0x20495641u /* "AVI " */, 4), Refusal::notWav },
        { "ADPCM", encoded (2, 4), Refusal::unsupportedEncoding },
        { "A-law", encoded (6, 8), Refusal::unsupportedEncoding },
        { "64-bit float", encoded (3, 64), Refusal::unsupportedEncoding },
        { "no sample frames", wavWithoutSamples(), Refusal::noSamples },
        { "header cut short", malformedCases()[1].bytes(), Refusal::unreadable },
        { "zero sample rate", withField (validWav(), 24, 0, 4), Refusal::unreadable },
        { "zero channels", withField (validWav(), 22, 0, 2), Refusal::unreadable },
        { "data longer than the file", withField (validWav(), 40, 0x7ffffff0u, 4), Refusal::unreadable },
        { "1 GHz rate", withField (validWav(), 24, 1000000000u, 4), Refusal::unreadable },
    };

    for (const auto& c : cases)
    {
        const auto result = readFromMemory (c.bytes);
        EXPECT_FALSE (result.response.has_value()) << c.name;
        EXPECT_EQ (result.refusal, c.refusal) << c.name;
    }

    TempFolder folder;
    const auto locked = folder.write ("locked.wav", validWav());
    ASSERT_EQ (chmod (locked.getFullPathName().toRawUTF8(), 0), 0);

    if (locked.createInputStream() == nullptr) // not when the tests run as root
    {
        EXPECT_EQ (ImpulseResponseReader::read (locked).refusal, Refusal::unreadable);
    }

    // file() builds a path without creating anything, so there is nothing to open here; a file
    // that exists with zero bytes has its own refusal.
    EXPECT_EQ (ImpulseResponseReader::read (folder.file ("missing.wav")).refusal, Refusal::unreadable);
    EXPECT_EQ (ImpulseResponseReader::read (folder.write ("empty.wav", {})).refusal, Refusal::empty);
}
