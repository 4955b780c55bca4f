// The decoder chain, the load settings and the load core with its
// post-processing (mirror, premultiplied alpha, transparent-colour keying).
#include "image/load.h"

#include <cstring>

#include "core/memory.h"
#include "image/baseimage.h"
#include "image/decoders.h"

// Global settings copied into each parameter block by InitLoadBaseImageParam; the registered
// loader list is read directly by LoadBaseImageFromStream.
LOADBASEIMAGE_STATE LOADBASEIMAGE = {};

namespace {

// Tried last, in this order, after user loaders and registered ones; each must return nonzero for
// data it does not take.
const BASEIMAGE_LOADER kBuiltInLoaders[] = {LoadBmpImage, LoadJpegImage, LoadPngImage, LoadTgaImage,
                                            LoadDdsImage, LoadTiffImage, LoadBgraImage};

// An open stream plus what CloseSource needs to release it: file handles go back through the
// parameter's file access, memory streams through their own Close.
struct Source {
    STREAM_DATA Stream;
    bool Open;
    bool IsFile;
    const LOADBASEIMAGE_PARAM *Param;
};

int OpenSource(const LOADBASEIMAGE_PARAM *param, const DR_WCHAR *filePath, const void *memImage,
               int memImageSize, int memFlag, Source *src) {
    src->Open = false;
    src->IsFile = !memFlag;
    src->Param = param;
    if (!memFlag) {
        if (!filePath || !param->FileAccess.Open) return -1;
        DR_FILE_HANDLE file = param->FileAccess.Open(filePath, 0, 1, 0);
        // A zero handle means the file could not be opened.
        if (file == 0) return -1;
        src->Stream.Functions = param->FileStreamFunctions;
        src->Stream.Data = (void *)file;
        src->Open = true;
        return 0;
    }
    // A negative size is refused before it is cast to size_t.
    if (!memImage || memImageSize < 0) return -1;
    MEMSTREAM *ms = MemStream_Open(memImage, (size_t)memImageSize);
    if (!ms) return -1;
    src->Stream.Functions = param->MemStreamFunctions;
    src->Stream.Data = ms;
    src->Open = true;
    return 0;
}

void CloseSource(Source *src) {
    // Open is cleared after closing, so calling this twice is harmless.
    if (!src->Open) return;
    if (src->IsFile)
        src->Param->FileAccess.Close((DR_FILE_HANDLE)src->Stream.Data);
    else
        src->Stream.Functions.Close(src->Stream.Data);
    src->Open = false;
}

// Converts to ARGB8 if needed, then turns every pixel equal to the key colour at full alpha into 0
// (transparent black); false when decompression or conversion fails.
bool KeyedToTransparentBlack(BASEIMAGE *image, uint32_t transColor) {
    if (image->ColorData.Kind != 0 && DecompressDXTBaseImage(image, 1) < 0) return false;
    if (!ColorData_IsARGB8(&image->ColorData)) {
        BASEIMAGE argb;
        std::memset(&argb, 0, sizeof argb);
        if (CreateARGB8BaseImage(image->Width, image->Height, &argb) < 0) {
            ReleaseBaseImage(&argb);
            return false;
        }
        if (BltBaseImageWhole(0, 0, image, &argb) < 0) {
            ReleaseBaseImage(&argb);
            return false;
        }
        // The original is released and the converted copy takes its place.
        ReleaseBaseImage(image);
        *image = argb;
    }
    // Only the low 24 bits count and alpha is forced to 255; e.g. 0x12FF00FF gives the key
    // 0xFFFF00FF.
    uint32_t key = (transColor & 0xFFFFFF) | 0xFF000000u;
    for (int y = 0; y < image->Height; y++) {
        uint32_t *row = (uint32_t *)(void *)((uint8_t *)image->GraphData + (size_t)y * image->Pitch);
        for (int x = 0; x < image->Width; x++)
            if (row[x] == key) row[x] = 0;
    }
    return true;
}

} // namespace

// Only affects parameter blocks initialised after the call.
void LoadBaseImage_SetTransparentColor(int useFlag, uint32_t color) {
    LOADBASEIMAGE.UseTransparentColorFlag = useFlag;
    LOADBASEIMAGE.TransparentColor = color;
}

void LoadBaseImage_SetPremultipliedAlpha(int flag) {
    LOADBASEIMAGE.PremultipliedAlphaFlag = flag;
}

// Takes a snapshot of the user loaders; later changes to the global list do not reach this block.
void InitLoadBaseImageParamLoaders(LOADBASEIMAGE_PARAM *param, int sizeOnlyFlag) {
    std::memcpy(param->UserLoaders, LOADBASEIMAGE.UserLoaders, sizeof param->UserLoaders);
    param->UserLoaderCount = LOADBASEIMAGE.UserLoaderCount;
    param->SizeOnlyFlag = sizeOnlyFlag;
}

