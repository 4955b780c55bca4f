/*
 * Opens a set of shared libraries all or nothing, then looks functions up across them in load
 * order. Each failure is reported on stderr.
 */
#include "common/loaded_library.h"

#include <cstdio>
#include <dlfcn.h>

bool LoadedLibrary_Open(const char *what, const char *const *sonames, size_t count, LOADED_LIBRARIES *out) {
    out->Count = 0;
    // Refuses more names than Handles can hold; Count is already 0 at that point.
    if (count > sizeof out->Handles / sizeof out->Handles[0]) return false;
    for (size_t i = 0; i < count; i++) {
        // Local: the program's own symbols never resolve to these libraries'.
        void *handle = dlopen(sonames[i], RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            std::fprintf(stderr, "DeRav platform: %s is not available: %s\n", what, dlerror());
            // On failure, the libraries opened so far are closed in reverse order, leaving Count
            // at 0.
            while (out->Count > 0)
                dlclose(out->Handles[--out->Count]);
            return false;
        }
        out->Handles[out->Count++] = handle;
    }
    return true;
}

void *LoadedLibrary_Find(const char *what, const LOADED_LIBRARIES *libraries, const char *name) {
    // The first library that defines the name wins.
    for (size_t i = 0; i < libraries->Count; i++)
        if (void *address = dlsym(libraries->Handles[i], name)) return address;
    std::fprintf(stderr, "DeRav platform: %s lacks the function %s\n", what, name);
    return nullptr;
}
