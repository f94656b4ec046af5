#include "processor/DeferredParameterEvents.h"

namespace amp_ui
{
using Slot = amp_dsp::DualIRLoader::Slot;

DeferredParameterEvents::DeferredParameterEvents (amp_dsp::DualIRLoader& cabinetLoader, std::function<void()> updateLatency,
                                                  std::shared_ptr<const std::atomic<bool>> ownerAlive)
    : cabinet (cabinetLoader),
      latencyUpdate (std::move (updateLatency)),
      aliveFlag (std::move (ownerAlive))
{
    if (juce::MessageManager::existsAndIsCurrentThread())
        messageThread.store (juce::Thread::getCurrentThreadId());

    startTimer (pollIntervalMs);
}

DeferredParameterEvents::~DeferredParameterEvents()
{
    stopTimer();
}

void DeferredParameterEvents::stockCabChosen (Slot slot, int32_t stockIndex)
{
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr || isMessageThread())
        selectStockCabNow (slot, stockIndex);
    else
        pendingStockIndex[static_cast<size_t> (slot)].store (stockIndex);
}

void DeferredParameterEvents::oversamplingChosen()
{
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return;

    if (isMessageThread())
        postLatencyUpdate();
    else
        latencyUpdatePending.store (true);
}

void DeferredParameterEvents::selectStockCabNow (Slot slot, int32_t stockIndex)
{
    const std::scoped_lock lock (choiceMutex);
    pendingStockIndex[static_cast<size_t> (slot)].store (noRequest);

    // The cabinet the slot already plays or loads is not loaded again: its crossfade into itself
    // would add the same response twice over, 3 dB up halfway (a preset change that keeps a
    // slot's cabinet selects it once from the parameter and once more for the slot).
    if (const auto source = cabinet.getStatus (slot).source; ! source.isFile && source.stockIndex == stockIndex)
        return;

    cabinet.selectStockCab (slot, stockIndex);
}

bool DeferredParameterEvents::loadIRFileNow (Slot slot, const juce::File& file)
{
    const std::scoped_lock lock (choiceMutex);

    if (! cabinet.loadIRFile (slot, file))
        return false;

    pendingStockIndex[static_cast<size_t> (slot)].store (noRequest);
    return true;
}

bool DeferredParameterEvents::isMessageThread() const noexcept
{
    return juce::Thread::getCurrentThreadId() == messageThread.load();
}

void DeferredParameterEvents::postLatencyUpdate()
{
    // The message may arrive after the owner has begun to go; the flag it holds says so.
    juce::MessageManager::callAsync (
        [flag = aliveFlag, this]
        {
            if (flag->load (std::memory_order_acquire))
                latencyUpdate();
        });
}

void DeferredParameterEvents::timerCallback()
{
    messageThread.store (juce::Thread::getCurrentThreadId());

    {
        const std::scoped_lock lock (choiceMutex);

        for (const auto slot : { Slot::A, Slot::B })
        {
            const auto index = pendingStockIndex[static_cast<size_t> (slot)].exchange (noRequest);

            if (index != noRequest)
                cabinet.selectStockCab (slot, index);
        }
    }

    if (latencyUpdatePending.exchange (false))
        latencyUpdate();
}

} // namespace amp_ui
