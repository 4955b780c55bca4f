// Fonts: font handles, the GDI fonts and glyphs behind them, the glyph cache
// in textures (or a byte image on the software path), and the layout that
// draws and measures strings. The graphics front end starts and ends the
// module and asks for re-creation after the device was re-created.
#pragma once

#include <cstdint>

#include "core/handle.h"
#include "derav/font.h"
#include "image/baseimage.h"
#include "win/wingdi.h"

struct ASYNCLOAD_ITEM;

constexpr int kFontHandleMax = 40;
constexpr int kFontSlotMax = 2024;
constexpr int kFontLargeCodeMax = 1024;
constexpr int kFontImageGlyphMax = 256;
// The code map for codes below 0x10000 is kept in pages of 256 entries, each
// made when a code of it is first met: a font meets a few of the 256 pages,
// and the whole map would hold a megabyte per font.
constexpr int kFontCodePageSize = 256;
constexpr int kFontCodePageCount = 0x10000 / kFontCodePageSize;
// The largest character cell and edge a font may have: a cache keeps at least
// 20 cells, and the sizes live in 16-bit fields.
constexpr int kFontMaxCell = 2048;
constexpr int kFontMaxEdgeSize = 64;

// Font type bits.
constexpr int kFontTypeEdge = 1;
constexpr int kFontTypeAntialias = 2;

struct FONT_CACHE_SLOT;

struct FONT_CODE_MAP_ENTRY {
    int Valid;
    FONT_CACHE_SLOT *Slot;
};

struct FONT_CACHE_SLOT {
    uint32_t Code;
    uint8_t InUse;
    uint8_t IsImage;
    int16_t XOffset;
    int16_t YOffset;
    int16_t Advance;
    uint16_t Width, Height;
    int Index; // slot number; the graph handle of an image glyph
    int Column, Row;
    FONT_CODE_MAP_ENTRY *MapEntry;
};

struct FONT_GDI_DATA {
    int TextOutMode;
    HBITMAP Dib;
    uint8_t *DibBits;
    int DibPitch;
    HFONT Font;
    uint8_t *GreyBuffer;
    int GreyBufferSize;
};

// Copied from the global creation settings at every creation; nothing in the
// engine changes them, so all four stay 0.
struct FONT_CREATE_SETTINGS {
    int NotTextureCache;
    int Use16BitCache;
    int CacheCharCount;
    int PremultipliedCache;
};

struct FONT_HANDLE_DATA {
    HANDLE_HEADER Header;
    FONT_GDI_DATA *Gdi;
    int *UserDeletedFlag;
    int IsBitmapFont;
    // Bitmap-font data: one owned buffer holding a copy of the data, the
    // unpacked font header and glyph table, the code table, the list of
    // large-code entries and the work buffer for packed images.
    uint8_t *FntfBuffer;
    const uint8_t *FntfHeader; // the copied 24-byte file header, the unpacked block behind it
    const uint8_t *FntfGlyphs;
    const uint8_t *FntfImageBase;
    size_t FntfImageBytes; // bytes from the image base to the end of the data
    int FntfKind;
    const uint8_t **FntfCodeTable;
    const uint8_t **FntfLargeCodes;
    int FntfLargeCount;
    uint8_t *FntfWork;
    uint32_t FntfWorkSize;
    FONT_CACHE_SLOT Slots[kFontSlotMax + 1];
    FONT_CODE_MAP_ENTRY *CodeMapPages[kFontCodePageCount];
    int LargeCount;
    FONT_CACHE_SLOT *LargeList[kFontLargeCodeMax];
    int NextSlot, SlotCount;
    uint8_t *SoftCache;
    int SoftPitch, SoftBits;
    int ImageGlyphCount;
    FONT_CACHE_SLOT ImageGlyphs[kFontImageGlyphMax];
    char16_t Face[128];
    uint16_t Thickness;
    uint16_t Size;
    int16_t LineHeight;
    uint16_t LeadingComp;
    uint8_t Italic;
    uint16_t Cell;
    uint16_t CharSet;
    int16_t CodePage;
    uint32_t FntfExtra;
    int CharCodeSetting;
    int CharSpacing;
    int LineSpacingGiven, LineSpacing;
    int FontType;
    int EdgeSize;
    int CacheWidth, CacheHeight, CellsPerColumn;
    // The width of the cells' part of the cache texture as made: it starts at
    // a column or two and doubles as the cells in use reach its edge, up to
    // CacheWidth. The edge images sit to its right.
    int TextureCacheWidth;
    uint8_t *Work;
    int WorkSize;
    int CacheGraph, EdgeGraph;
    int TexturesPending;
    // The CPU copy a cell is drawn in before it goes to the texture: one
    // cell, with its edge image beside it (the texture keeps every cell).
    BASEIMAGE Staging;
    int CacheBits;
    int Premultiplied;
    int TextureWidth, TextureHeight;
    float InvWidth, InvHeight;
    int UsesTexture;
    FONT_GDI_DATA GdiData;
};

