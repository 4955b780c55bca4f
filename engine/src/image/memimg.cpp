// Software images: creation, views, release, formats, fills, blits, the
// renderer's draw settings and the blend tables.
#include "image/memimg.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "core/memory.h"
#include "image/baseimage.h"

MEMIMG_DRAW_STATE MEMIMG_DRAW = {0, {0, 0, 0, 0}, 0, 255, 0xFFFFFF};

int32_t MemImg_Mul255Table[256][256];
// Column j holds the signed difference j - 255, so columns 0..510 cover -255..255; column 511 is
// never written and stays zero.
int32_t MemImg_ParamMulTable[256][512];
uint8_t MemImg_Lerp63Table[64][64][64];
uint8_t MemImg_BlendGraphBorderTable[256];

namespace {

// Cuts `r` to [0, width) x [0, height); false when nothing is left.
bool ClipTo(RECT *r, int width, int height) {
    r->left = std::max<LONG>(r->left, 0);
    r->top = std::max<LONG>(r->top, 0);
    r->right = std::min<LONG>(r->right, width);
    r->bottom = std::min<LONG>(r->bottom, height);
    return r->left < r->right && r->top < r->bottom;
}

} // namespace

// Returns a pointer to one of ten shared records, so every image of the same kind points at the
// same COLORDATA. Formats 2 and 3 ignore both flags, and any other format outside 0..1 gives null.
COLORDATA *MemImg_GetColorData(int format, int alphaFlag, int paletteFlag) {
    struct Records {
        COLORDATA Rgb[2][2][2]; // [format][alpha][palette]
        COLORDATA Single[2];    // formats 2 and 3
    };
    // Built once, before any thread can read it (a function-local static).
    static Records *records = [] {
        static Records r;
        for (int f = 0; f < 2; f++) {
            // Format 1 uses 8-bit channels in a 32-bit pixel and format 0 uses 5-6-5 masks. With
            // alpha, format 0 puts its alpha mask in the third byte, which makes a 4-byte pixel.
            uint32_t red = f ? 0xFF0000 : 0xF800, green = f ? 0xFF00 : 0x07E0, blue = f ? 0xFF : 0x001F;
            uint32_t alpha = f ? 0xFF000000 : 0xFF0000;
            CreateColorData(&r.Rgb[f][1][1], 8, red, green, blue, alpha);
            CreateColorData(&r.Rgb[f][1][0], 32, red, green, blue, alpha);
            CreateColorData(&r.Rgb[f][0][1], 8, red, green, blue, 0);
            CreateColorData(&r.Rgb[f][0][0], f ? 32 : 16, red, green, blue, 0);
        }
        CreateColorData(&r.Single[0], 8, 0xFF, 0xFF, 0xFF, 0xFF);
        CreateColorData(&r.Single[1], 16, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF);
        return &r;
    }();
    if (format == 2 || format == 3) return &records->Single[format - 2];
    if (format < 0 || format > 1) return nullptr;
    return &records->Rgb[format][alphaFlag ? 1 : 0][paletteFlag ? 1 : 0];
}

