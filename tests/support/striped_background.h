// A background for drawing tests that differs from pixel to pixel, so that
// any change of what a draw keeps of it shows: the draw settings put back, the
// screen cleared, and upright stripes of changing colour.
#pragma once

#include "DeRav.h"

// `stripes` stripes `pitch` pixels apart, each 3 pixels wide and `height`
// high; stripe i has red redStep * i and green 200 - greenStep * i.
inline void DrawStripedBackground(int stripes, int pitch, int height, int redStep, int greenStep) {
    SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
    SetDrawBright(255, 255, 255);
    SetDrawFilterMode(DX_DRAWMODE_NEAREST);
    SetBackgroundColor(40, 80, 120);
    ClearDrawScreen(nullptr);
    for (int i = 0; i < stripes; i++)
        DrawFillBox(i * pitch, 0, i * pitch + 3, height, GetColor(redStep * i, 200 - greenStep * i, 90));
}
