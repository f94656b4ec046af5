#pragma once

#include "dsp/cabinet/CabinetMixer.h"
#include "dsp/cabinet/CabinetSlot.h"
#include "dsp/cabinet/CabinetStatus.h"
#include "dsp/cabinet/IRLoadWorker.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <functional>
#include <optional>

namespace amp_dsp
{

// The cabinet stage: two impulse-response slots convolved with zero latency, blended A/B, with
// slot B's polarity and a bypass, all ramped.
//
// Each slot (CabinetSlot) has two convolution engines. The loading side (IRLoadWorker) takes the
// requests, keeps each slot's status and, on its worker thread, reads and resamples a requested
// impulse response, builds it into the slot's inactive engine and publishes it; the audio side
// (CabinetMixer) switches to it at once (the slot's first, or after a rate change) or crossfades
// to it over 20 ms, and mixes the slots. The audio side never locks or allocates.
//
// A file that cannot be read never leaves a slot silent or dry: the slot keeps the response it
// plays, or loads its stock cabinet when it has none yet (or its stock choice came after the
// response it plays), and its status says so.
class DualIRLoader
{
public:
    enum class Slot
    {
        A = 0,
        B = 1
    };

    DualIRLoader();

    DualIRLoader (const DualIRLoader&) = delete;
    DualIRLoader& operator= (const DualIRLoader&) = delete;

    // How long prepare() waits at most for a slot's file to be built.
    static constexpr int fileWaitMs = IRLoadWorker::fileWaitMs;

    // Never concurrently with process(); may allocate. Builds the stock cabinets asked for on the
    // calling thread, so that the first block plays them; a slot waiting for a file gets its
    // stock cabinet to play meanwhile, and the file is waited for up to fileWaitMs. A file that
    // takes longer is crossfaded in when it is built.
    void prepare (const juce::dsp::ProcessSpec& processSpec);
    // Audio thread: processes the block in place.
    void process (const juce::dsp::AudioBlock<float>& block);
    // Clears the audio state; never concurrently with process().
    void reset();

    void setBlend (float newBlend);
    void setCabBypassed (bool shouldBeBypassed);
    void setPhaseInvertB (bool shouldInvert);

    // Message side: queue a load for the worker. A newer request for a slot replaces a waiting one.
    void selectStockCab (Slot slot, int stockIndex);
    // False, and nothing changes, unless the file is an existing regular file. With matchLevel the
    // response is scaled to the stock cabinets' loudness (levelMatch); otherwise no gain is applied.
    bool loadIRFile (Slot slot, const juce::File& file, bool matchLevel = false);

    // Empty when the slot plays a stock cabinet.
    juce::String getIRFilePath (Slot slot) const;
    juce::String getIRDisplayName (Slot slot) const;
    int getIRSampleRate (Slot slot) const;

    // What the slot plays, or is loading, and what became of its latest request.
    CabinetStatus getStatus (Slot slot) const;
    // True once the slot's latest request has been installed, or refused and whatever plays in its
    // place installed; false before any request and while one loads.
    bool isReady (Slot slot) const;
    // Audio thread, lock-free: true while a slot's latest request loads, or its new response waits
    // to be taken or is being crossfaded in.
    bool isChangingResponse() const noexcept;

    // Kaiser-windowed sinc interpolation (beta 8.5, 32 source samples either side) from
    // sourceRate to targetRate, with the mean of each channel removed afterwards. Returns nothing
    // when shouldStop says so while it runs.
    static std::optional<juce::AudioBuffer<float>> resampleImpulseResponse (const juce::AudioBuffer<float>& source,
                                                                            double sourceRate, double targetRate,
                                                                            const std::function<bool()>& shouldStop = {});

    // Modified Bessel function of the first kind, order 0, by its power series.
    static double besselI0 (double x);

private:
    // Declared before the sides that use them, so that they outlive both: the worker thread
    // stops before the slots go.
    std::array<CabinetSlot, 2> slots;
    CabinetMixer audio { slots };
    IRLoadWorker loading { slots };
};

} // namespace amp_dsp