void InitLoadBaseImageParam(LOADBASEIMAGE_PARAM *param, int sizeOnlyFlag) {
    InitLoadBaseImageParamLoaders(param, sizeOnlyFlag);
    param->FileAccess = *File_GetAccessFunctions();
    param->FileStreamFunctions = *File_GetStreamFunctions();
    param->MemStreamFunctions = *File_GetMemStreamFunctions();
    param->PremultipliedAlphaFlag = LOADBASEIMAGE.PremultipliedAlphaFlag;
    param->UseTransparentColorFlag = LOADBASEIMAGE.UseTransparentColorFlag;
    param->TransparentColor = LOADBASEIMAGE.TransparentColor;
}

// Each attempt starts at offset 0 with a zeroed image, since a loader that refused may have moved
// the stream or partly filled the image; the first to return 0 wins. User loaders get no size-only
// flag.
int LoadBaseImageFromStream(const LOADBASEIMAGE_PARAM *param, STREAM_DATA *stream, BASEIMAGE *image) {
    std::memset(image, 0, sizeof *image);
    for (int i = 0; i < param->UserLoaderCount && i < kLoadBaseImageUserLoaderMax; i++) {
        if (!param->UserLoaders[i]) continue;
        stream->Functions.Seek(stream->Data, 0, 0);
        std::memset(image, 0, sizeof *image);
        if (param->UserLoaders[i](stream, image) == 0) return 0;
    }
    // The registered list ends at its first null entry.
    for (int i = 0; LOADBASEIMAGE.Registry[i]; i++) {
        stream->Functions.Seek(stream->Data, 0, 0);
        std::memset(image, 0, sizeof *image);
        if (LOADBASEIMAGE.Registry[i](stream, image, param->SizeOnlyFlag) == 0) return 0;
    }
    for (BASEIMAGE_LOADER loader : kBuiltInLoaders) {
        stream->Functions.Seek(stream->Data, 0, 0);
        std::memset(image, 0, sizeof *image);
        if (loader(stream, image, param->SizeOnlyFlag) == 0) return 0;
    }
    // When nothing recognised the data, the image is left zeroed.
    std::memset(image, 0, sizeof *image);
    return -1;
}

int ConvertPremultipliedAlphaBaseImage(BASEIMAGE *image) {
    if (!image) return -1;
    // Uncompressed images without alpha are left as they are.
    if (image->ColorData.Kind == 0 && !ColorData_HasAlpha(&image->ColorData)) return 0;
    if (image->ColorData.Kind != 0 && DecompressDXTBaseImage(image, 1) < 0) return -1;
    if (!ColorData_IsARGB8(&image->ColorData)) {
        BASEIMAGE argb;
        std::memset(&argb, 0, sizeof argb);
        if (CreateARGB8BaseImage(image->Width, image->Height, &argb) < 0) {
            ReleaseBaseImage(&argb);
            return -1;
        }
        BltBaseImage(0, 0, image->Width, image->Height, 0, 0, image, &argb);
        ReleaseBaseImage(image);
        *image = argb;
    }
    // Size-only images have no pixels to change.
    if (!image->GraphData) return 0;
    for (int y = 0; y < image->Height; y++) {
        uint8_t *p = (uint8_t *)image->GraphData + (size_t)y * image->Pitch;
        for (int x = 0; x < image->Width; x++, p += 4) {
            // Each colour byte is scaled by alpha; e.g. 200 at alpha 128 becomes 200*128/255 =
            // 100.
            unsigned a = p[3];
            p[0] = (uint8_t)(p[0] * a / 255);
            p[1] = (uint8_t)(p[1] * a / 255);
            p[2] = (uint8_t)(p[2] * a / 255);
        }
    }
    return 0;
}

