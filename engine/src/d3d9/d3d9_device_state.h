// The Direct3D 9 device-state cache. Every state the back end sets goes
// through a setter here that compares with the copy it keeps and does
// nothing for an equal value; a different one first draws what is pending
// (so queued vertices are drawn with the state they were made for). Under
// the draw settings' force flag every setter sends its value, which is how
// the refresh pushes the whole cache to a new or reset device. Several
// setters also feed the standard shaders' constants (set 0 of the constant
// manager) so that the fixed-function state and the shader inputs agree.
#pragma once

#include <cstdint>

#include "derav/core.h"
#include "win/d3d9.h"
#include "d3d9/d3d9_entry.h"

struct D3D9_SAMPLER_STATE {
    int MagFilter, MinFilter, MipFilter;
    int AddressU, AddressV, AddressW;
    int MaxAnisotropy;
};

// One texture stage as the blend recipes set it; -1 in an operation or
// argument means not set.
struct D3D9_STAGE_STATE {
    IDirect3DBaseTexture9 *Texture;
    int TexCoordIndex;
    int ResultTemp; // 1: the temporary register, 0: current
    int16_t AlphaOp, AlphaArg1, AlphaArg2, ColorOp, ColorArg1, ColorArg2;
};

constexpr int D3D9_MAX_SAMPLERS = 16;
constexpr int D3D9_MAX_LIGHTS = 256;

struct D3D9_DEVICE_STATE {
    D3DVIEWPORT9 Viewport;
    RECT ScissorRect;
    IDirect3DSurface9 *RenderTarget[8];
    D3D9_SAMPLER_STATE Sampler[D3D9_MAX_SAMPLERS];
    int FilterMode;       // 0 point, 1 linear, 2 anisotropic, 3 set per sampler
    int MaxAnisotropyAll; // -1 after a per-sampler change
    D3D9_STAGE_STATE Stage[D3D9_MAX_SAMPLERS];
    // The blend recipe's render states.
    int AlphaTestEnable, AlphaRef, AlphaFunc, AlphaBlendEnable, SeparateAlphaBlendEnable;
    DWORD TextureFactor;
    int SrcBlend, DestBlend, BlendOp, SrcBlendAlpha, DestBlendAlpha, BlendOpAlpha;
    int StageCount; // stages the current recipe uses
    int ZEnable, ZWriteEnable, ZFunc, DepthBias, FillMode;
    int CullMode; // 0 none, 1 counter-clockwise, 2 clockwise
    int ShadeMode, Lighting, SpecularEnable, FogEnable, FogVertexMode;
    DWORD FogColor;
    float FogStart, FogEnd, FogDensity;
    float AmbientLight[4]; // r, g, b, a in 0-1
    int UseVertexDiffuseColor, UseVertexSpecularColor;
    D3DMATERIAL9 Material;
    D3DLIGHT9 Light[D3D9_MAX_LIGHTS];
    int LightEnable[D3D9_MAX_LIGHTS];
    int LightEnableMaxIndex; // -1 when none
    int TextureTransformUse[4];
    D3DMATRIX TextureTransform[D3D9_MAX_SAMPLERS];
    DWORD FVF;
    IDirect3DVertexDeclaration9 *VertexDeclaration;
    IDirect3DVertexShader9 *VertexShader;
    int VertexShaderKeep;
    IDirect3DPixelShader9 *PixelShader;
    int PixelShaderKeep; // survives a reset asked with the keep-request flag
    IDirect3DVertexBuffer9 *VertexBuffer;
    int VertexStride;
    IDirect3DIndexBuffer9 *IndexBuffer;
};
extern D3D9_DEVICE_STATE D3D9STATE;

