// Constant buffers: a system-memory copy written freely, uploaded to its
// buffer only when it changed and only before a draw.
#include <cstring>

#include "core/handle.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/thread.h"
#include "d3d11/d3d11_device_state.h"
#include "d3d11/d3d11_interface.h"

// Holds the list head, the record count and the standard buffers.
D3D11_CONSTANT_BUFFER_LIST D3D11_CBUFFERS;

namespace {

// The list is guarded by the ShaderConstantBuffer handle type's lock, when
// that type exists.
struct D3D11_CBUFFER_LOCK {
    HANDLE_TYPE_RECORD &Type = HandleManageArray[DR_HANDLE_TYPE_SHADER_CONSTANT_BUFFER];
    int Locked;
    D3D11_CBUFFER_LOCK() : Locked(Type.InitializeFlag) {
        if (Locked) CRITICALSECTION_LOCK(&Type.CriticalSection);
    }
    ~D3D11_CBUFFER_LOCK() {
        if (Locked) CriticalSection_Unlock(&Type.CriticalSection);
    }
};

// Sizes in bytes, each a positive multiple of 16 as `Create` requires.
const int D3D11_STANDARD_SIZES[D3D11_CBUFFER_COUNT] = {768, 256, 288, 2592, 48, 96, 256};

} // namespace

// Record and data share one zeroed allocation, so the copy starts all zero and a single free
// releases both. New records go to the list's front.
D3D11_CONSTANT_BUFFER *Graphics_D3D11_ConstantBuffer_Create(int size, int fromLoadingThread) {
    D3D11_CBUFFER_LOCK lock;
    if (size <= 0 || size % 16 != 0) {
        Log_WriteUTF16(u"定数バッファのサイズは１６の倍数である必要があります\n");
        return nullptr;
    }
    D3D11_CONSTANT_BUFFER *record =
        (D3D11_CONSTANT_BUFFER *)DR_CALLOC(sizeof(D3D11_CONSTANT_BUFFER) + (size_t)size);
    if (!record) {
        Log_WriteUTF16(u"定数バッファ情報を格納するメモリ領域の確保に失敗しました\n");
        return nullptr;
    }
    D3D11_BUFFER_DESC desc = {(UINT)size, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
    if (D3D11Device_CreateBuffer_ASync(&desc, nullptr, &record->Buffer, fromLoadingThread) != S_OK) {
        Log_WriteUTF16(u"定数バッファ用の ID3D11Buffer の作成に失敗しました\n");
        DR_FREE(record);
        return nullptr;
    }
    record->Size = size;
    record->Data = record + 1;
    record->Changed = 0;
    record->Next = D3D11_CBUFFERS.First;
    record->Previous = nullptr;
    if (D3D11_CBUFFERS.First) D3D11_CBUFFERS.First->Previous = record;
    D3D11_CBUFFERS.First = record;
    D3D11_CBUFFERS.Num++;
    return record;
}

// Null returns 0. Unlinking covers first, middle and last records; the head moves on when the
// first record is removed.
int Graphics_D3D11_ConstantBuffer_Delete(D3D11_CONSTANT_BUFFER *record) {
    if (!record) return 0;
    D3D11_CBUFFER_LOCK lock;
    // Removed from the cache only: the next bind of that slot reaches the device.
    for (ID3D11Buffer *&slot : D3D11_STATE.VSConstantBuffers)
        if (slot == record->Buffer) slot = nullptr;
    for (ID3D11Buffer *&slot : D3D11_STATE.PSConstantBuffers)
        if (slot == record->Buffer) slot = nullptr;
    D3D11Buffer_Release(record->Buffer);
    if (record->Previous) record->Previous->Next = record->Next;
    if (record->Next) record->Next->Previous = record->Previous;
    if (D3D11_CBUFFERS.First == record) D3D11_CBUFFERS.First = record->Next;
    D3D11_CBUFFERS.Num--;
    DR_FREE(record);
    return 0;
}

int Graphics_D3D11_ConstantBuffer_Update(D3D11_CONSTANT_BUFFER *record) {
    // The whole copy is uploaded, and only when `Changed` is set, so whoever writes `Data` must
    // set `Changed`.
    if (record && record->Changed) {
        D3D11DeviceContext_UpdateSubresource(record->Buffer, 0, nullptr, record->Data, 0, 0);
        record->Changed = 0;
    }
    return 0;
}

int Graphics_D3D11_ConstantBuffer_Initialize(void) {
    Log_WriteUTF16(u"各種シェーダー用定数バッファの作成.... ");
    for (int i = 0; i < D3D11_CBUFFER_COUNT; i++) {
        D3D11_CBUFFERS.Standard[i] = Graphics_D3D11_ConstantBuffer_Create(D3D11_STANDARD_SIZES[i], 0);
        if (!D3D11_CBUFFERS.Standard[i]) {
            Log_WriteUTF16(u"失敗\n");
            // Slots not yet filled are null, and `Delete` returns 0 for them, so the buffers made
            // so far are released.
            Graphics_D3D11_ConstantBuffer_Terminate();
            return -1;
        }
    }
    Log_WriteUTF16(u"成功\n");
    return 0;
}

// Only the standard buffers are deleted; other records stay on the list.
int Graphics_D3D11_ConstantBuffer_Terminate(void) {
    for (D3D11_CONSTANT_BUFFER *&record : D3D11_CBUFFERS.Standard) {
        Graphics_D3D11_ConstantBuffer_Delete(record);
        record = nullptr;
    }
    return 0;
}
