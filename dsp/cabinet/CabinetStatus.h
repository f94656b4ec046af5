#pragma once

#include "dsp/cabinet/CabinetSource.h"
#include "dsp/cabinet/ImpulseResponseReader.h"

#include <juce_core/juce_core.h>

namespace amp_dsp
{

// What a cabinet slot plays, as its loader knows it: the worker fills it in when it installs a
// response or refuses a file, so that the window reports facts rather than the request it made.
struct CabinetStatus
{
    using Refusal = ImpulseResponseReader::Refusal;

    enum class Load
    {
        none, // no request yet: the slot passes its input through
        loading, // the latest request waits for the worker or is being built
        installed, // the latest request is built and handed to the audio side
        failed // the latest request's file could not be read; the slot plays `source` instead
    };

    Load load = Load::none;
    // What the slot is set to: the latest request, or after a failure what plays in its place.
    CabinetSource source;
    // Of the response installed last.
    int sourceRate = 48000;
    bool resampled = false;
    bool stereo = false;
    bool cut = false;
    // The file of the latest request when it could not be read, and why; empty otherwise.
    juce::String unreadableName;
    Refusal refusal = Refusal::unreadable;

    // The latest request has come to an end: installed, or refused with its replacement installed.
    bool isSettled() const { return load == Load::installed || load == Load::failed; }

    // The latest request was a file the worker refused.
    bool isRefused() const { return unreadableName.isNotEmpty(); }

    // "v30_57 (96000 Hz, resampled, stereo, cut to 2.0 s)", "v30_57 is not a WAV file, playing
    // 4x12 Closed Heavy", and for a stock cabinet its name with its data's rate.
    juce::String text() const;

    // Why a file was refused, as the status line says it after the file's name.
    static juce::String refusalText (Refusal refusal);
};

} // namespace amp_dsp
