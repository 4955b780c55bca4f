// The Direct3D 11 model buffers: the triangle lists of a model base that
// share one vertex layout packed into a few static vertex and index buffers,
// their release before the device goes, the vertex writer of the model
// layouts and the back end's growing work buffer.
#include <cstring>
#include <initializer_list>

#include "core/handle.h"
#include "core/log.h"
#include "core/memory.h"
#include "d3d11/d3d11_interface.h"
#include "model/model_buffer_records.h"
#include "d3d11/d3d11_model_entry.h"

// The work buffer shared by the back end's model code. It is null with size 0 when none exists,
// and only MDL_D3D11_EnsureWorkBuffer grows it.
void *D3D11WorkBuffer = nullptr;
int D3D11WorkBufferSize = 0;

namespace {

// The layout kind of a list on Direct3D 11, or -1 for a list that is not placed.
int KindOf(const MODELBASE_HANDLE_DATA *base, const MODELBASE_TRIANGLE_LIST *list) {
    // With instance batching, a rigid list takes the four-bone layout so that each batch copy can
    // choose its instance matrix through bone index 0. Lists skinned on the processor use the
    // rigid layout. Any other type gets -1 and is not placed.
    switch (list->VertexType) {
    case MODEL_VERTEX_RIGID:
        return base->UseInstanceBatching ? MODEL_VERTEX_SKIN4 : MODEL_VERTEX_RIGID;
    case MODEL_VERTEX_SKIN4:
        return MODEL_VERTEX_SKIN4;
    case MODEL_VERTEX_SKIN8:
        return MODEL_VERTEX_SKIN8;
    case MODEL_VERTEX_SKIN_CPU:
        return MODEL_VERTEX_RIGID;
    default:
        return -1;
    }
}

// Every Direct3D 11 layout carries two texture-coordinate sets: one slot.
int UVSlotOf(const MODELBASE_TRIANGLE_LIST *) {
    // Every list goes to slot 2 of the third index of VertexBufferListFirst, whatever its own
    // number of coordinate sets, so lists differing only in that share records.
    return 2;
}

// Frees the staging images and releases both buffers, leaving all four pointers null, so calling
// it twice is harmless.
void ReleaseRecordObjects(MODELBASE_VERTEXBUFFER *record) {
    if (record->VertexImage) DR_FREE(record->VertexImage);
    if (record->IndexImage) DR_FREE(record->IndexImage);
    record->VertexImage = record->IndexImage = nullptr;
    if (record->Backend->VertexBuffer11) D3D11Buffer_Release_ASync(record->Backend->VertexBuffer11, 0);
    if (record->Backend->IndexBuffer11) D3D11Buffer_Release_ASync(record->Backend->IndexBuffer11, 0);
    record->Backend->VertexBuffer11 = record->Backend->IndexBuffer11 = nullptr;
}

// The hooks the shared MDL_Buffers_* helpers call for this back end: layout kind, coordinate slot
// and record release.
const MODEL_BUFFER_KEYS kKeys = {KindOf, UVSlotOf, ReleaseRecordObjects};

const uint8_t *Records(const MODELBASE_TRIANGLE_LIST *list) {
    // Rounds PositionNormals up to the next 16-byte boundary, where the vertex records begin. For
    // example, address 0x1004 becomes 0x1010, and 0x1010 stays.
    return (const uint8_t *)(((uintptr_t)list->PositionNormals + 15) & ~(uintptr_t)15);
}

// The vertices of one list (all its batch copies) in the layout of its kind.
void WriteListVertices(const MODELBASE_HANDLE_DATA *base, const MODELBASE_TRIANGLE_LIST *list, uint8_t *out) {
    const MODELBASE_MESH *mesh = list->Mesh;
    const int tangent = MDL_Buffers_Tangent(list);
    const int copies = MDL_Buffers_Copies(base, list);
    const bool batched = base->UseInstanceBatching != 0;
    // These lists get index space but no vertices here. Their part of the zero-filled staging
    // image stays zero.
    if (list->VertexType == MODEL_VERTEX_SKIN_CPU && batched) return; // space and indices only
    // A batched rigid copy puts its full weight on bone 0, which holds the copy index.
    static const float kOneWeight[4] = {1, 0, 0, 0};
    // Copies are written one after another, each one VertexCount vertices long. WriteIndexCopies
    // shifts indices to match this order.
    for (int c = 0; c < copies; c++) {
        for (int v = 0; v < list->VertexCount; v++) {
            // The mesh vertex is found through MeshVertexIndices, stepping VertexStride bytes per
            // mesh vertex.
            const auto *m =
                (const MODELBASE_MESH_VERTEX *)((const uint8_t *)mesh->Vertices +
                                                (size_t)list->MeshVertexIndices[v] * mesh->VertexStride);
            const MODELBASE_NORMAL &n = mesh->Frame->Normals[m->NormalIndex];
            const float *uv0 = mesh->UVSetCount >= 1 ? m->UVs[0] : nullptr;
            // The second coordinate pair starts 8 bytes into UVs. A set the mesh lacks is passed
            // as null and written as (0, 0).
            const float *uv1 = mesh->UVSetCount >= 2 ? (const float *)((const uint8_t *)m->UVs + 8) : nullptr;
            const float *t = tangent ? &n.Tangent.x : nullptr, *bn = tangent ? &n.Binormal.x : nullptr;
            const uint8_t *diffuse = (const uint8_t *)&m->Diffuse, *specular = (const uint8_t *)&m->Specular;
            uint8_t bones[8] = {};
            switch (list->VertexType) {
            case MODEL_VERTEX_RIGID: {
                // Rigid records are 32 bytes, with the position at their start.
                const float *p = (const float *)(Records(list) + 32 * (size_t)v);
                if (!batched) {
                    MDL_D3D11_WriteVertex(&out, p, &n.Normal.x, diffuse, specular, uv0, uv1, t, bn, nullptr,
                                          nullptr, nullptr, nullptr);
                } else {
                    // The copy index selects palette entry c. DrawBatched stores instance k's
                    // matrix at palette[k].
                    bones[0] = (uint8_t)c;
                    MDL_D3D11_WriteVertex(&out, p, &n.Normal.x, diffuse, specular, uv0, uv1, t, bn, bones,
                                          kOneWeight, nullptr, nullptr);
                }
                break;
            }
            case MODEL_VERTEX_SKIN4: {
                // Records are 48 bytes: weights at 0, position at 16, four bone indices at 44.
                // Copy c uses its own block of BoneCount palette entries. For example, BoneCount
                // 10, copy 2 and index 3 give 23, and the byte wraps past 255.
                const uint8_t *e = Records(list) + 48 * (size_t)v;
                for (int k = 0; k < 4; k++)
                    bones[k] = (uint8_t)(e[44 + k] + c * list->BoneCount);
                MDL_D3D11_WriteVertex(&out, (const float *)(e + 16), &n.Normal.x, diffuse, specular, uv0, uv1,
                                      t, bn, bones, (const float *)e, nullptr, nullptr);
                break;
            }
            case MODEL_VERTEX_SKIN8: {
                // Records are 64 bytes: first weights at 0, second weights at 16, first indices at
                // 44, position at 48, second indices at 60.
                const uint8_t *e = Records(list) + 64 * (size_t)v;
                for (int k = 0; k < 4; k++) {
                    bones[k] = (uint8_t)(e[44 + k] + c * list->BoneCount);
                    bones[4 + k] = (uint8_t)(e[60 + k] + c * list->BoneCount);
                }
                MDL_D3D11_WriteVertex(&out, (const float *)(e + 48), &n.Normal.x, diffuse, specular, uv0, uv1,
                                      t, bn, bones, (const float *)e, bones + 4, (const float *)(e + 16));
                break;
            }
            default: { // skinned on the processor: the rigid layout, posed at each draw
                // Records here are PositionNormalStride bytes apart rather than a fixed size.
                const float *p = (const float *)(Records(list) + (size_t)list->PositionNormalStride * v);
                MDL_D3D11_WriteVertex(&out, p, &n.Normal.x, diffuse, specular, uv0, uv1, t, bn, nullptr,
                                      nullptr, nullptr, nullptr);
                break;
            }
            }
        }
    }
}

// Copy c's indices are shifted by c × vertexCount to reach that copy's vertices. For example, {0,
// 1, 2} with vertexCount 4 and two copies gives 0, 1, 2, 4, 5, 6. The 16-bit result wraps on
// overflow.
void WriteIndexCopies(uint16_t *out, const uint16_t *indices, int count, int copies, int vertexCount) {
    for (int c = 0; c < copies; c++)
        for (int k = 0; k < count; k++)
            *out++ = (uint16_t)(indices[k] + c * vertexCount);
}

// A shape list's instance data: positions for skinning on the processor, else
// a vertex buffer of its own.
int MakeInstanceData(const MODELBASE_TRIANGLE_LIST *list, MODEL_TRIANGLE_LIST *instance, void *context) {
    // The context points to the caller's async flag.
    const int async = *(const int *)context;
    auto *data = (MDL_D3D11_INSTANCE_LIST *)instance->VertexData;
    // Whoever made the model gave each list room for its instance data.
    if (!data) return 0;
    // A list skinned on the processor gets an array of VertexCount posed positions, with at least
    // one entry. An existing array is kept.
    if (list->VertexType == MODEL_VERTEX_SKIN_CPU) {
        if (data->Positions) return 0;
        data->Positions =
            (VECTOR *)DR_ALLOC(sizeof(VECTOR) * (size_t)(list->VertexCount ? list->VertexCount : 1));
        if (!data->Positions) return -1;
    } else {
        // A list that already has a buffer, or was never placed in a record, needs nothing. The
        // new buffer holds stride × VertexCount bytes and has no initial contents. The function
        // returns 1 only when this call made something.
        if (data->VertexBuffer || !list->VertexBuffer) return 0;
        D3D11_BUFFER_DESC desc = {};
        desc.ByteWidth = (UINT)(list->VertexBuffer->VertexStride * list->VertexCount);
        desc.Usage = D3D11_USAGE_DEFAULT;
        desc.BindFlags = D3D11_BIND_VERTEX_BUFFER;
        if (D3D11Device_CreateBuffer_ASync(&desc, nullptr, &data->VertexBuffer, async) < 0) {
            data->VertexBuffer = nullptr;
            return -1;
        }
    }
    return 1;
}

} // namespace

