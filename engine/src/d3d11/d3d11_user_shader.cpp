// The Direct3D 11 side of the program's shaders, constant buffers, vertex
// and index buffers and shadow maps: their device objects, the draws with
// the user shaders, and the shadow-map constants of the standard 3D shaders.
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "core/log.h"
#include "core/memory.h"
#include "d3d11/d3d11_device_state.h"
#include "d3d11/d3d11_entry.h"
#include "d3d11/d3d11_draw.h"
#include "d3d11/d3d11_interface.h"
#include "d3d11/d3d11_model.h"
#include "d3d11/d3d11_texture.h"
#include "d3d11/d3d11_user.h"
#include "graphics/graphics.h"

namespace {

// Byte offsets of the colours of each vertex type, for devices that read
// colours red first.
const int kColorOffsets[7][2] = {{16, -1}, {16, -1}, {16, 20}, {12, -1}, {12, -1}, {24, 28}, {64, 68}};

// The caller's vertices as the device reads them: the array itself, or a
// copy with red and blue exchanged when the device takes red first.
const void *D3D11_DeviceVertices(int type, const void *vertices, int count, std::vector<uint8_t> *copy) {
    // When the device takes colours in BGRA order, the caller's array is drawn from as it is and
    // the copy stays untouched.
    if (D3D11_ColorOrderBGRA) return vertices;
    const int stride = D3D11_VertexStride[type];
    // The copy holds count vertices of D3D11_VertexStride[type] bytes each, as one flat run of
    // bytes.
    copy->assign((const uint8_t *)vertices, (const uint8_t *)vertices + (size_t)count * stride);
    // For every vertex, each colour offset of the type that is not -1 has its first and third
    // bytes exchanged. For example, vertex 3 with stride s and offset 16 swaps bytes 3s+16 and
    // 3s+18. A -1 in the table's second column means the type carries one colour.
    for (int i = 0; i < count; i++)
        for (int offset : kColorOffsets[type])
            if (offset >= 0)
                std::swap((*copy)[(size_t)i * stride + offset], (*copy)[(size_t)i * stride + offset + 2]);
    // The result points into the caller's vector, so it stays usable only while that vector is
    // alive and unchanged.
    return copy->data();
}

// The device state of a draw with the user shaders; -1 when no user pixel
// shader is chosen.
int D3D11_UserDraw_Setup(int vertexType, int primType) {
    // A user pixel shader is required. The draw fails with -1 when the handle is unknown, names a
    // vertex shader, or its device object is null, as after a release that was not followed by a
    // restore.
    SHADER_HANDLE_DATA *ps = Graphics_GetShaderData(GRAPHICS.UserPixelShader);
    if (!ps || ps->IsVertexShader || !D3D11_ShaderRecord(ps)->PixelShader) return -1;
    // The vertex shader is optional: a handle of 0 or below means the standard vertex shader of
    // the vertex type.
    SHADER_HANDLE_DATA *vs =
        GRAPHICS.UserVertexShader > 0 ? Graphics_GetShaderData(GRAPHICS.UserVertexShader) : nullptr;
    // An unusable vertex shader handle falls back to the standard shader instead of failing the
    // draw.
    if (vs && (!vs->IsVertexShader || !D3D11_ShaderRecord(vs)->VertexShader)) vs = nullptr;
    // Vertices already queued are drawn before any state below changes, so they keep the state
    // they were queued with.
    Graphics_Hardware_FlushVertexBatch(0);
    // Z, culling, filtering and addressing as for the engine's draws; the
    // shaders are the program's, the blend state follows the blend mode.
    Graphics_D3D11_DrawSetting_Apply(0x100 | 0x1000 | (vertexType >= D3D11_VERTEX_NOTEX_3D ? 0x4800 : 0));
    // The draw area may have changed since the camera's projection was sent.
    if (vertexType >= D3D11_VERTEX_NOTEX_3D) Graphics_D3D11_ApplyProjectionMatrix();
    // Blend mode 3 is handed to the device state as 16; every other mode passes through unchanged.
    Graphics_D3D11_DeviceState_SetBlendMode(GRAPHICS.BlendMode == 3 ? 16 : GRAPHICS.BlendMode);
    ID3D11ShaderResourceView *views[16];
    // All 16 pixel-stage slots are set on every draw. A slot whose handle is 0 or unknown gets
    // null, which unbinds whatever an earlier draw left there.
    for (int i = 0; i < 16; i++)
        views[i] = Graphics_D3D11_ShaderTextureView(GRAPHICS.ShaderTexture[i]);
    Graphics_D3D11_DeviceState_SetPSShaderResources(0, 16, views);
    Graphics_D3D11_DeviceState_SetVertexShader(
        vs ? D3D11_ShaderRecord(vs)->VertexShader : D3D11_SHADERS.VS[vertexType], vs ? 0 : 1);
    Graphics_D3D11_DeviceState_SetPixelShader(D3D11_ShaderRecord(ps)->PixelShader, 0);
    // The input layout is always the standard one for the vertex type, so a user vertex shader
    // must accept that layout.
    Graphics_D3D11_DeviceState_SetInputLayout(D3D11_SHADERS.Layout[vertexType]);
    // primType is cast directly, so the caller must pass a D3D11 topology value.
    Graphics_D3D11_DeviceState_SetPrimitiveTopology((D3D11_PRIMITIVE_TOPOLOGY)primType);
    return 0;
}

} // namespace

