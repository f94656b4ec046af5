#pragma once

#include "processor/PresetManager.h"

#include <vector>

// The Gravlok amp's factory sounds, from clean to its highest gain, each at the same loudness on
// a clean DI at -12 dBFS peak (the output level is part of each).
std::vector<amp_ui::FactoryPreset> korvaxFactoryPresets();

// What a fresh instance plays: the amp's default knobs at the presets' loudness. The parameters'
// own defaults stay as hosts, a double-click and older sessions know them; at those the output is
// about 13 dB louder than any preset.
inline constexpr const char* korvaxFreshPresetName = GRAVLOK_PRODUCT_NAME " Default";
