// Windows Hello through the Windows Runtime class "Windows.Security.Credentials.UI.UserConsentVerifier".
// mingw has no headers for it, so the few interfaces we call are declared here by their documented
// IIDs and method tables, and combase is loaded at run time (a missing one means no Hello).
#include <windows.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <thread>
#include <utility>

#include "desktop/desktop.h"
#include "desktop/hello_os.h"
#include "desktop/win32/hello_win32.h"
#include "desktop/win32/tray.h"
#include "util/wide.h"

namespace zarn::win32 {

HWND helloOwner() {
    if (HWND app = reinterpret_cast<HWND>(desktop::appWindowHandle())) return app;
    return trayHwnd();
}

}  // namespace zarn::win32

namespace zarn::desktop {

namespace {

using HString = void*;  // a Windows Runtime string handle (HSTRING)

// --- identities and method tables ------------------------------------------------------------

GUID parseGuid(const char* text) {
    unsigned a = 0, b = 0, c = 0, d[8] = {};
    std::sscanf(text, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", &a, &b, &c, &d[0], &d[1], &d[2], &d[3], &d[4],
                &d[5], &d[6], &d[7]);
    GUID g{};
    g.Data1 = a;
    g.Data2 = static_cast<unsigned short>(b);
    g.Data3 = static_cast<unsigned short>(c);
    for (int i = 0; i < 8; ++i) g.Data4[i] = static_cast<unsigned char>(d[i]);
    return g;
}

const GUID iidVerifierStatics = parseGuid("af4f3f91-564c-4ddc-b8b5-973447627c65");
const GUID iidVerifierInterop = parseGuid("39e050c3-4e74-441a-8dc0-b81104df949c");
const GUID iidAsyncResult = parseGuid("fd596ffd-2318-558f-9dbe-d21df43764a5");
const GUID iidAsyncInfo = parseGuid("00000036-0000-0000-c000-000000000046");

// Mirrors IInspectable (inspectable.h): IUnknown's three methods, then GetIids, GetRuntimeClassName
// and GetTrustLevel, which we never call.
struct InspectableVtbl {
    HRESULT(STDMETHODCALLTYPE* QueryInterface)(void* self, REFIID iid, void** out);
    ULONG(STDMETHODCALLTYPE* AddRef)(void* self);
    ULONG(STDMETHODCALLTYPE* Release)(void* self);
    void* GetIids;
    void* GetRuntimeClassName;
    void* GetTrustLevel;
};

// Mirrors Windows.Security.Credentials.UI.IUserConsentVerifierStatics (IInspectable-derived).
struct VerifierStaticsVtbl {
    InspectableVtbl base;
    HRESULT(STDMETHODCALLTYPE* CheckAvailabilityAsync)(void* self, void** operation);
    HRESULT(STDMETHODCALLTYPE* RequestVerificationAsync)(void* self, HString message, void** operation);
};

// Mirrors IUserConsentVerifierInterop (userconsentverifierinterop.h), which derives from
// IInspectable: its one method follows IInspectable's six.
struct VerifierInteropVtbl {
    InspectableVtbl base;
    HRESULT(STDMETHODCALLTYPE* RequestVerificationForWindowAsync)
    (void* self, HWND owner, HString message, REFIID iid, void** operation);
};

// Mirrors Windows.Foundation.IAsyncInfo (asyncinfo.h).
struct AsyncInfoVtbl {
    InspectableVtbl base;
    HRESULT(STDMETHODCALLTYPE* get_Id)(void* self, UINT32* id);
    HRESULT(STDMETHODCALLTYPE* get_Status)(void* self, INT32* status);  // 0 started, 1 completed, 2 cancelled, 3 error
    HRESULT(STDMETHODCALLTYPE* get_ErrorCode)(void* self, HRESULT* code);
    HRESULT(STDMETHODCALLTYPE* Cancel)(void* self);
    HRESULT(STDMETHODCALLTYPE* Close)(void* self);
};

// Mirrors Windows.Foundation.IAsyncOperation<TResult> for the two 32-bit enumerations we wait for,
// UserConsentVerifierAvailability and UserConsentVerificationResult (0 is Available, Verified).
struct AsyncOperationVtbl {
    InspectableVtbl base;
    HRESULT(STDMETHODCALLTYPE* put_Completed)(void* self, void* handler);
    HRESULT(STDMETHODCALLTYPE* get_Completed)(void* self, void** handler);
    HRESULT(STDMETHODCALLTYPE* GetResults)(void* self, INT32* result);
};

constexpr size_t slot(size_t n) { return n * sizeof(void*); }
static_assert(offsetof(InspectableVtbl, Release) == slot(2));
static_assert(offsetof(VerifierStaticsVtbl, CheckAvailabilityAsync) == slot(6));
static_assert(offsetof(VerifierStaticsVtbl, RequestVerificationAsync) == slot(7));
static_assert(offsetof(VerifierInteropVtbl, RequestVerificationForWindowAsync) == slot(6));
static_assert(offsetof(AsyncInfoVtbl, get_Status) == slot(7));
static_assert(offsetof(AsyncInfoVtbl, get_ErrorCode) == slot(8));
static_assert(offsetof(AsyncInfoVtbl, Cancel) == slot(9));
static_assert(offsetof(AsyncOperationVtbl, GetResults) == slot(8));

// An interface pointer of the given table, released when it goes.
template <class Vtbl>
class Ref {
public:
    Ref() = default;
    explicit Ref(void* p) : p_(static_cast<Obj*>(p)) {}
    Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    Ref& operator=(Ref&& o) noexcept {
        if (this != &o) {
            reset();
            p_ = std::exchange(o.p_, nullptr);
        }
        return *this;
    }
    ~Ref() { reset(); }
    void reset() {
        if (p_) p_->vtbl->base.Release(p_);
        p_ = nullptr;
    }
    explicit operator bool() const { return p_ != nullptr; }
    const Vtbl& operator*() const { return *p_->vtbl; }
    void* self() const { return p_; }
    // Another interface of the same object, or an empty reference with the failure's code.
    template <class Other>
    Ref<Other> query(const GUID& iid, HRESULT* hr) const {
        void* out = nullptr;
        *hr = p_->vtbl->base.QueryInterface(p_, iid, &out);
        return Ref<Other>(*hr == S_OK ? out : nullptr);
    }

private:
    struct Obj {
        const Vtbl* vtbl;
    };
    Obj* p_ = nullptr;
};

// --- combase ---------------------------------------------------------------------------------

struct Combase {
    HRESULT(WINAPI* RoInitialize)(int type) = nullptr;
    void(WINAPI* RoUninitialize)() = nullptr;
    HRESULT(WINAPI* RoGetActivationFactory)(HString classId, REFIID iid, void** factory) = nullptr;
    HRESULT(WINAPI* WindowsCreateString)(const wchar_t* text, UINT32 length, HString* out) = nullptr;
    HRESULT(WINAPI* WindowsDeleteString)(HString s) = nullptr;
    bool loaded() const {
        return RoInitialize && RoUninitialize && RoGetActivationFactory && WindowsCreateString && WindowsDeleteString;
    }
};

template <class Fn>
void bind(HMODULE m, const char* name, Fn& fn) {
    fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(m, name)));
}

