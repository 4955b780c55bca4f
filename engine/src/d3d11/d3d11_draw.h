// The Direct3D 11 back end's 2D drawing core: the vertex formats and input
// layouts, the standard shader objects, the vertex batch and the standard 2D
// draw set-up that chooses a pixel shader from the draw state.
#pragma once

#include <cstdint>

#include "win/d3d11.h"

enum {
    D3D11_VERTEX_NOTEX_2D,
    D3D11_VERTEX_2D,
    D3D11_VERTEX_BLENDTEX_2D,
    D3D11_VERTEX_NOTEX_3D,
    D3D11_VERTEX_3D,
    D3D11_VERTEX3D,
    D3D11_VERTEX3DSHADER,
    D3D11_VERTEX_TYPE_COUNT
};

struct D3D11_VERTEX_FORMAT {
    const char *SignatureFile;
    int Stride;
    D3D11_INPUT_ELEMENT_DESC Elements[12]; // ended by an entry with no semantic name
};

extern D3D11_VERTEX_FORMAT D3D11_VERTEX_FORMATS[D3D11_VERTEX_TYPE_COUNT];
extern const int D3D11_VertexStride[D3D11_VERTEX_TYPE_COUNT];
extern const int D3D11_VertexCapacity[D3D11_VERTEX_TYPE_COUNT];

// The standard shader objects and layouts made from the base code.
struct D3D11_STANDARD_SHADERS {
    ID3D11VertexShader *VS[7];
    ID3D11PixelShader *NoTex[14];
    ID3D11PixelShader *Tex[224]; // four tables of 56: plain, cross-fade, wipe, alpha channel
    bool TexTried[224];          // made (or failed) since the standard shaders were last made
    ID3D11PixelShader *Mask, *MaskReverse;
    ID3D11PixelShader *MaskChannel[4], *MaskChannelReverse[4];
    ID3D11VertexShader *TransferVS;
    ID3D11PixelShader *TransferPS;
    ID3D11InputLayout *Layout[D3D11_VERTEX_TYPE_COUNT];
    ID3D11InputLayout *TransferLayout;
    ID3D11Buffer *StandardVertexBuffer;
};
extern D3D11_STANDARD_SHADERS D3D11_SHADERS;
// The device's colour byte order: 1 B, G, R, A (feature level 10 and above).
extern int D3D11_ColorOrderBGRA;

int Graphics_D3D11_InputLayout_Base_Create(void);
int Graphics_D3D11_InputLayout_Base_Terminate(void);
int Graphics_D3D11_StandardVertexBuffer_Create(void);
int Graphics_D3D11_Shader_CreateStandard(void);
int Graphics_D3D11_Shader_ReleaseStandard(void);
// The textured pixel shader of an index into Tex, made at its first use; null
// when it cannot be made.
ID3D11PixelShader *Graphics_D3D11_Shader_Textured(int index);

// ---- the common vertex and index buffers ----
int Graphics_D3D11_CommonVertexBuffer_Setup(int size);
ID3D11Buffer *Graphics_D3D11_CommonVertexBuffer_Get(void);
int Graphics_D3D11_CommonIndexBuffer_Setup(int size);
int Graphics_D3D11_CommonBuffers_Terminate(void);
int Graphics_D3D11_DrawCommonVertexBuffer(int type, D3D11_PRIMITIVE_TOPOLOGY topology, const void *vertices,
                                          int count, int standard);
int Graphics_D3D11_DrawCommonIndexedVertexBuffer(int type, D3D11_PRIMITIVE_TOPOLOGY topology,
                                                 const void *vertices, int count, const void *indices,
                                                 int indexCount, DXGI_FORMAT format, int standard);
// A grid of columns x rows VERTEX2D (row after row) as triangle strips; -1
// below 2 x 2 or above 65,536 vertices.
int Graphics_D3D11_DrawVertexGrid2D(const struct VERTEX2D *vertices, int columns, int rows);

