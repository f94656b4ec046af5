#include "dsp/cabinet/IRLoadWorker.h"

#include "dsp/StockCabinets.h"
#include "dsp/cabinet/ImpulseResponseResampler.h"
#include "dsp/cabinet/LevelMatch.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace amp_dsp
{

namespace
{
constexpr double rateTolerance = 0.5;

constexpr int idleWaitMs = 50;
constexpr int unpreparedWaitMs = 25;
constexpr int crossfadeWaitMs = 2;
constexpr int stopTimeoutMs = 3000;
} // namespace

IRLoadWorker::IRLoadWorker (Slots& slotsToLoad)
    : juce::Thread ("Vorlane_IRLoaderWorker"),
      slots (slotsToLoad)
{
}

IRLoadWorker::~IRLoadWorker()
{
    signalThreadShouldExit();
    notify();
    stopThread (stopTimeoutMs);
}

void IRLoadWorker::start()
{
    // Below the audio and the window, but in the normal time-sharing class: the background
    // priority is SCHED_IDLE on Linux, where a busy machine can hold a requested load back for
    // as long as it stays busy.
    startThread (juce::Thread::Priority::low);
}

//==============================================================================
void IRLoadWorker::prepare (double rate, int blockSize, int channels)
{
    const auto rateChanged = ! prepared.load() || std::abs (rate - sampleRate.load()) > rateTolerance;
    std::array<std::optional<Request>, 2> stockRequests;
    std::array<std::optional<int>, 2> standIns;

    {
        const std::scoped_lock lock (requestMutex, engineMutex);

        sampleRate.store (rate);
        maxBlockSize.store (blockSize);
        numChannels.store (channels);

        const juce::dsp::ProcessSpec slotSpec { rate, (juce::uint32) blockSize, (juce::uint32) channels };

        for (size_t s = 0; s < slots.size(); ++s)
        {
            slots[s].prepare (slotSpec, rateChanged ? CabinetSlot::Rate::changed : CabinetSlot::Rate::unchanged);

            // A response installed but never taken by the audio side is dropped by a new rate:
            // should its source fail to load again, there is nothing to keep.
            if (rateChanged && ! slots[s].playsResponse())
                sources[s].installedNumber = 0;

            // The responses are rebuilt from their sources at the new rate. A slot that was never
            // asked for anything stays without one.
            if (rateChanged && ! sources[s].pending && sources[s].status.load != CabinetStatus::Load::none)
            {
                sources[s].pending = Request { sources[s].status.source, ++requestsMade };
                sources[s].status.load = CabinetStatus::Load::loading;
                mirrorLoad (sources[s]);
            }

            // Stock cabinets are built here rather than by the worker; a file stays the worker's.
            auto& pending = sources[s].pending;

            if (pending && ! pending->source.isFile)
                stockRequests[s].swap (pending);
            else if (pending && sources[s].installedNumber == 0)
                standIns[s] = pending->source.stockIndex;
        }

        prepared.store (true);
    }

    installStockCabinetsNow (stockRequests, standIns);
    notify();
    waitForSettledSlots();
}

void IRLoadWorker::installStockCabinetsNow (std::array<std::optional<Request>, 2>& stockRequests,
                                            const std::array<std::optional<int>, 2>& standIns)
{
    const auto rate = sampleRate.load();

    for (size_t s = 0; s < slots.size(); ++s)
    {
        if (stockRequests[s])
        {
            // A crossfade left running by the last stop holds the inactive engine: the worker
            // takes the request once the first blocks have ended it.
            if (! handleRequest (s, *stockRequests[s], WhileCrossfading::giveUp))
            {
                {
                    const std::lock_guard lock (requestMutex);

                    if (! sources[s].pending)
                        sources[s].pending = stockRequests[s];
                }

                notify();
            }

            continue;
        }

        if (! standIns[s])
            continue;

        // Plays until the file is built, which then withdraws it or crossfades from it. Never
        // recorded as installed: the status goes on saying the file is loading.
        auto standIn = readImpulseResponse (CabinetSource::stock (*standIns[s])).response;
        auto resampled = false;

        if (standIn && bringToRate (*standIn, rate, resampled))
            installImpulseResponse (
                slots[s], standIn->samples, rate, standIn->sourceRate, WhileCrossfading::giveUp,
                [this, s] { return sources[s].installedNumber == 0; }, [] {});
    }
}

void IRLoadWorker::waitForSettledSlots()
{
    std::unique_lock lock (requestMutex);
    settled.wait_for (lock, std::chrono::milliseconds (fileWaitMs),
                      [this]
                      {
                          return std::all_of (sources.begin(), sources.end(),
                                              [] (const SlotSources& s)
                                              { return s.status.load == CabinetStatus::Load::none || s.status.isSettled(); });
                      });
}

//==============================================================================
void IRLoadWorker::queueRequest (SlotSources& s, const CabinetSource& source)
{
    s.status.source = source;
    s.status.load = CabinetStatus::Load::loading;
    s.status.unreadableName = {};
    s.pending = Request { source, ++requestsMade };
    mirrorLoad (s);
}

void IRLoadWorker::mirrorLoad (const SlotSources& s)
{
    loadingForAudio[(size_t) (&s - sources.data())].store (s.status.load == CabinetStatus::Load::loading,
                                                           std::memory_order_release);
}

void IRLoadWorker::selectStockCab (size_t slot, int stockIndex)
{
    {
        const std::lock_guard lock (requestMutex);
        auto& s = sources[slot];
        queueRequest (s, CabinetSource::stock (stockIndex));
        s.stockChoiceNumber = s.pending->number;
    }

    notify();
}

bool IRLoadWorker::loadIRFile (size_t slot, const juce::File& file, bool matchLevel)
{
    if (! ImpulseResponseReader::isRegularFile (file))
        return false;

    {
        const std::lock_guard lock (requestMutex);
        auto& s = sources[slot];
        queueRequest (s, s.status.source.withFile (file, matchLevel));
    }

    notify();
    return true;
}

CabinetSource IRLoadWorker::getSource (size_t slot) const
{
    const std::lock_guard lock (requestMutex);
    return sources[slot].status.source;
}

CabinetStatus IRLoadWorker::getStatus (size_t slot) const
{
    const std::lock_guard lock (requestMutex);
    return sources[slot].status;
}

bool IRLoadWorker::isReady (size_t slot) const
{
    const std::lock_guard lock (requestMutex);
    return sources[slot].status.isSettled();
}

//==============================================================================
void IRLoadWorker::run()
{
    while (! threadShouldExit())
    {
        if (! prepared.load())
        {
            wait (unpreparedWaitMs);
            continue;
        }

        auto handledAny = false;

        for (size_t s = 0; s < slots.size(); ++s)
        {
            if (threadShouldExit())
                break;

            std::optional<Request> request;

            {
                const std::lock_guard lock (requestMutex);
                request.swap (sources[s].pending);
            }

            if (request)
            {
                handleRequest (s, *request, WhileCrossfading::wait);
                handledAny = true;
            }
        }

        if (! handledAny)
            wait (idleWaitMs);
    }
}

bool IRLoadWorker::handleRequest (size_t slot, const Request& request, WhileCrossfading whileCrossfading)
{
    const auto rate = sampleRate.load();
    auto read = readImpulseResponse (request.source);
    auto& loaded = read.response;

    if (! loaded)
    {
        refuseRequest (slot, request, read.refusal);
        return true;
    }

    const auto stereo = loaded->samples.getNumChannels() > 1;
    auto needsResampling = false;

    if (! bringToRate (*loaded, rate, needsResampling))
        return true;

    if (request.source.isFile && request.source.matchLevel)
        loaded->samples.applyGain (levelMatch::gainFor (loaded->samples, rate));

    // prepare() may have built a newer request of the slot while this one was read.
    const auto isNewest = [&] { return sources[slot].installedNumber < request.number; };

    return installImpulseResponse (slots[slot], loaded->samples, rate, loaded->sourceRate, whileCrossfading, isNewest,
                                   [&]
                                   {
                                       auto& s = sources[slot];
                                       s.installed = request.source;
                                       s.installedNumber = request.number;
                                       s.status.sourceRate = (int) std::lround (loaded->sourceRate);
                                       s.status.resampled = needsResampling;
                                       s.status.stereo = stereo;
                                       s.status.cut = loaded->cut;

                                       // A newer request keeps the status at loading; a replacement for a refused file keeps the
                                       // notice that it is one.
                                       if (! s.pending)
                                           s.status.load = s.status.unreadableName.isEmpty() ? CabinetStatus::Load::installed
                                                                                             : CabinetStatus::Load::failed;

                                       mirrorLoad (s);
                                   });
}

bool IRLoadWorker::bringToRate (ImpulseResponseReader::ImpulseResponse& response, double rate, bool& resampled)
{
    resampled = std::abs (response.sourceRate - rate) >= rateTolerance;

    if (! resampled)
        return true;

    auto samples =
        ImpulseResponseResampler::resample (response.samples, response.sourceRate, rate, [this] { return threadShouldExit(); });

    if (! samples)
        return false;

    response.samples = std::move (*samples);
    return true;
}

void IRLoadWorker::refuseRequest (size_t slot, const Request& request, ImpulseResponseReader::Refusal refusal)
{
    const std::lock_guard lock (requestMutex);
    auto& s = sources[slot];

    // A newer request owns the slot's setting and status.
    if (s.pending || s.installedNumber > request.number)
        return;

    s.status.unreadableName = request.source.name;
    s.status.refusal = refusal;

    // Nothing plays yet, or what plays was chosen before the slot's stock cabinet was: the stock
    // cabinet takes the refused file's place, so that the slot is never left dry. (The stock
    // cabinets are compiled in and always read; were one refused, it would not be asked again.)
    if (request.source.isFile && (s.installedNumber == 0 || s.stockChoiceNumber > s.installedNumber))
    {
        s.status.source = CabinetSource::stock (request.source.stockIndex);
        s.status.load = CabinetStatus::Load::loading;
        s.pending = Request { s.status.source, ++requestsMade };
        mirrorLoad (s);
        return;
    }

    s.status.source = s.installed;
    s.status.load = CabinetStatus::Load::failed;
    mirrorLoad (s);
    settled.notify_all();
}

ImpulseResponseReader::Result IRLoadWorker::readImpulseResponse (const CabinetSource& request)
{
    if (request.isFile)
        return ImpulseResponseReader::read (request.file);

    const auto cab = getStockCab (request.stockIndex);
    return ImpulseResponseReader::read (std::make_unique<juce::MemoryInputStream> (cab.data, (size_t) cab.size, false));
}

bool IRLoadWorker::installImpulseResponse (CabinetSlot& slot, juce::AudioBuffer<float>& buffer, double rate, double sourceRate,
                                           WhileCrossfading whileCrossfading, const std::function<bool()>& admit,
                                           const std::function<void()>& record)
{
    while (! threadShouldExit())
    {
        {
            const std::lock_guard lock (engineMutex);

            // prepare() moved to another rate meanwhile; it has queued this slot's source again.
            if (std::abs (sampleRate.load() - rate) >= rateTolerance)
                return true;

            {
                const std::lock_guard recordLock (requestMutex);

                if (! admit())
                    return true;
            }

            const juce::dsp::ProcessSpec processSpec { rate, (juce::uint32) maxBlockSize.load(),
                                                       (juce::uint32) numChannels.load() };

            if (slot.tryInstall (buffer, processSpec, sourceRate))
            {
                const std::lock_guard recordLock (requestMutex);
                record();
                settled.notify_all();
                return true;
            }
        }

        if (whileCrossfading == WhileCrossfading::giveUp)
            return false;

        juce::Thread::sleep (crossfadeWaitMs);
    }

    return true;
}

} // namespace amp_dsp