const Combase& combase() {
    static const Combase c = [] {
        Combase out;
        HMODULE m = LoadLibraryExW(L"combase.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!m) return out;
        bind(m, "RoInitialize", out.RoInitialize);
        bind(m, "RoUninitialize", out.RoUninitialize);
        bind(m, "RoGetActivationFactory", out.RoGetActivationFactory);
        bind(m, "WindowsCreateString", out.WindowsCreateString);
        bind(m, "WindowsDeleteString", out.WindowsDeleteString);
        return out;
    }();
    return c;
}

// A Windows Runtime string of the text (none for an empty text), deleted when it goes.
class HStr {
public:
    explicit HStr(const std::wstring& text) {
        if (!text.empty()) combase().WindowsCreateString(text.c_str(), UINT32(text.size()), &h_);
    }
    HStr(const HStr&) = delete;
    HStr& operator=(const HStr&) = delete;
    ~HStr() {
        if (h_) combase().WindowsDeleteString(h_);
    }
    HString get() const { return h_; }

private:
    HString h_ = nullptr;
};

std::string withCode(const char* text, HRESULT hr) {
    char buf[160];
    std::snprintf(buf, sizeof buf, text, unsigned(hr));
    return buf;
}

// --- the calls -------------------------------------------------------------------------------

// Runs `fn` on a new OS thread in the multithreaded apartment and waits for its result: every
// Windows Runtime sequence stays on one thread from start to end.
template <class F>
auto onOSThread(F fn) -> decltype(fn()) {
    std::optional<decltype(fn())> out;
    std::thread t([&] {
        const Combase& c = combase();
        HRESULT init = c.loaded() ? c.RoInitialize(1) : E_FAIL;  // RO_INIT_MULTITHREADED
        out.emplace(fn());
        if (SUCCEEDED(init)) c.RoUninitialize();
    });
    t.join();
    return std::move(*out);
}

Result<Ref<VerifierStaticsVtbl>> verifierStatics() {
    const Combase& c = combase();
    if (!c.loaded())
        return fail(withCode("Windows Hello isn't available (0x%x)", HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND)));
    void* out = nullptr;
    HRESULT hr;
    {
        HStr name(L"Windows.Security.Credentials.UI.UserConsentVerifier");
        hr = c.RoGetActivationFactory(name.get(), iidVerifierStatics, &out);
    }
    Ref<VerifierStaticsVtbl> statics(hr == S_OK ? out : nullptr);
    if (hr != S_OK || !statics) return fail(withCode("Windows Hello isn't available (0x%x)", hr));
    return statics;
}