ID3D11ShaderResourceView *Graphics_D3D11_ShaderTextureView(int handle) {
    // Graphs are looked up before shadow maps; handle 0 and handles of neither kind give null.
    if (handle == 0) return nullptr;
    if (GRAPH_HANDLE_DATA *g = Graphics_GetGraphData(handle, 0)) {
        // Only the first draw tile's view is returned, so a graph split into several tiles shows
        // only its first tile. A graph with no tiles gives null.
        if (g->DrawTileNum < 1 || !g->DrawTile[0].Tile) return nullptr;
        D3D11_GRAPH_TEXTURE *r = g->DrawTile[0].Tile->Texture.D3D11;
        return r ? r->SRV : nullptr;
    }
    // The view is null until ShadowMap_Create has made it.
    if (SHADOWMAP_HANDLE_DATA *m = Graphics_GetShadowMapData(handle, 0)) return D3D11_ShadowMapRecord(m)->SRV;
    return nullptr;
}

// ---- Shaders ----

int Graphics_D3D11_Shader_Create(int handle, int isVertex, const void *code, int size, int freeCode,
                                 int fromLoadingThread) {
    // Stays -1 unless both the device shader and the kept copy of its code are made.
    int result = -1;
    SHADER_HANDLE_DATA *d = fromLoadingThread ? (SHADER_HANDLE_DATA *)Handle_GetHeaderNoLock(handle)
                                              : Graphics_GetShaderData(handle);
    // A missing handle, device or code, or a size of 0 or less, makes nothing. The code is still
    // freed below when freeCode asks for it.
    if (d && D3D11.Device && code && size > 0) {
        D3D11_SHADER_RECORD *r = D3D11_ShaderRecord(d);
        HRESULT hr = isVertex ? D3D11Device_CreateVertexShader_ASync(code, (SIZE_T)size, nullptr,
                                                                     &r->VertexShader, fromLoadingThread)
                              : D3D11Device_CreatePixelShader_ASync(code, (SIZE_T)size, nullptr,
                                                                    &r->PixelShader, fromLoadingThread);
        // Both fields are cleared on failure, so the record never holds a half-written pointer.
        if (hr != S_OK) {
            r->VertexShader = nullptr;
            r->PixelShader = nullptr;
            Log_WriteUTF16(isVertex ? u"頂点シェーダーの作成に失敗しました\n"
                                    : u"ピクセルシェーダーの作成に失敗しました\n");
        } else if (void *copy = DR_CALLOC((size_t)size)) {
            std::memcpy(copy, code, (size_t)size);
            d->IsVertexShader = isVertex ? 1 : 0;
            d->FunctionCode = copy;
            d->FunctionCodeSize = size;
            result = 0;
        } else {
            Log_WriteUTF16(u"メモリの確保に失敗しました");
            // Without the copy the shader could not be remade, so the object just made is released
            // and the call reports failure.
            Graphics_D3D11_Shader_Release(d);
        }
    }
    // freeCode hands ownership of code to this call, which frees it on every path, failures
    // included.
    if (freeCode && code) DR_FREE((void *)code);
    return result;
}

