// The alpha map of the textures the engine fills itself (see the header).
#include "graphics/common/graphics_alpha_map.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace {

struct GRAPHICS_ALPHA_MAP_STATE {
    std::mutex Lock;
    std::unordered_map<const void *, GRAPHICS_ALPHA_MAP_ENTRY> Entries;
    // The bytes told opaque, and the thread that told it (null: none).
    const uint8_t *OpaqueFirst = nullptr, *OpaqueEnd = nullptr;
    std::thread::id OpaqueTeller;
};
GRAPHICS_ALPHA_MAP_STATE GRAPHICS_ALPHA_MAP;

// Whether the rows of a write of [x0, x1) x [y0, y1) from these pixels lie
// wholly inside the bytes told opaque, on the thread that told it.
bool Graphics_AlphaMap_IsToldOpaque(const GRAPHICS_ALPHA_MAP_STATE &s, int x0, int y0, int x1, int y1,
                                    const uint8_t *pixels, size_t rowPitch) {
    if (!s.OpaqueFirst || pixels < s.OpaqueFirst || pixels >= s.OpaqueEnd) return false;
    if (s.OpaqueTeller != std::this_thread::get_id()) return false;
    const size_t room = (size_t)(s.OpaqueEnd - pixels);
    const size_t rows = (size_t)(y1 - y0), rowBytes = (size_t)(x1 - x0) * 4;
    if (rowPitch < rowBytes && rows > 1) return false;
    return rowBytes <= room && (rows - 1) <= (room - rowBytes) / (rowPitch ? rowPitch : 1);
}

// Measures the blocks that the rectangle [x0, x1) x [y0, y1) covers whole
// from pixels whose first row starts at (x0, y0), or marks them opaque
// without reading them when the pixels are told so; the blocks it touches in
// part become unknown.
void Graphics_AlphaMap_Measure(GRAPHICS_ALPHA_MAP_ENTRY &e, int x0, int y0, int x1, int y1,
                               const uint8_t *pixels, size_t rowPitch, bool toldOpaque) {
    const int B = GRAPHICS_ALPHA_BLOCK;
    for (int by = y0 / B; by * B < y1 && by < e.BlocksHigh; by++) {
        for (int bx = x0 / B; bx * B < x1 && bx < e.BlocksWide; bx++) {
            const int left = bx * B, top = by * B;
            const int right = std::min(left + B, e.Width), bottom = std::min(top + B, e.Height);
            uint8_t &kind = e.Blocks[(size_t)by * e.BlocksWide + bx];
            if (left < x0 || top < y0 || right > x1 || bottom > y1) {
                kind = GRAPHICS_ALPHA_MIXED;
                continue;
            }
            if (toldOpaque) {
                kind = GRAPHICS_ALPHA_SOLID;
                continue;
            }
            bool clear = true, solid = true;
            if (right - left == B) {
                // A whole block row is four words of two texels: the alpha
                // bytes of all of them are seen at once (a movie picture
                // goes through here whole at every picture).
                const uint64_t alpha = 0xFF000000FF000000ull;
                uint64_t any = 0, all = ~0ull;
                for (int y = top; y < bottom; y++) {
                    const uint8_t *row = pixels + (size_t)(y - y0) * rowPitch + (size_t)(left - x0) * 4;
                    for (int k = 0; k < B / 2; k++) {
                        uint64_t v;
                        std::memcpy(&v, row + 8 * k, 8);
                        any |= v;
                        all &= v;
                    }
                }
                clear = (any & alpha) == 0;
                solid = (all & alpha) == alpha;
                kind = clear ? GRAPHICS_ALPHA_CLEAR : solid ? GRAPHICS_ALPHA_SOLID : GRAPHICS_ALPHA_MIXED;
                continue;
            }
            for (int y = top; y < bottom && (clear || solid); y++) {
                const uint8_t *row = pixels + (size_t)(y - y0) * rowPitch + (size_t)(left - x0) * 4 + 3;
                for (int x = 0; x < right - left; x++) {
                    clear = clear && row[x * 4] == 0;
                    solid = solid && row[x * 4] == 255;
                }
            }
            kind = clear ? GRAPHICS_ALPHA_CLEAR : solid ? GRAPHICS_ALPHA_SOLID : GRAPHICS_ALPHA_MIXED;
        }
    }
}

} // namespace

