/*
 * Builds picture files as byte vectors for the decoder tests. DDS, TGA, BMP and the raw BGRA form
 * are laid out field by field with the little-endian PutU16 and PutU32 helpers. PNG, JPEG and TIFF
 * go through the libpng, libjpeg and libtiff encoders. Each builder returns a fresh Bytes and
 * keeps no state between calls. The TIFF builder alone touches the disk, through a temporary file
 * that it removes before returning.
 */
#include "fixtures.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

// Packs four characters low byte first, so 'D' of "DXT1" lands in bits 0-7 and PutU32 writes the
// four letters back out in file order.
uint32_t FourCC(const char *s) {
    return (uint32_t)s[0] | ((uint32_t)s[1] << 8) | ((uint32_t)s[2] << 16) | ((uint32_t)s[3] << 24);
}

// Writes the magic, then a 124-byte header of 31 words that embeds a 32-byte pixel-format block.
// Byte i of the data that follows is i*7+1 truncated to 8 bits, so neighbouring bytes always
// differ by 7 modulo 256.
Bytes MakeDds(const DdsSpec &s) {
    // The fourth magic byte comes from the spec, so a test can break the signature while the rest
    // of the file stays well formed.
    Bytes b = {'D', 'D', 'S', s.magic4};
    PutU32(b, 124);
    PutU32(b, s.flags);
    PutU32(b, (uint32_t)s.height);
    PutU32(b, (uint32_t)s.width);
    PutU32(b, s.pitch);
    PutU32(b, 0);
    PutU32(b, s.mipCount);
    // Eleven zero words fill the reserved area between the mip count and the pixel-format block;
    // the count matters, because the header must total 31 words.
    for (int i = 0; i < 11; i++)
        PutU32(b, 0);
    // The pixel-format block's own size, followed by its flags, FourCC, bit count and the four
    // channel masks, which makes 8 words.
    PutU32(b, 32);
    PutU32(b, s.pfFlags);
    PutU32(b, s.fourCC);
    PutU32(b, s.rgbBits);
    for (uint32_t m : s.masks)
        PutU32(b, m);
    PutU32(b, s.caps);
    PutU32(b, s.caps2);
    // Three reserved zero words after the two caps words bring the header to its 124 bytes.
    for (int i = 0; i < 3; i++)
        PutU32(b, 0);
    for (size_t i = 0; i < s.dataBytes; i++)
        b.push_back((uint8_t)(i * 7 + 1));
    return b;
}

// The header always declares a 3-byte image ID, written as "ID!" right after the 18 header bytes,
// so a reader must skip it to reach the colour map. The entry count is the map's byte size divided
// by the entry byte width: 6 bytes of 24-bit entries give 2 entries, and mapEntryBits 0 gives 0.
Bytes MakeTga(int type, int width, int height, int depth, int descriptor, const Bytes &pixels,
              const Bytes &colorMap, int mapEntryBits, bool footer, int mapFirst) {
    Bytes b;
    b.push_back(3); // an ID field of 3 bytes to skip
    b.push_back(colorMap.empty() ? 0 : 1);
    b.push_back((uint8_t)type);
    PutU16(b, (uint32_t)mapFirst);
    PutU16(b, mapEntryBits ? (uint32_t)(colorMap.size() / (mapEntryBits / 8)) : 0);
    b.push_back((uint8_t)mapEntryBits);
    // X and Y origin, both zero.
    PutU16(b, 0);
    PutU16(b, 0);
    PutU16(b, (uint32_t)width);
    PutU16(b, (uint32_t)height);
    b.push_back((uint8_t)depth);
    b.push_back((uint8_t)descriptor);
    b.insert(b.end(), {'I', 'D', '!'});
    b.insert(b.end(), colorMap.begin(), colorMap.end());
    b.insert(b.end(), pixels.begin(), pixels.end());
    // The optional footer holds two zero offsets, then the 18-byte signature: 16 letters, a dot
    // and a NUL.
    if (footer) {
        PutU32(b, 0);
        PutU32(b, 0);
        const char *sig = "TRUEVISION-XFILE";
        b.insert(b.end(), sig, sig + 16);
        b.push_back('.');
        b.push_back(0);
    }
    return b;
}

