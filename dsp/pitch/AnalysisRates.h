#pragma once

namespace amp_dsp::pitch
{

inline constexpr double pi = 3.14159265358979323846;

// The fundamentals the detector reads: a bass's low B (30.87 Hz) with a margin, up to the top of a
// guitar's neck.
inline constexpr double lowestFrequencyHz = 25.0;
inline constexpr double highestFrequencyHz = 1600.0;

// The input's rate and the rate the coarse stage and the chord check work at, after decimation.
struct AnalysisRates
{
    static constexpr int maxDecimation = 20; // enough to bring 192 kHz down to about 11 kHz

    // sampleRate must be positive; the detector replaces an unusable one before it gets here.
    static AnalysisRates forSampleRate (double sampleRate) noexcept;

    double rate = 48000.0;
    int decimation = 4;
    double decimatedRate = 12000.0;
};

} // namespace amp_dsp::pitch
