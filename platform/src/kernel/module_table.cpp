/*
 * Lists each in-process module that LoadLibraryW can return, each one defined in its own file.
 * LoadLibraryW scans this array in order up to the trailing null and stops at the first entry
 * whose name matches, so the null must stay last.
 */
#include "kernel/modules.h"

extern const PLATFORM_MODULE g_WinmmModule;
extern const PLATFORM_MODULE g_Kernel32Module;
extern const PLATFORM_MODULE g_NtdllModule;
extern const PLATFORM_MODULE g_Ole32Module;
extern const PLATFORM_MODULE g_User32Module;
extern const PLATFORM_MODULE g_Imm32Module;
extern const PLATFORM_MODULE g_D3D11Module;
extern const PLATFORM_MODULE g_DXGIModule;
extern const PLATFORM_MODULE g_D3D9Module;
extern const PLATFORM_MODULE g_Msacm32Module;
extern const PLATFORM_MODULE g_Ws2_32Module;
extern const PLATFORM_MODULE g_XInput14Module;
extern const PLATFORM_MODULE g_XInput910Module;
extern const PLATFORM_MODULE g_XAudio28Module;

// Add a module here by declaring its PLATFORM_MODULE and listing it.
const PLATFORM_MODULE *const g_PlatformModules[] = {
    &g_WinmmModule,  &g_Kernel32Module, &g_NtdllModule,     &g_Ole32Module,    &g_User32Module,
    &g_Imm32Module,  &g_D3D11Module,    &g_DXGIModule,      &g_D3D9Module,     &g_Msacm32Module,
    &g_Ws2_32Module, &g_XInput14Module, &g_XInput910Module, &g_XAudio28Module, nullptr,
};