// Each shader is unbound from the state cache before its release, so the cache never keeps a
// released object as current. Both fields end null, so a second call does nothing.
int Graphics_D3D11_Shader_Release(SHADER_HANDLE_DATA *shader) {
    D3D11_SHADER_RECORD *r = D3D11_ShaderRecord(shader);
    if (r->VertexShader) {
        if (D3D11_STATE.VertexShader == r->VertexShader)
            Graphics_D3D11_DeviceState_SetVertexShader(nullptr, 0);
        D3D11VertexShader_Release(r->VertexShader);
    }
    if (r->PixelShader) {
        if (D3D11_STATE.PixelShader == r->PixelShader) Graphics_D3D11_DeviceState_SetPixelShader(nullptr, 0);
        D3D11PixelShader_Release(r->PixelShader);
    }
    r->VertexShader = nullptr;
    r->PixelShader = nullptr;
    return 0;
}

// ---- Constant buffers ----

int Graphics_D3D11_ShaderConstantBuffer_Create(SHADERCONSTANTBUFFER_HANDLE_DATA *buffer, int size) {
    D3D11_SHADER_CBUFFER_RECORD *r = D3D11_CBufferRecord(buffer);
    // The record's buffer is null when creation fails, and the getters and setters below then
    // return null or -1.
    r->Buffer = Graphics_D3D11_ConstantBuffer_Create(size, 0);
    return r->Buffer ? 0 : -1;
}

void *Graphics_D3D11_ShaderConstantBuffer_GetBuffer(SHADERCONSTANTBUFFER_HANDLE_DATA *buffer) {
    // This is the memory copy the program writes into; nothing reaches the device until Update is
    // called.
    D3D11_CONSTANT_BUFFER *b = D3D11_CBufferRecord(buffer)->Buffer;
    return b ? b->Data : nullptr;
}

int Graphics_D3D11_ShaderConstantBuffer_Update(SHADERCONSTANTBUFFER_HANDLE_DATA *buffer) {
    D3D11_CONSTANT_BUFFER *b = D3D11_CBufferRecord(buffer)->Buffer;
    if (!b) return -1;
    // Draws already queued read the old contents.
    Graphics_Hardware_FlushVertexBatch(0);
    // Marks the memory copy as changed so that ConstantBuffer_Update uploads it.
    b->Changed = 1;
    return Graphics_D3D11_ConstantBuffer_Update(b);
}

int Graphics_D3D11_ShaderConstantBuffer_Set(SHADERCONSTANTBUFFER_HANDLE_DATA *buffer, int shaderType,
                                            int slot) {
    D3D11_CONSTANT_BUFFER *b = D3D11_CBufferRecord(buffer)->Buffer;
    if (!b) return -1;
    Graphics_Hardware_FlushVertexBatch(0);
    // shaderType 0 selects the vertex stage; any other value selects the pixel stage.
    return shaderType == 0 ? Graphics_D3D11_DeviceState_SetVSConstantBuffers(slot, 1, &b->Buffer)
                           : Graphics_D3D11_DeviceState_SetPSConstantBuffers(slot, 1, &b->Buffer);
}

int Graphics_D3D11_ShaderConstantBuffer_Release(SHADERCONSTANTBUFFER_HANDLE_DATA *buffer) {
    D3D11_SHADER_CBUFFER_RECORD *r = D3D11_CBufferRecord(buffer);
    if (r->Buffer) Graphics_D3D11_ConstantBuffer_Delete(r->Buffer);
    // The record is cleared, so releasing twice is harmless and the getters see no buffer.
    r->Buffer = nullptr;
    return 0;
}

// ---- Vertex and index buffers ----

int Graphics_D3D11_Buffer_Create(VERTEXBUFFER_HANDLE_DATA *buffer, int indexBuffer, int fromLoadingThread) {
    D3D11_BUFFER_RECORD *r = D3D11_BufferRecord(buffer);
    // Size in bytes is UnitSize × Num, worked in size_t and then narrowed to UINT; 1000 units of
    // 32 bytes gives 32000. Default usage without CPU access means contents arrive only through
    // UpdateSubresource in SetData.
    D3D11_BUFFER_DESC d = {(UINT)((size_t)buffer->UnitSize * buffer->Num),
                           D3D11_USAGE_DEFAULT,
                           (UINT)(indexBuffer ? D3D11_BIND_INDEX_BUFFER : D3D11_BIND_VERTEX_BUFFER),
                           0,
                           0,
                           0};
    // On failure the record's buffer stays null, which SetData and DrawUserBuffer check before
    // use.
    if (D3D11Device_CreateBuffer_ASync(&d, nullptr, &r->Buffer, fromLoadingThread) != S_OK) {
        r->Buffer = nullptr;
        Log_WriteUTF16(indexBuffer
                           ? u"インデックスバッファハンドル用のインデックスバッファの作成に失敗しました\n"
                           : u"頂点バッファハンドル用の頂点バッファの作成に失敗しました\n");
        return -1;
    }
    return 0;
}

