// The bridge between base images and Windows device-independent bitmaps, and
// DIB sections made straight from picture files.
#include <cstring>

#include "core/log.h"
#include "core/memory.h"
#include "image/baseimage.h"
#include "image/load.h"

namespace {

// Fills a 40-byte BITMAPINFOHEADER with the height stored negated, so every DIB described here is
// top-down.
void SetHeader(BITMAPINFOHEADER *h, int width, int height, int bitCount, DWORD compression) {
    std::memset(h, 0, sizeof *h);
    h->biSize = 40;
    h->biWidth = width;
    h->biHeight = -height;
    h->biPlanes = 1;
    h->biBitCount = (WORD)bitCount;
    h->biCompression = compression;
}

// Draws any bitmap into a new top-down 24-bit buffer through a DIB section.
void *DrawTo24(const BITMAPINFO *info, const void *data, int width, int height, int *pitchOut) {
    BITMAPINFOHEADER h;
    SetHeader(&h, width, height, 24, BI_RGB);
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc) return nullptr;
    void *bits = nullptr;
    // A 24-bit top-down section; `bits` points at its pixels, which belong to the section.
    HBITMAP section = CreateDIBSection(dc, (const BITMAPINFO *)&h, DIB_RGB_COLORS, &bits, nullptr, 0);
    void *out = nullptr;
    if (!section)
        Log_WriteUTF16(u"ＤＩＢの作成に失敗しました3\n");
    else if (!bits)
        Log_WriteUTF16(u"ＤＩＢの作成に失敗しました2\n");
    if (section && bits) {
        HGDIOBJ old = SelectObject(dc, section);
        // GDI converts whatever format `info` describes while drawing, so the section ends up
        // holding 24-bit pixels.
        SetDIBitsToDevice(dc, 0, 0, (DWORD)width, (DWORD)height, 0, 0, 0, (UINT)height, data, info,
                          DIB_RGB_COLORS);
        // DIB rows are padded to four bytes; e.g. width 5 gives 15 bytes rounded up to 16.
        int pitch = (width * 3 + 3) / 4 * 4;
        // The pixels are copied out because the section is deleted before returning; the caller
        // owns `out`.
        out = DR_ALLOC((size_t)pitch * height);
        if (out)
            std::memcpy(out, bits, (size_t)pitch * height);
        else
            Log_WriteUTF16(u"２４ビットカラー化したグラフィックを格納するメモリ領域の確保に失敗しました\n");
        *pitchOut = pitch;
        // The section is deselected before DeleteObject, which GDI requires for a bitmap still
        // selected into a DC.
        SelectObject(dc, old);
    }
    if (section) DeleteObject(section);
    DeleteDC(dc);
    return out;
}

// Position of the lowest set bit, 0 for an empty mask; e.g. 0x03E0 gives 5.
int MaskShift(uint32_t m) {
    int s = 0;
    while (m && !((m >> s) & 1))
        s++;
    return s;
}
// Count of consecutive set bits from position s; e.g. 0x03E0 from 5 gives 5.
int MaskWidth(uint32_t m, int s) {
    int w = 0;
    while (s + w < 32 && ((m >> (s + w)) & 1))
        w++;
    return w;
}

} // namespace

