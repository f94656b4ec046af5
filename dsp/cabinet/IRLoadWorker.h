#pragma once

#include "dsp/cabinet/CabinetSlot.h"
#include "dsp/cabinet/CabinetSource.h"
#include "dsp/cabinet/CabinetStatus.h"
#include "dsp/cabinet/ImpulseResponseReader.h"
#include "dsp/common/AudioDefaults.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace amp_dsp
{

// The cabinet's loading side: the requests for its two slots, what each slot is set to and plays
// (its status), and the worker thread that reads (ImpulseResponseReader) and resamples
// (ImpulseResponseResampler) a requested response and builds it into the slot's inactive engine
// (CabinetSlot::tryInstall). Stock cabinets asked for before a prepare are built by prepare()
// itself, so that the first block plays them.
//
// A file that cannot be read never leaves a slot silent or dry: the slot keeps the response it
// plays, or loads its stock cabinet when it has none yet (or its stock choice came after the
// response it plays), and its status says so.
class IRLoadWorker : private juce::Thread
{
public:
    using Slots = std::array<CabinetSlot, 2>;

    // How long prepare() waits at most for a slot's file to be built.
    static constexpr int fileWaitMs = 1000;

    explicit IRLoadWorker (Slots& slotsToLoad);
    ~IRLoadWorker() override;

    IRLoadWorker (const IRLoadWorker&) = delete;
    IRLoadWorker& operator= (const IRLoadWorker&) = delete;

    // Starts the worker thread.
    void start();

    // Never concurrently with the audio side's process(); may allocate. Prepares the slots for
    // the rate (a usable one), block size and channels, queues every slot's source again after a
    // rate change, builds the stock cabinets asked for on the calling thread, gives a slot that
    // waits for a file its stock cabinet to play meanwhile, and waits up to fileWaitMs for the
    // files. A file that takes longer is crossfaded in when it is built.
    void prepare (double rate, int blockSize, int channels);

    // Message side: queue a load for the worker. A newer request for a slot replaces a waiting one.
    void selectStockCab (size_t slot, int stockIndex);
    // False, and nothing changes, unless the file is an existing regular file. With matchLevel
    // the response is scaled to the stock cabinets' loudness; otherwise it is used as read.
    bool loadIRFile (size_t slot, const juce::File& file, bool matchLevel = false);

    CabinetSource getSource (size_t slot) const;
    CabinetStatus getStatus (size_t slot) const;
    bool isReady (size_t slot) const;
    // Any thread, lock-free: whether the slot's latest request is loading.
    bool isLoading (size_t slot) const noexcept { return loadingForAudio[slot].load (std::memory_order_acquire); }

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
    enum class WhileCrossfading
    {
        wait,
        giveUp
    };

    void run() override;
    // Under requestMutex: makes `source` the slot's setting and queues its load.
    void queueRequest (SlotSources& s, const CabinetSource& source);
    // Under requestMutex, after every change of a slot's load: what isLoading reads.
    void mirrorLoad (const SlotSources& s);
    // False when the request could not be installed for a crossfade that holds the slot
    // (WhileCrossfading::giveUp only).
    bool handleRequest (size_t slot, const Request& request, WhileCrossfading whileCrossfading);
    void refuseRequest (size_t slot, const Request& request, ImpulseResponseReader::Refusal refusal);
    static ImpulseResponseReader::Result readImpulseResponse (const CabinetSource& request);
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

    Slots& slots;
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
    std::atomic<double> sampleRate { fallbackSampleRate };
    std::atomic<int> maxBlockSize { 512 };
    std::atomic<int> numChannels { 2 };
    std::atomic<bool> prepared { false };
};

} // namespace amp_dsp
