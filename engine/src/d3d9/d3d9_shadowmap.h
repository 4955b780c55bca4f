// Shadow maps on Direct3D 9: a one-channel render-target texture and a depth
// surface per map, and the constants (set 0) that describe the maps in the
// three slots to shaders. The standard 3D draws of this path are
// fixed-function and read no map.
#pragma once

#include "graphics/graphics_handles.h"
#include "win/d3d9.h"
#include "d3d9/d3d9_entry.h"

struct D3D9_SHADOWMAP_RECORD {
    IDirect3DTexture9 *Texture;
    IDirect3DSurface9 *Surface; // its level 0
    IDirect3DSurface9 *DepthSurface;
};

D3D9_SHADOWMAP_RECORD *D3D9_ShadowMapRecord(SHADOWMAP_HANDLE_DATA *map);

// The map being drawn into, when the front end's draw target is one; else null.
SHADOWMAP_HANDLE_DATA *Graphics_D3D9_TargetShadowMap(void);
