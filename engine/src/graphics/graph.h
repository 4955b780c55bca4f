// Graphs: the records behind a Graph handle, the original image they share,
// its texture tiles, the format descriptor, the create and load parameters
// and the restore information, with the functions that make and fill them.
#pragma once

#include <cstdint>

#include "core/async_load.h"
#include "core/handle.h"
#include "derav/image.h"
#include "image/load.h"
#include "image/memimg.h"
#include "movie/movie.h"
#include "win/windef.h"

struct D3D11_GRAPH_TEXTURE;

// Storage the front end reserves per texture tile for the back end's record;
// each back end asserts that its record fits.
constexpr int GRAPH_BACKEND_TEXTURE_BYTES = 256;
// Upper bounds of the texture division.
constexpr int GRAPH_MAX_DIVISION = 32;
constexpr int GRAPH_MAX_TILES = 256;
constexpr int GRAPH_MAX_HANDLES = 32768;
// Draw tiles held inside the handle record before it is enlarged.
constexpr int GRAPH_INLINE_DRAW_TILES = 4;

// Colour formats of software graphs, outside the table of texture formats.
enum {
    GRAPHICS_COLOR_FORMAT_SOFT_16 = 49,
    GRAPHICS_COLOR_FORMAT_SOFT_16_ALPHA = 50,
    GRAPHICS_COLOR_FORMAT_SOFT_32 = 51,
    GRAPHICS_COLOR_FORMAT_SOFT_32_ALPHA = 52,
    GRAPHICS_COLOR_FORMAT_NUM = 47,
};

struct GRAPH_FORMAT_DESC {
    uint8_t TextureFlag;
    uint8_t CubeMapFlag;
    uint8_t AlphaChFlag;
    uint8_t DrawValidFlag;
    uint8_t SystemMemFlag;
    uint8_t UseManagedTextureFlag;
    uint8_t BackendOption1;
    uint8_t BackendOption2;
    uint8_t CompressedKind;
    uint8_t MipMapCount;
    uint8_t AlphaTestFlag;
    uint8_t FloatTypeFlag;
    uint8_t ColorBitDepth;
    uint8_t ChannelNum;
    uint8_t ChannelBitDepth;
    uint8_t BlendGraphFlag;
    uint8_t UsePaletteFlag;
    uint8_t MSSamples;
    uint8_t MSQuality;
};
static_assert(sizeof(GRAPH_FORMAT_DESC) == 19, "GRAPH_FORMAT_DESC is 19 one-byte fields");

// One texture of an original image.
struct GRAPH_ORIG_TILE {
    union {
        D3D11_GRAPH_TEXTURE *D3D11;
        void *D3D9;
        void *Any;
    } Texture;                           // the back end's record, in the original image's allocation
    int32_t X, Y;                        // of the tile in the image
    int32_t UsedWidth, UsedHeight;       // the part that holds image pixels
    int32_t TextureWidth, TextureHeight; // allocated texture size
};

// One piece of a texture-backed graph: the part of one tile the graph covers.
struct GRAPH_DRAW_TILE {
    int32_t X, Y;               // position in the graph
    int32_t TextureX, TextureY; // position in the tile's texture
    int32_t Width, Height;
    float Vertex[4][4];    // TL, TR, BL, BR: x, y (graph pixels), u, v
    uint8_t VertexFlag[4]; // 1 on or above the bottom-left to top-right diagonal
    GRAPH_ORIG_TILE *Tile;
};

// The original image shared by a graph and the graphs derived from it.
struct GRAPH_ORIG_IMAGE {
    int32_t RefCount;
    int32_t ColorFormat; // GRAPHICS_COLOR_FORMAT, or 49..52 on the software path
    GRAPH_FORMAT_DESC FormatDesc;
    uint32_t TransColor; // 0x00RRGGBB
    int32_t Width, Height;
    int32_t ZBufferFlag;
    int32_t ZBufferBitDepthIndex; // 0 16 bits, 1 24 bits, 2 32 bits
    // A Direct3D 9 format named by number (1 R8G8B8 .. 22 A32B32G32R32F) that
    // overrides the format table; 0 = none. Kept apart from the descriptor's
    // back-end options, which mean something else (a movie graph sets the first).
    int32_t UserD3D9Format;
    // 1 or 2 for a graph of that many 8-bit integer channels (the format
    // table's entries 25, 29, 39 and 43), whichever path keeps it; else 0.
    // Such a graph reads back in that channel layout on every path, also
    // where its pixels are kept in a 32-bit layout (channel 0 in red,
    // channel 1 in green).
    int32_t PlainChannelNum;
    // Software path.
    MEMIMG SoftImage;
    // Hardware path: the tiles and the back-end records follow in the same
    // allocation.
    int32_t MipMapCount;
    int32_t TileNum;
    GRAPH_ORIG_TILE *Tiles;
};

