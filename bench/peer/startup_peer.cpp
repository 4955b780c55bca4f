// The start-up peer of the game's start-up benchmark: the least a program of
// the same kind does before its first picture. It opens an 800x600 window
// with SDL2's renderer (OpenGL, or SDL's software renderer when the first
// argument is "software"), makes an 800x600 picture texture, draws it and
// presents, then keeps presenting until it is told to end. The picture is
// one flat colour, which the benchmark looks for in the window.
#include <SDL.h>

#include <csignal>
#include <cstring>
#include <vector>

namespace {

volatile std::sig_atomic_t g_end = 0;

void OnEnd(int) {
    g_end = 1;
}

} // namespace

int main(int argc, char **argv) {
    std::signal(SIGTERM, OnEnd);
    const bool software = argc > 1 && std::strcmp(argv[1], "software") == 0;
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, software ? "software" : "opengl");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    SDL_Window *window = SDL_CreateWindow("startup peer", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 800,
                                          600, SDL_WINDOW_SHOWN);
    if (!window) return 1;
    SDL_Renderer *renderer =
        SDL_CreateRenderer(window, -1, software ? SDL_RENDERER_SOFTWARE : SDL_RENDERER_ACCELERATED);
    if (!renderer) return 1;
    SDL_Texture *texture =
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, 800, 600);
    if (!texture) return 1;
    // The colour the benchmark waits for: R 40, G 160, B 220.
    std::vector<Uint32> picture(800 * 600, 0xFF28A0DCu);
    SDL_UpdateTexture(texture, nullptr, picture.data(), 800 * 4);
    while (!g_end) {
        SDL_Event e;
        while (SDL_PollEvent(&e))
            if (e.type == SDL_QUIT) g_end = 1;
        SDL_RenderClear(renderer);
        SDL_RenderCopy(renderer, texture, nullptr, nullptr);
        SDL_RenderPresent(renderer);
        SDL_Delay(16);
    }
    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
