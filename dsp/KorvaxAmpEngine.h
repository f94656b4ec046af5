#pragma once

#include "dsp/AmpEngine.h"
#include "dsp/KorvaxKnobs.h"
#include "dsp/common/AudioDefaults.h"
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
// The two channels are identical circuits run in lockstep on the same smoothed knob values. While
// both carry the same samples from the same state (a mono guitar copied to both), only channel 0
// is computed and its output copied, which is exact; the moment the inputs differ, channel 1
// takes over channel 0's state and goes on by itself. The fast engine runs two differing channels
// through one circuit in the two lanes of a register (dsp/wdf/elements/Lanes.h), each lane with
// the result its channel would have alone.
class KorvaxAmpEngine final : public AmpEngine
{
public:
    // fast: bounded approximations of exp, log, tanh and pow, and the linear networks through
    // coefficients collapsed from their adaptors (dsp/wdf/elements/MathPolicy.h); exact: the
    // standard library's functions and every network element by element, the reference the
    // fast engine is tested against.
    enum class Precision
    {
        fast,
        exact
    };

    using Param = korvax::Param;
    using enum korvax::Param;

    // wider: where the processor has AVX2 and FMA the fast engine uses them (fused multiply-adds
    // round once where a multiply and an add round twice); baseline keeps it to the x86-64
    // baseline, as on any other processor.
    enum class Instructions
    {
        wider,
        baseline
    };

    explicit KorvaxAmpEngine (Precision mathPrecision = Precision::fast, Instructions instructions = Instructions::wider);

    void prepare (const juce::dsp::ProcessSpec& processSpec) override;
    void reset() override;
    void setParameter (std::size_t index, float value) override;
    void process (juce::dsp::AudioBlock<float>& block) override;
    void copyFirstChannelToSecond() override;
    float getSagDb() const override;
    const char* getName() const override;
    std::unique_ptr<AmpEngine> createTwin() const override;

    // The value a knob has reached on its ramp (what the circuits see on the next sample).
    float getSmoothedValue (Param param) const { return smoothed[param].getCurrentValue(); }

private:
    // One channel's amplifier (Sample = double), or both channels' side by side (wdf::Lanes).
    template <typename Sample>
    struct Circuit
    {
        wdf::BasicWdfTriodeStage<Sample> stage1, stage2, stage3;
        wdf::BasicWdfPassiveToneStack<Sample> toneStack;
        wdf::BasicWdfPowerStage<Sample> powerStage;
        wdf::BasicWdfHighPass<Sample> outputHighPass { 22.0e-9, 1.0e6 };

        Circuit();
        void prepare (double sampleRate);
        void reset() noexcept;

        // With lanes, lane toLane takes lane fromLane's state.
        template <typename OtherSample>
        void copyStateFrom (const Circuit<OtherSample>& other, std::size_t fromLane = 0, std::size_t toLane = 0) noexcept;
    };

    // The knob values of one sample, after the laws: what every channel's circuit receives.
    struct SampleControls
    {
        double stage2Drive, stage3Drive, masterGain;
        double bass, middle, treble, hfDrive;
    };

    static constexpr std::size_t maxChannels = 2;
    static constexpr std::size_t chunkSize = 64;

    SampleControls nextControls() noexcept;

    // The block's first numCircuits x lanes channels through the circuits, circuit c taking
    // channels c x lanes onward, one per lane.
    template <typename Math, typename Sample, std::size_t numCircuits>
    void processCircuits (Circuit<Sample>* circuits, juce::dsp::AudioBlock<float>& block) noexcept;

    // The fast engine compiled for AVX2 with fused multiply-adds, for processors that have them.
    template <typename Sample, std::size_t numCircuits>
    void processCircuitsWithFma (Circuit<Sample>* circuits, juce::dsp::AudioBlock<float>& block) noexcept;

    // Both channels through the lanes of the stereo circuit, which takes their states first and
    // hands them back after.
    void processStereoInLanes (juce::dsp::AudioBlock<float>& block) noexcept;

    double sampleRate = fallbackSampleRate;
    std::array<Circuit<double>, maxChannels> channels;
    Circuit<wdf::Lanes> stereo;
    std::array<float, numParams> rawParams = korvax::engineDefaults();
    std::array<juce::SmoothedValue<float>, numParams> smoothed;

    Precision precision;
    bool useFma;

    // True while channel 1's circuit is known to be in channel 0's state (or would be, had it
    // run): after reset, and after every block computed once for both identical channels.
    bool channelsInStep = true;

    // The gain and master laws for the knob values they were last computed for; the powers of
    // ten only need recomputing while a knob moves.
    float lawGainKnob = -1.0f, lawMasterKnob = -1.0f, lawBypassKnob = -1.0f;
    double lawStage2Drive = 0.0, lawStage3Drive = 0.0, lawMasterGain = 0.0;
};

} // namespace amp_dsp
