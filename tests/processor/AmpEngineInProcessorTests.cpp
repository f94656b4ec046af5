/*
 * Drives a whole KorvaxAmpProcessor with synthetic signals and judges the amp engine purely from
 * its output and its published sag reading. Parameters are set through the processor's parameter
 * tree, and prepareToPlay comes before any audio. One test sweeps knobs to their limits, one
 * compares spectra across oversampling factors, and one follows sag through load and silence. The
 * sine tests share sineThrough, and the spectral one passes its output to inharmonicEnergyRatio.
 */
#include "tests/processor/ProcessorTestSupport.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{
// Used for prepareToPlay, for generating signals and for converting FFT bins to hertz. These must
// agree, or the harmonics would be looked for at the wrong frequencies.
constexpr double hostRate = 48000.0;
constexpr int blockSize = 128;

juce::AudioBuffer<float> sineThrough (KorvaxAmpProcessor& processor, double frequency, float amplitude, int length)
{
    juce::AudioBuffer<float> input (2, length);
    gravlok_test::fillSine (input, frequency, hostRate, amplitude);
    return gravlok_test::processInBlocks (processor, input, blockSize);
}

// Energy of what lies between the harmonics of `fundamental`, relative to the whole output:
// the aliases of harmonics that the oversampler failed to remove before folding back.
double inharmonicEnergyRatio (const float* signal, double fundamental)
{
    constexpr int order = 15;
    constexpr int size = 1 << order;
    juce::dsp::FFT fft (order);
    // Normalisation is off because a constant gain cancels in the returned ratio.
    juce::dsp::WindowingFunction<float> window (size, juce::dsp::WindowingFunction<float>::blackmanHarris, false);

    // The frequency-only transform works in place and needs twice the FFT size as workspace; the
    // magnitudes end up in the first half.
    std::vector<float> data (2 * size, 0.0f);
    std::copy (signal, signal + size, data.begin());
    window.multiplyWithWindowingTable (data.data(), size);
    fft.performFrequencyOnlyForwardTransform (data.data());

    const auto binHz = hostRate / size;
    double inharmonic = 0.0, total = 0.0;

    // A bin is about 1.46 Hz wide, so the sum starts at bin 27, keeping DC and its window leakage
    // out of both totals.
    for (int bin = static_cast<int> (40.0 / binHz); bin < size / 2; ++bin)
    {
        const auto frequency = bin * binHz;
        const auto nearestHarmonic = std::round (frequency / fundamental) * fundamental;
        const auto energy = static_cast<double> (data[static_cast<size_t> (bin)]) * data[static_cast<size_t> (bin)];

        total += energy;
        // The window spreads each harmonic over several bins, so anything within 8 bins, about
        // 11.7 Hz, still counts as harmonic.
        if (std::abs (frequency - nearestHarmonic) > 8.0 * binHz)
            inharmonic += energy;
    }

    return inharmonic / total;
}
} // namespace