void Graphics_AlphaMap_Start(const void *texture, int width, int height, const void *pixels,
                             size_t rowPitch) {
    if (!texture) return;
    std::lock_guard<std::mutex> hold(GRAPHICS_ALPHA_MAP.Lock);
    if (width <= 0 || height <= 0) {
        GRAPHICS_ALPHA_MAP.Entries.erase(texture);
        return;
    }
    GRAPHICS_ALPHA_MAP_ENTRY &e = GRAPHICS_ALPHA_MAP.Entries[texture];
    e.Width = width;
    e.Height = height;
    e.BlocksWide = (width + GRAPHICS_ALPHA_BLOCK - 1) / GRAPHICS_ALPHA_BLOCK;
    e.BlocksHigh = (height + GRAPHICS_ALPHA_BLOCK - 1) / GRAPHICS_ALPHA_BLOCK;
    e.Blocks.assign((size_t)e.BlocksWide * e.BlocksHigh, GRAPHICS_ALPHA_MIXED);
    if (pixels) Graphics_AlphaMap_Measure(e, 0, 0, width, height, (const uint8_t *)pixels, rowPitch, false);
}

void Graphics_AlphaMap_Written(const void *texture, int x0, int y0, int x1, int y1, const void *pixels,
                               size_t rowPitch) {
    std::lock_guard<std::mutex> hold(GRAPHICS_ALPHA_MAP.Lock);
    auto it = GRAPHICS_ALPHA_MAP.Entries.find(texture);
    if (it == GRAPHICS_ALPHA_MAP.Entries.end()) return;
    GRAPHICS_ALPHA_MAP_ENTRY &e = it->second;
    // An empty rectangle writes nothing.
    if (x0 >= x1 || y0 >= y1) return;
    if (!pixels) {
        std::fill(e.Blocks.begin(), e.Blocks.end(), GRAPHICS_ALPHA_MIXED);
        return;
    }
    if (x0 < 0 || y0 < 0) {
        // Pixels before the texture's origin are not the texture's: nothing
        // is measured from a row or column that does not start there.
        std::fill(e.Blocks.begin(), e.Blocks.end(), GRAPHICS_ALPHA_MIXED);
        return;
    }
    x1 = std::min(x1, e.Width), y1 = std::min(y1, e.Height);
    if (x0 >= x1 || y0 >= y1) return;
    const uint8_t *from = (const uint8_t *)pixels;
    const bool told = Graphics_AlphaMap_IsToldOpaque(GRAPHICS_ALPHA_MAP, x0, y0, x1, y1, from, rowPitch);
    Graphics_AlphaMap_Measure(e, x0, y0, x1, y1, from, rowPitch, told);
}

void Graphics_AlphaMap_TellOpaque(const void *pixels, size_t bytes) {
    std::lock_guard<std::mutex> hold(GRAPHICS_ALPHA_MAP.Lock);
    const bool any = pixels && bytes;
    GRAPHICS_ALPHA_MAP.OpaqueFirst = any ? (const uint8_t *)pixels : nullptr;
    GRAPHICS_ALPHA_MAP.OpaqueEnd = any ? (const uint8_t *)pixels + bytes : nullptr;
    GRAPHICS_ALPHA_MAP.OpaqueTeller = std::this_thread::get_id();
}

void Graphics_AlphaMap_Forget(const void *texture) {
    std::lock_guard<std::mutex> hold(GRAPHICS_ALPHA_MAP.Lock);
    auto it = GRAPHICS_ALPHA_MAP.Entries.find(texture);
    if (it != GRAPHICS_ALPHA_MAP.Entries.end())
        std::fill(it->second.Blocks.begin(), it->second.Blocks.end(), GRAPHICS_ALPHA_MIXED);
}

void Graphics_AlphaMap_Released(const void *texture) {
    std::lock_guard<std::mutex> hold(GRAPHICS_ALPHA_MAP.Lock);
    GRAPHICS_ALPHA_MAP.Entries.erase(texture);
}

void Graphics_AlphaMap_Clear(void) {
    std::lock_guard<std::mutex> hold(GRAPHICS_ALPHA_MAP.Lock);
    GRAPHICS_ALPHA_MAP.Entries.clear();
}

const GRAPHICS_ALPHA_MAP_ENTRY *Graphics_AlphaMap_Find(const void *texture) {
    std::lock_guard<std::mutex> hold(GRAPHICS_ALPHA_MAP.Lock);
    auto it = GRAPHICS_ALPHA_MAP.Entries.find(texture);
    return it == GRAPHICS_ALPHA_MAP.Entries.end() ? nullptr : &it->second;
}

bool Graphics_AlphaMap_IsOpaque(const void *texture) {
    const GRAPHICS_ALPHA_MAP_ENTRY *map = texture ? Graphics_AlphaMap_Find(texture) : nullptr;
    if (!map) return false;
    for (uint8_t kind : map->Blocks)
        if (kind != GRAPHICS_ALPHA_SOLID) return false;
    return true;
}
