// The program's own shaders, constant buffers, vertex and index buffers and
// the draws that use them: handles and checks here, device work in the back
// end through the dispatch.
#include <cstring>
#include <vector>

#include "core/async_load.h"
#include "core/thread.h"
#include "core/log.h"
#include "core/memory.h"
#include "derav/shader.h"
#include "derav/window.h"
#include "file/fileaccess.h"
#include "graphics/graphics.h"

namespace {

// Vertex sizes of the seven vertex types, in their order.
const int kVertexSize[7] = {20, 28, 40, 16, 24, 48, 88};
// The most vertices or indices one draw takes.
constexpr int kMaxVertices = 1 << 22;

// Shader features need an initialised graphics system, a valid device and shader use enabled; the
// buffer, constant buffer and shader creators check this first.
bool Graphics_ShaderDevice(void) {
    return GRAPHICS.Initialized && Graphics_Hardware_IsDeviceValid() && GRAPHICS.UseShaders;
}

// The whole file, read through the archive-aware layer; empty when it
// cannot be read.
std::vector<char> Graphics_ReadWholeFile(const DR_WCHAR *path) {
    // Reads 4096 bytes at a time until a read returns nothing. Going past 16 MiB clears the data,
    // so an oversize file comes back empty and loading fails.
    std::vector<char> data;
    if (!path) return data;
    DR_FILE_HANDLE file = File_Open(path, 0, 1, 0);
    if (!file) return data;
    char block[4096];
    for (;;) {
        size_t n = File_Read(block, 1, sizeof block, file);
        if (n == 0) break;
        // A shader's text is at most what a size table can carry; longer
        // files are not shaders of ours.
        if (data.size() + n > 16u << 20) {
            data.clear();
            break;
        }
        data.insert(data.end(), block, block + n);
    }
    File_Close(file);
    return data;
}

int Graphics_Shader_Load(int isVertex, const DR_WCHAR *path) {
    std::vector<char> text = Graphics_ReadWholeFile(path);
    // An unreadable, empty or oversize file fails with -1 before any handle is made.
    if (text.empty()) return -1;
    // A copy of the engine's own, handed over: with asynchronous loading it
    // must outlive this call.
    void *code = DR_ALLOC(text.size());
    if (!code) return -1;
    std::memcpy(code, text.data(), text.size());
    // freeCode 1 hands the copy over: CreateFromMem frees it on its early failures and otherwise
    // passes the flag on together with the code.
    return Graphics_Shader_CreateFromMem(isVertex, code, (int)text.size(), 1, GetAsyncLoadByDefault(),
                                         nullptr);
}

// Makes a vertex or index buffer handle: a zeroed system copy of num units plus the device buffer.
// The total is capped at 1 GiB, checked in 64 bits so num times unitSize cannot overflow; e.g.
// 4,000,000 vertices of 88 bytes is 352,000,000 bytes and passes. On any failure after the handle
// exists it is deleted.
int Graphics_CreateBufferHandle(int type, int num, int unitSize, int kind) {
    if (!Graphics_ShaderDevice() || num <= 0 || (int64_t)num * unitSize > (1 << 30)) return -1;
    int handle = Handle_Create(type, 0, -1);
    if (handle < 0) return -1;
    VERTEXBUFFER_HANDLE_DATA *d = type == DR_HANDLE_TYPE_VERTEX_BUFFER ? Graphics_GetVertexBufferData(handle)
                                                                       : Graphics_GetIndexBufferData(handle);
    // The vertex type or the index type, as passed by the caller.
    d->Type = kind;
    d->UnitSize = unitSize;
    d->Num = num;
    // The system copy lets the indexed buffer draw check index ranges without reading the device.
    d->SystemBuffer = DR_CALLOC((size_t)num * unitSize);
    if (!d->SystemBuffer ||
        (type == DR_HANDLE_TYPE_VERTEX_BUFFER ? Graphics_Hardware_VertexBuffer_Create(d)
                                              : Graphics_Hardware_IndexBuffer_Create(d)) != 0) {
        Handle_Delete(handle);
        return -1;
    }
    return handle;
}

// Checks the range through Graphics_CheckBufferRange, uploads to the device first and updates the
// system copy only after the upload succeeded, so the copy keeps matching the device. A count of 0
// passes the check and returns 0.
int Graphics_SetBufferData(VERTEXBUFFER_HANDLE_DATA *d, int start, const void *data, int count, bool vertex) {
    if (!d || !data || Graphics_CheckBufferRange(d, start, count) != 0) return -1;
    if (count == 0) return 0;
    if ((vertex ? Graphics_Hardware_VertexBuffer_SetData(d, start, data, count)
                : Graphics_Hardware_IndexBuffer_SetData(d, start, data, count)) < 0)
        return -1;
    // Offsets are in units: e.g. start 10 in a 28-byte vertex buffer writes from byte 280.
    std::memcpy((uint8_t *)d->SystemBuffer + (size_t)start * d->UnitSize, data, (size_t)count * d->UnitSize);
    return 0;
}

// Accepts every value from the point list constant to the triangle strip constant inclusive.
bool Graphics_ValidPrimitive(int primType) {
    return primType >= DX_PRIMTYPE_POINTLIST && primType <= DX_PRIMTYPE_TRIANGLESTRIP;
}

// The common checks of the shader draws; 1 to draw, 0 when there is nothing
// to draw, -1 on bad arguments.
int Graphics_BeginShaderDraw(int primType) {
    if (!Graphics_ValidPrimitive(primType)) return -1;
    // Without hardware or shader support the draw is skipped with 0, not an error; a missing user
    // pixel shader is an error; an empty draw area means nothing to draw.
    if (!GRAPHICS.HardwareInUse || !Graphics_ShaderDevice()) return 0;
    if (!Graphics_GetShaderData(GRAPHICS.UserPixelShader)) return -1;
    if (GRAPHICS.DrawArea.right <= GRAPHICS.DrawArea.left ||
        GRAPHICS.DrawArea.bottom <= GRAPHICS.DrawArea.top)
        return 0;
    return 1;
}

int Graphics_DrawArrayToShader(int type, const void *vertices, int vertexNum, const void *indices,
                               int indexNum, int primType) {
    int begin = Graphics_BeginShaderDraw(primType);
    if (begin <= 0) return begin;
    // Counts beyond these would overflow the byte sizes of the upload.
    if (!vertices || vertexNum <= 0 || vertexNum > kMaxVertices ||
        (indices && (indexNum <= 0 || indexNum > kMaxVertices)))
        return -1;
    // Indices here are 16-bit, and each must be below vertexNum; e.g. with 4 vertices a single
    // index 4 fails the whole draw.
    if (indices)
        for (int i = 0; i < indexNum; i++)
            if (((const unsigned short *)indices)[i] >= vertexNum) return -1;
    return Graphics_Hardware_DrawUserPrimitive(type, vertices, vertexNum, indices, indexNum, primType);
}

} // namespace

