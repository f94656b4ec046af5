// WAV files whose metadata chunks declare more bytes than the file holds. JUCE's reader sizes
// and walks such chunks by the declared length (a "cue " chunk of 2 GB means 89 million cue points
// listed into its metadata), so the loader refuses them before JUCE reads them, and the previous
// impulse response plays on. Files with well-formed metadata, and sample data cut short at the end
// of the file in the way JUCE has always read, still load.

#include "dsp/DualIRLoader.h"
#include "tests/dsp/cabinet/DualIRLoaderTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using amp_dsp::DualIRLoader;
using Slot = DualIRLoader::Slot;
using namespace gravlok_test;

namespace
{
using Bytes = std::vector<std::uint8_t>;

Bytes chunk (const char* tag, const Bytes& payload, std::uint32_t declaredLength)
{
    Bytes bytes;
    putTag (bytes, tag);
    putLittleEndian (bytes, declaredLength, 4);
    bytes.insert (bytes.end(), payload.begin(), payload.end());

    if (payload.size() % 2 != 0)
        bytes.push_back (0);

    return bytes;
}

Bytes chunk (const char* tag, const Bytes& payload)
{
    return chunk (tag, payload, (std::uint32_t) payload.size());
}

// A 16-bit mono file at 44.1 kHz of `frames` samples of 0.25 (sample data `dataBytes` long when
// given), with the chunks before and after its data.
Bytes wavWith (const Bytes& before, const Bytes& after, int frames = 32, std::uint32_t dataBytes = 0)
{
    Bytes fmt;
    putLittleEndian (fmt, 1, 2);
    putLittleEndian (fmt, 1, 2);
    putLittleEndian (fmt, 44100, 4);
    putLittleEndian (fmt, 88200, 4);
    putLittleEndian (fmt, 2, 2);
    putLittleEndian (fmt, 16, 2);

    Bytes samples;

    for (int i = 0; i < frames; ++i)
        putLittleEndian (samples, 8192, 2);

    Bytes body;
    putTag (body, "WAVE");
    const auto fmtChunk = chunk ("fmt ", fmt);
    const auto dataChunk = chunk ("data", samples, dataBytes > 0 ? dataBytes : (std::uint32_t) samples.size());
    for (const auto* part : { &fmtChunk, &before, &dataChunk, &after })
        body.insert (body.end(), part->begin(), part->end());

    Bytes file;
    putTag (file, "RIFF");
    putLittleEndian (file, (std::uint32_t) body.size(), 4);
    file.insert (file.end(), body.begin(), body.end());
    return file;
}

// The same file in RF64 form: the RIFF and data lengths are all ones, the real ones in "ds64".
Bytes rf64With (const Bytes& after)
{
    auto bytes = wavWith ({}, after);
    constexpr std::size_t fmtEnd = 12 + 8 + 16;
    constexpr std::uint32_t dataBytes = 64;

    Bytes ds64;
    putLittleEndian (ds64, (std::uint32_t) (bytes.size() + 36 - 8), 4);
    putLittleEndian (ds64, 0, 4);
    putLittleEndian (ds64, dataBytes, 4);
    putLittleEndian (ds64, 0, 4);
    putLittleEndian (ds64, dataBytes / 2, 4);
    putLittleEndian (ds64, 0, 4);
    putLittleEndian (ds64, 0, 4);
    const auto ds64Chunk = chunk ("ds64", ds64);

    std::copy_n ("RF64", 4, bytes.begin());
    setLittleEndian (bytes, 4, 0xffffffffu, 4);
    setLittleEndian (bytes, fmtEnd + 4, 0xffffffffu, 4);
    bytes.insert (bytes.begin() + 12, ds64Chunk.begin(), ds64Chunk.end());
    return bytes;
}

Bytes fileBytes (const std::string& name)
{
    std::ifstream in (std::string (GRAVLOK_FUZZ_REGRESSIONS_DIR) + "/impulse_response/" + name, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

struct ChunkCase
{
    const char* name;
    Bytes bytes;
};

std::vector<ChunkCase> chunksLongerThanTheFile()
{
    const Bytes few (24, 1);
    constexpr std::uint32_t gigabytes = 0x7ffffff0u;
    return {
        { "cue chunk", wavWith (chunk ("cue ", few, gigabytes), {}) },
        { "smpl chunk", wavWith (chunk ("smpl", few, gigabytes), {}) },
        { "bext chunk", wavWith (chunk ("bext", few, gigabytes), {}) },
        { "inst chunk", wavWith (chunk ("inst", few, gigabytes), {}) },
        { "LIST chunk", wavWith (chunk ("LIST", { 'I', 'N', 'F', 'O' }, gigabytes), {}) },
        { "cue chunk after the data", wavWith ({}, chunk ("cue ", few, gigabytes)) },
        { "cue chunk of 4 GB", wavWith (chunk ("cue ", few, 0xfffffff0u), {}) },
        { "found by fuzzing: cue chunk", fileBytes ("cue_chunk_longer_than_the_file.wav") },
        { "found by fuzzing: RF64 whose ds64 gives a RIFF length beyond the file, then a bext chunk",
          fileBytes ("rf64_bext_chunk_longer_than_the_file.wav") },
    };
}

// Slot A plays "previous.wav", a 0.5 delta at 48 kHz.
struct PlayingLoader
{
    PlayingLoader()
    {
        loader.setBlend (0.0f);
        loader.loadIRFile (Slot::A, previous);
        loader.prepare ({ 48000.0, 512, 2 });
        playing = waitForImpulseResponse (loader, { delta (0.5f), delta (0.5f) }, 512);
    }

    // The worker puts the name back once it has refused the file.
    bool refusesAndPlaysOn (const Bytes& bytes)
    {
        loader.loadIRFile (Slot::A, folder.write ("claims_too_much.wav", bytes));
        return waitUntil ([&] { return loader.getIRDisplayName (Slot::A) == "previous"; })
               && loader.getIRFilePath (Slot::A) == previous.getFullPathName() && loader.getIRSampleRate (Slot::A) == 48000
               && matches (measureImpulseResponse (loader, 2, 512)[0], delta (0.5f), 1.0e-5f);
    }

    bool loads (const Bytes& bytes)
    {
        loader.loadIRFile (Slot::A, folder.write ("well_formed.wav", bytes));
        return waitUntil ([&] { return loader.getIRSampleRate (Slot::A) == 44100; });
    }

    TempFolder folder;
    juce::File previous = folder.writeWav ("previous.wav", { delta (0.5f) }, 48000);
    DualIRLoader loader;
    bool playing = false;
};

// With the address space capped 1 GiB above what the process uses, a reader that sized a chunk's
// buffer by its declared length could not allocate it. Exits 0 when every file was refused.
[[noreturn]] void refuseEveryFileUnderAnAddressSpaceCap()
{
    PlayingLoader stage;
    capAddressSpace (1ll << 30);
    auto ok = stage.playing;

    for (const auto& [name, bytes] : chunksLongerThanTheFile())
        ok = ok && stage.refusesAndPlaysOn (bytes);

    std::exit (ok ? 0 : 1);
}
} // namespace

TEST (DualIRLoaderChunkLength, aChunkLongerThanTheFileIsRefusedAndThePreviousImpulseResponsePlaysOn)
{
    PlayingLoader stage;
    ASSERT_TRUE (stage.playing);

    for (const auto& [name, bytes] : chunksLongerThanTheFile())
        EXPECT_TRUE (stage.refusesAndPlaysOn (bytes)) << name;
}

// The file's last chunk claims a few bytes more than the file holds: the guard allows no slack.
TEST (DualIRLoaderChunkLength, aChunkClaimingEvenOneToEightBytesTooManyIsRefused)
{
    PlayingLoader stage;
    ASSERT_TRUE (stage.playing);
    const Bytes few (24, 1);

    for (std::uint32_t extra = 1; extra <= 8; ++extra)
        EXPECT_TRUE (stage.refusesAndPlaysOn (wavWith ({}, chunk ("cue ", few, (std::uint32_t) few.size() + extra))))
            << extra << " bytes too many";

    // Claiming exactly what the file holds is no fault.
    EXPECT_TRUE (stage.loads (wavWith ({}, chunk ("cue ", few))));
}

TEST (DualIRLoaderChunkLengthDeathTest, aChunkLongerThanTheFileAllocatesNothingForIt)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (refuseEveryFileUnderAnAddressSpaceCap(), ::testing::ExitedWithCode (0), "");
}

TEST (DualIRLoaderChunkLength, wellFormedMetadataAndDataCutShortAtTheEndStillLoad)
{
    Bytes cue;
    putLittleEndian (cue, 1, 4);

    for (const std::uint32_t field : { 1u, 0u, 0x61746164u, 0u, 0u, 4u })
        putLittleEndian (cue, field, 4);

    Bytes info = { 'I', 'N', 'F', 'O' };
    const auto name = chunk ("INAM", { 'c', 'a', 'b', 0 });
    info.insert (info.end(), name.begin(), name.end());

    const std::vector<ChunkCase> cases {
        { "cue and LIST chunks", wavWith (chunk ("cue ", cue), chunk ("LIST", info)) },
        { "RF64 with its lengths in ds64, and a cue chunk after the data", rf64With (chunk ("cue ", cue)) },
        { "odd data chunk without its pad byte",
          [&]
          {
              auto bytes = wavWith ({}, {}, 32, 63);
              bytes.pop_back();
              return bytes;
          }() },
    };

    for (const auto& [caseName, bytes] : cases)
    {
        PlayingLoader stage;
        ASSERT_TRUE (stage.playing);
        EXPECT_TRUE (stage.loads (bytes)) << caseName;
    }
}

// JUCE parses "axml" and "iXML" chunks as XML, and its parser reads past the end of text that is
// not valid UTF-8. The loader hides those chunks from it: the file loads on its audio alone.
TEST (DualIRLoaderChunkLength, xmlMetadataChunksAreNotParsed)
{
    const Bytes invalidUtf8 = { '<', 'a', '>', 'x', 0xff, 0xff, 0xff };
    const Bytes wellFormed = { '<', 'a', '>', 'x', '<', '/', 'a', '>' };
    const std::vector<ChunkCase> loading {
        { "axml chunk ending in an invalid UTF-8 sequence", wavWith (chunk ("axml", invalidUtf8), {}) },
        { "iXML chunk ending in an invalid UTF-8 sequence", wavWith ({}, chunk ("iXML", invalidUtf8)) },
        { "well-formed axml chunk", wavWith (chunk ("axml", wellFormed), {}) },
    };

    for (const auto& [caseName, bytes] : loading)
    {
        PlayingLoader stage;
        ASSERT_TRUE (stage.playing);
        EXPECT_TRUE (stage.loads (bytes)) << caseName;
    }

    // Found by fuzzing: an axml chunk of invalid UTF-8 in a file without audio, which is refused.
    PlayingLoader stage;
    ASSERT_TRUE (stage.playing);
    EXPECT_TRUE (stage.refusesAndPlaysOn (fileBytes ("axml_chunk_of_invalid_utf8.wav")));
}
