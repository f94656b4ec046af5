/*
 * Keeps one pending value per kind of request and runs that kind's handler under the choice lock.
 * Both post on the message thread and the timer's deliverWaiting end in carryOut, which empties
 * the slot and calls the handler. The handler table has no lock of its own, so it must be filled
 * before the timer starts.
 */
#include "processor/RequestMailbox.h"

namespace amp_ui
{

RequestMailbox::RequestMailbox()
{
    for (auto& slot : waiting)
        slot.store (noRequest);

    // When made on another thread, the id stays null until the first tick, and post only stores
    // until then.
    if (juce::MessageManager::existsAndIsCurrentThread())
        messageThread.store (juce::Thread::getCurrentThreadId());
}

RequestMailbox::~RequestMailbox()
{
    stop();
}

void RequestMailbox::setHandler (Kind kind, Handler handler)
{
    handlers[static_cast<size_t> (kind)] = std::move (handler);
}

void RequestMailbox::start()
{
    startTimer (intervalMs);
}

void RequestMailbox::stop()
{
    stopTimer();
}

void RequestMailbox::post (Kind kind, int32_t value)
{
    hold (kind, value);

    if (isMessageThread())
        carryOut (kind);
}

void RequestMailbox::hold (Kind kind, int32_t value) noexcept
{
    waiting[static_cast<size_t> (kind)].store (value);
}

void RequestMailbox::cancel (Kind kind) noexcept
{
    const juce::ScopedLock lock (choiceLock);
    waiting[static_cast<size_t> (kind)].store (noRequest);
}

bool RequestMailbox::isWaiting (Kind kind) const noexcept
{
    return waiting[static_cast<size_t> (kind)].load() != noRequest;
}

bool RequestMailbox::isMessageThread() const noexcept
{
    return juce::Thread::getCurrentThreadId() == messageThread.load();
}

bool RequestMailbox::deliverWaiting()
{
    // A choice being made on another thread goes first; the requests wait for the next tick, and
    // one that the choice cancels never runs.
    const juce::ScopedTryLock lock (choiceLock);

    if (! lock.isLocked())
        return false;

    for (size_t kind = 0; kind < numKinds; ++kind)
        carryOut (static_cast<Kind> (kind));

    return true;
}

void RequestMailbox::carryOut (Kind kind)
{
    // The lock is re-entrant, so deliverWaiting can call this while already holding it.
    const juce::ScopedLock lock (choiceLock);
    // The slot is emptied before the handler runs, so a request stored meanwhile survives for a
    // later tick.
    const auto value = waiting[static_cast<size_t> (kind)].exchange (noRequest);

    if (value != noRequest && handlers[static_cast<size_t> (kind)] != nullptr)
        handlers[static_cast<size_t> (kind)](value);
}

void RequestMailbox::timerCallback()
{
    messageThread.store (juce::Thread::getCurrentThreadId());
    deliverWaiting();
}

} // namespace amp_ui
