// Truevision TGA files: true colour and colour-mapped, plain and run-length
// encoded, at 16, 24 and 32 bits.
#include <cstring>

#include "core/memory.h"
#include "image/baseimage.h"
#include "image/decoders.h"
#include "image/image_stream.h"

namespace {

// Expands run-length packets of `unit`-byte values from [in, in + inBytes)
// into `count` values; false when the data runs out first.
bool DecodeRle(const uint8_t *in, size_t inBytes, uint8_t *out, size_t count, int unit) {
    // `pos` walks the packed input and `produced` counts whole values written, so `out` must hold
    // count * unit bytes.
    size_t pos = 0, produced = 0;
    while (produced < count) {
        if (pos >= inBytes) return false;
        // Each packet header's low seven bits hold one less than the packet length, so 0x00 means
        // one value and 0x7F means 128; the top bit picks a repeated run over a literal run.
        uint8_t h = in[pos++];
        size_t n = (size_t)(h & 0x7F) + 1;
        // A packet that would run past `count` is clipped, not rejected; e.g. with 3 values left,
        // a header of 0x85 (6 values) writes only 3.
        if (n > count - produced) n = count - produced;
        // Run packet: a single value follows and is copied n times, so the input advances by one
        // unit only.
        if (h & 0x80) {
            if (pos + unit > inBytes) return false;
            for (size_t i = 0; i < n; i++)
                std::memcpy(out + (produced + i) * unit, in + pos, unit);
            pos += unit;
        } else {
            // Literal packet: n values follow as they are; the check keeps the copy inside the
            // input.
            if (pos + n * unit > inBytes) return false;
            std::memcpy(out + produced * unit, in + pos, n * unit);
            pos += n * unit;
        }
        produced += n;
    }
    return true;
}

// Fills the colour layout for the TGA depth: 32 bits takes the engine's ARGB8 layout, 16 bits is
// 5-5-5 with the top bit marked as unused, and 24 bits is 8-8-8 with blue in the low byte,
// matching TGA's stored blue, green, red byte order.
void SetLayout(COLORDATA *cd, int depth) {
    if (depth == 32) {
        CreateARGB8ColorData(cd);
        return;
    }
    std::memset(cd, 0, sizeof *cd);
    cd->PixelByte = (uint8_t)(depth / 8);
    cd->ColorBitDepth = (uint8_t)depth;
    if (depth == 16) {
        cd->RedWidth = cd->GreenWidth = cd->BlueWidth = 5;
        cd->RedLoc = 10, cd->GreenLoc = 5, cd->BlueLoc = 0;
        cd->RedMask = 0x7C00, cd->GreenMask = 0x03E0, cd->BlueMask = 0x001F;
        cd->NoneMask = 0x8000;
    } else {
        cd->RedWidth = cd->GreenWidth = cd->BlueWidth = 8;
        cd->RedLoc = 16, cd->GreenLoc = 8, cd->BlueLoc = 0;
        cd->RedMask = 0xFF0000, cd->GreenMask = 0xFF00, cd->BlueMask = 0xFF;
    }
}

} // namespace

