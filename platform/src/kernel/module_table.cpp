#include "kernel/modules.h"

extern const PLATFORM_MODULE g_D3D11Module;
extern const PLATFORM_MODULE g_DXGIModule;

// Add a module here by declaring its PLATFORM_MODULE and listing it.
const PLATFORM_MODULE *const g_PlatformModules[] = {
    &g_D3D11Module,
    &g_DXGIModule,
    nullptr,
};
