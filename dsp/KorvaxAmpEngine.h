#pragma once

#include "dsp/AmpEngine.h"
#include "dsp/KorvaxKnobs.h"
#include "dsp/wdf/WdfHighPass.h"
#include "dsp/wdf/WdfPassiveToneStack.h"
#include "dsp/wdf/WdfPowerStage.h"
#include "dsp/wdf/WdfTriodeStage.h"

#include <array>
#include <cstddef>

namespace amp_dsp
{

// The Gravlok amplifier: per channel, three triode stages, the passive tone stack, the master,
// the power stage with supply sag and HF drive, and an output high-pass, all in double precision
// at the oversampled rate.
//
// The two channels are identical circuits run in lockstep on the same smoothed knob values, one
// sample at a time, so they can later be packed into the two lanes of a SIMD register.
class KorvaxAmpEngine final : public AmpEngine
{
public:
    using Param = korvax::Param;
    using enum korvax::Param;

    KorvaxAmpEngine();

    void prepare (const juce::dsp::ProcessSpec& processSpec) override;
    void reset() override;
    void setParameter (std::size_t index, float value) override;
    void process (juce::dsp::AudioBlock<float>& block) override;
    float getSagDb() const override;
    const char* getName() const override;

    // The value a knob has reached on its ramp (what the circuits see on the next sample).
    float getSmoothedValue (Param param) const { return smoothed[param].getCurrentValue(); }

private:
    struct ChannelCircuit
    {
        wdf::WdfTriodeStage stage1, stage2, stage3;
        wdf::WdfPassiveToneStack toneStack;
        wdf::WdfPowerStage powerStage;
        wdf::WdfHighPass outputHighPass { 22.0e-9, 1.0e6 };
    };

    static constexpr std::size_t maxChannels = 2;

    double sampleRate = 48000.0;
    std::array<ChannelCircuit, maxChannels> channels;
    std::array<float, numParams> rawParams = korvax::engineDefaults();
    std::array<juce::SmoothedValue<float>, numParams> smoothed;
};

} // namespace amp_dsp
