// Glyph images into cache cells: the input kinds become coverage levels,
// supersampled glyphs are counted down, edges are stamped around the ink, and
// the result is written in the encoding of the font's cache (white texels with
// coverage in alpha on textures; bits, bytes or nibbles in the software cache).
#include <algorithm>
#include <cstring>
#include <vector>

#include "font/font.h"

namespace {

// Edge stamps for edge sizes 2, 3 and 4, centred on the ink pixel.
const char *const kStamp2[] = {".###.", "#####", "#####", "#####", ".###."};
const char *const kStamp3[] = {"...#...", ".#####.", ".#####.", "#######", ".#####.", ".#####.", "...#..."};
const char *const kStamp4[] = {"..#####..", ".#######.", "#########", "#########", "#########",
                               "#########", "#########", ".#######.", "..#####.."};

// Tells whether the offset (dx, dy) from an ink pixel belongs to the edge of size edge. Each stamp
// table is read at row dy + edge and column dx + edge, which centres it on the pixel. Sizes
// outside 1..4 use the full square; at size 0 the callers loop only over dx = dy = 0.
bool InStamp(int edge, int dx, int dy, bool texture) {
    switch (edge) {
    case 1: // the neighbours only: all eight on textures, the four beside it in software
        if (dx == 0 && dy == 0) return false;
        return texture || dx == 0 || dy == 0;
    case 2:
        return kStamp2[dy + 2][dx + 2] == '#';
    case 3:
        return kStamp3[dy + 3][dx + 3] == '#';
    case 4:
        return kStamp4[dy + 4][dx + 4] == '#';
    default:
        return true; // the full square
    }
}

// Where the cell's pixels live: the staging cell's texels (32-bit white +
// alpha, the edge image beside the glyph's) or software cache bytes.
struct CELL {
    // The handle whose staging image or software cache this cell addresses.
    FONT_HANDLE_DATA *Font;
    int X, Y; // the corner: in the staging cell, or of the cell in the software cache
    // Returns the address of a 32-bit texel in the staging image. edgeHalf moves Cell columns to
    // the right, where the edge image sits beside the glyph image. Pitch counts bytes, so rows are
    // stepped in bytes before the texel offset is added.
    uint32_t *Texel(int x, int y, bool edgeHalf) const {
        BASEIMAGE &s = Font->Staging;
        const int px = X + x + (edgeHalf ? Font->Cell : 0), py = Y + y;
        return reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(s.GraphData) +
                                            static_cast<size_t>(py) * s.Pitch) +
               px;
    }
    // Start of a software cache row: the cache stores SoftPitch bytes per row, and the cell's rows
    // run consecutively from Y.
    uint8_t *SoftRow(int y) const { return Font->SoftCache + static_cast<size_t>(Y + y) * Font->SoftPitch; }
};

// White with zero alpha; every texel carries this colour, so only alpha varies with coverage.
constexpr uint32_t kWhite = 0x00FFFFFFu;

// Alpha is clamped to 0..255 and placed in the top byte.
uint32_t WhiteWithAlpha(int alpha) {
    return kWhite | static_cast<uint32_t>(std::clamp(alpha, 0, 255)) << 24;
}

} // namespace

// Fills the lookup tables the glyph conversion reads, so it has to run before
// Font_PutGlyphToCache. Level255To16 maps 255 to 16 and 128 to 8.
void Font_BuildTables(void) {
    for (int i = 0; i < 256; ++i) {
        FONT.BitCount[i] = static_cast<uint8_t>(__builtin_popcount(static_cast<unsigned>(i)));
        FONT.Level255To16[i] = static_cast<uint8_t>(16 * i / 255);
    }
    for (int n = 0; n < 16; ++n) {
        // A nibble of 0 stays empty and other values move up by one, so 1..15 become 2..16; the
        // later level - 1 step then stores 1..15.
        FONT.Nibble4ToLevel16[n] = static_cast<uint8_t>(n == 0 ? 0 : n + 1);
        // 15 maps to 64, and 8 maps to 64 * 8 / 15 = 34.
        FONT.Nibble4ToLevel64[n] = static_cast<uint8_t>(64 * n / 15);
    }
    // Level 64 becomes alpha 255 and level 1 becomes 3, while level 0 keeps alpha 0.
    for (int level = 0; level <= 64; ++level)
        FONT.Level64ToAlpha[level] = static_cast<uint8_t>(level == 0 ? 0 : 4 * level - 1);
}

