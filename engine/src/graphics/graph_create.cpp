// Graph creation and picture transfer: the original image of a graph (texture
// tiles or a MEMIMG), creation from base images, transfers of base-image
// rectangles and of the draw screen into graphs, filling, the white graph.
#include "core/log.h"
#include "core/memory.h"
#include "window/window.h"
#include "graphics/graphics.h"
#include "image/baseimage.h"
#include "soft/soft.h"
#include "core/winapi.h"
#include "win/wingdi.h"

#include <cstring>
#include <new>

namespace {

// Fallback maximum texture side, used only when neither the create parameters nor GRAPHICS give a
// positive size.
constexpr int kDefaultMaxTextureSize = 4096;

// The 8 by 8 white picture: a run-length true-colour TGA of 32 bits, one run
// packet of eight 0xFFFFFFFF pixels per row, and the file footer.
const uint8_t kWhiteTga[84] = {
    0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x08, 0x00, 0x20,
    0x28, 0x87, 0xFF, 0xFF, 0xFF, 0xFF, 0x87, 0xFF, 0xFF, 0xFF, 0xFF, 0x87, 0xFF, 0xFF, 0xFF, 0xFF, 0x87,
    0xFF, 0xFF, 0xFF, 0xFF, 0x87, 0xFF, 0xFF, 0xFF, 0xFF, 0x87, 0xFF, 0xFF, 0xFF, 0xFF, 0x87, 0xFF, 0xFF,
    0xFF, 0xFF, 0x87, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x54, 0x52,
    0x55, 0x45, 0x56, 0x49, 0x53, 0x49, 0x4F, 0x4E, 0x2D, 0x58, 0x46, 0x49, 0x4C, 0x45, 0x2E, 0x00,
};

// A zero or negative size counts as unset, so the order is: the parameter's size, then
// GRAPHICS.MaxTextureSize, then kDefaultMaxTextureSize.
int MaxTextureSize(const GRAPH_CREATE_PARAM *param) {
    if (param && param->MaxTextureSize > 0) return param->MaxTextureSize;
    return GRAPHICS.MaxTextureSize > 0 ? GRAPHICS.MaxTextureSize : kDefaultMaxTextureSize;
}

// One texture tile in graph pixels: x and y place it in the graph, and w and h are the texture's
// own size, which at the right or bottom edge may reach past the graph.
struct TileRect {
    int x, y, w, h;
};

// The share of the machine a graph may take: half its physical memory, and
// seven eighths of the address space the process has left (an address-space
// limit set on the process counts there).
constexpr uint64_t kPhysicalShareDivisor = 2;
// Dividing before multiplying keeps the uint64_t product in range; for example 8 GB of free
// address space gives 1 GB times 7, a room of 7 GB.
constexpr uint64_t kAddressShareNumerator = 7, kAddressShareDivisor = 8;

// Bytes one texel of a texture colour format takes: a compressed format by
// its bits, one the table does not describe (a palette format, kept as 32-bit
// pixels) as four.
double TexelBytes(int colorFormat) {
    // A format with no table entry comes back as null and is counted as four bytes.
    const COLORDATA *data = Graphics_GetColorFormatData(colorFormat);
    if (!data) return 4.0;
    // Kinds 1 to 9 are counted by bit depth, so a 4-bit format takes 0.5 bytes a texel.
    if (data->Kind >= 1 && data->Kind <= 9) return data->ColorBitDepth / 8.0;
    return data->PixelByte > 0 ? data->PixelByte : 4.0;
}

// Bytes a graph holds on its path: every tile's texture with its levels and
// faces, the multisampled copy and depth buffer of a graph drawn into, and
// the memory copy of a Direct3D 9 managed texture; or the software image.
double GraphBytes(const GRAPH_FORMAT_DESC &desc, const GRAPH_CREATE_PARAM *param, const TileRect *tiles,
                  int tileNum, int width, int height) {
    // On the software path each row is padded up to 16 bytes: width 10 at 4 bytes is 40, padded to
    // 48, then multiplied by the height.
    if (!desc.TextureFlag) {
        // A blend graph takes one byte a pixel, a 16-bit graph two, and any other graph four.
        const int bytes = desc.BlendGraphFlag ? 1 : desc.ColorBitDepth == 16 ? 2 : 4;
        return (double)(((int64_t)width * bytes + 15) / 16 * 16) * height;
    }
    // The texel size comes from the colour format that setup later selects from the same
    // descriptor, so the estimate matches what is created.
    const double texel = TexelBytes(Graphics_SelectColorFormat(&desc));
    const int faces = desc.CubeMapFlag ? 6 : 1;
    const int levels = desc.MipMapCount > 1 ? desc.MipMapCount : 1;
    double total = 0;
    for (int t = 0; t < tileNum; t++) {
        const double first = (double)tiles[t].w * tiles[t].h;
        double pixels = 0;
        // Sums the mip chain, with each side halving but never going below 1: a 256 x 64 tile with
        // 3 levels gives 16384 + 4096 + 1024 = 21504 pixels.
        for (int64_t w = tiles[t].w, h = tiles[t].h, l = 0; l < levels; l++) {
            pixels += (double)w * h;
            w = w > 1 ? w / 2 : 1;
            h = h > 1 ? h / 2 : 1;
        }
        total += pixels * texel * faces;
        // The multisampled copy is counted only at the first level, once per sample.
        if (desc.DrawValidFlag && desc.MSSamples > 1) total += first * texel * desc.MSSamples;
        // The depth buffer is counted at four bytes a pixel whatever its bit depth; param is read
        // here, so a drawable graph needs a non-null param.
        if (desc.DrawValidFlag && param->ZBufferFlag) total += first * 4;
    }
    // A managed texture that is not drawn into is counted twice, for its memory copy.
    if (GraphicsApiKind == 1 && desc.UseManagedTextureFlag && !desc.DrawValidFlag) total *= 2;
    return total;
}

// Whether the machine can hold a graph of this many bytes; a graph it cannot
// is refused before anything is allocated, with a line in the log.
bool GraphFitsMemory(double bytes, int width, int height) {
    // dwLength must hold the structure size before GlobalMemoryStatusEx is called.
    MEMORYSTATUSEX memory{};
    memory.dwLength = sizeof memory;
    // When the function is missing or fails, no limit is known and the graph is let through.
    if (!WinAPI.GlobalMemoryStatusExFunc || !WinAPI.GlobalMemoryStatusExFunc(&memory)) return true;
    double limit = -1;
    // A limit of -1 means unknown; a known physical size sets the limit to half of it.
    if (memory.ullTotalPhys) limit = (double)(memory.ullTotalPhys / kPhysicalShareDivisor);
    if (memory.ullTotalVirtual) {
        const double room = (double)(memory.ullAvailVirtual / kAddressShareDivisor * kAddressShareNumerator);
        // The smaller of the physical share and the address-space room is the limit.
        if (limit < 0 || room < limit) limit = room;
    }
    // When both amounts are unknown, any size passes.
    if (limit < 0 || bytes <= limit) return true;
    // The log line gives the size, the needed memory and the limit, the last two in megabytes.
    Log_PrintfUTF16(u"グラフィック %d x %d に必要なメモリ %.1fMB が上限 %.1fMB を超えるため作成できません\n",
                    width, height, bytes / 1048576.0, limit / 1048576.0);
    return false;
}

// Software transparent value: the transparent colour in the image's format.
uint32_t SoftTransValue(const MEMIMG *image, uint32_t transColor) {
    // transColor is packed as 0xRRGGBB and is converted with full alpha into the image's own pixel
    // value.
    return GetColorCodeByColorData(image->Base->ColorData, (transColor >> 16) & 0xFF,
                                   (transColor >> 8) & 0xFF, transColor & 0xFF, 255);
}

// The transparent-edge bleed: a 32-bit copy in which transparent pixels get
// alpha 0 and the colour of their last visible neighbour in scan order.
int MakeBleedCopy(const BASEIMAGE *source, uint32_t transColor, BASEIMAGE *copy) {
    // The copy is ARGB8; BltBaseImage converts the source into it through a non-const local copy
    // of the source descriptor.
    if (CreateARGB8BaseImage(source->Width, source->Height, copy) != 0) return -1;
    BASEIMAGE src = *source;
    BltBaseImage(0, 0, source->Width, source->Height, 0, 0, &src, copy);
    const int w = source->Width, h = source->Height;
    const uint8_t tr = (transColor >> 16) & 0xFF, tg = (transColor >> 8) & 0xFF, tb = transColor & 0xFF;
    // One flag per pixel records which pixels were transparent before any bleeding. A pixel
    // coloured in the second pass therefore never acts as a source.
    uint8_t *isTrans = new (std::nothrow) uint8_t[(size_t)w * h];
    if (!isTrans) {
        // On this failure the copy is released, so the caller is left with nothing to free.
        ReleaseBaseImage(copy);
        return -1;
    }
    const bool hasAlpha = source->ColorData.AlphaWidth != 0;
    for (int y = 0; y < h; y++) {
        // The comparisons below treat each pixel as bytes in the order blue, green, red, alpha.
        uint8_t *row = (uint8_t *)copy->GraphData + (size_t)y * copy->Pitch;
        for (int x = 0; x < w; x++) {
            uint8_t *p = row + x * 4;
            // The key match compares colour only and ignores any alpha the source had.
            bool t = p[2] == tr && p[1] == tg && p[0] == tb;
            isTrans[(size_t)y * w + x] = t;
            if (t)
                p[3] = 0;
            else if (!hasAlpha)
                p[3] = 255;
        }
    }
    // Each visible pixel writes its colour into its transparent four-neighbours, and later writes
    // win. For a transparent pixel at (5,5), the neighbours are visited in the order (5,4), (4,5),
    // (6,5), (5,6), so the last visible one in that list gives the colour.
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            if (isTrans[(size_t)y * w + x]) continue;
            const uint8_t *p = (uint8_t *)copy->GraphData + (size_t)y * copy->Pitch + x * 4;
            const int nx[4] = {x - 1, x, x + 1, x}, ny[4] = {y, y - 1, y, y + 1};
            for (int k = 0; k < 4; k++) {
                // Bounds are checked before the flag array is indexed, so edge pixels look only at
                // neighbours inside the image.
                if (nx[k] < 0 || ny[k] < 0 || nx[k] >= w || ny[k] >= h || !isTrans[(size_t)ny[k] * w + nx[k]])
                    continue;
                uint8_t *q = (uint8_t *)copy->GraphData + (size_t)ny[k] * copy->Pitch + nx[k] * 4;
                q[0] = p[0];
                q[1] = p[1];
                q[2] = p[2];
                // Alpha stays 0, so the pixel stays transparent and only its colour changes.
                q[3] = 0;
            }
        }
    }
    delete[] isTrans;
    return 0;
}

} // namespace

