// Memory device contexts, DIB sections and the blits of a DIB into them.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "gdi/gdi_objects.h"
#include "gdi/gdi_window.h"
#include "user/sdl_window_map.h"

GdiBitmap *Gdi_AsBitmap(HGDIOBJ object) {
    auto *h = (GdiObjectHeader *)object;
    return h && h->Kind == GDI_KIND_BITMAP ? (GdiBitmap *)object : nullptr;
}

GdiDC *Gdi_AsDC(HDC hdc) {
    auto *h = (GdiObjectHeader *)(void *)hdc;
    return h && h->Kind == GDI_KIND_DC ? (GdiDC *)(void *)hdc : nullptr;
}

// The DC argument is ignored. The new memory DC starts with black text on an opaque white
// background and with no bitmap selected, so BlitTarget::Open refuses it until SelectObject gives
// it a DIB section.
HDC CreateCompatibleDC(HDC) {
    GdiDC *dc = new (std::nothrow) GdiDC();
    if (!dc) return nullptr;
    dc->Header.Kind = GDI_KIND_DC;
    dc->TextColor = 0;
    dc->BkColor = 0xFFFFFF;
    dc->BkMode = OPAQUE;
    return (HDC)(void *)dc;
}

BOOL DeleteDC(HDC hdc) {
    GdiDC *dc = Gdi_AsDC(hdc);
    // Any handle that is not one of these memory DCs is passed on as a display DC.
    if (!dc) return Platform_DeleteDisplayDC(hdc);
    // Kind is cleared before the delete, so Gdi_AsDC no longer accepts this pointer as a DC.
    dc->Header.Kind = 0;
    delete dc;
    return TRUE;
}

// A font goes to Gdi_SelectFont. Anything else must be a bitmap made by CreateDIBSection;
// otherwise null comes back and the DC's selection is left unchanged.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object) {
    GdiDC *dc = Gdi_AsDC(hdc);
    if (dc && Gdi_AsFont(object)) return Gdi_SelectFont(dc, Gdi_AsFont(object));
    GdiBitmap *bm = Gdi_AsBitmap(object);
    if (!dc || !bm) return nullptr;
    GdiBitmap *old = dc->Selected;
    dc->Selected = bm;
    // The default bitmap of a fresh DC is not an object the caller can use;
    // handing back a non-null value keeps the Windows contract that the
    // result can be selected again.
    return old ? (HGDIOBJ)old : (HGDIOBJ)bm;
}

BOOL DeleteObject(HGDIOBJ object) {
    if (GdiFont *font = Gdi_AsFont(object)) {
        Gdi_DeleteFont(font);
        return TRUE;
    }
    GdiBitmap *bm = Gdi_AsBitmap(object);
    if (!bm) return FALSE;
    bm->Header.Kind = 0;
    // The pixel memory came from calloc in CreateDIBSection, so it is freed with free before the
    // object itself is deleted.
    std::free(bm->Bits);
    delete bm;
    return TRUE;
}

int GetObjectW(HGDIOBJ object, int size, LPVOID out) {
    GdiBitmap *bm = Gdi_AsBitmap(object);
    if (!bm) return 0;
    // With no buffer the call reports the size it needs. A buffer shorter than BITMAP gets 0 and
    // nothing is written.
    if (!out) return (int)sizeof(BITMAP);
    if (size < (int)sizeof(BITMAP)) return 0;
    BITMAP b = {};
    b.bmWidth = bm->Width;
    b.bmHeight = bm->Height;
    b.bmWidthBytes = bm->Pitch;
    b.bmPlanes = 1;
    b.bmBitsPixel = (WORD)bm->BitCount;
    b.bmBits = bm->Bits;
    std::memcpy(out, &b, sizeof b);
    return (int)sizeof(BITMAP);
}

