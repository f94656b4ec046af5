/*
 * Creates the window-manager atoms over an X connection of its own, held open until the object is
 * destroyed.
 */
#include "tests/support/WindowManagerAtoms.h"

#include <X11/Xlib.h>

#include <initializer_list>

namespace gravlok_test
{

WindowManagerAtoms::WindowManagerAtoms()
    : display (XOpenDisplay (nullptr))
{
    if (display == nullptr)
        return;

    // Passing False for only_if_exists makes the server create a missing atom instead of returning
    // None.
    for (const auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE",
                              "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
        XInternAtom (display, name, False);

    XSync (display, False);
}

WindowManagerAtoms::~WindowManagerAtoms()
{
    if (display != nullptr)
        XCloseDisplay (display);
}

} // namespace gravlok_test
