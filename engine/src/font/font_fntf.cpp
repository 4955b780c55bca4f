// Bitmap fonts: fonts whose glyphs come from FNTF data (the engine's own
// bitmap-font format, held in memory), graphs that stand in for characters
// (image glyphs), and the built-in fallback font that takes the default
// font's place when no system font can be made.
//
// FNTF data may come from outside the program, so everything the glyph
// look-up will later rely on is checked once when the font is made: the
// packed block, the glyph table, and every glyph's image against the data.
#include <cstring>

#include "codec/lz.h"
#include "codec/textblob.h"
#include "core/async_load.h"
#include "core/log.h"
#include "core/memory.h"
#include "derav/core.h"
#include "derav/graphics.h"
#include "font/font.h"
#include "graphics/graph.h"
#include "graphics/graphics.h"
#include "text/charcode.h"
#include "window/window.h"

// The built-in FNTF block (text-encoded) and the fallback glyph picture
// (LZ-packed, text-encoded), both made at build time by derav_fntfmake.
extern char DeravFontFallbackFntf[];
// Builds fonts from FNTF data by checking the file header, unpacking the LZ-packed font header and
// glyph table into one owned buffer, and checking every glyph entry before the font is marked as a
// bitmap font. Glyph look-up later reads entries straight from that buffer and unpacks packed
// images into the font's shared work area. A font is made either at once or through the async load
// queue: PutFNTFRequest writes the request and the callback reads it back in the same order. Image
// glyphs map a character code to a graph and are kept per font. The fallback font combines the
// built-in FNTF block with 128 graphs cut from a built-in picture, all held in the global FONT
// state and freed by Font_ReleaseFallback.
extern char DeravFontFallbackPicture[];

