#include "kernel/com_classes.h"

#include "dmusic/dmusic_objects.h"
#include "dsound/dsound_objects.h"
#include "win/dmusic.h"
#include "win/dsound.h"

// Add a class here with its creator.
const PLATFORM_COM_CLASS g_PlatformComClasses[] = {
    {&CLSID_DirectSound, DirectSound_CreateInstance},
    {&CLSID_DirectMusicLoader, DirectMusicLoader_CreateInstance},
    {&CLSID_DirectMusicPerformance, DirectMusicPerformance_CreateInstance},
    {&CLSID_DirectMusic, DirectMusic_CreateInstance},
    {nullptr, nullptr},
};
