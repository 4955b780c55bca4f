// The glyph cache: square cells in a texture (with a CPU copy) or in a byte
// image, filled in strict rotation, with a constant-time map for codes below
// 0x10000 and a short list for the others.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/log.h"
#include "core/memory.h"
#include "derav/graphics.h"
#include "font/font.h"
#include "graphics/graph.h"
#include "graphics/graphics.h"
#include "graphics/graphics_hardware.h"
#include "text/charcode.h"

namespace {

constexpr int kStaticCodeUnits = 1024;
uint32_t g_codes[kStaticCodeUnits];
uint32_t g_newCodes[kStaticCodeUnits];

bool DeviceReady(const FONT_HANDLE_DATA *font) {
    return !font->UsesTexture || Graphics_Hardware_IsDeviceValid();
}

// One glyph into the slot, from the bitmap-font data or from GDI.
int FillSlot(FONT_HANDLE_DATA *font, FONT_CACHE_SLOT *slot, uint32_t code, int transfer) {
    return font->IsBitmapFont ? Font_FntfGetGlyph(font, slot, code, transfer)
                              : FontWin_GetGlyph(font, slot, code, transfer);
}

void RegisterFilled(FONT_HANDLE_DATA *font) {
    if (++font->NextSlot >= font->SlotCount) font->NextSlot = 0;
}

// The cache texture with its cells' part `width` texels wide (the edge half
// beside it), and the edge graph over that half.
int MakeCacheTextures(FONT_HANDLE_DATA *font, int width, ASYNCLOAD_ITEM *current) {
    const bool antialias = (font->FontType & kFontTypeAntialias) != 0;
    const bool edge = (font->FontType & kFontTypeEdge) != 0;
    GRAPH_CREATE_PARAM param;
    Graphics_InitCreateGraphParam_Texture(&param, antialias ? font->CacheBits : 16, antialias ? 1 : 0,
                                          antialias ? 0 : 1);
    const int hardware = GetHardwareDrawFlag();
    SetHardwareDrawFlag(1);
    font->CacheGraph = CreateBlankGraph_UseParam(&param, width * (edge ? 2 : 1), font->CacheHeight, 1, 0, 0,
                                                 current != nullptr, current);
    SetHardwareDrawFlag(hardware);
    if (font->CacheGraph == -1) return -1;
    font->TextureCacheWidth = width;
    font->EdgeGraph = edge ? DerivationGraph(width, 0, width, font->CacheHeight, font->CacheGraph) : -1;
    // Losing the texture with the device sets the pending flag again.
    SetGraphDeletedFlagPointer(font->CacheGraph, &font->TexturesPending);
    GetGraphTextureSize(font->CacheGraph, &font->TextureWidth, &font->TextureHeight);
    font->InvWidth = font->TextureWidth > 0 ? 1.0f / font->TextureWidth : 0.0f;
    font->InvHeight = font->TextureHeight > 0 ? 1.0f / font->TextureHeight : 0.0f;
    return 0;
}

// A slot whose cell lies past the texture's edge widens the texture first:
// a new one twice as wide (or as wide as needed) takes the place of the old,
// and the glyphs cached so far are drawn into it again at their cells, where
// they come out as they were. Cells fill in order, so the texture reaches its
// whole width before the first cell is reused.
void MakeRoomForSlot(FONT_HANDLE_DATA *font, const FONT_CACHE_SLOT *slot) {
    if (!font->UsesTexture || font->TexturesPending || font->CacheGraph == -1) return;
    const int needed = (slot->Column + 1) * font->Cell;
    if (needed <= font->TextureCacheWidth) return;
    int width = font->TextureCacheWidth;
    while (width < needed)
        width *= 2;
    width = std::min(width, font->CacheWidth);
    // Glyphs drawn earlier may still wait in the vertex batch on the old texture.
    Graphics_Hardware_FlushVertexBatch(0);
    SetGraphDeletedFlagPointer(font->CacheGraph, nullptr);
    if (font->EdgeGraph != -1) DeleteGraph(font->EdgeGraph);
    DeleteGraph(font->CacheGraph);
    font->EdgeGraph = font->CacheGraph = -1;
    if (MakeCacheTextures(font, width, nullptr) != 0) {
        // Without a texture the cache starts again at the next draw.
        font->TexturesPending = 1;
        Font_ResetCache(font);
        return;
    }
    for (int i = 0; i < font->SlotCount; ++i) {
        FONT_CACHE_SLOT &cached = font->Slots[i];
        if (cached.InUse && &cached != slot) FillSlot(font, &cached, cached.Code, 1);
    }
}

} // namespace

