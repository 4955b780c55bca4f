// Windows bitmap files. Palette pictures (1, 4, 8 bits, plain or run-length)
// become 8-bit palette images; 8, 24 and 32-bit pictures are taken as they
// are; every other layout is drawn through a GDI DIB section into 24 bits.
#include <cstring>

#include "core/log.h"
#include "core/memory.h"
#include "image/baseimage.h"
#include "image/decoders.h"
#include "image/image_stream.h"
#include "win/wingdi.h"

namespace {

// Laid out like a BITMAPINFO: the header, up to 256 colour entries, then spare room. The same
// block can be handed to GDI as the source description, and bit-field masks that follow a 40-byte
// header land in Colors.
struct BmpInfo {
    BITMAPINFOHEADER Header;
    RGBQUAD Colors[256];
    uint32_t Extra[3];
};
static_assert(offsetof(BmpInfo, Colors) == 40, "colour table right behind the header");

// Copies the first `entries` table colours into the palette with alpha 0; entries past that stay
// zero from the memset.
void TakePalette(COLORDATA *cd, const BmpInfo &info, int entries) {
    CreatePaletteColorData(cd);
    std::memset(cd->Palette, 0, sizeof cd->Palette);
    for (int i = 0; i < entries; i++) {
        cd->Palette[i].Blue = info.Colors[i].rgbBlue;
        cd->Palette[i].Green = info.Colors[i].rgbGreen;
        cd->Palette[i].Red = info.Colors[i].rgbRed;
        cd->Palette[i].Alpha = 0;
    }
}

// Run-length data into one byte per pixel. Rows follow the picture's own
// direction; writes stay inside the row's first `width` bytes and the buffer,
// reads inside the data. Deltas are unsigned and relative to the position.
void DecodeRle(const uint8_t *in, size_t size, bool four, int width, int rows, bool topDown, uint8_t *out,
               size_t pitch) {
    size_t pos = 0;
    // x can run past the width through deltas or long runs; put drops those writes instead of
    // wrapping them into the next row.
    int64_t x = 0, r = 0; // r counts rows in file order
    auto put = [&](uint8_t v) {
        // Bottom-up files fill the buffer from its last row, so the output is always top-down:
        // with 4 rows, file row 0 lands in buffer row 3.
        if (x >= 0 && x < width && r < rows)
            out[(size_t)(topDown ? r : rows - 1 - r) * pitch + (size_t)x] = v;
        x++;
    };
    while (pos + 1 < size && r < rows) {
        uint8_t n = in[pos], v = in[pos + 1];
        pos += 2;
        // A count above zero repeats the next byte n times; in 4-bit data the two nibbles
        // alternate, high first, so n=3 with v=0x12 gives 1, 2, 1.
        if (n > 0) {
            for (int i = 0; i < n; i++)
                put(four ? (uint8_t)((i & 1) ? (v & 0xF) : (v >> 4)) : v);
        } else if (v == 0) {
            // Escape 0 ends the line, 1 ends the picture and 2 moves by the next two bytes; any
            // other value starts a literal run of v pixels.
            x = 0;
            r++;
        } else if (v == 1) {
            return;
        } else if (v == 2) {
            if (pos + 1 >= size) return;
            x += in[pos];
            r += in[pos + 1];
            pos += 2;
        } else {
            // In 4-bit data a literal run of v pixels takes (v+1)/2 bytes: v=5 takes 3 bytes.
            size_t bytes = four ? ((size_t)v + 1) / 2 : v;
            if (pos + bytes > size) return;
            for (int i = 0; i < v; i++)
                put(four ? (uint8_t)((i & 1) ? (in[pos + i / 2] & 0xF) : (in[pos + i / 2] >> 4))
                         : in[pos + i]);
            // Literal runs are padded to an even byte count, so the 3 bytes of v=5 advance pos by
            // 4.
            pos += (bytes + 1) & ~(size_t)1;
        }
    }
}

} // namespace

