// Does with Alt+F4 what a window manager does: takes the keys for itself (a grab on the root
// window, so the window with the keyboard sees Alt go down but never F4) and asks that window to
// close, by WM_DELETE_WINDOW when it takes part in that protocol and by killing its client
// otherwise. Handles one Alt+F4, then exits.
//   e2e_wm_alt_f4 [SECONDS]   (waits 10 s by default)
// Prints "ready" once the keys are taken, then "closed WINDOW" or "killed WINDOW".
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

// The top-level window that holds the keyboard focus, or None.
Window FocusedTopLevel(Display* display)
{
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    const Window root = DefaultRootWindow(display);
    if (focus == None || focus == PointerRoot || focus == root) return None;
    for (;;) {
        Window rootReturn = None, parent = None, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, focus, &rootReturn, &parent, &children, &count)) return None;
        if (children) XFree(children);
        if (parent == root) return focus;
        focus = parent;
    }
}

bool TakesDeleteWindow(Display* display, Window window, Atom deleteWindow)
{
    Atom* protocols = nullptr;
    int count = 0;
    bool found = false;
    if (XGetWMProtocols(display, window, &protocols, &count)) {
        for (int i = 0; i < count; ++i) found = found || protocols[i] == deleteWindow;
        XFree(protocols);
    }
    return found;
}

}  // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "cannot open the display\n");
        return 2;
    }
    const Window root = DefaultRootWindow(display);
    const KeyCode f4 = XKeysymToKeycode(display, XK_F4);
    // With and without Num Lock, as window managers take it.
    for (unsigned modifiers : {Mod1Mask, Mod1Mask | Mod2Mask})
        XGrabKey(display, f4, modifiers, root, True, GrabModeAsync, GrabModeAsync);
    XSync(display, False);
    std::printf("ready\n");
    std::fflush(stdout);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != KeyPress || event.xkey.keycode != f4) continue;
            const Window window = FocusedTopLevel(display);
            if (window == None) {
                std::printf("no window has the keyboard\n");
                return 1;
            }
            const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
            const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
            if (TakesDeleteWindow(display, window, deleteWindow)) {
                XEvent request{};
                request.xclient.type = ClientMessage;
                request.xclient.window = window;
                request.xclient.message_type = protocols;
                request.xclient.format = 32;
                request.xclient.data.l[0] = static_cast<long>(deleteWindow);
                request.xclient.data.l[1] = static_cast<long>(event.xkey.time);
                XSendEvent(display, window, False, NoEventMask, &request);
                std::printf("closed 0x%lx\n", window);
            } else {
                XKillClient(display, window);
                std::printf("killed 0x%lx\n", window);
            }
            XSync(display, False);
            XCloseDisplay(display);
            return 0;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            std::printf("no Alt+F4 in %d s\n", seconds);
            return 1;
        }
        pollfd connection{ConnectionNumber(display), POLLIN, 0};
        poll(&connection, 1, static_cast<int>(left.count()));
    }
}
