#include "dsp/cabinet/ImpulseResponseReader.h"

#include "dsp/common/NonFinite.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace amp_dsp
{

namespace
{
// Above any real recording rate; a header claiming more is taken as corrupt.
constexpr double maximumSourceRate = 384000.0;
// The smallest header a WAV file can have: its data can start no earlier.
constexpr juce::int64 minimumWavHeaderBytes = 44;

juce::uint32 chunkName (const char* name)
{
    return juce::ByteOrder::littleEndianInt (name);
}

// The metadata chunks JUCE's WAV reader parses as XML.
bool isXmlChunk (juce::uint32 type)
{
    return type == chunkName ("axml") || type == chunkName ("iXML");
}

// What the walk over a file's chunks found.
struct ChunkWalk
{
    // Where the XML chunks' names are.
    std::vector<juce::int64> xmlChunkNames;
    // A format chunk with at least one channel and a rate: a file JUCE refuses despite one is in
    // an encoding it does not decode.
    bool hasSoundFormat = false;
};

// Whether the stream starts as a WAVE file does; leaves the stream anywhere.
bool hasWaveHeader (juce::InputStream& stream)
{
    const auto riffType = stream.readInt();
    stream.readInt();
    return (riffType == (int) chunkName ("RIFF") || riffType == (int) chunkName ("RF64"))
           && stream.readInt() == (int) chunkName ("WAVE");
}

// JUCE's WAV reader allocates and walks each metadata chunk ("cue ", "smpl", "bext", "LIST", ...)
// by the length its header declares, before anything else can look at the file: a few bytes
// declaring a chunk of gigabytes make it allocate that much and then list cue points for minutes.
// Such a file is refused before JUCE reads it: walking the chunks as JUCE does, every chunk but the
// sample data must lie within the stream (the sample data's length is checked against the stream
// once the header is read). JUCE takes an RF64 file's lengths from a "ds64" chunk right after
// "WAVE", and reads no chunks at all without one.
// Returns nothing for a file to refuse.
std::optional<ChunkWalk> walkChunks (juce::InputStream& stream)
{
    ChunkWalk walk;
    const auto total = stream.getTotalLength();
    const auto riffType = stream.readInt();
    const auto isRF64 = riffType == (int) chunkName ("RF64");
    const auto riffSize = (juce::uint64) (juce::uint32) stream.readInt();

    if ((! isRF64 && riffType != (int) chunkName ("RIFF")) || stream.readInt() != (int) chunkName ("WAVE"))
        return walk;

    auto end = std::min ((juce::uint64) total, riffSize + 8);
    juce::int64 rf64DataLength = 0;

    if (isRF64)
    {
        const auto ds64Type = stream.readInt();
        const auto ds64Length = (juce::uint32) stream.readInt();

        if (ds64Type != (int) chunkName ("ds64") || ds64Length < 28)
            return walk;

        const auto afterDs64 = stream.getPosition() + ds64Length + (ds64Length & 1);
        end = std::min ((juce::uint64) total, (juce::uint64) stream.readInt64() + 8);
        rf64DataLength = std::min (stream.readInt64(), total);

        if (! stream.setPosition (afterDs64))
            return walk;
    }

    for (auto position = stream.getPosition(); (juce::uint64) position < end && position + 8 <= total;)
    {
        const auto type = (juce::uint32) stream.readInt();
        auto length = (juce::int64) (juce::uint32) stream.readInt();

        if (type == chunkName ("data"))
        {
            if (isRF64 && rf64DataLength > 0)
                length = rf64DataLength;
        }
        else if (position + 8 + length > total)
        {
            return std::nullopt;
        }
        else if (isXmlChunk (type))
        {
            walk.xmlChunkNames.push_back (position);
        }
        else if (type == chunkName ("fmt ") && length >= 16)
        {
            stream.readShort(); // the encoding's tag
            const auto channels = stream.readShort();
            const auto rate = stream.readInt();
            walk.hasSoundFormat = channels != 0 && rate != 0;
        }

        position += 8 + length + (length & 1);

        if (! stream.setPosition (position))
            break;
    }

    return walk;
}

// The file as JUCE's reader gets it: the XML chunks renamed "JUNK", so that it skips them. An
// impulse response needs none of their metadata, and JUCE's XML parser reads past the end of text
// that is not valid UTF-8, which a downloaded file may well carry there.
class XmlChunksHiddenStream final : public juce::InputStream
{
public:
    XmlChunksHiddenStream (std::unique_ptr<juce::InputStream> source, std::vector<juce::int64> chunkNames)
        : stream (std::move (source)),
          hiddenNames (std::move (chunkNames))
    {
    }

    juce::int64 getTotalLength() override { return stream->getTotalLength(); }
    bool isExhausted() override { return stream->isExhausted(); }
    juce::int64 getPosition() override { return stream->getPosition(); }
    bool setPosition (juce::int64 position) override { return stream->setPosition (position); }

    int read (void* destination, int maxBytes) override
    {
        const auto start = stream->getPosition();
        const auto count = stream->read (destination, maxBytes);
        auto* bytes = static_cast<char*> (destination);

        for (const auto name : hiddenNames)
            for (juce::int64 i = std::max (name, start); i < std::min (name + 4, start + count); ++i)
                bytes[i - start] = "JUNK"[i - name];

        return count;
    }

private:
    std::unique_ptr<juce::InputStream> stream;
    std::vector<juce::int64> hiddenNames;
};

} // namespace

bool ImpulseResponseReader::isRegularFile (const juce::File& file)
{
    std::error_code error;
#if JUCE_WINDOWS
    const std::filesystem::path path (file.getFullPathName().toWideCharPointer());
#else
    const std::filesystem::path path (file.getFullPathName().toStdString());
#endif
    return std::filesystem::is_regular_file (path, error);
}

ImpulseResponseReader::Result ImpulseResponseReader::read (const juce::File& file)
{
    if (! isRegularFile (file))
        return {};

    auto stream = std::make_unique<juce::FileInputStream> (file);

    if (! stream->openedOk())
        return {};

    return read (std::move (stream));
}

ImpulseResponseReader::Result ImpulseResponseReader::read (std::unique_ptr<juce::InputStream> stream)
{
    const auto refused = [] (Refusal refusal) { return Result { std::nullopt, refusal }; };

    if (stream == nullptr)
        return refused (Refusal::unreadable);

    juce::WavAudioFormat format;
    const auto streamBytes = stream->getTotalLength();

    if (streamBytes == 0)
        return refused (Refusal::empty);

    if (! hasWaveHeader (*stream) || ! stream->setPosition (0))
        return refused (Refusal::notWav);

    auto walk = walkChunks (*stream);

    if (! walk.has_value() || ! stream->setPosition (0))
        return refused (Refusal::unreadable);

    const auto hasSoundFormat = walk->hasSoundFormat;
    const std::unique_ptr<juce::AudioFormatReader> reader (
        format.createReaderFor (new XmlChunksHiddenStream (std::move (stream), std::move (walk->xmlChunkNames)), true));

    if (reader == nullptr)
        return refused (hasSoundFormat ? Refusal::unsupportedEncoding : Refusal::unreadable);

    if (! (reader->sampleRate > 0.0) || reader->sampleRate > maximumSourceRate)
        return refused (Refusal::unreadable);

    if (reader->lengthInSamples < 1)
        return refused (Refusal::noSamples);

    // The header's length is not trusted for sizing: it must fit in what the stream holds.
    const auto bytesPerFrame = (juce::int64) std::max (1u, reader->numChannels) * (reader->bitsPerSample / 8);

    if (bytesPerFrame < 1 || reader->lengthInSamples > (streamBytes - minimumWavHeaderBytes) / bytesPerFrame)
        return refused (Refusal::unreadable);

    const auto length = (int) std::min (reader->lengthInSamples, (juce::int64) (maximumSeconds * reader->sampleRate));
    const auto channels = std::clamp ((int) reader->numChannels, 1, 2);

    ImpulseResponse result;
    result.samples.setSize (channels, length);

    if (! reader->read (&result.samples, 0, length, 0, true, channels > 1))
        return refused (Refusal::unreadable);

    for (int c = 0; c < channels; ++c)
    {
        auto* samples = result.samples.getWritePointer (c);

        for (int i = 0; i < length; ++i)
            if (isNonFinite (samples[i]))
                samples[i] = 0.0f;
    }

    result.sourceRate = reader->sampleRate;
    result.cut = length < reader->lengthInSamples;
    return { std::move (result) };
}

} // namespace amp_dsp
