/*
 * Sends numbered requests to a mailbox and checks which handlers run, when and in what order. The
 * test's own thread acts as the message thread, while helper threads stand for the audio thread or
 * the host. A request posted there waits, one value per kind, until deliverWaiting() or the
 * mailbox's timer carries it out on the message thread. The handlers append to a plain vector
 * without a lock, which relies on their running on that one thread.
 */
#include "processor/RequestMailbox.h"
#include "tests/support/HeapCallCounter.h"
#include "tests/support/LockCounter.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace
{
using amp_ui::RequestMailbox;
using Kind = RequestMailbox::Kind;

// A mailbox whose handlers write down what they carry out, as "kind:value".
struct RecordingMailbox
{
    // The handlers capture this, so a box must stay where it was built; a copy's handlers would
    // still write into the first box.
    RecordingMailbox()
    {
        for (const auto kind : { Kind::stockCabinetA, Kind::stockCabinetB, Kind::midiProgram, Kind::latencyUpdate })
            mailbox.setHandler (
                kind, [this, kind] (int32_t value)
                { carriedOut.push_back (std::to_string (static_cast<int> (kind)) + ":" + std::to_string (value)); });
    }

    // Joins before it returns, so every post has happened when the caller goes on, and the
    // lambda's references stay valid while the thread runs.
    void postFromAnotherThread (const std::vector<std::pair<Kind, int32_t>>& requests)
    {
        std::thread other (
            [&]
            {
                for (const auto& [kind, value] : requests)
                    mailbox.post (kind, value);
            });
        other.join();
    }

    RequestMailbox mailbox;
    std::vector<std::string> carriedOut;
};

TEST (RequestMailbox, RequestsFromAnotherThreadWaitAndTheLatestOfEachKindIsCarriedOutInKindOrder)
{
    RecordingMailbox box;
    box.postFromAnotherThread ({ { Kind::latencyUpdate, 0 },
                                 { Kind::midiProgram, 3 },
                                 { Kind::stockCabinetB, 1 },
                                 { Kind::midiProgram, 5 },
                                 { Kind::stockCabinetA, 2 } });

    EXPECT_TRUE (box.carriedOut.empty()) << "nothing runs off the message thread";
    EXPECT_TRUE (box.mailbox.isWaiting (Kind::midiProgram));

    ASSERT_TRUE (box.mailbox.deliverWaiting());
    // The order follows the kinds' numbers, not the posts: latencyUpdate was posted first and runs
    // last. Of the two midiProgram requests, 5 replaced 3.
    EXPECT_EQ (box.carriedOut, (std::vector<std::string> { "0:2", "1:1", "2:5", "3:0" }));

    box.carriedOut.clear();
    // The result is true although nothing waits: it tells that delivery could go ahead, not that a
    // handler ran.
    ASSERT_TRUE (box.mailbox.deliverWaiting());
    EXPECT_TRUE (box.carriedOut.empty()) << "each request is carried out once";
}

TEST (RequestMailbox, APostOnTheMessageThreadIsCarriedOutAtOnceAndAHoldWaits)
{
    RecordingMailbox box;
    box.postFromAnotherThread ({ { Kind::stockCabinetA, 0 }, { Kind::stockCabinetB, 2 } });

    box.mailbox.post (Kind::stockCabinetA, 1);
    EXPECT_EQ (box.carriedOut, (std::vector<std::string> { "0:1" })) << "the later choice, once; the other kind waits";

    // Unlike post(), hold() leaves the request waiting even on the message thread, so the record
    // keeps its single entry until the delivery below.
    box.mailbox.hold (Kind::midiProgram, 4);
    EXPECT_EQ (box.carriedOut.size(), 1u);

    ASSERT_TRUE (box.mailbox.deliverWaiting());
    EXPECT_EQ (box.carriedOut, (std::vector<std::string> { "0:1", "1:2", "2:4" }));
}

TEST (RequestMailbox, ACancelledRequestNeverRuns)
{
    RecordingMailbox box;
    box.postFromAnotherThread ({ { Kind::stockCabinetA, 0 }, { Kind::midiProgram, 7 } });
    // Cancelling is per kind, so the cabinet request that waits beside it must still be delivered.
    box.mailbox.cancel (Kind::midiProgram);

    ASSERT_TRUE (box.mailbox.deliverWaiting());
    EXPECT_EQ (box.carriedOut, (std::vector<std::string> { "0:0" }));
}

TEST (RequestMailbox, WhileAnotherThreadMakesAChoiceTheRequestsWaitForTheNextTick)
{
    RecordingMailbox box;
    box.postFromAnotherThread ({ { Kind::stockCabinetB, 1 } });

    std::atomic<bool> holding { false }, release { false };
    std::thread host (
        [&]
        {
            // Another thread has to hold the lock, because a juce::CriticalSection is re-entrant
            // and would let its own holder in again.
            const juce::ScopedLock lock (box.mailbox.getChoiceLock());
            holding.store (true);
            while (! release.load())
                std::this_thread::yield();
        });

    // Without this wait, the delivery below could run before the lock is taken, and succeed.
    while (! holding.load())
        std::this_thread::yield();

    // The lock is released only after this call, so a delivery that waited for it would hang the
    // test. False means that the request is kept for a later try.
    EXPECT_FALSE (box.mailbox.deliverWaiting()) << "the message thread does not wait for the host";
    EXPECT_TRUE (box.carriedOut.empty());
    EXPECT_TRUE (box.mailbox.isWaiting (Kind::stockCabinetB));

    release.store (true);
    host.join();
    ASSERT_TRUE (box.mailbox.deliverWaiting());
    EXPECT_EQ (box.carriedOut, (std::vector<std::string> { "1:1" }));
}

TEST (RequestMailbox, PostingOffTheMessageThreadNeitherAllocatesNorLocks)
{
    RecordingMailbox box;
    std::size_t allocations = 0, locks = 0;

    std::thread audio (
        [&]
        {
            gravlok_test::ScopedHeapCallCounter heap;
            gravlok_test::ScopedLockCounter lockCounter;
            for (int i = 0; i < 100; ++i)
            {
                box.mailbox.post (Kind::stockCabinetA, i % 3);
                box.mailbox.hold (Kind::midiProgram, i);
                box.mailbox.post (Kind::latencyUpdate);
            }
            // The counts are copied out while the counters still exist, and the expectations run
            // after the join, outside the counted stretch.
            allocations = heap.calls();
            locks = lockCounter.locks();
        });
    audio.join();

    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (locks, 0u);
}

TEST (RequestMailbox, ItsTimerCarriesOutWhatWaits)
{
    RecordingMailbox box;
    box.mailbox.start();
    box.postFromAnotherThread ({ { Kind::midiProgram, 9 } });

    // The timer calls back on the message thread, so the loop has to run the dispatch itself, 5 ms
    // at a time. The ten seconds only limit how long a failing run takes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    while (box.carriedOut.empty() && std::chrono::steady_clock::now() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    EXPECT_EQ (box.carriedOut, (std::vector<std::string> { "2:9" }));
}

} // namespace