// Zeroes the structure and then copies the current global creation defaults. Flags kept in
// GRAPHICS as "not" settings are stored inverted, and the depth-buffer bit depth is fixed at 16.
void Graphics_InitCreateGraphParam(GRAPH_CREATE_PARAM *p) {
    std::memset(p, 0, sizeof *p);
    p->TransColor = GRAPHICS.TransColor;
    p->ColorBitDepth = GRAPHICS.CreateColorBitDepth;
    p->AlphaTestFlag = GRAPHICS.CreateAlphaTestFlag;
    p->AlphaChFlag = GRAPHICS.CreateAlphaChFlag;
    p->UseManagedTextureFlag = !GRAPHICS.CreateNotUseManagedTexture;
    p->DrawValidFlag = GRAPHICS.CreateDrawValidFlag;
    p->DrawValidAlphaFlag = GRAPHICS.CreateDrawValidAlphaFlag;
    p->ZBufferFlag = !GRAPHICS.CreateNotUseZBuffer;
    p->ZBufferBitDepth = 16;
    p->MipMapCount = GRAPHICS.CreateMipMapCount;
    p->MaxTextureSize = GRAPHICS.CreateMaxTextureSize;
}

// Preset for a drawable graph with the key 0xFF00FF and one mip level. Anything not set here stays
// zero, so it is not managed and has no depth buffer.
void Graphics_InitCreateGraphParam_RenderTarget(GRAPH_CREATE_PARAM *p, int bitDepth, int alphaChFlag) {
    std::memset(p, 0, sizeof *p);
    p->TransColor = 0xFF00FF;
    p->ColorBitDepth = bitDepth;
    p->AlphaChFlag = alphaChFlag;
    p->DrawValidFlag = 1;
    p->DrawValidAlphaFlag = alphaChFlag;
    p->MipMapCount = 1;
    p->NotReadFlag = 1;
    p->NotUseAlphaImageLoadFlag = 1;
}

