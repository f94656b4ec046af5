#pragma once

#include "dsp/DualIRLoader.h"
#include "processor/RequestMailbox.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <functional>

namespace amp_ui
{

// What a change of a stock-cabinet or oversampling choice sets off: a stock cabinet selected in
// the cabinet loader, a new latency reported. Both go through the processor's request mailbox: on
// the message thread they are carried out at once, from another thread (host automation on the
// audio thread) they wait for the mailbox's timer, because selecting a cabinet takes a lock.
// Without any message manager there is no message thread to defer to: the caller is not a
// real-time thread then, the cabinet is selected at once and a latency change waits for the next
// preparation.
class DeferredParameterEvents
{
public:
    // `updateLatency` runs on the message thread; `matchLevelOf` tells whether a slot's file is
    // to be level matched, on any thread. The mailbox outlives this.
    DeferredParameterEvents (amp_dsp::DualIRLoader& cabinetLoader, RequestMailbox& requests, std::function<void()> updateLatency,
                             std::function<bool (amp_dsp::DualIRLoader::Slot)> matchLevelOf = {});

    void stockCabChosen (amp_dsp::DualIRLoader::Slot slot, int32_t stockIndex);
    void oversamplingChosen();
    // The slot's "Match level" switch changed: a file it plays is loaded again, scaled or not.
    void matchLevelChosen (amp_dsp::DualIRLoader::Slot slot);

    // The slot's own choice, made on the calling thread (never a real-time one): a stock cabinet,
    // or a file in its place. A stock choice still waiting in the mailbox is older, so it is
    // dropped; one that the mailbox is carrying out meanwhile ends before this one is made.
    void selectStockCabNow (amp_dsp::DualIRLoader::Slot slot, int32_t stockIndex);
    // As the loader's loadIRFile: false, and nothing changes, unless the file is there to load.
    bool loadIRFileNow (amp_dsp::DualIRLoader::Slot slot, const juce::File& file);

private:
    static RequestMailbox::Kind stockKind (amp_dsp::DualIRLoader::Slot slot) noexcept;
    static RequestMailbox::Kind matchKind (amp_dsp::DualIRLoader::Slot slot) noexcept;
    void selectUnlessPlaying (amp_dsp::DualIRLoader::Slot slot, int32_t stockIndex);
    void reloadUnlessMatched (amp_dsp::DualIRLoader::Slot slot);

    amp_dsp::DualIRLoader& cabinet;
    RequestMailbox& mailbox;
    std::function<void()> latencyUpdate;
    std::function<bool (amp_dsp::DualIRLoader::Slot)> matchLevel;
};

} // namespace amp_ui