// ---- Shaders ----

namespace {

// The queued creation: handle, kind, code pointer, size and free flag.
void Graphics_Shader_CreateASyncCallback(ASYNCLOAD_ITEM *item) {
    // Reads the arguments in the order Graphics_Shader_PutRequest wrote them; the two must stay in
    // step.
    int offset = 0, size = 0;
    const int handle = ASyncLoad_GetInt(item->Data, &offset);
    const int isVertex = ASyncLoad_GetInt(item->Data, &offset);
    // The pointer's bytes lie unaligned among the other arguments.
    const void *code = nullptr;
    std::memcpy(&code, ASyncLoad_GetBlock(item->Data, &offset, &size), sizeof code);
    const int codeSize = ASyncLoad_GetInt(item->Data, &offset);
    const int freeCode = ASyncLoad_GetInt(item->Data, &offset);
    // The last argument 1 matches what Graphics_Shader_CreateFromMem passes when given an item.
    // The handle's async load then ends, flagged as failed when result is non-zero.
    const int result = Graphics_Hardware_Shader_Create(handle, isVertex, code, codeSize, freeCode, 1);
    Handle_EndASyncLoad(handle, result != 0);
}

// Called twice: with a null item only to measure the bytes needed, which the returned offset
// gives, then with the allocated item to write them.
int Graphics_Shader_PutRequest(ASYNCLOAD_ITEM *item, int handle, int isVertex, const void *code, int size,
                               int freeCode) {
    int offset = 0;
    ASyncLoad_PutInt(item, &offset, handle);
    ASyncLoad_PutInt(item, &offset, isVertex);
    // The pointer itself is stored, not the code, so the code must stay valid until the item runs.
    ASyncLoad_PutBlock(item, &offset, &code, (int)sizeof code);
    ASyncLoad_PutInt(item, &offset, size);
    ASyncLoad_PutInt(item, &offset, freeCode);
    return offset;
}

int Graphics_Shader_Queue(int handle, int isVertex, const void *code, int size, int freeCode) {
    const int bytes = Graphics_Shader_PutRequest(nullptr, handle, isVertex, code, size, freeCode);
    ASYNCLOAD_ITEM *item = ASyncLoad_AllocItem(bytes);
    if (!item) return -1;
    item->ProcessFunction = Graphics_Shader_CreateASyncCallback;
    Graphics_Shader_PutRequest(item, handle, isVertex, code, size, freeCode);
    HANDLE_TYPE_RECORD &type = HandleManageArray[DR_HANDLE_TYPE_SHADER];
    // Adding the item and counting it on the handle happen under the shader handle type's lock, so
    // both are seen together.
    CRITICALSECTION_LOCK(&type.CriticalSection);
    const int slot = ASyncLoad_AddItem(item);
    if (slot >= 0) Handle_IncrementASyncCount(handle, slot);
    CriticalSection_Unlock(&type.CriticalSection);
    // On failure the item is freed here; the caller deletes the handle.
    if (slot < 0) {
        DR_FREE(item);
        return -1;
    }
    return 0;
}

} // namespace