// Preset for a managed, non-drawable texture with one mip level; it has no depth buffer and is not
// drawable.
void Graphics_InitCreateGraphParam_Texture(GRAPH_CREATE_PARAM *p, int bitDepth, int alphaChFlag,
                                           int alphaTestFlag) {
    std::memset(p, 0, sizeof *p);
    p->TransColor = 0xFF00FF;
    p->ColorBitDepth = bitDepth;
    p->AlphaChFlag = alphaChFlag;
    p->AlphaTestFlag = alphaTestFlag;
    p->UseManagedTextureFlag = 1;
    p->MipMapCount = 1;
    p->NotReadFlag = 1;
    p->NotUseAlphaImageLoadFlag = 1;
}

// Splits a length into texture pieces, writes their sizes to sizes (which may be null) and returns
// their count, or -1 past GRAPH_MAX_DIVISION pieces. c is the explicit maxSize or else the default
// maximum.
int Graphics_CalcTextureDivision(int length, int *sizes, int allowSplit, int forcePow2, int maxSize) {
    const int c = maxSize > 0 ? maxSize : MaxTextureSize(nullptr);
    const bool pow2Device = GRAPHICS.TexturePow2 && !GRAPHICS.TextureNonPow2Conditional;
    // When no power of two is needed and the length fits, the result is one piece of exactly that
    // length.
    if (!forcePow2 && !pow2Device && length <= c) {
        if (sizes) sizes[0] = length;
        return 1;
    }
    // A length of 0 or 1 becomes one piece of 1.
    if (length <= 1) {
        if (sizes) sizes[0] = 1;
        return 1;
    }
    // Halving from c stops at the first step not above the length: with c 4096 and length 600, e
    // becomes 512.
    int e = c;
    while (e > 1 && length < e)
        e /= 2;
    // Splitting is chosen when doubling e would pass c, or when allowSplit is zero and either an
    // explicit maxSize was given or the length exceeds the screen width. For length 600 with c
    // 4096 and allowSplit 1, 1024 does not pass 4096, so one piece is used.
    bool split = (!allowSplit && (maxSize > 0 || length > GRAPHICS.ScreenWidth)) || 2 * e > c;
    if (!split) {
        // e below the length means rounding up to the next step (600 gives 1024); an exact match
        // stays e.
        if (sizes) sizes[0] = e < length ? 2 * e : e;
        return 1;
    }
    // Each round takes e and subtracts it. With c 4096 and length 5000: take 4096, leaving 904,
    // and e halves to 512. Take 512, leaving 392, which is over three quarters of 512, so the loop
    // stops. The last piece is then doubled, giving 4096 and 1024.
    int count = 0, remain = length;
    int local[GRAPH_MAX_DIVISION + 1];
    for (;;) {
        if (count >= GRAPH_MAX_DIVISION) return -1;
        local[count++] = e;
        remain -= e;
        if (remain <= 0) break;
        // This early stop applies only while e is below c; it leaves a remainder that the doubling
        // below covers.
        if (remain > e * 3 / 4 && e < c) break;
        while (remain < e && e > 1)
            e /= 2;
    }
    // Only the three-quarters stop leaves a positive remainder; the other exit leaves it at zero
    // or below.
    if (remain > 0) local[count - 1] *= 2;
    if (sizes) std::memcpy(sizes, local, sizeof(int) * count);
    return count;
}

