#include "dsp/KorvaxAmpEngine.h"

#include "dsp/common/AudioDefaults.h"
#include "dsp/wdf/KorvaxVoicing.h"

#include "dsp/wdf/elements/MathPolicy.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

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

float bypassTarget (float value)
{
    return value >= 0.5f ? 1.0f : 0.0f;
}

bool processorHasFma()
{
#if defined(__x86_64__) && defined(__GNUC__)
    return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
#else
    return false;
#endif
}
} // namespace

template <typename Sample>
KorvaxAmpEngine::Circuit<Sample>::Circuit()
{
    stage1.setParams (wdf::korvax::stage1);
    stage2.setParams (wdf::korvax::stage2);
    stage3.setParams (wdf::korvax::stage3);
    toneStack.setParams (wdf::korvax::toneStack);
    powerStage.setParams (wdf::korvax::powerStage);
    powerStage.setHfDrive (0.5, true);
}

template <typename Sample>
void KorvaxAmpEngine::Circuit<Sample>::prepare (double rate)
{
    stage1.prepare (rate);
    stage2.prepare (rate);
    stage3.prepare (rate);
    toneStack.prepare (rate);
    powerStage.prepare (rate);
    outputHighPass.prepare (rate);
    outputHighPass.setCutoff (std::min (outputHighPassHz, 0.45 * rate), filterResistance);
}

template <typename Sample>
void KorvaxAmpEngine::Circuit<Sample>::reset() noexcept
{
    stage1.reset();
    stage2.reset();
    stage3.reset();
    toneStack.reset();
    powerStage.reset();
    outputHighPass.reset();
}

template <typename Sample>
template <typename OtherSample>
void KorvaxAmpEngine::Circuit<Sample>::copyStateFrom (const Circuit<OtherSample>& other, std::size_t fromLane,
                                                      std::size_t toLane) noexcept
{
    stage1.copyStateFrom (other.stage1, fromLane, toLane);
    stage2.copyStateFrom (other.stage2, fromLane, toLane);
    stage3.copyStateFrom (other.stage3, fromLane, toLane);
    toneStack.copyStateFrom (other.toneStack, fromLane, toLane);
    powerStage.copyStateFrom (other.powerStage, fromLane, toLane);
    outputHighPass.copyStateFrom (other.outputHighPass, fromLane, toLane);
}

KorvaxAmpEngine::KorvaxAmpEngine (Precision mathPrecision, Instructions instructions)
    : precision (mathPrecision),
      useFma (instructions == Instructions::wider && processorHasFma())
{
}

void KorvaxAmpEngine::prepare (const juce::dsp::ProcessSpec& processSpec)
{
    sampleRate = usableSampleRate (processSpec.sampleRate);

    for (auto& channel : channels)
        channel.prepare (sampleRate);
    stereo.prepare (sampleRate);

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
        channel.reset();
    stereo.reset();

    channelsInStep = true;
}

void KorvaxAmpEngine::setParameter (std::size_t index, float value)
{
    if (index >= numParams)
        return;

    const auto v = std::clamp (value, 0.0f, 1.0f);
    rawParams[index] = v;
    smoothed[index].setTargetValue (index == masterBypass ? bypassTarget (v) : v);
}

KorvaxAmpEngine::SampleControls KorvaxAmpEngine::nextControls() noexcept
{
    std::array<float, numParams> knob {};
    for (std::size_t i = 0; i < numParams; ++i)
        knob[i] = smoothed[i].getNextValue();

    if (knob[gain] != lawGainKnob)
    {
        lawGainKnob = knob[gain];
        const auto g = audioTaper (knob[gain], 1.65);
        lawStage2Drive = 0.28 + 5.8 * g;
        lawStage3Drive = 1.1 + 1.35 * g;
    }

    if (knob[master] != lawMasterKnob || knob[masterBypass] != lawBypassKnob)
    {
        lawMasterKnob = knob[master];
        lawBypassKnob = knob[masterBypass];
        const auto k = audioTaper (knob[master], 1.5);
        const double y = knob[masterBypass];
        lawMasterGain = (0.06 + 1.85 * k) * (1.0 - y) + 2.05 * y;
    }

    return { lawStage2Drive,
             lawStage3Drive,
             lawMasterGain,
             std::clamp (static_cast<double> (knob[bass]), 0.0, 1.0),
             std::clamp (static_cast<double> (knob[middle]), 0.0, 1.0),
             std::clamp (static_cast<double> (knob[treble]), 0.0, 1.0),
             std::clamp (static_cast<double> (knob[hfDrive]), 0.0, 1.0) };
}