// start and count are counted in units (vertices or indices), not bytes.
int Graphics_D3D11_Buffer_SetData(VERTEXBUFFER_HANDLE_DATA *buffer, int start, const void *data, int count) {
    D3D11_BUFFER_RECORD *r = D3D11_BufferRecord(buffer);
    if (!r->Buffer) return -1;
    // A queued draw may still read the old contents.
    Graphics_Hardware_FlushVertexBatch(0);
    std::vector<uint8_t> copy;
    const void *source = data;
    // Only vertex-buffer handles, identified by the type in the handle's bits from 26 upward, have
    // their colours converted. Index-buffer bytes go up unchanged.
    if (buffer->HandleInfo.Handle >> 26 == DR_HANDLE_TYPE_VERTEX_BUFFER)
        source = D3D11_DeviceVertices(buffer->Type, data, count, &copy);
    // The box is in bytes: start 10, count 5 and UnitSize 32 give the range 320 to 480.
    D3D11_BOX box = {(UINT)start * (UINT)buffer->UnitSize,           0, 0,
                     (UINT)(start + count) * (UINT)buffer->UnitSize, 1, 1};
    D3D11DeviceContext_UpdateSubresource(r->Buffer, 0, &box, source, 0, 0);
    return 0;
}

int Graphics_D3D11_Buffer_Release(VERTEXBUFFER_HANDLE_DATA *buffer) {
    D3D11_BUFFER_RECORD *r = D3D11_BufferRecord(buffer);
    if (r->Buffer) {
        // The handle may be bound as either kind of buffer, so both cached slots are checked. The
        // index slot is cleared in the cache directly.
        if (D3D11_STATE.VertexBuffer == r->Buffer) Graphics_D3D11_DeviceState_SetVertexBuffer(nullptr, 0);
        if (D3D11_STATE.IndexBuffer == r->Buffer) D3D11_STATE.IndexBuffer = nullptr;
        D3D11Buffer_Release(r->Buffer);
    }
    r->Buffer = nullptr;
    return 0;
}

// ---- Draws with the user shaders ----

int Graphics_D3D11_DrawUserPrimitive(int vertexType, const void *vertices, int vertexNum, const void *indices,
                                     int indexNum, int primType) {
    if (!D3D11.Device) return -1;
    // The vertex type indexes the stride, shader and layout tables, so it must be in range before
    // setup.
    if (vertexType < 0 || vertexType >= D3D11_VERTEX_TYPE_COUNT) return -1;
    if (D3D11_UserDraw_Setup(vertexType, primType) < 0) return -1;
    std::vector<uint8_t> copy;
    const void *source = D3D11_DeviceVertices(vertexType, vertices, vertexNum, &copy);
    D3D11_PRIMITIVE_TOPOLOGY topology = (D3D11_PRIMITIVE_TOPOLOGY)primType;
    // Indices given here are always read as 16-bit.
    if (indices)
        return Graphics_D3D11_DrawCommonIndexedVertexBuffer(vertexType, topology, source, vertexNum, indices,
                                                            indexNum, DXGI_FORMAT_R16_UINT, 0);
    return Graphics_D3D11_DrawCommonVertexBuffer(vertexType, topology, source, vertexNum, 0);
}