// Synchronously it creates now and returns the handle or -1. With async and no item it queues the
// creation and returns the handle at once. With an item it creates immediately, marks the handle
// with the item flag and lowers its async count after the attempt. When freeCode is set, code is
// freed on bad arguments, on handle failure and on queue failure.
int Graphics_Shader_CreateFromMem(int isVertex, const void *code, int size, int freeCode, int async,
                                  ASYNCLOAD_ITEM *item) {
    if (!code || size <= 0 || !Graphics_ShaderDevice()) {
        if (freeCode && code) DR_FREE((void *)code);
        return -1;
    }
    int handle = Handle_Create(DR_HANDLE_TYPE_SHADER, item ? 1 : 0, -1);
    if (handle < 0) {
        if (freeCode) DR_FREE((void *)code);
        return -1;
    }
    if (async && !item) {
        // The code is read when a worker runs the item: the caller keeps it
        // until then (or hands it over with freeCode).
        if (Graphics_Shader_Queue(handle, isVertex, code, size, freeCode) == 0) return handle;
        Handle_Delete(handle);
        if (freeCode) DR_FREE((void *)code);
        return -1;
    }
    const int result = Graphics_Hardware_Shader_Create(handle, isVertex, code, size, freeCode, item ? 1 : 0);
    // This also runs on failure, before the handle is deleted.
    if (item) Handle_DecrementASyncCount(handle);
    if (result == 0) return handle;
    Handle_Delete(handle);
    return -1;
}

