// Internal interface of the base-image component: state, the pixel converter
// and helpers shared by the decoders.
#pragma once

#include <cstdint>

#include "derav/image.h"
#include "win/windef.h"

// The component's global record. The screen fields describe the current
// screen for GetScreenColorCode; the graphics front end keeps them current.
struct BASEIMAGE_SYSTEM_STATE {
    int Initialized;
    int ScreenHardwareInUse; // a Direct3D device draws the screen
    int ScreenColorBitDepth; // 16 or 32 on the software path
};
extern BASEIMAGE_SYSTEM_STATE BASEIMAGE_SYSTEM;

int BaseImage_Initialize(void);
int BaseImage_Terminate(void);
void BaseImage_SetScreenInfo(int hardwareInUse, int colorBitDepth);

// Refusal limits for sizes that come from outside data.
constexpr int kBaseImageMaxSide = 32768;
constexpr int64_t kBaseImageMaxPixels = (int64_t)1 << 26;
// Largest single block a decoder asks for.
constexpr int64_t kBaseImageMaxBytes = (int64_t)0x7fff0000;

// 1 when width and height are usable picture sizes from a file.
inline bool BaseImage_SizeIsSane(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width <= kBaseImageMaxSide && height <= kBaseImageMaxSide &&
           width * height <= kBaseImageMaxPixels;
}

int ConvertPixelFormatBlt(void *destPixels, int destPitch, const COLORDATA *destColorData,
                          const void *srcPixels, int srcPitch, const COLORDATA *srcColorData,
                          const void *alphaPixels, int alphaPitch, const COLORDATA *alphaColorData, int destX,
                          int destY, const RECT *srcRect, int mirrorFlag, int transToAlphaFlag,
                          uint32_t transColor, int ditherMode, int blackFlag, int redToAlphaFlag,
                          int colorKeyFlag, int paletteRemapFlag);

int GraphHalfScaleBlt(const COLORDATA *colorData, void *destPixels, int destPitch, const void *srcPixels,
                      int srcPitch, int destX, int destY, int srcX, int srcY, int srcWidth, int srcHeight);

// Decodes one DXT block (kind 1 to 5) into 16 pixels of bytes blue, green, red,
// alpha, row by row.
void BaseImage_DecodeDXTBlock(int kind, const uint8_t *block, uint8_t out[64]);

// Packed-format helpers.
inline bool ColorData_HasAlpha(const COLORDATA *cd) {
    return cd->ChannelNum != 0 ? cd->ChannelNum == 4 : cd->AlphaWidth != 0;
}
bool ColorData_IsARGB8(const COLORDATA *cd);
bool ColorData_IsXRGB8(const COLORDATA *cd);
