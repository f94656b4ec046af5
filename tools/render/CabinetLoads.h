#pragma once

#include "dsp/DualIRLoader.h"

#include <atomic>
#include <chrono>
#include <optional>

namespace gravlok_render
{

enum class CabinetLoadOutcome { loaded, fileRefused, timedOut, cancelled };

struct CabinetLoadResult
{
    CabinetLoadOutcome outcome = CabinetLoadOutcome::loaded;
    // The slot whose file the worker refused, or that was still loading at the deadline.
    amp_dsp::DualIRLoader::Slot slot = amp_dsp::DualIRLoader::Slot::A;
};

// Waits until the cabinet worker has installed the impulse response of both slots, so that a
// render plays them from its first sample. The loader must be prepared and not processing
// elsewhere; it is left with its blend, bypass and polarity changed and its audio state dirty,
// so the owner prepares it again before rendering.
//
// The loader does not say when its worker is done, but a slot without an impulse response passes
// its input through unchanged: an impulse sent through one slot at a time that comes back altered
// shows the slot plays its impulse response. A file the worker could not read is dropped by the
// loader (its path goes empty), which is reported as refused.
CabinetLoadResult waitForCabinetLoads (amp_dsp::DualIRLoader& loader, const juce::dsp::ProcessSpec& processSpec,
                                       std::chrono::milliseconds timeout, const std::atomic<bool>& cancelled);

} // namespace gravlok_render
