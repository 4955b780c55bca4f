// The quad scene drawn by SDL2's OpenGL renderer, the peer every device
// path's quad benchmark runs beside, and the PNG writer the benchmarks use to
// show what they drew ($DERAV_BENCH_PNG names a file prefix).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <png.h>

#include "quad_scene.h"
#include "sdl_gl_peer.h"

namespace quad_scene {

// Writes 8-bit RGBA rows, stepping pitch bytes between them, so rows with padding can be written.
inline void QuadScene_WritePng(const char *path, const uint8_t *rgba, int w, int h, int pitch) {
    FILE *f = std::fopen(path, "wb");
    if (!f) return;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng jumps back here on any error, and the writer and the file are released before
    // returning.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < h; y++)
        png_write_row(png, (png_bytep)(rgba + (size_t)y * pitch));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

inline void QuadScene_RunSdlPeer(benchmark::State &state, const char *pngName) {
    SDL_GL_PEER peer;
    if (!SdlGlPeer_Open(state, "sdl quads", WIDTH, HEIGHT, &peer)) return;
    SDL_Renderer *renderer = peer.Renderer;
    // MakeSprite(false) lays bytes out as R, G, B, A, which matches ABGR8888 on a little-endian
    // machine.
    std::vector<uint8_t> sprite = MakeSprite(false);
    SDL_Texture *tex =
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, SIZE, SIZE);
    SDL_UpdateTexture(tex, nullptr, sprite.data(), SIZE * 4);
    SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(tex, SDL_ScaleModeNearest);
    const std::vector<QUAD> quads = MakeQuads();
    auto frame = [&] {
        SDL_SetRenderDrawColor(renderer, 26, 26, 51, 255);
        SDL_RenderClear(renderer);
        for (const QUAD &q : quads) {
            SDL_Rect dst = {q.x, q.y, SIZE, SIZE};
            // Each quad's colour and alpha multiply the sprite's own. For example, alpha 200 on an
            // edge pixel of alpha 128 gives about 100.
            SDL_SetTextureColorMod(tex, q.r, q.g, q.b);
            SDL_SetTextureAlphaMod(tex, q.a);
            SDL_RenderCopy(renderer, tex, nullptr, &dst);
        }
    };
    // This untimed frame is also the one saved. It is read before the present, while it is still
    // the frame being drawn.
    frame();
    if (const char *prefix = std::getenv("DERAV_BENCH_PNG")) {
        std::vector<uint8_t> px(WIDTH * HEIGHT * 4);
        if (SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ABGR8888, px.data(), WIDTH * 4) == 0)
            QuadScene_WritePng((std::string(prefix) + pngName).c_str(), px.data(), WIDTH, HEIGHT, WIDTH * 4);
    }
    SDL_RenderPresent(renderer);
    int64_t frames = 0;
    uint8_t pixel[4];
    const SDL_Rect one = {0, 0, 1, 1};
    for (auto _ : state) {
        frame();
        SDL_RenderPresent(renderer);
        // Reading a pixel waits for everything queued before it.
        if (++frames == (int64_t)state.max_iterations)
            SDL_RenderReadPixels(renderer, &one, SDL_PIXELFORMAT_ABGR8888, pixel, 4);
    }
    // kIsRate divides the frame count by the elapsed time, which gives frames per second.
    state.counters["fps"] = benchmark::Counter((double)frames, benchmark::Counter::kIsRate);
    SDL_DestroyTexture(tex);
    // The texture is destroyed before this, because it belongs to the renderer this call destroys.
    SdlGlPeer_Close(&peer);
}

} // namespace quad_scene
