// PNG through libpng, reading from the engine's stream.
#include <csetjmp>
#include <cstring>

#include <png.h>

#include "core/memory.h"
#include "image/baseimage.h"
#include "image/decoders.h"
#include "image/image_stream.h"

namespace {

struct PngReader {
    STREAM_DATA *Stream;
    int64_t Size;
    int64_t Read;
};

// Refuses any read past the bytes counted from the starting position; png_error longjmps to the
// setjmp in Decode and does not return.
void ReadData(png_structp png, png_bytep out, png_size_t length) {
    PngReader *r = (PngReader *)png_get_io_ptr(png);
    if ((int64_t)length > r->Size - r->Read || !ImageStream_Read(r->Stream, out, length))
        png_error(png, "Read Error");
    r->Read += (int64_t)length;
}

// Everything that must survive a jump back from the library.
struct PngLoad {
    png_structp Png;
    png_infop Info;
    PngReader Reader;
    // The volatile pointers let the error branch see values stored before the jump.
    png_bytep *volatile Rows;
    png_bytep volatile Buffer;
    uint8_t *volatile Pixels;
};

int Decode(PngLoad *load, BASEIMAGE *image, int sizeOnly) {
    // Any libpng error lands here; the buffers allocated so far are released and the call fails.
    if (setjmp(png_jmpbuf(load->Png))) {
        if (load->Buffer) png_free(load->Png, load->Buffer);
        if (load->Rows) DR_FREE(load->Rows);
        if (load->Pixels) DR_FREE(load->Pixels);
        load->Buffer = nullptr, load->Rows = nullptr, load->Pixels = nullptr;
        return -1;
    }
    png_structp png = load->Png;
    png_infop info = load->Info;
    png_set_read_fn(png, &load->Reader, ReadData);
    // The stream was rewound, so no signature bytes count as already read.
    png_set_sig_bytes(png, 0);
    png_read_info(png, info);
    png_uint_32 width, height;
    int bitDepth, colorType, interlace;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, &interlace, nullptr, nullptr);
    if (!BaseImage_SizeIsSane(width, height)) return -1;
    // The transforms cut 16-bit samples to 8 bits and spread packed low-depth samples to one per
    // byte in stored bit order. They also expand low-depth grey to 8 bits and store colour as BGR.
    png_set_strip_16(png);
    png_set_packing(png);
    png_set_packswap(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth <= 8) png_set_expand(png);
    png_set_bgr(png);
    png_read_update_info(png, info);
    size_t rowBytes = png_get_rowbytes(png, info);
    int channels = png_get_channels(png, info);
    // Rows wider than 8 bytes per pixel are refused.
    if (rowBytes == 0 || rowBytes > (size_t)width * 8) return -1;

    image->Width = (int)width;
    image->Height = (int)height;
    image->Pitch = (int)rowBytes;
    uint8_t *pixels = nullptr;
    if (!sizeOnly) {
        load->Rows = (png_bytep *)DR_ALLOC(sizeof(png_bytep) * height);
        if (!load->Rows) return -1;
        // png_malloc longjmps on failure instead of returning null.
        load->Buffer = (png_bytep)png_malloc(png, rowBytes * height);
        for (png_uint_32 y = 0; y < height; y++)
            load->Rows[y] = load->Buffer + rowBytes * y;
        png_read_image(png, load->Rows);
        // The rows are copied into the engine's allocator so GraphData can be released with
        // DR_FREE.
        load->Pixels = (uint8_t *)DR_ALLOC(rowBytes * height);
        if (!load->Pixels) png_error(png, "out of memory");
        std::memcpy(load->Pixels, load->Buffer, rowBytes * height);
        png_free(png, load->Buffer);
        load->Buffer = nullptr;
        DR_FREE(load->Rows);
        load->Rows = nullptr;
        png_read_end(png, nullptr);
        pixels = load->Pixels;
    }