// Converts one glyph image into the slot's cell, stores its offsets, size and advance in output
// pixels, and registers the code so that lookups find the slot. With blank set, only an advance is
// registered; missing data or a zero size registers an empty glyph. Codes below 0x10000 go through
// the code map and the rest into LargeList. Returns -1 when no map entry can be made or the kind
// does not suit the cache encoding.
int Font_PutGlyphToCache(FONT_HANDLE_DATA *font, FONT_CACHE_SLOT *slot, uint32_t code, int blank, int kind,
                         const uint8_t *data, int width, int height, int pitch, int xOffset, int yOffset,
                         int advance, int transfer) {
    // The entry first: without it nothing of the slot changes.
    FONT_CODE_MAP_ENTRY *entry = nullptr;
    if (code < 0x10000 && !(entry = Font_MakeCodeEntry(font, code))) return -1;
    // Evict what the slot held.
    if (slot->InUse) {
        if (slot->MapEntry) {
            slot->MapEntry->Valid = 0;
            slot->MapEntry->Slot = nullptr;
            slot->MapEntry = nullptr;
        } else {
            for (int i = 0; i < font->LargeCount; ++i) {
                if (font->LargeList[i] != slot) continue;
                std::memmove(&font->LargeList[i], &font->LargeList[i + 1],
                             sizeof(FONT_CACHE_SLOT *) * (font->LargeCount - i - 1));
                --font->LargeCount;
                break;
            }
        }
        slot->InUse = 0;
    }
    // u is the input's supersampling factor: 4 for kind 1, 8 for kind 2 and 1 otherwise.
    const int u = kind == 1 ? 4 : kind == 2 ? 8 : 1;
    slot->Code = code;
    // Adding a quarter of u makes the later division round: an advance of 30 at u = 4 becomes 31 /
    // 4 = 7.
    advance += u / 4;
    const bool edge = (font->FontType & kFontTypeEdge) != 0;
    // An edge adds e pixels on every side, which is why widths, heights and advances grow by 2 *
    // e.
    const int e = edge ? font->EdgeSize : 0;
    const bool texture = font->UsesTexture != 0;

    bool registered = false;
    if (blank) {
        slot->XOffset = slot->YOffset = 0;
        slot->Width = slot->Height = 0;
        slot->Advance = static_cast<int16_t>(advance / u + 2 * e);
        registered = true;
    } else if (!data || width <= 0 || height <= 0) {
        slot->XOffset = slot->YOffset = slot->Advance = 0;
        slot->Width = slot->Height = 0;
        registered = true;
        // Its cell goes to the texture as one nothing was drawn in.
        if (texture) Font_ClearStaging(font);
    }

    if (!registered) {
        // Offsets are scaled down by u, and the row remainder r is carried into the sampling so
        // that supersampled rows line up with output rows. For example, yOffset 10 at u = 4 gives
        // outY 2 and r 2, and a height of 13 then needs (13 + 2 + 3) / 4 = 4 output rows.
        const int outX = (xOffset + u / 4) / u;
        const int outW = (width + u - 1) / u;
        const int outAdvance = advance / u;
        const int outY = yOffset / u, r = yOffset % u;
        const int outH = (height + r + u - 1) / u;
        const int cell = font->Cell;
        // Textures build the glyph in the staging cell at its corner, while the software cache
        // writes directly at the slot's column and row.
        CELL c{font, texture ? 0 : slot->Column * cell, texture ? 0 : slot->Row * cell};

        // Clear the cell.
        if (texture) {
            // Edged textures start fully transparent in both halves; plain textures start as white
            // with zero alpha.
            for (int y = 0; y < cell; ++y) {
                for (int x = 0; x < cell; ++x) {
                    *c.Texel(x, y, false) = edge ? 0u : kWhite;
                    if (edge) *c.Texel(x, y, true) = 0u;
                }
            }
            // Moving the corner by one keeps the first row and column of the texture cell empty.
            c.X += 1;
            c.Y += 1;
        } else {
            for (int y = 0; y < cell; ++y)
                std::memset(c.SoftRow(y), 0, static_cast<size_t>(font->SoftPitch));
        }
        // Glyphs are kept inside their cell (with the first row and column on textures left empty).
        const int room = cell - (texture ? 1 : 0) - 2 * e;
        // A glyph larger than the room is clipped at the right and bottom, not scaled.
        const int drawW = std::min(outW, room), drawH = std::min(outH, room);

        // Levels into the work buffer: one byte per output pixel.
        int levelKind = kind; // 0, 5: ink; 6: 0..16; 7: 0..64; 8: 0..255
        // The font's work buffer is used when it is large enough; otherwise a temporary vector
        // holds the levels for this call.
        uint8_t *work = font->Work;
        const int workPitch = outW > 0 ? outW : 1;
        std::vector<uint8_t> wide;
        if (static_cast<size_t>(workPitch) * outH > static_cast<size_t>(font->WorkSize)) {
            wide.resize(static_cast<size_t>(workPitch) * outH);
            work = wide.data();
        }
        auto level = [&](int x, int y) -> uint8_t & { return work[static_cast<size_t>(y) * workPitch + x]; };
        for (int y = 0; y < outH; ++y) {
            for (int x = 0; x < outW; ++x) {
                uint8_t v = 0;
                if (kind == 1 || kind == 2) {
                    // Count the set bits of the u x u block; the rows above the
                    // glyph (zero) are read for the first output row.
                    int count = 0;
                    // r shifts each block up, so for the first output row sy starts below zero and
                    // reads the zero rows placed before the image. Rows at or beyond height end
                    // the count.
                    for (int sy = y * u - r; sy < y * u - r + u; ++sy) {
                        if (sy >= height) break;
                        const uint8_t *row = data + static_cast<ptrdiff_t>(sy) * pitch;
                        for (int sx = x * u; sx < x * u + u && sx < width; ++sx)
                            count += (row[sx >> 3] >> (7 - (sx & 7))) & 1;
                    }
                    v = static_cast<uint8_t>(count);
                } else if (kind == 0) {
                    // One bit per pixel, most significant bit first.
                    v = (data[static_cast<ptrdiff_t>(y) * pitch + (x >> 3)] >> (7 - (x & 7))) & 1;
                } else if (kind == 4) {
                    // Two pixels per byte, high nibble first. Textures use the 64-level mapping
                    // and the software cache the 16-level one.
                    const uint8_t b = data[static_cast<ptrdiff_t>(y) * pitch + (x >> 1)];
                    const int n = (x & 1) ? (b & 15) : (b >> 4);
                    v = texture ? FONT.Nibble4ToLevel64[n] : FONT.Nibble4ToLevel16[n];
                } else {
                    v = data[static_cast<ptrdiff_t>(y) * pitch + x];
                    // Kind 5 counts any nonzero byte as ink; other byte kinds pass the byte
                    // through as a level.
                    if (kind == 5) v = v != 0;
                }
                level(x, y) = v;
            }
        }
        // A 4x block counts 0..16 set bits and an 8x block counts 0..64. For 32-bit textures the
        // 4x count is multiplied by 4, giving 0..64; elsewhere the 8x count is divided by 4,
        // giving 0..16.
        if (kind == 1 || kind == 2) {
            const bool wide32 = texture && font->CacheBits == 32;
            for (int i = 0; i < outW * outH; ++i) {
                const int v = work[i];
                work[i] = static_cast<uint8_t>(wide32 ? (u == 4 ? v * 4 : v) : (u == 8 ? v / 4 : v));
            }
            levelKind = wide32 ? 7 : 6;
        } else if (kind == 4) {
            levelKind = texture ? 7 : 6;
        }
        // The software cache keeps 16 levels, so 64-level input is divided by 4 and 255-level
        // input goes through Level255To16.
        if (!texture && levelKind == 7) {
            for (int i = 0; i < outW * outH; ++i)
                work[i] = static_cast<uint8_t>(work[i] / 4);
            levelKind = 6;
        } else if (!texture && levelKind == 8) {
            for (int i = 0; i < outW * outH; ++i)
                work[i] = FONT.Level255To16[work[i]];
            levelKind = 6;
        }
        const bool ink = levelKind == 0 || levelKind == 5;

        if (texture) {
            // Textures that are not 32-bit accept only ink images.
            if (font->CacheBits != 32 && !ink) return -1;
            if (edge) {
                // Edge levels, the union of the stamps.
                const int boxW = drawW + 2 * e, boxH = drawH + 2 * e;
                std::vector<int> edgeLevel(static_cast<size_t>(boxW) * boxH, 0);
                const int full = levelKind == 8 ? 255 : 64;
                for (int y = 0; y < drawH; ++y) {
                    for (int x = 0; x < drawW; ++x) {
                        const int L = ink ? (level(x, y) ? full : 0) : level(x, y);
                        if (L == 0) continue;
                        for (int dy = -e; dy <= e; ++dy) {
                            for (int dx = -e; dx <= e; ++dx) {
                                if (!InStamp(e, dx, dy, true)) continue;
                                int &E = edgeLevel[static_cast<size_t>(y + e + dy) * boxW + (x + e + dx)];
                                // Each stamp adds its share of the remaining headroom, so
                                // overlapping stamps approach full without passing it. For
                                // example, E 0 with L 32 gives 32, and a second L 32 then gives
                                // 48. Ink images set the edge to full outright.
                                E = levelKind == 8 ? E + (((255 - E) * L) >> 8) : E + (((full - E) * L) >> 6);
                                if (ink) E = full;
                            }
                        }
                    }
                }
                for (int y = 0; y < boxH; ++y) {
                    for (int x = 0; x < boxW; ++x) {
                        const int gx = x - e, gy = y - e;
                        // Box pixels outside the glyph have glyph level 0, so only the edge shows
                        // there.
                        const int L = gx >= 0 && gy >= 0 && gx < drawW && gy < drawH ? level(gx, gy) : 0;
                        const int E = edgeLevel[static_cast<size_t>(y) * boxW + x];
                        uint32_t glyphTexel, edgeTexel;
                        // With ink, the edge texel is opaque only where the glyph is not, so the
                        // two images never overlap.
                        if (ink) {
                            glyphTexel = L ? WhiteWithAlpha(255) : kWhite;
                            edgeTexel = !L && E ? WhiteWithAlpha(255) : kWhite;
                        } else if (levelKind == 8) {
                            glyphTexel = WhiteWithAlpha(L);
                            edgeTexel = WhiteWithAlpha(E);
                        } else if (L == 64) {
                            glyphTexel = WhiteWithAlpha(255);
                            edgeTexel = kWhite;
                        } else {
                            glyphTexel = WhiteWithAlpha(FONT.Level64ToAlpha[L]);
                            edgeTexel = WhiteWithAlpha(FONT.Level64ToAlpha[std::min(E, 64)]);
                        }
                        *c.Texel(x, y, false) = glyphTexel;
                        *c.Texel(x, y, true) = edgeTexel;
                    }
                }
            } else {
                // Without an edge, only the drawn area is written, and the rest keeps the cleared
                // white.
                for (int y = 0; y < drawH; ++y) {
                    for (int x = 0; x < drawW; ++x) {
                        const int L = level(x, y);
                        uint32_t texel;
                        if (ink)
                            texel = L ? WhiteWithAlpha(255) : kWhite;
                        else if (levelKind == 8)
                            texel = WhiteWithAlpha(L);
                        else
                            texel = L > 0 ? WhiteWithAlpha(FONT.Level64ToAlpha[std::min(L, 64)]) : kWhite;
                        *c.Texel(x, y, false) = texel;
                    }
                }
            }
        } else {
            const int type = font->FontType;
            // One bit per pixel, most significant bit first within each byte of the row.
            if (font->SoftBits == 1) {
                if (!ink) return -1;
                for (int y = 0; y < drawH; ++y) {
                    uint8_t *row = c.SoftRow(y);
                    for (int x = 0; x < drawW; ++x) {
                        if (level(x, y)) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
                    }
                }
            } else if (type == 1) {
                if (!ink) return -1;
                for (int y = 0; y < drawH; ++y) {
                    for (int x = 0; x < drawW; ++x) {
                        if (!level(x, y)) continue;
                        for (int dy = -e; dy <= e; ++dy) {
                            for (int dx = -e; dx <= e; ++dx) {
                                if (!InStamp(e, dx, dy, false)) continue;
                                uint8_t &b = c.SoftRow(y + e + dy)[x + e + dx];
                                if (b != 1) b = 2;
                            }
                        }
                        c.SoftRow(y + e)[x + e] = 1;
                    }
                }
            } else if (levelKind == 6 && (type == 3 || type == 19 || type == 35)) {
                for (int y = 0; y < drawH; ++y) {
                    for (int x = 0; x < drawW; ++x) {
                        const int L = level(x, y);
                        if (L == 0) continue;
                        uint8_t &g = c.SoftRow(y + e)[x + e];
                        g = static_cast<uint8_t>((g & 0xF0) | (L - 1));
                        for (int dy = -e; dy <= e; ++dy) {
                            for (int dx = -e; dx <= e; ++dx) {
                                if (!InStamp(e, dx, dy, false)) continue;
                                uint8_t &b = c.SoftRow(y + e + dy)[x + e + dx];
                                const int high = std::max(b >> 4, L - 1);
                                b = static_cast<uint8_t>((high << 4) | (b & 15));
                            }
                        }
                    }
                }
            } else if (levelKind == 6) {
                for (int y = 0; y < drawH; ++y) {
                    for (int x = 0; x < drawW; ++x) {
                        const int L = level(x, y);
                        c.SoftRow(y)[x] = static_cast<uint8_t>(L > 0 ? L - 1 : 0);
                    }
                }
            } else {
                // Any other combination of cache and input is rejected.
                return -1;
            }
        }
        // Offsets and sizes are in output pixels, and the sizes include the edge margin.
        slot->XOffset = static_cast<int16_t>(outX);
        slot->YOffset = static_cast<int16_t>(outY);
        slot->Advance = static_cast<int16_t>(outAdvance + 2 * e);
        slot->Width = static_cast<uint16_t>(drawW + 2 * e);
        slot->Height = static_cast<uint16_t>(drawH + 2 * e);
    }

    // Register the code.
    if (entry) {
        entry->Valid = 1;
        entry->Slot = slot;
        slot->MapEntry = entry;
    } else {
        // At capacity the oldest large-code slot is dropped, unless it is this slot, in which case
        // the second oldest goes. The dropped slot is only marked unused.
        if (font->LargeCount >= kFontLargeCodeMax) {
            int drop = font->LargeList[0] == slot && font->LargeCount > 1 ? 1 : 0;
            font->LargeList[drop]->InUse = 0;
            std::memmove(&font->LargeList[drop], &font->LargeList[drop + 1],
                         sizeof(FONT_CACHE_SLOT *) * (font->LargeCount - drop - 1));
            --font->LargeCount;
        }
        font->LargeList[font->LargeCount++] = slot;
        slot->MapEntry = nullptr;
    }
    slot->InUse = 1;
    slot->IsImage = 0;
    // Only texture caches are copied out, and only for drawn or empty cells, since blank slots
    // have nothing staged.
    if (transfer && texture && !blank) Font_TransferSlot(font, slot);
    return 0;
}
