#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace gravlok_bench
{

// One second of a plucked note: harmonics of 110 Hz under a decaying envelope; with differing
// channels the second one plays 165 Hz.
inline juce::AudioBuffer<float> pluckedNote (double sampleRate, bool differingChannels)
{
    juce::AudioBuffer<float> signal (2, static_cast<int> (sampleRate));

    for (int i = 0; i < signal.getNumSamples(); ++i)
    {
        const auto t = i / sampleRate;
        const auto pluck = [t] (double fundamental)
        {
            double value = 0.0;
            for (int harmonic = 1; harmonic <= 8; ++harmonic)
                value += std::sin (juce::MathConstants<double>::twoPi * fundamental * harmonic * t) / harmonic;
            return static_cast<float> (0.3 * std::exp (-3.0 * t) * value);
        };
        const auto sample = pluck (110.0);
        signal.setSample (0, i, sample);
        signal.setSample (1, i, differingChannels ? pluck (165.0) : sample);
    }

    return signal;
}

} // namespace gravlok_bench
