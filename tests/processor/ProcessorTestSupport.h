#pragma once

#include "processor/KorvaxAmpProcessor.h"
#include "tests/processor/TestAmpEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>
#include <limits>
#include <memory>
#include <string>

namespace gravlok_test
{

// The cabinet loads its impulse responses on its own thread, so whether a block hears one depends
// on when the load lands. Tests of the rest of the chain that compare outputs sample by sample
// take it out of the signal: bypassed from before preparation, its output is exactly its input.
inline void bypassCabinet (KorvaxAmpProcessor& processor)
{
    processor.apvts.getRawParameterValue ("cab_bypass")->store (1.0f);
}

// Until the cabinet worker has installed the latest request of both slots; false after a bound
// far above any load's time, so that a broken loader fails rather than hangs.
inline bool cabinetsInstalled (KorvaxAmpProcessor& processor)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
    const auto& loader = processor.getIRLoader();

    while (! (loader.isReady (amp_dsp::DualIRLoader::Slot::A) && loader.isReady (amp_dsp::DualIRLoader::Slot::B)))
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;

        juce::Thread::sleep (1);
    }

    return true;
}

// Runs the message loop until every timer of a period up to periodMs that runs now has fired
// since: JUCE fires its timers in the order they fall due, so a timer of that period started now
// falls due after each of them has. A busy machine delivers ticks late; this waits for them.
inline bool messageThreadTimersHaveRun (int periodMs)
{
    struct Counter : private juce::Timer
    {
        explicit Counter (int interval) { startTimer (interval); }
        ~Counter() override { stopTimer(); }
        void timerCallback() override { ++ticks; }
        int ticks = 0;
    } counter (periodMs);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);

    while (counter.ticks < 2)
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}

// A fresh processor starts on a factory preset; tests of the chain's levels run on the layout's
// defaults instead, as a host's "reset to defaults" sets them.
inline void setParametersToDefaults (juce::AudioProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost (parameter->getDefaultValue());
}

// A Korvax processor driving a test engine that the test can still look at, every parameter at
// its default, cabinet bypassed.
struct ProcessorWithTestEngine
{
    ProcessorWithTestEngine()
    {
        auto owned = std::make_unique<TestAmpEngine>();
        engine = owned.get();
        processor = std::make_unique<KorvaxAmpProcessor> (std::move (owned));
        setParametersToDefaults (*processor);
        bypassCabinet (*processor);
    }

    KorvaxAmpProcessor& operator*() { return *processor; }
    KorvaxAmpProcessor* operator->() { return processor.get(); }

    std::unique_ptr<KorvaxAmpProcessor> processor;
    TestAmpEngine* engine = nullptr;
};

// Sets a parameter the way a host does, through its normalised value.
inline void setParameter (juce::AudioProcessorValueTreeState& apvts, const char* id, float rawValue)
{
    auto* parameter = apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (rawValue));
}

// A test signal: a few sines spread over the audible range, the same on every channel, continuing
// from sample `offset`.
inline void fillTestSignal (juce::AudioBuffer<float>& buffer, double sampleRate, float amplitude, int offset = 0)
{
    constexpr double frequencies[] = { 55.0, 440.0, 3100.0, 11000.0, 16500.0 };

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const auto t = static_cast<double> (offset + i) / sampleRate;
        double value = 0.0;

        for (const auto frequency : frequencies)
            value += std::sin (juce::MathConstants<double>::twoPi * frequency * t);

        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            buffer.setSample (channel, i, amplitude * static_cast<float> (value / std::size (frequencies)));
    }
}

inline void fillSine (juce::AudioBuffer<float>& buffer, double frequency, double sampleRate, float amplitude, int offset = 0)
{
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const auto value = amplitude * std::sin (juce::MathConstants<double>::twoPi * frequency * (offset + i) / sampleRate);

        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            buffer.setSample (channel, i, static_cast<float> (value));
    }
}

// Runs `input` through the processor in host blocks of `blockSize` and returns the output.
inline juce::AudioBuffer<float> processInBlocks (juce::AudioProcessor& processor, const juce::AudioBuffer<float>& input,
                                                 int blockSize)
{
    juce::AudioBuffer<float> output (input);
    juce::MidiBuffer midi;

    for (int start = 0; start < output.getNumSamples(); start += blockSize)
    {
        const auto length = std::min (blockSize, output.getNumSamples() - start);
        juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), output.getNumChannels(), start, length);
        processor.processBlock (view, midi);
    }

    return output;
}

inline bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (channel, i)))
                return false;

    return true;
}

inline float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int start = 0)
{
    float largest = 0.0f;

    for (int channel = 0; channel < a.getNumChannels(); ++channel)
        for (int i = start; i < a.getNumSamples(); ++i)
        {
            const auto difference = std::abs (a.getSample (channel, i) - b.getSample (channel, i));

            if (! std::isfinite (difference))
                return std::numeric_limits<float>::infinity();

            largest = std::max (largest, difference);
        }

    return largest;
}

// Writes `file` as a one-channel 24-bit WAV at 48 kHz: 256 samples, an impulse of 0.5 at `delay`.
inline juce::File writeImpulseWav (const juce::File& file, int delay)
{
    juce::AudioBuffer<float> impulse (1, 256);
    impulse.clear();
    impulse.setSample (0, delay, 0.5f);

    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (new juce::FileOutputStream (file), 48000.0, 1, 24, {}, 0));
    writer->writeFromAudioSampleBuffer (impulse, 0, impulse.getNumSamples());
    return file;
}

// A state block in JUCE's binary wrapping around the given XML text.
inline juce::MemoryBlock stateBlockAround (const std::string& xml)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    out.writeInt ((int) xml.size());
    out.write (xml.data(), xml.size());
    out.writeByte (0);
    return block;
}

} // namespace gravlok_test
