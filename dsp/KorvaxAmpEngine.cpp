#include "dsp/KorvaxAmpEngine.h"

#include "dsp/wdf/KorvaxVoicing.h"
#include "dsp/wdf/SampleRate.h"

#include <algorithm>
#include <cmath>

namespace amp_dsp
{
namespace
{
constexpr double outputHighPassHz = 12.0;
constexpr double filterResistance = 100000.0;

double audioTaper (double position, double decades)
{
    return (std::pow (10.0, decades * position) - 1.0) / (std::pow (10.0, decades) - 1.0);
}

double finiteOrZero (double x) { return std::isfinite (x) ? x : 0.0; }

float bypassTarget (float value) { return value >= 0.5f ? 1.0f : 0.0f; }
} // namespace

KorvaxAmpEngine::KorvaxAmpEngine()
{
    for (auto& channel : channels)
    {
        channel.stage1.setParams (wdf::korvax::stage1);
        channel.stage2.setParams (wdf::korvax::stage2);
        channel.stage3.setParams (wdf::korvax::stage3);
        channel.toneStack.setParams (wdf::korvax::toneStack);
        channel.powerStage.setParams (wdf::korvax::powerStage);
        channel.powerStage.updateCoefficients();
        channel.powerStage.hfDrive = 0.5;
        channel.powerStage.hfDriveInteractive = true;
    }
}

void KorvaxAmpEngine::prepare (const juce::dsp::ProcessSpec& processSpec)
{
    sampleRate = usableSampleRate (processSpec.sampleRate);

    for (auto& channel : channels)
    {
        channel.stage1.prepare (sampleRate);
        channel.stage2.prepare (sampleRate);
        channel.stage3.prepare (sampleRate);
        channel.toneStack.prepare (sampleRate);
        channel.powerStage.prepare (sampleRate);
        channel.outputHighPass.prepare (sampleRate);
        channel.outputHighPass.setCutoff (std::min (outputHighPassHz, 0.45 * sampleRate), filterResistance);
    }

    for (std::size_t i = 0; i < numParams; ++i)
    {
        smoothed[i].reset (sampleRate, korvax::knobs[i].rampSeconds);
        smoothed[i].setCurrentAndTargetValue (i == masterBypass ? bypassTarget (rawParams[i]) : rawParams[i]);
    }

    reset();
}

void KorvaxAmpEngine::reset()
{
    for (auto& channel : channels)
    {
        channel.stage1.reset();
        channel.stage2.reset();
        channel.stage3.reset();
        channel.toneStack.reset();
        channel.powerStage.reset();
        channel.outputHighPass.reset();
    }
}

void KorvaxAmpEngine::setParameter (std::size_t index, float value)
{
    if (index >= numParams)
        return;

    const auto v = std::clamp (value, 0.0f, 1.0f);
    rawParams[index] = v;
    smoothed[index].setTargetValue (index == masterBypass ? bypassTarget (v) : v);
}

void KorvaxAmpEngine::process (juce::dsp::AudioBlock<float>& block)
{
    const auto numChannels = std::min (block.getNumChannels(), maxChannels);
    const auto numSamples = block.getNumSamples();

    for (std::size_t n = 0; n < numSamples; ++n)
    {
        std::array<double, numParams> knob {};
        for (std::size_t i = 0; i < numParams; ++i)
            knob[i] = smoothed[i].getNextValue();

        const auto g = audioTaper (knob[gain], 1.65);
        const auto stage2Drive = 0.28 + 5.8 * g;
        const auto stage3Drive = 1.1 + 1.35 * g;

        const auto k = audioTaper (knob[master], 1.5);
        const auto y = knob[masterBypass];
        const auto masterGain = (0.06 + 1.85 * k) * (1.0 - y) + 2.05 * y;

        const auto b = std::clamp (knob[bass], 0.0, 1.0);
        const auto m = std::clamp (knob[middle], 0.0, 1.0);
        const auto t = std::clamp (knob[treble], 0.0, 1.0);
        const auto h = std::clamp (knob[hfDrive], 0.0, 1.0);

        for (std::size_t c = 0; c < numChannels; ++c)
        {
            auto& circuit = channels[c];
            auto* sample = block.getChannelPointer (c) + n;

            circuit.toneStack.setControls (b, m, t);
            circuit.powerStage.hfDriveInteractive = true;
            circuit.powerStage.hfDrive = h;

            const auto s1 = circuit.stage1.process (static_cast<double> (*sample), 1.0);
            const auto s2 = circuit.stage2.process (stage2Drive * s1, 1.0);
            const auto s3 = circuit.stage3.process (stage3Drive * s2, 1.0);

            if (circuit.toneStack.matrixDirty)
                circuit.toneStack.updateMatrix();

            const auto tone = finiteOrZero (circuit.toneStack.process (finiteOrZero (s3)));
            const auto afterMaster = finiteOrZero (tone * masterGain);
            const auto power = circuit.powerStage.process (afterMaster);

            *sample = static_cast<float> (circuit.outputHighPass.process (power));
        }
    }
}

float KorvaxAmpEngine::getSagDb() const { return channels[0].powerStage.sagReadingDb; }

const char* KorvaxAmpEngine::getName() const { return "chowdsp_wdf (Gravlok)"; }

} // namespace amp_dsp
