// The Direct3D 11 back end's draw target pieces beside the render targets:
// the screen depth buffer, the depth-stencil choice for the draw target, and
// the fog and texture-transform state that the standard 3D shaders read.
#pragma once

#include "derav/core.h"
#include "win/d3d11.h"

struct D3D11_SCREEN_DEPTH_BUFFER {
    ID3D11Texture2D *Texture;
    ID3D11DepthStencilView *View;
    int Width, Height; // the screen size when it was made
    int BitDepth;
};
extern D3D11_SCREEN_DEPTH_BUFFER D3D11_SCREEN_DEPTH;

// The depth formats by depth size code (0 16 bits, 1 24 bits, 2 32 bits): the
// texture's and its depth-stencil view's. A size the device cannot hold falls
// back to the next smaller one.
struct D3D11_DEPTH_FORMAT_TABLE {
    DXGI_FORMAT Texture[3];
    DXGI_FORMAT View[3];
};
extern D3D11_DEPTH_FORMAT_TABLE D3D11_DEPTH_FORMATS;
// Fills the table from the device's answers and logs each choice.
void Graphics_D3D11_SetupDepthFormats(void);

// (Re)makes the screen depth buffer at the screen size, binds and clears it.
int Graphics_D3D11_SetupDepthBuffer(void);
int Graphics_D3D11_ReleaseDepthBuffer(void);
// Clears the bound depth-stencil view to the far plane.
int Graphics_D3D11_ClearDepthStencil(void);

// ---- fog and texture transform in the state cache ----
int Graphics_D3D11_DeviceState_SetFogEnable(int flag);
int Graphics_D3D11_DeviceState_SetFogMode(int mode);
int Graphics_D3D11_DeviceState_SetFogColor(unsigned color);
int Graphics_D3D11_DeviceState_SetFogStartEnd(float start, float end);
// The density of the exponential modes (1.0 from the device set-up; the
// front end has no call that changes it).
int Graphics_D3D11_DeviceState_SetFogDensity(float density);
int Graphics_D3D11_DeviceState_SetTextureTransform(int flag, const MATRIX *matrix);
// Writes the cached fog values and texture transform into the constant
// buffers again (after the buffers were made anew).
int Graphics_D3D11_DeviceState_RefreshFogConstants(void);
int Graphics_D3D11_DeviceState_RefreshTextureTransformConstants(void);
