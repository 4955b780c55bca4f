// imginfo FILE: what the engine's decoder chain makes of a picture file. The
// file is opened through the engine's file access, so a member of an archive
// on the path reads like a plain file.
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

#include "common/utf.h"
#include "tool.h"
#include "image/baseimage.h"
#include "image/decoders.h"
#include "image/load.h"
#include "file/fileaccess.h"
#include "file/stream.h"
#include "picture_input.h"

static std::string Describe(const COLORDATA &cd) {
    char text[160];
    // Kinds 1..5 are block-compressed; channel, palette and mask formats are tested after them, in
    // this order.
    if (cd.Kind >= 1 && cd.Kind <= 5) {
        std::snprintf(text, sizeof text, "DXT%d", cd.Kind);
    } else if (cd.ChannelNum) {
        std::snprintf(text, sizeof text, "%d x %d-bit %s channels", cd.ChannelNum, cd.ChannelBitDepth,
                      cd.FloatTypeFlag ? "float" : "integer");
    } else if (cd.PixelByte == 1) {
        std::snprintf(text, sizeof text, "8-bit palette%s", cd.AlphaWidth ? " with alpha" : "");
    } else if (ColorData_IsARGB8(&cd)) {
        std::snprintf(text, sizeof text, "ARGB8");
    } else if (cd.PixelByte == 3 && cd.RedMask == 0xFF0000 && cd.GreenMask == 0xFF00 && cd.BlueMask == 0xFF) {
        std::snprintf(text, sizeof text, "RGB24");
    } else if (ColorData_IsXRGB8(&cd)) {
        std::snprintf(text, sizeof text, "XRGB8");
    } else {
        // Any other layout is shown by its bit depth and four masks in hexadecimal.
        std::snprintf(text, sizeof text, "%d-bit packed R %08X G %08X B %08X A %08X", cd.ColorBitDepth,
                      cd.RedMask, cd.GreenMask, cd.BlueMask, cd.AlphaMask);
    }
    return text;
}

// The bytes the decoder stored: every level of every face.
static long long DataBytes(const BASEIMAGE &im) {
    // A nonzero GraphDataCount is counted as six faces, and a MipMapCount under 2 as a single
    // level.
    int faces = im.GraphDataCount ? 6 : 1;
    int levels = im.MipMapCount >= 2 ? im.MipMapCount : 1;
    if (im.ColorData.Kind != 0)
        return BaseImage_DXTFaceBytes(im.ColorData.Kind, im.Width, im.Height, levels) * faces;
    // A single level counts Pitch, row padding included; mip chains count tightly packed rows.
    if (levels == 1) return (long long)im.Pitch * im.Height * faces;
    long long sum = 0, w = im.Width, h = im.Height;
    for (int l = 0; l < levels; l++) {
        sum += w * h * im.ColorData.PixelByte;
        // Each level halves both sides, never below 1: at 5 x 3 with three levels that is 15 + 2 +
        // 1 = 18 pixels, times PixelByte.
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    return sum * faces;
}

static const TOOL_INFO kTool = {
    "imginfo",
    "usage: imginfo FILE\n"
    "\n"
    "Prints what the engine's decoders make of the picture FILE: its kind, size,\n"
    "pixel format, pitch, mipmap levels, faces and decoded bytes. FILE is opened\n"
    "through the engine's file access, so a member of an archive reads like a\n"
    "plain file.\n",
};

int main(int argc, char **argv) {
    if (Tool_HelpRequested(kTool, argc, argv)) return 0;
    if (argc != 2) return Tool_UsageError(kTool, "give one picture file");
    std::vector<uint8_t> bytes;
    if (const int status = Tool_ReadPicture(kTool, argv[1], &bytes)) return status;
    static const struct {
        const char *kind;
        BASEIMAGE_LOADER loader;
    } kDecoders[] = {{"BMP", LoadBmpImage},  {"JPEG", LoadJpegImage}, {"PNG", LoadPngImage},
                     {"TGA", LoadTgaImage},  {"DDS", LoadDdsImage},   {"TIFF", LoadTiffImage},
                     {"BGRA", LoadBgraImage}};
    // Each decoder gets a fresh memory stream over the same bytes, and the first one to succeed is
    // reported, so order decides what a file that several decoders accept is called.
    for (const auto &d : kDecoders) {
        STREAM_DATA stream;
        if (MemStream_OpenStream(&stream, bytes.data(), bytes.size()) != 0)
            return Tool_Fail(kTool, "out of memory reading %s", argv[1]);
        BASEIMAGE im = {};
        int result = d.loader(&stream, &im, 0);
        // The stream is closed before the result is checked, so a failed attempt also releases it.
        stream.Functions.Close(stream.Data);
        if (result != 0) continue;
        // mips prints MipMapCount as stored, while the byte count treats values under 2 as one
        // level.
        std::printf("kind=%s size=%dx%d format=%s pitch=%d mips=%d faces=%d bytes=%lld\n", d.kind, im.Width,
                    im.Height, Describe(im.ColorData).c_str(), im.Pitch, im.MipMapCount,
                    im.GraphDataCount ? 6 : 1, DataBytes(im));
        ReleaseBaseImage(&im);
        return 0;
    }
    // This is reached only when every decoder in the table failed.
    return Tool_Fail(kTool, "no decoder recognised %s (tried BMP, JPEG, PNG, TGA, DDS, TIFF, BGRA)", argv[1]);
}