// Builds a graph's original image. The format descriptor comes first, then tiling, then the memory
// check and a single allocation. After that come either the device textures or a memory image, and
// finally the draw tiles. textureFlag is ignored, because the descriptor decides whether the graph
// is a texture; param must be non-null.
int Graphics_SetupGraphOrigImage(const GRAPH_CREATE_PARAM *param, int handle, int width, int height,
                                 int textureFlag, int alphaFlag, int paletteFlag, int paletteBitDepth,
                                 int compressedKind, int mipRequest, ASYNCLOAD_ITEM *current) {
    (void)textureFlag;
    GRAPH_HANDLE_DATA *graph = Graphics_GetGraphData(handle, 1);
    if (!graph || width <= 0 || height <= 0) return -1;
    GRAPH_FORMAT_DESC desc;
    Graphics_BuildFormatDesc(&desc, param, width, height, alphaFlag, paletteFlag, paletteBitDepth,
                             compressedKind, mipRequest);

    TileRect tiles[GRAPH_MAX_TILES];
    int tileNum = 0;
    if (desc.TextureFlag) {
        int xs[GRAPH_MAX_DIVISION], ys[GRAPH_MAX_DIVISION];
        // Width and height are divided independently, with splitting allowed and the parameter's
        // texture-size limit.
        int nx = Graphics_CalcTextureDivision(width, xs, 1, 0, param->MaxTextureSize);
        int ny = Graphics_CalcTextureDivision(height, ys, 1, 0, param->MaxTextureSize);
        // The grid is nx times ny tiles and must fit GRAPH_MAX_TILES.
        if (nx <= 0 || ny <= 0 || nx * ny > GRAPH_MAX_TILES) {
            Log_PrintfUTF16(u"グラフィック %d x %d はテクスチャの分割数の上限を超えるため作成できません\n",
                            width, height);
            return -1;
        }
        int y = 0;
        // Tiles are stored row by row, with x and y built up from the piece sizes, so the last
        // column and row may extend past the graph.
        for (int j = 0; j < ny; y += ys[j], j++) {
            int x = 0;
            for (int i = 0; i < nx; x += xs[i], i++)
                tiles[tileNum++] = TileRect{x, y, xs[i], ys[j]};
        }
        // On a device that takes only square textures, each non-square tile shrinks to its shorter
        // side and squares are appended along the rest. A 512 x 128 tile at (0,0) keeps 128 x 128
        // and gains squares at x 128, 256 and 384; the count uses truncating division.
        if (GRAPHICS.TextureSquareOnly) {
            int base = tileNum;
            // base is fixed, so the squares appended in this loop are not visited again.
            for (int t = 0; t < base; t++) {
                TileRect &r = tiles[t];
                if (r.w == r.h) continue;
                int side = r.w < r.h ? r.w : r.h;
                int extra = (r.w > r.h ? r.w : r.h) / side - 1;
                if (tileNum + extra > GRAPH_MAX_TILES) {
                    Log_PrintfUTF16(
                        u"グラフィック %d x %d はテクスチャの分割数の上限を超えるため作成できません\n", width,
                        height);
                    return -1;
                }
                for (int k = 1; k <= extra; k++)
                    tiles[tileNum++] = r.w > r.h ? TileRect{r.x + side * k, r.y, side, side}
                                                 : TileRect{r.x, r.y + side * k, side, side};
                r.w = r.h = side;
            }
        }
    }

    // An oversized graph is refused here, before any handle data is allocated.
    if (!GraphFitsMemory(GraphBytes(desc, param, tiles, tileNum, width, height), width, height)) return -1;

    // One zeroed block holds the header, the tile array, and then one backend texture record of
    // GRAPH_BACKEND_TEXTURE_BYTES per tile.
    size_t size =
        sizeof(GRAPH_ORIG_IMAGE) + (size_t)tileNum * (sizeof(GRAPH_ORIG_TILE) + GRAPH_BACKEND_TEXTURE_BYTES);
    GRAPH_ORIG_IMAGE *orig = (GRAPH_ORIG_IMAGE *)DR_CALLOC(size);
    if (!orig) {
        Log_WriteUTF16(u"グラフィックのオリジナル画像データ保存用メモリの確保に失敗しました\n");
        return -1;
    }
    graph->OrigImage = orig;
    orig->FormatDesc = desc;
    orig->PlainChannelNum = Graphics_PlainChannelNum(param, alphaFlag);
    orig->TransColor = param->TransColor;
    graph->KeepOnDeleteAll = param->KeepOnDeleteAll;
    orig->Width = graph->Width = width;
    orig->Height = graph->Height = height;
    graph->OrigX = graph->OrigY = 0;
    // The original image starts with one reference, held by this graph.
    orig->RefCount = 1;

    if (desc.TextureFlag) {
        orig->ColorFormat = Graphics_SelectColorFormat(&desc);
        orig->TileNum = tileNum;
        orig->MipMapCount = desc.MipMapCount;
        // Tiles point just after the header, and each tile's texture record points into the area
        // after the tile array.
        orig->Tiles = (GRAPH_ORIG_TILE *)(orig + 1);
        uint8_t *records = (uint8_t *)(orig->Tiles + tileNum);
        for (int t = 0; t < tileNum; t++) {
            GRAPH_ORIG_TILE &tile = orig->Tiles[t];
            tile.Texture.Any = records + (size_t)t * GRAPH_BACKEND_TEXTURE_BYTES;
            tile.X = tiles[t].x;
            tile.Y = tiles[t].y;
            tile.TextureWidth = tiles[t].w;
            tile.TextureHeight = tiles[t].h;
            // Used sizes are clipped to the graph: width 600 with a 1024-wide tile at x 0 gives
            // 600.
            tile.UsedWidth = tiles[t].w < width - tiles[t].x ? tiles[t].w : width - tiles[t].x;
            tile.UsedHeight = tiles[t].h < height - tiles[t].y ? tiles[t].h : height - tiles[t].y;
        }
        if (desc.DrawValidFlag && param->ZBufferFlag) {
            orig->ZBufferFlag = 1;
            // Bit depth 24 maps to index 1, 32 to index 2, and any other value to 0.
            orig->ZBufferBitDepthIndex = param->ZBufferBitDepth == 24   ? 1
                                         : param->ZBufferBitDepth == 32 ? 2
                                                                        : 0;
        }
        // A non-null async item is passed only as a flag.
        if (Graphics_Hardware_GraphTexture_Create(orig, current != nullptr) != 0) return -1;
    } else if (!desc.BlendGraphFlag) {
        const bool is16 = desc.ColorBitDepth == 16;
        // Offsets from the 32-bit alpha soft format: one less without alpha and two less for 16
        // bits, so 16-bit without alpha is three below.
        orig->ColorFormat = GRAPHICS_COLOR_FORMAT_SOFT_32_ALPHA - (desc.AlphaChFlag ? 0 : 1) - (is16 ? 2 : 0);
        if (MemImg_Create(&orig->SoftImage, width, height, -1, 0, is16 ? 0 : 1, desc.UsePaletteFlag,
                          desc.AlphaChFlag, 0, nullptr) != 0) {
            Log_WriteUTF16(u"メモリイメージの作成に失敗しました\n");
            return -1;
        }
        // A palette image takes the key 0xFFFF; any other image takes the key colour converted
        // into its own format.
        orig->SoftImage.Base->TransColor =
            desc.UsePaletteFlag ? 0xFFFF : SoftTransValue(&orig->SoftImage, param->TransColor);
    } else {
        // A blend graph is always the 32-bit alpha soft format with key 0.
        orig->ColorFormat = GRAPHICS_COLOR_FORMAT_SOFT_32_ALPHA;
        if (MemImg_Create(&orig->SoftImage, width, height, -1, 0, 2, 0, 0, 0, nullptr) != 0) {
            Log_WriteUTF16(u"ブレンド画像用メモリイメージの作成に失敗しました\n");
            return -1;
        }
        orig->SoftImage.Base->TransColor = 0;
    }
    // The draw tiles are built last, from the completed original image.
    return Graphics_SetupDrawTiles(graph);
}

// Derives creation inputs from a base image's format and hands them to
// Graphics_SetupGraphOrigImage. A separate alpha image must match the colour image's size, and
// param is copied, so the caller's parameters stay unchanged.
int Graphics_Image_SetupGraphForBaseImage(const GRAPH_CREATE_PARAM *param, int handle, const BASEIMAGE *color,
                                          const BASEIMAGE *alpha, int textureFlag, ASYNCLOAD_ITEM *current) {
    if (!GRAPHICS.Initialized) return -1;
    // Only a synchronous call waits for the window to become active.
    if (!current) Window_WaitUntilActive();
    if (alpha && (alpha->Width != color->Width || alpha->Height != color->Height)) return -1;
    GRAPH_CREATE_PARAM p = *param;
    // Six data sets make a cube map.
    if (color->GraphDataCount == 6) p.CubeMapFlag = 1;
    int paletteFlag = 0, paletteBits = 0;
    // An 8-bit palette is assumed only for one-byte pixels with no alpha, no channels, kind 0 and
    // no separate alpha image.
    if (color->ColorData.PixelByte == 1 && color->ColorData.AlphaWidth == 0 && !alpha &&
        color->ColorData.ChannelNum == 0 && color->ColorData.Kind == 0) {
        paletteFlag = 1;
        paletteBits = 8;
    }
    // Channel formats set the float and channel count on the drawable fields for a drawable graph,
    // and on the plain fields otherwise.
    if (color->ColorData.ChannelNum != 0 && color->ColorData.ChannelBitDepth != 0) {
        p.ChannelBitDepth = color->ColorData.ChannelBitDepth;
        if (p.DrawValidFlag) {
            p.DrawValidFloatFlag = color->ColorData.FloatTypeFlag;
            p.DrawValidChannelNum = color->ColorData.ChannelNum;
        } else {
            p.FloatTypeFlag = color->ColorData.FloatTypeFlag;
            p.ChannelNum = color->ColorData.ChannelNum;
        }
    }
    int hasAlpha = (ColorData_HasAlpha(&color->ColorData) || alpha) ? 1 : 0;
    // A base image with no mip count asks for -1 levels.
    return Graphics_SetupGraphOrigImage(&p, handle, color->Width, color->Height, textureFlag, hasAlpha,
                                        paletteFlag, paletteBits, color->ColorData.Kind,
                                        color->MipMapCount > 0 ? color->MipMapCount : -1, current);
}

