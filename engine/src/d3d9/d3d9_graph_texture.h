// The Direct3D 9 objects behind the front end's graphs and draw screen: the
// textures and surfaces of each graph tile, the two pools of system-memory
// surfaces and textures through which pixels move into default-pool textures
// and out of render targets, and where the next draws land (render targets,
// depth-stencil surface, viewport and projection).
#pragma once

#include <cstdint>

#include "derav/image.h"
#include "graphics/graph.h"
#include "graphics/graphics_handles.h"
#include "win/d3d9.h"

// The back-end record of one tile of a texture-backed original image.
struct D3D9_GRAPH_TEXTURE {
    IDirect3DBaseTexture9 *Texture; // an IDirect3DTexture9, or IDirect3DCubeTexture9 for a cube map
    IDirect3DSurface9 *Surface[6];  // level 0 of each face (only the first for a plain texture)
    IDirect3DSurface9 *MultiSampleSurface;
    IDirect3DSurface9 *DepthSurface;
    D3DFORMAT Format; // the format the texture was made in (Graphics_D3D9_TileFormat)
};
static_assert(sizeof(D3D9_GRAPH_TEXTURE) <= GRAPH_BACKEND_TEXTURE_BYTES, "the tile record must fit");

constexpr int D3D9_SYSMEM_POOL_SIZE = 2048;
// Outstanding objects of one kind and size beyond which an acquire fails
// rather than making yet another.
constexpr int D3D9_SYSMEM_MAX_IN_USE_PER_KEY = 16;
// Milliseconds an idle pool object is kept after its return.
constexpr int D3D9_SYSMEM_IDLE_RELEASE_MS = 2000;

struct D3D9_SYSMEM_SURFACE {
    uint8_t Used, InUse;
    int16_t Width, Height;
    D3DFORMAT Format;
    int UseCount;
    int LastReturnTime;
    IDirect3DSurface9 *Object;
};

struct D3D9_SYSMEM_TEXTURE {
    uint8_t Used, InUse;
    uint8_t CubeMap, MipLevels;
    int16_t Width, Height;
    D3DFORMAT Format;
    int UseCount;
    int LastReturnTime;
    IDirect3DBaseTexture9 *Object;
};

struct D3D9_SYSMEM_POOLS {
    D3D9_SYSMEM_SURFACE Surface[D3D9_SYSMEM_POOL_SIZE];
    int SurfaceUsedNum;
    D3D9_SYSMEM_TEXTURE Texture[D3D9_SYSMEM_POOL_SIZE];
    int TextureUsedNum;
};
extern D3D9_SYSMEM_POOLS D3D9SYSMEM;

// ---- pools ----
int Graphics_D3D9_SysMemSurface_CreateObject(int index, int async);
int Graphics_D3D9_SysMemTexture_CreateObject(int index, int async);
int Graphics_D3D9_SysMemSurface_Acquire(int width, int height, D3DFORMAT format, int async);
int Graphics_D3D9_SysMemTexture_Acquire(int cubeMap, int width, int height, int mipLevels, D3DFORMAT format,
                                        int async);
int Graphics_D3D9_SysMemTexture_AcquireForTile(const GRAPH_ORIG_IMAGE *image, int tile, int async);
int Graphics_D3D9_SysMemSurface_Return(int index, int async);
int Graphics_D3D9_SysMemTexture_Return(int index, int async);
int Graphics_D3D9_SysMemSurface_ReleaseAll(int idleOnly);
int Graphics_D3D9_SysMemTexture_ReleaseAll(int idleOnly);
int Graphics_D3D9_ReleaseUnusedSysMemSurfaces(void);
int Graphics_D3D9_ReleaseUnusedSysMemTextures(void);
int Graphics_D3D9_ReleaseSysMemPools(void);
// Releases the objects of every used entry and keeps the entries, which get
// objects again from the next device (Graphics_D3D9_RecreateSysMemObjects).
int Graphics_D3D9_ReleaseSysMemObjects(void);
int Graphics_D3D9_RecreateSysMemObjects(void);

