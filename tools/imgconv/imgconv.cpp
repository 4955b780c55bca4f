// imgconv IN OUT.png: decodes any picture the engine reads and writes what
// the engine sees (converted to ARGB8; the first face and level) as a PNG.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdint>
#include <string>
#include <vector>

#include <png.h>

#include "DeRav.h"
#include "common/utf.h"
#include "output_file.h"
#include "picture_input.h"
#include "tool.h"

static bool WritePngTo(FILE *fp, const BASEIMAGE &argb) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, fp);
    png_set_IHDR(png, info, (png_uint_32)argb.Width, (png_uint_32)argb.Height, 8, PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_set_bgr(png); // ARGB8 lies in memory as blue, green, red, alpha
    for (int y = 0; y < argb.Height; y++)
        png_write_row(png, (png_const_bytep)argb.GraphData + (size_t)y * argb.Pitch);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// The PNG goes to a temporary file that replaces the target only when complete.
static bool WritePng(const char *path, const BASEIMAGE &argb) {
    PACK_OUTPUT_FILE out;
    std::string error;
    if (!Pack_BeginOutput(path, &out, &error)) return false;
    const bool written = WritePngTo(out.File, argb);
    return Pack_FinishOutput(&out, written, &error);
}

static const TOOL_INFO kTool = {
    "imgconv",
    "usage: imgconv IN OUT.png\n"
    "\n"
    "Decodes the picture IN as the engine reads it and writes what the engine\n"
    "sees, converted to ARGB8 (the first face and mipmap level), as the PNG file\n"
    "OUT.png. IN is opened through the engine's file access, so a member of an\n"
    "archive reads like a plain file.\n",
};

int main(int argc, char **argv) {
    if (Tool_HelpRequested(kTool, argc, argv)) return 0;
    if (argc != 3) return Tool_UsageError(kTool, "give an input picture and an output PNG file");
    std::vector<uint8_t> bytes;
    if (const int status = Tool_ReadPicture(kTool, argv[1], &bytes)) return status;
    BASEIMAGE im = {}, argb = {};
    if (LoadBaseImage(nullptr, bytes.data(), (int)bytes.size(), 1, &im, 0) != 0)
        return Tool_Fail(kTool, "no decoder recognised %s", argv[1]);
    // The decoded picture keeps nothing of the file's bytes.
    std::vector<uint8_t>().swap(bytes);
    im.MipMapCount = im.MipMapCount >= 2 ? im.MipMapCount : 0;
    if (CreateARGB8BaseImage(im.Width, im.Height, &argb) != 0 || BltBaseImageWhole(0, 0, &im, &argb) != 0 ||
        !WritePng(argv[2], argb)) {
        ReleaseBaseImage(&im);
        ReleaseBaseImage(&argb);
        return Tool_Fail(kTool, "cannot convert %s to %s", argv[1], argv[2]);
    }
    ReleaseBaseImage(&im);
    ReleaseBaseImage(&argb);
    return 0;
}
