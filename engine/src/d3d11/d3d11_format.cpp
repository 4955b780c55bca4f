// The texture-format table of the Direct3D 11 back end: for every engine
// colour format the first DXGI format of its candidate list that the device
// can use, each choice written to the log. And the byte layout of the DXGI
// formats that pictures are converted into and read back from.
#include "d3d11/d3d11_format.h"

#include <cstring>
#include <mutex>

#include "core/log.h"
#include "d3d11/d3d11_interface.h"
#include "graphics/graphics.h"
#include "image/baseimage.h"

// Filled by Graphics_D3D11_SetupTextureFormatTable. Texture is indexed by engine colour format,
// and a zero entry means DXGI_FORMAT_UNKNOWN.
D3D11_FORMAT_TABLE D3D11_FORMATS;

namespace {

enum D3D11_FORMAT_TEST : uint8_t {
    D3D11_FORMAT_TEST_T,  // a 2D texture
    // Needs both the texture and render-target support bits.
    D3D11_FORMAT_TEST_TR, // a 2D texture that can also be drawn into
};

// One entry of the table with its candidates in order of preference.
struct D3D11_FORMAT_RULE {
    // Index into D3D11_FORMATS.Texture that this rule fills.
    int Entry;
    D3D11_FORMAT_TEST Test;
    // Unused slots are zero-initialised to DXGI_FORMAT_UNKNOWN, which ends the candidate scan.
    DXGI_FORMAT Candidates[4];
    const char16_t *Line;     // formatted with the chosen format's name
    const char16_t *NoneLine; // written as it stands when no candidate passes
};

// Entries 22 to 32 only need to be textures. Entries 33 to 46 must also be drawable. Fallbacks
// widen to more channels or switch precision. Example: for entry 25, when R8_UNORM fails,
// R8G8_UNORM is tried and then R8G8B8A8_UNORM.
const D3D11_FORMAT_RULE FORMAT_RULES[] = {
    {22,
     D3D11_FORMAT_TEST_T,
     {DXGI_FORMAT_R16G16B16A16_UNORM},
     u"ABGR 整数 16 ビット型カラーフォーマットは %s です",
     u"使用できる ABGR 整数 16 ビット型カラーフォーマットがありませんでした\n"},
    {23,
     D3D11_FORMAT_TEST_T,
     {DXGI_FORMAT_R16G16B16A16_FLOAT},
     u"ABGR 浮動小数点 16 ビット型カラーフォーマットは %s です",
     u"使用できるABGR 浮動小数点 16 ビット型カラーフォーマットがありませんでした\n"},
    {24,
     D3D11_FORMAT_TEST_T,
     {DXGI_FORMAT_R32G32B32A32_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT},
     u"ABGR 浮動小数点 32 ビット型カラーフォーマットは %s です",
     u"使用できるABGR 浮動小数点 32 ビット型カラーフォーマットがありませんでした\n"},
    {25,
     D3D11_FORMAT_TEST_T,
     {DXGI_FORMAT_R8_UNORM, DXGI_FORMAT_R8G8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM},
     u"１チャンネル整数 8 ビット型カラーフォーマットは %s です",
     u"使用できる１チャンネル整数 8 ビット型カラーフォーマットがありませんでした\n"},
    {26,
     D3D11_FORMAT_TEST_T,
     {DXGI_FORMAT_R16_UNORM, DXGI_FORMAT_R16G16_UNORM, DXGI_FORMAT_R16G16B16A16_UNORM},
     u"１チャンネル整数 16 ビット型カラーフォーマットは %s です",
     u"使用できる１チャンネル整数 16 ビット型カラーフォーマットがありませんでした\n"},
    {27,
     D3D11_FORMAT_TEST_T,
     {DXGI_FORMAT_R16_FLOAT, DXGI_FORMAT_R16G16_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT,
      DXGI_FORMAT_R32G32B32A32_FLOAT},
     u"１チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
     u"使用できる１チャンネル浮動小数点 16 ビット型カラーフォーマットがありませんでした\n"},
    {28,
     D3D11_FORMAT_TEST_T,
     {DXGI_FORMAT_R32_FLOAT, DXGI_FORMAT_R32G32_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT,
      DXGI_FORMAT_R16G16B16A16_FLOAT},
     u"１チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です",
     u"使用できる１チャンネル浮動小数点 32 ビット型カラーフォーマットがありませんでした\n"},
    {29,
     D3D11_FORMAT_TEST_T,
     {DXGI_FORMAT_R8G8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM},
     u"２チャンネル整数 8 ビット型カラーフォーマットは %s です",
     u"使用できる２チャンネル整数 8 ビット型カラーフォーマットがありませんでした\n"},
    {30,
     D3D11_FORMAT_TEST_T,
     {DXGI_FORMAT_R16G16_UNORM, DXGI_FORMAT_R16G16B16A16_UNORM},
     u"２チャンネル整数 16 ビット型カラーフォーマットは %s です",
     u"使用できる２チャンネル整数 16 ビット型カラーフォーマットがありませんでした\n"},
    {31,
     D3D11_FORMAT_TEST_T,
     {DXGI_FORMAT_R16G16_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT},
     u"２チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
     u"使用できる２チャンネル浮動小数点 16 ビット型カラーフォーマットがありませんでした\n"},
    {32,
     D3D11_FORMAT_TEST_T,
     {DXGI_FORMAT_R32G32_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT},
     u"２チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です",
     u"使用できる２チャンネル浮動小数点 32 ビット型カラーフォーマットがありませんでした\n"},
    {33,
     D3D11_FORMAT_TEST_TR,
     {DXGI_FORMAT_B5G6R5_UNORM, DXGI_FORMAT_B8G8R8X8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM},
     u"描画用 16bit カラーフォーマットは %s です",
     u"使用できる 16bit 描画可能カラーフォーマットが見つかりませんでした\n"},
    {34,
     D3D11_FORMAT_TEST_TR,
     {DXGI_FORMAT_B8G8R8X8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM},
     u"描画用 32bit カラーフォーマットは %s です",
     u"使用できる 32bit 描画可能カラーフォーマットが見つかりませんでした\n"},
    {35,
     D3D11_FORMAT_TEST_TR,
     {DXGI_FORMAT_R8G8B8A8_UNORM},
     u"描画用アルファ付き 32bit カラーフォーマットは %s です",
     u"使用できるアルファ付き 32bit 描画可能カラーフォーマットが見つかりませんでした\n"},
    {36,
     D3D11_FORMAT_TEST_TR,
     {DXGI_FORMAT_R16G16B16A16_UNORM},
     u"描画用 ABGR 整数 16 ビット型カラーフォーマットは %s です",
     u"使用できる描画用 ABGR 整数 16 ビット型カラーフォーマットがありませんでした\n"},
    {37,
     D3D11_FORMAT_TEST_TR,
     {DXGI_FORMAT_R16G16B16A16_FLOAT},
     u"描画用 ABGR 浮動小数点 16 ビット型カラーフォーマットは %s です",
     u"使用できる描画用 ABGR 浮動小数点 16 ビット型カラーフォーマットがありませんでした\n"},
    {38,
     D3D11_FORMAT_TEST_TR,
     {DXGI_FORMAT_R32G32B32A32_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT},
     u"描画用 ABGR 浮動小数点 32 ビット型カラーフォーマットは %s です",
     u"使用できる描画用 ABGR 浮動小数点 32 ビット型カラーフォーマットがありませんでした\n"},
    {39,
     D3D11_FORMAT_TEST_TR,
     {DXGI_FORMAT_R8_UNORM, DXGI_FORMAT_R8G8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM},
     u"描画用１チャンネル整数 8 ビット型カラーフォーマットは %s です",
     u"使用できる描画用１チャンネル整数 8 ビット型カラーフォーマットがありませんでした\n"},
    {40,
     D3D11_FORMAT_TEST_TR,
     {DXGI_FORMAT_R16_UNORM, DXGI_FORMAT_R16G16_UNORM, DXGI_FORMAT_R16G16B16A16_UNORM},
     u"描画用１チャンネル整数 16 ビット型カラーフォーマットは %s です",
     u"使用できる描画用１チャンネル整数 16 ビット型カラーフォーマットがありませんでした\n"},
    {41,
     D3D11_FORMAT_TEST_TR,
     {DXGI_FORMAT_R16_FLOAT, DXGI_FORMAT_R16G16_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT,
      DXGI_FORMAT_R32G32B32A32_FLOAT},
     u"描画用１チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
     u"使用できる描画用１チャンネル浮動小数点 16 ビット型カラーフォーマットがありませんでした\n"},
    {42,
     D3D11_FORMAT_TEST_TR,
     {DXGI_FORMAT_R32_FLOAT, DXGI_FORMAT_R32G32_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT,
      DXGI_FORMAT_R16G16B16A16_FLOAT},
     u"描画用１チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です",
     u"使用できる描画用１チャンネル浮動小数点 32 ビット型カラーフォーマットがありませんでした\n"},
    {43,
     D3D11_FORMAT_TEST_TR,
     {DXGI_FORMAT_R8G8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM},
     u"描画用２チャンネル整数 8 ビット型カラーフォーマットは %s です",
     u"使用できる描画用２チャンネル整数 8 ビット型カラーフォーマットがありませんでした\n"},
    {44,
     D3D11_FORMAT_TEST_TR,
     {DXGI_FORMAT_R16G16_UNORM, DXGI_FORMAT_R16G16B16A16_UNORM},
     u"描画用２チャンネル整数 16 ビット型カラーフォーマットは %s です",
     u"使用できる描画用２チャンネル整数 16 ビット型カラーフォーマットがありませんでした\n"},
    {45,
     D3D11_FORMAT_TEST_TR,
     {DXGI_FORMAT_R16G16_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT},
     u"描画用２チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
     u"使用できる描画用２チャンネル浮動小数点 16 ビット型カラーフォーマットがありませんでした\n"},
    {46,
     D3D11_FORMAT_TEST_TR,
     {DXGI_FORMAT_R32G32_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT},
     u"描画用２チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です",
     u"使用できる描画用２チャンネル浮動小数点 32 ビット型カラーフォーマットがありませんでした\n"},
};

// The DXT kinds a texture may hold compressed: the entry, its block format
// and the entry whose format serves when the machine lacks that one.
struct D3D11_DXT_RULE {
    int Entry;
    DXGI_FORMAT Format; // UNKNOWN: never held compressed
    // Must already be set when the DXT loop runs. Entries 9 and 10 come from the 0 to 11 fill just
    // before it.
    int FallbackEntry;
    // For held kinds the %s receives the format name framed by a space and a suffix, or a fixed
    // refusal. Kinds with an UNKNOWN format print it with no argument.
    const char16_t *Line;
};

const D3D11_DXT_RULE DXT_RULES[] = {
    {12, DXGI_FORMAT_BC1_UNORM, 10, u"ＤＸＴ１テクスチャフォーマットは%s"},
    {13, DXGI_FORMAT_UNKNOWN, 9, u"ＤＸＴ２テクスチャフォーマットは使えません"},
    {14, DXGI_FORMAT_BC2_UNORM, 9, u"ＤＸＴ３テクスチャフォーマットは%s"},
    {15, DXGI_FORMAT_UNKNOWN, 9, u"ＤＸＴ４テクスチャフォーマットは使えません"},
    {16, DXGI_FORMAT_BC3_UNORM, 9, u"ＤＸＴ５テクスチャフォーマットは%s"},
};

// A failed support query counts as not passing. All bits in `need` must be present; one alone is
// not enough.
bool D3D11_FormatPasses(DXGI_FORMAT format, D3D11_FORMAT_TEST test) {
    UINT support = 0;
    if (D3D11Device_CheckFormatSupport(format, &support) != S_OK) return false;
    const UINT need = test == D3D11_FORMAT_TEST_TR
                          ? D3D11_FORMAT_SUPPORT_TEXTURE2D | D3D11_FORMAT_SUPPORT_RENDER_TARGET
                          : D3D11_FORMAT_SUPPORT_TEXTURE2D;
    return (support & need) == need;
}

struct D3D11_FORMAT_NAME {
    DXGI_FORMAT Format;
    const char16_t *Name;
};

// Pairs each DXGI enum value with its own spelled-out name, so the two cannot drift apart.
#define D3D11_NAME(n)                                                                                        \
    { DXGI_FORMAT_##n, u"DXGI_FORMAT_" #n }
// Formats not listed here have an empty name in the log lines.
const D3D11_FORMAT_NAME FORMAT_NAMES[] = {
    D3D11_NAME(R32G32B32A32_FLOAT), D3D11_NAME(R16G16B16A16_FLOAT), D3D11_NAME(R16G16B16A16_UNORM),
    D3D11_NAME(R32G32_FLOAT),       D3D11_NAME(R8G8B8A8_UNORM),     D3D11_NAME(R16G16_FLOAT),
    D3D11_NAME(R16G16_UNORM),       D3D11_NAME(R32_FLOAT),          D3D11_NAME(R8G8_UNORM),
    D3D11_NAME(R16_FLOAT),          D3D11_NAME(R16_UNORM),          D3D11_NAME(R8_UNORM),
    D3D11_NAME(BC1_UNORM),          D3D11_NAME(BC2_UNORM),          D3D11_NAME(BC3_UNORM),
    D3D11_NAME(B5G6R5_UNORM),       D3D11_NAME(B8G8R8A8_UNORM),     D3D11_NAME(B8G8R8X8_UNORM),
    D3D11_NAME(D16_UNORM),          D3D11_NAME(D24_UNORM_S8_UINT),  D3D11_NAME(D32_FLOAT),
};
#undef D3D11_NAME

struct D3D11_COLOR_LAYOUT {
    DXGI_FORMAT Format;
    COLORDATA Data;
};
// Packed formats first, then the channel formats (channels, bits, float).
D3D11_COLOR_LAYOUT COLOR_LAYOUTS[15];
// Makes the layouts get built once, even when the first lookups race.
std::once_flag COLOR_LAYOUTS_MADE;

void D3D11_MakeColorLayouts(void) {
    int n = 0;
    // Bits per pixel and the red, green, blue and alpha masks in the pixel word. Example: R8G8B8A8
    // puts red in the low byte, mask 0xFF.
    auto packed = [&](DXGI_FORMAT f, int bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
        COLOR_LAYOUTS[n].Format = f;
        CreateColorData(&COLOR_LAYOUTS[n++].Data, bits, r, g, b, a);
    };
    // No masks. Channel count, bits per channel and a float flag describe the layout instead.
    auto channels = [&](DXGI_FORMAT f, int count, int bits, int isFloat) {
        COLOR_LAYOUTS[n].Format = f;
        CreateColorData(&COLOR_LAYOUTS[n++].Data, 0, 0, 0, 0, 0, count, bits, isFloat);
    };
    packed(DXGI_FORMAT_R8G8B8A8_UNORM, 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000);
    packed(DXGI_FORMAT_B5G6R5_UNORM, 16, 0xF800, 0x07E0, 0x001F, 0);
    packed(DXGI_FORMAT_B8G8R8X8_UNORM, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0);
    // Not a graph format, but a target the device may store in that order.
    packed(DXGI_FORMAT_B8G8R8A8_UNORM, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000);
    channels(DXGI_FORMAT_R16G16B16A16_UNORM, 4, 16, 0);
    channels(DXGI_FORMAT_R16G16B16A16_FLOAT, 4, 16, 1);
    channels(DXGI_FORMAT_R32G32B32A32_FLOAT, 4, 32, 1);
    channels(DXGI_FORMAT_R8_UNORM, 1, 8, 0);
    channels(DXGI_FORMAT_R16_UNORM, 1, 16, 0);
    channels(DXGI_FORMAT_R16_FLOAT, 1, 16, 1);
    channels(DXGI_FORMAT_R32_FLOAT, 1, 32, 1);
    channels(DXGI_FORMAT_R8G8_UNORM, 2, 8, 0);
    channels(DXGI_FORMAT_R16G16_UNORM, 2, 16, 0);
    channels(DXGI_FORMAT_R16G16_FLOAT, 2, 16, 1);
    channels(DXGI_FORMAT_R32G32_FLOAT, 2, 32, 1);
}

} // namespace

// Order matters. Entries 0 to 11 are set before the DXT rules copy 9 and 10. The format rules fill
// 33 and 34 before the screen entry copies one of them. Returns -1, leaving only Screen and zeros,
// when R8G8B8A8 cannot be a texture.
int Graphics_D3D11_SetupTextureFormatTable(void) {
    D3D11_FORMAT_TABLE &t = D3D11_FORMATS;
    // Zeroing leaves every entry no step fills as DXGI_FORMAT_UNKNOWN.
    std::memset(t.Texture, 0, sizeof t.Texture);
    t.Screen = DXGI_FORMAT_R8G8B8A8_UNORM;
    if (!D3D11_FormatPasses(DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_FORMAT_TEST_T)) {
        Log_WriteUTF16(u"使用できるカラーフォーマットが見つかりませんでした\n");
        return -1;
    }
    Log_PrintfUTF16(u"カラーフォーマットは %s です",
                    Graphics_D3D11_GetDXGIFormatName(DXGI_FORMAT_R8G8B8A8_UNORM));
    // Records whether blue-first 8-bit textures are possible. No entry of the table uses it.
    t.BlueFirstTexture = D3D11_FormatPasses(DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_FORMAT_TEST_T);
    // Palettes, 16-bit and 32-bit pictures are all held as R8G8B8A8.
    for (int i = 0; i <= 11; i++)
        t.Texture[i] = DXGI_FORMAT_R8G8B8A8_UNORM;
    for (const D3D11_DXT_RULE &r : DXT_RULES) {
        if (r.Format == DXGI_FORMAT_UNKNOWN) {
            t.Texture[r.Entry] = t.Texture[r.FallbackEntry];
            Log_PrintfUTF16(r.Line);
            continue;
        }
        const bool held = D3D11_FormatPasses(r.Format, D3D11_FORMAT_TEST_T);
        t.Texture[r.Entry] = held ? r.Format : t.Texture[r.FallbackEntry];
        if (held) {
            // Builds a space, the name and a 3-unit suffix. Names stop at 57 units, so k ends at
            // 61 at most, within the 64 slots. Example: BC1's 21-unit name ends with k = 25.
            char16_t choice[64] = u" ";
            const char16_t *name = Graphics_D3D11_GetDXGIFormatName(r.Format);
            size_t k = 1;
            for (; *name && k < 58; name++)
                choice[k++] = *name;
            for (const char16_t *s = u" です"; *s; s++)
                choice[k++] = *s;
            choice[k] = 0;
            Log_PrintfUTF16(r.Line, choice);
        } else {
            Log_PrintfUTF16(r.Line, u"使えません");
        }
    }
    for (const D3D11_FORMAT_RULE &r : FORMAT_RULES) {
        DXGI_FORMAT chosen = DXGI_FORMAT_UNKNOWN;
        for (DXGI_FORMAT candidate : r.Candidates) {
            // An empty slot ends the list, so later slots are never read.
            if (candidate == DXGI_FORMAT_UNKNOWN) break;
            if (D3D11_FormatPasses(candidate, r.Test)) {
                chosen = candidate;
                break;
            }
        }
        // Stores UNKNOWN when no candidate passes, and the rule's none line is logged instead.
        t.Texture[r.Entry] = chosen;
        if (chosen == DXGI_FORMAT_UNKNOWN)
            Log_WriteUTF16(r.NoneLine);
        else
            Log_PrintfUTF16(r.Line, Graphics_D3D11_GetDXGIFormatName(chosen));
    }
    // The screen entry follows the drawable 32-bit entry (34) when ScreenColorBits is 32, else the
    // 16-bit one (33). It is UNKNOWN if that rule found nothing.
    t.Texture[D3D11_TEXTURE_FORMAT_SCREEN_DEPTH] = t.Texture[GRAPHICS.ScreenColorBits == 32 ? 34 : 33];
    // Set without a support test.
    t.Texture[D3D11_TEXTURE_FORMAT_FILTER_ONE_CHANNEL] = DXGI_FORMAT_R8_UNORM;
    return 0;
}

DXGI_FORMAT Graphics_D3D11_GetTextureFormat(int colorFormat) {
    // Out-of-range formats return DXGI_FORMAT_UNKNOWN instead of reading past the table.
    if (colorFormat < 0 || colorFormat >= D3D11_TEXTURE_FORMAT_NUM) return DXGI_FORMAT_UNKNOWN;
    return D3D11_FORMATS.Texture[colorFormat];
}

// Builds the layouts on first use, then searches them in order. The pointer refers to static
// storage that stays valid. UNKNOWN and unlisted formats give null.
const COLORDATA *Graphics_D3D11_GetDXGIFormatColorData(DXGI_FORMAT format) {
    std::call_once(COLOR_LAYOUTS_MADE, D3D11_MakeColorLayouts);
    for (const D3D11_COLOR_LAYOUT &l : COLOR_LAYOUTS)
        if (l.Format == format && format != DXGI_FORMAT_UNKNOWN) return &l.Data;
    return nullptr;
}

const char16_t *Graphics_D3D11_GetDXGIFormatName(DXGI_FORMAT format) {
    for (const D3D11_FORMAT_NAME &n : FORMAT_NAMES)
        if (n.Format == format) return n.Name;
    // Unlisted formats give an empty string, never null, so log formatting can use the result
    // directly.
    return u"";
}

// Only kinds 1, 3 and 5 map to block formats. Kinds 2, 4 and anything else return UNKNOWN,
// matching the DXT rules that never hold 2 or 4 compressed.
DXGI_FORMAT Graphics_D3D11_GetDXTFormat(int compressedKind) {
    switch (compressedKind) {
    case 1:
        return DXGI_FORMAT_BC1_UNORM;
    case 3:
        return DXGI_FORMAT_BC2_UNORM;
    case 5:
        return DXGI_FORMAT_BC3_UNORM;
    default:
        return DXGI_FORMAT_UNKNOWN;
    }
}

// Bytes per 4x4 block; 0 means the format is not block-compressed. Example: a 256x256 BC1 texture
// is 64 by 64 blocks times 8, which is 32768 bytes.
int Graphics_D3D11_GetBlockBytes(DXGI_FORMAT format) {
    switch (format) {
    case DXGI_FORMAT_BC1_UNORM:
        return 8;
    case DXGI_FORMAT_BC2_UNORM:
    case DXGI_FORMAT_BC3_UNORM:
        return 16;
    default:
        return 0;
    }
}

// Converts one pixel given as separate channels into `format` through a 1x1 ConvertPixelFormatBlt
// from an ARGB8 layout. Returns the bytes per pixel of the layout. Returns 0 for a format without
// a layout, or when the conversion fails.
int Graphics_D3D11_PackColor(DXGI_FORMAT format, int red, int green, int blue, int alpha, uint8_t texel[16]) {
    const COLORDATA *layout = Graphics_D3D11_GetDXGIFormatColorData(format);
    if (!layout) return 0;
    COLORDATA argb;
    CreateARGB8ColorData(&argb);
    // Bytes in blue, green, red, alpha order for the ARGB8 source. The casts keep the low 8 bits,
    // so 300 becomes 44.
    const uint8_t source[4] = {(uint8_t)blue, (uint8_t)green, (uint8_t)red, (uint8_t)alpha};
    const RECT one = {0, 0, 1, 1};
    // Clears all 16 bytes, so bytes past the pixel size read as zero.
    std::memset(texel, 0, 16);
    if (ConvertPixelFormatBlt(texel, 16, layout, source, 4, &argb, nullptr, 0, nullptr, 0, 0, &one, 0, 0, 0,
                              0, 0, 0, 0, 0) != 0)
        return 0;
    return layout->PixelByte;
}