struct GRAPH_RESTORE_INFO {
    DR_WCHAR *FilePath;
    BASEIMAGE *ColorImage;
    BASEIMAGE *AlphaImage;
    void *ColorMemImage;
    int32_t ColorMemImageSize;
    void *AlphaMemImage;
    int32_t AlphaMemImageSize;
    int32_t ReverseFlag;
    int32_t PremultipliedAlphaFlag;
    int32_t RefCount;
};

// The data of a Graph handle.
struct GRAPH_HANDLE_DATA {
    HANDLE_HEADER HandleInfo;
    int *DeletedFlagPointer;
    int MovieHandle;
    GRAPH_RESTORE_INFO *RestoreInfo;
    int SourceX, SourceY;
    GRAPH_ORIG_IMAGE *OrigImage;
    int OrigX, OrigY;
    int Width, Height;
    void *WorkBlock[2];
    int KeepOnDeleteAll;
    int NotRestorableFlag;
    // Software path.
    MEMIMG SoftImage;
    // Hardware path; the record is enlarged when more draw tiles are needed.
    int DrawTileNum;
    GRAPH_DRAW_TILE DrawTile[GRAPH_INLINE_DRAW_TILES];
};

struct GRAPH_CREATE_PARAM {
    uint32_t TransColor;
    int ColorBitDepth;
    int FloatTypeFlag;
    int ChannelNum;
    int ChannelBitDepth;
    int AlphaTestFlag;
    int AlphaChFlag;
    int CubeMapFlag;
    int BlendImageFlag;
    int UseManagedTextureFlag;
    int BackendOption1;
    int BackendOption2;
    int DrawValidFlag;
    int DrawValidAlphaFlag;
    int DrawValidFloatFlag;
    int ZBufferFlag;
    int DrawValidChannelNum;
    int ZBufferBitDepth;
    int MSSamples;
    int MSQuality;
    int MipMapCount;
    int MaxTextureSize;
    int NotReadFlag;
    int NotUseAlphaImageLoadFlag;
    int KeepOnDeleteAll;
};

struct GRAPH_LOAD_SETTINGS {
    LOADBASEIMAGE_PARAM LoadParam;
    MOVIE_OPEN_SETTINGS MovieSettings;
    GRAPH_CREATE_PARAM CreateParam;
    int NotUseTransColor;
    int UseTransColorGraphCreateFlag; // transparent-edge bleed
    int LeftUpColorIsTransColorFlag;
    int NotGraphBaseDataBackupFlag; // keep no restore information
};

struct GRAPH_LOAD_PARAM {
    GRAPH_LOAD_SETTINGS Settings;
    int ReCreateFlag;
    int GrHandle;
    int BaseHandle;
    const DR_WCHAR *FileName;
    const void *RgbMemImage;
    int RgbMemImageSize;
    const void *AlphaMemImage;
    int AlphaMemImageSize;
    const BITMAPINFO *RgbBmpInfo;
    void *RgbBmpImage;
    const BITMAPINFO *AlphaBmpInfo;
    void *AlphaBmpImage;
    BASEIMAGE *RgbBaseImage;
    BASEIMAGE *AlphaBaseImage;
    int AllNum, XNum, YNum, SizeX, SizeY;
    int *HandleArray;
    int TextureFlag; // use-3D
    int ReverseFlag; // mirror
    int SurfaceMode; // movie option
};

// ---- Graph handles ----
int Graphics_GraphHandle_Init(HANDLE_HEADER *header);
int Graphics_GraphHandle_Delete(HANDLE_HEADER *header);
int Graphics_IsGraphKeptOnDeleteAll(HANDLE_HEADER *header);
// The record of a valid graph, or null. Loading graphs are refused unless
// allowLoading is set.
GRAPH_HANDLE_DATA *Graphics_GetGraphData(int handle, int allowLoading);
int Graphics_IsMultiSampleGraph(int handle);
int Graphics_SetupDrawTiles(GRAPH_HANDLE_DATA *graph);
// 1 when the original image is held in the back end's textures.
inline int Graphics_IsTextureGraph(const GRAPH_HANDLE_DATA *graph) {
    return graph->OrigImage && graph->OrigImage->FormatDesc.TextureFlag;
}