    // Palette pictures keep one index byte per pixel, and entries past the PLTE count stay zero.
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        CreatePaletteColorData(&image->ColorData);
        std::memset(image->ColorData.Palette, 0, sizeof image->ColorData.Palette);
        png_colorp palette = nullptr;
        int count = 0;
        png_get_PLTE(png, info, &palette, &count);
        for (int i = 0; i < count && i < 256; i++) {
            image->ColorData.Palette[i].Blue = palette[i].blue;
            image->ColorData.Palette[i].Green = palette[i].green;
            image->ColorData.Palette[i].Red = palette[i].red;
        }
        if (png_get_valid(png, info, PNG_INFO_tRNS)) {
            png_bytep trans = nullptr;
            int transCount = 0;
            png_get_tRNS(png, info, &trans, &transCount, nullptr);
            // Entries past the tRNS count are opaque (255); without a tRNS chunk, alpha stays 0
            // from the memset.
            for (int i = 0; i < 256; i++)
                image->ColorData.Palette[i].Alpha = (uint8_t)(i < transCount && trans ? trans[i] : 255);
            image->ColorData.AlphaWidth = 8;
            image->ColorData.AlphaLoc = 24;
            image->ColorData.AlphaMask = 0xFF000000;
        }
    } else if (channels == 2) {
        // Grey with alpha, and grey with a transparency chunk after the expansion.
        CreateARGB8ColorData(&image->ColorData);
        // Two bytes of grey and alpha become four bytes: grey 0x80 with alpha 0x40 gives 80 80 80
        // 40.
        image->Pitch = (int)width * 4;
        if (pixels) {
            uint8_t *argb = (uint8_t *)DR_ALLOC((size_t)width * 4 * height);
            if (!argb) png_error(png, "out of memory");
            for (png_uint_32 y = 0; y < height; y++) {
                const uint8_t *s = pixels + rowBytes * y;
                uint8_t *d = argb + (size_t)width * 4 * y;
                for (png_uint_32 x = 0; x < width; x++)
                    d[x * 4] = d[x * 4 + 1] = d[x * 4 + 2] = s[x * 2], d[x * 4 + 3] = s[x * 2 + 1];
            }
            DR_FREE(pixels);
            load->Pixels = pixels = argb;
        }
    } else if (channels == 4) {
        CreateARGB8ColorData(&image->ColorData);
    } else if (channels == 3) {
        CreateFullColorData(&image->ColorData);
    } else if (channels == 1) {
        CreateGrayColorData(&image->ColorData);
    } else {
        // Channel counts outside 1 to 4 are refused.
        if (pixels) DR_FREE(pixels);
        load->Pixels = nullptr;
        return -1;
    }
    if (sizeOnly) image->Pitch = 0;
    image->GraphData = pixels;
    // Ownership has passed to image, so Pixels is cleared.
    load->Pixels = nullptr;
    return 0;
}

} // namespace

int LoadPngImage(STREAM_DATA *stream, BASEIMAGE *image, int sizeOnly) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    uint8_t sig[8];
    if (!ImageStream_Read(stream, sig, 8)) return -1;
    // The stream is rewound after the check so libpng reads the signature itself.
    ImageStream_Seek(stream, 0, 0);
    if (std::memcmp(sig, kSignature, 8) != 0) return -1;
    PngLoad *load = (PngLoad *)DR_CALLOC(sizeof(PngLoad));
    if (!load) return -1;
    load->Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (load->Png) load->Info = png_create_info_struct(load->Png);
    int result = -1;
    if (load->Png && load->Info) {
        load->Reader.Stream = stream;
        load->Reader.Size = ImageStream_Size(stream) - ImageStream_Tell(stream);
        result = Decode(load, image, sizeOnly);
    }
    // A failed decode leaves the image record zeroed.
    if (result != 0) std::memset(image, 0, sizeof *image);
    // Only the structures that were actually created are handed to the destroy call.
    png_destroy_read_struct(load->Png ? &load->Png : nullptr, load->Info ? &load->Info : nullptr, nullptr);
    DR_FREE(load);
    return result;
}