// ---- graph textures ----
// The Direct3D format of a graph of the given colour format (0: none).
D3DFORMAT Graphics_D3D9_GraphFormat(const GRAPH_ORIG_IMAGE *image);
// The format of one tile's texture: the graph's, except that a DXT graph's
// tile whose size is not a whole number of 4 x 4 blocks holds its picture
// expanded, in the format of 32-bit pictures with alpha.
D3DFORMAT Graphics_D3D9_TileFormat(const GRAPH_ORIG_IMAGE *image, int tile);
// Whether a DXT picture of each kind (1-5; the alpha picture's -1 for none)
// must be expanded on the CPU before it goes into the graph's textures: the
// colour picture unless every tile holds blocks of its kind, an alpha picture
// always (it is joined to the colour on the CPU).
int Graphics_D3D9_CheckDXTNeedsConversion(GRAPH_ORIG_IMAGE *image, int colorKind, int *colorConvert,
                                          int alphaKind, int *alphaConvert);
int Graphics_D3D9_GraphTexture_Create(GRAPH_ORIG_IMAGE *image, int async);
int Graphics_D3D9_GraphTexture_Release(GRAPH_ORIG_IMAGE *image);
int Graphics_D3D9_BltBmpOrBaseImageToGraph3(const RECT *srcRect, int destX, int destY, int graph,
                                            const BASEIMAGE *colorImage, const BASEIMAGE *alphaImage,
                                            int redToAlphaFlag, int transFlag, int useImageTiles, int async);
int Graphics_D3D9_FillGraph(int graph, int red, int green, int blue, int alpha);
int Graphics_D3D9_ResolveMultiSampleToTexture(D3D9_GRAPH_TEXTURE *record, int face);

// ---- screen and targets ----
int Graphics_D3D9_ClearDrawScreen(const RECT *rect);
int Graphics_D3D9_CopyDrawScreenToGraph(GRAPH_HANDLE_DATA *destGraph, GRAPH_HANDLE_DATA *srcGraph,
                                        int srcHandle, int face, int x1, int y1, int x2, int y2, int destX,
                                        int destY);
int Graphics_D3D9_GetPixel(int x, int y);
int Graphics_D3D9_LockDrawScreenBuffer(const RECT *rect, BASEIMAGE *image, GRAPH_HANDLE_DATA *graph, int face,
                                       int readOnly, int tile);
int Graphics_D3D9_UnlockDrawScreenBuffer(void);
int Graphics_D3D9_SetDrawScreen(int surface, GRAPH_HANDLE_DATA *graph, GRAPH_HANDLE_DATA *prevGraph,
                                SHADOWMAP_HANDLE_DATA *shadowMap);
int Graphics_D3D9_SetRenderTarget(int slot, int graph, int surface);
int Graphics_D3D9_SetupDepthStencil(void);
int Graphics_D3D9_CheckZBufferGraph(int graph);
int Graphics_D3D9_SetBlendGraphParam(GRAPH_HANDLE_DATA *graph, int type, const int *params);
int Graphics_D3D9_ApplyDrawArea(void);
void Graphics_D3D9_RefreshProjectionMatrix(int projectionChanged, int ignored, int viewportChanged);
int Graphics_D3D9_ApplyProjectionMatrix(void);
int Graphics_D3D9_SetWorldMatrix(const MATRIX *matrix);
int Graphics_D3D9_RefreshDrawColor(void);
int Graphics_D3D9_StartFrontScreenRefreshTimer(int target);
int Graphics_D3D9_RefreshDrawTargetAlphaFlag(void);
// The surface the screen is drawn into: the sub back buffer, else the back buffer.
IDirect3DSurface9 *Graphics_D3D9_ScreenSurface(void);
// Where the draw target's pixel (0, 0) lies on the surface drawn into: not
// (0, 0) for a graph derived from a larger one, which shares its surface.
void Graphics_D3D9_DrawTargetOrigin(int *x, int *y);
// Pre-transformed vertices moved to the draw target's place on its surface:
// the vertices themselves, or a moved copy valid until the next call.
const void *Graphics_D3D9_PlaceOnDrawTarget(const void *vertices, UINT count, UINT stride);

int Graphics_D3D9_SetTextureFilterMode(int mode);
int Graphics_D3D9_SetViewMatrix(const MATRIX *matrix);
int Graphics_D3D9_SetTextureTransform(int stage, const MATRIX *matrix, int flag);
int Graphics_D3D9_SetFogEnable(int flag);
int Graphics_D3D9_SetFogMode(int mode);
int Graphics_D3D9_SetFogColor(unsigned color);
int Graphics_D3D9_SetFogStartEnd(float start, float end);
int Graphics_D3D9_SetLightEnable(int index, int flag);
int Graphics_D3D9_SetLight(int index, const D3DLIGHT9 *light);