// The knob values of a chunk come first, so the circuit loop runs without the smoothers'
// branches. Then the circuits run skewed through the chunk, step k on sample n - k, where a step
// is a circuit or one half of a triode stage (its grid network, then its curve and couplings):
// the steps of one pass do not depend on each other, so the processor overlaps their feedback
// loops instead of waiting for each in turn, and the shorter each step's own chain of dependent
// operations, the less of the processor's window waits on it. The channels, interleaved sample by
// sample, overlap each other's loops as well. Every circuit sees exactly the inputs and knob
// values it would see sample by sample.
template <typename Math, typename Sample, std::size_t numCircuits>
[[gnu::always_inline]] inline void KorvaxAmpEngine::processCircuits (Circuit<Sample>* circuits,
                                                                     juce::dsp::AudioBlock<float>& block) noexcept
{
    constexpr auto lanes = wdf::laneCount<Sample>;
    const auto numSamples = block.getNumSamples();
    std::array<std::array<float*, lanes>, numCircuits> data {};
    for (std::size_t c = 0; c < numCircuits; ++c)
        for (std::size_t l = 0; l < lanes; ++l)
            data[c][l] = block.getChannelPointer (c * lanes + l);

    // On the stack, not in the engine: the compiler then knows that writing a sample cannot
    // change a circuit's state, and need not load the states again after each write.
    std::array<SampleControls, chunkSize> chunkControls;
    std::array<std::array<Sample, chunkSize>, numCircuits> chunkSignal;

    for (std::size_t start = 0; start < numSamples; start += chunkSize)
    {
        const auto count = std::min (chunkSize, numSamples - start);
        const bool anyKnobMoving = std::any_of (smoothed.begin(), smoothed.end(), [] (const auto& s) { return s.isSmoothing(); });
        if (anyKnobMoving)
            for (std::size_t n = 0; n < count; ++n)
                chunkControls[n] = nextControls();
        else
            std::fill_n (chunkControls.begin(), count, nextControls());

        for (std::size_t c = 0; c < numCircuits; ++c)
            for (std::size_t n = 0; n < count; ++n)
                for (std::size_t l = 0; l < lanes; ++l)
                    wdf::setLane (chunkSignal[c][n], l, static_cast<double> (data[c][l][start + n]));

        // While every knob rests, the tone stack's controls and the HF drive are set once for the
        // chunk, and the loop runs without asking them sample by sample.
        const auto runChunk = [&] (auto controlsMove)
        {
            constexpr bool moving = decltype (controlsMove)::value;
            using Channel = Circuit<Sample>;
            // The first step guards against a non-finite input; from there every stage keeps a
            // finite signal finite, and the power stage guards its output.
            const auto grid1 = [] (Channel& circuit, Sample& x, const SampleControls&)
            { x = circuit.stage1.template gridVoltageFor<Math> (wdf::finiteOrZero (x)); };
            const auto valve1 = [] (Channel& circuit, Sample& x, const SampleControls&)
            { x = circuit.stage1.template outputForGridVoltage<Math> (x, 1.0); };
            const auto grid2 = [] (Channel& circuit, Sample& x, const SampleControls& controls)
            { x = circuit.stage2.template gridVoltageFor<Math> (controls.stage2Drive * x); };
            const auto valve2 = [] (Channel& circuit, Sample& x, const SampleControls&)
            { x = circuit.stage2.template outputForGridVoltage<Math> (x, 1.0); };
            const auto grid3 = [] (Channel& circuit, Sample& x, const SampleControls& controls)
            { x = circuit.stage3.template gridVoltageFor<Math> (controls.stage3Drive * x); };
            const auto valve3 = [] (Channel& circuit, Sample& x, const SampleControls&)
            { x = circuit.stage3.template outputForGridVoltage<Math> (x, 1.0); };
            const auto toneAndMaster = [] (Channel& circuit, Sample& x, const SampleControls& controls)
            {
                if constexpr (moving)
                    circuit.toneStack.setControls (controls.bass, controls.middle, controls.treble);
                x = circuit.toneStack.template process<Math> (x) * controls.masterGain;
            };
            const auto power = [] (Channel& circuit, Sample& x, const SampleControls& controls)
            {
                if constexpr (moving)
                    circuit.powerStage.setHfDrive (controls.hfDrive, true);
                x = circuit.outputHighPass.template process<Math> (circuit.powerStage.template process<Math> (x));
            };

            constexpr std::size_t lastLag = 7;
            const auto pass = [&] (std::size_t n, auto everyStepRuns)
            {
                const auto run = [&] (auto&& step, std::size_t lag)
                {
                    if (decltype (everyStepRuns)::value || (n >= lag && n - lag < count))
                        for (std::size_t c = 0; c < numCircuits; ++c)
                            step (circuits[c], chunkSignal[c][n - lag], chunkControls[n - lag]);
                };
                run (grid1, 0);
                run (valve1, 1);
                run (grid2, 2);
                run (valve2, 3);
                run (grid3, 4);
                run (valve3, 5);
                run (toneAndMaster, 6);
                run (power, lastLag);
            };

            // Between the pipeline's filling and its draining every step has a sample.
            const auto fullFrom = std::min (lastLag, count);
            for (std::size_t n = 0; n < fullFrom; ++n)
                pass (n, std::false_type {});
            for (std::size_t n = fullFrom; n < count; ++n)
                pass (n, std::true_type {});
            for (std::size_t n = count; n < count + lastLag; ++n)
                pass (n, std::false_type {});
        };

        if (anyKnobMoving)
            runChunk (std::true_type {});
        else
        {
            const auto& controls = chunkControls[0];
            for (std::size_t c = 0; c < numCircuits; ++c)
            {
                circuits[c].toneStack.setControls (controls.bass, controls.middle, controls.treble);
                circuits[c].powerStage.setHfDrive (controls.hfDrive, true);
            }
            runChunk (std::false_type {});
        }

        for (std::size_t c = 0; c < numCircuits; ++c)
            for (std::size_t n = 0; n < count; ++n)
                for (std::size_t l = 0; l < lanes; ++l)
                    data[c][l][start + n] = static_cast<float> (wdf::lane (chunkSignal[c][n], l));
    }
}

