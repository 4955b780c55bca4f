// Device set-up: the device made with its screen-mode fallbacks, described
// to the rest of the engine (capabilities, the Direct3D format of each of the
// engine's texture colour formats, Z-buffer formats) and to the log, and the
// timing that decides how the back buffer is read back.
#pragma once

#include "win/d3d9.h"
#include "d3d9/d3d9_entry.h"

constexpr int D3D9_TEXTURE_FORMAT_SLOTS = 49;

struct D3D9_DEVICE_INFO {
    D3DCAPS9 Caps;
    D3DFORMAT BackBufferFormat;
    IDirect3DSurface9 *BackBufferSurface;
    // Slots 0-46 by GRAPHICS_COLOR_FORMAT, 47 and 48 for the screen depth; 0: no Direct3D format.
    D3DFORMAT TextureFormat[D3D9_TEXTURE_FORMAT_SLOTS];
    D3DFORMAT ZBufferFormat[3]; // for 16-, 24- and 32-bit depth requests
    int VertexShader20, PixelShader20, VertexShader30, PixelShader30;
    int MaxTextureBlendStages;
    int TempRegister;   // D3DTA_TEMP usable
    int BlendOp;        // blend operations (subtraction) native
    int BackBufferLock; // reading the back buffer by a direct lock was timed faster
    int InScene;
    // Capabilities the front end has no field for.
    int ColorByteOrderBGRA;
    int MovieGraphFlag;
    int MaxTextureWidth, MaxTextureHeight;
    int MaxPrimitiveCount, MaxVertexIndex;
    RECT DisplayRect; // full screen only: the adapter's monitor
};
extern D3D9_DEVICE_INFO D3D9INFO;

// 0 success, -1 failure, -2 when the extended device cannot be made (the
// caller makes the Direct3D object again without it and calls again).
int Graphics_D3D9_Device_Setup(void);
// Releases the back-buffer surface fetched by the set-up.
void Graphics_D3D9_Device_ReleaseSetupObjects(void);
