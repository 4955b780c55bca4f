// COM start-up and object creation. No class is registered, so creation
// fails as it does where a component is not installed and the engine takes
// its documented fallback.
#include "win/objbase.h"

#include <cstdlib>

HRESULT WINAPI CoInitializeEx(LPVOID, DWORD) {
    return S_OK;
}
void WINAPI CoUninitialize(void) {}

HRESULT WINAPI CoCreateInstance(REFCLSID, IUnknown *, DWORD, REFIID, LPVOID *ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    return REGDB_E_CLASSNOTREG;
}

LPVOID WINAPI CoTaskMemAlloc(SIZE_T cb) {
    return std::malloc(cb ? cb : 1);
}
void WINAPI CoTaskMemFree(LPVOID pv) {
    std::free(pv);
}
void WINAPI CoFreeUnusedLibraries(void) {}
