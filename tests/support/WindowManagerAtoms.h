#pragma once

// Xlib's own header stays in the source file: its macros (None, Status, ...) clash with JUCE's
// and GoogleTest's names.
struct _XDisplay;

namespace gravlok_test
{

// What a window manager provides: JUCE names the window-manager atoms in its windows' properties
// only when they exist, and on a bare X server a window's setup fails without them. They must
// exist before JUCE first talks to the display, and live as long as this connection does.
class WindowManagerAtoms
{
public:
    WindowManagerAtoms();
    ~WindowManagerAtoms();

    WindowManagerAtoms (const WindowManagerAtoms&) = delete;
    WindowManagerAtoms& operator= (const WindowManagerAtoms&) = delete;

    bool haveDisplay() const noexcept { return display != nullptr; }

private:
    _XDisplay* display;
};

} // namespace gravlok_test