int Graphics_D3D9_DeviceState_SetZEnable(int flag);
int Graphics_D3D9_DeviceState_SetZWriteEnable(int flag);
int Graphics_D3D9_DeviceState_SetZFunc(int func);
int Graphics_D3D9_DeviceState_SetDepthBias(int bias); // the float's bits
int Graphics_D3D9_DeviceState_SetFillMode(int mode);
int Graphics_D3D9_DeviceState_SetCullMode(int mode);
int Graphics_D3D9_DeviceState_SetShadeMode(int mode);
int Graphics_D3D9_DeviceState_SetSpecularEnable(int flag);
int Graphics_D3D9_DeviceState_SetFogEnable(int flag);
int Graphics_D3D9_DeviceState_SetFogVertexMode(int mode);
int Graphics_D3D9_DeviceState_SetFogColor(DWORD color);
int Graphics_D3D9_DeviceState_SetFogStartEnd(float start, float end);
int Graphics_D3D9_DeviceState_SetFogDensity(float density);
int Graphics_D3D9_DeviceState_SetAmbientLightColor(DWORD color);
int Graphics_D3D9_DeviceState_SetUseVertexDiffuseColor(int flag);
int Graphics_D3D9_DeviceState_SetUseVertexSpecularColor(int flag);
int Graphics_D3D9_DeviceState_SetMaterial(const D3DMATERIAL9 *material);
int Graphics_D3D9_DeviceState_SetLightEnable(int index, int enable);
int Graphics_D3D9_DeviceState_SetLight(int index, const D3DLIGHT9 *light);
int Graphics_D3D9_DeviceState_SetViewMatrix(const MATRIX *matrix);
int Graphics_D3D9_DeviceState_SetFilterMode(int mode);
// kind 16 MAGFILTER, 17 MINFILTER, 18 MIPFILTER.
int Graphics_D3D9_DeviceState_SetSamplerFilter(int sampler, int kind, int value);
int Graphics_D3D9_DeviceState_SetMaxAnisotropy(int value, int sampler);
int Graphics_D3D9_DeviceState_SetTextureAddress(int mode, int sampler);
int Graphics_D3D9_DeviceState_SetTextureAddressU(int mode, int sampler);
int Graphics_D3D9_DeviceState_SetTextureAddressV(int mode, int sampler);
int Graphics_D3D9_DeviceState_SetTextureAddressW(int mode, int sampler);
int Graphics_D3D9_DeviceState_SetTextureAddressUVW(int u, int v, int w, int sampler);
int Graphics_D3D9_DeviceState_SetTextureTransform(int use, const MATRIX *matrix, int stage);
int Graphics_D3D9_DeviceState_SetFVF(DWORD fvf);
int Graphics_D3D9_DeviceState_SetVertexShader(IDirect3DVertexShader9 *shader, int keep);
int Graphics_D3D9_DeviceState_SetPixelShader(IDirect3DPixelShader9 *shader, int keep);
int Graphics_D3D9_DeviceState_ResetVertexShader(int keepRequest);
int Graphics_D3D9_DeviceState_ResetPixelShader(int keepRequest);
int Graphics_D3D9_DeviceState_ResetTextureCoordIndex(void);
int Graphics_D3D9_DeviceState_SetVertexBuffer(IDirect3DVertexBuffer9 *buffer, int stride);
int Graphics_D3D9_DeviceState_SetIndexBuffer(IDirect3DIndexBuffer9 *buffer);
// Drops every cache entry that names an object now destroyed. The device
// forgets such an object itself, so an object made later at the same address
// must not be taken for one the device still holds.
void Graphics_D3D9_DeviceState_Forget(const void *object);
int Graphics_D3D9_DeviceState_SetRenderTarget(IDirect3DSurface9 *surface, int index);
int Graphics_D3D9_DeviceState_SetViewport(const D3DVIEWPORT9 *viewport);
int Graphics_D3D9_DeviceState_SetViewportRect(int x1, int y1, int x2, int y2);
int Graphics_D3D9_DeviceState_SetScissorRect(const RECT *rect);
int Graphics_D3D9_BeginScene(void);
int Graphics_D3D9_DeviceState_RefreshAmbientLightConstants(void);
int Graphics_D3D9_DeviceState_ResetBasicState(void);
int Graphics_D3D9_DeviceState_RefreshRenderState(void);
