#include "kernel/modules.h"

extern const PLATFORM_MODULE g_User32Module;
extern const PLATFORM_MODULE g_Imm32Module;

// Add a module here by declaring its PLATFORM_MODULE and listing it.
const PLATFORM_MODULE *const g_PlatformModules[] = {
    &g_User32Module,
    &g_Imm32Module,
    nullptr,
};
