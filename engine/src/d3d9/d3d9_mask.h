// The mask screen on the Direct3D 9 back end: the render-target texture that
// drawing goes into while the mask is active, and the texture whose alpha
// holds a copy of the mask values. The front end's mask module reaches these
// through its hardware dispatchers.
#pragma once

#include "win/d3d9.h"
#include "win/windef.h"

struct MASK_D3D9_STATE {
    int TextureWidth, TextureHeight; // powers of two, of both textures
    IDirect3DTexture9 *ImageTexture; // texel alpha (x, y) is the mask value of pixel (x, y)
    IDirect3DTexture9 *ScreenTexture;
    IDirect3DSurface9 *ScreenSurface;
    // The textures set aside while the mask screen grows.
    IDirect3DTexture9 *OldImageTexture;
    IDirect3DTexture9 *OldScreenTexture;
    IDirect3DSurface9 *OldScreenSurface;
    // The real draw target between the begin of an area and its end; not owned.
    IDirect3DSurface9 *TargetSurface;
    // Merges by the red, green or blue channel of a value graph (index 1-3;
    // the alpha channel goes through texture stages), normal and reverse.
    // Made only where the device runs pixel shaders.
    IDirect3DPixelShader9 *ChannelShader[4], *ChannelShaderReverse[4];
};
extern MASK_D3D9_STATE MASK_D3D9;

int Mask_D3D9_StartResize(void);
int Mask_D3D9_CreateScreenSurfaces(int width, int height);
int Mask_D3D9_FinishResize(int oldWidth, int oldHeight);
int Mask_D3D9_BeginDrawArea(const RECT *rect);
int Mask_D3D9_EndDrawArea(const RECT *rect);
int Mask_D3D9_ReleaseScreenSurfaces(void);
int Mask_D3D9_ApplyUseFlag(void);
// Copies the mask values of the rectangle (mask screen pixels, clipped to
// the mask screen) into the image texture; -1 when it cannot be locked.
int Mask_D3D9_UpdateMaskImageTexture(const RECT *rect);
// 1 while render target 0 is the mask screen instead of the real draw target.
int Mask_D3D9_IsRedirected(void);
