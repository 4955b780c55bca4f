// The Direct3D 11 device state cache, its pipeline state objects and the
// standard constant buffers. Every state change of the back end goes through
// a setter here that talks to the device only when the value changes, and
// empties the vertex batch first when queued vertices depend on the value.
#pragma once

#include "derav/core.h"
#include "win/d3d11.h"

// ---- constant buffers ----
struct D3D11_CONSTANT_BUFFER {
    int Size;
    ID3D11Buffer *Buffer;
    void *Data; // the system-memory copy, right behind the header
    int Changed;
    D3D11_CONSTANT_BUFFER *Next;     // made before this one
    D3D11_CONSTANT_BUFFER *Previous; // made after this one
};

// The pixel constant buffer as the shaders read it.
struct D3D11_PIXEL_CONSTANTS {
    float FactorColor[4];
    float PremultipliedAlpha;
    float AlphaRef;
    float Pad0[2];
    int32_t AlphaFunc;
    int32_t Pad1[3];
};
static_assert(sizeof(D3D11_PIXEL_CONSTANTS) == 48, "pixel constant layout");

// The base vertex constant buffer.
struct D3D11_BASE_CONSTANTS {
    float ScreenMatrix[4][4];
    float ProjectionMatrix[4][4];
    float ViewMatrix[3][4];
    float WorldMatrix[3][4];
    float OutlineWidth[4];
    float DiffuseFromVertex, SpecularFromVertex, SpecularOn, Pad;
};
static_assert(sizeof(D3D11_BASE_CONSTANTS) == 256, "base constant layout");

enum D3D11_STANDARD_CBUFFER {
    D3D11_CBUFFER_COMMON,
    D3D11_CBUFFER_BASE,
    D3D11_CBUFFER_MATRICES,
    D3D11_CBUFFER_MODEL,
    D3D11_CBUFFER_PIXEL,
    D3D11_CBUFFER_SHADOWMAP,
    D3D11_CBUFFER_FILTER,
    D3D11_CBUFFER_COUNT
};

struct D3D11_CONSTANT_BUFFER_LIST {
    D3D11_CONSTANT_BUFFER *First;
    int Num;
    D3D11_CONSTANT_BUFFER *Standard[D3D11_CBUFFER_COUNT];
};
extern D3D11_CONSTANT_BUFFER_LIST D3D11_CBUFFERS;

D3D11_CONSTANT_BUFFER *Graphics_D3D11_ConstantBuffer_Create(int size, int fromLoadingThread);
int Graphics_D3D11_ConstantBuffer_Delete(D3D11_CONSTANT_BUFFER *buffer);
int Graphics_D3D11_ConstantBuffer_Update(D3D11_CONSTANT_BUFFER *buffer);
int Graphics_D3D11_ConstantBuffer_Initialize(void);
int Graphics_D3D11_ConstantBuffer_Terminate(void);

// ---- the cache ----
struct D3D11_RENDER_TARGET_SLOT {
    ID3D11Texture2D *Texture;
    D3D11_TEXTURE2D_DESC Desc;
    ID3D11RenderTargetView *RTV;
};

struct D3D11_DEVICE_STATE {
    int ForceFlag;

    D3D11_PRIMITIVE_TOPOLOGY Topology;
    ID3D11InputLayout *InputLayout;
    ID3D11Buffer *VertexBuffer;
    UINT VertexStride;
    ID3D11Buffer *IndexBuffer;
    DXGI_FORMAT IndexFormat;

    ID3D11VertexShader *VertexShader;
    int VertexShaderStandard;
    ID3D11PixelShader *PixelShader;
    int PixelShaderStandard;

    ID3D11ShaderResourceView *PSResources[D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT];
    ID3D11Buffer *VSConstantBuffers[D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT];
    ID3D11Buffer *PSConstantBuffers[D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT];

    D3D11_RENDER_TARGET_SLOT RenderTarget[D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT];
    ID3D11Texture2D *DepthStencilTexture;
    D3D11_TEXTURE2D_DESC DepthStencilDesc;
    ID3D11DepthStencilView *DepthStencilView;

    D3D11_VIEWPORT Viewport;

