// Shader, constant-buffer, vertex-buffer, index-buffer and shadow-map handles:
// their records and callbacks; the device work is the back end's.
#include "graphics/graphics.h"

#include "core/matrix.h"
#include "core/memory.h"

namespace {

// Checks in turn that the type is initialised, the handle is non-negative, its type bits match,
// its index is in range and occupied, and its check bits equal the slot's CheckNumber. Any
// mismatch gives null.
template <typename T> T *GetData(int type, int handle, int allowLoading) {
    const HANDLE_TYPE_RECORD &t = HandleManageArray[type];
    if (!t.InitializeFlag || handle < 0 || (handle & DR_HANDLE_TYPEBITS_MASK) != t.HandleTypeMask)
        return nullptr;
    int index = handle & DR_HANDLE_INDEXBITS_MASK;
    if (index >= t.MaxNum || !t.Handle[index]) return nullptr;
    HANDLE_HEADER *h = t.Handle[index];
    if ((h->CheckNumber << DR_HANDLE_CHECK_SHIFT) != (handle & DR_HANDLE_CHECKBITS_MASK)) return nullptr;
    // Unless loading is allowed, a handle with async loads still pending is treated as absent.
    if (!allowLoading && h->ASyncLoadCount != 0) return nullptr;
    return reinterpret_cast<T *>(h);
}

} // namespace

int Graphics_ShaderHandle_Init(HANDLE_HEADER *header) {
    SHADER_HANDLE_DATA *d = reinterpret_cast<SHADER_HANDLE_DATA *>(header);
    // Backend starts out pointing at the storage inside the record itself.
    d->Backend = d->BackendStorage;
    return 0;
}
int Graphics_ShaderHandle_Delete(HANDLE_HEADER *header) {
    SHADER_HANDLE_DATA *d = reinterpret_cast<SHADER_HANDLE_DATA *>(header);
    // User shader selections naming this handle are reset to 0, so later draws do not refer to a
    // deleted shader.
    if (GRAPHICS.UserVertexShader == header->Handle) GRAPHICS.UserVertexShader = 0;
    if (GRAPHICS.UserPixelShader == header->Handle) GRAPHICS.UserPixelShader = 0;
    Graphics_Hardware_Shader_Release(d);
    // The function code is freed after the back end has released its object.
    if (d->FunctionCode) DR_FREE(d->FunctionCode);
    d->FunctionCode = nullptr;
    return 0;
}
int Graphics_ShaderConstantBufferHandle_Init(HANDLE_HEADER *header) {
    SHADERCONSTANTBUFFER_HANDLE_DATA *d = reinterpret_cast<SHADERCONSTANTBUFFER_HANDLE_DATA *>(header);
    d->Backend = d->BackendStorage;
    return 0;
}
int Graphics_ShaderConstantBufferHandle_Delete(HANDLE_HEADER *header) {
    Graphics_Hardware_ShaderConstantBuffer_Release(
        reinterpret_cast<SHADERCONSTANTBUFFER_HANDLE_DATA *>(header));
    return 0;
}
int Graphics_VertexBufferHandle_Init(HANDLE_HEADER *header) {
    VERTEXBUFFER_HANDLE_DATA *d = reinterpret_cast<VERTEXBUFFER_HANDLE_DATA *>(header);
    d->Backend = d->BackendStorage;
    return 0;
}
int Graphics_VertexBufferHandle_Delete(HANDLE_HEADER *header) {
    VERTEXBUFFER_HANDLE_DATA *d = reinterpret_cast<VERTEXBUFFER_HANDLE_DATA *>(header);
    Graphics_Hardware_Buffer_Release(d);
    // The CPU-side copy is freed after the device buffer; nulling it keeps a second delete from
    // freeing it again.
    if (d->SystemBuffer) DR_FREE(d->SystemBuffer);
    d->SystemBuffer = nullptr;
    return 0;
}
int Graphics_IndexBufferHandle_Init(HANDLE_HEADER *header) {
    // Index buffers use the same record type and the same callbacks as vertex buffers.
    return Graphics_VertexBufferHandle_Init(header);
}
int Graphics_IndexBufferHandle_Delete(HANDLE_HEADER *header) {
    return Graphics_VertexBufferHandle_Delete(header);
}
int Graphics_ShadowMapHandle_Init(HANDLE_HEADER *header) {
    SHADOWMAP_HANDLE_DATA *d = reinterpret_cast<SHADOWMAP_HANDLE_DATA *>(header);
    d->Backend = d->BackendStorage;
    // A size of -1 on both sides marks the map as not yet given a size.
    d->Width = d->Height = -1;
    d->Bias = 0.002f;
    d->Param2 = 0.0f;
    d->AdjustDepth = 0.0007f;
    // Setting the homogeneous element of each light matrix to 1 lets them act as transforms.
    d->LightProjectionMatrix.m[3][3] = 1.0f;
    d->LightRotationMatrix.m[3][3] = 1.0f;
    // The view's [3][3] is 1 as well: the translation written later needs it
    // to reach the projection.
    d->LightViewMatrix.m[3][3] = 1.0f;
    // The combined matrix is computed once here, before the default area and light direction are
    // applied.
    MultiplyMatrix(&d->LightViewProjectionMatrix, &d->LightViewMatrix, &d->LightProjectionMatrix);
    Graphics_ShadowMap_SetDefaultArea(d);
    // The default light points straight down the negative Y axis.
    Graphics_ShadowMap_SetLightDirectionData(d, VECTOR{0.0f, -1.0f, 0.0f});
    return 0;
}
int Graphics_ShadowMapHandle_Delete(HANDLE_HEADER *header) {
    SHADOWMAP_HANDLE_DATA *d = reinterpret_cast<SHADOWMAP_HANDLE_DATA *>(header);
    // The handle is forgotten by the shadow-map slots before its device objects are released.
    Graphics_ShadowMap_Forget(header->Handle);
    Graphics_Hardware_ShadowMap_Release(d);
    // A holder that registered a flag is told the map was deleted.
    if (d->DeletedFlagPointer) *d->DeletedFlagPointer = 1;
    return 0;
}

