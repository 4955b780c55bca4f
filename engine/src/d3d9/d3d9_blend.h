// How a Direct3D 9 draw mixes its texture, the vertex colour, the blend graph
// and the screen: a row of the blend-mode table (blend factors and a colour
// kind), a fixed-function texture-stage recipe, and the alpha-test and
// alpha-blend render states, all kept in the device-state cache so that only
// changes reach the device. Chosen once per change of the draw settings.
#pragma once

#include <cstdint>

#include "win/d3d9.h"

// One stage of a description or recipe; -1 in any field leaves the device value.
struct D3D9_BLEND_STAGE {
    int TexCoordIndex;
    int ResultTemp; // 1 D3DTA_TEMP, 0 D3DTA_CURRENT
    int16_t AlphaArg1, AlphaArg2, AlphaOp, ColorArg1, ColorArg2, ColorOp;
};

struct D3D9_BLEND_TEXTURE_ENTRY {
    // An IDirect3DBaseTexture9, or a Graph or ShadowMap handle (cast) when
    // the caller asks for handles to be resolved.
    void *Texture;
    D3D9_BLEND_STAGE Stage;
};

// Built by callers for ApplyBlendRecipe; in blend fields -1 leaves the device value.
struct D3D9_BLEND_INFO {
    int AlphaTestEnable, AlphaRef, AlphaFunc;
    int AlphaBlendEnable, SeparateAlphaBlendEnable;
    DWORD TextureFactor;
    int SrcBlend, DestBlend, BlendOp, SrcBlendAlpha, DestBlendAlpha, BlendOpAlpha;
    int TextureNum; // entries used, 0-16
    D3D9_BLEND_TEXTURE_ENTRY Entry[16];
};

// A texture-stage recipe: the stages it uses.
struct D3D9_STAGE_RECIPE {
    int StageNum;
    D3D9_BLEND_STAGE Stage[15];
};

// One row of the blend-mode table (by the draw settings' blend mode, 0-22).
struct D3D9_BLEND_MODE_ROW {
    int DestBlend, SrcBlend, ColorKind, BlendOp, AlphaBlend, AlphaTestBesideBlend;
};
constexpr int D3D9_BLEND_MODE_ROWS = 23;
extern const D3D9_BLEND_MODE_ROW D3D9_BLEND_MODE_TABLE[D3D9_BLEND_MODE_ROWS];

// The recipe [colour kind 0-6][blend-graph index 0-3][use diffuse RGB][use
// diffuse alpha][alpha source 0-2] of the recipe table.
const D3D9_STAGE_RECIPE *Graphics_D3D9_GetStageRecipe(int kind, int blendGraph, int diffuseRGB,
                                                      int diffuseAlpha, int alphaSource);

// With a description: applied as it stands (noStageOps sends only the render
// states, textures and coordinate indices). Without one: the recipe the draw
// settings ask for. -1 without a device or when nothing had to be done, else 0.
int Graphics_D3D9_DeviceState_ApplyBlendRecipe(const D3D9_BLEND_INFO *description, int noStageOps,
                                               int resolveHandles, int shaderFlag);
// The flushing entry for caller-built descriptions: the next ordinary draw
// chooses its recipe again.
int Graphics_D3D9_DeviceState_SetBlendInfo(const D3D9_BLEND_INFO *description, int noStageOps,
                                           int resolveHandles, int shaderFlag);
