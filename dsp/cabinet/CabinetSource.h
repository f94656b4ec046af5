#pragma once

#include <juce_core/juce_core.h>

namespace amp_dsp
{

// What a cabinet slot is set to: one of the stock cabinets or a WAV file, and the name the editor
// shows for it. A slot keeps one as its pending request, one as its current setting and one as the
// source of the impulse response it plays.
struct CabinetSource
{
    bool isFile = false;
    int stockIndex = 0;
    juce::File file;
    juce::String name { "Loading..." };
    // A file only: scaled to the stock cabinets' loudness (levelMatch) when loaded.
    bool matchLevel = false;

    // Named after the stock cabinet; an index outside the table takes the first cabinet's name.
    static CabinetSource stock (int stockIndex);
    // The file, named without its last extension; the stock index stays as it was.
    CabinetSource withFile (const juce::File& wavFile, bool matchLevelOfFile = false) const;
};

} // namespace amp_dsp