int LoadVertexShader(const DR_WCHAR *path) {
    return Graphics_Shader_Load(1, path);
}
int LoadPixelShader(const DR_WCHAR *path) {
    return Graphics_Shader_Load(0, path);
}
int CreateVertexShaderFromMem(const void *code, int size) {
    return Graphics_Shader_CreateFromMem(1, code, size, 0, GetAsyncLoadByDefault(), nullptr);
}
int CreatePixelShaderFromMem(const void *code, int size) {
    return Graphics_Shader_CreateFromMem(0, code, size, 0, GetAsyncLoadByDefault(), nullptr);
}

// Only a valid shader handle is deleted; anything else gives -1.
int DeleteShader(int shader) {
    if (!Graphics_GetShaderData(shader)) return -1;
    return Handle_Delete(shader);
}

int InitShader(void) {
    return Handle_DeleteAll(DR_HANDLE_TYPE_SHADER, nullptr);
}

// Zero or negative clears the user vertex shader; a pixel shader handle is refused and the
// previous setting stays.
int SetUserVertexShader(int shader) {
    if (shader <= 0) {
        GRAPHICS.UserVertexShader = 0;
        return 0;
    }
    SHADER_HANDLE_DATA *d = Graphics_GetShaderData(shader);
    if (!d || !d->IsVertexShader) return -1;
    GRAPHICS.UserVertexShader = shader;
    return 0;
}

// The pixel-shader counterpart: a vertex shader handle is refused.
int SetUserPixelShader(int shader) {
    if (shader <= 0) {
        GRAPHICS.UserPixelShader = 0;
        return 0;
    }
    SHADER_HANDLE_DATA *d = Graphics_GetShaderData(shader);
    if (!d || d->IsVertexShader) return -1;
    GRAPHICS.UserPixelShader = shader;
    return 0;
}

// Sixteen slots, 0 to 15; -1 clears a slot, and either a normal graph or a shadow map can be
// bound.
int SetShaderTexture(int slot, int graph) {
    if (slot < 0 || slot >= 16) return -1;
    if (graph == -1) {
        GRAPHICS.ShaderTexture[slot] = 0;
        return 0;
    }
    if (!Graphics_GetGraphData(graph, 0) && !Graphics_GetShadowMapData(graph, 0)) return -1;
    GRAPHICS.ShaderTexture[slot] = graph;
    return 0;
}

// ---- Constant buffers ----

int CreateShaderConstantBuffer(int size) {
    // Size 1 to 65536 bytes, rounded up to a multiple of 16 for the device: e.g. 20 becomes 32,
    // while 65536 stays as it is.
    if (!Graphics_ShaderDevice() || size <= 0 || size > 65536) return -1;
    int handle = Handle_Create(DR_HANDLE_TYPE_SHADER_CONSTANT_BUFFER, 0, -1);
    if (handle < 0) return -1;
    if (Graphics_Hardware_ShaderConstantBuffer_Create(Graphics_GetShaderConstantBufferData(handle),
                                                      (size + 15) / 16 * 16) != 0) {
        Handle_Delete(handle);
        return -1;
    }
    return handle;
}

int DeleteShaderConstantBuffer(int buffer) {
    if (!Graphics_GetShaderConstantBufferData(buffer)) return -1;
    return Handle_Delete(buffer);
}

int InitShaderConstantBuffer(void) {
    return Handle_DeleteAll(DR_HANDLE_TYPE_SHADER_CONSTANT_BUFFER, nullptr);
}

// Null for an unknown handle.
void *GetBufferShaderConstantBuffer(int buffer) {
    SHADERCONSTANTBUFFER_HANDLE_DATA *d = Graphics_GetShaderConstantBufferData(buffer);
    return d ? Graphics_Hardware_ShaderConstantBuffer_GetBuffer(d) : nullptr;
}

int UpdateShaderConstantBuffer(int buffer) {
    SHADERCONSTANTBUFFER_HANDLE_DATA *d = Graphics_GetShaderConstantBufferData(buffer);
    return d ? Graphics_Hardware_ShaderConstantBuffer_Update(d) : -1;
}

