// The sprite scene the drawing benchmarks share: 10,000 tinted, translucent
// 32x32 quads at fixed pseudo-random places of an 800x600 screen, and the
// sprite itself, a picture with a soft round alpha edge.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace quad_scene {

const int WIDTH = 800, HEIGHT = 600, QUADS = 10000, SIZE = 32;

struct QUAD {
    int x, y;
    uint8_t r, g, b, a;
};

inline std::vector<QUAD> MakeQuads() {
    std::vector<QUAD> quads(QUADS);
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (QUAD &q : quads) {
        q.x = (int)(next() % (WIDTH - SIZE));
        q.y = (int)(next() % (HEIGHT - SIZE));
        q.r = (uint8_t)(128 + next() % 128);
        q.g = (uint8_t)(128 + next() % 128);
        q.b = (uint8_t)(128 + next() % 128);
        q.a = (uint8_t)(160 + next() % 96);
    }
    return quads;
}

// The sprite's bytes: red, green, blue, alpha, or blue first when bgra is set.
inline std::vector<uint8_t> MakeSprite(bool bgra) {
    std::vector<uint8_t> px(SIZE * SIZE * 4);
    for (int y = 0; y < SIZE; y++)
        for (int x = 0; x < SIZE; x++) {
            float dx = x - 15.5f, dy = y - 15.5f, d = std::sqrt(dx * dx + dy * dy);
            float a = d < 12 ? 1.0f : d > 16 ? 0.0f : (16 - d) / 4;
            uint8_t *p = &px[(y * SIZE + x) * 4];
            p[bgra ? 2 : 0] = (uint8_t)(255 - x * 4);
            p[1] = (uint8_t)(128 + y * 3);
            p[bgra ? 0 : 2] = (uint8_t)(64 + (x ^ y) * 4);
            p[3] = (uint8_t)(a * 255);
        }
    return px;
}

} // namespace quad_scene
