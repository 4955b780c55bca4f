// Text for the pictures (the title's name), drawn with FreeType from the
// Japanese Gothic face that fontconfig finds for the family asked.
#pragma once

#include <functional>
#include <string>

#include "canvas.h"

struct TEXT_STYLE {
    const char *Family; // fontconfig family name, e.g. "IPAGothic"
    int PixelSize;
    float Embolden; // outline growth in pixels
};

// The text's coverage as a mask of the canvas's size: mask[y * width + x] in 0..1,
// with the baseline's left end at (x, y). Returns the advance width, or -1 when
// the face cannot be found.
int RenderTextMask(const TEXT_STYLE &style, const std::u32string &text, int x, int baseline, int width,
                   int height, std::vector<float> &mask);

// The advance width of the text in pixels; -1 when the face cannot be found.
int MeasureText(const TEXT_STYLE &style, const std::u32string &text);

// Paints the mask onto the canvas, each pixel shaded by shade(x, y).
void PaintMask(Canvas &canvas, const std::vector<float> &mask,
               const std::function<Color(float, float)> &shade);
