// CPU-side pictures: pixel-format descriptions, base images, colour values,
// format conversion and the operations on base images. A null pointer to the
// record a call fills or works on (a COLORDATA, a BASEIMAGE, a name buffer),
// or to what it only reads (a source image, a colour format, a path, a
// picture in memory), is refused before anything is written: with -1, unless
// the call names another answer; the channel outputs of the calls that split
// a colour may each be null, and are then skipped.
#pragma once

#include <cstdint>

#include "derav/types.h"

// A pixel format. Packed formats (kind 0, channel count 0) place each channel
// by width, shift and mask in a little-endian value of 1 to 4 bytes, where one
// byte always means a palette index; channel formats (kind 0, channel count
// set) store red, green, blue, alpha as 8/16/32-bit integers or floats; kinds
// 1 to 5 are DXT1 to DXT5 blocks.
struct COLORDATA {
    uint8_t Kind;
    uint8_t ChannelNum;
    uint8_t ChannelBitDepth;
    uint8_t FloatTypeFlag;
    uint8_t PixelByte;
    uint8_t ColorBitDepth;
    uint8_t NoneLoc;
    uint8_t NoneWidth;
    uint8_t RedWidth, GreenWidth, BlueWidth, AlphaWidth;
    uint8_t RedLoc, GreenLoc, BlueLoc, AlphaLoc;
    uint32_t RedMask, GreenMask, BlueMask, AlphaMask;
    uint32_t NoneMask;
    int MaxPaletteNo;
    struct {
        uint8_t Blue, Green, Red, Alpha;
    } Palette[256];
};

// A picture held in memory. Pitch is 0 for compressed kinds. Mip levels follow
// level 0; cube faces (6) follow one another, each with all its levels.
struct BASEIMAGE {
    COLORDATA ColorData;
    int Width;
    int Height;
    int Pitch;
    void *GraphData;
    int MipMapCount;
    int GraphDataCount;
};

struct FLOATCOLOR {
    float r, g, b, a;
};

// Colour-data builders (each returns 0 once it filled the record).
int CreateColorData(COLORDATA *colorData, int colorBitDepth, uint32_t redMask, uint32_t greenMask,
                    uint32_t blueMask, uint32_t alphaMask, int channelNum = 0, int channelBitDepth = 0,
                    int floatTypeFlag = 0);
int CreateARGB8ColorData(COLORDATA *colorData);
int CreateXRGB8ColorData(COLORDATA *colorData);
int CreateFullColorData(COLORDATA *colorData);
int CreatePaletteColorData(COLORDATA *colorData);
int CreateGrayColorData(COLORDATA *colorData);
int CalcColorDataNoUseMask(COLORDATA *colorData);

// Base images.
int CreateARGB8BaseImage(int width, int height, BASEIMAGE *image);
int CreateXRGB8BaseImage(int width, int height, BASEIMAGE *image);
int CreateBaseImageByColorData(int width, int height, const COLORDATA *colorData, BASEIMAGE *image);
int ReleaseBaseImage(BASEIMAGE *image);
int GetBaseImageDataSize(const BASEIMAGE *image);
int GetBaseImageUseMaxPaletteNo(const BASEIMAGE *image);

// Colour values. GetColorCodeByColorData answers 0xFFFFFFFF (-1) for a null
// format.
uint32_t GetColorCodeByColorData(const COLORDATA *colorData, int red, int green, int blue, int alpha);
int GetRGBAByColorData(const COLORDATA *colorData, uint32_t value, int *red, int *green, int *blue,
                       int *alpha);
uint32_t GetScreenColorCode(int red, int green, int blue);
int GetScreenColorRGB(uint32_t value, int *red, int *green, int *blue);
uint32_t MakeARGB8ColorCode(int red, int green, int blue, int alpha);
FLOATCOLOR MakeFloatColor(float red, float green, float blue, float alpha);
float ConvertFloat16ToFloat32(uint16_t code);
uint16_t ConvertFloat32ToFloat16(float value);

// Conversion between pixel layouts.
int DecompressDXTBaseImage(BASEIMAGE *image, int freeOldFlag);

// Operations on base images.
int BltBaseImage(int srcX, int srcY, int width, int height, int destX, int destY, BASEIMAGE *srcImage,
                 BASEIMAGE *destImage);
int BltBaseImageWhole(int destX, int destY, BASEIMAGE *srcImage, BASEIMAGE *destImage);
int ScalingBltBaseImage(int srcX1, int srcY1, int srcX2, int srcY2, BASEIMAGE *srcImage, int destX1,
                        int destY1, int destX2, int destY2, BASEIMAGE *destImage, int bilinearFlag);
int ClearRectBaseImage(BASEIMAGE *image, int x, int y, int width, int height);
int FillBaseImage(BASEIMAGE *image, int red, int green, int blue, int alpha);
int FillRectBaseImage(BASEIMAGE *image, int x, int y, int width, int height, int red, int green, int blue,
                      int alpha);
// 0xAARRGGBB of a pixel of a packed 2-, 3- or 4-byte image inside it; 0 for a
// null image, one without pixels or of another pixel size.
uint32_t GetPixelARGB8BaseImage(const BASEIMAGE *image, int x, int y);
int GetPixelBaseImage(BASEIMAGE *image, int x, int y, int *red, int *green, int *blue, int *alpha);
int SetPixelBaseImage(BASEIMAGE *image, int x, int y, int red, int green, int blue, int alpha);
int DeriveBaseImage(const BASEIMAGE *image, int x1, int y1, int x2, int y2, BASEIMAGE *view);
int MirrorBaseImage(BASEIMAGE *image);
int Rotate180BaseImage(BASEIMAGE *image);

// Loading from a file (through the engine's file access) or from memory.
int LoadBaseImage(const DR_WCHAR *filePath, const void *memImage, int memImageSize, int memFlag,
                  BASEIMAGE *image, int mirrorFlag);
int ConvertPremultipliedAlphaBaseImage(BASEIMAGE *image);
int CreateAlphaImageFileName(const DR_WCHAR *srcPath, DR_WCHAR *dest, int destBytes);
