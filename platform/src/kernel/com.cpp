// COM start-up and object creation. Only the classes in com_classes.cpp are
// registered; every other creation fails as it does where a component is not
// installed, and the engine takes its documented fallback.
#include "kernel/com_classes.h"
#include "win/objbase.h"

#include <cstdlib>

HRESULT WINAPI CoInitializeEx(LPVOID, DWORD) {
    return S_OK;
}
void WINAPI CoUninitialize(void) {}

HRESULT WINAPI CoCreateInstance(REFCLSID rclsid, IUnknown *outer, DWORD, REFIID riid, LPVOID *ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    for (const PLATFORM_COM_CLASS *c = g_PlatformComClasses; c->ClassId; c++) {
        if (*c->ClassId != rclsid) continue;
        if (outer) return CLASS_E_NOAGGREGATION;
        return c->Create(riid, ppv);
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