int Font_SetupCache(const FONT_CREATE_SETTINGS *settings, FONT_HANDLE_DATA *font, ASYNCLOAD_ITEM *current) {
    (void)current; // the textures are made by the first draw, on the main thread
    const bool edge = (font->FontType & kFontTypeEdge) != 0;
    int cell = font->Cell + (edge ? 2 * font->EdgeSize : 0);
    cell = (cell + 7) / 8 * 8;
    int lineHeight = font->LineHeight + (edge ? 2 * font->EdgeSize : 0);
    lineHeight = (lineHeight + 1) / 2 * 2;
    if (cell < lineHeight) cell = lineHeight;
    font->Cell = static_cast<uint16_t>(cell);
    font->LineHeight = static_cast<int16_t>(lineHeight);
    const bool antialias = (font->FontType & kFontTypeAntialias) != 0;
    font->UsesTexture = GRAPHICS.HardwareInUse && !settings->NotTextureCache;
    font->CacheBits = font->UsesTexture && antialias ? 32 : 16;
    font->Premultiplied = settings->PremultipliedCache;

    if (font->UsesTexture) {
        const int maxSize = GRAPHICS.MaxTextureSize > 0 ? GRAPHICS.MaxTextureSize : 4096;
        const long long screenArea =
            static_cast<long long>(GRAPHICS.ScreenWidth) * GRAPHICS.ScreenHeight * 85 / 100;
        int width = 8, height = 8;
        int slots = (8 / cell) * (8 / cell);
        while ((static_cast<long long>(width) * height < screenArea || slots < 10) &&
               !(width >= maxSize && height >= maxSize)) {
            if (height < width)
                height *= 2;
            else
                width *= 2;
            slots = (height / cell) * (width / cell);
            if (slots > kFontSlotMax - 1) {
                slots = kFontSlotMax;
                break;
            }
        }
        font->SlotCount = slots;
        font->CacheWidth = width;
        font->CacheHeight = height;
        font->CellsPerColumn = height / cell;
        // The CPU copy, white and clear. Every cell is drawn whole in it just
        // before it goes to the texture, so one cell (and its edge image)
        // serves: a copy of the whole texture, filled at creation, cost a
        // megabyte per 256 x 1024 texels of time and resident memory.
        BASEIMAGE &staging = font->Staging;
        std::memset(&staging, 0, sizeof staging);
        CreateARGB8ColorData(&staging.ColorData);
        staging.Width = cell * (edge ? 2 : 1);
        staging.Height = cell;
        staging.Pitch = staging.Width * 4;
        staging.GraphData = DR_ALLOC(static_cast<size_t>(staging.Pitch) * staging.Height);
        if (!staging.GraphData) {
            Log_PrintfUTF16(u"文字キャッシュ基本イメージ用のメモリの確保に失敗しました\n");
            return -1;
        }
        Font_ClearStaging(font);
        // The textures are made by the font's first draw, as after a device
        // loss: a font that is only measured, or drawn later, holds no texture
        // (the driver clears each one whole at creation, megabytes at a
        // program's start for fonts its first screen never shows).
        font->TexturesPending = 1;
    }
    if (!font->UsesTexture) {
        font->SoftBits = font->FontType == 0 ? 1 : 8;
        int slots = 0x50000 / (cell * cell);
        if (slots < 20) slots = 20;
        if (slots > kFontSlotMax) slots = kFontSlotMax;
        font->SlotCount = slots;
        font->CacheHeight = slots * cell;
        font->CacheWidth = cell;
        font->CellsPerColumn = slots;
        font->SoftPitch = (font->SoftBits * cell + 7) / 8;
        font->SoftCache =
            static_cast<uint8_t *>(DR_ALLOC(static_cast<size_t>(font->CacheHeight) * font->SoftPitch));
        if (!font->SoftCache) {
            Log_PrintfUTF16(u"フォントのキャッシュ用メモリの確保に失敗しました in CreateFontToHandle");
            return -1;
        }
    }
    font->WorkSize = (cell + 4) * (cell + 4);
    font->Work = static_cast<uint8_t *>(DR_ALLOC(static_cast<size_t>(font->WorkSize)));
    if (!font->Work) {
        Log_PrintfUTF16(u"フォントの作業用バッファの作成に失敗しました\n");
        return -1;
    }
    Font_ResetCache(font);
    return 0;
}

