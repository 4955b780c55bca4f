// The SDL2 peer of the drawing benchmarks: a window with SDL's OpenGL renderer
// and no v-sync, so that both sides of a comparison draw through one driver.
#pragma once

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <string>

struct SDL_GL_PEER {
    SDL_Window *Window = nullptr;
    SDL_Renderer *Renderer = nullptr;
};

inline void SdlGlPeer_Close(SDL_GL_PEER *peer) {
    if (peer->Renderer) SDL_DestroyRenderer(peer->Renderer);
    if (peer->Window) SDL_DestroyWindow(peer->Window);
    *peer = SDL_GL_PEER();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// False, with the benchmark skipped, when SDL's OpenGL renderer is not there.
inline bool SdlGlPeer_Open(benchmark::State &state, const char *title, int width, int height,
                           SDL_GL_PEER *peer) {
    SDL_InitSubSystem(SDL_INIT_VIDEO);
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    peer->Window = SDL_CreateWindow(title, 0, 0, width, height, SDL_WINDOW_OPENGL);
    peer->Renderer = peer->Window ? SDL_CreateRenderer(peer->Window, -1, SDL_RENDERER_ACCELERATED) : nullptr;
    SDL_RendererInfo info = {};
    if (peer->Renderer && SDL_GetRendererInfo(peer->Renderer, &info) == 0 &&
        std::string(info.name) == "opengl")
        return true;
    state.SkipWithError("SDL's OpenGL renderer is not available");
    SdlGlPeer_Close(peer);
    return false;
}