// Creates or refills a graph from base images. A refill needs an existing graph of the same size.
// The colour data masks are computed in place on the images passed in.
int CreateGraphFromBaseImage_Core(const GRAPH_LOAD_SETTINGS *s, int reCreateFlag, int handle,
                                  BASEIMAGE *color, BASEIMAGE *alpha, int textureFlag,
                                  ASYNCLOAD_ITEM *current) {
    GRAPH_CREATE_PARAM param = s->CreateParam;
    BASEIMAGE bleed{};
    bool bleedMade = false;
    // The bleed copy is made only on first creation, with the key colour in use and an
    // uncompressed kind-0 image. If it fails, the original image is used unchanged.
    if (!reCreateFlag && s->UseTransColorGraphCreateFlag && !s->NotUseTransColor &&
        color->ColorData.Kind == 0) {
        if (MakeBleedCopy(color, param.TransColor, &bleed) == 0) {
            bleedMade = true;
            color = &bleed;
        }
    }
    CalcColorDataNoUseMask(&color->ColorData);
    if (alpha) CalcColorDataNoUseMask(&alpha->ColorData);
    int result;
    // Reads the pixel at (0,0) as the key colour, packed as r << 16 | g << 8 | b; if the read
    // fails, the key stays as it was.
    auto leftUp = [&](GRAPH_ORIG_IMAGE *orig) {
        int r, g, b, a;
        if (GetPixelBaseImage(color, 0, 0, &r, &g, &b, &a) == 0)
            orig->TransColor = (uint32_t)(r << 16 | g << 8 | b);
    };
    if (reCreateFlag) {
        GRAPH_HANDLE_DATA *graph = Graphics_GetGraphData(handle, 1);
        if (!graph || graph->Width != color->Width || graph->Height != color->Height ||
            (alpha && (alpha->Width != color->Width || alpha->Height != color->Height))) {
            result = -1;
        } else {
            // On a refill the left-up colour replaces the key already stored in the original
            // image.
            if (s->LeftUpColorIsTransColorFlag) leftUp(graph->OrigImage);
            // A refill that does not reach the device is a failure, not an
            // empty graph reported as done.
            result = Graphics_Image_BltBaseImageToGraphAt(color, alpha, 0, 0, handle, !s->NotUseTransColor,
                                                          current);
        }
    } else {
        // On first creation the left-up colour goes into the parameters before setup, so the
        // created image's key uses it.
        if (s->LeftUpColorIsTransColorFlag) {
            int r, g, b, a;
            if (GetPixelBaseImage(color, 0, 0, &r, &g, &b, &a) == 0)
                param.TransColor = (uint32_t)(r << 16 | g << 8 | b);
        }
        result = Graphics_Image_SetupGraphForBaseImage(&param, handle, color, alpha, textureFlag, current);
        // The picture is filled only after setup succeeds.
        if (result == 0)
            result = Graphics_Image_BltBaseImageToGraphAt(color, alpha, 0, 0, handle, !s->NotUseTransColor,
                                                          current);
    }
    // The bleed copy is released on every path once it has been made.
    if (bleedMade) ReleaseBaseImage(&bleed);
    return result;
}

// Copies a rectangle of base images into a graph at a destination point. An empty rectangle
// returns 0 and does nothing. A cube-map graph needs six data sets and any other graph must not
// have them.
int Graphics_Image_BltBaseImageToGraph(const RECT *srcRect, int destX, int destY, int handle,
                                       const BASEIMAGE *colorImage, const BASEIMAGE *alphaImage,
                                       int blendImageFlag, int transFlag, int relativeToOrigFlag,
                                       ASYNCLOAD_ITEM *current) {
    if (!GRAPHICS.Initialized) return -1;
    GRAPH_HANDLE_DATA *graph = Graphics_GetGraphData(handle, current != nullptr);
    if (!graph || !graph->OrigImage) return -1;
    if (srcRect->right - srcRect->left < 1 || srcRect->bottom - srcRect->top < 1) return 0;
    GRAPH_ORIG_IMAGE *orig = graph->OrigImage;
    // The base image descriptors are copied, so decompression replaces only the copies' pixel data
    // and the caller's images stay as given.
    BASEIMAGE color = *colorImage, alpha{};
    if (alphaImage) alpha = *alphaImage;
    bool isCube = orig->FormatDesc.CubeMapFlag != 0;
    if (isCube != (color.GraphDataCount == 6)) return -1;
    // The source rectangle must lie inside the picture: nothing clips it later.
    if (srcRect->left < 0 || srcRect->top < 0 || srcRect->right > color.Width ||
        srcRect->bottom > color.Height)
        return -1;
    int convertColor = 0, convertAlpha = 0;
    if (orig->FormatDesc.TextureFlag) {
        Graphics_Hardware_CheckDXTNeedsConversion(orig, color.ColorData.Kind, &convertColor,
                                                  alphaImage ? alpha.ColorData.Kind : -1, &convertAlpha);
    } else {
        // A software graph decompresses kinds 1 to 5; a texture graph asks the hardware layer
        // which ones it must decompress.
        convertColor = color.ColorData.Kind >= 1 && color.ColorData.Kind <= 5;
        convertAlpha = alphaImage && alpha.ColorData.Kind >= 1 && alpha.ColorData.Kind <= 5;
    }
    bool freeColor = false, freeAlpha = false;
    if (convertColor) {
        if (DecompressDXTBaseImage(&color, 0) != 0) {
            Log_WriteUTF16(u"標準イメージ用のメモリ確保に失敗しました\n");
            return -1;
        }
        freeColor = true;
    }
    if (convertAlpha) {
        if (DecompressDXTBaseImage(&alpha, 0) != 0) {
            // When alpha decompression fails, an already decompressed colour copy is released
            // before returning.
            if (freeColor) ReleaseBaseImage(&color);
            Log_WriteUTF16(u"標準イメージ用のメモリ確保に失敗しました\n");
            return -1;
        }
        freeAlpha = true;
    }
    int result = 0;
    if (orig->FormatDesc.TextureFlag) {
        result = Graphics_Hardware_BltBmpOrBaseImageToGraph3(
            srcRect, destX, destY, handle, &color, alphaImage ? &alpha : nullptr, blendImageFlag, transFlag,
            relativeToOrigFlag, current != nullptr);
    } else {
        // The software path rejects a destination point outside the image, then clips the width
        // and height to its right and bottom edges.
        int w = srcRect->right - srcRect->left, h = srcRect->bottom - srcRect->top;
        MEMIMG *dest = relativeToOrigFlag ? &orig->SoftImage : &graph->SoftImage;
        if (destX < 0 || destY < 0 || destX >= dest->Width || destY >= dest->Height) {
            result = -1;
        } else {
            if (destX + w > dest->Width) w = dest->Width - destX;
            if (destY + h > dest->Height) h = dest->Height - destY;
            // A non-relative position is shifted by the graph's origin in the original image:
            // destX 10 with OrigX 32 writes at 42.
            int x = relativeToOrigFlag ? destX : graph->OrigX + destX;
            int y = relativeToOrigFlag ? destY : graph->OrigY + destY;
            result = MemImg_BltBaseImage(&color, alphaImage ? &alpha : nullptr, &orig->SoftImage,
                                         srcRect->left, srcRect->top, w, h, x, y, transFlag) == 0
                         ? 0
                         : -1;
        }
    }
    if (freeColor) ReleaseBaseImage(&color);
    if (freeAlpha) ReleaseBaseImage(&alpha);
    return result;
}

