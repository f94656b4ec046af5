// Built with ThreadSanitizer: a host automates a slot's stock choice from its own thread (held
// back for the mailbox's timer on the message thread) while a state restore on a third thread makes the slot's
// own choices, stock cabinets and a file, and the message loop carries the held-back choices out.
// Any race is reported by the sanitizer, which fails the test; the test itself checks that the
// file the restore loads last is still what the slot is set to once the timer has run.

#include "dsp/DualIRLoader.h"
#include "processor/DeferredParameterEvents.h"
#include "tests/dsp/cabinet/DualIRLoaderTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using Slot = amp_dsp::DualIRLoader::Slot;
using namespace gravlok_test;

namespace
{
constexpr auto hammerTime = std::chrono::milliseconds (800);

void runMessageLoopWhile (const std::atomic<bool>& running)
{
    while (running.load())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}
} // namespace

TEST (DeferredParameterEventsStress, heldBackStockChoicesNeverOutlastALaterChoiceMadeOnAnotherThread)
{
    juce::ScopedJuceInitialiser_GUI messageManager;
    TempFolder folder;
    const auto file = folder.writeWav ("v30_57.wav", { delta (0.5f, 64) }, 48000);

    // On the heap, as in the loader's own stress test: ThreadSanitizer then forgets its locks' order.
    const auto ownedLoader = std::make_unique<amp_dsp::DualIRLoader>();
    auto& loader = *ownedLoader;
    loader.prepare ({ 48000.0, 256, 2 });
    std::atomic<int> latencyUpdates { 0 };
    amp_ui::RequestMailbox mailbox;
    amp_ui::DeferredParameterEvents events (loader, mailbox, [&] { ++latencyUpdates; });
    mailbox.start();

    std::atomic<bool> automating { true }, restoring { true };

    std::thread automation (
        [&]
        {
            const auto until = std::chrono::steady_clock::now() + hammerTime;

            for (int i = 0; std::chrono::steady_clock::now() < until; ++i)
            {
                events.stockCabChosen (Slot::A, i % amp_dsp::numStockCabs);
                events.oversamplingChosen();
                std::this_thread::yield();
            }

            automating.store (false);
        });

    std::thread restore (
        [&]
        {
            for (int i = 0; automating.load(); ++i)
            {
                if (i % 2 == 0)
                    EXPECT_TRUE (events.loadIRFileNow (Slot::A, file));
                else
                    events.selectStockCabNow (Slot::A, i % amp_dsp::numStockCabs);

                (void) loader.getStatus (Slot::A);
            }

            // The automation has stopped. As a restore does, replacing the parameters holds back one
            // more stock choice and then the slot loads its file, the latest choice of all.
            events.stockCabChosen (Slot::A, 0);
            EXPECT_TRUE (events.loadIRFileNow (Slot::A, file));
            restoring.store (false);
        });

    runMessageLoopWhile (restoring);
    automation.join();
    restore.join();

    // Anything still held back is carried out.
    ASSERT_TRUE (mailbox.deliverWaiting());

    EXPECT_EQ (loader.getIRFilePath (Slot::A), file.getFullPathName());
    EXPECT_TRUE (waitUntil ([&] { return loader.isReady (Slot::A); }));
    EXPECT_TRUE (loader.getStatus (Slot::A).source.isFile);
    EXPECT_GT (latencyUpdates.load(), 0) << "the timer ran while the automation did";
}
