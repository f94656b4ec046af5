#pragma once

#include "dsp/DualIRLoader.h"

#include <atomic>
#include <chrono>

namespace gravlok_render
{

enum class CabinetLoadOutcome
{
    loaded,
    fileRefused,
    timedOut,
    cancelled
};

struct CabinetLoadResult
{
    CabinetLoadOutcome outcome = CabinetLoadOutcome::loaded;
    // The slot whose file the worker refused, or that was still loading at the deadline.
    amp_dsp::DualIRLoader::Slot slot = amp_dsp::DualIRLoader::Slot::A;
};

// Waits until the cabinet worker has finished with the latest request of both slots, so that a
// render plays their impulse responses from its first sample. A file the worker could not read
// is reported as refused (the loader plays a stock cabinet in its place, which a render must not
// pass off as the file).
CabinetLoadResult waitForCabinetLoads (const amp_dsp::DualIRLoader& loader, std::chrono::milliseconds timeout,
                                       const std::atomic<bool>& cancelled);

} // namespace gravlok_render