// ---- Texture colour formats ----
COLORDATA *Graphics_GetColorFormatData(int index);
int Graphics_SelectColorFormat(const GRAPH_FORMAT_DESC *desc);
// The count of 8-bit integer channels (1 or 2) of a graph made with these
// parameters and alpha flag, by the rule the format choice follows on the
// hardware path; 0 for every other format.
int Graphics_PlainChannelNum(const GRAPH_CREATE_PARAM *param, int alphaFlag);
// The colour data of the texture format that a descriptor with only these
// fields set selects (bit depth 32 or 16); CPU copies kept beside textures
// (the font cache's) are made in it, so that their transfers need no
// conversion.
COLORDATA *GetTextureFormatColorData(int alphaCh, int alphaTest, int is32Bit, int drawValid);
void Graphics_BuildFormatDesc(GRAPH_FORMAT_DESC *desc, const GRAPH_CREATE_PARAM *param, int width, int height,
                              int alphaFlag, int paletteFlag, int paletteBitDepth, int compressedKind,
                              int mipRequest);
int Graphics_BuildColorFormatTable(void);

// ---- Creation and transfer ----
void Graphics_InitCreateGraphParam(GRAPH_CREATE_PARAM *param);
void Graphics_InitCreateGraphParam_RenderTarget(GRAPH_CREATE_PARAM *param, int bitDepth, int alphaChFlag);
void Graphics_InitCreateGraphParam_Texture(GRAPH_CREATE_PARAM *param, int bitDepth, int alphaChFlag,
                                           int alphaTestFlag);
int CreateBlankGraph_UseParam(const GRAPH_CREATE_PARAM *param, int width, int height, int textureFlag,
                              int paletteFlag, int paletteBitDepth, int asyncFlag, ASYNCLOAD_ITEM *current);
// Runs a queued blank graph's set-up on a worker.
void Graphics_CreateBlankGraph_ASyncCallback(ASYNCLOAD_ITEM *item);
// Transfers bitmaps (bmpFlag set: described over their bits with the given
// colour data) or base images into the graph at source (srcX, srcY), then
// keeps a copy of them as the graph's restore source.
int BltBmpOrBaseImageToGraph(const COLORDATA *bmpColorData, HBITMAP rgbBmp, HBITMAP alphaBmp, int bmpFlag,
                             const BASEIMAGE *rgbImage, const BASEIMAGE *alphaImage, int srcX, int srcY,
                             int handle);
int CreateGraphFromBaseImage_Core(const GRAPH_LOAD_SETTINGS *settings, int reCreateFlag, int handle,
                                  BASEIMAGE *colorImage, BASEIMAGE *alphaImage, int textureFlag,
                                  ASYNCLOAD_ITEM *current);
int Graphics_Image_SetupGraphForBaseImage(const GRAPH_CREATE_PARAM *param, int handle,
                                          const BASEIMAGE *colorImage, const BASEIMAGE *alphaImage,
                                          int textureFlag, ASYNCLOAD_ITEM *current);
int Graphics_SetupGraphOrigImage(const GRAPH_CREATE_PARAM *param, int handle, int width, int height,
                                 int textureFlag, int alphaFlag, int paletteFlag, int paletteBitDepth,
                                 int compressedKind, int mipRequest, ASYNCLOAD_ITEM *current);
int Graphics_CalcTextureDivision(int length, int *sizes, int allowSplit, int forcePow2, int maxSize);
int Graphics_Image_BltBaseImageToGraph(const RECT *srcRect, int destX, int destY, int handle,
                                       const BASEIMAGE *colorImage, const BASEIMAGE *alphaImage,
                                       int blendImageFlag, int transFlag, int relativeToOrigFlag,
                                       ASYNCLOAD_ITEM *current);
int Graphics_Image_BltBaseImageToGraphAt(const BASEIMAGE *colorImage, const BASEIMAGE *alphaImage, int srcX,
                                         int srcY, int handle, int transFlag, ASYNCLOAD_ITEM *current);
int BltBaseImageRectToGraphPos(const BASEIMAGE *colorImage, const BASEIMAGE *alphaImage, const RECT *srcRect,
                               int destX, int destY, int handle, int transFlag, ASYNCLOAD_ITEM *current);
// Clip a transfer rectangle (graph coordinates) to one draw tile or one
// original tile: -1 when they do not overlap.
int Graphics_Image_ClipRectToGraphTile(const GRAPH_DRAW_TILE *tile, int srcX, int srcY, int width, int height,
                                       int x, int y, RECT *textureRect, RECT *srcRect);
int Graphics_Image_ClipRectToOrigTile(const GRAPH_ORIG_TILE *tile, int srcX, int srcY, int width, int height,
                                      int x, int y, RECT *textureRect, RECT *srcRect);
int Graphics_CopyDrawScreenRectToGraph(int srcHandle, int srcSurface, int x1, int y1, int x2, int y2,
                                       int destX, int destY, int destHandle);
int Graphics_FillGraph(int handle, int red, int green, int blue, int alpha);

