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
#include "d3d9/d3d9_entry.h"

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
int Graphics_D3D9_ResolveMultiSampleToTexture(D3D9_GRAPH_TEXTURE *record, int face);

// ---- screen and targets ----
void Graphics_D3D9_RefreshProjectionMatrix(int projectionChanged, int ignored, int viewportChanged);
// The surface the screen is drawn into: the sub back buffer, else the back buffer.
IDirect3DSurface9 *Graphics_D3D9_ScreenSurface(void);
// Where the draw target's pixel (0, 0) lies on the surface drawn into: not
// (0, 0) for a graph derived from a larger one, which shares its surface.
void Graphics_D3D9_DrawTargetOrigin(int *x, int *y);
// Pre-transformed vertices moved to the draw target's place on its surface:
// the vertices themselves, or a moved copy valid until the next call.
const void *Graphics_D3D9_PlaceOnDrawTarget(const void *vertices, UINT count, UINT stride);

int Graphics_D3D9_SetTextureTransform(int stage, const MATRIX *matrix, int flag);
int Graphics_D3D9_SetLight(int index, const D3DLIGHT9 *light);