int Graphics_D3D11_DrawUserBuffer(VERTEXBUFFER_HANDLE_DATA *vertexBuffer,
                                  VERTEXBUFFER_HANDLE_DATA *indexBuffer, int primType, int start, int count) {
    if (!D3D11.Device) return -1;
    ID3D11Buffer *vb = D3D11_BufferRecord(vertexBuffer)->Buffer;
    ID3D11Buffer *ib = indexBuffer ? D3D11_BufferRecord(indexBuffer)->Buffer : nullptr;
    // A given index buffer whose device buffer is missing fails the call instead of falling back
    // to an unindexed draw.
    if (!vb || (indexBuffer && !ib)) return -1;
    // The vertex type comes from the buffer handle, so the standard shader and layout match how
    // the buffer was made.
    if (D3D11_UserDraw_Setup(vertexBuffer->Type, primType) < 0) return -1;
    Graphics_D3D11_DeviceState_SetVertexBuffer(vb, (UINT)vertexBuffer->UnitSize);
    if (ib)
        Graphics_D3D11_DeviceState_SetIndexBuffer(ib, indexBuffer->UnitSize == 2 ? DXGI_FORMAT_R16_UINT
                                                                                 : DXGI_FORMAT_R32_UINT);
    // The draw goes straight to the context rather than through the vertex batch, so pending state
    // must be sent first.
    Graphics_D3D11_DeviceState_ApplyPending();
    // start is the first index of an indexed draw, or the first vertex otherwise; the base vertex
    // is always 0.
    if (ib)
        D3D11DeviceContext_DrawIndexed((UINT)count, (UINT)start, 0);
    else
        D3D11DeviceContext_Draw((UINT)count, (UINT)start);
    return 0;
}

// ---- Shadow maps ----

int Graphics_D3D11_ShadowMap_Create(SHADOWMAP_HANDLE_DATA *map, int fromLoadingThread) {
    // The depth half and the colour half are each made only when their texture is null. This lets
    // a map be made again after ShadowMap_Release has zeroed its record.
    D3D11_SHADOWMAP_RECORD *r = D3D11_ShadowMapRecord(map);
    const DXGI_FORMAT colorFormat = DXGI_FORMAT_R16_FLOAT;
    if (!r->DepthTexture) {
        // A single-sample, one-level 16-bit depth texture of the map's size.
        D3D11_TEXTURE2D_DESC d = {
            (UINT)map->Width,    (UINT)map->Height,        1, 1, DXGI_FORMAT_D16_UNORM, {1, 0},
            D3D11_USAGE_DEFAULT, D3D11_BIND_DEPTH_STENCIL, 0, 0};
        // A depth failure returns before the colour texture is attempted.
        if (D3D11Device_CreateTexture2D_ASync(&d, nullptr, &r->DepthTexture, fromLoadingThread) != S_OK) {
            r->DepthTexture = nullptr;
            Log_WriteUTF16(u"シャドウマップ用深度バッファテクスチャの作成に失敗しました\n");
            return -1;
        }
        D3D11_DEPTH_STENCIL_VIEW_DESC v = {};
        v.Format = DXGI_FORMAT_D16_UNORM;
        v.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
        if (D3D11Device_CreateDepthStencilView_ASync(r->DepthTexture, &v, &r->DSV, fromLoadingThread) !=
            S_OK) {
            r->DSV = nullptr;
            Log_WriteUTF16(u"シャドウマップ用深度ステンシルビューの作成に失敗しました\n");
            return -1;
        }
    }
    // Once the colour texture exists the call returns 0 without looking at its views.
    if (r->Texture) return 0;
    // The colour texture is bound both as a render target, drawn into through SetTarget, and as a
    // shader resource, read through ShaderTextureView.
    D3D11_TEXTURE2D_DESC d = {(UINT)map->Width,
                              (UINT)map->Height,
                              1,
                              1,
                              colorFormat,
                              {1, 0},
                              D3D11_USAGE_DEFAULT,
                              D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET,
                              0,
                              0};
    if (D3D11Device_CreateTexture2D_ASync(&d, nullptr, &r->Texture, fromLoadingThread) != S_OK) {
        r->Texture = nullptr;
        Log_WriteUTF16(u"シャドウマップ用テクスチャの作成に失敗しました\n");
        return -1;
    }
    D3D11_RENDER_TARGET_VIEW_DESC rv = {};
    rv.Format = colorFormat;
    rv.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
    if (D3D11Device_CreateRenderTargetView_ASync(r->Texture, &rv, &r->RTV, fromLoadingThread) != S_OK) {
        r->RTV = nullptr;
        Log_PrintfUTF16(
            u"シャドウマップ用レンダーターゲットビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n",
            (int)colorFormat, map->Width, map->Height);
        return -1;
    }
    D3D11_SHADER_RESOURCE_VIEW_DESC sv = {};
    sv.Format = colorFormat;
    sv.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
    // One mip level, matching the texture made above.
    sv.Texture2D.MipLevels = 1;
    if (D3D11Device_CreateShaderResourceView_ASync(r->Texture, &sv, &r->SRV, fromLoadingThread) != S_OK) {
        r->SRV = nullptr;
        Log_PrintfUTF16(
            u"シャドウマップ用シェーダーリソースビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n",
            (int)colorFormat, map->Width, map->Height);
        return -1;
    }
    return 0;
}

