/*
 * Fills the FLUID table by opening FluidSynth at run time and looking up each listed function by
 * name. Fluid_Load does this once per process, and every later call returns the same result.
 */
#include "dmusic/fluid_api.h"

#include "common/loaded_library.h"

#include <mutex>

FLUID_API_TABLE FLUID;

namespace {

bool Open(void) {
    // The name the build found the library under, with its ABI version.
    static const char *const kLibraries[] = {DERAV_SONAME_FLUIDSYNTH};
    LOADED_LIBRARIES libraries;
    if (!LoadedLibrary_Open("FluidSynth", kLibraries, 1, &libraries)) return false;
    bool found = true;
// Each lookup runs before "&& found" is checked, so every name is still looked up after one fails.
#define FLUID_API_FIND(name)                                                                                 \
    found = LoadedLibrary_FindFunction("FluidSynth", &libraries, #name, &FLUID.name) && found;
    FLUID_API_FUNCTIONS(FLUID_API_FIND)
#undef FLUID_API_FIND
    return found;
}

} // namespace

bool Fluid_Load(void) {
    static std::once_flag once;
    static bool loaded = false;
    std::call_once(once, [] { loaded = Open(); });
    return loaded;
}
