#include "processor/KorvaxAmpProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <memory>

// The processor's whole block (gain, gate, oversampled engine, cabinet, post stage) at 48 kHz in
// blocks of 128, for each oversampler of the bank, with stereo and with mono input, and once
// without an engine for the cost of the frame itself. The counter "realtime_factor" is seconds
// of audio processed per second of CPU time.
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 128;

enum class Input { stereo, mono };

std::unique_ptr<KorvaxAmpProcessor> makeProcessor (bool withEngine, Input input)
{
    auto processor = withEngine ? std::make_unique<KorvaxAmpProcessor>()
                                : std::make_unique<KorvaxAmpProcessor> (std::unique_ptr<amp_dsp::AmpEngine>());

    // A guitar plugged into one input: the processor copies it to both channels of the chain.
    if (input == Input::mono)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::mono());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        processor->setBusesLayout (layout);
    }

    return processor;
}

void setRawParameter (KorvaxAmpProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// One second of a plucked note: harmonics of 110 Hz under a decaying envelope.
juce::AudioBuffer<float> guitarLikeSignal()
{
    juce::AudioBuffer<float> signal (2, static_cast<int> (sampleRate));

    for (int i = 0; i < signal.getNumSamples(); ++i)
    {
        const auto t = i / sampleRate;
        double value = 0.0;

        for (int harmonic = 1; harmonic <= 8; ++harmonic)
            value += std::sin (juce::MathConstants<double>::twoPi * 110.0 * harmonic * t) / harmonic;

        const auto sample = static_cast<float> (0.3 * std::exp (-3.0 * t) * value);
        signal.setSample (0, i, sample);
        signal.setSample (1, i, sample);
    }

    return signal;
}

void processBlockRealTime (benchmark::State& state, bool withEngine, Input input)
{
    static juce::ScopedJuceInitialiser_GUI juceInitialiser;

    const auto entry = static_cast<int> (state.range (0));
    auto processor = makeProcessor (withEngine, input);
    setRawParameter (*processor, "os_mode", static_cast<float> (entry / 3));
    setRawParameter (*processor, "os_factor", static_cast<float> (entry % 3));
    setRawParameter (*processor, "gate_threshold", -60.0f);
    processor->prepareToPlay (sampleRate, blockSize);

    const auto source = guitarLikeSignal();
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    int position = 0;

    for (auto _ : state)
    {
        for (int channel = 0; channel < 2; ++channel)
            buffer.copyFrom (channel, 0, source, channel, position, blockSize);

        processor->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();

        position += blockSize;

        if (position + blockSize > source.getNumSamples())
            position = 0;
    }

    state.counters["realtime_factor"] = benchmark::Counter (blockSize / sampleRate, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["latency_samples"] = processor->getLatencySamples();
}
} // namespace

BENCHMARK_CAPTURE (processBlockRealTime, stereo, true, Input::stereo)->DenseRange (0, 5)->ArgName ("entry");
BENCHMARK_CAPTURE (processBlockRealTime, mono_input, true, Input::mono)->DenseRange (0, 5)->ArgName ("entry");
BENCHMARK_CAPTURE (processBlockRealTime, no_engine, false, Input::stereo)->Arg (1)->ArgName ("entry");