// Fails on an image that already carries the signature, so a live image must be released before it
// is created again. Any Base, palette, premultiplied or run-table buffer already attached is kept
// and reused instead of being allocated again.
int MemImg_Create(MEMIMG *image, int width, int height, int pitch, uint32_t transColor, int format,
                  int paletteFlag, int alphaFlag, int extraBuffersFlag, void *userImage) {
    if (image->Signature == kMemImgSignature) return -1;
    if (format == -1) format = MEMIMG_DRAW.DefaultFormat;
    if (format < 0 || format > 3 || width <= 0 || height <= 0) return -1;
    if (!image->Base) {
        image->Base = (MEMIMG_BASE *)DR_CALLOC(sizeof(MEMIMG_BASE));
        if (!image->Base) return -1;
    }
    MEMIMG_BASE *base = image->Base;
    // Single-channel formats get neither a palette nor alpha, and a palette wins over alpha, so at
    // most one of the two flags ends up set.
    if (format >= 2) paletteFlag = alphaFlag = 0;
    if (paletteFlag) alphaFlag = 0;
    paletteFlag = paletteFlag ? 1 : 0;
    alphaFlag = alphaFlag ? 1 : 0;
    base->Width = width;
    base->Height = height;
    base->RefCount = 1;
    base->TransColor = transColor;
    base->Format = format;
    base->PaletteFlag = paletteFlag;
    base->AlphaFlag = alphaFlag;
    base->PremulValidFlag = 0;
    base->RunTableValidFlag = 0;
    if (paletteFlag && !base->Palette) {
        base->Palette = DR_CALLOC(2048);
        if (!base->Palette) return -1;
        base->PaletteCopy = (uint8_t *)base->Palette + 1024;
    }
    int bpp = MemImg_BytesPerPixel(base);
    int64_t rowBytes = (int64_t)width * bpp;
    // With pitch -1 the row is rounded up to 16 bytes: width 10 in format 0 is 20 bytes and gets a
    // pitch of 32. The size check is done in 64 bits, so a huge width or height cannot wrap.
    int64_t usePitch = pitch == -1 ? (rowBytes + 15) / 16 * 16 : pitch;
    if (usePitch < rowBytes || usePitch * height > kBaseImageMaxBytes) return -1;
    // PitchShift is kept only when the pitch is itself a power of two. Rows of 20 bytes with pitch
    // 32 give shift 5. Width 12 in format 1 gives pitch 48, the loop stops at 64, and PitchShift
    // is -1.
    int64_t target = pitch == -1 ? rowBytes : pitch;
    int64_t power = 1;
    int shift = 0;
    while (power < target)
        power <<= 1, shift++;
    base->Pitch = (int)usePitch;
    base->PitchShift = power == usePitch ? shift : -1;
    base->ColorData = MemImg_GetColorData(format, alphaFlag, paletteFlag);
    if (userImage) {
        base->Image = (uint8_t *)userImage;
        base->UserImageFlag = 1;
    } else {
        base->Image = (uint8_t *)DR_ALLOC((size_t)(usePitch * height));
        base->UserImageFlag = 0;
        if (!base->Image) return -1;
    }
    if (extraBuffersFlag) {
        if (alphaFlag && !base->PremulImage) {
            base->PremulImage = (uint8_t *)DR_ALLOC((size_t)(usePitch * height));
            if (!base->PremulImage) return -1;
        }
        if (format != 2 && !base->RunTable) {
            // Each row gets width + 5 bytes. The run table built in memimg_transfer.cpp writes at
            // most one byte per pixel plus a row terminator.
            base->RunTable = (uint8_t *)DR_ALLOC((size_t)(width + 5) * height);
            if (!base->RunTable) return -1;
        }
    }
    image->Width = width;
    image->Height = height;
    image->Signature = kMemImgSignature;
    image->UseImage = base->Image;
    image->UsePremulImage = base->PremulImage;
    return 0;
}

int MemImg_CreateWithDefaultFormat(MEMIMG *image, int width, int height, int format) {
    std::memset(image, 0, sizeof *image);
    return MemImg_Create(image, width, height, -1, 0, format, 0, 0, 0, nullptr);
}

// Returns with `view` untouched when the source is not initialised or the rectangle does not fit.
// The view shares the store and raises its count. For example, x 3 and y 2 with 2-byte pixels and
// pitch 32 start 70 bytes in.
void MemImg_DeriveSubImage(MEMIMG *view, const MEMIMG *source, int x, int y, int width, int height) {
    if (!MemImg_IsInitialized(source) || x < 0 || y < 0 || width <= 0 || height <= 0) return;
    if ((int64_t)x + width > source->Width || (int64_t)y + height > source->Height) return;
    MEMIMG_BASE *base = source->Base;
    size_t offset = (size_t)x * MemImg_BytesPerPixel(base) + (size_t)y * base->Pitch;
    view->Width = width;
    view->Height = height;
    view->Signature = kMemImgSignature;
    view->UseImage = source->UseImage + offset;
    view->UsePremulImage = base->PremulImage ? source->UsePremulImage + offset : nullptr;
    view->Base = base;
    base->RefCount++;
}

void MemImg_Release(MEMIMG *image) {
    // The store and its buffers are freed only when the count reaches zero, and caller-supplied
    // pixels are never freed. Clearing the signature makes a second release a no-op and lets
    // MemImg_Create accept the image again.
    if (image->Signature != kMemImgSignature) return;
    MEMIMG_BASE *base = image->Base;
    if (base && --base->RefCount <= 0) {
        if (!base->UserImageFlag && base->Image) DR_FREE(base->Image);
        if (base->PremulImage) DR_FREE(base->PremulImage);
        if (base->RunTable) DR_FREE(base->RunTable);
        if (base->Palette) DR_FREE(base->Palette);
        DR_FREE(base);
    }
    image->Base = nullptr;
    image->Signature = 0;
}

int MemImg_IsInitialized(const MEMIMG *image) {
    return image->Signature == kMemImgSignature && image->Base != nullptr ? 1 : 0;
}