int Graphics_D3D11_ShadowMap_Release(SHADOWMAP_HANDLE_DATA *map) {
    D3D11_SHADOWMAP_RECORD *r = D3D11_ShadowMapRecord(map);
    // A view still cached as bound would be sent again after its release.
    for (ID3D11ShaderResourceView *&view : D3D11_STATE.PSResources)
        if (view && view == r->SRV) {
            ID3D11ShaderResourceView *none = nullptr;
            Graphics_D3D11_DeviceState_SetPSShaderResources((int)(&view - D3D11_STATE.PSResources), 1, &none);
        }
    // When the map is render target 0, depth is unbound first and then the target, so nothing
    // stays bound to the objects about to be freed.
    if (r->RTV && D3D11_STATE.RenderTarget[0].RTV == r->RTV) {
        Graphics_D3D11_DeviceState_SetDepthStencil(nullptr, nullptr);
        Graphics_D3D11_DeviceState_SetRenderTarget(nullptr, nullptr, 0);
    }
    if (r->Texture) D3D11Texture2D_Release(r->Texture);
    if (r->SRV) D3D11ShaderResourceView_Release(r->SRV);
    if (r->RTV) D3D11RenderTargetView_Release(r->RTV);
    if (r->DepthTexture) D3D11Texture2D_Release(r->DepthTexture);
    if (r->DSV) D3D11DepthStencilView_Release(r->DSV);
    // Zeroing the record lets Create make every part again and makes a second release do nothing.
    std::memset(r, 0, sizeof *r);
    return 0;
}

int Graphics_D3D11_ShadowMap_SetTarget(SHADOWMAP_HANDLE_DATA *map) {
    D3D11_SHADOWMAP_RECORD *r = D3D11_ShadowMapRecord(map);
    // Only the colour texture and its view are required; a missing depth view is bound as null.
    if (!r->Texture || !r->RTV) return -1;
    // The map cannot be read while it is drawn into.
    for (ID3D11ShaderResourceView *&view : D3D11_STATE.PSResources)
        if (view && view == r->SRV) {
            ID3D11ShaderResourceView *none = nullptr;
            Graphics_D3D11_DeviceState_SetPSShaderResources((int)(&view - D3D11_STATE.PSResources), 1, &none);
        }
    // Depth is unbound before the target changes, so the previous depth buffer is never paired
    // with the map's target, a pairing D3D11 rejects when the sizes differ.
    Graphics_D3D11_DeviceState_SetDepthStencil(nullptr, nullptr);
    Graphics_D3D11_DeviceState_SetRenderTarget(r->Texture, r->RTV, 0);
    Graphics_D3D11_DeviceState_SetDepthStencil(r->DepthTexture, r->DSV);
    return 0;
}

