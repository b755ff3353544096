#pragma once
// libX11, loaded when first needed: Zarn runs without it (Wayland, no display), and the few
// calls it makes are found once for the whole process.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace zarn::desktop {

struct X11 {
    decltype(&XOpenDisplay) openDisplay;
    decltype(&XCloseDisplay) closeDisplay;
    decltype(&XDefaultRootWindow) defaultRoot;
    decltype(&XInternAtom) internAtom;
    decltype(&XGetWindowProperty) getWindowProperty;
    decltype(&XFree) free;
    decltype(&XQueryTree) queryTree;
    decltype(&XGetClassHint) getClassHint;
    decltype(&XFetchName) fetchName;
    decltype(&XGetWindowAttributes) getWindowAttributes;
    decltype(&XSendEvent) sendEvent;
    decltype(&XMapRaised) mapRaised;
    decltype(&XFlush) flush;
    decltype(&XGetImage) getImage;
};

// The library's functions, or null when it or one of them is missing.
const X11* x11();

}  // namespace zarn::desktop
