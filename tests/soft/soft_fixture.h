// Small software images made in code, and the draw settings reset between
// tests, for the software renderer's tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "image/memimg.h"
#include "soft/soft.h"

inline uint32_t Rgb16(int r, int g, int b) {
    return (uint32_t)((r << 11) | (g << 5) | b);
}
inline uint32_t Bgra(int b, int g, int r, int a) {
    return (uint32_t)b | ((uint32_t)g << 8) | ((uint32_t)r << 16) | ((uint32_t)a << 24);
}

// Resets the draw settings: whole-image area, mode 0, no bright colour, blend
// weights equal to the blend-image byte.
inline void SoftReset(int areaW = 4096, int areaH = 4096) {
    static bool tables = false;
    if (!tables) MemImg_SetupBlendTables();
    tables = true;
    RECT area = {0, 0, areaW, areaH};
    MemImg_SetDrawArea(&area);
    MemImg_SetBlendMode(0, 255);
    MemImg_SetDrawBright(0xFFFFFF);
    MemImg_SetBlendGraphBorderTable(128, 255);
}

// An owned software image.
struct Img {
    MEMIMG m = {};
    Img(int w, int h, int format, int palette = 0, int alpha = 0, uint32_t trans = 0, int runTable = 0) {
        MemImg_Create(&m, w, h, -1, trans, format, palette, alpha, runTable, nullptr);
        std::memset(m.Base->Image, 0, (size_t)m.Base->Pitch * h);
    }
    ~Img() { MemImg_Release(&m); }
    Img(const Img &) = delete;
    Img &operator=(const Img &) = delete;
    int Bpp() const { return MemImg_BytesPerPixel(m.Base); }
    uint8_t *At(int x, int y) { return m.UseImage + (ptrdiff_t)y * m.Base->Pitch + (ptrdiff_t)x * Bpp(); }
    // The pixel as stored: 4 bytes, 2 bytes (16-bit, also with alpha: the
    // colour word only) or the palette index.
    uint32_t Get(int x, int y) {
        uint32_t v = 0;
        int n = Bpp() == 4 && m.Base->Format == 0 ? 2 : Bpp();
        std::memcpy(&v, At(x, y), n);
        return v;
    }
    void Set(int x, int y, uint32_t v) { std::memcpy(At(x, y), &v, Bpp()); }
    void Fill(uint32_t v) {
        for (int y = 0; y < m.Height; y++)
            for (int x = 0; x < m.Width; x++)
                Set(x, y, v);
    }
    void SetPalette(int index, uint32_t v) {
        if (m.Base->Format == 0)
            ((uint16_t *)m.Base->Palette)[index] = (uint16_t)v;
        else
            ((uint32_t *)m.Base->Palette)[index] = v;
        if (m.Base->UsePaletteNum <= index) m.Base->UsePaletteNum = index + 1;
    }
    // Every pixel, row by row.
    std::vector<uint32_t> Pixels() {
        std::vector<uint32_t> out;
        for (int y = 0; y < m.Height; y++)
            for (int x = 0; x < m.Width; x++)
                out.push_back(Get(x, y));
        return out;
    }
};
