#include "dshow/ff_api.h"

#include "common/loaded_library.h"

#include <mutex>

FF_API FF;

namespace {

bool Open(void) {
    // The names the build found the libraries under, with their ABI version.
    static const char *const kLibraries[] = {DERAV_SONAME_AVFORMAT, DERAV_SONAME_AVCODEC, DERAV_SONAME_AVUTIL,
                                             DERAV_SONAME_SWSCALE, DERAV_SONAME_SWRESAMPLE};
    LOADED_LIBRARIES libraries;
    if (!LoadedLibrary_Open("FFmpeg", kLibraries, sizeof kLibraries / sizeof kLibraries[0], &libraries))
        return false;
    bool found = true;
#define FF_API_FIND(name) found = LoadedLibrary_FindFunction("FFmpeg", &libraries, #name, &FF.name) && found;
    FF_API_FUNCTIONS(FF_API_FIND)
#undef FF_API_FIND
    // The libraries stay open for the program's life: decoders hold their code.
    return found;
}

} // namespace

bool FF_Load(void) {
    static std::once_flag once;
    static bool loaded = false;
    std::call_once(once, [] { loaded = Open(); });
    return loaded;
}