void MemImg_FillRectValue(MEMIMG *image, const RECT *rect, uint32_t value) {
    if (!MemImg_IsInitialized(image)) return;
    // A null rectangle means the whole image. The value is written raw, low byte first for 2-byte
    // pixels, so it must already be in the image's pixel format.
    RECT r = rect ? *rect : RECT{0, 0, image->Width, image->Height};
    if (!ClipTo(&r, image->Width, image->Height)) return;
    int bpp = image->Base->ColorData->PixelByte;
    if (bpp != 1 && bpp != 2 && bpp != 4) return;
    for (LONG y = r.top; y < r.bottom; y++) {
        uint8_t *p = image->UseImage + (size_t)y * image->Base->Pitch + (size_t)r.left * bpp;
        for (LONG x = r.left; x < r.right; x++, p += bpp) {
            if (bpp == 1)
                *p = (uint8_t)value;
            else if (bpp == 2)
                p[0] = (uint8_t)value, p[1] = (uint8_t)(value >> 8);
            else
                std::memcpy(p, &value, 4);
        }
    }
}

void MemImg_BltRect(MEMIMG *dest, const MEMIMG *src, const RECT *srcRect, int x, int y) {
    if (!MemImg_IsInitialized(dest) || !MemImg_IsInitialized(src)) return;
    RECT r = srcRect ? *srcRect : RECT{0, 0, src->Width, src->Height};
    // Cut the rectangle to the source, then to what fits at (x, y).
    LONG dx = x - r.left, dy = y - r.top;
    if (!ClipTo(&r, src->Width, src->Height)) return;
    RECT d = {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
    if (!ClipTo(&d, dest->Width, dest->Height)) return;
    r = {d.left - dx, d.top - dy, d.right - dx, d.bottom - dy};
    ConvertPixelFormatBlt(dest->UseImage, dest->Base->Pitch, dest->Base->ColorData, src->UseImage,
                          src->Base->Pitch, src->Base->ColorData, nullptr, 0, nullptr, d.left, d.top, &r, 0,
                          0, 0, 0, 0, 0, 0, 0);
}

// Built at the first software blend that reads them (1 MB of tables that a
// program drawing only through a device never touches), once per process,
// since their contents never change.
int MemImg_SetupBlendTables(void) {
    static std::once_flag built;
    // As examples, Mul255Table[128][255] is 128 and ParamMulTable[255][0] is -255.
    // Lerp63Table[63][a][b] is a, and Lerp63Table[0][a][b] is b.
    std::call_once(built, [] {
        for (int a = 0; a < 256; a++)
            for (int b = 0; b < 256; b++)
                MemImg_Mul255Table[a][b] = a * b / 255;
        for (int i = 0; i < 256; i++)
            for (int j = 0; j <= 510; j++)
                MemImg_ParamMulTable[i][j] = i * (j - 255) / 255;
        for (int k = 0; k < 64; k++)
            for (int r = 0; r < 64; r++)
                for (int j = 0; j < 64; j++)
                    MemImg_Lerp63Table[k][r][j] = (uint8_t)((r * k + j * (63 - k)) / 63);
    });
    return 0;
}

void MemImg_SetBlendGraphBorderTable(int b, int r) {
    // With borderRange 255, the term 65536 / 256 + 256 is 512. Then borderPosition 128 gives k =
    // 0, so entry i is i, while borderPosition 0 gives k = 256 and every entry is 255. Every entry
    // is clamped to 0..255.
    int k = 256 - (b * (65536 / (r + 1) + 256)) / 256;
    for (int i = 0; i < 256; i++) {
        int v = (256 * i) / (r + 1) + k;
        if (v > 255) v = 255;
        if (k <= 0 && v < 0) v = 0;
        MemImg_BlendGraphBorderTable[i] = (uint8_t)(v < 0 ? 0 : v);
    }
}

int MemImg_SetDefaultFormat(int is32Bit) {
    // Any nonzero argument selects format 1 and zero selects format 0; MemImg_Create uses this
    // value when it is given format -1.
    MEMIMG_DRAW.DefaultFormat = is32Bit ? 1 : 0;
    return 0;
}

int MemImg_SetDrawArea(const RECT *area) {
    MEMIMG_DRAW.DrawArea = *area;
    return 0;
}

int MemImg_SetBlendMode(int mode, int param) {
    MEMIMG_DRAW.BlendMode = mode;
    MEMIMG_DRAW.BlendParam = param;
    return 0;
}

int MemImg_SetDrawBright(uint32_t bright) {
    MEMIMG_DRAW.DrawBright = bright;
    return 0;
}