    // Pipeline descriptions (objects are made before the next draw).
    D3D11_RASTERIZER_DESC RasterizerDesc;
    int RasterizerChanged;
    D3D11_DEPTH_STENCIL_DESC DepthStencilDesc2;
    int DepthStencilChanged;
    int BlendMode; // -1: the user description
    D3D11_BLEND_DESC BlendDesc;
    int BlendChanged;
    D3D11_SAMPLER_DESC SamplerDesc[D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT];
    int SamplerChanged[D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT];
    int AnySamplerChanged;
    int TextureFilterMode; // -1 when samplers were set one by one
    int MaxAnisotropy;

    int FogEnable;
    int FogMode;       // 0 none, 1 exponential, 2 squared exponential, 3 linear
    uint32_t FogColor; // 0xRRGGBB
    float FogStart, FogEnd, FogDensity;
    int TextureTransformEnable;
    MATRIX TextureTransform; // identity while the transform is off
    int TextureTransformChanged;
    int LightingEnable;
    int UsePixelLighting; // lights every pixel even with three lights or fewer (no setter yet)
    int AlphaTestFunc;
    int AlphaTestRef;
    int SpecularEnable;
    int UseVertexDiffuse;
    int UseVertexSpecular;
};
extern D3D11_DEVICE_STATE D3D11_STATE;

// The draw-settings-changed flag of the standard 2D set-up.
extern int D3D11_DrawSettingChanged;

// Sets the cache's starting values (no device calls).
void Graphics_D3D11_DeviceState_Reset(void);

int Graphics_D3D11_DeviceState_SetBlendMode(int mode);
int Graphics_D3D11_DeviceState_SetBlendDesc(const D3D11_BLEND_DESC *desc);
int Graphics_D3D11_DeviceState_SetCullMode(int mode);
int Graphics_D3D11_DeviceState_SetFillMode(D3D11_FILL_MODE mode);
int Graphics_D3D11_DeviceState_SetDepthBias(int bias);
int Graphics_D3D11_DeviceState_SetDepthEnable(int enable);
int Graphics_D3D11_DeviceState_SetDepthWriteEnable(int enable);
int Graphics_D3D11_DeviceState_SetDepthFunc(D3D11_COMPARISON_FUNC func);
int Graphics_D3D11_DeviceState_SetAlphaTestFunc(int func);
int Graphics_D3D11_DeviceState_SetAlphaTestRef(int ref);
int Graphics_D3D11_DeviceState_SetFactorColor(const float color[4]);
int Graphics_D3D11_DeviceState_SetPremultipliedAlpha(int flag);
int Graphics_D3D11_DeviceState_SetTextureFilterMode(int mode);
int Graphics_D3D11_DeviceState_SetSamplerFilter(D3D11_FILTER filter, int sampler);
int Graphics_D3D11_DeviceState_SetMaxAnisotropy(int value, int sampler);
int Graphics_D3D11_DeviceState_SetTextureAddressU(D3D11_TEXTURE_ADDRESS_MODE mode, int sampler);
int Graphics_D3D11_DeviceState_SetTextureAddressV(D3D11_TEXTURE_ADDRESS_MODE mode, int sampler);
int Graphics_D3D11_DeviceState_SetTextureAddressW(D3D11_TEXTURE_ADDRESS_MODE mode, int sampler);
int Graphics_D3D11_DeviceState_SetTextureAddress(D3D11_TEXTURE_ADDRESS_MODE mode, int sampler);
int Graphics_D3D11_DeviceState_SetTextureAddressUVW(D3D11_TEXTURE_ADDRESS_MODE u,
                                                    D3D11_TEXTURE_ADDRESS_MODE v,
                                                    D3D11_TEXTURE_ADDRESS_MODE w, int sampler);
int Graphics_D3D11_DeviceState_SetViewport(const D3D11_VIEWPORT *viewport);
int Graphics_D3D11_DeviceState_SetViewportRect(float x1, float y1, float x2, float y2);
int Graphics_D3D11_DeviceState_SetRenderTarget(ID3D11Texture2D *texture, ID3D11RenderTargetView *view,
                                               int slot);
