#include "processor/KorvaxAmpProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <memory>

// The processor's whole block (gain, gate, oversampled engine, cabinet, post stage) at 48 kHz in
// blocks of 128, for each oversampler of the bank. The counter "realtime_factor" is seconds of
// audio processed per second of CPU time.
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 128;

// A stand-in for a circuit model: a soft clipper with a coupling high-pass per channel.
class SoftClipEngine : public amp_dsp::AmpEngine
{
public:
    void prepare (const juce::dsp::ProcessSpec& spec) override
    {
        coefficient = static_cast<float> (1.0 - std::exp (-juce::MathConstants<double>::twoPi * 10.0 / spec.sampleRate));
        reset();
    }

    void reset() override { state[0] = state[1] = 0.0f; }
    void setParameter (std::size_t, float) override {}

    void process (juce::dsp::AudioBlock<float>& block) override
    {
        for (size_t channel = 0; channel < std::min<size_t> (block.getNumChannels(), 2); ++channel)
        {
            auto* samples = block.getChannelPointer (channel);

            for (size_t i = 0; i < block.getNumSamples(); ++i)
            {
                const auto clipped = std::tanh (4.0f * samples[i]);
                state[channel] += coefficient * (clipped - state[channel]);
                samples[i] = clipped - state[channel];
            }
        }
    }

    float getSagDb() const override { return 0.0f; }
    const char* getName() const override { return "soft clipper"; }

private:
    float coefficient = 0.0f;
    float state[2] {};
};

// The engines a run can drive; the circuit model joins here once it exists.
enum class EngineKind { none, softClip };

std::unique_ptr<KorvaxAmpProcessor> makeProcessor (EngineKind kind)
{
    if (kind == EngineKind::softClip)
        return std::make_unique<KorvaxAmpProcessor> (std::make_unique<SoftClipEngine>());

    return std::make_unique<KorvaxAmpProcessor>();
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

void processBlockRealTime (benchmark::State& state, EngineKind kind)
{
    static juce::ScopedJuceInitialiser_GUI juceInitialiser;

    const auto entry = static_cast<int> (state.range (0));
    auto processor = makeProcessor (kind);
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

BENCHMARK_CAPTURE (processBlockRealTime, soft_clip_engine, EngineKind::softClip)->DenseRange (0, 5)->ArgName ("entry");
BENCHMARK_CAPTURE (processBlockRealTime, no_engine, EngineKind::none)->Arg (1)->ArgName ("entry");
