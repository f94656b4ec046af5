#include "processor/OversampledEngine.h"

#include "processor/NonFiniteSamples.h"

#include <algorithm>
#include <cmath>

namespace amp_dsp
{
namespace
{
constexpr double switchFadeSeconds = 0.008;
constexpr int32_t shortestSwitchFade = 32;

juce::dsp::Oversampling<float>::FilterType filterTypeForMode (int32_t modeIndex)
{
    return modeIndex == 0 ? juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR
                          : juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple;
}
} // namespace

OversampledEngine::OversampledEngine (AmpEngine* ampEngine) noexcept
    : engine (ampEngine)
{
}

int32_t OversampledEngine::factorForIndex (int32_t factorIndex) noexcept
{
    if (factorIndex == 0)
        return 2;

    if (factorIndex == 2)
        return 8;

    return 4;
}

void OversampledEngine::prepare (const juce::dsp::ProcessSpec& spec)
{
    hostSpec = spec;

    for (int32_t mode = 0; mode < numModes; ++mode)
    {
        for (int32_t factorIndex = 0; factorIndex < numFactors; ++factorIndex)
        {
            const auto index = *entryIndex (mode, factorIndex);
            auto& entry = oversamplers[index];
            entry = std::make_unique<juce::dsp::Oversampling<float>> (hostSpec.numChannels,
                                                                      static_cast<size_t> (factorIndex + 1),
                                                                      filterTypeForMode (mode),
                                                                      true,
                                                                      false);
            entry->initProcessing (hostSpec.maximumBlockSize);
            entry->reset();
            roundedLatencies[index].store (static_cast<int32_t> (std::lround (entry->getLatencyInSamples())));
        }
    }

    activeFactorIndex.store (requestedFactorIndex);
    activeModeIndex.store (requestedModeIndex);
    prepareEngine();
    fadeRemaining = 0;
}

void OversampledEngine::reset()
{
    for (auto& oversampler : oversamplers)
        if (oversampler != nullptr)
            oversampler->reset();

    if (engine != nullptr)
        engine->reset();

    fadeRemaining = 0;
}

void OversampledEngine::applyRequestedChoice()
{
    if (engine == nullptr)
        return;

    if (requestedFactorIndex == activeFactorIndex.load() && requestedModeIndex == activeModeIndex.load())
        return;

    activeFactorIndex.store (requestedFactorIndex);
    activeModeIndex.store (requestedModeIndex);

    if (auto* oversampler = getActiveOversampler())
        oversampler->reset();

    prepareEngine();
    fadeLength = std::max (shortestSwitchFade, static_cast<int32_t> (switchFadeSeconds * hostSpec.sampleRate));
    fadeRemaining = fadeLength;
}

void OversampledEngine::process (const juce::dsp::AudioBlock<float>& block)
{
    if (engine == nullptr)
        return;

    auto* oversampler = getActiveOversampler();

    if (oversampler == nullptr)
        return;

    // The oversampler hands back every channel it was prepared for; the engine is to see only
    // the block's.
    auto upsampled = oversampler->processSamplesUp (block).getSubsetChannelBlock (0, block.getNumChannels());
    engine->process (upsampled);

    // The downsampling filters are recursive: keep a faulty engine sample out of them.
    replaceNonFiniteByZero (upsampled);

    auto output = block;
    oversampler->processSamplesDown (output);

    const auto numChannels = block.getNumChannels();

    for (size_t i = 0; i < block.getNumSamples() && fadeRemaining > 0; ++i)
    {
        const auto gain = 1.0f - static_cast<float> (fadeRemaining) / static_cast<float> (fadeLength);

        for (size_t channel = 0; channel < numChannels; ++channel)
            block.getChannelPointer (channel)[i] *= gain;

        --fadeRemaining;
    }
}

void OversampledEngine::prepareEngine()
{
    if (engine == nullptr)
        return;

    const auto factor = static_cast<juce::uint32> (factorForIndex (activeFactorIndex.load()));
    engine->prepare ({ hostSpec.sampleRate * factor, hostSpec.maximumBlockSize * factor, hostSpec.numChannels });
}

std::optional<size_t> OversampledEngine::entryIndex (int32_t modeIndex, int32_t factorIndex) noexcept
{
    if (modeIndex < 0 || modeIndex >= numModes || factorIndex < 0 || factorIndex >= numFactors)
        return std::nullopt;

    return static_cast<size_t> (modeIndex * numFactors + factorIndex);
}

juce::dsp::Oversampling<float>* OversampledEngine::getOversampler (int32_t modeIndex, int32_t factorIndex) const noexcept
{
    const auto index = entryIndex (modeIndex, factorIndex);
    return index.has_value() ? oversamplers[*index].get() : nullptr;
}

juce::dsp::Oversampling<float>* OversampledEngine::getActiveOversampler() const noexcept
{
    return getOversampler (activeModeIndex.load(), activeFactorIndex.load());
}

int32_t OversampledEngine::latencyForChoice (int32_t modeIndex, int32_t factorIndex) const noexcept
{
    const auto index = entryIndex (modeIndex, factorIndex);
    return index.has_value() ? roundedLatencies[*index].load() : 0;
}

bool OversampledEngine::isPrepared() const noexcept
{
    return oversamplers.front() != nullptr;
}

} // namespace amp_dsp
