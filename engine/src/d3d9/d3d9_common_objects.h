// Device objects every Direct3D 9 device has beside its back buffer: the
// common Z buffer and the volume texture that maps a colour to the brightest
// colour of its hue (used by the shaders). Made at start-up and after every
// re-creation of the device.
#pragma once

#include "win/d3d9.h"

struct D3D9_COMMON_OBJECTS {
    IDirect3DSurface9 *ZBuffer;
    int ZBufferWidth, ZBufferHeight;
    int ZBufferBitDepth;
    // The user's Z-buffer settings (nothing in this system sets them).
    int UserZBufferSize, UserZBufferWidth, UserZBufferHeight;
    int UserZBufferBitDepthSet, UserZBufferBitDepth;
    IDirect3DVolumeTexture9 *MaxBrightnessTexture;
};
extern D3D9_COMMON_OBJECTS D3D9COMMON;

int Graphics_D3D9_CreateZBuffer(void);
int Graphics_D3D9_CreateMaxBrightnessVolumeTexture(void);
void Graphics_D3D9_ReleaseCommonObjects(void);