int MDL_D3D11_GetVertexSize(int tangent, int vertexType) {
    // 64 common bytes, 24 more for the tangent frame, and 20 per bone group. For example, SKIN8
    // with tangent gives 88 + 20 + 20 = 128, matching kSkin8Bump.
    int size = tangent ? 88 : 64;
    if (vertexType == MODEL_VERTEX_SKIN4 || vertexType == MODEL_VERTEX_SKIN8) size += 20;
    if (vertexType == MODEL_VERTEX_SKIN8) size += 20;
    return size;
}

void MDL_D3D11_WriteVertex(uint8_t **out, const float *position, const float *normal, const uint8_t *diffuse,
                           const uint8_t *specular, const float *uv0, const float *uv1, const float *tangent,
                           const float *binormal, const uint8_t *bones0, const float *weights0,
                           const uint8_t *bones1, const float *weights1) {
    // Fields go out in the element order of the layout tables, and *out is left just past the
    // vertex so calls can follow one another.
    uint8_t *p = *out;
    std::memcpy(p, position, 12);
    std::memcpy(p + 12, normal, 12);
    p += 24;
    // Bytes 0 and 2 are swapped, so the source byte 2 lands in the R byte of R8G8B8A8_UNORM.
    for (const uint8_t *color : {diffuse, specular}) {
        p[0] = color[2];
        p[1] = color[1];
        p[2] = color[0];
        p[3] = color[3];
        p += 4;
    }
    for (const float *uv : {uv0, uv1}) {
        // Each set widens to four floats (u, v, 1, 1). A null set gives (0, 0, 1, 1).
        const float set[4] = {uv ? uv[0] : 0.0f, uv ? uv[1] : 0.0f, 1.0f, 1.0f};
        std::memcpy(p, set, 16);
        p += 16;
    }
    // Each vector is written only when given. Callers pass both or neither, or the offsets would
    // stop matching the layout.
    for (const float *v : {tangent, binormal}) {
        if (!v) continue;
        std::memcpy(p, v, 12);
        p += 12;
    }
    const uint8_t *bones[2] = {bones0, bones1};
    const float *weights[2] = {weights0, weights1};
    // Each group is written as indices then weights. Each index is stored times three, so 5
    // becomes 15, and indices above 85 wrap past 255.
    for (int g = 0; g < 2; g++) {
        if (bones[g]) {
            for (int k = 0; k < 4; k++)
                p[k] = (uint8_t)(bones[g][k] * 3);
            p += 4;
        }
        if (weights[g]) {
            std::memcpy(p, weights[g], 16);
            p += 16;
        }
    }
    *out = p;
}