// ---- Movie graphs ----
// Opens the request's file or memory image as a movie and sets the graph up
// for it; 0, or -1 with the failure logged.
int Graphics_SetupMovieGraph(GRAPH_LOAD_PARAM *param, ASYNCLOAD_ITEM *current);
void Graphics_MovieGraph_FrameCallback(MOVIE_HANDLE_DATA *movie, int graphHandle);
int Graphics_GetWhiteTextureGraph(void);

// ---- Loading ----
void Graphics_InitLoadSettings(GRAPH_LOAD_SETTINGS *settings);
int Graphics_LoadGraph_FromFile(const DR_WCHAR *path, int textureFlag, int reverseFlag, int surfaceMode);
int Graphics_LoadGraph_Core(GRAPH_LOAD_PARAM *param, int asyncFlag, ASYNCLOAD_ITEM *current);
int Graphics_LoadGraph_Static(GRAPH_LOAD_PARAM *param, int inASyncLoad);
int CreateGraphFromMemImage_UseSettings(const GRAPH_LOAD_SETTINGS *settings, int reCreateFlag, int handle,
                                        const void *colorImage, int colorSize, const void *alphaImage,
                                        int alphaSize, int textureFlag, int reverseFlag, int asyncFlag,
                                        ASYNCLOAD_ITEM *current);
int CreateGraphFromBaseImage_UseSettings(const GRAPH_LOAD_SETTINGS *settings, int reCreateFlag, int handle,
                                         BASEIMAGE *colorImage, BASEIMAGE *alphaImage, int textureFlag,
                                         int reverseFlag, int asyncFlag, ASYNCLOAD_ITEM *current);

// ---- Divided and derived graphs ----
int Graphics_DeriveGraphInto(int x, int y, int width, int height, int srcHandle, int destHandle,
                             ASYNCLOAD_ITEM *current);
// A new graph showing a rectangle of another; inside an asynchronous load
// (current set) the source may still be loading.
int DeriveGraph(int x, int y, int width, int height, int srcGraph);
int DeriveGraph_ASync(int x, int y, int width, int height, int srcGraph, ASYNCLOAD_ITEM *current);
// Divided graphs: cells of sizeX by sizeY, xNum across, row by row. In
// re-create mode the cells in the array are refilled instead of made.
int Graphics_LoadDivGraph_Core(GRAPH_LOAD_PARAM *param, int asyncFlag, ASYNCLOAD_ITEM *current);
int Graphics_LoadDivGraph_Static(GRAPH_LOAD_PARAM *param, ASYNCLOAD_ITEM *current);
void Graphics_LoadDivGraph_ASyncCallback(ASYNCLOAD_ITEM *item);
int Graphics_LoadDivGraph_UseSettings(const GRAPH_LOAD_SETTINGS *settings, int reCreateFlag,
                                      const void *colorImage, int colorSize, int allNum, int xNum, int yNum,
                                      int sizeX, int sizeY, int *handles, const void *alphaImage,
                                      int alphaSize, int textureFlag, int reverseFlag, int asyncFlag,
                                      ASYNCLOAD_ITEM *current);
int CreateDivGraphFromMemImage(const void *colorImage, int colorSize, int allNum, int xNum, int yNum,
                               int sizeX, int sizeY, int *handles, const void *alphaImage, int alphaSize,
                               int textureFlag, int reverseFlag);
int CreateDivGraphFromGraphImage(GRAPH_LOAD_PARAM *param, BASEIMAGE *color, BASEIMAGE *alpha,
                                 ASYNCLOAD_ITEM *current);
// Refills existing cells from one picture: once, whole, when every cell shares
// the first cell's original image, else cell by cell.
int Graphics_Image_BltBaseImageToDivGraph(const BASEIMAGE *color, const BASEIMAGE *alpha, int allNum,
                                          int xNum, int sizeX, int sizeY, const int *handles, int reverseFlag,
                                          int transFlag, ASYNCLOAD_ITEM *current);
int Graphics_DeriveGraph_Core(int x, int y, int width, int height, int srcHandle, int destHandle,
                              ASYNCLOAD_ITEM *current);

// ---- Restore information ----
int Graphics_SetRestoreInfo(int notBackupFlag, int handle, const DR_WCHAR *path, const void *rgbMemImage,
                            int rgbMemImageSize, const void *alphaMemImage, int alphaMemImageSize,
                            const BASEIMAGE *colorImage, const BASEIMAGE *alphaImage, int reverseFlag,
                            int premultipliedFlag, int shareHandle, ASYNCLOAD_ITEM *current);
int Graphics_ShareRestoreInfo(int handle, int srcHandle, ASYNCLOAD_ITEM *current);
void Graphics_ReleaseRestoreInfo(GRAPH_RESTORE_INFO **info);
int Graphics_HasRestoreCallback(void);
int Graphics_DeleteNonRestorableGraphs(void);
int Graphics_RestoreAllResources(void);
int Graphics_RestoreAllGraphs(void);
