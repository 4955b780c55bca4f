// Every SDL subsystem of the stand-in starts through here. Left to itself,
// SDL turns SIGINT and SIGTERM into a quit event on its queue, which nothing
// here reads: a process that opened sound or pads before its first window
// would then ignore both. The user stand-in answers SIGTERM itself.
//
// A window's surface (GDI's drawing, the software renderer's present) is the
// video driver's own frame buffer, not SDL's texture stand-in for it: on a
// software OpenGL (Mesa's llvmpipe, the headless case) the stand-in converts
// the whole picture into a texture and draws it again at every update, which
// cost the software renderer more than all of its own drawing. A user's
// SDL_FRAMEBUFFER_ACCELERATION still decides.
#pragma once

#include <SDL.h>

inline int Platform_InitSdlSubSystem(Uint32 flags) {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
    return SDL_InitSubSystem(flags);
}
