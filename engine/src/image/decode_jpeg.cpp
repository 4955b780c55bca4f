// JPEG through libjpeg, reading from the engine's stream.
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
// jerror.h's message codes and the ERREXIT/WARNMS macros
#include <jerror.h>

#include "core/memory.h"
#include "image/baseimage.h"
#include "image/decoders.h"
#include "image/image_stream.h"

namespace {

constexpr size_t kJpegBufferBytes = 4096;

// The jump target sits right behind the library's error manager.
struct JpegError {
    // Manager must stay first, because cinfo->err points at it and OnError casts that pointer back
    // to the whole struct to reach Jump.
    jpeg_error_mgr Manager;
    jmp_buf Jump;
};

// Holds the input state that libjpeg reaches through cinfo->src. Manager is first for the same
// cast, and Size and Read limit reading to the bytes left after the start position.
struct JpegSource {
    jpeg_source_mgr Manager;
    JOCTET *Buffer;
    int StartOfFile;
    STREAM_DATA *Stream;
    int64_t Size;
    int64_t Read;
};

// Prints the library's message, then jumps back to the setjmp in Decode, since libjpeg's
// error_exit must not return.
void OnError(j_common_ptr cinfo) {
    (*cinfo->err->output_message)(cinfo);
    longjmp(((JpegError *)(void *)cinfo->err)->Jump, 1);
}

void InitSource(j_decompress_ptr cinfo) {
    ((JpegSource *)(void *)cinfo->src)->StartOfFile = 1;
}

boolean FillInputBuffer(j_decompress_ptr cinfo) {
    JpegSource *src = (JpegSource *)(void *)cinfo->src;
    int64_t left = src->Size - src->Read;
    // Asks for at most one buffer's worth, less near the end, and nothing once Size is used up.
    size_t want = left < (int64_t)kJpegBufferBytes ? (size_t)(left > 0 ? left : 0) : kJpegBufferBytes;
    size_t got = want ? src->Stream->Functions.Read(src->Buffer, 1, want, src->Stream->Data) : 0;
    if (got == 0) {
        // Getting nothing before any data has arrived is fatal. A later shortage gets a warning
        // and a fake end-of-image marker so decoding can finish.
        if (src->StartOfFile) ERREXIT(cinfo, JERR_INPUT_EMPTY);
        WARNMS(cinfo, JWRN_JPEG_EOF);
        src->Buffer[0] = 0xFF;
        src->Buffer[1] = JPEG_EOI;
        got = 2;
    } else {
        src->Read += (int64_t)got;
    }
    src->Manager.next_input_byte = src->Buffer;
    src->Manager.bytes_in_buffer = got;
    src->StartOfFile = 0;
    // It always reports data present, so the library never suspends.
    return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long count) {
    JpegSource *src = (JpegSource *)(void *)cinfo->src;
    if (count <= 0) return;
    // A skip that crosses the buffer refills it as often as needed; once input runs out, each
    // refill yields the two marker bytes.
    while (count > (long)src->Manager.bytes_in_buffer) {
        count -= (long)src->Manager.bytes_in_buffer;
        FillInputBuffer(cinfo);
    }
    src->Manager.next_input_byte += count;
    src->Manager.bytes_in_buffer -= (size_t)count;
}

void TermSource(j_decompress_ptr) {}

void AttachSource(j_decompress_ptr cinfo, STREAM_DATA *stream) {
    // Both blocks come from the permanent pool and are released by jpeg_destroy_decompress, so
    // nothing is freed here.
    JpegSource *src =
        (JpegSource *)(*cinfo->mem->alloc_small)((j_common_ptr)cinfo, JPOOL_PERMANENT, sizeof(JpegSource));
    src->Buffer =
        (JOCTET *)(*cinfo->mem->alloc_small)((j_common_ptr)cinfo, JPOOL_PERMANENT, kJpegBufferBytes);
    src->Manager.init_source = InitSource;
    src->Manager.fill_input_buffer = FillInputBuffer;
    src->Manager.skip_input_data = SkipInputData;
    src->Manager.resync_to_restart = jpeg_resync_to_restart;
    src->Manager.term_source = TermSource;
    src->Manager.bytes_in_buffer = 0;
    src->Manager.next_input_byte = nullptr;
    src->Stream = stream;
    // Size counts from the current position, which LoadJpegImage has set to 0.
    int64_t here = ImageStream_Tell(stream);
    src->Size = ImageStream_Size(stream) - here;
    src->Read = 0;
    src->StartOfFile = 1;
    cinfo->src = &src->Manager;
}

// Everything that must survive a jump back from the library.
struct JpegLoad {
    jpeg_decompress_struct Info;
    JpegError Error;
    // Declared volatile so that the error branch sees, and frees, the value stored before a
    // longjmp.
    uint8_t *volatile Pixels;
};

int Decode(JpegLoad *load, STREAM_DATA *stream, BASEIMAGE *image, int sizeOnly) {
    jpeg_decompress_struct *cinfo = &load->Info;
    // Every library error longjmps here, and the decompressor and any pixel buffer are released.
    if (setjmp(load->Error.Jump)) {
        jpeg_destroy_decompress(cinfo);
        if (load->Pixels) DR_FREE(load->Pixels);
        load->Pixels = nullptr;
        return -1;
    }
    jpeg_create_decompress(cinfo);
    AttachSource(cinfo, stream);
    jpeg_read_header(cinfo, TRUE);
    if (!BaseImage_SizeIsSane(cinfo->image_width, cinfo->image_height)) {
        jpeg_destroy_decompress(cinfo);
        return -1;
    }
    if (sizeOnly) {
        int c = cinfo->num_components;
        image->Width = (int)cinfo->image_width;
        image->Height = (int)cinfo->image_height;
        image->Pitch = 0;
        if (c == 1)
            CreateGrayColorData(&image->ColorData);
        else
            CreateFullColorData(&image->ColorData);
        jpeg_destroy_decompress(cinfo);
        return 0;
    }
    jpeg_start_decompress(cinfo);
    const int c = cinfo->output_components;
    if (c != 1 && c != 3 && c != 4) {
        jpeg_destroy_decompress(cinfo);
        return -1;
    }
    // Four-component output is stored as three bytes per pixel.
    const int b = c == 4 ? 3 : c;
    const size_t width = cinfo->output_width, height = cinfo->output_height;
    JSAMPARRAY row =
        (*cinfo->mem->alloc_sarray)((j_common_ptr)cinfo, JPOOL_IMAGE, (JDIMENSION)(width * c), 1);
    load->Pixels = (uint8_t *)DR_ALLOC(width * b * height);
    if (!load->Pixels) {
        jpeg_destroy_decompress(cinfo);
        return -1;
    }
    while (cinfo->output_scanline < cinfo->output_height) {
        size_t y = cinfo->output_scanline;
        if (jpeg_read_scanlines(cinfo, row, 1) != 1) break;
        const uint8_t *s = row[0];
        uint8_t *d = load->Pixels + y * width * b;
        if (c == 1) {
            std::memcpy(d, s, width);
        } else if (c == 3) {
            // Source order red, green, blue is written as blue, green, red.
            for (size_t x = 0; x < width; x++)
                d[x * 3] = s[x * 3 + 2], d[x * 3 + 1] = s[x * 3 + 1], d[x * 3 + 2] = s[x * 3];
        } else {
            for (size_t x = 0; x < width; x++) {
                // Each of the first three channels is scaled by the fourth: 200 with a fourth
                // channel of 128 gives 200*128/255 = 100.
                unsigned k = s[x * 4 + 3];
                d[x * 3] = (uint8_t)(s[x * 4 + 2] * k / 255);
                d[x * 3 + 1] = (uint8_t)(s[x * 4 + 1] * k / 255);
                d[x * 3 + 2] = (uint8_t)(s[x * 4] * k / 255);
            }
        }
    }
    jpeg_finish_decompress(cinfo);
    image->Width = (int)width;
    image->Height = (int)height;
    image->Pitch = (int)(width * b);
    if (c == 1)
        CreateGrayColorData(&image->ColorData);
    else
        CreateFullColorData(&image->ColorData);
    image->GraphData = load->Pixels;
    // Ownership passes to image, so the pointer is cleared and no later path frees it.
    load->Pixels = nullptr;
    jpeg_destroy_decompress(cinfo);
    return 0;
}

} // namespace

int LoadJpegImage(STREAM_DATA *stream, BASEIMAGE *image, int sizeOnly) {
    uint8_t first;
    if (!ImageStream_Read(stream, &first, 1)) return -1;
    // The first byte is only peeked at; the stream is rewound so libjpeg reads the whole file.
    ImageStream_Seek(stream, 0, 0);
    if (first != 0xFF) return -1;
    // The block is zero-filled so Pixels starts null for the error branch.
    JpegLoad *load = (JpegLoad *)DR_CALLOC(sizeof(JpegLoad));
    if (!load) return -1;
    load->Info.err = jpeg_std_error(&load->Error.Manager);
    load->Error.Manager.error_exit = OnError;
    int result = Decode(load, stream, image, sizeOnly);
    DR_FREE(load);
    return result;
}