int MDL_D3D11_EnsureWorkBuffer(int bytes) {
    // The buffer only grows, and its old contents are not kept.
    if (bytes <= D3D11WorkBufferSize) return 0;
    // The old block goes first, so after a failed allocation there is no buffer and its size is 0.
    MDL_D3D11_FreeWorkBuffer();
    // Adds 16384 bytes of slack and rounds to a multiple of 16. For example, 1000 gives (1000 +
    // 16384 + 15) & ~15 = 17392.
    const int size = (bytes + 16384 + 15) & ~15;
    void *block = DR_ALLOC((size_t)size);
    if (!block) {
        Log_PrintfUTF16(u"モデル処理用の汎用バッファの作成に失敗しました( サイズ %d byte )\n", size);
        return -1;
    }
    D3D11WorkBuffer = block;
    D3D11WorkBufferSize = size;
    return 0;
}

int MDL_D3D11_FreeWorkBuffer(void) {
    if (D3D11WorkBuffer) DR_FREE(D3D11WorkBuffer);
    D3D11WorkBuffer = nullptr;
    D3D11WorkBufferSize = 0;
    return 0;
}

int MDL_D3D11_CreateVertexBuffers(int baseHandle, int async) {
    MODELBASE_HANDLE_DATA *base = MDL_GetModelBaseData(baseHandle);
    if (!base) return -1;
    // A base done once is not built again.
    if (base->VertexBuffersReady) return 0;
    // The shared helper assigns each triangle list to a record and to its vertex and index ranges.
    if (MDL_Buffers_Place(base, &kKeys) < 0) return -1;

    // Creating: the buffers and a staging image of each.
    bool failed = false;
    // Walks every record chain of every [kind][tangent][coordinate slot] and stops at the first
    // failure.
    for (int a = 0; a < MODEL_VERTEX_KIND_NUM && !failed; a++)
        for (int b = 0; b < 2 && !failed; b++)
            for (int c = 0; c <= MODEL_UV_SET_MAX && !failed; c++)
                for (MODELBASE_VERTEXBUFFER *r = base->VertexBufferListFirst[a][b][c]; r && !failed;
                     r = r->Next) {
                    // The stride follows from the chain's indices: b is the tangent flag, a the
                    // layout kind.
                    r->VertexStride = MDL_D3D11_GetVertexSize(b, a);
                    D3D11_BUFFER_DESC desc = {};
                    desc.ByteWidth = (UINT)(r->VertexCount * r->VertexStride);
                    desc.Usage = D3D11_USAGE_DEFAULT;
                    desc.BindFlags = D3D11_BIND_VERTEX_BUFFER;
                    if (D3D11Device_CreateBuffer_ASync(&desc, nullptr, &r->Backend->VertexBuffer11, async) <
                            0 ||
                        !(r->VertexImage = DR_CALLOC((size_t)desc.ByteWidth + 16))) {
                        failed = true;
                        break;
                    }
                    // The indices are 16-bit, 2 bytes each, matching DXGI_FORMAT_R16_UINT at draw
                    // time.
                    desc.ByteWidth = (UINT)(r->IndexCount * 2);
                    desc.BindFlags = D3D11_BIND_INDEX_BUFFER;
                    if (D3D11Device_CreateBuffer_ASync(&desc, nullptr, &r->Backend->IndexBuffer11, async) <
                            0 ||
                        !(r->IndexImage = DR_CALLOC((size_t)desc.ByteWidth + 16)))
                        failed = true;
                }
    if (failed) {
        // Every record is undone through ReleaseRecordObjects. VertexBuffersReady stays 0, so a
        // later call can try again.
        MDL_Buffers_FreeAll(base, &kKeys);
        return -1;
    }

    // Filling.
    for (int i = 0; i < base->TriangleListCount; i++) {
        const MODELBASE_TRIANGLE_LIST *list = &base->TriangleLists[i];
        MODELBASE_VERTEXBUFFER *r = list->VertexBuffer;
        // Lists without a record or buffers are skipped, and DrawList skips them too.
        if (!r || !r->Backend->VertexBuffer11 || !r->Backend->IndexBuffer11) continue;
        const int copies = MDL_Buffers_Copies(base, list);
        // Indices stay local to the list. The draw adds VertexStart as the base vertex.
        WriteListVertices(base, list,
                          (uint8_t *)r->VertexImage + (size_t)r->VertexStride * list->VertexStart);
        WriteIndexCopies((uint16_t *)r->IndexImage + list->IndexStart, list->Indices, list->IndexCount,
                         copies, list->VertexCount);
        // Outline indices go at OutlineIndexStart with the same shift per copy.
        if (list->OutlineIndexCount)
            WriteIndexCopies((uint16_t *)r->IndexImage + list->OutlineIndexStart, list->OutlineIndices,
                             list->OutlineIndexCount, copies, list->VertexCount);
    }

    // Finishing: one upload per buffer, then the staging images go.
    for (int a = 0; a < MODEL_VERTEX_KIND_NUM; a++)
        for (int b = 0; b < 2; b++)
            for (int c = 0; c <= MODEL_UV_SET_MAX; c++)
                for (MODELBASE_VERTEXBUFFER *r = base->VertexBufferListFirst[a][b][c]; r; r = r->Next) {
                    // Only the bytes the buffer holds are sent; the 16 spare staging bytes are
                    // not.
                    D3D11_BOX box = {0, 0, 0, (UINT)(r->VertexCount * r->VertexStride), 1, 1};
                    D3D11DeviceContext_UpdateSubresource_ASync(r->Backend->VertexBuffer11, 0, &box,
                                                               r->VertexImage, 0, 0, async);
                    box.right = (UINT)(r->IndexCount * 2);
                    D3D11DeviceContext_UpdateSubresource_ASync(r->Backend->IndexBuffer11, 0, &box,
                                                               r->IndexImage, 0, 0, async);
                }
    // The staging images go only after every upload call has been made.
    for (int a = 0; a < MODEL_VERTEX_KIND_NUM; a++)
        for (int b = 0; b < 2; b++)
            for (int c = 0; c <= MODEL_UV_SET_MAX; c++)
                for (MODELBASE_VERTEXBUFFER *r = base->VertexBufferListFirst[a][b][c]; r; r = r->Next) {
                    DR_FREE(r->VertexImage);
                    DR_FREE(r->IndexImage);
                    r->VertexImage = r->IndexImage = nullptr;
                }
    // Ready is set before the models' instance data is made, and the result of that pass is not
    // checked.
    base->VertexBuffersReady = 1;
    MDL_Buffers_ForEachModel(base, MDL_D3D11_CreateInstanceVertexBuffers, async);
    return 0;
}

