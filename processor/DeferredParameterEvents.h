#pragma once

#include "dsp/DualIRLoader.h"

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>

namespace amp_ui
{

// What a change of a stock-cabinet or oversampling choice sets off: a stock cabinet selected in
// the cabinet loader, a new latency reported. On the message thread the cabinet is selected at
// once and the latency update is posted; a change from another thread (host automation on the
// audio thread) is recorded in atomics and carried out by a timer on the message thread, because
// selecting a cabinet takes a lock and posting a message allocates. Without any message manager
// there is no message thread to defer to: the caller is not a real-time thread then, the cabinet
// is selected at once and a latency change waits for the next preparation.
class DeferredParameterEvents : private juce::Timer
{
public:
    // `updateLatency` runs on the message thread, and only while `ownerAlive` holds true.
    DeferredParameterEvents (amp_dsp::DualIRLoader& cabinetLoader, std::function<void()> updateLatency,
                             std::shared_ptr<const std::atomic<bool>> ownerAlive);
    ~DeferredParameterEvents() override;

    void stockCabChosen (amp_dsp::DualIRLoader::Slot slot, int32_t stockIndex);
    void oversamplingChosen();

    // The slot's own choice, made on the calling thread (never a real-time one): a stock cabinet,
    // or a file in its place. A stock choice still held back from another thread is older, so it
    // is dropped; one that the timer is carrying out meanwhile ends before this one is made.
    void selectStockCabNow (amp_dsp::DualIRLoader::Slot slot, int32_t stockIndex);
    // As the loader's loadIRFile: false, and nothing changes, unless the file is there to load.
    bool loadIRFileNow (amp_dsp::DualIRLoader::Slot slot, const juce::File& file);

private:
    static constexpr int32_t noRequest = std::numeric_limits<int32_t>::min();
    static constexpr int pollIntervalMs = 20;

    // JUCE's own check takes a lock; this compares with the thread the timer last ran on.
    bool isMessageThread() const noexcept;
    void postLatencyUpdate();
    void timerCallback() override;

    amp_dsp::DualIRLoader& cabinet;
    std::function<void()> latencyUpdate;
    std::shared_ptr<const std::atomic<bool>> aliveFlag;
    std::array<std::atomic<int32_t>, 2> pendingStockIndex { noRequest, noRequest };
    // Orders the timer's held-back choices against those made now on another thread, such as a
    // state restored off the message thread. Never taken on the audio thread.
    std::mutex choiceMutex;
    std::atomic<bool> latencyUpdatePending { false };
    std::atomic<juce::Thread::ThreadID> messageThread { nullptr };
};

} // namespace amp_ui
