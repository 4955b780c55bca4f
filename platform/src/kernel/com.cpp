// COM start-up and object creation. The classes the stand-in provides are
// listed here; any other fails as it does where a component is not installed
// and the engine takes its documented fallback.
#include "win/objbase.h"

#include "ddraw/ddraw_object.h"
#include "win/ddraw.h"

#include <cstdlib>

HRESULT WINAPI CoInitializeEx(LPVOID, DWORD) {
    return S_OK;
}
void WINAPI CoUninitialize(void) {}

HRESULT WINAPI CoCreateInstance(REFCLSID rclsid, IUnknown *pUnkOuter, DWORD dwClsContext, REFIID riid,
                                LPVOID *ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    struct Class {
        const CLSID *Id;
        HRESULT (*Create)(REFIID, void **);
    };
    static const Class kClasses[] = {{&CLSID_DirectDraw7, DDraw_CreateObject}};
    for (const Class &c : kClasses) {
        if (rclsid != *c.Id) continue;
        if (pUnkOuter) return CLASS_E_NOAGGREGATION;
        if (!(dwClsContext & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
        return c.Create(riid, ppv);
    }
    return REGDB_E_CLASSNOTREG;
}

LPVOID WINAPI CoTaskMemAlloc(SIZE_T cb) {
    return std::malloc(cb ? cb : 1);
}
void WINAPI CoTaskMemFree(LPVOID pv) {
    std::free(pv);
}
void WINAPI CoFreeUnusedLibraries(void) {}