// ---- the vertex batch ----
struct D3D11_VERTEX_BATCH {
    uint8_t Buffer[65536];
    int WritePos; // bytes
    int Count;
    int Is3D;
    int VertexKind; // 0 untextured, 1 textured, 2 with a blend texture
    D3D11_PRIMITIVE_TOPOLOGY Topology;
    uint32_t DrawColor;
    int SkipFlag;
    // The set-up's textured shader that a batch whose vertices are all white
    // and opaque may draw with the simple-transfer shader instead (the same
    // pixels, and a shader the software rasterizers take their fast paths
    // for); null when it may not. PlainDropsTest: the set-up's shader tests
    // "alpha greater than 0", which the swap drops where that changes nothing.
    ID3D11PixelShader *PlainFor;
    int PlainDropsTest;
    // The set-up's shader takes alpha from the vertices alone: the simple
    // transfer gives the same pixels only from a texture opaque all over.
    int PlainNeedsOpaque;
    float PlainWidth, PlainHeight; // the texture's size
    ID3D11Texture2D *PlainTexture; // the texture those batches copy
    int CutCount;                  // batches drawn cut to their texture's alpha map, for tests and profiles
};
extern D3D11_VERTEX_BATCH D3D11_BATCH;

int Graphics_D3D11_FlushVertexBatch(int new3DFlag, int fromLoadingThread);
// Room for n vertices of the current kind in 2D triangle-list form; the
// returned pointer is where they go (the batch is flushed first when needed).
void *Graphics_D3D11_VertexBatch_Reserve(int n);
// The vertex type of the batch's current (3D flag, kind).
int Graphics_D3D11_VertexBatch_Type(void);

// ---- the standard 2D draw set-up ----
struct D3D11_DRAW_SETTING {
    int LastDrawKind;
    int AlphaBlendFlag, AlphaTestFlag; // the drawn texture needs blending / a test
    int AlphaTestMode, AlphaTestParam;
    int BlendMode;
    int ShaderChanged, TextureChanged;
    int ColorMode;
    int BlendGraphType;
    int BlendGraphParam[2];
    int BlendTextureWidth, BlendTextureHeight;
    float InvBlendTextureWidth, InvBlendTextureHeight;
    ID3D11Texture2D *Texture;
    ID3D11ShaderResourceView *TextureSRV;
    ID3D11Texture2D *BlendTexture;
    ID3D11ShaderResourceView *BlendTextureSRV;
};
extern D3D11_DRAW_SETTING D3D11_DRAWSET;

// Resets the memo to its start-of-device values.
void Graphics_D3D11_DrawSetting_Reset(void);
int Graphics_D3D11_DrawSetting_SetTexture(ID3D11Texture2D *texture, ID3D11ShaderResourceView *view);
int Graphics_D3D11_DrawSetting_SetBlendTexture(ID3D11Texture2D *texture, ID3D11ShaderResourceView *view,
                                               int width, int height);
int Graphics_D3D11_DrawSetting_SetBlendTextureParam(int type, const int *params);
int Graphics_D3D11_DrawSetting_SetAlphaTest(int mode, int param);
int Graphics_D3D11_DrawSetting_SetBlendMode(int mode, int alphaBlendFlag, int alphaTestFlag);
int Graphics_D3D11_DrawSetting_SetColorMode(int mode);
int Graphics_D3D11_DrawSetting_SetupShader(void);
// Brings the per-draw device state up to date for a draw of the given kind flags.
int Graphics_D3D11_DrawSetting_Apply(int flags);
// The draw target's alpha channel (the front end's flag on this path).
extern int D3D11_DrawTargetHasAlpha;

// ---- simple transfer ----
int Graphics_D3D11_StretchRect_Initialize(void);
int Graphics_D3D11_StretchRect_Terminate(void);
// Draws a rectangle of the source texture onto a rectangle of the destination
// render target (null rectangles mean the whole texture), outside the state
// cache, and puts back what the cache says is bound.
int Graphics_D3D11_StretchRect(ID3D11Texture2D *source, ID3D11ShaderResourceView *sourceView,
                               const RECT *sourceRect, ID3D11Texture2D *dest,
                               ID3D11RenderTargetView *destView, const RECT *destRect, int bilinear,
                               int alphaBlend, ID3D11VertexShader *vertexShader,
                               ID3D11PixelShader *pixelShader, ID3D11Texture2D *second,
                               ID3D11ShaderResourceView *secondView, const RECT *secondRect);