namespace {

// A glyph wider or taller than this is no glyph: such data is refused.
constexpr int kMaxGlyphSide = 2048;
// Cells and lines beyond this would make cache geometry overflow.
constexpr int kMaxCell = 1024;
// Packed glyph images unpack into a buffer of the size the header names.
constexpr uint32_t kMaxWorkSize = 16u << 20;

// The fallback picture is a grid of 8x16 cells, 16 across, so cell i sits at x = i % 16 * 8, y = i
// / 16 * 16; for example, cell 65 sits at (8, 64).
constexpr int kFallbackCells = 128, kFallbackAcross = 16, kFallbackCellWidth = 8, kFallbackCellHeight = 16;

// Little-endian reads with no alignment needs. For example, the bytes 0x34 0x12 give 0x1234.
uint16_t U16(const uint8_t *p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t U32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// A decoded copy of one glyph-table entry. The entry itself stays in the font buffer, and the code
// table points at it.
struct FNTF_GLYPH_VIEW {
    uint32_t Code;
    int Packed;
    int XOffset, YOffset, Advance;
    int Width, Height;
    uint32_t Offset, Pitch;
};

// Reads 24 bytes of the entry: the code at 0, a packed flag at byte 4 (only the value 1 counts as
// packed), signed 16-bit offsets and advance at 6, 8 and 10, unsigned width and height at 12 and
// 14, and the image offset and pitch at 16 and 20. Byte 5 is not read.
FNTF_GLYPH_VIEW ReadGlyph(const uint8_t *entry) {
    FNTF_GLYPH_VIEW g;
    g.Code = U32(entry);
    g.Packed = entry[4] == 1;
    g.XOffset = static_cast<int16_t>(U16(entry + 6));
    g.YOffset = static_cast<int16_t>(U16(entry + 8));
    g.Advance = static_cast<int16_t>(U16(entry + 10));
    g.Width = U16(entry + 12);
    g.Height = U16(entry + 14);
    g.Offset = U32(entry + 16);
    g.Pitch = U32(entry + 20);
    return g;
}

// FntfKind 4 and 8 give 4 and 8 bits per pixel. Every other kind, including 0, gives 1 bit.
int BitsPerPixel(int fntfKind) {
    return fntfKind == 4 ? 4 : fntfKind == 8 ? 8 : 1;
}

// Whether the glyph's image lies inside the data (or, packed, unpacks into the
// work buffer) with rows long enough for its width.
bool GlyphImageFits(const FNTF_GLYPH_VIEW &g, int fntfKind, const uint8_t *imageBase, size_t imageBytes,
                    uint32_t workSize) {
    // A glyph with no image needs no data, so its offset and pitch are not checked.
    if (g.Width == 0 || g.Height == 0) return true;
    if (g.Width > kMaxGlyphSide || g.Height > kMaxGlyphSide) return false;
    // Row bytes are rounded up to whole bytes. For example, a width of 10 needs 2 bytes at 1 bit
    // per pixel and 5 bytes at 4 bits.
    const uint64_t rowBytes = (static_cast<uint64_t>(g.Width) * BitsPerPixel(fntfKind) + 7) / 8;
    if (g.Pitch < rowBytes) return false;
    // The product is 64-bit, so a pitch near 2^32 times a height up to 2048 cannot wrap.
    const uint64_t bytes = static_cast<uint64_t>(g.Pitch) * g.Height;
    // The offset is checked first, so the subtractions from imageBytes below cannot wrap.
    if (g.Offset > imageBytes) return false;
    if (!g.Packed) return bytes <= imageBytes - g.Offset;
    uint32_t decoded = 0, encoded = 0;
    // A packed image must have a readable LZ header, a stream that fits in the rest of the data,
    // and an unpacked size that covers pitch times height but still fits the work buffer, because
    // Font_FntfGetGlyph unpacks into that buffer.
    if (DRA_ReadLZHeader(imageBase + g.Offset, imageBytes - g.Offset, &decoded, &encoded) != 0) return false;
    return encoded <= imageBytes - g.Offset && decoded >= bytes && decoded <= workSize;
}

// Frees the buffer and clears the pointer so that a later failure does not free it a second time.
// Clearing IsBitmapFont keeps the handle from being used as a bitmap font.
void SetupFailed(FONT_HANDLE_DATA *font, const char16_t *why) {
    Log_PrintfUTF16(u"フォントデータの読み込みに失敗しました: %s\n", why);
    if (font->FntfBuffer) DR_FREE(font->FntfBuffer);
    font->FntfBuffer = nullptr;
    font->IsBitmapFont = 0;
}

// Runs on the async side and reads the fields in the order PutFNTFRequest wrote them: settings,
// handle, data pointer, size, edge size. It passes whether setup failed to Handle_EndASyncLoad.
void CreateFromFNTFASyncCallback(ASYNCLOAD_ITEM *item) {
    int offset = 0, size = 0;
    // The queued block keeps no alignment: the settings are copied out.
    FONT_CREATE_SETTINGS copied;
    std::memcpy(&copied, ASyncLoad_GetBlock(item->Data, &offset, &size), sizeof copied);
    const FONT_CREATE_SETTINGS *settings = &copied;
    const int handle = ASyncLoad_GetInt(item->Data, &offset);
    const void *data = nullptr;
    // Only the pointer is queued, not the bytes it points at, so the caller's data must stay valid
    // until this callback has run.
    std::memcpy(&data, ASyncLoad_GetBlock(item->Data, &offset, &size), sizeof data);
    const int dataSize = ASyncLoad_GetInt(item->Data, &offset);
    const int edgeSize = ASyncLoad_GetInt(item->Data, &offset);
    const int result = Font_SetupFromFNTFData(settings, handle, data, dataSize, edgeSize, item);
    Handle_EndASyncLoad(handle, result != 0);
}

// CreateFontFromFNTFData calls this twice: first with no item to learn the byte count for
// ASyncLoad_AllocItem, then to fill the item. Returns the end offset, or -1 if any put fails.
int PutFNTFRequest(ASYNCLOAD_ITEM *item, const FONT_CREATE_SETTINGS *settings, int handle, const void *data,
                   int size, int edgeSize) {
    int offset = 0;
    if (ASyncLoad_PutBlock(item, &offset, settings, sizeof *settings) != 0) return -1;
    if (ASyncLoad_PutInt(item, &offset, handle) != 0) return -1;
    if (ASyncLoad_PutBlock(item, &offset, &data, sizeof data) != 0) return -1;
    if (ASyncLoad_PutInt(item, &offset, size) != 0) return -1;
    if (ASyncLoad_PutInt(item, &offset, edgeSize) != 0) return -1;
    return offset;
}

} // namespace

// Returns 1 only when no entry is -1, so one deleted fallback graph makes it 0.
int Font_FallbackGraphsExist(void) {
    for (int graph : FONT.FallbackGraphs) {
        if (graph == -1) return 0;
    }
    return 1;
}

int Font_SetupFromFNTFData(const FONT_CREATE_SETTINGS *settings, int handle, const void *data, int size,
                           int edgeSize, ASYNCLOAD_ITEM *current) {
    FONT_HANDLE_DATA *font = Font_GetReservedData(handle);
    if (!font) return -1;
    // A negative edge size is treated as no edge.
    if (edgeSize < 0) edgeSize = 0;
    const auto *bytes = static_cast<const uint8_t *>(data);
    if (!bytes || size < kFntfFileHeaderSize || std::memcmp(bytes, "FNTF", 4) != 0) {
        SetupFailed(font, u"FNTF ではありません");
        return -1;
    }
    // File header fields sit at bytes 8, 12, 16 and 20; bytes 4 to 7 are not read.
    const uint32_t imageOffset = U32(bytes + 8), workSize = U32(bytes + 12);
    const uint32_t glyphCount = U32(bytes + 16), largeCount = U32(bytes + 20);
    uint32_t unpackedSize = 0, packedSize = 0;
    // Cannot wrap, because size was already checked to be at least the header size.
    const size_t blockBytes = static_cast<size_t>(size) - kFntfFileHeaderSize;
    // The glyph count must fit in the unpacked block after the font header, large codes cannot
    // outnumber glyphs, and the work buffer is capped at 16 MiB. imageOffset must not exceed size,
    // so FntfImageBytes below cannot wrap.
    if (DRA_ReadLZHeader(bytes + kFntfFileHeaderSize, blockBytes, &unpackedSize, &packedSize) != 0 ||
        unpackedSize < static_cast<uint32_t>(kFntfFontHeaderSize) ||
        glyphCount > (unpackedSize - kFntfFontHeaderSize) / kFntfGlyphSize || largeCount > glyphCount ||
        imageOffset > static_cast<uint32_t>(size) || workSize > kMaxWorkSize) {
        SetupFailed(font, u"ヘッダが壊れています");
        return -1;
    }

    // One buffer: the code table and the large-code list first (pointers
    // want their alignment), then the copy of the data, the file header with
    // the unpacked block behind it, and the work buffer.
    const size_t tableBytes = sizeof(const uint8_t *) * (0x10000 + static_cast<size_t>(largeCount));
    const size_t total =
        tableBytes + static_cast<size_t>(size) + kFntfFileHeaderSize + unpackedSize + workSize;
    font->FntfBuffer = static_cast<uint8_t *>(DR_ALLOC(total));
    if (!font->FntfBuffer) {
        SetupFailed(font, u"メモリが足りません");
        return -1;
    }
    // Only the table is zeroed, so a code with no glyph reads as null in Font_FntfGetGlyph.
    std::memset(font->FntfBuffer, 0, tableBytes);
    font->FntfCodeTable = reinterpret_cast<const uint8_t **>(font->FntfBuffer);
    font->FntfLargeCodes = font->FntfCodeTable + 0x10000;
    uint8_t *copy = font->FntfBuffer + tableBytes;
    // The font works from its own copy, so the caller's bytes are not needed after setup.
    std::memcpy(copy, bytes, static_cast<size_t>(size));
    uint8_t *header = copy + size;
    // The copied header goes directly before the unpacked block, so the file header and the font
    // header are contiguous.
    std::memcpy(header, bytes, kFntfFileHeaderSize);
    uint8_t *unpacked = header + kFntfFileHeaderSize;
    // Anything but exactly unpackedSize bytes counts as corrupt data.
    if (DRA_DecompressLZBounded(copy + kFntfFileHeaderSize, blockBytes, unpacked, unpackedSize) !=
        static_cast<int>(unpackedSize)) {
        SetupFailed(font, u"圧縮データが壊れています");
        return -1;
    }
    font->FntfWork = unpacked + unpackedSize;
    font->FntfWorkSize = workSize;
    font->FntfHeader = header;
    font->FntfGlyphs = unpacked + kFntfFontHeaderSize;
    font->FntfImageBase = copy + imageOffset;
    // The image offset counts from the start of the file, so glyph offsets are measured from
    // imageOffset into the copy.
    font->FntfImageBytes = static_cast<size_t>(size) - imageOffset;
    font->IsBitmapFont = 1;

    const uint8_t *fontHeader = unpacked;
    font->FontType = 0;
    font->FntfKind = 0;
    // Byte 276 of the font header selects the pixel depth. Any other value leaves kind 0 and type
    // 0, which is read as 1 bit per pixel.
    switch (fontHeader[276]) {
    case 0:
        font->FntfKind = 0, font->FontType = 0;
        break;
    case 1:
        font->FntfKind = 4, font->FontType = 18;
        break;
    case 2:
        font->FntfKind = 8, font->FontType = 34;
        break;
    default:
        break;
    }
    // An edge adds 1 to the type, but only for the three known values. For example, value 1 with
    // edge 2 gives type 19.
    if (fontHeader[276] <= 2 && edgeSize > 0) font->FontType += 1;

    font->FntfLargeCount = 0;
    // Every entry is checked before it is stored. Codes below 0x10000 go into the direct table,
    // larger ones into the list, and a list that outgrows largeCount is refused.
    for (uint32_t i = 0; i < glyphCount; ++i) {
        const uint8_t *entry = font->FntfGlyphs + static_cast<size_t>(i) * kFntfGlyphSize;
        const FNTF_GLYPH_VIEW g = ReadGlyph(entry);
        if (!GlyphImageFits(g, font->FntfKind, font->FntfImageBase, font->FntfImageBytes, workSize)) {
            SetupFailed(font, u"文字の画像がデータの外を指しています");
            return -1;
        }
        if (g.Code < 0x10000) {
            font->FntfCodeTable[g.Code] = entry; // a later entry for the same code wins
        } else {
            if (font->FntfLargeCount >= static_cast<int>(largeCount)) {
                SetupFailed(font, u"文字数がヘッダと合いません");
                return -1;
            }
            font->FntfLargeCodes[font->FntfLargeCount++] = entry;
        }
    }

    // Font-header fields sit at bytes 256 to 275. Cell, LineHeight and LeadingComp are then
    // bounded by kMaxCell, and LineHeight must be at least 1.
    font->Thickness = U16(fontHeader + 256);
    font->Size = U16(fontHeader + 258);
    font->LineHeight = static_cast<int16_t>(U16(fontHeader + 260));
    font->LeadingComp = U16(fontHeader + 262);
    font->Italic = fontHeader[264] != 0;
    font->Cell = U16(fontHeader + 266);
    font->CharSet = U16(fontHeader + 268);
    font->CodePage = static_cast<int16_t>(U16(fontHeader + 270));
    font->FntfExtra = U32(fontHeader + 272);
    if (font->Cell > kMaxCell || font->LineHeight < 1 || font->LineHeight > kMaxCell ||
        font->LeadingComp > kMaxCell) {
        SetupFailed(font, u"文字の大きさが異常です");
        return -1;
    }
    font->EdgeSize = edgeSize;
    font->CharSpacing = 0;
    font->LineSpacingGiven = 0;
    font->LineSpacing = 0;
    font->CharCodeSetting = -1;
    font->UserDeletedFlag = nullptr;
    // The face name is the first 128 UTF-16 units of the font header. Forcing the last unit to 0
    // keeps the name terminated, at most 127 units long.
    for (int i = 0; i < 128; ++i)
        font->Face[i] = U16(fontHeader + 2 * i);
    font->Face[127] = 0;

    // current is passed on so cache setup knows whether it is running from the async queue.
    if (Font_SetupCache(settings, font, current) != 0) {
        SetupFailed(font, u"キャッシュを作れません");
        return -1;
    }
    return 0;
}

int CreateFontFromFNTFData(const FONT_CREATE_SETTINGS *settings, const void *data, int size, int edgeSize,
                           int asyncFlag) {
    if (!FONT.Initialized) return -1;
    // Waits until the window is active before making the handle.
    Window_WaitUntilActive();
    const int handle = Handle_Create(DR_HANDLE_TYPE_FONT, 0, -1);
    if (handle == -1) return -1;
    if (asyncFlag) {
        // A negative size means a put failed, so no item is allocated.
        const int bytes = PutFNTFRequest(nullptr, settings, handle, data, size, edgeSize);
        ASYNCLOAD_ITEM *item = bytes < 0 ? nullptr : ASyncLoad_AllocItem(bytes);
        if (!item) {
            Handle_Delete(handle);
            return -1;
        }
        item->ProcessFunction = CreateFromFNTFASyncCallback;
        PutFNTFRequest(item, settings, handle, data, size, edgeSize);
        // Adding the item and raising the handle's async count happen together under the font
        // handle lock.
        CRITICALSECTION_LOCK(&HandleManageArray[DR_HANDLE_TYPE_FONT].CriticalSection);
        const int slot = ASyncLoad_AddItem(item);
        if (slot >= 0) Handle_IncrementASyncCount(handle, slot);
        CriticalSection_Unlock(&HandleManageArray[DR_HANDLE_TYPE_FONT].CriticalSection);
        // If queuing failed, the item and the handle are both released and nothing is left behind.
        if (slot < 0) {
            DR_FREE(item);
            Handle_Delete(handle);
            return -1;
        }
        return handle;
    }
    if (Font_SetupFromFNTFData(settings, handle, data, size, edgeSize, nullptr) != 0) {
        Handle_Delete(handle);
        return -1;
    }
    return handle;
}

// Codes below 0x10000 are one table look-up. Larger codes are found by a linear scan that compares
// the code stored in the first four bytes of each entry.
int Font_FntfGetGlyph(FONT_HANDLE_DATA *font, FONT_CACHE_SLOT *slot, uint32_t code, int transfer) {
    const uint8_t *entry = nullptr;
    if (code < 0x10000) {
        entry = font->FntfCodeTable[code];
    } else {
        for (int i = 0; i < font->FntfLargeCount && !entry; ++i) {
            if (U32(font->FntfLargeCodes[i]) == code) entry = font->FntfLargeCodes[i];
        }
    }
    if (!entry) return -1;
    const FNTF_GLYPH_VIEW g = ReadGlyph(entry);
    // A glyph without an image (a space) still advances the pen.
    if (g.Width == 0 || g.Height == 0)
        return Font_PutGlyphToCache(font, slot, code, 1, font->FntfKind, nullptr, 0, 0, 0, 0, 0, g.Advance,
                                    0);
    const uint8_t *image = font->FntfImageBase + g.Offset;
    // A packed image is unpacked into the font's one work buffer. The image passed to the cache is
    // therefore valid only until the next packed glyph is unpacked.
    if (g.Packed) {
        const int unpacked = DRA_DecompressLZBounded(image, font->FntfImageBytes - g.Offset, font->FntfWork,
                                                     font->FntfWorkSize);
        // Checked again here because the packed stream must really produce pitch times height
        // bytes.
        if (unpacked < 0 || static_cast<uint64_t>(unpacked) < static_cast<uint64_t>(g.Pitch) * g.Height)
            return -1;
        image = font->FntfWork;
    }
    return Font_PutGlyphToCache(font, slot, code, 0, font->FntfKind, image, g.Width, g.Height,
                                static_cast<int>(g.Pitch), g.XOffset, g.YOffset, g.Advance, transfer);
}

// Returns the first match. AddFontImageGlyph reuses an existing entry for a code, so codes stay
// unique.
const FONT_CACHE_SLOT *Font_FindImageGlyph(const FONT_HANDLE_DATA *font, uint32_t code) {
    for (int i = 0; i < font->ImageGlyphCount; ++i) {
        if (font->ImageGlyphs[i].Code == code) return &font->ImageGlyphs[i];
    }
    return nullptr;
}

// Maps the first character of text to graph. A code that is already registered is overwritten, and
// a new code is refused once kFontImageGlyphMax entries exist. Offsets and advance are cut to 16
// bits, and the graph handle is kept in Index.
int AddFontImageGlyph(int fontHandle, const char16_t *text, int graph, int xOffset, int yOffset,
                      int advance) {
    FONT_HANDLE_DATA *font = Font_GetData(fontHandle);
    if (!font || !text) return -1;
    int width = 0, height = 0;
    if (GetGraphSize(graph, &width, &height) != 0) return -1;
    int bytes = 0;
    const uint32_t code = CharCode_GetCharCode(text, CHARCODE_UTF16LE, &bytes);
    auto *entry = const_cast<FONT_CACHE_SLOT *>(Font_FindImageGlyph(font, code));
    if (!entry) {
        if (font->ImageGlyphCount >= kFontImageGlyphMax) return -1;
        entry = &font->ImageGlyphs[font->ImageGlyphCount++];
    }
    entry->XOffset = static_cast<int16_t>(xOffset);
    entry->YOffset = static_cast<int16_t>(yOffset);
    entry->Advance = static_cast<int16_t>(advance);
    entry->Code = code;
    entry->InUse = 1;
    entry->IsImage = 1;
    entry->Width = static_cast<uint16_t>(width);
    entry->Height = static_cast<uint16_t>(height);
    entry->Index = graph;
    entry->Column = entry->Row = 0;
    entry->MapEntry = nullptr;
    return 0;
}

// Decodes the built-in block once: first to learn its length, then into the 512-byte static
// buffer. If decoding fails or the block does not fit, the size is 0. The buffer is returned even
// then, so font setup refuses it.
const uint8_t *Font_BuiltinFntf(int *size) {
    static uint8_t block[512];
    static int blockSize = -1;
    if (blockSize < 0) {
        const int n = DecodeTextEncodedData(DeravFontFallbackFntf, nullptr);
        blockSize = n > 0 && n <= static_cast<int>(sizeof block) &&
                            DecodeTextEncodedData(DeravFontFallbackFntf, block) == n
                        ? n
                        : 0;
    }
    if (size) *size = blockSize;
    return block;
}

int Font_MakeFallbackFont(void) {
    FONT_CREATE_SETTINGS settings;
    Font_InitCreateSettings(&settings);
    int size = 0;
    const uint8_t *block = Font_BuiltinFntf(&size);
    // Made at once, never queued: the image glyphs below need a live font.
    const int handle = CreateFontFromFNTFData(&settings, block, size, 0, 0);
    if (handle == -1) return -1;
    FONT.DefaultHandle = handle;

    if (!FONT.FallbackPicture) {
        // The stored text turns back into its packed form in place, once.
        static int packedSize = -1;
        if (packedSize < 0)
            packedSize = DecodeTextEncodedData(DeravFontFallbackPicture, DeravFontFallbackPicture);
        // The first call with no output only measures the unpacked size.
        const int unpacked = packedSize > 0 ? DRA_DecompressLZ(DeravFontFallbackPicture, nullptr) : -1;
        if (unpacked > 0) {
            FONT.FallbackPicture = static_cast<uint8_t *>(DR_ALLOC(static_cast<size_t>(unpacked)));
            if (FONT.FallbackPicture) {
                std::memset(FONT.FallbackPicture, 0, static_cast<size_t>(unpacked));
                FONT.FallbackPictureSize = DRA_DecompressLZ(DeravFontFallbackPicture, FONT.FallbackPicture);
            }
        }
        // Without the picture the fallback font is of no use, so the new font handle is deleted as
        // well.
        if (!FONT.FallbackPicture || FONT.FallbackPictureSize <= 0) {
            if (FONT.FallbackPicture) DR_FREE(FONT.FallbackPicture);
            FONT.FallbackPicture = nullptr;
            Handle_Delete(handle);
            return -1;
        }
    }
    // Graphs are rebuilt only when one is missing. The surviving ones are deleted first, so all
    // 128 come from the same picture.
    if (!Font_FallbackGraphsExist()) {
        for (int &graph : FONT.FallbackGraphs) {
            if (graph != -1) DeleteGraph(graph);
            graph = -1;
        }
        int r, g, b;
        // The caller's transparent colour is saved and restored, so loading with magenta as
        // transparent does not change it.
        GetTransparentColor(&r, &g, &b);
        SetTransparentColor(255, 0, 255);
        GRAPH_LOAD_SETTINGS load;
        Graphics_InitLoadSettings(&load);
        const int picture = CreateGraphFromMemImage_UseSettings(
            &load, 0, -1, FONT.FallbackPicture, FONT.FallbackPictureSize, nullptr, 0, 1, 0, 0, nullptr);
        for (int i = 0; i < kFallbackCells && picture != -1; ++i) {
            FONT.FallbackGraphs[i] = DerivationGraph(i % kFallbackAcross * kFallbackCellWidth,
                                                     i / kFallbackAcross * kFallbackCellHeight,
                                                     kFallbackCellWidth, kFallbackCellHeight, picture);
            // Deleting a graph sets its entry to -1, so a lost graph is made again.
            if (FONT.FallbackGraphs[i] != -1)
                Handle_SetDeleteFlagPointer(FONT.FallbackGraphs[i], &FONT.FallbackGraphs[i]);
        }
        if (picture != -1) DeleteGraph(picture);
        SetTransparentColor(r, g, b);
        if (!Font_FallbackGraphsExist()) Log_PrintfUTF16(u"内蔵フォントの文字画像を作れませんでした\n");
    }
    // Code i gets cell i with an advance of 8, so codes 0 to 127 come from the picture. A cell
    // whose graph is missing is skipped.
    for (int i = 0; i < kFallbackCells; ++i) {
        const char16_t text[2] = {static_cast<char16_t>(i), 0};
        if (FONT.FallbackGraphs[i] != -1) AddFontImageGlyph(handle, text, FONT.FallbackGraphs[i], 0, 0, 8);
    }
    FONT.DefaultIsFallback = 1;
    // Deleting the font later marks FONT.DefaultHandle the same way a deleted fallback graph marks
    // its entry.
    Handle_SetDeleteFlagPointer(handle, &FONT.DefaultHandle);
    Log_PrintfUTF16(u"フォントを作れないため内蔵のビットマップフォントを使います\n");
    return 0;
}

void Font_ReleaseFallback(void) {
    if (FONT.FallbackPicture) DR_FREE(FONT.FallbackPicture);
    FONT.FallbackPicture = nullptr;
    FONT.FallbackPictureSize = 0;
    for (int &graph : FONT.FallbackGraphs) {
        if (graph != -1) {
            // The delete-flag pointer is cleared first, so deleting the graph does not write into
            // FallbackGraphs. The loop then sets each entry to -1 itself.
            Handle_SetDeleteFlagPointer(graph, nullptr);
            DeleteGraph(graph);
        }
        graph = -1;
    }
}