// Only info and bits are used. The pixels live in zeroed heap memory, with each row padded to a
// multiple of 4 bytes. For example, 24 bits at width 10 is 240 bits, so (240 + 31) / 32 = 8 words,
// which gives a pitch of 32 bytes.
HBITMAP CreateDIBSection(HDC, const BITMAPINFO *info, UINT, void **bits, HANDLE, DWORD) {
    if (bits) *bits = nullptr;
    if (!info) return nullptr;
    const BITMAPINFOHEADER &h = info->bmiHeader;
    int bc = h.biBitCount;
    // INT32_MIN is refused because its negation does not fit in an int. A negative height marks a
    // top-down picture.
    if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN) return nullptr;
    if (bc != 1 && bc != 4 && bc != 8 && bc != 16 && bc != 24 && bc != 32) return nullptr;
    if (h.biCompression != BI_RGB && !(h.biCompression == BI_BITFIELDS && (bc == 16 || bc == 32)))
        return nullptr;
    int height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    int64_t pitch = (((int64_t)bc * h.biWidth + 31) / 32) * 4;
    // The pixel memory is capped at 2 GiB.
    if (pitch * height > ((int64_t)1 << 31)) return nullptr;
    GdiBitmap *bm = new (std::nothrow) GdiBitmap();
    if (!bm) return nullptr;
    bm->Bits = (uint8_t *)std::calloc((size_t)(pitch * height), 1);
    if (!bm->Bits) {
        delete bm;
        return nullptr;
    }
    bm->Header.Kind = GDI_KIND_BITMAP;
    bm->Width = h.biWidth;
    bm->Height = height;
    bm->TopDown = h.biHeight < 0;
    bm->BitCount = bc;
    bm->Compression = h.biCompression;
    bm->Pitch = (int)pitch;
    if (h.biCompression == BI_BITFIELDS) {
        // With BI_BITFIELDS the red, green and blue masks follow the header, biSize bytes from the
        // start of info.
        std::memcpy(bm->Masks, (const uint8_t *)info + h.biSize, sizeof bm->Masks);
    } else if (bc == 16) {
        // The 16-bit default is 5-5-5 with the top bit unused. 24 and 32 bits hold one byte each,
        // blue in the lowest byte. Bitmaps of 8 bits or fewer never read these masks.
        bm->Masks[0] = 0x7C00, bm->Masks[1] = 0x03E0, bm->Masks[2] = 0x001F;
    } else {
        bm->Masks[0] = 0xFF0000, bm->Masks[1] = 0xFF00, bm->Masks[2] = 0xFF;
    }
    // A full table of 2, 16 or 256 entries is always copied, whatever the header's colour count
    // says.
    if (bc <= 8) std::memcpy(bm->Colors, info->bmiColors, sizeof(RGBQUAD) * ((size_t)1 << bc));
    if (bits) *bits = bm->Bits;
    return (HBITMAP)(void *)bm;
}

namespace {

// The point is clipped to the bitmap, and y counts from the top of the picture. For a bottom-up
// bitmap, y 0 maps to the last stored row. The alpha byte of argb is dropped.
void PutPixel(GdiBitmap *bm, int x, int y, uint32_t argb) {
    if (x < 0 || y < 0 || x >= bm->Width || y >= bm->Height) return;
    int row = bm->TopDown ? y : bm->Height - 1 - y;
    uint8_t *p = bm->Bits + (size_t)row * bm->Pitch;
    uint32_t r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    switch (bm->BitCount) {
    case 24:
        p[x * 3] = (uint8_t)b, p[x * 3 + 1] = (uint8_t)g, p[x * 3 + 2] = (uint8_t)r;
        return;
    case 16:
    case 32: {
        uint32_t v = 0, rgb[3] = {r, g, b};
        for (int i = 0; i < 3; i++) {
            uint32_t m = bm->Masks[i];
            if (!m) continue;
            int s = 0, w = 0;
            // This finds the lowest set bit s and the width w of the run of set bits from there.
            // Each channel's top w bits are then placed at s. For example, mask 0x03E0 gives s 5
            // and w 5, so green 200 becomes 200 >> 3 = 25, shifted to 0x320.
            while (!((m >> s) & 1))
                s++;
            while (s + w < 32 && ((m >> (s + w)) & 1))
                w++;
            v |= (w >= 8 ? rgb[i] << (w - 8) : rgb[i] >> (8 - w)) << s & m;
        }
        if (bm->BitCount == 16)
            p[x * 2] = (uint8_t)v, p[x * 2 + 1] = (uint8_t)(v >> 8);
        else
            std::memcpy(p + x * 4, &v, 4);
        return;
    }
    default: {
        // Palette destinations take the nearest colour of their table.
        int n = 1 << bm->BitCount, best = 0;
        long bestD = -1;
        for (int i = 0; i < n; i++) {
            long dr = (long)r - bm->Colors[i].rgbRed, dg = (long)g - bm->Colors[i].rgbGreen,
                 db = (long)b - bm->Colors[i].rgbBlue;
            long d = dr * dr + dg * dg + db * db;
            // The nearest entry is chosen by squared RGB distance. On a tie the lower index wins.
            if (bestD < 0 || d < bestD) bestD = d, best = i;
        }
        if (bm->BitCount == 8)
            p[x] = (uint8_t)best;
        else if (bm->BitCount == 4)
            p[x / 2] = (uint8_t)((x & 1) ? (p[x / 2] & 0xF0) | best : (p[x / 2] & 0x0F) | (best << 4));
        else
            p[x / 8] = (uint8_t)(best ? p[x / 8] | (0x80 >> (x % 8)) : p[x / 8] & ~(0x80 >> (x % 8)));
        return;
    }
    }
}

// The whole source is decoded to opaque ARGB with the top row first. Sizes that are not positive,
// or more than 2^28 pixels, are refused before anything is allocated.
bool DecodeSource(const BITMAPINFO *info, const void *bits, std::vector<uint32_t> &px, int &w, int &h) {
    if (!info || !bits) return false;
    w = info->bmiHeader.biWidth;
    h = info->bmiHeader.biHeight < 0 ? -info->bmiHeader.biHeight : info->bmiHeader.biHeight;
    if (w <= 0 || h <= 0 || (int64_t)w * h > ((int64_t)1 << 28)) return false;
    px.assign((size_t)w * h, 0);
    return Gdi_DecodeDib(info, bits, px.data(), w, h);
}

// Where a blit lands: the DIB section selected into a memory DC, or the
// window of a window DC, whose picture is the SDL window surface.
struct BlitTarget {
    GdiBitmap *Bitmap = nullptr;
    GdiWindowSurface Window;
    // A memory DC with no bitmap selected fails. Every other handle is tried as a window DC.
    bool Open(HDC hdc) {
        if (GdiDC *dc = Gdi_AsDC(hdc)) {
            Bitmap = dc->Selected;
            return Bitmap != nullptr;
        }
        return GdiWindow_Begin(hdc, &Window);
    }
    void Put(int x, int y, uint32_t argb) {
        if (Bitmap)
            PutPixel(Bitmap, x, y, argb);
        else
            GdiWindow_PutPixel(&Window, x, y, argb);
    }
    // A window target must be closed after a successful Open so that GdiWindow_End pairs with
    // GdiWindow_Begin.
    void Close() {
        if (!Bitmap) GdiWindow_End(&Window);
    }
};

} // namespace

