#include "bench/PluckedNote.h"
#include "dsp/KorvaxAmpEngine.h"
#include "processor/KorvaxAmpProcessor.h"
#include "processor/OversampledEngine.h"
#include "tools/render/CabinetLoads.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

// The processor's whole block (gain, gate, oversampled engine, cabinet with the default stock
// cabinets, post stage) at 44.1 and 48 kHz, in blocks of 64, 128 and 512, for each oversampler
// of the bank, with stereo and with mono input, and once without an engine for the cost of the
// frame itself. The counter "realtime_factor" is seconds of audio processed per second of CPU
// time. Arguments: rate, block, entry (os_mode * 3 + os_factor).
namespace
{

// stereo: the same signal in both channels (a mono guitar on a stereo track); stereoDiffering:
// the second channel a fifth higher; mono: a mono input bus.
enum class Input
{
    stereo,
    stereoDiffering,
    mono
};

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

// The buffer's next block of the looped source, one channel of the source per channel of the buffer.
void copyNextBlock (const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& buffer, int& position)
{
    const auto blockSize = buffer.getNumSamples();

    if (position + blockSize > source.getNumSamples())
        position = 0;

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        buffer.copyFrom (channel, 0, source, channel, position, blockSize);

    position += blockSize;
}

void processBlockRealTime (benchmark::State& state, bool withEngine, Input input)
{
    const auto sampleRate = static_cast<double> (state.range (0));
    const auto blockSize = static_cast<int> (state.range (1));
    const auto entry = static_cast<int> (state.range (2));
    auto processor = makeProcessor (withEngine, input);
    setRawParameter (*processor, "os_mode", static_cast<float> (entry / 3));
    setRawParameter (*processor, "os_factor", static_cast<float> (entry % 3));
    setRawParameter (*processor, "gate_threshold", -60.0f);
    processor->prepareToPlay (sampleRate, blockSize);

    // Until the cabinet worker has installed the stock cabinets the slots pass audio through
    // without convolving it; measure the chain as it plays.
    const std::atomic<bool> neverCancelled { false };
    const auto loads = gravlok_render::waitForCabinetLoads (processor->getIRLoader(), std::chrono::seconds (30), neverCancelled);

    if (loads.outcome != gravlok_render::CabinetLoadOutcome::loaded)
    {
        state.SkipWithError ("the stock cabinets did not load");
        return;
    }

    const auto source = gravlok_bench::pluckedNote (sampleRate, input == Input::stereoDiffering);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    int position = 0;

    for (auto _ : state)
    {
        copyNextBlock (source, buffer, position);

        processor->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    state.counters["realtime_factor"] =
        benchmark::Counter (blockSize / sampleRate, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["latency_samples"] = processor->getLatencySamples();
}

// The whole block at 48 kHz, 4x, with eight mappings, as an expression pedal sweeps the gain:
// with a control change on every sample ("dense", the MIDI buffer filled beforehand), as a host
// automating the gain sets it once a block ("automated"), and with the gain still ("none").
// Argument: block.
enum class Pedal
{
    none,
    dense,
    automated
};

void processBlockWithPedal (benchmark::State& state, Pedal pedal)
{
    const auto blockSize = static_cast<int> (state.range (0));
    constexpr double sampleRate = 48000.0;
    auto processor = makeProcessor (true, Input::stereo);
    using Mode = amp_ui::MidiMapping::Mode;
    std::vector<amp_ui::MidiMapping> mappings { { 0, 11, "kx_gain", 2.0f, 8.0f, Mode::absolute } };

    for (const auto* id : { "kx_bass", "kx_middle", "kx_treble", "kx_master", "input_gain", "post_lpf" })
        mappings.push_back (processor->getMidiControl().defaultMappingFor (id, 1, 20 + static_cast<int> (mappings.size())));

    mappings.push_back ({ 0, 64, "kx_master_bypass", 0.0f, 1.0f, Mode::toggle });
    processor->getMidiControl().setMappings (mappings);
    setRawParameter (*processor, "gate_threshold", -60.0f);
    processor->prepareToPlay (sampleRate, blockSize);

    const std::atomic<bool> neverCancelled { false };

    if (gravlok_render::waitForCabinetLoads (processor->getIRLoader(), std::chrono::seconds (30), neverCancelled).outcome
        != gravlok_render::CabinetLoadOutcome::loaded)
    {
        state.SkipWithError ("the stock cabinets did not load");
        return;
    }

    const auto source = gravlok_bench::pluckedNote (sampleRate, false);
    juce::AudioBuffer<float> buffer (2, blockSize);
    // Up and down the pedal's travel, a step a sample, each block of the cycle ending elsewhere so
    // that the gain moves on every block, as it does under automation.
    std::vector<juce::MidiBuffer> sweeps (pedal == Pedal::dense ? 16 : 1);

    for (size_t cycle = 0; pedal == Pedal::dense && cycle < sweeps.size(); ++cycle)
        for (int i = 0; i < blockSize; ++i)
            sweeps[cycle].addEvent (
                juce::MidiMessage::controllerEvent (1, 11, std::abs ((i + static_cast<int> (cycle) * 37) % 254 - 127)), i);

    auto* gain = processor->apvts.getParameter ("kx_gain");
    int position = 0;
    int step = 0;

    for (auto _ : state)
    {
        copyNextBlock (source, buffer, position);

        if (pedal == Pedal::automated)
            gain->setValueNotifyingHost (static_cast<float> (std::abs (step % 254 - 127)) / 127.0f);

        processor->processBlock (buffer, sweeps[static_cast<size_t> (step) % sweeps.size()]);
        ++step;
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    state.counters["realtime_factor"] =
        benchmark::Counter (blockSize / sampleRate, benchmark::Counter::kIsIterationInvariantRate);
}

// The oversampled engine alone at 48 kHz in blocks of 128 on a mono guitar, between 4x and the
// entry given (os_mode * 3 + os_factor): steady on 4x, or with a new switch as soon as each
// crossfade ends, so that every block runs both paths (and the switches' re-preparations).
void engineStageAcrossSwitches (benchmark::State& state, bool keepSwitching)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 128;
    const auto entry = static_cast<int32_t> (state.range (0));
    amp_dsp::OversampledEngine stage (std::make_unique<amp_dsp::KorvaxAmpEngine>());
    stage.prepare ({ sampleRate, blockSize, 1 });

    const auto source = gravlok_bench::pluckedNote (sampleRate, false);
    juce::AudioBuffer<float> buffer (1, blockSize);
    int position = 0;
    bool onEntry = false;

    for (auto _ : state)
    {
        if (keepSwitching && ! stage.isCrossfading())
        {
            onEntry = ! onEntry;
            stage.requestModeIndex (onEntry ? entry / 3 : 0);
            stage.requestFactorIndex (onEntry ? entry % 3 : 1);
            stage.applyRequestedChoice();
        }

        copyNextBlock (source, buffer, position);
        stage.process (juce::dsp::AudioBlock<float> (buffer));
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    state.counters["realtime_factor"] =
        benchmark::Counter (blockSize / sampleRate, benchmark::Counter::kIsIterationInvariantRate);
}

// The oversampled engine alone at 48 kHz in blocks of 128 at 4x IIR on the plucked note: one
// channel, two the same (only the first is filtered and computed) or two differing.
void engineStage (benchmark::State& state, Input input)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 128;
    const int numChannels = input == Input::mono ? 1 : 2;
    amp_dsp::OversampledEngine stage (std::make_unique<amp_dsp::KorvaxAmpEngine>());
    stage.prepare ({ sampleRate, blockSize, static_cast<juce::uint32> (numChannels) });

    const auto source = gravlok_bench::pluckedNote (sampleRate, input == Input::stereoDiffering);
    juce::AudioBuffer<float> buffer (numChannels, blockSize);
    int position = 0;
    const juce::ScopedNoDenormals noDenormals;

    for (auto _ : state)
    {
        copyNextBlock (source, buffer, position);
        stage.process (juce::dsp::AudioBlock<float> (buffer));
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    state.counters["realtime_factor"] =
        benchmark::Counter (blockSize / sampleRate, benchmark::Counter::kIsIterationInvariantRate);
}
} // namespace

BENCHMARK_CAPTURE (engineStage, mono, Input::mono);
BENCHMARK_CAPTURE (engineStage, stereo_identical, Input::stereo);
BENCHMARK_CAPTURE (engineStage, stereo_differing, Input::stereoDiffering);
BENCHMARK_CAPTURE (engineStageAcrossSwitches, steady, false)->Arg (1)->ArgName ("entry");
BENCHMARK_CAPTURE (engineStageAcrossSwitches, always_crossfading, true)->DenseRange (0, 5, 1)->ArgName ("entry");

BENCHMARK_CAPTURE (processBlockRealTime, stereo, true, Input::stereo)
    ->ArgsProduct ({ { 44100, 48000 }, { 64, 128, 512 }, benchmark::CreateDenseRange (0, 5, 1) })
    ->ArgNames ({ "rate", "block", "entry" });
BENCHMARK_CAPTURE (processBlockRealTime, stereo_differing, true, Input::stereoDiffering)
    ->ArgsProduct ({ { 44100, 48000 }, { 64, 128, 512 }, benchmark::CreateDenseRange (0, 5, 1) })
    ->ArgNames ({ "rate", "block", "entry" });
BENCHMARK_CAPTURE (processBlockRealTime, mono_input, true, Input::mono)
    ->ArgsProduct ({ { 44100, 48000 }, { 64, 128, 512 }, benchmark::CreateDenseRange (0, 5, 1) })
    ->ArgNames ({ "rate", "block", "entry" });
BENCHMARK_CAPTURE (processBlockWithPedal, none, Pedal::none)->Arg (64)->Arg (128)->Arg (512)->ArgName ("block");
BENCHMARK_CAPTURE (processBlockWithPedal, automated, Pedal::automated)->Arg (64)->Arg (128)->Arg (512)->ArgName ("block");
BENCHMARK_CAPTURE (processBlockWithPedal, dense, Pedal::dense)->Arg (64)->Arg (128)->Arg (512)->ArgName ("block");
BENCHMARK_CAPTURE (processBlockRealTime, no_engine, false, Input::stereo)
    ->Args ({ 48000, 128, 1 })
    ->ArgNames ({ "rate", "block", "entry" });

// JUCE is shut down before the process exits: a function-static initialiser would be destroyed
// after the statics it depends on and crash at exit.
int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
