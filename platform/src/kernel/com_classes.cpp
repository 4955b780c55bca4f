#include "kernel/com_classes.h"

#include "dsound/dsound_objects.h"
#include "win/dsound.h"

// Add a class here with its creator.
const PLATFORM_COM_CLASS g_PlatformComClasses[] = {
    {&CLSID_DirectSound, DirectSound_CreateInstance},
    {nullptr, nullptr},
};
