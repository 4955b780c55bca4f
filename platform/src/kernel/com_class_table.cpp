/*
 * Lists the COM classes that CoCreateInstance walks until the null entry. Each entry pairs a CLSID
 * with its creator and an optional availability check, shared here by the three DirectMusic
 * classes and by the two filter-graph classes; DirectSound has none. Three entries are defined in
 * other files.
 */
#include "kernel/com_classes.h"

#include "dmusic/dmusic_objects.h"
#include "dshow/dshow_classes.h"
#include "dsound/dsound_objects.h"
#include "win/dmusic.h"
#include "win/dshow.h"
#include "win/dsound.h"

extern const PLATFORM_CLASS g_DirectInputClass;
extern const PLATFORM_CLASS g_DirectInput8Class;
extern const PLATFORM_CLASS g_DirectDrawClass;

namespace {

// No availability check, so only the context and aggregation rules of CoCreateInstance can refuse
// DirectSound.
const PLATFORM_CLASS kDirectSoundClass{&CLSID_DirectSound, DirectSound_CreateInstance, nullptr};
const PLATFORM_CLASS kDirectMusicLoaderClass{&CLSID_DirectMusicLoader, DirectMusicLoader_CreateInstance,
                                             DirectMusic_IsAvailable};
const PLATFORM_CLASS kDirectMusicPerformanceClass{
    &CLSID_DirectMusicPerformance, DirectMusicPerformance_CreateInstance, DirectMusic_IsAvailable};
const PLATFORM_CLASS kDirectMusicClass{&CLSID_DirectMusic, DirectMusic_CreateInstance,
                                       DirectMusic_IsAvailable};
const PLATFORM_CLASS kFilterGraphClass{&CLSID_FilterGraph, FilterGraph_CreateInstance,
                                       FilterGraph_IsAvailable};
// Shares FilterGraph_IsAvailable, so the null renderer comes and goes with the filter graph.
const PLATFORM_CLASS kNullRendererClass{&CLSID_NullRenderer, NullRenderer_CreateInstance,
                                        FilterGraph_IsAvailable};

} // namespace

// Add a class here by declaring its PLATFORM_CLASS and listing it.
const PLATFORM_CLASS *const g_PlatformClasses[] = {
    &g_DirectInputClass,      &g_DirectInput8Class,
    &g_DirectDrawClass,       &kDirectSoundClass,
    &kDirectMusicLoaderClass, &kDirectMusicPerformanceClass,
    &kDirectMusicClass,       &kFilterGraphClass,
    &kNullRendererClass,      nullptr,
};
