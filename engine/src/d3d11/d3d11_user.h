// The Direct3D 11 records behind the front end's programmable-drawing
// handles, kept inside each handle's back-end storage, and the 3D state the
// standard 3D shaders read.
#pragma once

#include "d3d11/d3d11_device_state.h"
#include "graphics/graphics.h"
#include "graphics/graphics_handles.h"
#include "win/d3d11.h"

struct D3D11_SHADER_RECORD {
    ID3D11VertexShader *VertexShader;
    ID3D11PixelShader *PixelShader;
};

struct D3D11_SHADER_CBUFFER_RECORD {
    D3D11_CONSTANT_BUFFER *Buffer;
};

struct D3D11_BUFFER_RECORD {
    ID3D11Buffer *Buffer;
};

struct D3D11_SHADOWMAP_RECORD {
    ID3D11Texture2D *Texture;
    ID3D11ShaderResourceView *SRV;
    ID3D11RenderTargetView *RTV;
    ID3D11Texture2D *DepthTexture;
    ID3D11DepthStencilView *DSV;
};

static_assert(sizeof(D3D11_SHADOWMAP_RECORD) <= GRAPHICS_BACKEND_RECORD_BYTES, "shadow-map record fits");

inline D3D11_SHADER_RECORD *D3D11_ShaderRecord(SHADER_HANDLE_DATA *d) {
    return (D3D11_SHADER_RECORD *)d->Backend;
}
inline D3D11_SHADER_CBUFFER_RECORD *D3D11_CBufferRecord(SHADERCONSTANTBUFFER_HANDLE_DATA *d) {
    return (D3D11_SHADER_CBUFFER_RECORD *)d->Backend;
}
inline D3D11_BUFFER_RECORD *D3D11_BufferRecord(VERTEXBUFFER_HANDLE_DATA *d) {
    return (D3D11_BUFFER_RECORD *)d->Backend;
}
inline D3D11_SHADOWMAP_RECORD *D3D11_ShadowMapRecord(SHADOWMAP_HANDLE_DATA *d) {
    return (D3D11_SHADOWMAP_RECORD *)d->Backend;
}

// The shadow-map constants of the pixel stage, per slot.
struct D3D11_SHADOWMAP_PIXEL_CONSTANTS {
    float Bias;
    float AdjustDepth;
    float LightEnable[3];
    float Pad[3];
};
static_assert(sizeof(D3D11_SHADOWMAP_PIXEL_CONSTANTS) * 3 == 96, "shadow-map constant layout");

// Binds a shadow map's colour and depth targets for drawing into it.
int Graphics_D3D11_ShadowMap_SetTarget(SHADOWMAP_HANDLE_DATA *map);
// Shader textures of the user draws and of the standard 3D shadow lookup.
ID3D11ShaderResourceView *Graphics_D3D11_ShaderTextureView(int handle);

// ---- standard 3D drawing ----
int Graphics_D3D11_Shader_Normal3DDraw_Setup(void);
int Graphics_D3D11_Shader_ReleaseNormal3D(void);
int Graphics_D3D11_DeviceState_SetLight(int index, const LIGHT_PARAM *light);
int Graphics_D3D11_DeviceState_SetLightEnable(int index, int enable);
// The material of 3D drawing (the front end's, or a model mesh's), with the
// front end's global ambient.
int Graphics_D3D11_DeviceState_SetMaterial(const GRAPHICS_MATERIAL *material);
// The type (1 point, 2 spot, 3 directional) of each light slot, 0 for a
// disabled one; the result is the number of enabled slots.
int Graphics_D3D11_GetLightSlotTypes(int types[6]);
// The view matrix the constant buffers were last given.
const MATRIX *Graphics_D3D11_GetViewMatrix(void);

// The 3D state cache forgets what it sent (a new device has none of it).
void Graphics_D3D11_3D_ResetCache(void);

// Device re-creation: the device objects of every shader, constant-buffer,
// vertex-buffer, index-buffer and shadow-map handle are released with the
// device (the records and memory copies stay) and made again from the
// records afterwards: buffers refilled from their copies, shaders from their
// kept code. Graphs are restored by the front end.
int Graphics_D3D11_ReleaseHandleResources(void);
int Graphics_D3D11_RestoreHandleResources(void);
