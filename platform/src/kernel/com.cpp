// COM start-up and object creation. Only the classes of com_class_table.cpp
// are registered; any other creation fails as it does where a component is
// not installed, and the engine takes its documented fallback.
#include "kernel/com_classes.h"
#include "win/objbase.h"

#include <cstdlib>

HRESULT WINAPI CoInitializeEx(LPVOID, DWORD) {
    return S_OK;
}
void WINAPI CoUninitialize(void) {}

HRESULT WINAPI CoCreateInstance(REFCLSID rclsid, IUnknown *pUnkOuter, DWORD dwClsContext, REFIID riid,
                                LPVOID *ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    for (const PLATFORM_CLASS *const *c = g_PlatformClasses; *c; c++) {
        if (*(*c)->Clsid != rclsid) continue;
        if ((*c)->IsAvailable && !(*c)->IsAvailable()) break;
        // Every class of the stand-in is an in-process server without
        // aggregation.
        if (pUnkOuter) return CLASS_E_NOAGGREGATION;
        if (!(dwClsContext & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
        return (*c)->Create(riid, ppv);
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
