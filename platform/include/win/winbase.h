// Kernel interfaces of the stand-in: modules, and (added as the engine needs
// them) threads, synchronisation, files, memory and time.
#pragma once

#include "win/windef.h"

typedef intptr_t(WINAPI *FARPROC)();

// Modules resolve by name against the stand-in's own in-process modules
// (d3d11.dll, dxgi.dll, ...); names compare without regard to ASCII case and
// an optional ".dll" suffix. Unknown modules give null, as an absent DLL would.
HMODULE LoadLibraryW(LPCWSTR lpLibFileName);
FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
BOOL FreeLibrary(HMODULE hLibModule);
DWORD GetLastError(void);
void SetLastError(DWORD dwErrCode);

#define ERROR_SUCCESS 0L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_PROC_NOT_FOUND 127L
#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_NOT_SUPPORTED 50L