int Graphics_D3D11_DeviceState_SetDepthStencil(ID3D11Texture2D *texture, ID3D11DepthStencilView *view);
int Graphics_D3D11_DeviceState_SetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology);
int Graphics_D3D11_DeviceState_SetInputLayout(ID3D11InputLayout *layout);
int Graphics_D3D11_DeviceState_SetVertexBuffer(ID3D11Buffer *buffer, UINT stride);
int Graphics_D3D11_DeviceState_SetIndexBuffer(ID3D11Buffer *buffer, DXGI_FORMAT format);
int Graphics_D3D11_DeviceState_SetVertexShader(ID3D11VertexShader *shader, int standard);
int Graphics_D3D11_DeviceState_SetPixelShader(ID3D11PixelShader *shader, int standard);
int Graphics_D3D11_DeviceState_SetPSShaderResources(int start, int count,
                                                    ID3D11ShaderResourceView *const *views);
int Graphics_D3D11_DeviceState_SetVSConstantBuffers(int start, int count, ID3D11Buffer *const *buffers);
int Graphics_D3D11_DeviceState_SetPSConstantBuffers(int start, int count, ID3D11Buffer *const *buffers);
int Graphics_D3D11_DeviceState_ResetShaderStages(void);
// A Shader handle's shader (valid, not loading, of the stage asked for),
// bound as not chosen by the standard code; -1 otherwise.
int Graphics_D3D11_DeviceState_SetVertexShaderToHandle(int shaderHandle);
int Graphics_D3D11_DeviceState_SetPixelShaderToHandle(int shaderHandle);
// Unbinds the vertex shader and the input layout. With flag 1 a vertex
// shader of the standard code stays bound unless the force flag is on.
int Graphics_D3D11_DeviceState_ResetVertexShader(int flag);
// Switches of model drawing that the vertex shaders read from the base
// buffer: specular lighting on, the vertex's first colour as the diffuse and
// its second as the specular colour, and the outline width.
int Graphics_D3D11_DeviceState_SetSpecularEnable(int flag);
int Graphics_D3D11_DeviceState_SetUseVertexDiffuseColor(int flag);
int Graphics_D3D11_DeviceState_SetUseVertexSpecularColor(int flag);
int Graphics_D3D11_DeviceState_SetOutlineWidth(float width);
int Graphics_D3D11_DeviceState_SetScreenMatrix(const MATRIX *matrix);
int Graphics_D3D11_DeviceState_SetProjectionMatrix(const MATRIX *matrix);
int Graphics_D3D11_DeviceState_ApplyPending(void);
// Vertex slots 0-3: common, base, matrices, model; pixel slots 0-3: common,
// pixel, shadow map, filter (all marked for upload).
int Graphics_D3D11_DeviceState_BindStandardConstantBuffers(void);
int Graphics_D3D11_DeviceState_ApplyRenderTargets(void);
// The depth-stencil view the device has bound: the cached one while the
// depth test is on, else none.
ID3D11DepthStencilView *Graphics_D3D11_DeviceState_BoundDepthStencilView(void);
// Releases every object in the caches.
int Graphics_D3D11_DeviceState_TerminatePipeline(void);

// ---- pipeline state objects ----
struct D3D11_BLEND_MODE_ROW {
    int Group;
    D3D11_RENDER_TARGET_BLEND_DESC Desc;
    int KeepAlphaTest;
};
extern const D3D11_BLEND_MODE_ROW D3D11_BLEND_MODE_TABLE[23];

int Graphics_D3D11_DeviceState_ApplyBlendState(void);
int Graphics_D3D11_DeviceState_ApplyDepthStencilState(void);
int Graphics_D3D11_DeviceState_ApplyRasterizerState(void);
int Graphics_D3D11_DeviceState_ApplySamplerState(void);
int Graphics_D3D11_BlendState_Terminate(void);
int Graphics_D3D11_DepthStencilState_Terminate(void);
int Graphics_D3D11_RasterizerState_Terminate(void);
int Graphics_D3D11_SamplerState_Terminate(void);
// Sends the blend, depth-stencil, rasterizer and sampler objects the cache
// holds to the context again (after someone bound others directly).
int Graphics_D3D11_DeviceState_RebindPipeline(void);
// The cache index of a sampler description, or -1 when it is not cacheable.
int Graphics_D3D11_SamplerCacheIndex(const D3D11_SAMPLER_DESC *desc);
