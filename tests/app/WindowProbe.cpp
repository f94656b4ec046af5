// Finds, names and closes top-level X11 windows for the application test.
//   window_probe find <title prefix> <timeout seconds> <pid>
//                                                        prints the id of the process's first window
//                                                        whose title starts with the prefix
//   window_probe title <id>                              prints the window's title
//   window_probe size <id>                               prints the window's width and height
//   window_probe close <id>                              asks the window to close, as a window manager does
//   window_probe ctrl-key <id> <letter>                  gives the window the keyboard focus and types
//                                                        Ctrl and the letter on the X server's keyboard
//   window_probe hold                                    keeps the window-manager atoms alive until killed
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <unistd.h>

namespace
{
std::string textProperty (Display* display, Window window, const char* propertyName)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    std::string text;

    if (XGetWindowProperty (display, window, XInternAtom (display, propertyName, False), 0, 1024, False, AnyPropertyType, &type,
                            &format, &count, &remaining, &data)
            == Success
        && data != nullptr)
    {
        if (format == 8)
            text.assign (reinterpret_cast<const char*> (data), count);
        XFree (data);
    }

    return text;
}

// JUCE names its windows with UTF-8 text in WM_NAME, which XFetchName does not read.
std::string windowTitle (Display* display, Window window)
{
    const auto title = textProperty (display, window, "_NET_WM_NAME");
    return title.empty() ? textProperty (display, window, "WM_NAME") : title;
}

unsigned long windowPid (Display* display, Window window)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    unsigned long pid = 0;

    if (XGetWindowProperty (display, window, XInternAtom (display, "_NET_WM_PID", False), 0, 1, False, AnyPropertyType, &type,
                            &format, &count, &remaining, &data)
            == Success
        && data != nullptr)
    {
        if (format == 32 && count == 1)
            pid = *reinterpret_cast<const unsigned long*> (data);
        XFree (data);
    }

    return pid;
}

Window findWindow (Display* display, Window parent, const std::string& prefix, unsigned long pid)
{
    Window root = 0, parentOfParent = 0;
    Window* children = nullptr;
    unsigned int count = 0;

    if (! XQueryTree (display, parent, &root, &parentOfParent, &children, &count))
        return 0;

    Window found = 0;

    for (unsigned int i = 0; i < count && found == 0; ++i)
    {
        XWindowAttributes attributes;
        if (XGetWindowAttributes (display, children[i], &attributes) && attributes.map_state == IsViewable
            && windowPid (display, children[i]) == pid && windowTitle (display, children[i]).rfind (prefix, 0) == 0)
            found = children[i];
        else
            found = findWindow (display, children[i], prefix, pid);
    }

    if (children != nullptr)
        XFree (children);

    return found;
}

// Windows come and go while the tree is walked (the app's own short-lived windows, a previous
// instance closing): a request about one that has just gone fails with BadWindow, which Xlib's
// default handler would turn into an exit. Such a window is simply not the one looked for.
int ignoreVanishedWindows (Display*, XErrorEvent* error)
{
    if (error->error_code == BadWindow || error->error_code == BadDrawable)
        return 0;

    std::fprintf (stderr, "window_probe: X error %d\n", static_cast<int> (error->error_code));
    std::exit (1);
}

int fail (const char* message)
{
    std::fprintf (stderr, "window_probe: %s\n", message);
    return 1;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2 || (argc < 3 && std::strcmp (argv[1], "hold") != 0))
        return fail (
            "usage: window_probe find <prefix> <seconds> <pid> | title <id> | size <id> | close <id> | ctrl-key <id> <letter> | hold");

    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return fail ("cannot open the display");

    XSetErrorHandler (ignoreVanishedWindows);

    const std::string command = argv[1];
    int result = 0;

    if (command == "hold")
    {
        // JUCE registers for WM_DELETE_WINDOW only when the atoms already exist, which a window
        // manager sees to; on a bare X server they exist while some client holds them.
        XInternAtom (display, "WM_PROTOCOLS", False);
        XInternAtom (display, "WM_DELETE_WINDOW", False);
        XFlush (display);
        std::printf ("ready\n");
        std::fflush (stdout);
        pause();
    }
    else if (command == "find" && argc == 5)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (std::atoi (argv[3]));
        Window window = 0;

        const auto pid = std::strtoul (argv[4], nullptr, 10);

        while ((window = findWindow (display, DefaultRootWindow (display), argv[2], pid)) == 0
               && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (200));

        if (window != 0)
            std::printf ("%lu\n", static_cast<unsigned long> (window));
        else
            result = fail ("no such window");
    }
    else if (command == "title")
    {
        std::printf ("%s\n", windowTitle (display, std::strtoul (argv[2], nullptr, 10)).c_str());
    }
    else if (command == "size")
    {
        XWindowAttributes attributes;
        if (XGetWindowAttributes (display, std::strtoul (argv[2], nullptr, 10), &attributes))
            std::printf ("%d %d\n", attributes.width, attributes.height);
        else
            result = fail ("no such window");
    }
    else if (command == "close")
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = std::strtoul (argv[2], nullptr, 10);
        event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long> (XInternAtom (display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent (display, event.xclient.window, False, NoEventMask, &event);
        XFlush (display);
    }
    else if (command == "ctrl-key" && argc == 4)
    {
        // Through the XTest extension, as a keyboard types: the application sees real key events.
        XSetInputFocus (display, std::strtoul (argv[2], nullptr, 10), RevertToParent, CurrentTime);
        const auto control = XKeysymToKeycode (display, XK_Control_L);
        const auto letter = XKeysymToKeycode (display, XStringToKeysym (argv[3]));

        if (control == 0 || letter == 0)
            return fail ("no such key");

        XTestFakeKeyEvent (display, control, True, CurrentTime);
        XTestFakeKeyEvent (display, letter, True, CurrentTime);
        XTestFakeKeyEvent (display, letter, False, CurrentTime);
        XTestFakeKeyEvent (display, control, False, CurrentTime);
        XSync (display, False);
    }
    else
    {
        result = fail ("unknown command");
    }

    XCloseDisplay (display);
    return result;
}
