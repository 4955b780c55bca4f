// Image loading: the decoder chain, load settings and the load core.
#pragma once

#include "derav/image.h"
#include "file/fileaccess.h"
#include "file/stream.h"
#include "win/wingdi.h"

// A decoder: 0 when it recognised the data and filled the image.
typedef int (*BASEIMAGE_LOADER)(STREAM_DATA *stream, BASEIMAGE *image, int sizeOnly);
// A decoder given per call, called with the stream and the image only.
typedef int (*BASEIMAGE_USER_LOADER)(STREAM_DATA *stream, BASEIMAGE *image);

constexpr int kLoadBaseImageUserLoaderMax = 10;

// The settings of one load, snapshot from the global defaults.
struct LOADBASEIMAGE_PARAM {
    BASEIMAGE_USER_LOADER UserLoaders[kLoadBaseImageUserLoaderMax];
    int UserLoaderCount;
    int SizeOnlyFlag;
    FILEACCESS_FUNCTIONS FileAccess;
    STREAM_FUNCTIONS FileStreamFunctions;
    STREAM_FUNCTIONS MemStreamFunctions;
    int PremultipliedAlphaFlag;
    int UseTransparentColorFlag;
    uint32_t TransparentColor; // 0xRRGGBB
};

// The component's global load defaults.
struct LOADBASEIMAGE_STATE {
    BASEIMAGE_USER_LOADER UserLoaders[kLoadBaseImageUserLoaderMax];
    int UserLoaderCount;
    BASEIMAGE_LOADER Registry[16]; // null-terminated
    int PremultipliedAlphaFlag;
    int UseTransparentColorFlag;
    uint32_t TransparentColor;
};
extern LOADBASEIMAGE_STATE LOADBASEIMAGE;

// The graphics defaults set these; loads copy them into their param.
void LoadBaseImage_SetTransparentColor(int useFlag, uint32_t color);
void LoadBaseImage_SetPremultipliedAlpha(int flag);

void InitLoadBaseImageParamLoaders(LOADBASEIMAGE_PARAM *param, int sizeOnlyFlag);
void InitLoadBaseImageParam(LOADBASEIMAGE_PARAM *param, int sizeOnlyFlag);
int LoadBaseImageFromStream(const LOADBASEIMAGE_PARAM *param, STREAM_DATA *stream, BASEIMAGE *image);
int LoadBaseImageOrBmp(const LOADBASEIMAGE_PARAM *param, const DR_WCHAR *filePath, const void *memImage,
                       int memImageSize, int memFlag, int bitmapFlag, int mirrorFlag, BASEIMAGE *imageOut,
                       BITMAPINFO **bmpInfoOut, void **bmpDataOut);
int LoadColorAndAlphaBaseImage(const LOADBASEIMAGE_PARAM *param, const DR_WCHAR *filePath,
                               const void *memImage, int memImageSize, int memFlag, const void *alphaMemImage,
                               int alphaMemImageSize, int alphaSource, BASEIMAGE *colorImageOut,
                               BASEIMAGE *alphaImageOut, int mirrorFlag);

// DIB bridge.
int ConvertBmpToBaseImage(const BITMAPINFO *bmpInfo, void *bmpData, BASEIMAGE *image, int copyFlag);
int ConvertBaseImageToBmp(BASEIMAGE *image, BITMAPINFO *bmpInfoOut, void **bmpDataOut, int copyFlag,
                          int force24Flag);
HBITMAP CreateDIBGraphFromBmp(const BITMAPINFO *bmpInfo, const void *bmpData, int mirrorFlag,
                              COLORDATA *wantColorData);
HBITMAP CreateDIBGraph(const DR_WCHAR *filePath, int mirrorFlag, COLORDATA *wantColorData);
HBITMAP CreateDIBGraphFromMem(const void *memImage, int memImageSize, int mirrorFlag,
                              COLORDATA *wantColorData);

// Room for a header and a 256-entry colour table.
constexpr size_t kBitmapInfoBytes = sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD) + 4;