int MDL_D3D11_CreateInstanceVertexBuffers(int modelHandle, int async) {
    if (!MODELSYS.Initialised) return -1;
    HANDLE_HEADER *header = nullptr;
    // Besides checking the handle, a non-async call refuses a model whose asynchronous load count
    // is not zero.
    if (!HandleManageArray[DR_HANDLE_TYPE_MODEL].InitializeFlag || modelHandle < 0 ||
        ((modelHandle & DR_HANDLE_TYPEBITS_MASK) >> DR_HANDLE_TYPE_SHIFT) != DR_HANDLE_TYPE_MODEL ||
        !Handle_CheckValid(modelHandle, &header) || (!async && header->ASyncLoadCount != 0))
        return -1;
    MODEL_HANDLE_DATA *model = (MODEL_HANDLE_DATA *)header;
    if (!model->BaseData) return -1;
    // Returns the shape-list pass's result, including -1 when making some instance data failed.
    return MDL_Buffers_ForEachShapeList(model, MakeInstanceData, &async);
}

int MDL_D3D11_ReleaseModelBaseVertexBuffers(int baseHandle) {
    // The shared helper frees the base's records and releases the instance data of each model
    // through the callback.
    return MDL_Buffers_ReleaseBase(baseHandle, &kKeys, MDL_D3D11_ReleaseModelVertexBuffers);
}

