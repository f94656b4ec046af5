/*
 * Runs an amp engine at a multiple of the host rate and changes filter or factor without a click.
 * Two paths each hold an engine and a choice, and the choice picks one oversampler from a bank
 * shared by both paths. A request is only stored until applyRequestedChoice swaps the paths' roles
 * and starts the fade; process then runs both paths on the same input until the counter reaches
 * zero. Preparation must come first, since processing and switching do nothing until the bank
 * exists.
 */
#include "processor/OversampledEngine.h"

#include "dsp/common/NonFinite.h"

#include <algorithm>
#include <cmath>

namespace amp_dsp
{
namespace
{
constexpr double crossfadeSeconds = 0.008;
constexpr int32_t shortestCrossfade = 32;

HalfBandOversampler::FilterType filterTypeForMode (int32_t modeIndex)
{
    return modeIndex == 0 ? HalfBandOversampler::FilterType::filterHalfBandPolyphaseIIR
                          : HalfBandOversampler::FilterType::filterHalfBandFIREquiripple;
}

// Needs two channels. A NaN compares unequal even to itself, so in separate buffers it makes the
// channels count as different.
bool channelsEqual (const juce::dsp::AudioBlock<float>& block) noexcept
{
    const auto* left = block.getChannelPointer (0);
    const auto* right = block.getChannelPointer (1);
    return left == right || std::equal (left, left + block.getNumSamples(), right);
}
} // namespace

OversampledEngine::OversampledEngine (std::unique_ptr<AmpEngine> ampEngine)
{
    // The twin is made before the move, which leaves ampEngine null.
    if (ampEngine != nullptr)
    {
        paths[1].engine = ampEngine->createTwin();
        paths[0].engine = std::move (ampEngine);
    }
}

int32_t OversampledEngine::factorForIndex (int32_t factorIndex) noexcept
{
    if (factorIndex == 0)
        return 2;

    if (factorIndex == 2)
        return 8;

    return 4;
}

// For example, mode 1 with factor index 2 gives 1 * 3 + 2 = 5, the last entry.
std::optional<size_t> OversampledEngine::entryIndex (int32_t modeIndex, int32_t factorIndex) noexcept
{
    if (modeIndex < 0 || modeIndex >= numModes || factorIndex < 0 || factorIndex >= numFactors)
        return std::nullopt;

    return static_cast<size_t> (modeIndex * numFactors + factorIndex);
}

int32_t OversampledEngine::crossfadeLengthForRate (double hostRate) noexcept
{
    // At 44.1 kHz, 352.8 is cut to 352 samples. The minimum takes over below 4 kHz and also keeps
    // the length, a divisor in crossfadeInto, above zero.
    return std::max (shortestCrossfade, static_cast<int32_t> (crossfadeSeconds * hostRate));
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
            entry = std::make_unique<HalfBandOversampler>();
            // The second argument is 1, 2 or 3 where factorForIndex gives 2, 4 or 8: it is the
            // power of two.
            entry->prepare (hostSpec.numChannels, static_cast<size_t> (factorIndex + 1), filterTypeForMode (mode),
                            hostSpec.maximumBlockSize);
            roundedLatencies[index].store (static_cast<int32_t> (std::lround (entry->getLatencyInSamples())));
        }
    }

    fadingBuffer.setSize (static_cast<int> (hostSpec.numChannels), static_cast<int> (hostSpec.maximumBlockSize));
    crossfadeLength = crossfadeLengthForRate (hostSpec.sampleRate);
    crossfadeRemaining = 0;

    // The idle engine is prepared when a switch brings it in, for the factor it then runs at.
    auto& live = livePath();
    live.modeIndex = requestedModeIndex;
    live.factorIndex = requestedFactorIndex;
    live.channelsInStep = true;
    preparePath (live);

    activeModeIndex.store (requestedModeIndex);
    activeFactorIndex.store (requestedFactorIndex);
}

