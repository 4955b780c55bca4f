// Libraries that only some programs need (FFmpeg behind DirectShow,
// FluidSynth behind DirectMusic) are opened the first time they are used
// instead of being linked. Linked, they and their dozens of dependencies are
// mapped and relocated at the start of every program, which costs more than
// the rest of a small program's whole start-up.
#pragma once

#include <cstddef>

struct LOADED_LIBRARIES {
    void *Handles[8];
    size_t Count;
};

// Opens each library of 'sonames' (up to 8). On failure everything opened is
// closed again, one line naming the library goes to stderr, and false comes back.
bool LoadedLibrary_Open(const char *what, const char *const *sonames, size_t count, LOADED_LIBRARIES *out);
// The address of 'name' in the first of the libraries that has it; null, with
// a line on stderr, when none has.
void *LoadedLibrary_Find(const char *what, const LOADED_LIBRARIES *libraries, const char *name);

// Fills a function pointer of the exact type the library's header declares.
template <class Function>
bool LoadedLibrary_FindFunction(const char *what, const LOADED_LIBRARIES *libraries, const char *name,
                                Function *slot) {
    void *address = LoadedLibrary_Find(what, libraries, name);
    *slot = reinterpret_cast<Function>(address);
    return address != nullptr;
}
