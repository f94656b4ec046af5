#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <memory>
#include <optional>

namespace amp_dsp
{

// Reads an impulse response from WAV data: at most two seconds of it, its first two channels,
// with infinite and NaN samples made 0. Headers whose sizes or rates cannot be true are refused
// before anything is allocated for them.
class ImpulseResponseReader
{
public:
    // The longest part of a source that is kept.
    static constexpr double maximumSeconds = 2.0;

    struct ImpulseResponse
    {
        juce::AudioBuffer<float> samples;
        double sourceRate = 0.0;
        // The source was longer than maximumSeconds and lost its end.
        bool cut = false;
    };

    // Why a source was not read, as the player can act on it.
    enum class Refusal
    {
        empty, // no bytes at all
        notWav, // no RIFF or RF64 header of a WAVE file
        unsupportedEncoding, // a WAVE file whose sample encoding the reader does not decode
        noSamples, // a readable WAVE file without a single sample frame
        unreadable // cannot be opened, or damaged: sizes, rate or data that cannot be true
    };

    // The response, or why there is none.
    struct Result
    {
        std::optional<ImpulseResponse> response;
        Refusal refusal = Refusal::unreadable;

        explicit operator bool() const { return response.has_value(); }
    };

    // Refused as unreadable unless the file is a regular file (a FIFO or a device would block
    // the reader).
    static Result read (const juce::File& file);
    // The same from any stream, for instance bytes in memory.
    static Result read (std::unique_ptr<juce::InputStream> stream);

    // A regular file, as opposed to a folder, a FIFO, a device or nothing at all.
    static bool isRegularFile (const juce::File& file);
};

} // namespace amp_dsp
