// The device takes a shader's text up to its terminating zero, so the code
// is copied (with that zero) before the device sees it, and re-creations
// after a device loss make the shader again from the same copy.
#include "d3d9/d3d9_user_shader.h"

#include <cstring>

#include "core/async_load.h"
#include "core/handle.h"
#include "core/log.h"
#include "core/memory.h"
#include "d3d9/d3d9_batch.h"
#include "d3d9/d3d9_blend.h"
#include "d3d9/d3d9_declaration.h"
#include "d3d9/d3d9_device.h"
#include "d3d9/d3d9_device_state.h"
#include "d3d9/d3d9_draw_setting.h"
#include "d3d9/d3d9_graph_texture.h"
#include "d3d9/d3d9_setup.h"
#include "d3d9/d3d9_shader_constants.h"
#include "d3d9/d3d9_shadowmap.h"
#include "graphics/graphics.h"
#include "derav/shader.h"
#include "graphics/graphics_hardware.h"
#include "model/model.h"

// The three back-end records are placed straight into each handle's BackendStorage bytes by the
// accessors below, so each must fit in GRAPHICS_BACKEND_RECORD_BYTES; a larger record would
// overrun the handle's storage.
static_assert(sizeof(D3D9_SHADER_RECORD) <= GRAPHICS_BACKEND_RECORD_BYTES &&
                  sizeof(D3D9_CBUFFER_RECORD) <= GRAPHICS_BACKEND_RECORD_BYTES &&
                  sizeof(D3D9_BUFFER_RECORD) <= GRAPHICS_BACKEND_RECORD_BYTES,
              "the back-end records fit the handles' storage");

// Views the handle's BackendStorage as this back end's record; the record's fields are whatever
// the bytes already hold, so callers rely on the handle code having prepared that storage.
D3D9_SHADER_RECORD *D3D9_ShaderRecord(SHADER_HANDLE_DATA *d) {
    return reinterpret_cast<D3D9_SHADER_RECORD *>(d->BackendStorage);
}
D3D9_CBUFFER_RECORD *D3D9_CBufferRecord(SHADERCONSTANTBUFFER_HANDLE_DATA *d) {
    return reinterpret_cast<D3D9_CBUFFER_RECORD *>(d->BackendStorage);
}
D3D9_BUFFER_RECORD *D3D9_BufferRecord(VERTEXBUFFER_HANDLE_DATA *d) {
    return reinterpret_cast<D3D9_BUFFER_RECORD *>(d->BackendStorage);
}

