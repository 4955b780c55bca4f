// What the GPU tests and the drawing benchmark share: a Direct3D 11 device
// reached as the engine reaches it (LoadLibraryW + GetProcAddress), the 2D
// vertex of the engine with its input layout, the shaders that draw it, and
// the descriptions both sides set up the same way.
#pragma once

#include <cstdint>

#include "win/d3d11.h"
#include "win/dxgi.h"
#include "win/winbase.h"

// The engine's 2D vertex: position with rhw, colour in B, G, R, A byte order,
// texture coordinate.
struct GPUKIT_VERTEX {
    float x, y, z, rhw;
    uint8_t b, g, r, a;
    float u, v;
};
extern const D3D11_INPUT_ELEMENT_DESC GPUKIT_VERTEX_ELEMENTS[3];

// A pixel-coordinate vertex shader (constant buffer 0 holds the target size),
// a colour-only and a colour-times-texture pixel shader (texture and sampler 0).
extern const char GPUKIT_VS[];
extern const unsigned GPUKIT_VS_SIZE;
extern const char GPUKIT_PS_COLOR[];
extern const unsigned GPUKIT_PS_COLOR_SIZE;
extern const char GPUKIT_PS_TEXTURE[];
extern const unsigned GPUKIT_PS_TEXTURE_SIZE;

struct GPUKIT_DEVICE {
    HMODULE D3D11;
    ID3D11Device *Device;
    ID3D11DeviceContext *Context;
    D3D_FEATURE_LEVEL Level;
};

// Loads d3d11.dll and creates a single-threaded hardware device at feature
// level 11_1 or 11_0. E_FAIL when the DLL is absent (no OpenGL 4.5 context)
// or lacks its entry point; otherwise what D3D11CreateDevice returned. On
// failure nothing is left to release.
HRESULT GpuKit_CreateDevice(GPUKIT_DEVICE *out);
// Releases the context and the device and frees the DLL; returns the
// device's reference count before its last release was taken (0 when nothing
// else held it).
ULONG GpuKit_ReleaseDevice(GPUKIT_DEVICE *device);

// Point sampling, clamped on every axis.
D3D11_SAMPLER_DESC GpuKit_PointClampSampler(void);
// Solid fill, no culling, depth clip on.
D3D11_RASTERIZER_DESC GpuKit_NoCullRasterizer(void);
// A windowed two-buffer RGBA8 swap chain at 60 Hz for the window.
DXGI_SWAP_CHAIN_DESC GpuKit_SwapChainDesc(UINT width, UINT height, HWND window);