Result<INT32> waitAsync(const Ref<AsyncOperationVtbl>& op, std::chrono::milliseconds timeout) {
    HRESULT hr;
    auto info = op.query<AsyncInfoVtbl>(iidAsyncInfo, &hr);
    if (!info) return fail(withCode("unexpected Windows response (0x%x)", hr));
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        INT32 status = 0;
        if (hr = (*info).get_Status(info.self(), &status); hr != S_OK)
            return fail(withCode("unexpected Windows response (0x%x)", hr));
        if (status == 1) break;
        if (status == 2) return fail(ErrKind::cancelled, "cancelled");
        if (status == 3) {
            HRESULT code = 0;
            (*info).get_ErrorCode(info.self(), &code);
            return fail(withCode("error 0x%x", code));
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            (*info).Cancel(info.self());
            return fail("timed out");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    INT32 result = -1;
    if (hr = (*op).GetResults(op.self(), &result); hr != S_OK)
        return fail(withCode("unexpected Windows response (0x%x)", hr));
    return result;
}

}  // namespace

bool helloAvailable() {
    return onOSThread([]() -> bool {
        auto statics = verifierStatics();
        if (!statics) return false;
        void* raw = nullptr;
        HRESULT hr = (**statics).CheckAvailabilityAsync(statics->self(), &raw);
        Ref<AsyncOperationVtbl> op(hr == S_OK ? raw : nullptr);
        if (!op) return false;
        auto result = waitAsync(op, std::chrono::seconds(10));
        return result && *result == 0;
    });
}

Result<bool> helloVerify(const std::string& message) {
    return onOSThread([&]() -> Result<bool> {
        auto statics = verifierStatics();
        if (!statics) return std::unexpected(statics.error());
        HStr text(win32::toWide(message));
        HWND owner = win32::helloOwner();
        Ref<AsyncOperationVtbl> op;
        HRESULT hr;
        if (auto interop = statics->query<VerifierInteropVtbl>(iidVerifierInterop, &hr)) {
            void* raw = nullptr;
            hr = (*interop).RequestVerificationForWindowAsync(interop.self(), owner, text.get(), iidAsyncResult, &raw);
            if (hr == S_OK) op = Ref<AsyncOperationVtbl>(raw);
        }
        if (!op) {
            // Windows 10 before the window interop: the prompt without an owner.
            void* raw = nullptr;
            hr = (**statics).RequestVerificationAsync(statics->self(), text.get(), &raw);
            if (hr != S_OK || !raw) return fail(withCode("couldn't show the Windows Hello prompt (0x%x)", hr));
            op = Ref<AsyncOperationVtbl>(raw);
        }
        auto result = waitAsync(op, std::chrono::seconds(180));
        if (!result) {
            if (result.error().is(ErrKind::cancelled)) return false;
            return std::unexpected(result.error());
        }
        return *result == 0;
    });
}

}  // namespace zarn::desktop