int Font_CreateCacheTextures(FONT_HANDLE_DATA *font, ASYNCLOAD_ITEM *current) {
    if (font->TexturesPending != 1) return 0;
    font->TexturesPending = 0;
    // The edge half of a lost cache texture goes with it.
    if (font->EdgeGraph != -1) DeleteGraph(font->EdgeGraph);
    font->EdgeGraph = -1;
    // The texture starts one column of cells wide (a power of two, at least
    // 8 texels) and grows as cells are used: the texture sized for the whole
    // cache (most of the screen's area, 2 MB for a 1024 x 512 texture, twice
    // that with edges) held mostly empty cells for a program that draws a
    // few dozen characters in a font.
    int width = 8;
    while (width < font->Cell)
        width *= 2;
    if (MakeCacheTextures(font, std::min(width, font->CacheWidth), current) != 0) return -1;
    Font_ResetCache(font);
    return 0;
}

void Font_ClearStaging(FONT_HANDLE_DATA *font) {
    auto *texels = static_cast<uint32_t *>(font->Staging.GraphData);
    std::fill(texels, texels + static_cast<size_t>(font->Staging.Width) * font->Staging.Height, 0x00FFFFFFu);
}

FONT_CODE_MAP_ENTRY *Font_FindCodeEntry(const FONT_HANDLE_DATA *font, uint32_t code) {
    if (code >= 0x10000) return nullptr;
    FONT_CODE_MAP_ENTRY *page = font->CodeMapPages[code / kFontCodePageSize];
    return page ? &page[code % kFontCodePageSize] : nullptr;
}

FONT_CODE_MAP_ENTRY *Font_MakeCodeEntry(FONT_HANDLE_DATA *font, uint32_t code) {
    if (code >= 0x10000) return nullptr;
    FONT_CODE_MAP_ENTRY *&page = font->CodeMapPages[code / kFontCodePageSize];
    if (!page)
        page = static_cast<FONT_CODE_MAP_ENTRY *>(DR_CALLOC(sizeof(FONT_CODE_MAP_ENTRY) * kFontCodePageSize));
    return page ? &page[code % kFontCodePageSize] : nullptr;
}

void Font_FreeCodeMap(FONT_HANDLE_DATA *font) {
    for (FONT_CODE_MAP_ENTRY *&page : font->CodeMapPages) {
        if (page) DR_FREE(page);
        page = nullptr;
    }
}

void Font_ResetCache(FONT_HANDLE_DATA *font) {
    Font_FreeCodeMap(font);
    std::memset(font->Slots, 0, sizeof font->Slots);
    std::memset(font->LargeList, 0, sizeof font->LargeList);
    font->LargeCount = 0;
    for (int i = 0; i < font->SlotCount; ++i) {
        font->Slots[i].Index = i;
        font->Slots[i].Column = i / font->CellsPerColumn;
        font->Slots[i].Row = i % font->CellsPerColumn;
    }
    font->Slots[font->SlotCount].Index = -1;
    font->NextSlot = 0;
}

void Font_TransferSlot(FONT_HANDLE_DATA *font, const FONT_CACHE_SLOT *slot) {
    if (font->TexturesPending || font->CacheGraph == -1) return;
    // Glyphs drawn earlier in this frame may still wait in the vertex batch
    // and sample this cell: draw them before its texels change.
    Graphics_Hardware_FlushVertexBatch(0);
    const int cell = font->Cell;
    const int x = slot->Column * cell, y = slot->Row * cell;
    RECT rect{0, 0, cell, cell};
    BltBaseImageRectToGraphPos(&font->Staging, nullptr, &rect, x, y, font->CacheGraph, 1, nullptr);
    if (font->FontType & kFontTypeEdge) {
        RECT edgeRect{cell, 0, 2 * cell, cell};
        BltBaseImageRectToGraphPos(&font->Staging, nullptr, &edgeRect, x + font->TextureCacheWidth, y,
                                   font->CacheGraph, 1, nullptr);
    }
}

