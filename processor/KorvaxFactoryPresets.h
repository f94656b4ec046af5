#pragma once

#include "processor/PresetManager.h"

#include <vector>

// The Gravlok amp's factory sounds, from clean to its highest gain, each at the same loudness on
// a clean DI at -12 dBFS peak (the output level is part of each).
std::vector<amp_ui::FactoryPreset> korvaxFactoryPresets();