void OversampledEngine::reset()
{
    for (auto& oversampler : oversamplers)
        if (oversampler != nullptr)
            oversampler->reset();

    // The idle engine is prepared afresh by the next switch; only the live one has a state to clear.
    if (auto& engine = livePath().engine)
        engine->reset();

    // Both channels now start from equal states, so computing one of them is enough until their
    // signals differ.
    for (auto& path : paths)
        path.channelsInStep = true;

    crossfadeRemaining = 0;
}

void OversampledEngine::restart()
{
    if (! hasEngine() || ! isPrepared())
        return;

    // The old path is dropped at once, with no fade out.
    crossfadeRemaining = 0;
    auto& live = livePath();

    if (auto* oversampler = oversamplerFor (live))
        oversampler->reset();

    preparePath (live);
}

void OversampledEngine::applyRequestedChoice()
{
    // There are only two engines: a switch during a fade would have to take over the one still
    // fading out. The request stays stored and is picked up by a later call.
    if (! hasEngine() || ! isPrepared() || isCrossfading())
        return;

    const auto& live = livePath();

    if (requestedModeIndex == live.modeIndex && requestedFactorIndex == live.factorIndex)
        return;

    // Swapping the index comes first: from here livePath is the engine that was idle and
    // fadingPath the one heard so far.
    liveIndex = 1 - liveIndex;
    auto& incoming = livePath();
    incoming.modeIndex = requestedModeIndex;
    incoming.factorIndex = requestedFactorIndex;

    // The bank entry may still hold the signal of its last use. The two choices differ here, so
    // the old path runs on another entry and is not disturbed by this reset.
    if (auto* oversampler = oversamplerFor (incoming))
        oversampler->reset();

    incoming.channelsInStep = true;

    preparePath (incoming);

    activeModeIndex.store (incoming.modeIndex);
    activeFactorIndex.store (incoming.factorIndex);
    // Set last, once the incoming path is ready: a count above zero makes process run both paths.
    crossfadeRemaining = crossfadeLength;
}

void OversampledEngine::process (const juce::dsp::AudioBlock<float>& block)
{
    if (! hasEngine() || ! isPrepared())
        return;

    if (! isCrossfading())
    {
        runPath (livePath(), block);
        return;
    }

    auto fadingOutput = juce::dsp::AudioBlock<float> (fadingBuffer)
                            .getSubsetChannelBlock (0, block.getNumChannels())
                            .getSubBlock (0, block.getNumSamples());
    // Copied before either path runs, because each works in place and both need the same input.
    fadingOutput.copyFrom (block);

    runPath (fadingPath(), fadingOutput);
    runPath (livePath(), block);
    crossfadeInto (block, fadingOutput);
}

void OversampledEngine::runPath (Path& path, const juce::dsp::AudioBlock<float>& block)
{
    auto* oversampler = oversamplerFor (path);

    // A choice outside the bank has no oversampler, and the block then keeps its input unchanged.
    if (path.engine == nullptr || oversampler == nullptr)
        return;

    // Once the flag is false it stays so until a reset, or until a switch next brings this path
    // in: channel states that have parted cannot be taken as equal again just because the inputs
    // match. A mono block skips this step.
    if (block.getNumChannels() == 2 && path.channelsInStep)
    {
        if (channelsEqual (block))
        {
            runChannels (path, *oversampler, block.getSingleChannelBlock (0));
            // Both channels may point to the same memory, where the result is already in place.
            if (block.getChannelPointer (1) != block.getChannelPointer (0))
                block.getSingleChannelBlock (1).copyFrom (block.getSingleChannelBlock (0));
            return;
        }

        // The channels part: channel 1 goes on from where channel 0 is.
        oversampler->copyChannelState (0, 1);
        // Oversampler and engine must both be copied before the two channels run, or channel 1
        // would start from states that missed the signal so far.
        path.engine->copyFirstChannelToSecond();
        path.channelsInStep = false;
    }

    runChannels (path, *oversampler, block);
}