// Returns 0 when GraphData points at the caller's `data`, 1 when the image owns a new buffer, -1
// on failure; top-down bitfield or 16/24-bit RGB data is used directly, and other layouts are
// redrawn as 24-bit.
int ConvertBmpToBaseImage(const BITMAPINFO *info, void *data, BASEIMAGE *image, int copyFlag) {
    std::memset(image, 0, sizeof *image);
    const BITMAPINFOHEADER &h = info->bmiHeader;
    int width = h.biWidth;
    // INT32_MIN has no positive counterpart, so it is refused before the height is made positive.
    if (h.biHeight == INT32_MIN || width <= 0) return -1;
    int height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    if (!BaseImage_SizeIsSane(width, height)) return -1;
    image->Width = width;
    image->Height = height;
    bool topDown = h.biHeight < 0;
    int bc = h.biBitCount;
    COLORDATA *cd = &image->ColorData;
    bool direct = false;
    if (topDown && h.biCompression == BI_BITFIELDS && (bc == 16 || bc == 24 || bc == 32)) {
        // With BI_BITFIELDS the red, green and blue masks follow the 40-byte header in that order.
        const uint32_t *m = (const uint32_t *)(const void *)((const uint8_t *)info + 40);
        cd->ColorBitDepth = (uint8_t)bc;
        cd->PixelByte = (uint8_t)(bc / 8);
        uint32_t masks[3] = {m[0], m[1], m[2]};
        uint8_t *widths[3] = {&cd->RedWidth, &cd->GreenWidth, &cd->BlueWidth};
        uint8_t *locs[3] = {&cd->RedLoc, &cd->GreenLoc, &cd->BlueLoc};
        uint32_t *outMasks[3] = {&cd->RedMask, &cd->GreenMask, &cd->BlueMask};
        for (int i = 0; i < 3; i++) {
            int s = MaskShift(masks[i]);
            *locs[i] = (uint8_t)s;
            *widths[i] = (uint8_t)MaskWidth(masks[i], s);
            *outMasks[i] = masks[i];
        }
        CalcColorDataNoUseMask(cd);
        direct = true;
    } else if (topDown && h.biCompression == BI_RGB && (bc == 16 || bc == 24)) {
        if (bc == 16) {
            // Plain 16-bit DIB pixels are 5-5-5 with the top bit unused.
            CreateColorData(cd, 16, 0x7C00, 0x03E0, 0x001F, 0);
        } else {
            CreateFullColorData(cd);
        }
        direct = true;
    } else if (topDown && h.biCompression == BI_RGB && bc == 32) {
        // Top-down 32-bit BI_RGB data is refused, not redrawn.
        return -1;
    }
    if (direct) {
        // e.g. 2 bytes per pixel at width 3 gives 6 bytes, padded to a pitch of 8.
        image->Pitch = (cd->PixelByte * width + 3) / 4 * 4;
        // Only copyFlag 1 makes a private copy; otherwise GraphData aliases `data`, which must
        // outlive the image.
        if (copyFlag == 1) {
            size_t bytes = (size_t)image->Pitch * height;
            void *copy = DR_ALLOC(bytes);
            if (!copy) return -1;
            std::memcpy(copy, data, bytes);
            image->GraphData = copy;
            return 1;
        }
        image->GraphData = data;
        return 0;
    }
    int pitch = 0;
    // Bottom-up, paletted, compressed and other layouts go through GDI and come back as an owned
    // top-down 24-bit buffer.
    void *pixels = DrawTo24(info, data, width, height, &pitch);
    if (!pixels) return -1;
    CreateFullColorData(cd);
    image->Pitch = pitch;
    image->GraphData = pixels;
    return 1;
}