struct FONT_STATE {
    int Initialized;
    int DefaultHandle;
    char16_t DefaultFace[256];
    int DefaultSize, DefaultThickness, DefaultType, DefaultCharSet, DefaultEdgeSize, DefaultItalic;
    int DefaultCharSpacing, DefaultLineSpacingGiven, DefaultLineSpacing;
    int FaceGiven, SizeGiven, ThicknessGiven, TypeGiven, CharSetGiven, EdgeSizeGiven, ItalicGiven;
    int CharSpacingGiven;
    uint32_t FullWidthSpace;
    // The fallback font: whether the default font is it, its glyph picture
    // (unpacked once) and the graphs of its 128 characters.
    int DefaultIsFallback;
    uint8_t *FallbackPicture;
    int FallbackPictureSize;
    int FallbackGraphs[128];
    // Lookup tables of the glyph conversion.
    uint8_t BitCount[256];
    uint8_t Level255To16[256];
    uint8_t Nibble4ToLevel16[16];
    uint8_t Nibble4ToLevel64[16];
    uint8_t Level64ToAlpha[65];
    // The GDI batch in progress: one font at a time.
    HDC BatchDC;
    HGDIOBJ BatchOldFont;
    HGDIOBJ BatchOldBitmap;
    TEXTMETRICW BatchMetrics;
};

extern FONT_STATE FONT;

// Module (graphics start-up and end).
int Font_Initialize(void);
int Font_Terminate(void);
int Font_ResetAllHandles(int keep);
// Rebuilds every font under its old handle value after the device was re-created.
int Font_RecreateAllHandles(void);
int Font_EnsureDefaultFont(void);

// Handles.
FONT_HANDLE_DATA *Font_GetData(int font);
int Font_IsValidHandle(int font);
int Font_GetSize(int font);
int Font_GetCharSpacing(int font);
int Font_SetCharSpacing(int spacing, int font);
int Font_SetLineSpacing(int spacing, int font);
int Font_SetCharCodeSetting(int value, int font);
int Font_SetUserDeleteFlagPointer(int font, int *flag);
int Font_GetHandleInfo(char16_t *face, int *size, int *thickness, int font, int *type, int *charSet,
                       int *edgeSize, int *italic);
void Font_InitCreateSettings(FONT_CREATE_SETTINGS *settings);
// Reserved records' part that every setup path shares: the handle's record
// while loading is allowed.
FONT_HANDLE_DATA *Font_GetReservedData(int font);
int CreateFontToHandleWithSettings(const FONT_CREATE_SETTINGS *settings, const char16_t *face, int size,
                                   int thickness, int type, int charSet, int edgeSize, int italic,
                                   int existingHandle, int asyncFlag);

// Bitmap-font data, image glyphs and the fallback font.
constexpr int kFntfFileHeaderSize = 24;
constexpr int kFntfFontHeaderSize = 344;
constexpr int kFntfGlyphSize = 32;
// Makes a font from FNTF data. The data stays the caller's and must stay
// valid until an asynchronous creation has ended. Damaged data gives -1.
int CreateFontFromFNTFData(const FONT_CREATE_SETTINGS *settings, const void *data, int size, int edgeSize,
                           int asyncFlag);
