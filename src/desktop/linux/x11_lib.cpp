#include "desktop/linux/x11_lib.h"

#include <dlfcn.h>

#include <type_traits>

namespace zarn::desktop {

namespace {

bool load(X11& x) {
    void* lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return false;
    auto sym = [&](auto& fn, const char* name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
        return fn != nullptr;
    };
    return sym(x.openDisplay, "XOpenDisplay") && sym(x.closeDisplay, "XCloseDisplay") &&
           sym(x.defaultRoot, "XDefaultRootWindow") && sym(x.internAtom, "XInternAtom") &&
           sym(x.getWindowProperty, "XGetWindowProperty") && sym(x.free, "XFree") && sym(x.queryTree, "XQueryTree") &&
           sym(x.getClassHint, "XGetClassHint") && sym(x.fetchName, "XFetchName") &&
           sym(x.getWindowAttributes, "XGetWindowAttributes") && sym(x.sendEvent, "XSendEvent") &&
           sym(x.mapRaised, "XMapRaised") && sym(x.flush, "XFlush") && sym(x.getImage, "XGetImage");
}

}  // namespace

const X11* x11() {
    static X11 x{};
    static bool ok = load(x);
    return ok ? &x : nullptr;
}

}  // namespace zarn::desktop
