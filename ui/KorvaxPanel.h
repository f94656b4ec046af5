#pragma once

#include "ui/AmpKnobSpec.h"
#include "ui/AmpTheme.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace amp_ui
{

// What the Gravlok amp model shows in the shared window: its controls, colours and header texts.
namespace korvax_panel
{

std::vector<AmpKnobSpec> knobSpecs();
AmpTheme theme();
juce::String title();
juce::String tagline();

} // namespace korvax_panel

} // namespace amp_ui
