#pragma once

#include <array>
#include <cstddef>

namespace amp_dsp::korvax
{

// The Gravlok amp's controls, in the order of the engine's parameter indices.
enum Param : std::size_t
{
    gain,
    bass,
    middle,
    treble,
    hfDrive,
    master,
    masterBypass,
    numParams
};

struct Knob
{
    const char* id;
    const char* name;
    bool isSwitch;
    // The position at rest: 0...10 for a knob, 0 or 1 for a switch. Kept in double so that both
    // the knob's float default and the engine's 0...1 default are the floats nearest the decimal.
    double defaultPosition;
    // How long the engine glides to a new value.
    double rampSeconds;
};

// Gain, HF drive, master and bypass glide over 15 ms; the tone controls over 20 ms.
inline constexpr std::array<Knob, numParams> knobs { {
    { "kx_gain", "Gain", false, 6.5, 0.015 },
    { "kx_bass", "Bass", false, 5.5, 0.02 },
    { "kx_middle", "Middle", false, 6.0, 0.02 },
    { "kx_treble", "Treble", false, 5.8, 0.02 },
    { "kx_hf_drive", "HF Drive", false, 5.0, 0.015 },
    { "kx_master", "Master Volume", false, 6.0, 0.015 },
    { "kx_master_bypass", "Master Bypass", true, 0.0, 0.015 },
} };

// Knobs run 0...10 and the engine takes 0...1; a switch goes over as its raw 0 or 1.
inline constexpr double knobTop = 10.0;
inline constexpr float knobToEngineScale = 0.1f;

constexpr std::array<float, numParams> engineDefaults()
{
    std::array<float, numParams> values {};

    for (std::size_t i = 0; i < numParams; ++i)
        values[i] = static_cast<float> (knobs[i].isSwitch ? knobs[i].defaultPosition : knobs[i].defaultPosition / knobTop);

    return values;
}

} // namespace amp_dsp::korvax