// The post stage turns non-finite samples into 0, so an engine that blew up would pass a
// finiteness check as silence: the output must also be audible and stay below +40 dBFS.
TEST (AmpEngineInProcessor, OutputStaysFiniteAudibleAndBoundedForEveryKnobAtItsExtremesAndEveryOversampler)
{
    constexpr float silenceBelow = 1.0e-4f; // -80 dBFS
    constexpr float saneBound = 100.0f; // +40 dBFS

    struct Knob
    {
        const char* id;
        float low, high;
    };
    const Knob knobs[] = { { "kx_gain", 0, 10 },     { "kx_bass", 0, 10 },   { "kx_middle", 0, 10 },      { "kx_treble", 0, 10 },
                           { "kx_hf_drive", 0, 10 }, { "kx_master", 0, 10 }, { "kx_master_bypass", 0, 1 } };

    for (int mode = 0; mode < 2; ++mode)
        for (int factor = 0; factor < 3; ++factor)
        {
            KorvaxAmpProcessor processor;
            gravlok_test::setParameter (processor.apvts, "os_mode", static_cast<float> (mode));
            gravlok_test::setParameter (processor.apvts, "os_factor", static_cast<float> (factor));
            gravlok_test::setParameter (processor.apvts, "input_gain", 24.0f);
            processor.prepareToPlay (hostRate, blockSize);

            juce::AudioBuffer<float> buffer (2, blockSize);
            int offset = 0;

            // A knob keeps its high value once its turn is over, so later knobs are swept with the
            // earlier ones at maximum.
            for (const auto& knob : knobs)
                for (const auto value : { knob.low, knob.high })
                {
                    gravlok_test::setParameter (processor.apvts, knob.id, value);
                    float peak = 0.0f;

                    // Eight blocks are 1024 samples, about 21 ms per setting. The offset is never
                    // reset between settings, so the test signal carries on from block to block.
                    for (int block = 0; block < 8; ++block, offset += blockSize)
                    {
                        // processBlock overwrites the buffer with its output, so the input has to
                        // be written again for each block.
                        gravlok_test::fillTestSignal (buffer, hostRate, 1.0f, offset);
                        juce::MidiBuffer midi;
                        processor.processBlock (buffer, midi);
                        ASSERT_TRUE (gravlok_test::allFinite (buffer))
                            << knob.id << " = " << value << ", mode " << mode << ", factor " << factor;
                        peak = std::max (peak, buffer.getMagnitude (0, blockSize));
                    }

                    EXPECT_GT (peak, silenceBelow) << knob.id << " = " << value << ", mode " << mode << ", factor " << factor;
                    EXPECT_LT (peak, saneBound) << knob.id << " = " << value << ", mode " << mode << ", factor " << factor;
                }
        }
}

TEST (AmpEngineInProcessor, AliasingFallsAsTheOversamplingFactorRises)
{
    // 48000 / 2917 is not whole, so harmonics above Nyquist fold back between the harmonics.
    constexpr double frequency = 2917.0;
    double ratios[3] {};

    for (int factor = 0; factor < 3; ++factor)
    {
        KorvaxAmpProcessor processor;
        gravlok_test::setParameter (processor.apvts, "kx_gain", 10.0f);
        gravlok_test::setParameter (processor.apvts, "os_factor", static_cast<float> (factor));
        processor.prepareToPlay (hostRate, blockSize);
        // A slot without its cabinet yet passes the amp's aliases unfiltered.
        ASSERT_TRUE (gravlok_test::cabinetsInstalled (processor)) << "factor " << factor;

        // The first 8192 samples, about 171 ms, are left out of the analysis, since a start-up
        // transient would spread energy between the harmonics and look like aliasing.
        const auto out = sineThrough (processor, frequency, 0.25f, 8192 + (1 << 15));
        ratios[factor] = inharmonicEnergyRatio (out.getReadPointer (0) + 8192, frequency);
    }

    std::printf ("energy between the harmonics of 2917 Hz: 2x %.1f dB, 4x %.1f dB, 8x %.1f dB\n", 10.0 * std::log10 (ratios[0]),
                 10.0 * std::log10 (ratios[1]), 10.0 * std::log10 (ratios[2]));
    EXPECT_LT (ratios[1], ratios[0]);
    EXPECT_LT (ratios[2], ratios[1]);
}

TEST (AmpEngineInProcessor, PublishesTheEngineSagAfterEveryBlock)
{
    KorvaxAmpProcessor processor;
    processor.prepareToPlay (hostRate, blockSize);
    // No block has been processed yet, so the reading must be exactly zero.
    EXPECT_EQ (processor.getSagDb(), 0.0f);

    sineThrough (processor, 110.0, 1.0f, 48000);
    const auto underLoad = processor.getSagDb();
    EXPECT_LT (underLoad, -0.5f);
    // The floor is about -5.19 dB, with a small allowance for float rounding.
    EXPECT_GE (underLoad, 20.0f * std::log10 (0.55f) - 1.0e-4f);

    // The same processor continues with its loaded state, so one second of silence must raise the
    // reading above the loaded value, though not necessarily back to 0 dB.
    sineThrough (processor, 110.0, 0.0f, 48000);
    EXPECT_GT (processor.getSagDb(), underLoad) << "the supply should recover in silence";
}