int Graphics_D3D11_ShadowMap_Clear(SHADOWMAP_HANDLE_DATA *map) {
    D3D11_SHADOWMAP_RECORD *r = D3D11_ShadowMapRecord(map);
    if (!D3D11.Device || !r->RTV) return -1;
    Graphics_Hardware_FlushVertexBatch(0);
    // Every channel and the depth are cleared to 1.0, the farthest value; stencil is not touched.
    const FLOAT far[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    D3D11DeviceContext_ClearRenderTargetView(r->RTV, far);
    if (r->DSV) D3D11DeviceContext_ClearDepthStencilView(r->DSV, D3D11_CLEAR_DEPTH, 1.0f, 0);
    return 0;
}

int Graphics_D3D11_ShadowMap_RefreshPixelShaderParam(void) {
    // Only the memory copy of the standard buffer is written here; Changed leaves its upload to
    // the next update. Without a device or buffer the call does nothing and still returns 0.
    D3D11_CONSTANT_BUFFER *b = D3D11_CBUFFERS.Standard[D3D11_CBUFFER_SHADOWMAP];
    if (!D3D11.Device || !b) return 0;
    Graphics_Hardware_FlushVertexBatch(0);
    D3D11_SHADOWMAP_PIXEL_CONSTANTS *c = (D3D11_SHADOWMAP_PIXEL_CONSTANTS *)b->Data;
    for (int s = 0; s < GRAPHICS_MAX_SHADOWMAP_SLOTS; s++) {
        SHADOWMAP_HANDLE_DATA *map =
            GRAPHICS.ShadowMapSlot[s] ? Graphics_GetShadowMapData(GRAPHICS.ShadowMapSlot[s], 0) : nullptr;
        // Zeroing clears the padding as well as the fields set below.
        std::memset(&c[s], 0, sizeof c[s]);
        // An empty slot, or one whose handle no longer resolves, gets Bias 1 and AdjustDepth 0.
        c[s].Bias = map ? map->Bias : 1.0f;
        c[s].AdjustDepth = map ? map->AdjustDepth : 0.0f;
        // Every light is shadowed by every map in use (lights have no
        // per-map switch here).
        for (int i = 0; i < 3; i++)
            c[s].LightEnable[i] = 1.0f;
    }
    b->Changed = 1;
    return 0;
}

int Graphics_D3D11_ShadowMap_RefreshVertexShaderParam(void) {
    D3D11_CONSTANT_BUFFER *b = D3D11_CBUFFERS.Standard[D3D11_CBUFFER_MATRICES];
    if (!D3D11.Device || !b) return 0;
    Graphics_Hardware_FlushVertexBatch(0);
    // Each slot fills four float4 rows from the start of the matrices buffer, so slot 1 takes rows
    // 4 to 7.
    float(*rows)[4] = (float(*)[4])b->Data;
    for (int s = 0; s < GRAPHICS_MAX_SHADOWMAP_SLOTS; s++) {
        SHADOWMAP_HANDLE_DATA *map =
            GRAPHICS.ShadowMapSlot[s] ? Graphics_GetShadowMapData(GRAPHICS.ShadowMapSlot[s], 0) : nullptr;
        for (int i = 0; i < 4; i++)
            for (int j = 0; j < 4; j++)
                rows[s * 4 + i][j] = map ? map->LightViewProjectionMatrix.m[j][i] : (j == 3 ? -1.0f : 0.0f);
    }
    b->Changed = 1;
    return 0;
}

// ---- Device re-creation ----

namespace {

// Visits every non-null handle from AreaMin to AreaMax, stopping short of MaxNum. A type that is
// uninitialised or has no handles is skipped.
template <typename F> void D3D11_ForEachHandle(int type, F f) {
    const HANDLE_TYPE_RECORD &t = HandleManageArray[type];
    if (!t.InitializeFlag || t.Num == 0) return;
    for (int i = t.AreaMin; i <= t.AreaMax && i < t.MaxNum; i++)
        if (t.Handle[i]) f(t.Handle[i]);
}

} // namespace

int Graphics_D3D11_ReleaseHandleResources(void) {
    // Shadow maps go first, then buffers, shaders and constant buffers, and last the standard 3D
    // and model shaders.
    D3D11_ForEachHandle(DR_HANDLE_TYPE_SHADOWMAP, [](HANDLE_HEADER *h) {
        Graphics_D3D11_ShadowMap_Release((SHADOWMAP_HANDLE_DATA *)h);
    });
    D3D11_ForEachHandle(DR_HANDLE_TYPE_VERTEX_BUFFER, [](HANDLE_HEADER *h) {
        Graphics_D3D11_Buffer_Release((VERTEXBUFFER_HANDLE_DATA *)h);
    });
    D3D11_ForEachHandle(DR_HANDLE_TYPE_INDEX_BUFFER, [](HANDLE_HEADER *h) {
        Graphics_D3D11_Buffer_Release((VERTEXBUFFER_HANDLE_DATA *)h);
    });
    D3D11_ForEachHandle(DR_HANDLE_TYPE_SHADER,
                        [](HANDLE_HEADER *h) { Graphics_D3D11_Shader_Release((SHADER_HANDLE_DATA *)h); });
    // A constant buffer keeps its record and memory copy; only the device
    // buffer goes.
    D3D11_ForEachHandle(DR_HANDLE_TYPE_SHADER_CONSTANT_BUFFER, [](HANDLE_HEADER *h) {
        // Only the device buffer goes; the D3D11_CONSTANT_BUFFER and its Data stay so the restore
        // can upload them again.
        D3D11_CONSTANT_BUFFER *b = D3D11_CBufferRecord((SHADERCONSTANTBUFFER_HANDLE_DATA *)h)->Buffer;
        if (!b || !b->Buffer) return;
        // Cached slots are cleared directly so the cache does not report the released buffer as
        // bound.
        for (ID3D11Buffer *&slot : D3D11_STATE.VSConstantBuffers)
            if (slot == b->Buffer) slot = nullptr;
        for (ID3D11Buffer *&slot : D3D11_STATE.PSConstantBuffers)
            if (slot == b->Buffer) slot = nullptr;
        D3D11Buffer_Release(b->Buffer);
        b->Buffer = nullptr;
    });
    Graphics_D3D11_Shader_ReleaseNormal3D();
    Graphics_D3D11_Shader_ReleaseModel();
    return 0;
}

int Graphics_D3D11_RestoreHandleResources(void) {
    // Every step of the restore skips a handle whose device object already exists, so objects made
    // since the release are not made twice.
    D3D11_ForEachHandle(DR_HANDLE_TYPE_SHADOWMAP, [](HANDLE_HEADER *h) {
        SHADOWMAP_HANDLE_DATA *map = (SHADOWMAP_HANDLE_DATA *)h;
        // Maps with a width of 0 are left without device objects.
        if (map->Width > 0) Graphics_D3D11_ShadowMap_Create(map, 0);
    });
    for (int type : {DR_HANDLE_TYPE_VERTEX_BUFFER, DR_HANDLE_TYPE_INDEX_BUFFER})
        D3D11_ForEachHandle(type, [type](HANDLE_HEADER *h) {
            VERTEXBUFFER_HANDLE_DATA *b = (VERTEXBUFFER_HANDLE_DATA *)h;
            // A buffer that fails to be made is left null and gets no upload.
            if (D3D11_BufferRecord(b)->Buffer ||
                Graphics_D3D11_Buffer_Create(b, type == DR_HANDLE_TYPE_INDEX_BUFFER, 0) != 0)
                return;
            // The memory copy holds the caller's bytes; the upload converts
            // them as a first write would.
            Graphics_D3D11_Buffer_SetData(b, 0, b->SystemBuffer, b->Num);
        });
    D3D11_ForEachHandle(DR_HANDLE_TYPE_SHADER, [](HANDLE_HEADER *h) {
        SHADER_HANDLE_DATA *s = (SHADER_HANDLE_DATA *)h;
        D3D11_SHADER_RECORD *r = D3D11_ShaderRecord(s);
        // Shaders with no kept code, or already made, are skipped. The plain device calls are
        // used, since this runs off the loading thread.
        if (!s->FunctionCode || r->VertexShader || r->PixelShader) return;
        if (s->IsVertexShader) {
            if (D3D11Device_CreateVertexShader(s->FunctionCode, (SIZE_T)s->FunctionCodeSize, nullptr,
                                               &r->VertexShader) != S_OK)
                r->VertexShader = nullptr;
        } else if (D3D11Device_CreatePixelShader(s->FunctionCode, (SIZE_T)s->FunctionCodeSize, nullptr,
                                                 &r->PixelShader) != S_OK) {
            r->PixelShader = nullptr;
        }
    });
    D3D11_ForEachHandle(DR_HANDLE_TYPE_SHADER_CONSTANT_BUFFER, [](HANDLE_HEADER *h) {
        D3D11_CONSTANT_BUFFER *b = D3D11_CBufferRecord((SHADERCONSTANTBUFFER_HANDLE_DATA *)h)->Buffer;
        if (!b || b->Buffer) return;
        // The size comes from the kept record; the contents follow from its memory copy through
        // the update below.
        D3D11_BUFFER_DESC desc = {(UINT)b->Size, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
        if (D3D11Device_CreateBuffer(&desc, nullptr, &b->Buffer) != S_OK) {
            b->Buffer = nullptr;
            return;
        }
        b->Changed = 1;
        Graphics_D3D11_ConstantBuffer_Update(b);
    });
    // The lights and the shadow constants go to the new device again.
    Graphics_D3D11_3D_ResetCache();
    // The lights are flagged to be sent to the device again.
    GRAPHICS.Light.HardwareRefresh = 1;
    // The shadow-map constants are rewritten into the new standard buffers.
    Graphics_D3D11_ShadowMap_RefreshVertexShaderParam();
    Graphics_D3D11_ShadowMap_RefreshPixelShaderParam();
    return 0;
}