int LoadBmpImage(STREAM_DATA *stream, BASEIMAGE *image, int sizeOnly) {
    // The file size bounds the pixel data read later, and reading restarts from the stream's
    // beginning whatever its position was.
    int64_t fileSize = ImageStream_Size(stream);
    ImageStream_Seek(stream, 0, 0);
    uint8_t fileHeader[14];
    if (!ImageStream_Read(stream, fileHeader, 14) || fileHeader[0] != 'B' || fileHeader[1] != 'M') return -1;
    uint32_t dataOffset = ImageStream_U32(fileHeader + 10);

    BmpInfo info;
    std::memset(&info, 0, sizeof info);
    uint8_t head[44];
    // The 44 bytes cover the 40-byte core header plus the next four bytes, which land in Colors[0]
    // and serve as the red mask for bit-field files.
    if (!ImageStream_Read(stream, head, 44)) return -1;
    std::memcpy(&info, head, 44);
    const BITMAPINFOHEADER &h = info.Header;
    int bc = h.biBitCount;
    uint32_t compression = h.biCompression;
    int64_t width = h.biWidth, height = h.biHeight;
    // A negative height marks top-to-bottom row order; its magnitude is the row count.
    bool topDown = height < 0;
    if (topDown) height = -height;
    if (!BaseImage_SizeIsSane(width, height)) return -1;
    if (bc != 1 && bc != 4 && bc != 8 && bc != 16 && bc != 24 && bc != 32) return -1;

    int entries = 0;
    if (bc <= 8) {
        // The colour table follows the header, whatever size the header states.
        entries = 1 << bc;
        // Headers that claim fewer than 40 bytes are treated as 40, and the 4096 cap bounds the
        // seek.
        uint32_t headerSize = h.biSize < 40 ? 40 : h.biSize;
        if (headerSize > 4096 || ImageStream_Seek(stream, 14 + (int64_t)headerSize, 0) != 0) return -1;
        if (!ImageStream_Read(stream, info.Colors, (size_t)entries * 4)) return -1;
    } else if (compression == BI_BITFIELDS) {
        // The first mask came with the header read; plain 16 and 32-bit files
        // have no masks, and tiny ones would be cut short by reading them.
        if (!ImageStream_Read(stream, &info.Colors[1], 8)) return -1;
    }
    if (ImageStream_Seek(stream, dataOffset, 0) != 0 || (int64_t)dataOffset > fileSize) return -1;

    // File rows are padded to four bytes: 24 bits at width 5 gives 15 bytes, stored as 16, and 1
    // bit at width 10 gives 2 bytes, stored as 4.
    const int64_t stride = ((bc * width + 7) / 8 + 3) / 4 * 4;
    // This is the output pitch of palette pictures, one byte per pixel rounded up to four: width
    // 10 gives 12.
    const int64_t bytePitch = (width + 3) / 4 * 4;
    std::memset(image, 0, sizeof *image);
    image->Width = (int)width;
    image->Height = (int)height;

    // RLE always yields palette output, and direct takes uncompressed 24-bit and 32-bit data as
    // stored. Every other layout, such as 16 bits, bit fields or other compressions, goes through
    // GDI.
    bool paletteOut = compression == BI_RLE8 || compression == BI_RLE4 ||
                      (compression == BI_RGB && (bc == 1 || bc == 4 || bc == 8));
    bool direct = compression == BI_RGB && (bc == 24 || bc == 32);
    if (paletteOut) {
        // RLE pictures take 256 or 16 palette entries by their compression, not by their stated
        // bit count.
        TakePalette(&image->ColorData, info,
                    compression == BI_RLE8   ? 256
                    : compression == BI_RLE4 ? 16
                                             : entries);
        if (compression == BI_RGB && bc < 8) image->ColorData.MaxPaletteNo = 15;
        // One byte per pixel, rows rounded to 4 bytes (the file's stride for 8 bits).
        image->Pitch = (int)bytePitch;
    } else if (direct) {
        if (bc == 24)
            CreateFullColorData(&image->ColorData);
        else
            CreateARGB8ColorData(&image->ColorData);
        image->Pitch = (int)stride;
    } else {
        CreateFullColorData(&image->ColorData);
        // GDI draws into a 24-bit section whose rows are width*3 rounded up to four bytes, so the
        // output pitch matches those rows.
        image->Pitch = sizeOnly ? 0 : (int)((width * 3 + 3) / 4 * 4);
    }
    if (sizeOnly) return 0;

    // Everything from the data offset to the end of the file is read in one block, capped at
    // kBaseImageMaxBytes.
    int64_t dataSize = fileSize - dataOffset;
    if (dataSize <= 0 || dataSize > kBaseImageMaxBytes) return -1;
    uint8_t *data = (uint8_t *)DR_ALLOC((size_t)dataSize);
    if (!data) return -1;
    if (!ImageStream_Read(stream, data, (size_t)dataSize)) {
        DR_FREE(data);
        return -1;
    }
    const int64_t pixelBytes = (int64_t)image->Pitch * height;
    uint8_t *pixels = nullptr;

    if (compression == BI_RLE8 || compression == BI_RLE4) {
        // The buffer is zero-filled, so pixels that the run data skips or never reaches read as
        // index 0.
        pixels = (uint8_t *)DR_CALLOC((size_t)pixelBytes);
        if (pixels)
            DecodeRle(data, (size_t)dataSize, compression == BI_RLE4, (int)width, (int)height, topDown,
                      pixels, (size_t)image->Pitch);
    } else if (paletteOut && bc < 8) {
        // Rows are unpacked only when the data holds every padded file row. 1-bit pixels take bits
        // from the top of each byte first, and 4-bit pixels take the high nibble first.
        if (dataSize >= stride * height && (pixels = (uint8_t *)DR_ALLOC((size_t)pixelBytes)) != nullptr) {
            for (int64_t y = 0; y < height; y++) {
                const uint8_t *s = data + (topDown ? y : height - 1 - y) * stride;
                uint8_t *d = pixels + y * bytePitch;
                for (int64_t x = 0; x < width; x++)
                    d[x] = bc == 1 ? (uint8_t)((s[x / 8] >> (7 - x % 8)) & 1)
                                   : (uint8_t)((s[x / 2] >> ((x & 1) ? 0 : 4)) & 0xF);
            }
        }
    } else if (paletteOut || direct) {
        if (dataSize >= stride * height) {
            if (topDown) {
                // Top-down data is already in output order and pitch, so the read block becomes
                // the pixel buffer and is kept out of the final free.
                pixels = data;
                data = nullptr;
            } else if ((pixels = (uint8_t *)DR_ALLOC((size_t)pixelBytes)) != nullptr) {
                // Bottom-up rows are copied in reverse order so the output is always top-down.
                for (int64_t y = 0; y < height; y++)
                    std::memcpy(pixels + y * stride, data + (height - 1 - y) * stride, (size_t)stride);
            }
        }
    } else {
        // Everything else is drawn by GDI into a 24-bit section.
        bool enough = (compression != BI_RGB && compression != BI_BITFIELDS) || dataSize >= stride * height;
        // The section is 24-bit and top-down through its negative height, so its memory can be
        // copied straight out at the output pitch.
        BmpInfo sectionInfo;
        std::memset(&sectionInfo, 0, sizeof sectionInfo);
        sectionInfo.Header.biSize = 40;
        sectionInfo.Header.biWidth = (LONG)width;
        sectionInfo.Header.biHeight = -(LONG)height;
        sectionInfo.Header.biPlanes = 1;
        sectionInfo.Header.biBitCount = 24;
        sectionInfo.Header.biCompression = BI_RGB;
        // The source header is set to the 40-byte form so GDI looks for masks or colours right
        // behind it, where BmpInfo holds them.
        info.Header.biSize = 40;
        // For compressed data the stated image size is clamped to the bytes actually read.
        if (compression != BI_RGB && compression != BI_BITFIELDS && info.Header.biSizeImage > dataSize)
            info.Header.biSizeImage = (DWORD)dataSize;
        // Without enough data no DC or section is made, so pixels stays null and the call fails
        // below.
        HDC dc = enough ? CreateCompatibleDC(nullptr) : nullptr;
        void *bits = nullptr;
        HBITMAP section =
            dc ? CreateDIBSection(dc, (const BITMAPINFO *)&sectionInfo, DIB_RGB_COLORS, &bits, nullptr, 0)
               : nullptr;
        if (enough && (!section || !bits)) Log_WriteUTF16(u"ＤＩＢの作成に失敗しました3\n");
        if (section && bits) {
            HGDIOBJ old = SelectObject(dc, section);
            // SetDIBitsToDevice converts the source layout into the section; a result of 0 or less
            // leaves pixels null.
            int drawn = SetDIBitsToDevice(dc, 0, 0, (DWORD)width, (DWORD)height, 0, 0, 0, (UINT)height, data,
                                          (const BITMAPINFO *)&info, DIB_RGB_COLORS);
            if (drawn > 0) {
                pixels = (uint8_t *)DR_ALLOC((size_t)pixelBytes);
                if (pixels)
                    std::memcpy(pixels, bits, (size_t)pixelBytes);
                else
                    Log_WriteUTF16(
                        u"２４ビットカラー化したグラフィックを格納するメモリ領域の確保に失敗しました\n");
            }
            // The previous object is put back before the section and the DC are released.
            SelectObject(dc, old);
        }
        if (section) DeleteObject(section);
        if (dc) DeleteDC(dc);
    }
    if (data) DR_FREE(data);
    // Every failing branch ends here with pixels null, and the image record is cleared before
    // returning.
    if (!pixels) {
        std::memset(image, 0, sizeof *image);
        return -1;
    }
    image->GraphData = pixels;
    return 0;
}