SHADER_HANDLE_DATA *Graphics_GetShaderData(int handle) {
    return GetData<SHADER_HANDLE_DATA>(DR_HANDLE_TYPE_SHADER, handle, 0);
}
VERTEXBUFFER_HANDLE_DATA *Graphics_GetVertexBufferData(int handle) {
    return GetData<VERTEXBUFFER_HANDLE_DATA>(DR_HANDLE_TYPE_VERTEX_BUFFER, handle, 0);
}
VERTEXBUFFER_HANDLE_DATA *Graphics_GetIndexBufferData(int handle) {
    return GetData<VERTEXBUFFER_HANDLE_DATA>(DR_HANDLE_TYPE_INDEX_BUFFER, handle, 0);
}
// Only the shadow-map lookup lets the caller accept a handle that is still loading.
SHADOWMAP_HANDLE_DATA *Graphics_GetShadowMapData(int handle, int allowLoading) {
    return GetData<SHADOWMAP_HANDLE_DATA>(DR_HANDLE_TYPE_SHADOWMAP, handle, allowLoading);
}
SHADERCONSTANTBUFFER_HANDLE_DATA *Graphics_GetShaderConstantBufferData(int handle) {
    return GetData<SHADERCONSTANTBUFFER_HANDLE_DATA>(DR_HANDLE_TYPE_SHADER_CONSTANT_BUFFER, handle, 0);
}

int Graphics_CheckBufferRange(const VERTEXBUFFER_HANDLE_DATA *buffer, int start, int count) {
    // A negative count would turn into a huge copy.
    if (!buffer || start < 0 || count < 0) return -1;
    // The sum is taken in 64 bits so that a large start plus count cannot wrap around in int. For
    // example, with Num 100, start 90 and count 10 passes, while count 11 fails.
    return (int64_t)start + count <= buffer->Num ? 0 : -1;
}