// The pixel offset is the 14-byte file header plus the 40-byte info header plus 4 bytes per table
// word; a 3-word mask table gives 66. The file size adds the pixel bytes to that offset, and
// biSizeImage is the pixel byte count alone.
Bytes MakeBmp(int width, int height, int bitCount, uint32_t compression, const std::vector<uint32_t> &table,
              const Bytes &pixels) {
    Bytes b = {'B', 'M'};
    uint32_t offset = 14 + 40 + (uint32_t)table.size() * 4;
    PutU32(b, offset + (uint32_t)pixels.size());
    PutU32(b, 0);
    PutU32(b, offset);
    PutU32(b, 40);
    PutU32(b, (uint32_t)width);
    PutU32(b, (uint32_t)height);
    PutU16(b, 1);
    PutU16(b, (uint32_t)bitCount);
    PutU32(b, compression);
    PutU32(b, (uint32_t)pixels.size());
    // Four zero words: the two resolutions, colours used and colours important.
    for (int i = 0; i < 4; i++)
        PutU32(b, 0);
    for (uint32_t t : table)
        PutU32(b, t);
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

// A 16-byte header made of the "BGRA" tag, the depth word as given, then width and height,
// followed by the pixel bytes unchanged.
Bytes MakeBgra(int width, int height, uint32_t depthWord, const Bytes &pixels) {
    Bytes b = {'B', 'G', 'R', 'A'};
    PutU32(b, depthWord);
    PutU32(b, (uint32_t)width);
    PutU32(b, (uint32_t)height);
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

// Appends each block that libpng emits to the Bytes registered as the I/O pointer by
// png_set_write_fn.
static void PngWrite(png_structp png, png_bytep data, png_size_t length) {
    Bytes *out = (Bytes *)png_get_io_ptr(png);
    out->insert(out->end(), data, data + length);
}
static void PngFlush(png_structp) {}

Bytes EncodePng(int width, int height, int bitDepth, int colorType, const std::vector<Bytes> &rows,
                bool interlaced, const std::vector<uint32_t> &palette, const Bytes &trans) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by longjmp back to this point; the partly written output is dropped
    // and an empty vector is returned.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, PngWrite, PngFlush);
    png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, bitDepth, colorType,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> pal;
    // Palette words are 0xRRGGBB and are split into libpng's red, green and blue bytes.
    for (uint32_t c : palette)
        pal.push_back({(png_byte)(c >> 16), (png_byte)(c >> 8), (png_byte)c});
    if (!pal.empty()) png_set_PLTE(png, info, pal.data(), (int)pal.size());
    if (!trans.empty()) png_set_tRNS(png, info, trans.data(), (int)trans.size(), nullptr);
    png_write_info(png, info);
    std::vector<png_bytep> rowPtrs;
    // rows must hold one packed row for each image row; libpng reads them through these raw
    // pointers.
    for (const Bytes &r : rows)
        rowPtrs.push_back((png_bytep)r.data());
    png_write_image(png, rowPtrs.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

Bytes EncodeJpeg(int width, int height, int components, const Bytes &samples, int quality) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = (JDIMENSION)width;
    cinfo.image_height = (JDIMENSION)height;
    cinfo.input_components = components;
    // Any component count other than 1 or 3 is treated as CMYK.
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
    jpeg_set_defaults(&cinfo);
    if (components == 4) jpeg_set_colorspace(&cinfo, JCS_CMYK);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = (JSAMPROW)&samples[(size_t)cinfo.next_scanline * width * components];
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // jpeg_mem_dest allocated the buffer with malloc, so it is copied into Bytes and released with
    // free.
    Bytes out(buffer, buffer + size);
    free(buffer);
    return out;
}

// The writer is given a path, so mkstemp creates a unique file, closes it, and TIFFOpen reopens it
// by name; the result is read back whole and unlinked. Every image is 8-bit RGBA, stored
// contiguously, with a top-left origin.
Bytes EncodeTiff(int width, int height, const Bytes &rgba, int rowsPerStrip, int alphaKind) {
    char path[] = "/tmp/derav_tiff_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return {};
    close(fd);
    TIFF *tif = TIFFOpen(path, "w");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, (uint32_t)width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, (uint32_t)height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4);
    uint16_t extra = (uint16_t)alphaKind;
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    if (rowsPerStrip > 0) TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, (uint32_t)rowsPerStrip);
    // With rowsPerStrip 0 the whole image is one strip. Otherwise the strip count rounds up:
    // height 5 at 2 rows per strip gives 3 strips, the last holding 1 row.
    int strips = rowsPerStrip > 0 ? (height + rowsPerStrip - 1) / rowsPerStrip : 1;
    int per = rowsPerStrip > 0 ? rowsPerStrip : height;
    for (int s = 0; s < strips; s++) {
        // The last strip takes whatever rows remain when fewer than a full strip are left.
        int rows = height - s * per < per ? height - s * per : per;
        // Strip s starts s*per rows into rgba, at 4 bytes per pixel.
        TIFFWriteEncodedStrip(tif, (uint32_t)s, (void *)&rgba[(size_t)s * per * width * 4],
                              (tmsize_t)rows * width * 4);
    }
    TIFFClose(tif);
    Bytes out;
    FILE *fp = fopen(path, "rb");
    if (fp) {
        uint8_t buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, fp)) > 0)
            out.insert(out.end(), buf, buf + n);
        fclose(fp);
    }
    unlink(path);
    return out;
}
