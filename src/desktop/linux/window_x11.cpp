// Finding and raising the app window under X11. libX11 is loaded at run time, so Zarn still
// starts on machines without it (the search then finds nothing).
// Our headers first: Xlib defines Status as a macro.
#include "desktop/desktop.h"
#include "desktop/linux/x11_lib.h"

#include <X11/Xatom.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace zarn::desktop {

namespace {

std::mutex searchMu;  // one search at a time, like the Windows window enumeration

std::string title(const X11& x, Display* d, Window w) {
    Atom utf8 = x.internAtom(d, "UTF8_STRING", False);
    Atom netName = x.internAtom(d, "_NET_WM_NAME", False);
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    std::string out;
    if (x.getWindowProperty(d, w, netName, 0, 1024, False, utf8, &type, &format, &n, &after, &data) == Success &&
        data) {
        out.assign(reinterpret_cast<char*>(data), n);
        x.free(data);
        return out;
    }
    char* name = nullptr;
    if (x.fetchName(d, w, &name) && name) {
        out = name;
        x.free(name);
    }
    return out;
}

bool chromiumClass(const X11& x, Display* d, Window w) {
    XClassHint hint{};
    if (!x.getClassHint(d, w, &hint)) return false;
    std::string cls = hint.res_class ? hint.res_class : "";
    if (hint.res_name) x.free(hint.res_name);
    if (hint.res_class) x.free(hint.res_class);
    std::transform(cls.begin(), cls.end(), cls.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    for (const char* known : {"chromium", "google-chrome", "microsoft-edge"})
        if (cls.starts_with(known)) return true;
    return false;
}

// Top-level client windows: the window manager's list when there is one, else the root's children.
std::vector<Window> clients(const X11& x, Display* d) {
    std::vector<Window> out;
    Window root = DefaultRootWindow(d);
    Atom list = x.internAtom(d, "_NET_CLIENT_LIST", True);
    if (list != None) {
        Atom type;
        int format;
        unsigned long n, after;
        unsigned char* data = nullptr;
        if (x.getWindowProperty(d, root, list, 0, 4096, False, XA_WINDOW, &type, &format, &n, &after, &data) ==
                Success &&
            data) {
            auto* ws = reinterpret_cast<Window*>(data);
            out.assign(ws, ws + n);
            x.free(data);
            if (!out.empty()) return out;
        }
    }
    Window r, parent, *kids = nullptr;
    unsigned int n = 0;
    if (x.queryTree(d, root, &r, &parent, &kids, &n) && kids) {
        out.assign(kids, kids + n);
        x.free(kids);
    }
    return out;
}

Window findApp(const X11& x, Display* d) {
    for (Window w : clients(x, d)) {
        if (title(x, d, w) != "Zarn" || !chromiumClass(x, d, w)) continue;
        XWindowAttributes attr{};
        if (x.getWindowAttributes(d, w, &attr) && attr.map_state == IsViewable) return w;
    }
    return 0;
}

}  // namespace

uintptr_t appWindowHandle() {
    const X11* x = x11();
    if (!x || !std::getenv("DISPLAY")) return 0;
    std::lock_guard l(searchMu);
    Display* d = x->openDisplay(nullptr);
    if (!d) return 0;
    Window w = findApp(*x, d);
    x->closeDisplay(d);
    return w;
}

bool focusAppWindow() {
    const X11* x = x11();
    if (!x || !std::getenv("DISPLAY")) return false;
    std::lock_guard l(searchMu);
    Display* d = x->openDisplay(nullptr);
    if (!d) return false;
    Window w = findApp(*x, d);
    if (w) {
        // Ask the window manager to activate it (it also de-iconifies), then raise it ourselves.
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = w;
        ev.xclient.message_type = x->internAtom(d, "_NET_ACTIVE_WINDOW", False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = 2;  // from a pager-like tool: honoured without a user timestamp
        x->sendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
        x->mapRaised(d, w);
        x->flush(d);
    }
    x->closeDisplay(d);
    return w != 0;
}

}  // namespace zarn::desktop
