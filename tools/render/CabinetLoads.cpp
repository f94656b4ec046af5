/*
 * Polls the two cabinet slots in turn until both are ready, and returns early, naming the slot at
 * hand, on cancellation, on timeout or when a slot's load has failed.
 */
#include "tools/render/CabinetLoads.h"

#include <thread>

namespace gravlok_render
{
namespace
{
using Slot = amp_dsp::DualIRLoader::Slot;

constexpr auto pollInterval = std::chrono::milliseconds (2);
} // namespace

CabinetLoadResult waitForCabinetLoads (const amp_dsp::DualIRLoader& loader, std::chrono::milliseconds timeout,
                                       const std::atomic<bool>& cancelled)
{
    // One deadline covers both slots: with a timeout of 1000 ms, 700 ms spent on A leave 300 ms
    // for B.
    const auto deadline = std::chrono::steady_clock::now() + timeout;

    for (const auto slot : { Slot::A, Slot::B })
    {
        while (! loader.isReady (slot))
        {
            // Tested only while a slot is not ready, so loads that are already complete give their
            // result even after a cancellation.
            if (cancelled.load())
                return { CabinetLoadOutcome::cancelled, slot };

            if (std::chrono::steady_clock::now() > deadline)
                return { CabinetLoadOutcome::timedOut, slot };

            std::this_thread::sleep_for (pollInterval);
        }

        if (loader.getStatus (slot).load == amp_dsp::CabinetStatus::Load::failed)
            return { CabinetLoadOutcome::fileRefused, slot };
    }

    return {};
}

} // namespace gravlok_render