// Opens the source, runs the loader chain, then mirrors and premultiplies as asked; with
// bitmapFlag 0 it returns the image in `*imageOut`, otherwise a DIB header and pixel buffer in
// `*bmpInfoOut` and `*bmpDataOut`.
int LoadBaseImageOrBmp(const LOADBASEIMAGE_PARAM *param, const DR_WCHAR *filePath, const void *memImage,
                       int memImageSize, int memFlag, int bitmapFlag, int mirrorFlag, BASEIMAGE *imageOut,
                       BITMAPINFO **bmpInfoOut, void **bmpDataOut) {
    Source src;
    if (OpenSource(param, filePath, memImage, memImageSize, memFlag, &src) < 0) return -1;
    BASEIMAGE image;
    if (LoadBaseImageFromStream(param, &src.Stream, &image) < 0) {
        CloseSource(&src);
        return -1;
    }
    // Memory streams are closed at once; a file stays open until the last step and is released on
    // every later exit.
    if (!src.IsFile) CloseSource(&src);
    auto fail = [&]() {
        ReleaseBaseImage(&image);
        CloseSource(&src);
        return -1;
    };

    // Mirroring needs plain pixels, so compressed images are decompressed first.
    if (mirrorFlag == 1 && image.GraphData) {
        if (DecompressDXTBaseImage(&image, 1) < 0) return fail();
        MirrorBaseImage(&image);
    }
    if (param->PremultipliedAlphaFlag && image.GraphData) {
        bool hasAlpha = image.ColorData.Kind != 0 || ColorData_HasAlpha(&image.ColorData);
        // Images with alpha, or without colour keying, are premultiplied; an image without alpha
        // and with keying on instead has its key colour made transparent black, which is already
        // premultiplied.
        if (hasAlpha || param->UseTransparentColorFlag != 1) {
            ConvertPremultipliedAlphaBaseImage(&image);
        } else if (!KeyedToTransparentBlack(&image, param->TransparentColor)) {
            return fail();
        }
    }
    if (!bitmapFlag) {
        *imageOut = image;
        CloseSource(&src);
        return 0;
    }
    if (image.ColorData.Kind != 0 && DecompressDXTBaseImage(&image, 1) < 0) return fail();
    BITMAPINFO *info = (BITMAPINFO *)DR_CALLOC(kBitmapInfoBytes);
    if (!info) return fail();
    void *data = nullptr;
    // With copyFlag 0 the result may be the image's own buffer (return 0); then the image is not
    // released and its pixels pass to the caller as `data`.
    int copied = ConvertBaseImageToBmp(&image, info, &data, 0, 0);
    if (copied < 0) {
        DR_FREE(info);
        *bmpInfoOut = nullptr;
        return fail();
    }
    if (copied == 1) {
        ReleaseBaseImage(&image);
    }
    *bmpInfoOut = info;
    *bmpDataOut = data;
    CloseSource(&src);
    return 0;
}

// Loads into `image` with the current global settings, without a bitmap.
int LoadBaseImage(const DR_WCHAR *filePath, const void *memImage, int memImageSize, int memFlag,
                  BASEIMAGE *image, int mirrorFlag) {
    if (!image) return -1;
    LOADBASEIMAGE_PARAM param;
    InitLoadBaseImageParam(&param, 0);
    return LoadBaseImageOrBmp(&param, filePath, memImage, memImageSize, memFlag, 0, mirrorFlag, image,
                              nullptr, nullptr);
}

// Inserts "_a" before the last dot, or appends it when there is none; e.g. "pic.png" becomes
// "pic_a.png". destBytes counts bytes, not characters.
int CreateAlphaImageFileName(const DR_WCHAR *srcPath, DR_WCHAR *dest, int destBytes) {
    int units = destBytes / (int)sizeof(DR_WCHAR);
    if (!srcPath || !dest || units <= 0) return -1;
    int len = 0, lastDot = -1;
    while (srcPath[len]) {
        if (srcPath[len] == u'.') lastDot = len;
        len++;
    }
    int head = lastDot < 0 ? len : lastDot;
    // Every write is bounded by the destination; a name that does not fit fails.
    if ((int64_t)len + 2 + 1 > units) {
        dest[0] = 0;
        return -1;
    }
    std::memcpy(dest, srcPath, (size_t)head * sizeof(DR_WCHAR));
    dest[head] = u'_';
    dest[head + 1] = u'a';
    std::memcpy(dest + head + 2, srcPath + head, (size_t)(len - head) * sizeof(DR_WCHAR));
    dest[len + 2] = 0;
    return 0;
}

// Returns -1 when the colour image fails, 0 when an alpha image was also loaded, and 1 when there
// is none: no output asked for, no file name, a name too long, a failed load or an unknown
// alphaSource.
int LoadColorAndAlphaBaseImage(const LOADBASEIMAGE_PARAM *param, const DR_WCHAR *filePath,
                               const void *memImage, int memImageSize, int memFlag, const void *alphaMemImage,
                               int alphaMemImageSize, int alphaSource, BASEIMAGE *colorImageOut,
                               BASEIMAGE *alphaImageOut, int mirrorFlag) {
    if (LoadBaseImageOrBmp(param, filePath, memImage, memImageSize, memFlag, 0, mirrorFlag, colorImageOut,
                           nullptr, nullptr) < 0)
        return -1;
    if (!alphaImageOut) return 1;
    std::memset(alphaImageOut, 0, sizeof *alphaImageOut);
    // alphaSource 0 derives the alpha file's name from the colour file's path, 1 reads alpha from
    // memory, and any other value loads no alpha.
    if (alphaSource == 0) {
        if (!filePath) return 1;
        DR_WCHAR alphaPath[3072 / sizeof(DR_WCHAR)];
        if (CreateAlphaImageFileName(filePath, alphaPath, (int)sizeof alphaPath) < 0) return 1;
        return LoadBaseImageOrBmp(param, alphaPath, nullptr, 0, 0, 0, mirrorFlag, alphaImageOut, nullptr,
                                  nullptr) == 0
                   ? 0
                   : 1;
    }
    if (alphaSource == 1)
        return LoadBaseImageOrBmp(param, nullptr, alphaMemImage, alphaMemImageSize, 1, 0, mirrorFlag,
                                  alphaImageOut, nullptr, nullptr) == 0
                   ? 0
                   : 1;
    return 1;
}
