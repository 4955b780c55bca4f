// What the example programs share: a picture written as a PNG file, and the
// draw screen written as one for their --screenshot option.
#pragma once

#include "DeRav.h"

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// width x height pixels of four bytes each, red first, as an RGBA PNG file.
inline bool Example_WritePng(const std::string &path, int width, int height,
                             const std::vector<uint8_t> &rgba) {
    FILE *file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; y++)
        png_write_row(png, rgba.data() + (size_t)y * width * 4);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}

// The draw screen as an opaque PNG file.
inline bool Example_WriteScreenshot(const std::string &path, int width, int height) {
    std::vector<uint8_t> bgra((size_t)width * height * 4);
    if (ReadDrawScreenPixels(0, 0, width, height, bgra.data(), width * 4) != 0) return false;
    std::vector<uint8_t> rgba(bgra.size());
    for (size_t i = 0; i < bgra.size(); i += 4) {
        rgba[i] = bgra[i + 2];
        rgba[i + 1] = bgra[i + 1];
        rgba[i + 2] = bgra[i];
        rgba[i + 3] = 255;
    }
    return Example_WritePng(path, width, height, rgba);
}
