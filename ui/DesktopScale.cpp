/*
 * Works out how large the window may be and how large it should first open. desktopXftDpi reads
 * the desktop's resolution through xftDpiFromResources; firstStartStep turns it into a scale step,
 * capped by the result of largestFittingStep.
 */
#include "ui/DesktopScale.h"

#include "ui/EditorLayout.h"
#include "ui/UiScale.h"

#include <algorithm>
#include <cmath>

#if JUCE_LINUX || JUCE_BSD
#include <dlfcn.h>
#endif

namespace amp_ui::desktop_scale
{

int largestFittingStep (juce::Rectangle<int> available, juce::Point<int> frame)
{
    if (available.isEmpty())
        return ui_scale::steps.back();

    // Runs from the back and returns the first fit, so the steps must be in ascending order. A 940
    // by 560 window with a frame of 8 by 64 needs 948 by 624.
    for (auto step = ui_scale::steps.rbegin(); step != ui_scale::steps.rend(); ++step)
    {
        const auto size = ui_scale::scaledSize (editor_layout::baseWidth, editor_layout::baseHeight, *step);

        if (size.getWidth() + frame.x <= available.getWidth() && size.getHeight() + frame.y <= available.getHeight())
            return *step;
    }

    return ui_scale::steps.front();
}

int firstStartStep (std::optional<double> xftDpi, double displayScale, int largestFitting)
{
    // At least 1, which also keeps the division below away from zero.
    const auto applied = std::max (displayScale, 1.0);
    const auto desktop = xftDpi.has_value() ? *xftDpi / 96.0 : applied;
    // With 192 dpi and a display scale of 1 this asks for 200 %; with a display scale of 2 for 100
    // %, as JUCE already doubles the window. Without a dpi value the ratio is 1.
    const auto step = std::max (ui_scale::nearestStep ((int) std::lround (100.0 * desktop / applied)), ui_scale::defaultPercent);
    // Applied last, so a small screen overrides the lower bound.
    return std::min (step, largestFitting);
}

std::optional<double> xftDpiFromResources (const juce::String& resources)
{
    for (const auto& line : juce::StringArray::fromLines (resources))
    {
        if (line.upToFirstOccurrenceOf (":", false, false).trim() != "Xft.dpi")
            continue;

        const auto value = line.fromFirstOccurrenceOf (":", false, false).trim();

        // Digits and points only, which rejects signs and units such as "96dpi". The first Xft.dpi
        // line decides: if its value is unusable, later lines are not tried.
        if (value.isNotEmpty() && value.containsOnly ("0123456789.") && value.getDoubleValue() > 0.0)
            return value.getDoubleValue();

        return std::nullopt;
    }

    return std::nullopt;
}

std::optional<double> desktopXftDpi()
{
#if JUCE_LINUX || JUCE_BSD
    // Through the X library as JUCE itself reaches it, loaded at run time, so that nothing links
    // against X11 and a machine without it simply has no resources to read.
    auto* library = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);

    if (library == nullptr)
        return std::nullopt;

    using OpenDisplay = void* (*) (const char*);
    using ResourceManagerString = char* (*) (void*);
    using CloseDisplay = int (*) (void*);
    const auto openDisplay = reinterpret_cast<OpenDisplay> (dlsym (library, "XOpenDisplay"));
    const auto resourceManagerString = reinterpret_cast<ResourceManagerString> (dlsym (library, "XResourceManagerString"));
    const auto closeDisplay = reinterpret_cast<CloseDisplay> (dlsym (library, "XCloseDisplay"));
    std::optional<double> dpi;

    if (openDisplay != nullptr && resourceManagerString != nullptr && closeDisplay != nullptr)
    {
        // A null name makes Xlib use the DISPLAY environment variable.
        if (auto* display = openDisplay (nullptr))
        {
            // The string belongs to the display connection, so it is parsed before the connection
            // is closed and is not freed here.
            if (const auto* resources = resourceManagerString (display))
                dpi = xftDpiFromResources (juce::String::fromUTF8 (resources));

            closeDisplay (display);
        }
    }

    dlclose (library);
    return dpi;
#else
    return std::nullopt;
#endif
}

} // namespace amp_ui::desktop_scale
