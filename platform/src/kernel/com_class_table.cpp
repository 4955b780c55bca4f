#include "kernel/com_classes.h"

extern const PLATFORM_CLASS g_DirectInputClass;
extern const PLATFORM_CLASS g_DirectInput8Class;

// Add a class here by declaring its PLATFORM_CLASS and listing it.
const PLATFORM_CLASS *const g_PlatformClasses[] = {
    &g_DirectInputClass,
    &g_DirectInput8Class,
    nullptr,
};