FONT_CACHE_SLOT *Font_GetGlyph(FONT_HANDLE_DATA *font, uint32_t code, int log) {
    if (code >= 0x10000) {
        for (int i = 0; i < font->LargeCount; ++i) {
            if (font->LargeList[i]->Code == code) return font->LargeList[i];
        }
    } else if (const FONT_CODE_MAP_ENTRY *entry = Font_FindCodeEntry(font, code)) {
        if (entry->Valid && entry->Slot) return entry->Slot;
    }
    FONT_CACHE_SLOT *result = nullptr;
    if (DeviceReady(font) && font->SlotCount > 0) {
        if (!font->IsBitmapFont) FontWin_BeginGlyphs(font);
        FONT_CACHE_SLOT *slot = &font->Slots[font->NextSlot];
        MakeRoomForSlot(font, slot);
        if (FillSlot(font, slot, code, 1) == 0) {
            RegisterFilled(font);
            result = slot;
        }
        if (!font->IsBitmapFont) FontWin_EndGlyphs(font);
    }
    if (!result && log) Log_PrintfUTF16(u"テキストキャッシュの追加に失敗しました\n");
    return result;
}

FONT_CACHE_SLOT *Font_AddGlyphs(int count, const uint32_t *codes, FONT_HANDLE_DATA *font, int transfer) {
    if (count <= 0 || !DeviceReady(font) || font->SlotCount <= 0) return nullptr;
    FONT_CACHE_SLOT *last = nullptr;
    if (!font->IsBitmapFont) FontWin_BeginGlyphs(font);
    for (int i = 0; i < count; ++i) {
        FONT_CACHE_SLOT *slot = &font->Slots[font->NextSlot];
        MakeRoomForSlot(font, slot);
        if (FillSlot(font, slot, codes[i], transfer) == 0) {
            RegisterFilled(font);
            last = i == count - 1 ? slot : last;
        } else if (i == count - 1) {
            last = nullptr;
        }
    }
    if (!font->IsBitmapFont) FontWin_EndGlyphs(font);
    return last;
}

int Font_PrepareString(FONT_HANDLE_DATA *font, const char16_t *text, int length, const uint32_t **codes,
                       int *count) {
    if (length < 0) {
        length = 0;
        while (text[length])
            ++length;
    }
    // Strings longer than the static arrays take arrays of the call's own,
    // kept until the next long string so the caller can read the codes.
    static std::vector<uint32_t> longCodes, longNewCodes;
    uint32_t *codeArray = g_codes, *newCodes = g_newCodes;
    if (length > kStaticCodeUnits) {
        longCodes.resize(static_cast<size_t>(length));
        longNewCodes.resize(static_cast<size_t>(length));
        codeArray = longCodes.data();
        newCodes = longNewCodes.data();
    }
    int characters = 0, newCount = 0;
    for (int unit = 0; unit < length;) {
        int bytes = 0;
        uint32_t code = CharCode_GetCharCode(text + unit, CHARCODE_UTF16LE, &bytes);
        const int units = bytes >= 2 ? bytes / 2 : 1;
        if (unit + units > length) code = text[unit]; // a pair cut by the length
        unit += units;
        codeArray[characters++] = code;
        bool isImage = false;
        for (int i = 0; i < font->ImageGlyphCount && !isImage; ++i)
            isImage = font->ImageGlyphs[i].Code == code;
        if (isImage || newCount >= font->SlotCount) continue;
        if (code < 0x10000) {
            // Without the memory for its entry the code is left to the
            // drawing, which caches it on its own or draws its spacing.
            FONT_CODE_MAP_ENTRY *entry = Font_MakeCodeEntry(font, code);
            if (!entry || entry->Valid) continue;
            entry->Valid = 1; // for the rest of the walk: repeats are taken once
        } else {
            bool known = false;
            for (int i = 0; i < newCount && !known; ++i)
                known = newCodes[i] == code;
            for (int i = 0; i < font->LargeCount && !known; ++i)
                known = font->LargeList[i]->Code == code;
            if (known) continue;
        }
        newCodes[newCount++] = code;
    }
    for (int i = 0; i < newCount; ++i) {
        FONT_CODE_MAP_ENTRY *entry = Font_FindCodeEntry(font, newCodes[i]);
        if (entry && !entry->Slot) entry->Valid = 0;
    }
    Font_AddGlyphs(newCount, newCodes, font, 1);
    if (count) *count = characters;
    if (codes) *codes = codeArray;
    return 0;
}