// Only vertex and pixel shaders, slots 4 to 13 inclusive.
int SetShaderConstantBuffer(int buffer, int shaderType, int slot) {
    SHADERCONSTANTBUFFER_HANDLE_DATA *d = Graphics_GetShaderConstantBufferData(buffer);
    // Slots 0 to 3 carry the engine's own constants.
    if (!d || (shaderType != DX_SHADERTYPE_VERTEX && shaderType != DX_SHADERTYPE_PIXEL) || slot < 4 ||
        slot > 13)
        return -1;
    return Graphics_Hardware_ShaderConstantBuffer_Set(d, shaderType, slot);
}

// ---- Vertex and index buffers ----

int CreateVertexBuffer(int vertexNum, int vertexType) {
    // Types 0 to 6 index kVertexSize; e.g. type 2 makes 40-byte vertices.
    if (vertexType < 0 || vertexType > 6) return -1;
    return Graphics_CreateBufferHandle(DR_HANDLE_TYPE_VERTEX_BUFFER, vertexNum, kVertexSize[vertexType],
                                       vertexType);
}

int DeleteVertexBuffer(int buffer) {
    if (!Graphics_GetVertexBufferData(buffer)) return -1;
    return Handle_Delete(buffer);
}

int InitVertexBuffer(void) {
    return Handle_DeleteAll(DR_HANDLE_TYPE_VERTEX_BUFFER, nullptr);
}

int CreateIndexBuffer(int indexNum, int indexType) {
    if (indexType != DX_INDEX_TYPE_16BIT && indexType != DX_INDEX_TYPE_32BIT) return -1;
    // 16-bit indices take 2 bytes, 32-bit ones 4.
    return Graphics_CreateBufferHandle(DR_HANDLE_TYPE_INDEX_BUFFER, indexNum,
                                       indexType == DX_INDEX_TYPE_16BIT ? 2 : 4, indexType);
}

int DeleteIndexBuffer(int buffer) {
    if (!Graphics_GetIndexBufferData(buffer)) return -1;
    return Handle_Delete(buffer);
}

int InitIndexBuffer(void) {
    return Handle_DeleteAll(DR_HANDLE_TYPE_INDEX_BUFFER, nullptr);
}

// A null or unknown handle gives -1 in Graphics_SetBufferData.
int SetVertexBufferData(int start, const void *data, int count, int buffer) {
    return Graphics_SetBufferData(Graphics_GetVertexBufferData(buffer), start, data, count, true);
}

int SetIndexBufferData(int start, const void *data, int count, int buffer) {
    return Graphics_SetBufferData(Graphics_GetIndexBufferData(buffer), start, data, count, false);
}

// ---- Shader draws ----

int DrawPrimitive2DToShader(const VERTEX2D *vertices, int vertexNum, int primType) {
    return Graphics_DrawArrayToShader(DX_VERTEX_TYPE_2D, vertices, vertexNum, nullptr, 0, primType);
}

int DrawPrimitiveIndexed2DToShader(const VERTEX2D *vertices, int vertexNum, const unsigned short *indices,
                                   int indexNum, int primType) {
    // The indexed forms require indices; a null pointer would otherwise draw unindexed.
    if (!indices) return -1;
    return Graphics_DrawArrayToShader(DX_VERTEX_TYPE_2D, vertices, vertexNum, indices, indexNum, primType);
}

int DrawPrimitive3DToShader(const VERTEX3DSHADER *vertices, int vertexNum, int primType) {
    return Graphics_DrawArrayToShader(DX_VERTEX_TYPE_SHADER_3D, vertices, vertexNum, nullptr, 0, primType);
}

int DrawPrimitiveIndexed3DToShader(const VERTEX3DSHADER *vertices, int vertexNum,
                                   const unsigned short *indices, int indexNum, int primType) {
    if (!indices) return -1;
    return Graphics_DrawArrayToShader(DX_VERTEX_TYPE_SHADER_3D, vertices, vertexNum, indices, indexNum,
                                      primType);
}