// Fills the whole graph from a source point. The rectangle is as big as the graph and is clipped
// only to the image's right and bottom: a 100 x 100 graph from an 80 x 120 image at (0,0) copies
// 80 x 100.
int Graphics_Image_BltBaseImageToGraphAt(const BASEIMAGE *color, const BASEIMAGE *alpha, int srcX, int srcY,
                                         int handle, int transFlag, ASYNCLOAD_ITEM *current) {
    GRAPH_HANDLE_DATA *graph = Graphics_GetGraphData(handle, current != nullptr);
    if (!graph) return -1;
    graph->SourceX = srcX;
    graph->SourceY = srcY;
    RECT rect{srcX, srcY, srcX + graph->Width, srcY + graph->Height};
    if (rect.right > color->Width) rect.right = color->Width;
    if (rect.bottom > color->Height) rect.bottom = color->Height;
    // Whether the transfer is a blend image comes from the graph's format, and the destination is
    // graph-relative.
    return Graphics_Image_BltBaseImageToGraph(&rect, 0, 0, handle, color, alpha,
                                              graph->OrigImage->FormatDesc.BlendGraphFlag, transFlag, 0,
                                              current);
}

// SourceX and SourceY record where the graph's origin falls in the source: rectangle left 50 with
// destX 10 gives 40.
int BltBaseImageRectToGraphPos(const BASEIMAGE *color, const BASEIMAGE *alpha, const RECT *srcRect, int destX,
                               int destY, int handle, int transFlag, ASYNCLOAD_ITEM *current) {
    GRAPH_HANDLE_DATA *graph = Graphics_GetGraphData(handle, current != nullptr);
    if (!graph) return -1;
    graph->SourceX = srcRect->left - destX;
    graph->SourceY = srcRect->top - destY;
    return Graphics_Image_BltBaseImageToGraph(srcRect, destX, destY, handle, color, alpha,
                                              graph->OrigImage->FormatDesc.BlendGraphFlag, transFlag, 0,
                                              current);
}

namespace {
// Intersects a destination rectangle at (x, y) with a tile rectangle. It returns the overlap in
// texture coordinates, offset by texX and texY, and the matching source rectangle.
int ClipToRect(int rx, int ry, int rw, int rh, int texX, int texY, int srcX, int srcY, int width, int height,
               int x, int y, RECT *textureRect, RECT *srcRect) {
    int left = x > rx ? x : rx, top = y > ry ? y : ry;
    int right = x + width < rx + rw ? x + width : rx + rw;
    int bottom = y + height < ry + rh ? y + height : ry + rh;
    // With no overlap it returns -1 and leaves both outputs untouched.
    if (left >= right || top >= bottom) return -1;
    *textureRect = RECT{left - rx + texX, top - ry + texY, right - rx + texX, bottom - ry + texY};
    *srcRect = RECT{left - x + srcX, top - y + srcY, right - x + srcX, bottom - y + srcY};
    return 0;
}
} // namespace

int Graphics_Image_ClipRectToGraphTile(const GRAPH_DRAW_TILE *tile, int srcX, int srcY, int width, int height,
                                       int x, int y, RECT *textureRect, RECT *srcRect) {
    return ClipToRect(tile->X, tile->Y, tile->Width, tile->Height, tile->TextureX, tile->TextureY, srcX, srcY,
                      width, height, x, y, textureRect, srcRect);
}

int Graphics_Image_ClipRectToOrigTile(const GRAPH_ORIG_TILE *tile, int srcX, int srcY, int width, int height,
                                      int x, int y, RECT *textureRect, RECT *srcRect) {
    // Original tiles clip to their used size, so the padding past the graph's edge is never
    // written; their texture offset is 0.
    return ClipToRect(tile->X, tile->Y, tile->UsedWidth, tile->UsedHeight, 0, 0, srcX, srcY, width, height, x,
                      y, textureRect, srcRect);
}

// Copies a rectangle of a drawable graph, or of the draw screen when srcHandle is no graph, into a
// graph. Nothing is clipped: a rectangle outside either picture is refused with -1.
int Graphics_CopyDrawScreenRectToGraph(int srcHandle, int srcSurface, int x1, int y1, int x2, int y2,
                                       int destX, int destY, int destHandle) {
    GRAPH_HANDLE_DATA *dest = Graphics_GetGraphData(destHandle, 0);
    if (!dest) return -1;
    GRAPH_HANDLE_DATA *src = Graphics_GetGraphData(srcHandle, 0);
    // When srcHandle is not a graph, the source bounds are the draw screen size.
    int sw = src ? src->Width : GRAPHICS.DrawSizeX, sh = src ? src->Height : GRAPHICS.DrawSizeY;
    if (x1 < 0 || x1 >= x2 || y1 < 0 || y1 >= y2 || x2 > sw || y2 > sh) return -1;
    if (destX < 0 || destY < 0 || destX + (x2 - x1) > dest->Width || destY + (y2 - y1) > dest->Height)
        return -1;
    if (GRAPHICS.HardwareInUse)
        return Graphics_Hardware_CopyDrawScreenToGraph(dest, src, srcHandle, srcSurface, x1, y1, x2, y2,
                                                       destX, destY);
    // The software path copies from the source graph's image, or from the main screen image when
    // there is no source graph.
    const MEMIMG *from = src ? &src->SoftImage : &GRAPHICS.MainScreenImage;
    if (!MemImg_IsInitialized(from) || !MemImg_IsInitialized(&dest->SoftImage)) return -1;
    RECT rect{x1, y1, x2, y2};
    MemImg_BltRect(&dest->SoftImage, from, &rect, destX, destY);
    return 0;
}