// The engine changes the upsampled block in place, and processSamplesDown brings that result back
// to the host rate in the caller's block.
void OversampledEngine::runChannels (Path& path, HalfBandOversampler& oversampler, const juce::dsp::AudioBlock<float>& block)
{
    auto upsampled = oversampler.processSamplesUp (block);
    path.engine->process (upsampled);

    // The downsampling filters are recursive: keep a faulty engine sample out of them.
    replaceNonFiniteByZero (upsampled);

    oversampler.processSamplesDown (block);
}

void OversampledEngine::crossfadeInto (const juce::dsp::AudioBlock<float>& block,
                                       const juce::dsp::AudioBlock<float>& fadingOutput) noexcept
{
    const auto numChannels = block.getNumChannels();
    const auto length = static_cast<float> (crossfadeLength);

    // Equal gain: the two paths carry the same signal, so their gains sum to one. The new path
    // starts at gain 0, which hides its start from clean states.
    for (size_t i = 0; i < block.getNumSamples() && crossfadeRemaining > 0; ++i)
    {
        // With a length of 384, the gain is 0 at the first sample, 0.75 with 96 left and 383/384
        // at the last. If the fade ends inside a block, the remaining samples already hold the new
        // path's output alone.
        const auto newGain = static_cast<float> (crossfadeLength - crossfadeRemaining) / length;

        for (size_t channel = 0; channel < numChannels; ++channel)
        {
            auto& sample = block.getChannelPointer (channel)[i];
            const auto old = fadingOutput.getChannelPointer (channel)[i];
            sample = old + newGain * (sample - old);
        }

        --crossfadeRemaining;
    }
}

// The engine sees only the raised rate and block size: 48 kHz with 512 samples at factor 4 becomes
// 192 kHz with 2048.
void OversampledEngine::preparePath (Path& path)
{
    if (path.engine == nullptr)
        return;

    const auto factor = static_cast<juce::uint32> (factorForIndex (path.factorIndex));
    path.engine->prepare ({ hostSpec.sampleRate * factor, hostSpec.maximumBlockSize * factor, hostSpec.numChannels });
}

// Null means either a choice outside the bank or a bank not yet built, so callers check the
// result.
HalfBandOversampler* OversampledEngine::oversamplerFor (const Path& path) const noexcept
{
    const auto index = entryIndex (path.modeIndex, path.factorIndex);
    return index.has_value() ? oversamplers[*index].get() : nullptr;
}

bool OversampledEngine::hasEngine() const noexcept
{
    // One check covers both paths, as the constructor fills them together and a switch moves the
    // index, not the engines.
    return paths[0].engine != nullptr;
}

void OversampledEngine::setEngineParameter (size_t index, float value)
{
    for (auto& path : paths)
        if (path.engine != nullptr)
            path.engine->setParameter (index, value);
}

float OversampledEngine::getSagDb() const
{
    const auto& engine = paths[liveIndex].engine;
    return engine != nullptr ? engine->getSagDb() : 0.0f;
}

bool OversampledEngine::isPrepared() const noexcept
{
    // The first entry stands for the whole bank, which prepare fills in one go.
    return oversamplers.front() != nullptr;
}

bool OversampledEngine::isCrossfading() const noexcept
{
    return crossfadeRemaining > 0;
}

int32_t OversampledEngine::getActiveModeIndex() const noexcept
{
    return activeModeIndex.load();
}

int32_t OversampledEngine::getActiveFactorIndex() const noexcept
{
    return activeFactorIndex.load();
}

int32_t OversampledEngine::latencyForChoice (int32_t modeIndex, int32_t factorIndex) const noexcept
{
    const auto index = entryIndex (modeIndex, factorIndex);
    return index.has_value() ? roundedLatencies[*index].load() : 0;
}

} // namespace amp_dsp
