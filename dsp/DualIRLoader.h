#pragma once

#include <juce_core/juce_core.h>
#include <juce_dsp/juce_dsp.h>

namespace amp_dsp
{

// The cabinet stage: two impulse-response slots convolved with zero latency and blended.
// Placeholder with the final public interface; the stage passes its input through.
class DualIRLoader
{
public:
    enum class Slot { A = 0, B = 1 };

    DualIRLoader() = default;

    void prepare (const juce::dsp::ProcessSpec&) {}
    void process (const juce::dsp::AudioBlock<float>&) {}
    void reset() {}

    void setBlend (float) {}
    void setCabBypassed (bool) {}
    void setPhaseInvertB (bool) {}

    void selectStockCab (Slot, int) {}
    bool loadIRFile (Slot, const juce::File&) { return false; }

    juce::String getIRFilePath (Slot) const { return {}; }
    juce::String getIRDisplayName (Slot) const { return "Loading..."; }
    int getIRSampleRate (Slot) const { return 48000; }
};

} // namespace amp_dsp
