// Texture colour formats: the format descriptor of a graph, the table of 47
// texture formats and the rule that picks one.
#include "graphics/graphics.h"

#include <cstring>
#include <mutex>

namespace {

// Indexed by the values Graphics_SelectColorFormat returns; entries that no CreateColorData call
// or copy fills keep the zeroes set by the memset in BuildTable.
COLORDATA g_formatTable[GRAPHICS_COLOR_FORMAT_NUM];
// Makes BuildTable run once, even when the first lookups come from several threads at the same
// time.
std::once_flag g_formatTableOnce;

void BuildTable() {
    COLORDATA *t = g_formatTable;
    std::memset(t, 0, sizeof g_formatTable);
    CreateColorData(&t[6], 16, 0xF800, 0x07E0, 0x001F, 0);
    CreateColorData(&t[7], 32, 0xFF0000, 0xFF00, 0xFF, 0);
    CreateColorData(&t[8], 16, 0x0F00, 0x00F0, 0x000F, 0xF000);
    CreateColorData(&t[9], 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
    CreateColorData(&t[10], 16, 0x7C00, 0x03E0, 0x001F, 0x8000);
    // Entry 11 is a full copy of entry 9, so the 32-bit alpha-test choice in
    // Graphics_SelectColorFormat gets the same layout as 32-bit alpha.
    t[11] = t[9];
    // Compressed kinds 1 to 9 go to entries 12 to 20, the same 11 + kind mapping that
    // Graphics_SelectColorFormat uses. Each entry starts as a copy of entry 9, then gets its kind
    // and a depth of 4 for kind 1 or 8 for the others.
    for (int kind = 1; kind <= 9; kind++) {
        t[11 + kind] = t[9];
        t[11 + kind].Kind = (uint8_t)kind;
        t[11 + kind].ColorBitDepth = kind == 1 ? 4 : 8;
    }
    // Channel formats: (index, channels, bits, float) not drawable, then the
    // drawable twins.
    struct Channel {
        int index, channels, bits, isFloat;
    };
    static const Channel kChannels[] = {
        {22, 4, 16, 0}, {23, 4, 16, 1}, {24, 4, 32, 1}, {25, 1, 8, 0},  {26, 1, 16, 0}, {27, 1, 16, 1},
        {28, 1, 32, 1}, {29, 2, 8, 0},  {30, 2, 16, 0}, {31, 2, 16, 1}, {32, 2, 32, 1}, {36, 4, 16, 0},
        {37, 4, 16, 1}, {38, 4, 32, 1}, {39, 1, 8, 0},  {40, 1, 16, 0}, {41, 1, 16, 1}, {42, 1, 32, 1},
        {43, 2, 8, 0},  {44, 2, 16, 0}, {45, 2, 16, 1}, {46, 2, 32, 1},
    };
    // Channel entries pass zero masks and describe the pixel only by channel count, bits per
    // channel and the float flag.
    for (const Channel &c : kChannels)
        CreateColorData(&t[c.index], 0, 0, 0, 0, 0, c.channels, c.bits, c.isFloat);
    CreateColorData(&t[33], 16, 0xF800, 0x07E0, 0x001F, 0);
    CreateColorData(&t[34], 32, 0xFF0000, 0xFF00, 0xFF, 0);
    CreateColorData(&t[35], 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
}

} // namespace

int Graphics_BuildColorFormatTable(void) {
    std::call_once(g_formatTableOnce, BuildTable);
    return 0;
}

// An out-of-range index returns nullptr before the table is built; a valid one builds the table on
// first use.
COLORDATA *Graphics_GetColorFormatData(int index) {
    if (index < 0 || index >= GRAPHICS_COLOR_FORMAT_NUM) return nullptr;
    Graphics_BuildColorFormatTable();
    return &g_formatTable[index];
}

void Graphics_BuildFormatDesc(GRAPH_FORMAT_DESC *d, const GRAPH_CREATE_PARAM *p, int width, int height,
                              int alphaFlag, int paletteFlag, int paletteBitDepth, int compressedKind,
                              int mipRequest) {
    std::memset(d, 0, sizeof *d);
    d->TextureFlag = GRAPHICS.HardwareInUse ? 1 : 0;
    d->UseManagedTextureFlag = (uint8_t)(p->UseManagedTextureFlag != 0);
    d->CubeMapFlag = (uint8_t)(p->CubeMapFlag != 0);
    d->BackendOption1 = (uint8_t)p->BackendOption1;
    d->BackendOption2 = (uint8_t)p->BackendOption2;
    d->CompressedKind = (uint8_t)compressedKind;
    // The mip count comes from the first of these that applies: an explicit mipRequest, the
    // parameter's count (0 is read as 1), or enough levels to halve down to 1x1. For example,
    // 300x5 goes 150x2, 75x1, 37x1, 18x1, 9x1, 4x1, 2x1, 1x1, which gives 9 levels.
    int mips;
    if (mipRequest != -1) {
        mips = mipRequest;
    } else if (p->MipMapCount != -1) {
        mips = p->MipMapCount == 0 ? 1 : p->MipMapCount;
    } else {
        mips = 1;
        int w = width, h = height;
        while (w > 1 || h > 1) {
            w = w / 2 < 1 ? 1 : w / 2;
            h /= 2;
            if (h == 0) h = 1;
            mips++;
        }
    }
    d->MipMapCount = (uint8_t)mips;
    // A drawable graph always has one mip level, no alpha test, no blend image and no managed
    // texture, and takes its alpha and multisample settings from the DrawValid fields.
    if (p->DrawValidFlag) {
        d->DrawValidFlag = 1;
        d->AlphaChFlag = (uint8_t)(p->DrawValidAlphaFlag != 0);
        d->MipMapCount = 1;
        d->AlphaTestFlag = 0;
        d->BlendGraphFlag = 0;
        d->UseManagedTextureFlag = 0;
        d->MSSamples = (uint8_t)p->MSSamples;
        d->MSQuality = (uint8_t)p->MSQuality;
    } else {
        d->AlphaChFlag = (uint8_t)(alphaFlag != 0);
        d->AlphaTestFlag = (uint8_t)(p->AlphaTestFlag != 0);
        d->BlendGraphFlag = (uint8_t)(p->BlendImageFlag != 0);
    }
    // A graph with no texture returns early. Its depth falls back to the screen's, it may use a
    // palette, it has no mips, and it counts as drawable unless it is a blend image.
    if (!d->TextureFlag) {
        d->CompressedKind = 0;
        d->ColorBitDepth = (uint8_t)(p->ColorBitDepth ? p->ColorBitDepth : GRAPHICS.ScreenColorBits);
        d->UsePaletteFlag = (uint8_t)(paletteFlag != 0);
        d->ChannelNum = d->ChannelBitDepth = d->AlphaTestFlag = d->FloatTypeFlag = 0;
        d->SystemMemFlag = 1;
        d->UseManagedTextureFlag = 0;
        d->CubeMapFlag = 0;
        d->DrawValidFlag = (uint8_t)!d->BlendGraphFlag;
        d->MipMapCount = 0;
        return;
    }
    // An explicit depth wins. Otherwise alphaFlag 1 forces 32 bits, and any other value takes the
    // screen depth.
    d->ColorBitDepth = (uint8_t)(p->ColorBitDepth ? p->ColorBitDepth
                                 : alphaFlag == 1 ? 32
                                                  : GRAPHICS.ScreenColorBits);
    d->ChannelNum = (uint8_t)p->ChannelNum;
    d->ChannelBitDepth = (uint8_t)(p->ChannelNum >= 1 ? p->ChannelBitDepth : 0);
    d->FloatTypeFlag = (uint8_t)(p->FloatTypeFlag != 0);
    d->SystemMemFlag = 0;
    // An alpha channel overrides alpha test, so the two flags are never both set after this point.
    if (d->AlphaChFlag) d->AlphaTestFlag = 0;
    // A blend image is forced to 32 bits with alpha and is not drawable, so the later DrawValid
    // and palette branches never apply to it.
    if (d->BlendGraphFlag) {
        d->ColorBitDepth = 32;
        d->AlphaTestFlag = 0;
        d->AlphaChFlag = 1;
        d->DrawValidFlag = 0;
    } else if (d->DrawValidFlag) {
        d->ChannelNum = (uint8_t)p->DrawValidChannelNum;
        d->ChannelBitDepth = (uint8_t)(p->DrawValidChannelNum >= 1 ? p->ChannelBitDepth : 0);
        d->FloatTypeFlag = (uint8_t)(p->DrawValidFloatFlag != 0);
    } else if (paletteFlag) {
        d->ColorBitDepth = paletteBitDepth == 4 ? 4 : 8;
    }
}

// Returns the channel count (1 or 2) when the graph would use plain 8-bit integer channels, and 0
// otherwise. It uses the same depth fallback as Graphics_BuildFormatDesc. For example, n = 1 with
// no bit settings and alphaFlag 1 gives depth 32, which is not below 16, so the result is 0.
int Graphics_PlainChannelNum(const GRAPH_CREATE_PARAM *p, int alphaFlag) {
    const bool drawable = p->DrawValidFlag != 0;
    const int n = drawable ? p->DrawValidChannelNum : p->ChannelNum;
    const int isFloat = drawable ? p->DrawValidFloatFlag : p->FloatTypeFlag;
    if ((n != 1 && n != 2) || isFloat) return 0;
    const int depth = !drawable && p->BlendImageFlag ? 32
                      : p->ColorBitDepth             ? p->ColorBitDepth
                      : alphaFlag == 1               ? 32
                                                     : GRAPHICS.ScreenColorBits;
    const bool eightBits = p->ChannelBitDepth ? p->ChannelBitDepth < 16 : depth < (n == 1 ? 16 : 32);
    return eightBits ? n : 0;
}

// Checks run in a fixed order: compressed kind, then channel count, then 4- or 8-bit depth, then
// drawable, then integer, and float comes last. Example: 2 channels, not float, not drawable,
// ChannelBitDepth 0 and depth 16 gives below(16, 32) true, so the result is 29.
int Graphics_SelectColorFormat(const GRAPH_FORMAT_DESC *d) {
    const int bits = d->ChannelBitDepth, depth = d->ColorBitDepth;
    // "Below a threshold" reads the bits per channel when set, else the depth.
    auto below = [&](int channelLimit, int depthLimit) {
        return bits ? bits < channelLimit : depth < depthLimit;
    };
    if (d->CompressedKind >= 1 && d->CompressedKind <= 9) return 11 + d->CompressedKind;
    if (d->ChannelNum == 1) {
        if (d->FloatTypeFlag) return d->DrawValidFlag ? (below(32, 32) ? 41 : 42) : (below(32, 32) ? 27 : 28);
        return d->DrawValidFlag ? (below(16, 16) ? 39 : 40) : (below(16, 16) ? 25 : 26);
    }
    if (d->ChannelNum == 2) {
        if (d->FloatTypeFlag) return d->DrawValidFlag ? (below(32, 64) ? 45 : 46) : (below(32, 64) ? 31 : 32);
        return d->DrawValidFlag ? (below(16, 32) ? 43 : 44) : (below(16, 32) ? 29 : 30);
    }
    if (depth == 4) return d->AlphaChFlag ? 2 : d->AlphaTestFlag ? 4 : 0;
    if (depth == 8) return d->AlphaChFlag ? 3 : d->AlphaTestFlag ? 5 : 1;
    if (d->DrawValidFlag) {
        if (d->FloatTypeFlag) return below(32, 128) ? 37 : 38;
        if (bits > 8) return 36;
        if (d->AlphaChFlag || d->AlphaTestFlag) return 35;
        return depth == 16 ? 33 : 34;
    }
    if (!d->FloatTypeFlag) {
        if (bits > 8) return 22;
        if (depth == 16) return d->AlphaChFlag ? 8 : d->AlphaTestFlag ? 10 : 6;
        return d->AlphaChFlag ? 9 : d->AlphaTestFlag ? 11 : 7;
    }
    return below(32, 128) ? 23 : 24;
}

// Builds a minimal texture descriptor with no channels, no float and no compression, so the choice
// comes only from the alpha flags, drawability and a depth of 16 or 32.
COLORDATA *GetTextureFormatColorData(int alphaCh, int alphaTest, int is32Bit, int drawValid) {
    GRAPH_FORMAT_DESC desc;
    std::memset(&desc, 0, sizeof desc);
    desc.TextureFlag = 1;
    desc.AlphaChFlag = (uint8_t)(alphaCh != 0);
    desc.AlphaTestFlag = (uint8_t)(alphaTest != 0);
    desc.DrawValidFlag = (uint8_t)(drawValid != 0);
    desc.ColorBitDepth = (uint8_t)(is32Bit ? 32 : 16);
    return Graphics_GetColorFormatData(Graphics_SelectColorFormat(&desc));
}