// Fills a whole graph with one colour, each component clamped to 0 to 255.
int Graphics_FillGraph(int handle, int red, int green, int blue, int alpha) {
    GRAPH_HANDLE_DATA *graph = Graphics_GetGraphData(handle, 1);
    if (!graph || !graph->OrigImage) return -1;
    auto clamp = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
    red = clamp(red);
    green = clamp(green);
    blue = clamp(blue);
    alpha = clamp(alpha);
    if (!Graphics_IsTextureGraph(graph)) {
        if (!MemImg_IsInitialized(&graph->SoftImage)) return -1;
        uint32_t value = GetColorCodeByColorData(graph->SoftImage.Base->ColorData, red, green, blue, alpha);
        // The box fill draws into no image with alpha; such a graph takes the
        // value itself, alpha included, as a device fills its texture.
        if (graph->SoftImage.Base->AlphaFlag)
            MemImg_FillRectValue(&graph->SoftImage, nullptr, value);
        else
            MemImg_FillBox(&graph->SoftImage, nullptr, value);
        return 0;
    }
    // A hardware result of 2 falls back to a filled ARGB8 image the size of the graph. That image
    // goes through BltBmpOrBaseImageToGraph, which also records it as restore data; any other
    // result is returned as it is.
    int result = Graphics_Hardware_FillGraph(handle, red, green, blue, alpha);
    if (result != 2) return result;
    BASEIMAGE image;
    if (CreateARGB8BaseImage(graph->Width, graph->Height, &image) != 0) return -1;
    FillBaseImage(&image, red, green, blue, alpha);
    result = BltBmpOrBaseImageToGraph(nullptr, nullptr, nullptr, 0, &image, nullptr, 0, 0, handle);
    ReleaseBaseImage(&image);
    return result;
}

int FillGraph(int graph, int red, int green, int blue, int alpha) {
    // The handle is checked with flag 0 before the fill looks it up with flag 1.
    if (!Graphics_GetGraphData(graph, 0)) return -1;
    return Graphics_FillGraph(graph, red, green, blue, alpha);
}

int Graphics_GetWhiteTextureGraph(void) {
    // Only a handle of 1 or more counts as made, so a failed attempt, stored as -1, is retried on
    // the next call.
    if (GRAPHICS.WhiteTextureHandle >= 1) return GRAPHICS.WhiteTextureHandle;
    GRAPH_LOAD_SETTINGS settings;
    Graphics_InitLoadSettings(&settings);
    // A 16-bit texture with an alpha channel and no alpha test, loaded from the embedded picture.
    Graphics_InitCreateGraphParam_Texture(&settings.CreateParam, 16, 1, 0);
    settings.CreateParam.TransColor = 0xFF00FF;
    int handle = CreateGraphFromMemImage_UseSettings(&settings, 0, -1, kWhiteTga, sizeof kWhiteTga, nullptr,
                                                     0, 1, 0, 0, nullptr);
    GRAPHICS.WhiteTextureHandle = handle < 0 ? -1 : handle;
    if (handle >= 0) {
        Handle_SetDeleteFlagPointer(handle, &GRAPHICS.WhiteTextureHandle);
        // The white graph is marked as not restorable.
        SetGraphNonRestorableFlag(handle, 1);
    }
    return GRAPHICS.WhiteTextureHandle;
}

namespace {

// The arguments of a queued blank graph, copied out of the item before use.
struct BLANK_GRAPH_REQUEST {
    GRAPH_CREATE_PARAM Param;
    int Handle, Width, Height, TextureFlag, PaletteFlag, PaletteBitDepth, AlphaFlag;
};

// Writes the parameter block and then the seven integers, and returns the final offset. Called
// with a null item, it gives the size to allocate. The order must match what the callback reads.
int PutBlankGraphRequest(ASYNCLOAD_ITEM *item, const BLANK_GRAPH_REQUEST *r) {
    int offset = 0;
    if (ASyncLoad_PutBlock(item, &offset, &r->Param, sizeof r->Param) != 0) return -1;
    const int values[] = {r->Handle,      r->Width,           r->Height,   r->TextureFlag,
                          r->PaletteFlag, r->PaletteBitDepth, r->AlphaFlag};
    for (int v : values)
        ASyncLoad_PutInt(item, &offset, v);
    return offset;
}

} // namespace

// Reads the request back in the order it was written, builds the graph with this item as the
// current load, and ends the handle's async load. Failure is reported as a non-zero result.
void Graphics_CreateBlankGraph_ASyncCallback(ASYNCLOAD_ITEM *item) {
    BLANK_GRAPH_REQUEST r;
    int offset = 0, size = 0;
    std::memcpy(&r.Param, ASyncLoad_GetBlock(item->Data, &offset, &size), sizeof r.Param);
    int *values[] = {&r.Handle,      &r.Width,           &r.Height,   &r.TextureFlag,
                     &r.PaletteFlag, &r.PaletteBitDepth, &r.AlphaFlag};
    for (int *v : values)
        *v = ASyncLoad_GetInt(item->Data, &offset);
    int result = Graphics_SetupGraphOrigImage(&r.Param, r.Handle, r.Width, r.Height, r.TextureFlag,
                                              r.AlphaFlag, r.PaletteFlag, r.PaletteBitDepth, 0, -1, item);
    Handle_EndASyncLoad(r.Handle, result != 0);
}

