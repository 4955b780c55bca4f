// Software images: the pixels the software renderer draws into and reads
// from, the renderer's global draw settings and its blend tables.
#pragma once

#include <cstdint>

#include "derav/image.h"
#include "win/windef.h"

constexpr uint32_t kMemImgSignature = 0x12345678;

// The pixel store shared by an image and the views derived from it.
struct MEMIMG_BASE {
    int32_t RefCount;
    int32_t Width, Height;
    int32_t Pitch;
    int32_t PitchShift; // log2 of the pitch when it is a power of two, else -1
    COLORDATA *ColorData;
    uint32_t TransColor;
    int32_t Format; // 0 RGB 5-6-5, 1 32-bit RGB, 2 8-bit single channel, 3 16-bit single channel
    int32_t PaletteFlag;
    int32_t UsePaletteNum;
    int32_t AlphaFlag;
    int32_t PremulValidFlag;
    int32_t RunTableValidFlag;
    int32_t UserImageFlag; // the pixels belong to the caller
    void *Palette;         // 2048-byte block; the copy is its second half
    void *PaletteCopy;
    uint8_t *Image;
    uint8_t *PremulImage;
    uint8_t *RunTable;
};

// A view of a MEMIMG_BASE.
struct MEMIMG {
    uint32_t Signature;
    int32_t Width, Height;
    uint8_t *UseImage;
    uint8_t *UsePremulImage;
    MEMIMG_BASE *Base;
};

struct MEMIMG_DRAW_STATE {
    int32_t DefaultFormat;
    RECT DrawArea; // right and bottom exclusive
    int32_t BlendMode;
    int32_t BlendParam;
    uint32_t DrawBright; // 0xRRGGBB; 0xFFFFFF leaves colours as they are
};
extern MEMIMG_DRAW_STATE MEMIMG_DRAW;

// Blend tables, built once at graphics start-up and read-only afterwards.
extern int32_t MemImg_Mul255Table[256][256];   // [a][b] = a * b / 255
extern int32_t MemImg_ParamMulTable[256][512]; // [p][d + 255] = p * d / 255, toward zero
extern uint8_t MemImg_Lerp63Table[64][64][64]; // [w][a][b] = (w * a + (63 - w) * b) / 63
extern uint8_t MemImg_BlendGraphBorderTable[256];

int MemImg_Create(MEMIMG *image, int width, int height, int pitch, uint32_t transColor, int format,
                  int paletteFlag, int alphaFlag, int extraBuffersFlag, void *userImage);
int MemImg_CreateWithDefaultFormat(MEMIMG *image, int width, int height, int format);
void MemImg_DeriveSubImage(MEMIMG *view, const MEMIMG *source, int x, int y, int width, int height);
void MemImg_Release(MEMIMG *image);
int MemImg_IsInitialized(const MEMIMG *image);
COLORDATA *MemImg_GetColorData(int format, int alphaFlag, int paletteFlag);
void MemImg_FillRectValue(MEMIMG *image, const RECT *rect, uint32_t value);
void MemImg_BltRect(MEMIMG *dest, const MEMIMG *src, const RECT *srcRect, int x, int y);
int MemImg_BltBaseImage(BASEIMAGE *colorImage, BASEIMAGE *alphaImage, MEMIMG *dest, int srcX, int srcY,
                        int width, int height, int destX, int destY, int transFlag);

// Builds the three tables above at the first call (later calls return at
// once); whatever reads them calls it first.
int MemImg_SetupBlendTables(void);
void MemImg_SetBlendGraphBorderTable(int borderPosition, int borderRange);
int MemImg_SetDefaultFormat(int is32Bit);
int MemImg_SetDrawArea(const RECT *area);
int MemImg_SetBlendMode(int mode, int param);
int MemImg_SetDrawBright(uint32_t bright);

inline int MemImg_BytesPerPixel(const MEMIMG_BASE *base) {
    if (base->PaletteFlag) return 1;
    static const int kBytes[4] = {2, 4, 1, 2};
    if (base->Format == 0 && base->AlphaFlag) return 4;
    return base->Format >= 0 && base->Format < 4 ? kBytes[base->Format] : 0;
}
