#pragma once

#include "dsp/AmpEngine.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>

namespace gravlok_test
{

// A small amp engine for the processor's tests: a soft clipper followed by a 10 Hz coupling
// high-pass, so it has a recursive state like a circuit model, and it records how the processor
// drives it. Like a real engine it neither allocates nor blocks. Its twin records into it, so the
// counts and the prepared spec are those of the model as a whole; `twin` is there to look at.
class TestAmpEngine : public amp_dsp::AmpEngine
{
public:
    TestAmpEngine() = default;
    explicit TestAmpEngine (TestAmpEngine& recordsInto)
        : records (&recordsInto)
    {
    }

    void prepare (const juce::dsp::ProcessSpec& spec) override
    {
        records->preparedSpec = spec;
        ++records->prepareCount;
        couplingCoefficient = couplingCoefficientFor (spec.sampleRate);
        couplingState.fill (0.0f);
        parametersWhenPrepared = parameters;
    }

    void reset() override
    {
        ++records->resetCount;
        couplingState.fill (0.0f);
    }

    void setParameter (std::size_t index, float value) override
    {
        if (index < parameters.size())
            parameters[index] = value;
    }

    void process (juce::dsp::AudioBlock<float>& block) override
    {
        records->largestBlock = std::max (records->largestBlock, block.getNumSamples());

        for (size_t channel = 0; channel < std::min<size_t> (block.getNumChannels(), 2); ++channel)
        {
            auto* samples = block.getChannelPointer (channel);
            auto& state = couplingState[channel];

            for (size_t i = 0; i < block.getNumSamples(); ++i)
            {
                const auto clipped = std::tanh (samples[i]);
                state += couplingCoefficient * (clipped - state);
                samples[i] = clipped - state;
            }
        }

        if (records->emitNaNOnNextBlock && block.getNumSamples() > 0)
        {
            block.setSample (0, static_cast<int> (block.getNumSamples() / 2), std::numeric_limits<float>::quiet_NaN());
            records->emitNaNOnNextBlock = false;
        }
    }

    void copyFirstChannelToSecond() override { couplingState[1] = couplingState[0]; }

    float getSagDb() const override { return records->sagReading; }
    const char* getName() const override { return "Test soft clipper"; }

    std::unique_ptr<amp_dsp::AmpEngine> createTwin() const override
    {
        auto made = std::make_unique<TestAmpEngine> (*records);
        records->twin = made.get();
        return made;
    }

    juce::dsp::ProcessSpec preparedSpec {};
    int prepareCount = 0;
    int resetCount = 0;
    // This instance's own values, not its twin's; and what they were at its latest preparation.
    std::array<float, 7> parameters { -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f };
    std::array<float, 7> parametersWhenPrepared = parameters;
    size_t largestBlock = 0;
    bool emitNaNOnNextBlock = false;
    float sagReading = -1.5f;
    TestAmpEngine* twin = nullptr;

private:
    static float couplingCoefficientFor (double rate)
    {
        return static_cast<float> (1.0 - std::exp (-juce::MathConstants<double>::twoPi * 10.0 / rate));
    }

    TestAmpEngine* records = this;
    float couplingCoefficient = couplingCoefficientFor (48000.0);
    std::array<float, 2> couplingState {};
};

} // namespace gravlok_test