// Fills `info` and `*dataOut` as a top-down DIB; returns 1 when `*dataOut` is a new buffer the
// caller owns, -1 on failure, and otherwise hands out image->GraphData itself. Paletted 8-bit
// images stay 8-bit unless force24Flag is set.
int ConvertBaseImageToBmp(BASEIMAGE *image, BITMAPINFO *info, void **dataOut, int copyFlag, int force24Flag) {
    const COLORDATA *cd = &image->ColorData;
    int width = image->Width, height = image->Height;
    // Compressed images (nonzero Kind) are decompressed in place first.
    if (cd->Kind != 0 && DecompressDXTBaseImage(image, 1) < 0) return -1;
    if (cd->PixelByte == 1 && cd->ChannelNum == 0 && !force24Flag) {
        SetHeader(&info->bmiHeader, width, height, 8, BI_RGB);
        for (int i = 0; i < 256; i++) {
            info->bmiColors[i].rgbBlue = cd->Palette[i].Blue;
            info->bmiColors[i].rgbGreen = cd->Palette[i].Green;
            info->bmiColors[i].rgbRed = cd->Palette[i].Red;
            info->bmiColors[i].rgbReserved = 0;
        }
        // 8-bit rows are padded to four bytes; e.g. width 10 gives a stride of 12.
        int stride = (width + 3) / 4 * 4;
        // A copy is made when asked for or when the image's pitch does not match DIB padding.
        if (copyFlag == 1 || stride != image->Pitch) {
            uint8_t *copy = (uint8_t *)DR_ALLOC((size_t)stride * height);
            if (!copy) return -1;
            for (int y = 0; y < height; y++)
                std::memcpy(copy + (size_t)y * stride, (uint8_t *)image->GraphData + (size_t)y * image->Pitch,
                            (size_t)width);
            *dataOut = copy;
            return 1;
        }
        *dataOut = image->GraphData;
        return copyFlag;
    }
    SetHeader(&info->bmiHeader, width, height, 24, BI_RGB);
    int stride = (width * 3 + 3) / 4 * 4;
    // Only a paletteless 3-byte layout with these exact masks matches a 24-bit DIB byte for byte.
    bool is24 = cd->ChannelNum == 0 && cd->PixelByte == 3 && cd->RedMask == 0xFF0000 &&
                cd->GreenMask == 0xFF00 && cd->BlueMask == 0xFF;
    // Shared without copying only when layout and padding both match and no copy was asked for.
    if (is24 && image->Pitch == stride && copyFlag != 1) {
        *dataOut = image->GraphData;
        return 0;
    }
    uint8_t *copy = (uint8_t *)DR_ALLOC((size_t)stride * height);
    if (!copy) return -1;
    if (is24) {
        for (int y = 0; y < height; y++)
            std::memcpy(copy + (size_t)y * stride, (uint8_t *)image->GraphData + (size_t)y * image->Pitch,
                        (size_t)width * 3);
    } else {
        COLORDATA full;
        CreateFullColorData(&full);
        RECT rect = {0, 0, width, height};
        // Any other layout is converted pixel by pixel into the full-colour layout over the whole
        // image.
        ConvertPixelFormatBlt(copy, stride, &full, image->GraphData, image->Pitch, cd, nullptr, 0, nullptr, 0,
                              0, &rect, 0, 0, 0, 0, 0, 0, 0, 0);
    }
    *dataOut = copy;
    return 1;
}