int LoadTgaImage(STREAM_DATA *stream, BASEIMAGE *image, int sizeOnly) {
    int64_t fileSize = ImageStream_Size(stream);
    bool footer = false;
    // The footer is only looked for when the file can hold the 18-byte header plus 26 footer
    // bytes; it counts when the signature sits at offset 8 and the first four footer bytes read as
    // zero.
    if (fileSize >= 18 + 26) {
        uint8_t foot[26];
        ImageStream_Seek(stream, fileSize - 26, 0);
        if (ImageStream_Read(stream, foot, 26))
            footer = std::memcmp(foot + 8, "TRUEVISION-XFILE", 16) == 0 && ImageStream_U32(foot) == 0;
    }
    // Whatever the footer check did, the header is read from the start.
    ImageStream_Seek(stream, 0, 0);
    uint8_t h[18];
    if (!ImageStream_Read(stream, h, 18)) return -1;
    int type = h[2];
    // Header fields are little-endian: colour-map start, length and entry size at offsets 3, 5 and
    // 7, width and height at 12 and 14, pixel size and descriptor at 16 and 17.
    int mapFirst = ImageStream_U16(h + 3), mapLength = ImageStream_U16(h + 5), mapEntryBits = h[7];
    int width = ImageStream_U16(h + 12), height = ImageStream_U16(h + 14);
    int pixelBits = h[16], descriptor = h[17];
    // Accepted types are 1 and 9 (colour-mapped, plain and run-length) and 2 and 10 (true colour,
    // plain and run-length).
    if (type != 1 && type != 2 && type != 9 && type != 10) return -1;
    // Bytes 8 to 11 are the image origin; any nonzero origin is refused.
    if (ImageStream_U16(h + 8) != 0 || ImageStream_U16(h + 10) != 0) return -1;
    if (width <= 0 || height <= 0 || width > 8192 || height > 8192) return -1;
    bool mapped = type == 1 || type == 9;
    // Mapped images take the map entry size as their depth because each 8-bit index becomes its
    // entry; e.g. 8-bit indices into 24-bit entries give a 24-bit image.
    int depth = mapped ? mapEntryBits : pixelBits;
    if (depth != 16 && depth != 24 && depth != 32) return -1;
    if (mapped && pixelBits != 8) return -1;
    // h[0] is the length of the image ID field, skipped relative to the position just after the
    // header.
    if (ImageStream_Seek(stream, h[0], 1) != 0) return -1;

    const int bpp = depth / 8;
    std::memset(image, 0, sizeof *image);
    SetLayout(&image->ColorData, depth);
    image->Width = width;
    image->Height = height;
    // Rows are packed without padding; e.g. width 10 at 24 bits gives a pitch of 30.
    image->Pitch = width * bpp;
    // A size-only call stops here with size and layout filled and GraphData left null.
    if (sizeOnly) return 0;

    const size_t count = (size_t)width * height;
    uint8_t *pixels = (uint8_t *)DR_ALLOC(count * bpp);
    uint8_t *map = nullptr, *data = nullptr;
    if (!pixels) return -1;
    // Every exit after the pixel allocation goes through `fail`, which frees whichever buffers
    // exist and returns -1.
    auto fail = [&]() {
        DR_FREE(pixels);
        if (map) DR_FREE(map);
        if (data) DR_FREE(data);
        return -1;
    };

    // Byte size of a colour map to skip in a true-colour file, where h[1] flags that a map is
    // present; e.g. 16 entries of 24 bits make 48 bytes.
    int64_t mapBytes = (int64_t)mapLength * ((h[1] != 0 || mapped) ? (mapEntryBits + 7) / 8 : 0);
    if (mapped) {
        // The map is zeroed, so an index whose slot was never filled yields all-zero pixels.
        map = (uint8_t *)DR_CALLOC(256 * 4);
        if (!map) return fail();
        // Entries past the 256 that an 8-bit index can reach are read and dropped.
        for (int i = 0; i < mapLength; i++) {
            uint8_t entry[4] = {0, 0, 0, 0};
            if (!ImageStream_Read(stream, entry, bpp)) return fail();
            // Entries land at mapFirst + i, so a map starting at 16 fills slots 16 upward and
            // leaves 0 to 15 zero.
            int slot = mapFirst + i;
            if (slot < 256) std::memcpy(map + slot * bpp, entry, bpp);
        }
    } else if (mapBytes > 0 && ImageStream_Seek(stream, mapBytes, 1) != 0) {
        // A colour map in a true-colour file lies between the ID and the pixels.
        return fail();
    }

    // Run-length packets carry 1-byte indices in mapped files and whole pixels in true-colour
    // files.
    int unit = mapped ? 1 : bpp;
    if (type == 1 || type == 2) {
        if (mapped) {
            data = (uint8_t *)DR_ALLOC(count);
            if (!data || !ImageStream_Read(stream, data, count)) return fail();
            for (size_t i = 0; i < count; i++)
                std::memcpy(pixels + i * bpp, map + data[i] * bpp, bpp);
        } else if (!ImageStream_Read(stream, pixels, count * bpp)) {
            return fail();
        }
    } else {
        // Run-length data is read from here to the end of the file, leaving out the last 26 bytes
        // when a footer was found or the type is 9.
        int64_t here = ImageStream_Tell(stream);
        int64_t end = (type == 9 || footer) ? fileSize - 26 : fileSize;
        int64_t bytes = end - here;
        if (bytes <= 0 || bytes > kBaseImageMaxBytes) return fail();
        data = (uint8_t *)DR_ALLOC((size_t)bytes);
        if (!data || !ImageStream_Read(stream, data, (size_t)bytes)) return fail();
        if (mapped) {
            uint8_t *indices = (uint8_t *)DR_ALLOC(count);
            if (!indices) return fail();
            // Mapped run-length data is expanded into a temporary index array first, then each
            // index is looked up.
            bool ok = DecodeRle(data, (size_t)bytes, indices, count, 1);
            for (size_t i = 0; ok && i < count; i++)
                std::memcpy(pixels + i * bpp, map + indices[i] * bpp, bpp);
            DR_FREE(indices);
            if (!ok) return fail();
        } else if (!DecodeRle(data, (size_t)bytes, pixels, count, unit)) {
            return fail();
        }
    }

    // Descriptor bit 4 marks right-to-left columns and bit 5 top-down rows; with bit 5 clear the
    // rows are stored bottom-up, so they are reordered to start at the top left.
    bool rightToLeft = (descriptor & 0x10) != 0, bottomUp = (descriptor & 0x20) == 0;
    if (rightToLeft || bottomUp) {
        uint8_t *ordered = (uint8_t *)DR_ALLOC(count * bpp);
        if (!ordered) return fail();
        for (int y = 0; y < height; y++) {
            // Output row y takes stored row height-1-y when bottom-up; e.g. with height 4, output
            // row 0 comes from stored row 3.
            const uint8_t *srow = pixels + (size_t)(bottomUp ? height - 1 - y : y) * width * bpp;
            uint8_t *drow = ordered + (size_t)y * width * bpp;
            for (int x = 0; x < width; x++)
                std::memcpy(drow + (size_t)x * bpp, srow + (size_t)(rightToLeft ? width - 1 - x : x) * bpp,
                            bpp);
        }
        DR_FREE(pixels);
        pixels = ordered;
    }
    if (map) DR_FREE(map);
    if (data) DR_FREE(data);
    // The image takes ownership of `pixels`; the map and packed data were only needed while
    // decoding.
    image->GraphData = pixels;
    return 0;
}
