// Every SDL subsystem of the stand-in starts through here. Left to itself,
// SDL turns SIGINT and SIGTERM into a quit event on its queue, which nothing
// here reads: a process that opened sound or pads before its first window
// would then ignore both. The user stand-in answers SIGTERM itself.
#pragma once

#include <SDL.h>

inline int Platform_InitSdlSubSystem(Uint32 flags) {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    return SDL_InitSubSystem(flags);
}