// Builds a new DIB section and draws the bitmap into it; the caller owns the returned HBITMAP.
// With no `want`, 8-bit sources stay 8-bit and others become 24-bit; a `want` selects bitfields,
// 24, 32 or 8 bits by the cases below.
HBITMAP CreateDIBGraphFromBmp(const BITMAPINFO *info, const void *data, int mirrorFlag, COLORDATA *want) {
    const BITMAPINFOHEADER &src = info->bmiHeader;
    int width = src.biWidth;
    int height = src.biHeight < 0 ? -src.biHeight : src.biHeight;
    BITMAPINFO *head = (BITMAPINFO *)DR_CALLOC(kBitmapInfoBytes);
    if (!head) {
        Log_WriteUTF16(u"メモリの確保に失敗しました in CreateDIBGraph \n");
        return nullptr;
    }
    SetHeader(&head->bmiHeader, width, height, 24, BI_RGB);
    if (!want) {
        if (src.biBitCount == 8) {
            head->bmiHeader.biBitCount = 8;
            // A section holds plain rows: a run-length source is drawn into BI_RGB.
            std::memcpy(head->bmiColors, info->bmiColors, 256 * sizeof(RGBQUAD));
        }
    } else if (want->ColorBitDepth == 16 || (want->ColorBitDepth > 24 && src.biBitCount != 24)) {
        // 16-bit wishes, and deeper than 24 from a non-24-bit source, become a bitfield section
        // whose masks follow the header.
        head->bmiHeader.biBitCount = want->ColorBitDepth;
        head->bmiHeader.biCompression = BI_BITFIELDS;
        uint32_t masks[3] = {want->RedMask, want->GreenMask, want->BlueMask};
        std::memcpy(head->bmiColors, masks, sizeof masks);
    } else if (want->ColorBitDepth == 32 && src.biBitCount == 24) {
        // A 32-bit wish from a 24-bit source keeps the section at 24 bits and rewrites `want` to
        // the full-colour layout.
        CreateFullColorData(want);
    } else if ((want->ColorBitDepth == 8 && src.biBitCount == 8) || want->ColorBitDepth == 24 ||
               want->ColorBitDepth == 32) {
        head->bmiHeader.biBitCount = want->ColorBitDepth;
        if (want->ColorBitDepth == 8) std::memcpy(head->bmiColors, info->bmiColors, 256 * sizeof(RGBQUAD));
    }
    // Smaller wishes from deeper sources would need a colour table the source
    // does not have; they get 24 bits.
    HDC dc = CreateCompatibleDC(nullptr);
    void *bits = nullptr;
    HBITMAP section = dc ? CreateDIBSection(dc, head, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
    // `head` is only needed to create the section, so it is freed before any exit.
    DR_FREE(head);
    if (!section)
        Log_WriteUTF16(u"ＤＩＢの作成に失敗しました3\n");
    else if (!bits)
        Log_WriteUTF16(u"ＤＩＢの作成に失敗しました2\n");
    if (!section || !bits) {
        if (section) DeleteObject(section);
        if (dc) DeleteDC(dc);
        return nullptr;
    }
    HGDIOBJ old = SelectObject(dc, section);
    // A negative source width starting at the last column makes GDI flip the picture horizontally.
    if (mirrorFlag)
        StretchDIBits(dc, 0, 0, width, height, width - 1, 0, -width, height, data, info, DIB_RGB_COLORS,
                      SRCCOPY);
    else
        SetDIBitsToDevice(dc, 0, 0, (DWORD)width, (DWORD)height, 0, 0, 0, (UINT)height, data, info,
                          DIB_RGB_COLORS);
    // The section is deselected so the DC can be deleted and the section handed to the caller.
    SelectObject(dc, old);
    DeleteDC(dc);
    return section;
}

// Loads the picture as a bitmap with the current global settings and no load-time mirroring, since
// mirroring happens while drawing; the loaded bitmap buffers are freed once the section holds a
// copy.
static HBITMAP CreateDIBGraphCore(const DR_WCHAR *filePath, const void *memImage, int memImageSize,
                                  int memFlag, int mirrorFlag, COLORDATA *want) {
    LOADBASEIMAGE_PARAM param;
    InitLoadBaseImageParam(&param, 0);
    BITMAPINFO *info = nullptr;
    void *data = nullptr;
    BASEIMAGE unused;
    if (LoadBaseImageOrBmp(&param, filePath, memImage, memImageSize, memFlag, 1, 0, &unused, &info, &data) <
        0)
        return nullptr;
    HBITMAP bm = CreateDIBGraphFromBmp(info, data, mirrorFlag, want);
    DR_FREE(info);
    DR_FREE(data);
    return bm;
}

HBITMAP CreateDIBGraph(const DR_WCHAR *filePath, int mirrorFlag, COLORDATA *want) {
    return CreateDIBGraphCore(filePath, nullptr, 0, 0, mirrorFlag, want);
}

HBITMAP CreateDIBGraphFromMem(const void *memImage, int memImageSize, int mirrorFlag, COLORDATA *want) {
    return CreateDIBGraphCore(nullptr, memImage, memImageSize, 1, mirrorFlag, want);
}
