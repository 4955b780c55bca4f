/*
 * Serves LoadLibraryW, GetProcAddress and the per-thread last error for the in-process modules. A
 * requested name is reduced to a lower-case file name and looked up in g_PlatformModules. The
 * HMODULE returned is the module descriptor's address, which GetProcAddress casts back to search
 * the module's export list by exact name.
 */
#include "kernel/modules.h"

#include <cstring>
#include <string>

namespace {

// One value per thread, so each thread keeps its own last error.
thread_local DWORD t_lastError = 0;

// Lower-cases ASCII only and returns an empty key for any other unit. "D3D11" becomes "d3d11.dll",
// and "C:\x\XInput1_4.dll" becomes "xinput1_4.dll".
std::string ModuleKey(LPCWSTR name) {
    std::string key;
    for (; *name; name++) {
        char16_t c = *name;
        if (c >= u'A' && c <= u'Z') c = (char16_t)(c - u'A' + u'a');
        if (c > 0x7f) return std::string(); // no module of ours has such a name
        key.push_back((char)c);
    }
    // A name without an extension means ".dll", as on the platform.
    if (key.find('.') == std::string::npos) key += ".dll";
    size_t slash = key.find_last_of("\\/");
    if (slash != std::string::npos) key.erase(0, slash + 1);
    return key;
}

} // namespace

HMODULE LoadLibraryW(LPCWSTR lpLibFileName) {
    if (!lpLibFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string key = ModuleKey(lpLibFileName);
    for (const PLATFORM_MODULE *const *m = g_PlatformModules; *m; m++) {
        if (key == (*m)->Name) {
            // A module that reports itself unavailable ends the search with ERROR_MOD_NOT_FOUND.
            if ((*m)->IsAvailable && !(*m)->IsAvailable()) break;
            return (HMODULE)(*m);
        }
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
    const PLATFORM_MODULE *module = (const PLATFORM_MODULE *)hModule;
    if (!module || !lpProcName) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    for (int i = 0; i < module->ProcCount; i++) {
        // Export names are compared case-sensitively.
        if (std::strcmp(module->Procs[i].Name, lpProcName) == 0) return module->Procs[i].Address;
    }
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}

BOOL FreeLibrary(HMODULE hLibModule) {
    // Nothing is unloaded because the modules are static, so only a null handle fails.
    return hLibModule ? TRUE : FALSE;
}

DWORD GetLastError(void) {
    return t_lastError;
}
void SetLastError(DWORD dwErrCode) {
    t_lastError = dwErrCode;
}

HMODULE GetModuleHandleW(LPCWSTR lpModuleName) {
    // The process itself: one module of its own, never loaded by name.
    static const char processModule = 0;
    if (!lpModuleName) return (HMODULE)(void *)&processModule;
    return LoadLibraryW(lpModuleName);
}