int Font_SetupFromFNTFData(const FONT_CREATE_SETTINGS *settings, int handle, const void *data, int size,
                           int edgeSize, ASYNCLOAD_ITEM *current);
// Fills the slot with the code's glyph from the font's FNTF data; -1 when the
// data does not hold the code.
int Font_FntfGetGlyph(FONT_HANDLE_DATA *font, FONT_CACHE_SLOT *slot, uint32_t code, int transfer);
// The image glyph standing for the code, or null.
const FONT_CACHE_SLOT *Font_FindImageGlyph(const FONT_HANDLE_DATA *font, uint32_t code);
// Makes the fallback font the default font (the default handle is set).
int Font_MakeFallbackFont(void);
// Whether all 128 graphs of the fallback font exist.
int Font_FallbackGraphsExist(void);
// Frees the fallback picture and deletes its graphs.
void Font_ReleaseFallback(void);
// The built-in FNTF block and glyph picture, made at build time.
const uint8_t *Font_BuiltinFntf(int *size);

// GDI fonts and glyphs.
int CFont(FONT_HANDLE_DATA *font, int checkFace);
int FontWin_DeleteFontObject(FONT_HANDLE_DATA *font);
int FontWin_Release(FONT_HANDLE_DATA *font);
int FontWin_BeginGlyphs(FONT_HANDLE_DATA *font);
int FontWin_GetGlyph(FONT_HANDLE_DATA *font, FONT_CACHE_SLOT *slot, uint32_t code, int transfer);
int FontWin_EndGlyphs(FONT_HANDLE_DATA *font);
int Font_EnumFaceNames(char16_t (*names)[64], int maximum, const char16_t *face, int charSetIndex);
int Font_SupersamplingFactor(int fontType);

// The glyph cache.
int Font_SetupCache(const FONT_CREATE_SETTINGS *settings, FONT_HANDLE_DATA *font, ASYNCLOAD_ITEM *current);
int Font_CreateCacheTextures(FONT_HANDLE_DATA *font, ASYNCLOAD_ITEM *current);
void Font_ResetCache(FONT_HANDLE_DATA *font);
FONT_CACHE_SLOT *Font_GetGlyph(FONT_HANDLE_DATA *font, uint32_t code, int log);
FONT_CACHE_SLOT *Font_AddGlyphs(int count, const uint32_t *codes, FONT_HANDLE_DATA *font, int transfer);
int Font_PrepareString(FONT_HANDLE_DATA *font, const char16_t *text, int length, const uint32_t **codes,
                       int *count);
void Font_TransferSlot(FONT_HANDLE_DATA *font, const FONT_CACHE_SLOT *slot);
// A small code's map entry: null when its page has not been made (Find) or
// cannot be made (Make).
FONT_CODE_MAP_ENTRY *Font_FindCodeEntry(const FONT_HANDLE_DATA *font, uint32_t code);
FONT_CODE_MAP_ENTRY *Font_MakeCodeEntry(FONT_HANDLE_DATA *font, uint32_t code);
void Font_FreeCodeMap(FONT_HANDLE_DATA *font);
// Fills the staging cell white with alpha 0, as a cell nothing was drawn in.
void Font_ClearStaging(FONT_HANDLE_DATA *font);

// Glyph image conversion.
void Font_BuildTables(void);
int Font_PutGlyphToCache(FONT_HANDLE_DATA *font, FONT_CACHE_SLOT *slot, uint32_t code, int blank, int kind,
                         const uint8_t *data, int width, int height, int pitch, int xOffset, int yOffset,
                         int advance, int transfer);

// Layout.
int Font_DrawString(int x, int y, const char16_t *text, unsigned int color, int font, unsigned int edgeColor,
                    int vertical);
int Font_GetStringWidth(const char16_t *text, int length, int font, int vertical);