int DrawPrimitiveToShader_UseVertexBuffer(int vertexBuffer, int primType, int startVertex, int vertexNum) {
    VERTEXBUFFER_HANDLE_DATA *vb = Graphics_GetVertexBufferData(vertexBuffer);
    // The range is checked in 64 bits before the common checks, so a bad range is -1 even with no
    // device; e.g. start 90 and count 20 on 100 vertices fails.
    if (!vb || startVertex < 0 || vertexNum <= 0 || (int64_t)startVertex + vertexNum > vb->Num) return -1;
    int begin = Graphics_BeginShaderDraw(primType);
    if (begin <= 0) return begin;
    return Graphics_Hardware_DrawUserBuffer(vb, nullptr, primType, startVertex, vertexNum);
}

int DrawPrimitiveIndexedToShader_UseVertexBuffer(int vertexBuffer, int indexBuffer, int primType,
                                                 int startIndex, int indexNum) {
    VERTEXBUFFER_HANDLE_DATA *vb = Graphics_GetVertexBufferData(vertexBuffer);
    VERTEXBUFFER_HANDLE_DATA *ib = Graphics_GetIndexBufferData(indexBuffer);
    if (!vb || !ib || startIndex < 0 || indexNum <= 0 || (int64_t)startIndex + indexNum > ib->Num) return -1;
    int begin = Graphics_BeginShaderDraw(primType);
    if (begin <= 0) return begin;
    // An index past the vertices would read outside the buffer: the memory
    // copy tells before the device is asked.
    for (int i = startIndex; i < startIndex + indexNum; i++) {
        uint32_t index = ib->UnitSize == 2 ? ((const uint16_t *)ib->SystemBuffer)[i]
                                           : ((const uint32_t *)ib->SystemBuffer)[i];
        if (index >= (uint32_t)vb->Num) return -1;
    }
    return Graphics_Hardware_DrawUserBuffer(vb, ib, primType, startIndex, indexNum);
}

// ---- 3D drawing with the standard shaders ----

int DrawPolygon3D(const VERTEX3D *vertices, int polygonNum, int graph, int transFlag) {
    // At most kMaxVertices/3 polygons, so the vertex count polygonNum*3 stays within the draw
    // limit.
    if (!vertices || polygonNum <= 0 || polygonNum > kMaxVertices / 3) return -1;
    GRAPH_HANDLE_DATA *g = nullptr;
    // -1 means no graph, and the white texture is used below; any other unknown handle gives -1.
    if (graph != -1 && !(g = Graphics_GetGraphData(graph, 0))) return -1;
    // Without hardware the draw is skipped with 0.
    if (!GRAPHICS.HardwareInUse) return 0;
    if (GRAPHICS.DrawArea.right <= GRAPHICS.DrawArea.left ||
        GRAPHICS.DrawArea.bottom <= GRAPHICS.DrawArea.top)
        return 0;
    if (!g) {
        int white = Graphics_GetWhiteTextureGraph();
        if (!(g = Graphics_GetGraphData(white, 0))) return -1;
    }
    // Lights are brought up to date on the device before the draw.
    Graphics_Light_RefreshHardware();
    return Graphics_Hardware_DrawPolygon3D(vertices, polygonNum * 3, g, transFlag);
}

// The same flag is a no-op. A change flushes the batch first, so vertices already queued keep the
// old Z write setting, then marks the draw settings changed.
int SetWriteZBuffer3D(int flag) {
    if (flag == GRAPHICS.WriteZBufferFlag3D) return 0;
    Graphics_Hardware_FlushVertexBatch(0);
    GRAPHICS.WriteZBufferFlag3D = flag;
    GRAPHICS.DrawSettingChanged = 1;
    return 0;
}