// The same loop with the circuits inlined into it, compiled for AVX2 and FMA.
// Flattened: every call in it, the circuits' helpers and lambdas included, is compiled into it
// for these instructions rather than called in its baseline form.
template <typename Sample, std::size_t numCircuits>
#if defined(__x86_64__) && defined(__GNUC__)
[[gnu::target ("avx2,fma"), gnu::flatten]]
#endif
void KorvaxAmpEngine::processCircuitsWithFma (Circuit<Sample>* circuits, juce::dsp::AudioBlock<float>& block) noexcept
{
    processCircuits<wdf::FastMath, Sample, numCircuits> (circuits, block);
}

void KorvaxAmpEngine::processStereoInLanes (juce::dsp::AudioBlock<float>& block) noexcept
{
    for (std::size_t c = 0; c < maxChannels; ++c)
        stereo.copyStateFrom (channels[c], 0, c);

    if (useFma)
        processCircuitsWithFma<wdf::Lanes, 1> (&stereo, block);
    else
        processCircuits<wdf::FastMath, wdf::Lanes, 1> (&stereo, block);

    for (std::size_t c = 0; c < maxChannels; ++c)
        channels[c].copyStateFrom (stereo, c, 0);
}

void KorvaxAmpEngine::process (juce::dsp::AudioBlock<float>& block)
{
    const auto numChannels = std::min (block.getNumChannels(), maxChannels);
    const auto numSamples = block.getNumSamples();

    if (numSamples == 0 || numChannels == 0)
        return;

    // Channel 1 is not computed while it would only repeat channel 0: it must have been in step
    // and carry exactly the same samples. Otherwise it goes on from channel 0's state if it had
    // been skipped.
    bool computeOnce = false;
    if (numChannels == maxChannels && channelsInStep)
    {
        const auto* left = block.getChannelPointer (0);
        const auto* right = block.getChannelPointer (1);
        computeOnce = std::equal (left, left + numSamples, right);
        if (! computeOnce)
            channels[1].copyStateFrom (channels[0]);
    }

    const bool oneCircuit = computeOnce || numChannels == 1;
    if (precision == Precision::fast && ! oneCircuit)
        processStereoInLanes (block);
    else if (precision == Precision::fast && useFma)
        processCircuitsWithFma<double, 1> (channels.data(), block);
    else if (precision == Precision::fast)
        processCircuits<wdf::FastMath, double, 1> (channels.data(), block);
    else
        oneCircuit ? processCircuits<wdf::ExactMath, double, 1> (channels.data(), block)
                   : processCircuits<wdf::ExactMath, double, 2> (channels.data(), block);

    if (computeOnce && block.getChannelPointer (1) != block.getChannelPointer (0))
        block.getSingleChannelBlock (1).copyFrom (block.getSingleChannelBlock (0));

    channelsInStep = computeOnce;
}

void KorvaxAmpEngine::copyFirstChannelToSecond()
{
    channels[1].copyStateFrom (channels[0]);
}

float KorvaxAmpEngine::getSagDb() const
{
    return channels[0].powerStage.sagReadingDb();
}

const char* KorvaxAmpEngine::getName() const
{
    return "Korvax WDF (Gravlok)";
}

std::unique_ptr<AmpEngine> KorvaxAmpEngine::createTwin() const
{
    // useFma is only true where wider instructions were allowed and the processor has them.
    return std::make_unique<KorvaxAmpEngine> (precision, useFma ? Instructions::wider : Instructions::baseline);
}

} // namespace amp_dsp
