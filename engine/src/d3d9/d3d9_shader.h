// The back end's own shaders: the blobs built into the engine (the base
// shader archive, the numbered filter shaders and the filter archive),
// expanded once per process, the choice between shaders and fixed-function
// recipes, and the base pixel shaders made from the archive at every device
// start-up.
#pragma once

#include <cstddef>

#include "file/archive.h"
#include "win/d3d9.h"

// Slot counts, as d3d9_shader_names.h orders the shaders.
constexpr int D3D9_NOTEX_SHADERS = 14;  // type x 2 + ach
constexpr int D3D9_BLEND_SHADERS = 224; // ((((blend x 7 + type) x 2 + igcolor) x 2 + igtalpha) x 2 + ach)

struct D3D9_FILTER_SHADER_CODE {
    const void *Code;
    size_t Size;
};

struct D3D9_SHADER_STATE {
    int Expanded;
    DRARCHIVE BaseArchive;
    void *BaseImage;
    void *FilterCodeImage;
    D3D9_FILTER_SHADER_CODE FilterCode[256];
    DRARCHIVE FilterArchive;
    void *FilterArchiveImage;
    IDirect3DPixelShader9 *NoTex[D3D9_NOTEX_SHADERS];
    bool NoTexTried[D3D9_NOTEX_SHADERS]; // made (or refused) since the shaders were last made
    IDirect3DPixelShader9 *Blend[D3D9_BLEND_SHADERS];
    bool BlendTried[D3D9_BLEND_SHADERS]; // made (or refused) since the shaders were last made
    // The texel as it is, for batches the plain textured shader would draw
    // with white vertices (null when the archive has no such member).
    IDirect3DPixelShader9 *Texel;
    IDirect3DPixelShader9 *Mask;
    IDirect3DPixelShader9 *MaskGraph[4];
    IDirect3DPixelShader9 *MaskGraphReverse[4];
    bool MaskTried; // the mask shaders made (or refused) since the shaders were last made
};
extern D3D9_SHADER_STATE D3D9SHADER;

// 1 when the three blobs are expanded (at once when they already are), 0 on failure.
int Graphics_D3D9_ShaderArchive_Setup(void);
// Closes the archives and frees the expanded images. 1.
int Graphics_D3D9_ShaderArchive_Release(void);
// Decides GRAPHICS.UseShaders and makes the base shaders; writes the fixed
// constant registers 0 of both stages. 0.
int Graphics_D3D9_Shader_Setup(void);
// The fixed registers alone: vertex float 0 = (0, 1, 0, 0), pixel float 0 =
// (0, 0.5, 1, 2), in constant set 0.
int Graphics_D3D9_Shader_WriteFixedConstants(void);
// The blend shader of an index into Blend, made at its first use; null when the
// archive has no such member, the device refuses it or shaders are not used.
IDirect3DPixelShader9 *Graphics_D3D9_Shader_Blend(int index);
// The no-texture shader of an index into NoTex, made at its first use; null
// as for the blend shaders.
IDirect3DPixelShader9 *Graphics_D3D9_Shader_NoTex(int index);
// Makes the mask shaders (Mask, MaskGraph, MaskGraphReverse) at their first
// use: 1 when they exist, 0 when shaders are not used or the device refused
// one (logged once).
int Graphics_D3D9_Shader_MakeMaskShaders(void);
// Releases every shader object of the back end. 0.
int Graphics_D3D9_Shader_ReleaseAll(void);
// 0, 200 or 300: the shader model the front end reports on this path.
int Graphics_D3D9_GetValidShaderVersion(void);
