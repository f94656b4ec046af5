#pragma once

namespace amp_dsp::pitch
{

// A second-order section in transposed direct form II, in double precision; the low- and
// high-pass designs are RBJ's bilinear forms.
struct Biquad
{
    static Biquad lowPass (double cutoffHz, double sampleRate, double q) noexcept;
    static Biquad highPass (double cutoffHz, double sampleRate, double q) noexcept;

    double process (double x) noexcept
    {
        const auto y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }

    void reset() noexcept { z1 = z2 = 0.0; }

    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double z1 = 0.0, z2 = 0.0;
};

} // namespace amp_dsp::pitch
