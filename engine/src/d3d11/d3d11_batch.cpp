// The vertex batch: 2D vertices gathered in system memory and sent with one
// upload and one draw when the state changes, the batch fills or the frame
// ends.
#include <cstring>

#include "core/async_load.h"
#include "system/system_startup.h"
#include "d3d11/d3d11_device_state.h"
#include "d3d11/d3d11_draw.h"
#include "d3d11/d3d11_interface.h"

D3D11_VERTEX_BATCH D3D11_BATCH;

namespace {

// (3D flag, vertex kind) to vertex type; there is no 3D blend-textured type.
const int D3D11_BATCH_TYPES[2][3] = {{D3D11_VERTEX_NOTEX_2D, D3D11_VERTEX_2D, D3D11_VERTEX_BLENDTEX_2D},
                                     {D3D11_VERTEX_NOTEX_3D, D3D11_VERTEX_3D, D3D11_VERTEX_NOTEX_2D}};

int D3D11_FlushMain(ASYNCLOAD_MAINTHREAD_REQUEST *request) {
    return Graphics_D3D11_FlushVertexBatch((int)(intptr_t)request->Arg[0], 0);
}

} // namespace

int Graphics_D3D11_VertexBatch_Type(void) {
    int kind = D3D11_BATCH.VertexKind < 0 || D3D11_BATCH.VertexKind > 2 ? 1 : D3D11_BATCH.VertexKind;
    return D3D11_BATCH_TYPES[D3D11_BATCH.Is3D ? 1 : 0][kind];
}

int Graphics_D3D11_FlushVertexBatch(int new3DFlag, int fromLoadingThread) {
    if (fromLoadingThread) {
        ASYNCLOAD_MAINTHREAD_REQUEST request;
        std::memset(&request, 0, sizeof request);
        request.Function = D3D11_FlushMain;
        request.Arg[0] = (uintptr_t)(intptr_t)new3DFlag;
        return ASyncLoad_CallMainThread(&request);
    }
    if (!D3D11.Device) return -1;
    D3D11_VERTEX_BATCH &b = D3D11_BATCH;
    if (b.Count > 0 && !System_GetEndRequestFlag() && !b.SkipFlag) {
        int type = Graphics_D3D11_VertexBatch_Type();
        int stride = D3D11_VertexStride[type];
        D3D11_BOX box = {0, 0, 0, (UINT)(b.Count * stride), 1, 1};
        D3D11DeviceContext_UpdateSubresource(D3D11_SHADERS.StandardVertexBuffer, 0, &box, b.Buffer, 0, 0);
        Graphics_D3D11_DeviceState_SetPrimitiveTopology(b.Topology);
        Graphics_D3D11_DeviceState_SetInputLayout(D3D11_SHADERS.Layout[type]);
        // The standard 3D shader choice is not built yet: a 3D batch keeps its
        // vertices and reports the failure.
        if (type == D3D11_VERTEX3D) return -1;
        Graphics_D3D11_DeviceState_SetVertexShader(D3D11_SHADERS.VS[type], 1);
        Graphics_D3D11_DeviceState_SetVertexBuffer(D3D11_SHADERS.StandardVertexBuffer, (UINT)stride);
        Graphics_D3D11_DeviceState_ApplyPending();
        D3D11DeviceContext_Draw((UINT)b.Count, 0);
    }
    b.Count = 0;
    b.WritePos = 0;
    if (new3DFlag >= 0) b.Is3D = new3DFlag;
    return 0;
}

void *Graphics_D3D11_VertexBatch_Reserve(int n) {
    D3D11_VERTEX_BATCH &b = D3D11_BATCH;
    int type = D3D11_BATCH_TYPES[0][b.VertexKind < 0 || b.VertexKind > 2 ? 1 : b.VertexKind];
    if (b.Is3D || b.Topology != D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST ||
        b.Count + n >= D3D11_VertexCapacity[type])
        Graphics_D3D11_FlushVertexBatch(0, 0);
    b.Topology = D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
    void *at = b.Buffer + b.WritePos;
    b.WritePos += n * D3D11_VertexStride[type];
    b.Count += n;
    return at;
}