int SetDIBitsToDevice(HDC hdc, int xDest, int yDest, DWORD width, DWORD height, int xSrc, int ySrc,
                      UINT startScan, UINT lines, const void *bits, const BITMAPINFO *info, UINT) {
    if (startScan != 0) return 0;
    // For a window DC, GdiWindow_CopyRows32 is tried first. If it declines, the code falls through
    // to the pixel-by-pixel path below.
    if (!Gdi_AsDC(hdc) && info && bits) {
        // The software screen's present: plain rows straight onto the window.
        GdiWindowSurface window;
        if (!GdiWindow_Begin(hdc, &window)) return 0;
        bool done =
            GdiWindow_CopyRows32(&window, xDest, yDest, (int)width, (int)height, xSrc, ySrc, info, bits);
        GdiWindow_End(&window);
        if (done) return (int)std::min<UINT>(lines, (UINT)std::abs(info->bmiHeader.biHeight));
    }
    std::vector<uint32_t> px;
    int w, h;
    if (!DecodeSource(info, bits, px, w, h)) return 0;
    BlitTarget target;
    if (!target.Open(hdc)) return 0;
    // Source rows are counted from the top of the decoded picture. Rows at or past lines or the
    // picture's height are skipped, as are columns outside the picture.
    int rows = (int)(lines < (UINT)h ? lines : (UINT)h);
    for (int j = 0; j < (int)height; j++) {
        int sy = ySrc + j;
        if (sy < 0 || sy >= rows) continue;
        for (int i = 0; i < (int)width; i++) {
            int sx = xSrc + i;
            if (sx < 0 || sx >= w) continue;
            target.Put(xDest + i, yDest + j, px[(size_t)sy * w + sx]);
        }
    }
    target.Close();
    return rows;
}

int StretchDIBits(HDC hdc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc,
                  int srcWidth, int srcHeight, const void *bits, const BITMAPINFO *info, UINT, DWORD) {
    // A zero size draws nothing. Otherwise the sign of destWidth and destHeight decides which way
    // from xDest and yDest the pixels are written.
    if (destWidth == 0 || destHeight == 0) return 0;
    if (!Gdi_AsDC(hdc) && info && bits) {
        // The software screen's present into a window of another size.
        GdiWindowSurface window;
        if (!GdiWindow_Begin(hdc, &window)) return 0;
        const bool done = GdiWindow_StretchRows32(&window, xDest, yDest, destWidth, destHeight, xSrc, ySrc,
                                                  srcWidth, srcHeight, info, bits);
        GdiWindow_End(&window);
        if (done) return std::abs(info->bmiHeader.biHeight);
    }
    std::vector<uint32_t> px;
    int w, h;
    if (!DecodeSource(info, bits, px, w, h)) return 0;
    BlitTarget target;
    if (!target.Open(hdc)) return 0;
    int dw = destWidth < 0 ? -destWidth : destWidth, dh = destHeight < 0 ? -destHeight : destHeight;
    for (int j = 0; j < dh; j++) {
        // This is a nearest-pixel mapping. For example, srcHeight 4 over destHeight 8 gives j 0..7
        // the source offsets 0,0,1,1,2,2,3,3.
        int sy = ySrc + (int)((int64_t)j * srcHeight / destHeight);
        if (sy < 0 || sy >= h) continue;
        for (int i = 0; i < dw; i++) {
            int sx = xSrc + (int)((int64_t)i * srcWidth / destWidth);
            if (sx < 0 || sx >= w) continue;
            target.Put(xDest + (destWidth < 0 ? -i : i), yDest + (destHeight < 0 ? -j : j),
                       px[(size_t)sy * w + sx]);
        }
    }
    target.Close();
    // The result is the decoded picture's height, not the number of rows drawn.
    return h;
}
