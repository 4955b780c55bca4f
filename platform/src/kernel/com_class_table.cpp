#include "kernel/com_classes.h"

#include "ddraw/ddraw_object.h"
#include "win/ddraw.h"

extern const PLATFORM_CLASS g_DirectInputClass;
extern const PLATFORM_CLASS g_DirectInput8Class;
const PLATFORM_CLASS g_DirectDrawClass = {&CLSID_DirectDraw7, DDraw_CreateObject, nullptr};

// Add a class here by declaring its PLATFORM_CLASS and listing it.
const PLATFORM_CLASS *const g_PlatformClasses[] = {
    &g_DirectInputClass,
    &g_DirectInput8Class,
    &g_DirectDrawClass,
    nullptr,
};
