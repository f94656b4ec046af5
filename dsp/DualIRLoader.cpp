/*
 * Joins the two sides of the cabinet stage, which share the slots array. Processing, blend, bypass
 * and polarity go to the mixer; load requests and status go to the load worker. Only prepare()
 * drives both sides, and a few queries read the slots directly.
 */
#include "dsp/DualIRLoader.h"

#include "dsp/cabinet/ImpulseResponseResampler.h"
#include "dsp/common/AudioDefaults.h"

#include <algorithm>

namespace amp_dsp
{

DualIRLoader::DualIRLoader()
{
    // The slots' long partitions are computed in steps spread over their blocks; B's run half a
    // step after A's, so that two responses of the same length do not run theirs in the same calls.
    slots[1].setStepOffset (0.5);
    // Started last, so that slot B's offset is already set when the loading side begins work.
    loading.start();
}

void DualIRLoader::prepare (const juce::dsp::ProcessSpec& processSpec)
{
    const auto rate = usableSampleRate (processSpec.sampleRate);
    const auto blockSize = std::max ((int) processSpec.maximumBlockSize, minimumBlockSize);
    // No channels becomes 1 and six become 2. Both sides then get the same corrected values, so
    // responses are built for the rate and block size the mixer runs at.
    const auto channels = std::clamp ((int) processSpec.numChannels, 1, 2);
    audio.prepare (rate, blockSize, channels);
    loading.prepare (rate, blockSize, channels);
}

void DualIRLoader::process (const juce::dsp::AudioBlock<float>& block)
{
    audio.process (block);
}

void DualIRLoader::reset()
{
    // Only the audio side is cleared; requests and their status stay as they are.
    audio.reset();
}

void DualIRLoader::setBlend (float newBlend)
{
    audio.setBlend (newBlend);
}

void DualIRLoader::setCabBypassed (bool shouldBeBypassed)
{
    audio.setCabBypassed (shouldBeBypassed);
}

void DualIRLoader::setPhaseInvertB (bool shouldInvert)
{
    audio.setPhaseInvertB (shouldInvert);
}

void DualIRLoader::selectStockCab (Slot slot, int stockIndex)
{
    loading.selectStockCab ((size_t) slot, stockIndex);
}

bool DualIRLoader::loadIRFile (Slot slot, const juce::File& file, bool matchLevel)
{
    return loading.loadIRFile ((size_t) slot, file, matchLevel);
}

juce::String DualIRLoader::getIRFilePath (Slot slot) const
{
    // One copy answers both questions, so the flag and the path come from the same reading.
    const auto current = loading.getSource ((size_t) slot);
    return current.isFile ? current.file.getFullPathName() : juce::String();
}

juce::String DualIRLoader::getIRDisplayName (Slot slot) const
{
    return loading.getSource ((size_t) slot).name;
}

int DualIRLoader::getIRSampleRate (Slot slot) const
{
    return slots[(size_t) slot].getLoadedSampleRate();
}

CabinetStatus DualIRLoader::getStatus (Slot slot) const
{
    return loading.getStatus ((size_t) slot);
}

bool DualIRLoader::isReady (Slot slot) const
{
    return loading.isReady ((size_t) slot);
}

bool DualIRLoader::isChangingResponse() const noexcept
{
    // One busy slot is enough. Loading is asked first because a response moves from there to the
    // slot: one handed over between the two tests is still seen by the second, while the reverse
    // order could miss it.
    for (size_t s = 0; s < slots.size(); ++s)
        if (loading.isLoading (s) || slots[s].isChangingResponse())
            return true;

    return false;
}

std::optional<juce::AudioBuffer<float>> DualIRLoader::resampleImpulseResponse (const juce::AudioBuffer<float>& source,
                                                                               double sourceRate, double targetRate,
                                                                               const std::function<bool()>& shouldStop)
{
    // A stopped run's empty optional is passed on as it is, so callers must test the result before
    // using it.
    return ImpulseResponseResampler::resample (source, sourceRate, targetRate, shouldStop);
}

double DualIRLoader::besselI0 (double x)
{
    return ImpulseResponseResampler::besselI0 (x);
}

} // namespace amp_dsp
