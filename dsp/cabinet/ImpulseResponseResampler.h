#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <optional>

namespace amp_dsp
{

// Brings an impulse response to the processing rate: Kaiser-windowed sinc interpolation in double
// precision (beta 8.5, 32 source samples either side), cut off at 0.96 of the lower Nyquist frequency
// and scaled so that the convolution keeps its gain at any rate, with each channel's mean removed.
class ImpulseResponseResampler
{
public:
    // Returns nothing when shouldStop says so while it runs.
    static std::optional<juce::AudioBuffer<float>> resample (const juce::AudioBuffer<float>& source, double sourceRate,
                                                             double targetRate, const std::function<bool()>& shouldStop = {});

    // Modified Bessel function of the first kind, order 0, by its power series.
    static double besselI0 (double x);
};

} // namespace amp_dsp
