#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace gravlok_test
{

// A WAV file as JUCE reads it; null channels when it cannot.
inline std::unique_ptr<juce::AudioBuffer<float>> readWav (const juce::File& file, double* sampleRate = nullptr)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));

    if (reader == nullptr)
        return nullptr;

    auto buffer = std::make_unique<juce::AudioBuffer<float>> (static_cast<int> (reader->numChannels),
                                                              static_cast<int> (reader->lengthInSamples));
    reader->read (buffer.get(), 0, buffer->getNumSamples(), 0, true, true);

    if (sampleRate != nullptr)
        *sampleRate = reader->sampleRate;

    return buffer;
}

// A guitar-like DI: a decaying tone with a little of its octave, a function of the sample index alone.
inline float diSample (juce::int64 index, int channel)
{
    const auto t = static_cast<double> (index) / 48000.0;
    const auto envelope = std::exp (-3.0 * std::fmod (t, 0.5));
    return static_cast<float> (0.4 * envelope
                               * (std::sin (2.0 * juce::MathConstants<double>::pi * (110.0 + 55.0 * channel) * t)
                                  + 0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t)));
}

} // namespace gravlok_test