namespace {

// Registers of one constant-buffer slot, and the slots of each stage.
constexpr int kSlotRegisters = 16;
// Slot count times slot size gives 14 * 16 = 224 registers, which is exactly the pixel stage's
// register count, so the last slot (13) ends at register 223.
constexpr int kSlots = 14;
// Float registers of the vertex and pixel stage.
constexpr int kStageRegisters[2] = {256, 224};
// The constant buffer bound to each slot of each stage, 0 for none.
int g_binding[2][kSlots];

// Bytes and the flexible vertex format of each vertex type; the shader 3D
// vertices have no FVF and always go by declaration.
const UINT kStride[7] = {20, 28, 40, 16, 24, 48, 88};
// Indexed by vertex type 0 to 6, matching kStride and kDeclarationSlot; the 0 in the last place
// sends that type through a declaration in UserDrawSetup.
const DWORD kFVF[7] = {0x44, 0x144, 0x2C4, 0x42, 0x142, 0x2D2, 0};
const int kDeclarationSlot[7] = {D3D9_DECL_VERTEX_NOTEX_2D, D3D9_DECL_VERTEX2D,  D3D9_DECL_VERTEX_BLENDTEX_2D,
                                 D3D9_DECL_VERTEX_NOTEX_3D, D3D9_DECL_VERTEX_3D, D3D9_DECL_VERTEX3D,
                                 D3D9_DECL_VERTEX3DSHADER};

// Reads four bytes as a little-endian 32-bit value, independent of the host's byte order and
// alignment.
uint32_t Read32(const uint8_t *p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// Runs on the main thread: Arg[0] is 1 for a vertex shader, Arg[1] the code and Arg[2] where the
// device writes the new object; -1 without a device or when creation fails.
int CreateShader_Main(ASYNCLOAD_MAINTHREAD_REQUEST *r) {
    const DWORD *code = (const DWORD *)r->Arg[1];
    if (!D3D9DEV.Device) return -1;
    HRESULT hr = r->Arg[0] ? D3D9DEV.Device->CreateVertexShader(code, (IDirect3DVertexShader9 **)r->Arg[2])
                           : D3D9DEV.Device->CreatePixelShader(code, (IDirect3DPixelShader9 **)r->Arg[2]);
    return FAILED(hr) ? -1 : 0;
}

// The shader made from the code on the main thread; 0 or -1.
int CreateShader(int isVertex, const void *code, void **out, int async) {
    // The asynchronous path hands the same three arguments to the main-thread call mechanism and
    // returns its result; the synchronous path builds the request itself and calls the worker
    // directly.
    if (async)
        return ASyncLoad_CallMainThreadWith(CreateShader_Main,
                                            {(uintptr_t)(isVertex ? 1 : 0), (uintptr_t)code, (uintptr_t)out});
    ASYNCLOAD_MAINTHREAD_REQUEST r;
    std::memset(&r, 0, sizeof r);
    r.Arg[0] = isVertex ? 1 : 0;
    r.Arg[1] = (uintptr_t)code;
    r.Arg[2] = (uintptr_t)out;
    return CreateShader_Main(&r);
}

// Calls f on each non-null handle of a type between AreaMin and AreaMax, never past MaxNum; a type
// that is not initialized or holds no handles is skipped entirely.
template <typename F> void ForEachHandle(int type, F f) {
    const HANDLE_TYPE_RECORD &t = HandleManageArray[type];
    if (!t.InitializeFlag || t.Num == 0) return;
    for (int i = t.AreaMin; i <= t.AreaMax && i < t.MaxNum; i++)
        if (t.Handle[i]) f(t.Handle[i]);
}

// The committed contents of the buffer into the user's registers of a slot.
void WriteSlot(D3D9_CBUFFER_RECORD *r, int stage, int slot) {
    // Example: slot 3 starts at register 48; a Size of 40 bytes gives 40 / 16 = 2 registers,
    // because the division drops a partial register, and sizes above 256 bytes are capped at 16
    // registers.
    const int start = slot * kSlotRegisters;
    int count = r->Size / 16;
    if (count > kSlotRegisters) count = kSlotRegisters;
    if (start + count > kStageRegisters[stage]) count = kStageRegisters[stage] - start;
    // Only the committed copy is written, never the program's working Data, so edits that have not
    // been through an update stay invisible to the shaders.
    if (count <= 0 || !r->Committed) return;
    Graphics_D3D9_ShaderConstant_Set(&D3D9SHADERCONST, stage == 0 ? 0 : 3, 3, start, r->Committed, count, 1);
}

// Rewrites every stage and slot that this handle is bound to, so one buffer bound to several slots
// stays consistent after an update.
void WriteBindingsOf(int handle) {
    SHADERCONSTANTBUFFER_HANDLE_DATA *d = Graphics_GetShaderConstantBufferData(handle);
    if (!d) return;
    for (int stage = 0; stage < 2; stage++)
        for (int slot = 0; slot < kSlots; slot++)
            if (g_binding[stage][slot] == handle) WriteSlot(D3D9_CBufferRecord(d), stage, slot);
}

// The vertex input and the user's shaders of a draw of this vertex type.
int UserDrawSetup(int vertexType) {
    // A valid user pixel shader is required; the vertex shader is optional and falls back to
    // nullptr when the handle is absent, of the wrong kind, or has no device object.
    SHADER_HANDLE_DATA *ps = Graphics_GetShaderData(GRAPHICS.UserPixelShader);
    if (!ps || ps->IsVertexShader || !D3D9_ShaderRecord(ps)->PixelShader) return -1;
    SHADER_HANDLE_DATA *vs =
        GRAPHICS.UserVertexShader > 0 ? Graphics_GetShaderData(GRAPHICS.UserVertexShader) : nullptr;
    if (vs && (!vs->IsVertexShader || !D3D9_ShaderRecord(vs)->VertexShader)) vs = nullptr;
    const bool is3D = vertexType >= DX_VERTEX_TYPE_NOTEX_3D;
    // Pending batched vertices and deferred model draws are flushed before the state changes
    // below, so they are drawn with the state they were queued under.
    Graphics_D3D9_FlushVertexBatch(0);
    MDL_FlushDeferredModelDraw();
    Graphics_D3D9_BeginScene();
    // The draw area may have changed since the camera's projection was sent.
    if (is3D) Graphics_D3D9_ApplyProjectionMatrix();
    // Called with declaration index -1, so it resets the vertex shader and sets an FVF; the lines
    // after it then replace that with the declaration and user vertex shader when needed, so this
    // call must come first.
    Graphics_D3D9_DrawSetting_ApplyUserShader(is3D ? (int)D3D9_DRAWFLAG_3D : 0, -1, is3D ? 0 : 1, 0);
    // A program's vertex shader reads the vertices by declaration; without
    // one the device's own vertex processing takes them by FVF (the shader
    // 3D vertices, which no FVF describes, by declaration too).
    if (vs || kFVF[vertexType] == 0) {
        // Fails the draw when the declaration for this vertex type has not been created on the
        // device.
        IDirect3DVertexDeclaration9 *declaration = D3D9DECL.Type[kDeclarationSlot[vertexType]];
        if (!declaration) return -1;
        Graphics_D3D9_DeviceState_SetVertexDeclaration(declaration);
        if (vs) Graphics_D3D9_DeviceState_SetVertexShader(D3D9_ShaderRecord(vs)->VertexShader, 0);
    } else {
        Graphics_D3D9_DeviceState_SetFVF(kFVF[vertexType]);
    }
    return 0;
}

} // namespace

// Clears the outputs first, so every rejection leaves count 0 and entries null.
int Graphics_D3D9_ShaderConstantTable(const void *code, int size, int *count, const void **entries) {
    *count = 0;
    *entries = nullptr;
    const uint8_t *p = static_cast<const uint8_t *>(code);
    // At least 32 bytes are needed, because the count and offset are read at bytes 24 and 28.
    if (!p || size < 32 || p[4] != 0xFE || p[5] != 0xFF) return 0;
    // The comment's length in tokens follows its marker; the table lies inside it.
    const uint64_t commentEnd = 8 + 4 * (uint64_t)((Read32(p + 4) >> 16) & 0x7FFF);
    const uint64_t limit = commentEnd < (uint64_t)size ? commentEnd : (uint64_t)size;
    const uint32_t n = Read32(p + 24), offset = Read32(p + 28);
    // An entry of the table: name, register set and index, count, type, default.
    constexpr uint64_t kEntryBytes = 20;
    // Example: n = 3 and offset = 16 need 12 + 16 + 60 = 88 bytes, which fits within a limit of
    // 136. The check on n keeps the later cast to int non-negative.
    if (limit < 32 || (uint64_t)12 + offset + (uint64_t)n * kEntryBytes > limit || n > 0x7FFFFFFF) return 0;
    *count = (int)n;
    *entries = p + 12 + offset;
    return 1;
}

// ---- Shaders ----

int Graphics_D3D9_Shader_Create(int handle, int isVertex, const void *code, int size, int freeCode,
                                int async) {
    int result = -1;
    // An asynchronous creation reads the handle header without taking the lock; the synchronous
    // path uses the normal lookup.
    SHADER_HANDLE_DATA *d =
        async ? (SHADER_HANDLE_DATA *)Handle_GetHeaderNoLock(handle) : Graphics_GetShaderData(handle);
    if (d && D3D9DEV.Device && code && size > 0) {
        D3D9_SHADER_RECORD *r = D3D9_ShaderRecord(d);
        // The extra calloc'd byte is the terminating zero that the device reads past the end of
        // the code.
        uint8_t *copy = (uint8_t *)DR_CALLOC((size_t)size + 1);
        if (!copy) {
            Log_WriteUTF16(u"メモリの確保に失敗しました");
        } else {
            std::memcpy(copy, code, (size_t)size);
            void *object = nullptr;
            // A call that reports success but leaves the object null is still treated as a
            // failure; either way the copy is freed and the handle keeps no code.
            if (CreateShader(isVertex, copy, &object, async) != 0 || !object) {
                Log_WriteUTF16(isVertex ? u"頂点シェーダーの作成に失敗しました\n"
                                        : u"ピクセルシェーダーの作成に失敗しました\n");
                DR_FREE(copy);
            } else {
                r->VertexShader = isVertex ? (IDirect3DVertexShader9 *)object : nullptr;
                r->PixelShader = isVertex ? nullptr : (IDirect3DPixelShader9 *)object;
                d->IsVertexShader = isVertex ? 1 : 0;
                // On success the handle owns the copy. ConstantInfo points inside it, so that
                // pointer stays valid only while FunctionCode is kept.
                d->FunctionCode = copy;
                d->FunctionCodeSize = size;
                Graphics_D3D9_ShaderConstantTable(copy, size, &r->ConstantNum, &r->ConstantInfo);
                result = 0;
            }
        }
    }
    // The caller's buffer is freed whenever freeCode is set, on success or failure, because the
    // handle only ever keeps its own copy.
    if (freeCode && code) DR_FREE((void *)code);
    return result;
}

int Graphics_D3D9_Shader_Release(SHADER_HANDLE_DATA *shader) {
    D3D9_SHADER_RECORD *r = D3D9_ShaderRecord(shader);
    if (r->VertexShader) {
        // The cached device state is cleared before Release, so it never holds a pointer to a
        // released shader.
        if (D3D9STATE.VertexShader == r->VertexShader) Graphics_D3D9_DeviceState_ResetVertexShader(0);
        r->VertexShader->Release();
    }
    if (r->PixelShader) {
        if (D3D9STATE.PixelShader == r->PixelShader) Graphics_D3D9_DeviceState_ResetPixelShader(0);
        r->PixelShader->Release();
    }
    // FunctionCode and its size are left in place on purpose, so RestoreHandleResources can
    // rebuild the shader from them after a device loss.
    r->VertexShader = nullptr;
    r->PixelShader = nullptr;
    r->ConstantNum = 0;
    r->ConstantInfo = nullptr;
    return 0;
}

// ---- Constant buffers ----

int Graphics_D3D9_ShaderConstantBuffer_Create(SHADERCONSTANTBUFFER_HANDLE_DATA *buffer, int size) {
    D3D9_CBUFFER_RECORD *r = D3D9_CBufferRecord(buffer);
    // Both buffers start zeroed. Size is recorded before the check, and on any allocation failure
    // Release clears the record again.
    r->Data = DR_CALLOC((size_t)size);
    r->Committed = DR_CALLOC((size_t)size);
    r->Size = size;
    if (r->Data && r->Committed) return 0;
    Graphics_D3D9_ShaderConstantBuffer_Release(buffer);
    return -1;
}

void *Graphics_D3D9_ShaderConstantBuffer_GetBuffer(SHADERCONSTANTBUFFER_HANDLE_DATA *buffer) {
    return D3D9_CBufferRecord(buffer)->Data;
}

int Graphics_D3D9_ShaderConstantBuffer_Update(SHADERCONSTANTBUFFER_HANDLE_DATA *buffer) {
    D3D9_CBUFFER_RECORD *r = D3D9_CBufferRecord(buffer);
    // A buffer whose allocation failed or that has already been released refuses the update.
    if (!r->Data || !r->Committed) return -1;
    // Draws already queued read the old contents.
    Graphics_Hardware_FlushVertexBatch(0);
    // Data is snapshotted into Committed; later writes to Data affect nothing until the next
    // update.
    std::memcpy(r->Committed, r->Data, (size_t)r->Size);
    WriteBindingsOf(buffer->HandleInfo.Handle);
    return 0;
}

int Graphics_D3D9_ShaderConstantBuffer_Set(SHADERCONSTANTBUFFER_HANDLE_DATA *buffer, int shaderType,
                                           int slot) {
    D3D9_CBUFFER_RECORD *r = D3D9_CBufferRecord(buffer);
    // shaderType 0 is the vertex stage and 1 the pixel stage, matching the index into
    // kStageRegisters; slots must lie in 0 to 13.
    if (!r->Committed || shaderType < 0 || shaderType > 1 || slot < 0 || slot >= kSlots) return -1;
    Graphics_Hardware_FlushVertexBatch(0);
    // The new handle replaces any handle previously recorded for this slot, and the slot's
    // registers are written from it at once.
    g_binding[shaderType][slot] = buffer->HandleInfo.Handle;
    WriteSlot(r, shaderType, slot);
    return 0;
}

int Graphics_D3D9_ShaderConstantBuffer_Release(SHADERCONSTANTBUFFER_HANDLE_DATA *buffer) {
    D3D9_CBUFFER_RECORD *r = D3D9_CBufferRecord(buffer);
    // Its registers go back to the engine's sets.
    for (int stage = 0; stage < 2; stage++)
        for (int slot = 0; slot < kSlots; slot++)
            if (g_binding[stage][slot] == buffer->HandleInfo.Handle) {
                g_binding[stage][slot] = 0;
                Graphics_D3D9_ShaderConstant_ReleaseArea(&D3D9SHADERCONST, stage == 0 ? 0 : 3, 3,
                                                         slot * kSlotRegisters, kSlotRegisters);
            }
    // The record is cleared afterwards, so a later Update or Set on this buffer fails on the null
    // checks instead of reading freed memory.
    DR_FREE(r->Data);
    DR_FREE(r->Committed);
    r->Data = r->Committed = nullptr;
    r->Size = 0;
    return 0;
}

// ---- Vertex and index buffers ----

int Graphics_D3D9_VertexBuffer_Create(VERTEXBUFFER_HANDLE_DATA *buffer) {
    D3D9_BUFFER_RECORD *r = D3D9_BufferRecord(buffer);
    // The byte size is the product in size_t, then narrowed to UINT for the device call.
    if (Direct3DDevice9_CreateVertexBuffer_ASync((UINT)((size_t)buffer->UnitSize * buffer->Num),
                                                 D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &r->VertexBuffer,
                                                 0) != 0) {
        r->VertexBuffer = nullptr;
        Log_WriteUTF16(u"頂点バッファハンドル用の頂点バッファの作成に失敗しました\n");
        return -1;
    }
    return 0;
}

int Graphics_D3D9_IndexBuffer_Create(VERTEXBUFFER_HANDLE_DATA *buffer) {
    D3D9_BUFFER_RECORD *r = D3D9_BufferRecord(buffer);
    // A UnitSize of 2 selects 16-bit indices; any other unit size creates a 32-bit index buffer.
    if (Direct3DDevice9_CreateIndexBuffer_ASync((UINT)((size_t)buffer->UnitSize * buffer->Num),
                                                D3DUSAGE_WRITEONLY,
                                                buffer->UnitSize == 2 ? D3DFMT_INDEX16 : D3DFMT_INDEX32,
                                                D3DPOOL_DEFAULT, &r->IndexBuffer, 0) != 0) {
        r->IndexBuffer = nullptr;
        Log_WriteUTF16(u"インデックスバッファハンドル用のインデックスバッファの作成に失敗しました\n");
        return -1;
    }
    return 0;
}

int Graphics_D3D9_VertexBuffer_SetData(VERTEXBUFFER_HANDLE_DATA *buffer, int start, const void *data,
                                       int count) {
    IDirect3DVertexBuffer9 *b = D3D9_BufferRecord(buffer)->VertexBuffer;
    // Without a device buffer, for example between a device loss and the restore, the call
    // succeeds and does nothing; the handle's own copy is what refills the buffer later.
    if (!b) return 0;
    // A queued draw may still read the old contents.
    Graphics_Hardware_FlushVertexBatch(0);
    void *target = nullptr;
    // Offsets and sizes are in units: with UnitSize 28, start 10 and count 4 lock bytes 280 to
    // 391, which is 112 bytes.
    const UINT bytes = (UINT)count * (UINT)buffer->UnitSize;
    if (FAILED(b->Lock((UINT)start * (UINT)buffer->UnitSize, bytes, &target, 0)) || !target) {
        Log_WriteUTF16(u"頂点バッファのロックに失敗しました\n");
        return -1;
    }
    std::memcpy(target, data, bytes);
    b->Unlock();
    return 0;
}

int Graphics_D3D9_IndexBuffer_SetData(VERTEXBUFFER_HANDLE_DATA *buffer, int start, const void *data,
                                      int count) {
    IDirect3DIndexBuffer9 *b = D3D9_BufferRecord(buffer)->IndexBuffer;
    if (!b) return 0;
    // The flush comes before the lock, as in the vertex version, so a queued draw still reads the
    // old indices.
    Graphics_Hardware_FlushVertexBatch(0);
    void *target = nullptr;
    const UINT bytes = (UINT)count * (UINT)buffer->UnitSize;
    if (FAILED(b->Lock((UINT)start * (UINT)buffer->UnitSize, bytes, &target, 0)) || !target) {
        Log_WriteUTF16(u"インデックスバッファのロックに失敗しました\n");
        return -1;
    }
    std::memcpy(target, data, bytes);
    b->Unlock();
    return 0;
}

int Graphics_D3D9_Buffer_Release(VERTEXBUFFER_HANDLE_DATA *buffer) {
    D3D9_BUFFER_RECORD *r = D3D9_BufferRecord(buffer);
    if (r->VertexBuffer) {
        // When this buffer is current, stream 0 and the cached stride are cleared first, and the
        // device is only called if it still exists.
        if (D3D9STATE.VertexBuffer == r->VertexBuffer) {
            if (D3D9DEV.Device) Direct3DDevice9_SetStreamSource(0, nullptr, 0, 0);
            D3D9STATE.VertexBuffer = nullptr;
            D3D9STATE.VertexStride = 0;
        }
        r->VertexBuffer->Release();
    }
    if (r->IndexBuffer) {
        if (D3D9STATE.IndexBuffer == r->IndexBuffer) {
            if (D3D9DEV.Device) Direct3DDevice9_SetIndices(nullptr);
            D3D9STATE.IndexBuffer = nullptr;
        }
        r->IndexBuffer->Release();
    }
    r->VertexBuffer = nullptr;
    r->IndexBuffer = nullptr;
    return 0;
}

// ---- Shader handles as the device's shaders ----

int Graphics_D3D9_DeviceState_SetVertexShaderToHandle(int shaderHandle) {
    SHADER_HANDLE_DATA *shader = Graphics_GetShaderData(shaderHandle);
    // A handle still counting asynchronous loads is refused, as is a handle of the other shader
    // kind.
    if (!shader || shader->HandleInfo.ASyncLoadCount != 0 || !shader->IsVertexShader) return -1;
    IDirect3DVertexShader9 *vs = D3D9_ShaderRecord(shader)->VertexShader;
    if (!vs) return -1;
    return Graphics_D3D9_DeviceState_SetVertexShader(vs, 0);
}

int Graphics_D3D9_DeviceState_SetPixelShaderToHandle(int shaderHandle) {
    SHADER_HANDLE_DATA *shader = Graphics_GetShaderData(shaderHandle);
    if (!shader || shader->HandleInfo.ASyncLoadCount != 0 || shader->IsVertexShader) return -1;
    IDirect3DPixelShader9 *ps = D3D9_ShaderRecord(shader)->PixelShader;
    if (!ps) return -1;
    return Graphics_D3D9_DeviceState_SetPixelShader(ps, 0);
}

// ---- Drawing with the user's shaders ----

int Graphics_D3D9_DrawSetting_ApplyUserShader(int flags, int declarationIndex, int is2D,
                                              int libraryConstants) {
    if (!Direct3DDevice9_IsValid()) return -1;
    // The caller's flags are combined with fixed bits, plus one more bit when the draw is not 2D.
    const unsigned int applied = (unsigned int)flags | 0x3500u | (is2D ? 0u : 0x4000u);
    Graphics_D3D9_DrawSetting_SetTexture(nullptr);
    Graphics_D3D9_ApplyDrawSettingIfNeeded(applied);
    // As a bit mask, 3 enables sets 0 and 1 and 9 enables sets 0 and 3.
    Graphics_D3D9_ShaderConstant_SetUseSets(&D3D9SHADERCONST, libraryConstants ? 3u : 9u);
    // Clearing the cached declaration and FVF makes the next set call below reach the device, and
    // the draw settings are marked as changed.
    if (D3D9STATE.VertexDeclaration || D3D9STATE.FVF) {
        Direct3DDevice9_SetVertexDeclaration(nullptr);
        D3D9STATE.VertexDeclaration = nullptr;
        D3D9STATE.FVF = 0;
        D3D9DRAW.SettingsChanged = 1;
    }

    D3D9_BLEND_INFO info;
    std::memset(&info, 0, sizeof info);
    // Alpha testing is always enabled; the default mode -1 uses GREATER against reference 0, so
    // pixels whose alpha is 0 are discarded.
    const bool defaultTest = GRAPHICS.AlphaTestMode == -1;
    info.AlphaTestEnable = 1;
    info.AlphaFunc = defaultTest ? (int)D3DCMP_GREATER : GRAPHICS.AlphaTestMode;
    info.AlphaRef = defaultTest ? 0 : GRAPHICS.AlphaTestParam;
    // An out-of-range blend mode falls back to row 0 of the table. Modes 0 and 6 leave blending
    // disabled.
    const int mode =
        GRAPHICS.BlendMode >= 0 && GRAPHICS.BlendMode < D3D9_BLEND_MODE_ROWS ? GRAPHICS.BlendMode : 0;
    info.AlphaBlendEnable = mode == 0 || mode == 6 ? 0 : 1;
    info.SeparateAlphaBlendEnable = -1;
    info.TextureFactor = D3D9STATE.TextureFactor;
    const D3D9_BLEND_MODE_ROW &row = D3D9_BLEND_MODE_TABLE[mode];
    info.SrcBlend = row.SrcBlend;
    info.DestBlend = row.DestBlend;
    info.BlendOp = row.BlendOp;
    // For mode 3 on a device whose info reports BlendOp, the table's row is replaced by reverse
    // subtraction of source alpha from the destination.
    if (mode == 3 && D3D9INFO.BlendOp) {
        info.SrcBlend = D3DBLEND_SRCALPHA;
        info.DestBlend = D3DBLEND_ONE;
        info.BlendOp = D3DBLENDOP_REVSUBTRACT;
    }
    info.SrcBlendAlpha = info.DestBlendAlpha = info.BlendOpAlpha = -1;
    // The user's texture slots, a graph's first tile or a shadow map's texture each.
    for (int slot = 0; slot < 16; slot++) {
        D3D9_BLEND_TEXTURE_ENTRY &e = info.Entry[slot];
        const int handle = GRAPHICS.ShaderTexture[slot];
        // A graph is looked up first, and a shadow map only when the handle is not a graph; a
        // graph with no draw tiles gives a null texture.
        const GRAPH_HANDLE_DATA *graph = handle ? Graphics_GetGraphData(handle, 1) : nullptr;
        SHADOWMAP_HANDLE_DATA *map = handle && !graph ? Graphics_GetShadowMapData(handle, 1) : nullptr;
        e.Texture = graph && graph->DrawTileNum > 0
                        ? (void *)Graphics_D3D9_TileTexture(graph->DrawTile[0].Tile)
                    : map ? (void *)D3D9_ShadowMapRecord(map)->Texture
                          : nullptr;
        e.Stage = D3D9_BLEND_STAGE{slot, -1, -1, -1, -1, -1, -1, -1};
        // TextureNum ends as the highest used slot plus one: with slots 0 and 5 set it is 6, and
        // slots 1 to 4 go in with null textures.
        if (handle) info.TextureNum = slot + 1;
    }
    Graphics_D3D9_DeviceState_SetBlendInfo(&info, 1, 0, 1);
    Graphics_D3D9_DeviceState_ResetTextureCoordIndex();

    if (declarationIndex >= 0) {
        // Index 0 selects declaration 9 and any other non-negative index selects 10; a missing
        // declaration is skipped and the user's vertex shader is still set.
        const int slot = declarationIndex == 0 ? 9 : 10;
        if (D3D9DECL.Type[slot]) Graphics_D3D9_DeviceState_SetVertexDeclaration(D3D9DECL.Type[slot]);
        SHADER_HANDLE_DATA *vs = Graphics_GetShaderData(GRAPHICS.UserVertexShader);
        if (vs && vs->IsVertexShader && D3D9_ShaderRecord(vs)->VertexShader)
            Graphics_D3D9_DeviceState_SetVertexShader(D3D9_ShaderRecord(vs)->VertexShader, 0);
    } else {
        Graphics_D3D9_DeviceState_ResetVertexShader(0);
        Graphics_D3D9_DeviceState_SetFVF(is2D ? 0x2C4 : 0x2D2);
    }
    // Without a valid user pixel shader the device's pixel shader is reset rather than left as it
    // was.
    SHADER_HANDLE_DATA *ps = Graphics_GetShaderData(GRAPHICS.UserPixelShader);
    if (ps && !ps->IsVertexShader && D3D9_ShaderRecord(ps)->PixelShader)
        Graphics_D3D9_DeviceState_SetPixelShader(D3D9_ShaderRecord(ps)->PixelShader, 0);
    else
        Graphics_D3D9_DeviceState_ResetPixelShader(0);
    return 0;
}

int Graphics_D3D9_DrawUserPrimitive(int vertexType, const void *vertices, int vertexNum, const void *indices,
                                    int indexNum, int primType) {
    // The type range 0 to 6 matches the seven entries of kStride, kFVF and kDeclarationSlot.
    if (!Direct3DDevice9_IsValid() || vertexType < 0 || vertexType > 6) return -1;
    if (UserDrawSetup(vertexType) < 0) return -1;
    // Primitives are counted from the indices when there are any, otherwise from the vertices; a
    // count of 0 or less skips the draw but still returns success.
    const int primitives = Graphics_D3D9_PrimitiveCount(primType, indices ? indexNum : vertexNum);
    if (primitives <= 0) return 0;
    if (indices)
        Direct3DDevice9_DrawIndexedPrimitiveUP((D3DPRIMITIVETYPE)primType, 0, (UINT)vertexNum,
                                               (UINT)primitives, indices, D3DFMT_INDEX16, vertices,
                                               kStride[vertexType]);
    else
        Direct3DDevice9_DrawPrimitiveUP((D3DPRIMITIVETYPE)primType, (UINT)primitives, vertices,
                                        kStride[vertexType]);
    // A draw from memory unsets stream 0 (and the indices) on the device.
    D3D9STATE.VertexBuffer = nullptr;
    // The device's draw-from-memory calls unset stream 0 and the indices, so the cached state is
    // cleared to force the next buffer draw to bind again.
    D3D9STATE.VertexStride = 0;
    if (indices) D3D9STATE.IndexBuffer = nullptr;
    return 0;
}

int Graphics_D3D9_DrawUserBuffer(VERTEXBUFFER_HANDLE_DATA *vertexBuffer,
                                 VERTEXBUFFER_HANDLE_DATA *indexBuffer, int primType, int start, int count) {
    if (!Direct3DDevice9_IsValid()) return -1;
    IDirect3DVertexBuffer9 *vb = D3D9_BufferRecord(vertexBuffer)->VertexBuffer;
    IDirect3DIndexBuffer9 *ib = indexBuffer ? D3D9_BufferRecord(indexBuffer)->IndexBuffer : nullptr;
    // The vertex type comes from the buffer itself, and its Num bounds the vertex range of an
    // indexed draw.
    const int type = vertexBuffer->Type;
    if (!vb || (indexBuffer && !ib) || type < 0 || type > 6) return -1;
    if (UserDrawSetup(type) < 0) return -1;
    const int primitives = Graphics_D3D9_PrimitiveCount(primType, count);
    if (primitives <= 0) return 0;
    Graphics_D3D9_DeviceState_SetVertexBuffer(vb, (int)kStride[type]);
    if (ib) {
        Graphics_D3D9_DeviceState_SetIndexBuffer(ib);
        // For an indexed draw, start is the first index; for a plain draw it is the first vertex.
        D3D9DEV.Device->DrawIndexedPrimitive((D3DPRIMITIVETYPE)primType, 0, 0, (UINT)vertexBuffer->Num,
                                             (UINT)start, (UINT)primitives);
    } else {
        D3D9DEV.Device->DrawPrimitive((D3DPRIMITIVETYPE)primType, (UINT)start, (UINT)primitives);
    }
    return 0;
}

// ---- Device re-creation ----

int Graphics_D3D9_ReleaseHandleResources(void) {
    // Only device objects are released here: shadow maps, then vertex and index buffers, then
    // shaders. Constant buffers stay untouched because they live only in memory.
    ForEachHandle(DR_HANDLE_TYPE_SHADOWMAP,
                  [](HANDLE_HEADER *h) { Graphics_D3D9_ShadowMap_Release((SHADOWMAP_HANDLE_DATA *)h); });
    for (int type : {DR_HANDLE_TYPE_VERTEX_BUFFER, DR_HANDLE_TYPE_INDEX_BUFFER})
        ForEachHandle(type,
                      [](HANDLE_HEADER *h) { Graphics_D3D9_Buffer_Release((VERTEXBUFFER_HANDLE_DATA *)h); });
    ForEachHandle(DR_HANDLE_TYPE_SHADER,
                  [](HANDLE_HEADER *h) { Graphics_D3D9_Shader_Release((SHADER_HANDLE_DATA *)h); });
    return 0;
}

int Graphics_D3D9_RestoreHandleResources(void) {
    ForEachHandle(DR_HANDLE_TYPE_SHADOWMAP, [](HANDLE_HEADER *h) {
        SHADOWMAP_HANDLE_DATA *map = (SHADOWMAP_HANDLE_DATA *)h;
        // A shadow map with a width of 0 or less is not re-created.
        if (map->Width > 0) Graphics_D3D9_ShadowMap_Create(map, 0);
    });
    ForEachHandle(DR_HANDLE_TYPE_VERTEX_BUFFER, [](HANDLE_HEADER *h) {
        VERTEXBUFFER_HANDLE_DATA *b = (VERTEXBUFFER_HANDLE_DATA *)h;
        // Only buffers without a device object are re-created, and each is refilled whole from the
        // handle's SystemBuffer.
        if (!D3D9_BufferRecord(b)->VertexBuffer && Graphics_D3D9_VertexBuffer_Create(b) == 0)
            Graphics_D3D9_VertexBuffer_SetData(b, 0, b->SystemBuffer, b->Num);
    });
    ForEachHandle(DR_HANDLE_TYPE_INDEX_BUFFER, [](HANDLE_HEADER *h) {
        VERTEXBUFFER_HANDLE_DATA *b = (VERTEXBUFFER_HANDLE_DATA *)h;
        if (!D3D9_BufferRecord(b)->IndexBuffer && Graphics_D3D9_IndexBuffer_Create(b) == 0)
            Graphics_D3D9_IndexBuffer_SetData(b, 0, b->SystemBuffer, b->Num);
    });
    ForEachHandle(DR_HANDLE_TYPE_SHADER, [](HANDLE_HEADER *h) {
        SHADER_HANDLE_DATA *s = (SHADER_HANDLE_DATA *)h;
        D3D9_SHADER_RECORD *r = D3D9_ShaderRecord(s);
        // A shader is skipped when it has no kept code or already has an object; re-creation runs
        // synchronously, and a failure leaves the handle without an object.
        if (!s->FunctionCode || r->VertexShader || r->PixelShader) return;
        void *object = nullptr;
        if (CreateShader(s->IsVertexShader, s->FunctionCode, &object, 0) != 0) return;
        if (s->IsVertexShader)
            r->VertexShader = (IDirect3DVertexShader9 *)object;
        else
            r->PixelShader = (IDirect3DPixelShader9 *)object;
    });
    // The constant manager starts empty on the new device: the bound
    // buffers write their registers again.
    for (int stage = 0; stage < 2; stage++)
        for (int slot = 0; slot < kSlots; slot++)
            if (SHADERCONSTANTBUFFER_HANDLE_DATA *d =
                    Graphics_GetShaderConstantBufferData(g_binding[stage][slot]))
                WriteSlot(D3D9_CBufferRecord(d), stage, slot);
            else
                g_binding[stage][slot] = 0;
    // The shadow map shader parameters are sent again once all the device objects exist.
    Graphics_D3D9_ShadowMap_RefreshVertexShaderParam();
    Graphics_D3D9_ShadowMap_RefreshPixelShaderParam();
    return 0;
}
