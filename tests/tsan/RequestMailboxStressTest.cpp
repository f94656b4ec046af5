// Built with ThreadSanitizer: an audio thread posts stock choices and program changes into the
// request mailbox, a host thread makes a slot's choice directly under the mailbox's choice lock
// (cancelling what waits, as a restore does), and the message loop runs the mailbox's timer. Any
// race is reported by the sanitizer, which fails the test; the test itself checks that the host's
// last direct choice is what the slot holds once everything waiting has been carried out.

#include "processor/RequestMailbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using Kind = amp_ui::RequestMailbox::Kind;

TEST (RequestMailboxStress, aDirectChoiceOnAHostThreadIsNeverOverwrittenByAnOlderPostedOne)
{
    juce::ScopedJuceInitialiser_GUI messageManager;
    amp_ui::RequestMailbox mailbox;

    // Written by the handlers on the message thread and by the host, both under the choice lock.
    int slotChoice = -1;
    int programsCarriedOut = 0;
    mailbox.setHandler (Kind::stockCabinetA, [&] (int32_t value) { slotChoice = value; });
    mailbox.setHandler (Kind::midiProgram, [&] (int32_t) { ++programsCarriedOut; });
    mailbox.start();

    std::atomic<bool> audioRunning { true }, hostRunning { true };

    std::thread audio (
        [&]
        {
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (800);

            for (int i = 0; std::chrono::steady_clock::now() < until; ++i)
            {
                mailbox.post (Kind::stockCabinetA, i % 3);
                mailbox.hold (Kind::midiProgram, i % 8);
                std::this_thread::yield();
            }

            audioRunning.store (false);
        });

    std::thread host (
        [&]
        {
            const auto choose = [&] (int value)
            {
                const juce::ScopedLock lock (mailbox.getChoiceLock());
                mailbox.cancel (Kind::stockCabinetA);
                slotChoice = value;
            };

            for (int i = 0; audioRunning.load(); ++i)
                choose (10 + i % 5);

            // The audio has stopped; this is the latest choice of all.
            choose (99);
            hostRunning.store (false);
        });

    while (hostRunning.load())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    audio.join();
    host.join();
    ASSERT_TRUE (mailbox.deliverWaiting());

    EXPECT_EQ (slotChoice, 99);
    EXPECT_GT (programsCarriedOut, 0) << "the timer ran while the audio thread posted";
}
