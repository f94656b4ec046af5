#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <vector>

namespace gravlok_test
{

// The first channel of a WAV fixture (a DI), or nothing when it cannot be read: the test's own
// length check then says which file is missing.
inline juce::AudioBuffer<float> readWavFixture (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
    juce::AudioBuffer<float> samples;

    if (reader != nullptr)
    {
        samples.setSize (1, static_cast<int> (reader->lengthInSamples));
        reader->read (&samples, 0, samples.getNumSamples(), 0, true, false);
    }

    return samples;
}

inline std::vector<float> readWavFixtureSamples (const juce::File& file)
{
    const auto samples = readWavFixture (file);
    return samples.getNumSamples() > 0
               ? std::vector<float> (samples.getReadPointer (0), samples.getReadPointer (0) + samples.getNumSamples())
               : std::vector<float> {};
}

} // namespace gravlok_test