// Unlike creation, this makes no check of the asynchronous load count.
int MDL_D3D11_ReleaseModelVertexBuffers(int modelHandle) {
    HANDLE_HEADER *header = nullptr;
    if (!HandleManageArray[DR_HANDLE_TYPE_MODEL].InitializeFlag || modelHandle < 0 ||
        ((modelHandle & DR_HANDLE_TYPEBITS_MASK) >> DR_HANDLE_TYPE_SHIFT) != DR_HANDLE_TYPE_MODEL ||
        !Handle_CheckValid(modelHandle, &header))
        return -1;
    MODEL_HANDLE_DATA *model = (MODEL_HANDLE_DATA *)header;
    // A model never set up has no instance data.
    if (!model->BaseData) return 0;
    // For every list, frees the posed positions and releases the list's own vertex buffer, leaving
    // both null.
    for (int i = 0; i < model->BaseData->TriangleListCount; i++) {
        auto *data = (MDL_D3D11_INSTANCE_LIST *)model->TriangleLists[i].VertexData;
        if (!data) continue;
        if (data->Positions) DR_FREE(data->Positions);
        data->Positions = nullptr;
        if (data->VertexBuffer) D3D11Buffer_Release(data->VertexBuffer);
        data->VertexBuffer = nullptr;
    }
    return 0;
}

int MDL_D3D11_ReleaseTriangleList(MODELBASE_TRIANGLE_LIST *list) {
    // Frees the list's copy of processor-skinned vertices and nulls it, so a repeat call does
    // nothing.
    if (list->D3D11SkinVertices) DR_FREE(list->D3D11SkinVertices);
    list->D3D11SkinVertices = nullptr;
    return 0;
}

int MDL_D3D11_Terminate(void) {
    return MDL_D3D11_FreeWorkBuffer();
}

// The entries must keep the field order of MODEL_HARDWARE_FUNCTIONS.
const MODEL_HARDWARE_FUNCTIONS MDL_D3D11_Functions = {
    MDL_D3D11_RefreshShapeVertices,
    MDL_D3D11_BeginModelDraw,
    MDL_D3D11_DrawMesh,
    MDL_D3D11_EndModelDraw,
    MDL_D3D11_CreateVertexBuffers,
    MDL_D3D11_ReleaseModelBaseVertexBuffers,
    MDL_D3D11_ReleaseModelVertexBuffers,
    nullptr, // nothing of a base's own to end
    MDL_D3D11_ReleaseTriangleList,
    MDL_D3D11_Terminate,
    MDL_D3D11_CreateInstanceVertexBuffers,
};
