#include "kernel/modules.h"

// Add a module here by declaring its PLATFORM_MODULE and listing it.
const PLATFORM_MODULE *const g_PlatformModules[] = {
    nullptr,
};
