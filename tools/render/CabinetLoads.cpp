#include "tools/render/CabinetLoads.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace gravlok_render
{
namespace
{
using Slot = amp_dsp::DualIRLoader::Slot;

// Longer than the loader's blend, bypass and polarity ramps (20 ms at most).
constexpr double settleSeconds = 0.025;
constexpr auto pollInterval = std::chrono::milliseconds (2);

bool isUnitImpulse (const juce::AudioBuffer<float>& buffer)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (buffer.getSample (channel, i) != (i == 0 ? 1.0f : 0.0f))
                return false;

    return true;
}
} // namespace

CabinetLoadResult waitForCabinetLoads (amp_dsp::DualIRLoader& loader, const juce::dsp::ProcessSpec& processSpec,
                                       std::chrono::milliseconds timeout, const std::atomic<bool>& cancelled)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const auto blockSize = static_cast<int> (std::max (processSpec.maximumBlockSize, 64u));
    const auto channels = static_cast<int> (std::clamp (processSpec.numChannels, 1u, 2u));
    const auto settleSamples = static_cast<int> (std::ceil (settleSeconds * processSpec.sampleRate));
    juce::AudioBuffer<float> buffer (channels, blockSize);

    const auto processSilence = [&]
    {
        for (int done = 0; done < settleSamples; done += blockSize)
        {
            buffer.clear();
            loader.process (juce::dsp::AudioBlock<float> (buffer));
        }
    };

    loader.setCabBypassed (false);
    loader.setPhaseInvertB (false);

    for (const auto slot : { Slot::A, Slot::B })
    {
        const auto waitsForFile = loader.getIRFilePath (slot).isNotEmpty();

        // Blend 0 plays slot A alone, blend 1 slot B alone.
        loader.setBlend (slot == Slot::A ? 0.0f : 1.0f);
        processSilence();

        for (;;)
        {
            if (cancelled.load())
                return { CabinetLoadOutcome::cancelled, slot };

            if (waitsForFile && loader.getIRFilePath (slot).isEmpty())
                return { CabinetLoadOutcome::fileRefused, slot };

            buffer.clear();

            for (int channel = 0; channel < channels; ++channel)
                buffer.setSample (channel, 0, 1.0f);

            loader.process (juce::dsp::AudioBlock<float> (buffer));

            if (! isUnitImpulse (buffer))
                break;

            if (std::chrono::steady_clock::now() > deadline)
                return { CabinetLoadOutcome::timedOut, slot };

            std::this_thread::sleep_for (pollInterval);
        }
    }

    return {};
}

} // namespace gravlok_render
