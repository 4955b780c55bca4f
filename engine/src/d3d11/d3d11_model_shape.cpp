// The per-draw refresh of shape meshes on Direct3D 11: the blended vertices
// written to the instance's own buffers (or position arrays, for lists
// skinned on the processor).
#include <cstring>

#include "core/handle.h"
#include "d3d11/d3d11_interface.h"
#include "d3d11/d3d11_model_entry.h"

namespace {

// `shaped`: the mesh's work array, position and normal per mesh vertex.
void RefreshList(const MODELBASE_TRIANGLE_LIST *list, MODEL_TRIANGLE_LIST *instance, const VECTOR *shaped,
                 void *) {
    // The instance's per-list data; a list without any has nothing to refresh, and no buffer is
    // touched.
    auto *data = (MDL_D3D11_INSTANCE_LIST *)instance->VertexData;
    if (!data) return;
    // Lists skinned on the processor take only the blended positions. `shaped` holds two vectors
    // per mesh vertex, so mesh vertex 5's position is shaped[10]; its normal, shaped[11], is not
    // used here.
    if (list->VertexType == MODEL_VERTEX_SKIN_CPU) {
        if (!data->Positions) return;
        for (int j = 0; j < list->VertexCount; j++)
            data->Positions[j] = shaped[2 * list->MeshVertexIndices[j]];
        return;
    }
    if (!data->VertexBuffer || !list->VertexBuffer) return;
    const int stride = list->VertexBuffer->VertexStride;
    // Stride times count is the byte size to build, e.g. 40 bytes times 300 vertices is 12000. If
    // the work buffer cannot grow to that size, the refresh is skipped.
    if (MDL_D3D11_EnsureWorkBuffer(stride * list->VertexCount) < 0) return;
    const MODELBASE_MESH *mesh = list->Mesh;
    const int tangent = mesh->Material->UseNormalMap ? 1 : 0;
    // Skin records start at the next 16-byte boundary at or after PositionNormals, e.g. an address
    // ending in 0x04 becomes one ending in 0x10.
    const uint8_t *records = (const uint8_t *)(((uintptr_t)list->PositionNormals + 15) & ~(uintptr_t)15);
    uint8_t *out = (uint8_t *)D3D11WorkBuffer;
    for (int j = 0; j < list->VertexCount; j++) {
        const int n = list->MeshVertexIndices[j];
        const MODELBASE_MESH_VERTEX *m = MeshVertex(mesh, n);
        const MODELBASE_NORMAL &normal = mesh->Frame->Normals[m->NormalIndex];
        const float *uv0 = mesh->UVSetCount >= 1 ? m->UVs[0] : nullptr;
        // The second UV set is read 8 bytes, two floats, past the start of the first.
        const float *uv1 = mesh->UVSetCount >= 2 ? (const float *)((const uint8_t *)m->UVs + 8) : nullptr;
        const float *t = tangent ? &normal.Tangent.x : nullptr, *b = tangent ? &normal.Binormal.x : nullptr;
        const uint8_t *bones0 = nullptr, *bones1 = nullptr;
        const float *weights0 = nullptr, *weights1 = nullptr;
        uint8_t bones[8];
        if (list->VertexType == MODEL_VERTEX_SKIN4) {
            // A four-bone record is 48 bytes, with the weights from byte 0 and the four bone
            // indices at bytes 44 to 47.
            const uint8_t *e = records + 48 * (size_t)j;
            std::memcpy(bones, e + 44, 4);
            bones0 = bones;
            weights0 = (const float *)e;
        } else if (list->VertexType == MODEL_VERTEX_SKIN8) {
            // An eight-bone record is 64 bytes, with weights at bytes 0 and 16 and bone indices at
            // 44 and 60. The indices are gathered into one local array so that both halves sit
            // side by side.
            const uint8_t *e = records + 64 * (size_t)j;
            std::memcpy(bones, e + 44, 4);
            std::memcpy(bones + 4, e + 60, 4);
            bones0 = bones;
            bones1 = bones + 4;
            weights0 = (const float *)e;
            weights1 = (const float *)(e + 16);
        }
        // The position comes from the blended array but the normal comes from the mesh frame.
        // `out` is passed by address so that each call can write after the last.
        MDL_D3D11_WriteVertex(&out, &shaped[2 * n].x, &normal.Normal.x, (const uint8_t *)&m->Diffuse,
                              (const uint8_t *)&m->Specular, uv0, uv1, t, b, bones0, weights0, bones1,
                              weights1);
    }
    // For a buffer, the box's left and right are byte offsets, so this spans exactly the stride
    // times count bytes just built.
    const D3D11_BOX box = {0, 0, 0, (UINT)(stride * list->VertexCount), 1, 1};
    D3D11DeviceContext_UpdateSubresource_ASync(data->VertexBuffer, 0, &box, D3D11WorkBuffer, 0, 0, 0);
}

} // namespace

int MDL_D3D11_RefreshShapeVertices(int modelHandle) {
    return MDL_RefreshShapeVertices(modelHandle, RefreshList, nullptr);
}
