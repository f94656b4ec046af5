#include "processor/DeferredParameterEvents.h"

namespace amp_ui
{
using Slot = amp_dsp::DualIRLoader::Slot;
using Kind = RequestMailbox::Kind;

DeferredParameterEvents::DeferredParameterEvents (amp_dsp::DualIRLoader& cabinetLoader, RequestMailbox& requests,
                                                  std::function<void()> updateLatency, std::function<bool (Slot)> matchLevelOf)
    : cabinet (cabinetLoader),
      mailbox (requests),
      latencyUpdate (std::move (updateLatency)),
      matchLevel (std::move (matchLevelOf))
{
    for (const auto slot : { Slot::A, Slot::B })
    {
        mailbox.setHandler (stockKind (slot), [this, slot] (int32_t index) { selectUnlessPlaying (slot, index); });
        mailbox.setHandler (matchKind (slot), [this, slot] (int32_t) { reloadUnlessMatched (slot); });
    }

    mailbox.setHandler (Kind::latencyUpdate, [this] (int32_t) { latencyUpdate(); });
}

Kind DeferredParameterEvents::stockKind (Slot slot) noexcept
{
    return slot == Slot::A ? Kind::stockCabinetA : Kind::stockCabinetB;
}

Kind DeferredParameterEvents::matchKind (Slot slot) noexcept
{
    return slot == Slot::A ? Kind::matchLevelA : Kind::matchLevelB;
}

void DeferredParameterEvents::stockCabChosen (Slot slot, int32_t stockIndex)
{
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        selectStockCabNow (slot, stockIndex);
    else
        mailbox.post (stockKind (slot), stockIndex);
}

void DeferredParameterEvents::oversamplingChosen()
{
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        mailbox.post (Kind::latencyUpdate);
}

void DeferredParameterEvents::matchLevelChosen (Slot slot)
{
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
    {
        const juce::ScopedLock lock (mailbox.getChoiceLock());
        reloadUnlessMatched (slot);
    }
    else
    {
        mailbox.post (matchKind (slot));
    }
}

// A file already loaded with the slot's switch as it is now is not loaded again (a restored
// session sets the switch and then loads its file with it).
void DeferredParameterEvents::reloadUnlessMatched (Slot slot)
{
    const auto source = cabinet.getStatus (slot).source;
    const auto shouldMatch = matchLevel != nullptr && matchLevel (slot);

    if (source.isFile && source.matchLevel != shouldMatch)
        cabinet.loadIRFile (slot, source.file, shouldMatch);
}

void DeferredParameterEvents::selectStockCabNow (Slot slot, int32_t stockIndex)
{
    const juce::ScopedLock lock (mailbox.getChoiceLock());
    mailbox.cancel (stockKind (slot));
    selectUnlessPlaying (slot, stockIndex);
}

void DeferredParameterEvents::selectUnlessPlaying (Slot slot, int32_t stockIndex)
{
    // The cabinet the slot already plays or loads is not loaded again: its crossfade into itself
    // would add the same response twice over, 3 dB up halfway (a preset change that keeps a
    // slot's cabinet selects it once from the parameter and once more for the slot).
    if (const auto source = cabinet.getStatus (slot).source; ! source.isFile && source.stockIndex == stockIndex)
        return;

    cabinet.selectStockCab (slot, stockIndex);
}

bool DeferredParameterEvents::loadIRFileNow (Slot slot, const juce::File& file)
{
    const juce::ScopedLock lock (mailbox.getChoiceLock());

    if (! cabinet.loadIRFile (slot, file, matchLevel != nullptr && matchLevel (slot)))
        return false;

    mailbox.cancel (stockKind (slot));
    return true;
}

} // namespace amp_ui
