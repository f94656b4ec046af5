#include "dsp/cabinet/ImpulseResponseReader.h"

#include "dsp/cabinet/NonFinite.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace amp_dsp
{

namespace
{
constexpr double maximumSourceSeconds = 2.0;
// Above any real recording rate; a header claiming more is taken as corrupt.
constexpr double maximumSourceRate = 384000.0;
// The smallest header a WAV file can have: its data can start no earlier.
constexpr juce::int64 minimumWavHeaderBytes = 44;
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

std::optional<ImpulseResponseReader::ImpulseResponse> ImpulseResponseReader::read (const juce::File& file)
{
    if (! isRegularFile (file))
        return std::nullopt;

    auto stream = std::make_unique<juce::FileInputStream> (file);

    if (! stream->openedOk())
        return std::nullopt;

    return read (std::move (stream));
}

std::optional<ImpulseResponseReader::ImpulseResponse> ImpulseResponseReader::read (std::unique_ptr<juce::InputStream> stream)
{
    if (stream == nullptr)
        return std::nullopt;

    juce::WavAudioFormat format;
    const auto streamBytes = stream->getTotalLength();
    const std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (stream.release(), true));

    if (reader == nullptr || reader->lengthInSamples < 1 || ! (reader->sampleRate > 0.0)
        || reader->sampleRate > maximumSourceRate)
        return std::nullopt;

    // The header's length is not trusted for sizing: it must fit in what the stream holds.
    const auto bytesPerFrame = (juce::int64) std::max (1u, reader->numChannels) * (reader->bitsPerSample / 8);

    if (bytesPerFrame < 1 || reader->lengthInSamples > (streamBytes - minimumWavHeaderBytes) / bytesPerFrame)
        return std::nullopt;

    const auto length = (int) std::min (reader->lengthInSamples, (juce::int64) (maximumSourceSeconds * reader->sampleRate));
    const auto channels = std::clamp ((int) reader->numChannels, 1, 2);

    ImpulseResponse result;
    result.samples.setSize (channels, length);

    if (! reader->read (&result.samples, 0, length, 0, true, channels > 1))
        return std::nullopt;

    for (int c = 0; c < channels; ++c)
    {
        auto* samples = result.samples.getWritePointer (c);

        for (int i = 0; i < length; ++i)
            if (isNonFinite (samples[i]))
                samples[i] = 0.0f;
    }

    result.sourceRate = reader->sampleRate;
    return result;
}

} // namespace amp_dsp
