#pragma once

#include "app/TakeRecorder.h"

namespace amp_ui
{

class AmpPluginProcessorBase;

// Starts a take of the processor as it plays now: at its rate, with its delay taken out of the
// Amp file, and its sound saved beside the take as the preset bar saves a user preset. diChannels
// is what the processor hears: 1 for a mono source, 2 for a stereo one.
bool startTakeOf (TakeRecorder& recorder, AmpPluginProcessorBase& processor, int diChannels);

} // namespace amp_ui
