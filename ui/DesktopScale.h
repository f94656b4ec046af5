#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>

namespace amp_ui
{

// How large the window should be on the desktop it opens on: the largest scale step that fits the
// screen, and the step a first start takes from the desktop's own scale. The choices are pure
// functions of what the desktop reports, so that they can be checked without one.
namespace desktop_scale
{

// What the window needs beyond its own size on the screen when it is not yet in a window that
// says so: the standalone's title bar and the desktop's window frame.
inline const juce::Point<int> frameAllowance { 8, 64 };

// The largest scale step whose window, with the frame around it, fits the available area; the
// smallest step where none does. An empty area (no screen known) limits nothing.
int largestFittingStep (juce::Rectangle<int> available, juce::Point<int> frame);

// The step a window with no saved scale opens at. The desktop's scale is Xft.dpi / 96 where the
// X resources set a resolution, otherwise the display scale JUCE reports; JUCE already draws the
// window at its display scale, so only the rest is the window's own. Never below 100 % unless the
// screen is too small for it, and never above what fits.
int firstStartStep (std::optional<double> xftDpi, double displayScale, int largestFitting);

// The "Xft.dpi" value of the X resources' text (as in the root window's RESOURCE_MANAGER), if it
// holds a positive number.
std::optional<double> xftDpiFromResources (const juce::String& resources);

// The X resources' "Xft.dpi" of the desktop the program runs on; nothing off X11 or without one.
std::optional<double> desktopXftDpi();

} // namespace desktop_scale

} // namespace amp_ui
