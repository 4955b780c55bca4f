// TIFF through libtiff, reading from the engine's stream, strip by strip as
// 32-bit RGBA; straight alpha stays straight.
#include <cstring>

#include <tiffio.h>

#include "core/memory.h"
#include "image/baseimage.h"
#include "image/decoders.h"
#include "image/image_stream.h"

namespace {

// Handle given to libtiff: the engine stream plus its measured length, which bounds every read and
// is reported as the file size.
struct TiffSource {
    STREAM_DATA *Stream;
    int64_t End;
};

tmsize_t TiffRead(thandle_t h, void *buffer, tmsize_t size) {
    TiffSource *s = (TiffSource *)h;
    // Reads stop at End, so libtiff never gets bytes past the measured length; at or beyond it, it
    // gets 0.
    int64_t left = s->End - ImageStream_Tell(s->Stream);
    if (size <= 0 || left <= 0) return 0;
    size_t want = (size_t)(size < left ? size : left);
    return (tmsize_t)s->Stream->Functions.Read(buffer, 1, want, s->Stream->Data);
}
// The file is opened read-only; writes are accepted as complete without storing anything.
tmsize_t TiffWrite(thandle_t, void *, tmsize_t size) {
    return size;
}
toff_t TiffSeek(thandle_t h, toff_t offset, int whence) {
    TiffSource *s = (TiffSource *)h;
    // Maps the C whence values onto the stream's origin codes 0, 1 and 2 (start, current, end).
    int origin = whence == SEEK_CUR ? 1 : whence == SEEK_END ? 2 : 0;
    ImageStream_Seek(s->Stream, (int64_t)offset, origin);
    // libtiff expects the resulting absolute position back.
    return (toff_t)ImageStream_Tell(s->Stream);
}
int TiffClose(thandle_t) {
    return 0;
}
toff_t TiffSize(thandle_t h) {
    return (toff_t)((TiffSource *)h)->End;
}
// Returning 0 tells libtiff no memory mapping is available, so everything goes through TiffRead.
int TiffMap(thandle_t, void **, toff_t *) {
    return 0;
}
void TiffUnmap(thandle_t, void *, toff_t) {}

// Divides the alpha back out of blue, green and red (ARGB8 bytes): the nearest straight colour, 0 where
// alpha is 0.
void Tiff_Unpremultiply(uint8_t *bgra) {
    // Opaque pixels are unchanged; e.g. colour 100 at alpha 128 becomes (100*255+64)/128 = 199.
    const uint32_t a = bgra[3];
    if (a == 255) return;
    for (int i = 0; i < 3; i++) {
        const uint32_t c = a ? (bgra[i] * 255u + a / 2) / a : 0;
        // A colour byte larger than its alpha would come out above 255, hence the clamp.
        bgra[i] = (uint8_t)(c > 255 ? 255 : c);
    }
}

} // namespace

int LoadTiffImage(STREAM_DATA *stream, BASEIMAGE *image, int sizeOnly) {
    TiffSource source;
    source.Stream = stream;
    source.End = ImageStream_Size(stream);
    uint8_t sig[2];
    if (!ImageStream_Read(stream, sig, 2)) return -1;
    // The two signature bytes are only peeked; the stream is put back so libtiff reads the header
    // from the start.
    ImageStream_Seek(stream, -2, 1);
    // II and MM are TIFF's little-endian and big-endian byte-order marks.
    if (!((sig[0] == 'I' && sig[1] == 'I') || (sig[0] == 'M' && sig[1] == 'M'))) return -1;
    TIFF *tif = TIFFClientOpen("Read", "r", (thandle_t)&source, TiffRead, TiffWrite, TiffSeek, TiffClose,
                               TiffSize, TiffMap, TiffUnmap);
    if (!tif) return -1;
    uint32_t width = 0, height = 0, rowsPerStrip = 0;
    uint16_t bitsPerSample = 0, samplesPerPixel = 0, photometric = 0;
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    // Without a RowsPerStrip tag the whole image is treated as one strip.
    if (!TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip)) rowsPerStrip = height;
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    if (!BaseImage_SizeIsSane(width, height)) {
        TIFFClose(tif);
        return -1;
    }
    // Straight (unassociated) alpha comes out of the library's RGBA read multiplied into the colours.
    uint16_t extraCount = 0;
    uint16_t *extraTypes = nullptr;
    // Only the first extra sample is checked; unassociated alpha there turns on the per-pixel
    // unpremultiply below.
    const bool straightAlpha = TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes) &&
                               extraCount > 0 && extraTypes && extraTypes[0] == EXTRASAMPLE_UNASSALPHA;
    // Strip height is kept within 1..height so the strip buffer size and loop step stay valid.
    if (rowsPerStrip < 1) rowsPerStrip = 1;
    if (rowsPerStrip > height) rowsPerStrip = height;

    std::memset(image, 0, sizeof *image);
    CreateARGB8ColorData(&image->ColorData);
    image->Width = (int)width;
    image->Height = (int)height;
    image->Pitch = (int)width * 4;
    if (sizeOnly) {
        TIFFClose(tif);
        return 0;
    }
    uint32_t *strip = (uint32_t *)DR_ALLOC((size_t)rowsPerStrip * width * 4);
    uint8_t *pixels = (uint8_t *)DR_ALLOC((size_t)height * width * 4);
    if (!strip || !pixels) {
        if (strip) DR_FREE(strip);
        if (pixels) DR_FREE(pixels);
        TIFFClose(tif);
        std::memset(image, 0, sizeof *image);
        return -1;
    }
    // r is the first row of each strip; e.g. height 10 with 4 rows per strip reads strips of 4, 4
    // and 2 rows.
    for (uint32_t r = 0; r < height; r += rowsPerStrip) {
        if (!TIFFReadRGBAStrip(tif, r, strip)) {
            DR_FREE(strip);
            DR_FREE(pixels);
            TIFFClose(tif);
            std::memset(image, 0, sizeof *image);
            return -1;
        }
        uint32_t rows = height - r < rowsPerStrip ? height - r : rowsPerStrip;
        for (uint32_t i = 0; i < rows; i++) {
            const uint32_t *s = strip + (size_t)i * width;
            // libtiff's RGBA strips come bottom row first, so row i goes to r + rows - 1 - i to
            // leave the image top-down.
            uint8_t *d = pixels + ((size_t)(r + rows - 1 - i) * width) * 4;
            for (uint32_t x = 0; x < width; x++) {
                uint32_t v = s[x];
                // libtiff packs red in the low byte and alpha in the top; the bytes are written
                // blue, green, red, alpha to fit the ARGB8 layout.
                d[x * 4] = (uint8_t)(v >> 16);
                d[x * 4 + 1] = (uint8_t)(v >> 8);
                d[x * 4 + 2] = (uint8_t)v;
                d[x * 4 + 3] = (uint8_t)(v >> 24);
                if (straightAlpha) Tiff_Unpremultiply(d + x * 4);
            }
        }
    }
    // The strip buffer is temporary; the image takes ownership of `pixels`.
    TIFFClose(tif);
    DR_FREE(strip);
    image->GraphData = pixels;
    return 0;
}