// Creates an empty graph, either right away or by queueing a request that the callback completes.
// The alpha flag comes from the parameters.
int CreateBlankGraph_UseParam(const GRAPH_CREATE_PARAM *param, int width, int height, int textureFlag,
                              int paletteFlag, int paletteBitDepth, int asyncFlag, ASYNCLOAD_ITEM *current) {
    if (!param || width <= 0 || height <= 0) return -1;
    if (!current) Window_WaitUntilActive();
    int handle = Handle_Create(DR_HANDLE_TYPE_GRAPH, current != nullptr, -1);
    if (handle == -1) return -1;
    if (asyncFlag && !current) {
        BLANK_GRAPH_REQUEST r{*param,      handle,      width,           height,
                              textureFlag, paletteFlag, paletteBitDepth, param->AlphaChFlag};
        // Two passes over the request: one to measure its size and one to write it into the
        // allocated item.
        int size = PutBlankGraphRequest(nullptr, &r);
        ASYNCLOAD_ITEM *item = size > 0 ? ASyncLoad_AllocItem(size) : nullptr;
        if (item) {
            item->ProcessFunction = Graphics_CreateBlankGraph_ASyncCallback;
            PutBlankGraphRequest(item, &r);
            // The item is queued and the handle's async count raised under the graph handles'
            // critical section.
            CRITICALSECTION_LOCK(&HandleManageArray[DR_HANDLE_TYPE_GRAPH].CriticalSection);
            int slot = ASyncLoad_AddItem(item);
            if (slot >= 0) Handle_IncrementASyncCount(handle, slot);
            CriticalSection_Unlock(&HandleManageArray[DR_HANDLE_TYPE_GRAPH].CriticalSection);
            if (slot >= 0) return handle;
            // When queueing fails, the item is freed and the handle deleted, so nothing of the
            // request remains.
            DR_FREE(item);
        }
        Handle_Delete(handle);
        return -1;
    }
    if (Graphics_SetupGraphOrigImage(param, handle, width, height, textureFlag, param->AlphaChFlag,
                                     paletteFlag, paletteBitDepth, 0, -1, current) != 0) {
        // Inside an async load, a failure ends the handle's load rather than deleting the handle.
        if (current)
            Handle_EndASyncLoad(handle, 1);
        else
            Handle_Delete(handle);
        return -1;
    }
    // A successful build inside an async load lowers the handle's async count.
    if (current) Handle_DecrementASyncCount(handle);
    return handle;
}

// Fills a graph from either bitmaps or base images and then records the sources as restore data.
// In bitmap mode the base image arguments are ignored.
int BltBmpOrBaseImageToGraph(const COLORDATA *bmpColorData, HBITMAP rgbBmp, HBITMAP alphaBmp, int bmpFlag,
                             const BASEIMAGE *rgbImage, const BASEIMAGE *alphaImage, int srcX, int srcY,
                             int handle) {
    if (!GRAPHICS.Initialized) return -1;
    BASEIMAGE color{}, alpha{};
    const BASEIMAGE *colorSource = rgbImage, *alphaSource = alphaImage;
    if (bmpFlag) {
        // A bitmap is described as a base image over its own bits.
        auto describe = [&](HBITMAP bitmap, BASEIMAGE *out) {
            BITMAP info{};
            // Only a bitmap with its own bits, and only when colour data is given, can be
            // described; anything else fails with -1.
            if (!bitmap || !bmpColorData || GetObjectW(bitmap, sizeof info, &info) == 0 || !info.bmBits)
                return false;
            out->ColorData = *bmpColorData;
            out->Width = info.bmWidth;
            // A negative height is made positive, keeping the row count.
            out->Height = info.bmHeight < 0 ? -info.bmHeight : info.bmHeight;
            // Rows are padded to four bytes: 30 pixels at 24 bits is 720 bits, which rounds to 92
            // bytes.
            out->Pitch = (int)(((int64_t)info.bmWidth * info.bmBitsPixel + 31) / 32 * 4);
            out->GraphData = info.bmBits;
            return true;
        };
        if (!describe(rgbBmp, &color)) return -1;
        colorSource = &color;
        alphaSource = nullptr;
        if (alphaBmp) {
            if (!describe(alphaBmp, &alpha)) return -1;
            alphaSource = &alpha;
        }
    }
    if (!colorSource) return -1;
    if (Graphics_Image_BltBaseImageToGraphAt(colorSource, alphaSource, srcX, srcY, handle,
                                             !GRAPHICS.NotUseTransColor, nullptr) != 0)
        return -1;
    return Graphics_SetRestoreInfo(GRAPHICS.NotGraphBaseDataBackupFlag, handle, nullptr, nullptr, 0, nullptr,
                                   0, colorSource, alphaSource, 0, 0, -1, nullptr);
}

// A graph from the global defaults, created at once; it is a texture unless notUse3DFlag is set.
int MakeGraph(int width, int height, int notUse3DFlag) {
    if (width <= 0 || height <= 0) return -1;
    GRAPH_CREATE_PARAM param;
    Graphics_InitCreateGraphParam(&param);
    return CreateBlankGraph_UseParam(&param, width, height, !notUse3DFlag, 0, 0, 0, nullptr);
}

// A drawable graph at the screen's colour depth, created at once.
int MakeScreen(int width, int height, int useAlphaChannel) {
    if (width <= 0 || height <= 0) return -1;
    GRAPH_CREATE_PARAM param;
    Graphics_InitCreateGraphParam_RenderTarget(&param, GRAPHICS.ScreenColorBits, useAlphaChannel);
    return CreateBlankGraph_UseParam(&param, width, height, 1, 0, 0, 0, nullptr);
}

// Creates a graph from base images under a new handle, deleting the handle if creation fails.
int CreateGraphFromBaseImage(const BASEIMAGE *colorImage, const BASEIMAGE *alphaImage, int textureFlag) {
    if (!colorImage) return -1;
    GRAPH_LOAD_SETTINGS settings;
    Graphics_InitLoadSettings(&settings);
    // Keeps no restore information.
    settings.NotGraphBaseDataBackupFlag = 1;
    int handle = Handle_Create(DR_HANDLE_TYPE_GRAPH, 0, -1);
    if (handle == -1) return -1;
    // The descriptors are copied, so the core's mask calculation and bleed swap change only these
    // copies and not the caller's structures.
    BASEIMAGE color = *colorImage, alpha{};
    if (alphaImage) alpha = *alphaImage;
    if (CreateGraphFromBaseImage_Core(&settings, 0, handle, &color, alphaImage ? &alpha : nullptr,
                                      textureFlag, nullptr) != 0) {
        Handle_Delete(handle);
        return -1;
    }
    return handle;
}

int BltDrawValidGraph(int srcGraph, int x1, int y1, int x2, int y2, int destX, int destY, int destGraph) {
    if (!Graphics_GetGraphData(srcGraph, 0)) return -1;
    // Copies from the graph's first surface.
    return Graphics_CopyDrawScreenRectToGraph(srcGraph, 0, x1, y1, x2, y2, destX, destY, destGraph);
}

int GetDrawScreenGraph(int x1, int y1, int x2, int y2, int graph) {
    // Copies from the current first target screen and its surface into the graph's top-left
    // corner.
    return Graphics_CopyDrawScreenRectToGraph(GRAPHICS.TargetScreen[0], GRAPHICS.TargetScreenSurface[0], x1,
                                              y1, x2, y2, 0, 0, graph);
}
