#pragma once

#include "dsp/cabinet/CabinetSlot.h"
#include "dsp/cabinet/CabinetSource.h"
#include "dsp/cabinet/CabinetStatus.h"
#include "dsp/cabinet/ImpulseResponseReader.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace amp_dsp
{

// The cabinet stage: two impulse-response slots convolved with zero latency, blended A/B, with
// slot B's polarity and a bypass, all ramped.
//
// Each slot (CabinetSlot) has two convolution engines. The worker thread reads (ImpulseResponseReader)
// and resamples (ImpulseResponseResampler) a requested impulse response, builds it into the slot's
// inactive engine and publishes it; the audio thread switches to it at once (the slot's first, or
// after a rate change) or crossfades to it over 20 ms. The audio thread never locks or allocates.
//
// A file that cannot be read never leaves a slot silent or dry: the slot keeps the response it
// plays, or loads its stock cabinet when it has none yet (or its stock choice came after the
// response it plays), and its status says so.
class DualIRLoader : private juce::Thread
{
public:
    enum class Slot { A = 0, B = 1 };

    DualIRLoader();
    ~DualIRLoader() override;

    DualIRLoader (const DualIRLoader&) = delete;
    DualIRLoader& operator= (const DualIRLoader&) = delete;

    // How long prepare() waits at most for a slot's file to be built.
    static constexpr int fileWaitMs = 1000;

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
    // False, and nothing changes, unless the file is an existing regular file.
    bool loadIRFile (Slot slot, const juce::File& file);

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
    static std::optional<juce::AudioBuffer<float>> resampleImpulseResponse (
        const juce::AudioBuffer<float>& source, double sourceRate, double targetRate,
        const std::function<bool()>& shouldStop = {});

    // Modified Bessel function of the first kind, order 0, by its power series.
    static double besselI0 (double x);

private:
    // A source to load, numbered in the order the requests were made.
    struct Request
    {
        CabinetSource source;
        std::uint64_t number = 0;
    };

    // Guarded by requestMutex. status.source is what the slot is set to.
    struct SlotSources
    {
        std::optional<Request> pending;
        CabinetStatus status;
        // The source of the impulse response last installed and its request's number (0: none
        // yet). A refused file falls back to it, so that the status line and the saved state never
        // name a file that is not playing.
        CabinetSource installed;
        std::uint64_t installedNumber = 0;
        // The request that last chose a stock cabinet.
        std::uint64_t stockChoiceNumber = 0;
    };

    // How a request goes on when a crossfade holds its slot.
    enum class WhileCrossfading { wait, giveUp };

    void run() override;
    // Under requestMutex: makes `source` the slot's setting and queues its load.
    void queueRequest (SlotSources& s, const CabinetSource& source);
    // Under requestMutex, after every change of a slot's load: what isChangingResponse reads.
    void mirrorLoad (const SlotSources& s);
    // False when the request could not be installed for a crossfade that holds the slot
    // (WhileCrossfading::giveUp only).
    bool handleRequest (size_t slot, const Request& request, WhileCrossfading whileCrossfading);
    void refuseRequest (size_t slot, const Request& request);
    static std::optional<ImpulseResponseReader::ImpulseResponse> readImpulseResponse (const CabinetSource& request);
    // Resamples the response to `rate` where its own rate differs; false when the thread is to
    // exit meanwhile. Whether it resampled goes to `resampled`.
    bool bringToRate (ImpulseResponseReader::ImpulseResponse& response, double rate, bool& resampled);
    // Hands the response to the slot and calls `record` under requestMutex in the same hold of
    // engineMutex, so that prepare() never finds the one without the other. `admit`, called under
    // requestMutex in that hold first, may refuse the installation. Gives up when the rate changes
    // meanwhile (prepare() has queued the slot's source again) or the thread is to exit while a
    // crossfade holds the slot. False only when it gave up for a crossfade (WhileCrossfading::giveUp).
    bool installImpulseResponse (CabinetSlot& slot, juce::AudioBuffer<float>& buffer, double rate, double sourceRate,
                                 WhileCrossfading whileCrossfading, const std::function<bool()>& admit,
                                 const std::function<void()>& record);
    // prepare()'s part on its own thread: the stock requests taken from the slots, and the stock
    // cabinets of slots that wait for a file and play nothing yet.
    void installStockCabinetsNow (std::array<std::optional<Request>, 2>& stockRequests,
                                  const std::array<std::optional<int>, 2>& standIns);
    // Until every slot that was asked for something has settled, or fileWaitMs has passed.
    void waitForSettledSlots();

    std::array<CabinetSlot, 2> slots;
    std::array<SlotSources, 2> sources;
    std::array<std::atomic<bool>, 2> loadingForAudio {};

    mutable std::mutex requestMutex;
    // Guarded by requestMutex.
    std::uint64_t requestsMade = 0;
    // Held by prepare() and by the worker while it builds an engine, so the two never work on the
    // same engine at once. The worker takes requestMutex inside it only to record an installation.
    std::mutex engineMutex;
    // Signalled under requestMutex whenever a slot's request settles.
    std::condition_variable settled;

    // Written by prepare() only; read by the worker without a lock.
    std::atomic<double> sampleRate { 48000.0 };
    std::atomic<int> maxBlockSize { 512 };
    std::atomic<int> numChannels { 2 };
    std::atomic<bool> prepared { false };

    juce::AudioBuffer<float> dryBuffer;
    juce::SmoothedValue<float> blend { 0.0f };
    juce::SmoothedValue<float> phaseB { 1.0f };
    juce::SmoothedValue<float> wet { 1.0f };
};

} // namespace amp_dsp
