// Shadow maps on Direct3D 9: a one-channel render-target texture and a depth
// surface per map, and the constants (set 0) that describe the maps in the
// three slots to shaders. The standard 3D draws of this path are
// fixed-function and read no map.
#pragma once

#include "graphics/graphics_handles.h"
#include "win/d3d9.h"

struct D3D9_SHADOWMAP_RECORD {
    IDirect3DTexture9 *Texture;
    IDirect3DSurface9 *Surface; // its level 0
    IDirect3DSurface9 *DepthSurface;
};

D3D9_SHADOWMAP_RECORD *D3D9_ShadowMapRecord(SHADOWMAP_HANDLE_DATA *map);

// Makes what is missing; 0 or -1 (logged).
int Graphics_D3D9_ShadowMap_Create(SHADOWMAP_HANDLE_DATA *map, int async);
int Graphics_D3D9_ShadowMap_Release(SHADOWMAP_HANDLE_DATA *map);
// Far depth and colour 1 over the whole map. -1 without its objects.
int Graphics_D3D9_ShadowMap_Clear(SHADOWMAP_HANDLE_DATA *map);
// Pixel float registers 18-21: bias, adjust depth and three light enables
// per slot; vertex float registers 44-55: each slot's transposed light
// view-projection, rows (0, 0, 0, -1) for an empty slot.
int Graphics_D3D9_ShadowMap_RefreshPixelShaderParam(void);
int Graphics_D3D9_ShadowMap_RefreshVertexShaderParam(void);
// The map being drawn into, when the front end's draw target is one; else null.
SHADOWMAP_HANDLE_DATA *Graphics_D3D9_TargetShadowMap(void);
