// The Direct3D 9 model buffers: the triangle lists of a model base that
// share one vertex layout (kind, tangent frame, texture-coordinate sets)
// packed into a few static vertex and index buffers of the device's default
// pool, the instance buffers of shape meshes, the per-draw refresh of those,
// and their release before the device goes.
#include <cstring>

#include "core/handle.h"
#include "core/memory.h"
#include "d3d9/d3d9_device.h"
#include "d3d9/d3d9_setup.h"
#include "graphics/graphics.h"
#include "model/model_buffer_records.h"
#include "d3d9/d3d9_model_entry.h"

namespace {

// Buffers at all: a device whose vertices are processed in hardware or by
// vertex shaders.
bool HardwareVertexPath() {
    return D3D9DEV.Device && (D3D9DEV.MixedVertexProcessing || D3D9INFO.VertexShader20);
}

// The layout kind of a list, or -1 for one that is drawn from system memory
// only (skinned on the processor by design, or of no known type).
int KindOf(const MODELBASE_HANDLE_DATA *base, const MODELBASE_TRIANGLE_LIST *list) {
    switch (list->VertexType) {
    case MODEL_VERTEX_RIGID:
        return base->UseInstanceBatching ? MODEL_VERTEX_SKIN4 : MODEL_VERTEX_RIGID;
    case MODEL_VERTEX_SKIN4:
    case MODEL_VERTEX_SKIN8:
        return list->VertexType;
    default:
        return -1;
    }
}

// Only rigid lists without a tangent frame can be drawn by the
// fixed-function pipeline from a buffer; the other layouts need shaders.
bool KeyGetsBuffers(int kind, int tangent) {
    return (kind == MODEL_VERTEX_RIGID && tangent == 0) || GRAPHICS.UseShaders;
}

void ReleaseRecordObjects(MODELBASE_VERTEXBUFFER *record) {
    MODELBASE_VERTEXBUFFER_BACKEND *b = record->Backend;
    if (b->VertexBuffer9) {
        if (record->VertexImage) b->VertexBuffer9->Unlock();
        Direct3D9_ObjectRelease_ASync(b->VertexBuffer9, 0);
    }
    if (b->IndexBuffer9) {
        if (record->IndexImage) b->IndexBuffer9->Unlock();
        Direct3D9_ObjectRelease_ASync(b->IndexBuffer9, 0);
    }
    b->VertexBuffer9 = nullptr;
    b->IndexBuffer9 = nullptr;
    record->VertexImage = record->IndexImage = nullptr;
}

// A Direct3D 9 key has a slot for each count of texture-coordinate sets.
int UVSlotOf(const MODELBASE_TRIANGLE_LIST *list) {
    return list->Mesh->UVSetCount;
}

const MODEL_BUFFER_KEYS kKeys = {KindOf, UVSlotOf, ReleaseRecordObjects};

const uint8_t *Records(const void *positionNormals) {
    return (const uint8_t *)(((uintptr_t)positionNormals + 15) & ~(uintptr_t)15);
}

// Where the elements of a layout lie.
struct LAYOUT {
    int Bones, Weights, Tangent, Binormal, Normal, Diffuse, Sets;
};

LAYOUT LayoutOf(int kind, int tangent) {
    static const LAYOUT kLayouts[2][3] = {
        {{-1, -1, -1, -1, 12, 24, 32}, {12, 16, -1, -1, 32, 44, 52}, {12, 20, -1, -1, 52, 64, 72}},
        {{-1, -1, 12, 24, 36, 48, 56}, {12, 16, 32, 44, 56, 68, 76}, {12, 20, 52, 64, 76, 88, 96}},
    };
    return kLayouts[tangent][kind];
}

// One vertex of list vertex j in the layout of (kind, tangent): position,
// bone bytes (already times 3 with their offsets) and weights given; the
// rest from the mesh.
void WriteVertex(uint8_t *out, int kind, int tangent, const MODELBASE_TRIANGLE_LIST *list, int j,
                 const float *position, const uint8_t *bones, const float *weights) {
    const MODELBASE_MESH *mesh = list->Mesh;
    const LAYOUT l = LayoutOf(kind, tangent);
    const auto *m = (const MODELBASE_MESH_VERTEX *)((const uint8_t *)mesh->Vertices +
                                                    (size_t)list->MeshVertexIndices[j] * mesh->VertexStride);
    const MODELBASE_NORMAL &n = mesh->Frame->Normals[m->NormalIndex];
    std::memcpy(out, position, 12);
    if (kind != MODEL_VERTEX_RIGID) {
        const int groups = kind == MODEL_VERTEX_SKIN8 ? 2 : 1;
        std::memcpy(out + l.Bones, bones, 4 * (size_t)groups);
        std::memcpy(out + l.Weights, weights, 16 * (size_t)groups);
    }
    if (tangent) {
        std::memcpy(out + l.Tangent, &n.Tangent, 12);
        std::memcpy(out + l.Binormal, &n.Binormal, 12);
    }
    std::memcpy(out + l.Normal, &n.Normal, 12);
    std::memcpy(out + l.Diffuse, &m->Diffuse, 4);
    std::memcpy(out + l.Diffuse + 4, &m->Specular, 4);
    for (int k = 0; k < mesh->UVSetCount; k++) {
        const float *uv = (const float *)((const uint8_t *)m->UVs + 8 * (size_t)k);
        const float set[4] = {uv[0], uv[1], 1.0f, 1.0f};
        std::memcpy(out + l.Sets + 16 * k, set, 16);
    }
}

// Copy 0 of a list's vertices from its records (`records` aligned), the
// positions from `shaped` when not null (a shape instance's work array of
// position and normal per mesh vertex).
void WriteCopy0(uint8_t *out, int stride, int kind, int tangent, const MODELBASE_TRIANGLE_LIST *list,
                const uint8_t *records, const VECTOR *shaped) {
    static const float kOneWeight[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    for (int j = 0; j < list->VertexCount; j++) {
        uint8_t bones[8] = {};
        const float *weights = kOneWeight, *p;
        switch (list->VertexType) {
        case MODEL_VERTEX_SKIN4: {
            const uint8_t *e = records + 48 * (size_t)j;
            for (int k = 0; k < 4; k++)
                bones[k] = (uint8_t)(e[44 + k] * 3);
            weights = (const float *)e;
            p = (const float *)(e + 16);
            break;
        }
        case MODEL_VERTEX_SKIN8: {
            const uint8_t *e = records + 64 * (size_t)j;
            for (int k = 0; k < 4; k++)
                bones[k] = (uint8_t)(e[44 + k] * 3), bones[4 + k] = (uint8_t)(e[60 + k] * 3);
            weights = (const float *)e;
            p = (const float *)(e + 48);
            break;
        }
        default:
            p = (const float *)(records + 32 * (size_t)j);
            break;
        }
        if (shaped) p = &shaped[2 * list->MeshVertexIndices[j]].x;
        WriteVertex(out + (size_t)stride * j, kind, tangent, list, j, p, bones, weights);
    }
}

// Every copy of a list: copy 0 written, the others copied from it with their
// bone bytes raised.
void WriteListVertices(const MODELBASE_HANDLE_DATA *base, const MODELBASE_TRIANGLE_LIST *list, uint8_t *out,
                       int stride) {
    const int kind = KindOf(base, list), tangent = MDL_Buffers_Tangent(list),
              copies = MDL_Buffers_Copies(base, list);
    WriteCopy0(out, stride, kind, tangent, list, Records(list->PositionNormals), nullptr);
    const LAYOUT l = LayoutOf(kind, tangent);
    const size_t bytes = (size_t)stride * list->VertexCount;
    for (int c = 1; c < copies; c++) {
        uint8_t *copy = out + bytes * c;
        std::memcpy(copy, out, bytes);
        for (int j = 0; j < list->VertexCount; j++) {
            uint8_t *b = copy + (size_t)stride * j + l.Bones;
            if (list->VertexType == MODEL_VERTEX_RIGID) {
                b[0] = (uint8_t)(3 * c);
            } else {
                const int groups = kind == MODEL_VERTEX_SKIN8 ? 8 : 4;
                for (int k = 0; k < groups; k++)
                    b[k] = (uint8_t)(b[k] + 3 * c * list->BoneCount);
            }
        }
    }
}

void WriteIndexCopies(uint16_t *out, const uint16_t *indices, int count, int copies, int vertexCount) {
    for (int c = 0; c < copies; c++)
        for (int k = 0; k < count; k++)
            *out++ = (uint16_t)(indices[k] + c * vertexCount);
}

bool ValidModel(int modelHandle, bool testLoading, MODEL_HANDLE_DATA **out) {
    HANDLE_HEADER *header = nullptr;
    if (!HandleManageArray[DR_HANDLE_TYPE_MODEL].InitializeFlag || modelHandle < 0 ||
        ((modelHandle & DR_HANDLE_TYPEBITS_MASK) >> DR_HANDLE_TYPE_SHIFT) != DR_HANDLE_TYPE_MODEL ||
        !Handle_CheckValid(modelHandle, &header) || (testLoading && header->ASyncLoadCount != 0))
        return false;
    *out = (MODEL_HANDLE_DATA *)header;
    return true;
}

struct INSTANCE_BUFFER_CONTEXT {
    bool RigidPath; // rigid lists are drawn from buffers
    int Async;
};

// A shape list's own vertex buffer, where the list is drawn from buffers; a
// failed one stays empty and the list is drawn from memory.
int MakeInstanceBuffer(const MODELBASE_TRIANGLE_LIST *list, MODEL_TRIANGLE_LIST *instance, void *context) {
    const INSTANCE_BUFFER_CONTEXT &c = *(const INSTANCE_BUFFER_CONTEXT *)context;
    auto **buffer = (IDirect3DVertexBuffer9 **)instance->VertexData;
    const bool wanted = list->VertexType == MODEL_VERTEX_RIGID
                            ? c.RigidPath
                            : list->VertexType <= MODEL_VERTEX_SKIN8 && GRAPHICS.UseShaders;
    if (!buffer || !wanted || *buffer || !list->VertexBuffer) return 0;
    if (Direct3DDevice9_CreateVertexBuffer_ASync((UINT)(list->VertexBuffer->VertexStride * list->VertexCount),
                                                 D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                                 list->VertexBuffer->Backend->FVF, D3DPOOL_DEFAULT, buffer,
                                                 c.Async) < 0)
        *buffer = nullptr;
    return 1;
}

} // namespace

int MDL_D3D9_VertexStride(int kind, int tangent, int uvSetCount) {
    const int base[2][3] = {{64, 52, 72}, {56, 76, 96}};
    return base[tangent ? 1 : 0][kind] + 16 * uvSetCount;
}

uint32_t MDL_D3D9_BufferFVF(int kind, int tangent, int uvSetCount) {
    if (kind != MODEL_VERTEX_RIGID || tangent) return 0;
    uint32_t fvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR |
                   (uint32_t)uvSetCount << D3DFVF_TEXCOUNT_SHIFT;
    for (int k = 0; k < uvSetCount; k++)
        fvf |= 2u << (16 + 2 * k);
    return fvf;
}

int MDL_D3D9_CreateVertexBuffers(int baseHandle, int async) {
    if (!HardwareVertexPath()) return 0;
    MODELBASE_HANDLE_DATA *base = MDL_GetModelBaseData(baseHandle);
    if (!base) return -1;
    if (base->VertexBuffersReady) return 0;
    if (MDL_Buffers_Place(base, &kKeys) < 0) return -1;

    // Creating: both buffers of every record of a key that gets them, locked whole.
    bool failed = false;
    for (int a = 0; a < MODEL_VERTEX_KIND_NUM && !failed; a++)
        for (int b = 0; b < 2 && !failed; b++)
            for (int c = 0; c <= MODEL_UV_SET_MAX && !failed; c++) {
                if (!KeyGetsBuffers(a, b)) continue;
                for (MODELBASE_VERTEXBUFFER *r = base->VertexBufferListFirst[a][b][c]; r && !failed;
                     r = r->Next) {
                    MODELBASE_VERTEXBUFFER_BACKEND *k = r->Backend;
                    r->VertexStride = MDL_D3D9_VertexStride(a, b, c);
                    k->FVF = MDL_D3D9_BufferFVF(a, b, c);
                    void *image = nullptr;
                    if (Direct3DDevice9_CreateVertexBuffer_ASync((UINT)(r->VertexCount * r->VertexStride),
                                                                 D3DUSAGE_WRITEONLY, k->FVF, D3DPOOL_DEFAULT,
                                                                 &k->VertexBuffer9, async) < 0 ||
                        FAILED(k->VertexBuffer9->Lock(0, 0, &image, 0)) || !image) {
                        failed = true;
                        break;
                    }
                    r->VertexImage = image;
                    image = nullptr;
                    if (Direct3DDevice9_CreateIndexBuffer_ASync((UINT)(r->IndexCount * 2), D3DUSAGE_WRITEONLY,
                                                                D3DFMT_INDEX16, D3DPOOL_DEFAULT,
                                                                &k->IndexBuffer9, async) < 0 ||
                        FAILED(k->IndexBuffer9->Lock(0, 0, &image, 0)) || !image) {
                        failed = true;
                        break;
                    }
                    r->IndexImage = image;
                }
            }
    if (failed) {
        MDL_Buffers_FreeAll(base, &kKeys);
        return -1;
    }

    // Filling.
    for (int i = 0; i < base->TriangleListCount; i++) {
        const MODELBASE_TRIANGLE_LIST *list = &base->TriangleLists[i];
        MODELBASE_VERTEXBUFFER *r = list->VertexBuffer;
        if (!r || !r->VertexImage || !r->IndexImage) continue;
        const int copies = MDL_Buffers_Copies(base, list);
        WriteListVertices(base, list, (uint8_t *)r->VertexImage + (size_t)r->VertexStride * list->VertexStart,
                          r->VertexStride);
        WriteIndexCopies((uint16_t *)r->IndexImage + list->IndexStart, list->Indices, list->IndexCount,
                         copies, list->VertexCount);
        if (list->OutlineIndexCount)
            WriteIndexCopies((uint16_t *)r->IndexImage + list->OutlineIndexStart, list->OutlineIndices,
                             list->OutlineIndexCount, copies, list->VertexCount);
    }

    // Finishing: records of the keys without buffers go (their lists draw
    // from system memory), the others are unlocked.
    for (int a = 0; a < MODEL_VERTEX_KIND_NUM; a++)
        for (int b = 0; b < 2; b++)
            for (int c = 0; c <= MODEL_UV_SET_MAX; c++)
                for (MODELBASE_VERTEXBUFFER *r = base->VertexBufferListFirst[a][b][c]; r;) {
                    MODELBASE_VERTEXBUFFER *next = r->Next;
                    if (!r->Backend->VertexBuffer9 || !r->Backend->IndexBuffer9) {
                        MDL_Buffers_Remove(base, a, b, c, r, &kKeys);
                    } else {
                        r->Backend->VertexBuffer9->Unlock();
                        r->Backend->IndexBuffer9->Unlock();
                        r->VertexImage = r->IndexImage = nullptr;
                    }
                    r = next;
                }
    base->VertexBuffersReady = 1;
    MDL_Buffers_ForEachModel(base, MDL_D3D9_CreateInstanceVertexBuffers, async);
    return 0;
}

int MDL_D3D9_CreateInstanceVertexBuffers(int modelHandle, int async) {
    if (!MODELSYS.Initialised) return -1;
    MODEL_HANDLE_DATA *model;
    if (!ValidModel(modelHandle, !async, &model) || !model->BaseData) return -1;
    const bool rigidPath = HardwareVertexPath();
    if (!rigidPath && !GRAPHICS.UseShaders) return 0;
    INSTANCE_BUFFER_CONTEXT context = {rigidPath, async};
    return MDL_Buffers_ForEachShapeList(model, MakeInstanceBuffer, &context);
}

int MDL_D3D9_ReleaseModelBaseVertexBuffers(int baseHandle) {
    return MDL_Buffers_ReleaseBase(baseHandle, &kKeys, MDL_D3D9_ReleaseModelVertexBuffers);
}

int MDL_D3D9_ReleaseModelVertexBuffers(int modelHandle) {
    MODEL_HANDLE_DATA *model;
    if (!ValidModel(modelHandle, false, &model)) return -1;
    // A model never set up has no instance buffers.
    if (!model->BaseData) return 0;
    for (int i = 0; i < model->BaseData->TriangleListCount; i++) {
        auto **buffer = (IDirect3DVertexBuffer9 **)model->TriangleLists[i].VertexData;
        if (!buffer || !*buffer) continue;
        Direct3D9_ObjectRelease_ASync(*buffer, 0);
        *buffer = nullptr;
    }
    return 0;
}

namespace {

// One list of a refreshed shape mesh: into the instance's buffer when the
// list is drawn from buffers, else into its own copy of the position records
// that the system-memory draws read.
void RefreshShapeList(const MODELBASE_TRIANGLE_LIST *list, MODEL_TRIANGLE_LIST *instance,
                      const VECTOR *shaped, void *context) {
    const bool rigidPath = *(const bool *)context;
    auto **buffer = (IDirect3DVertexBuffer9 **)instance->VertexData;
    const bool bufferPath =
        list->VertexType == MODEL_VERTEX_RIGID
            ? rigidPath
            : (list->VertexType == MODEL_VERTEX_SKIN4 || list->VertexType == MODEL_VERTEX_SKIN8) &&
                  GRAPHICS.UseShaders;
    if (bufferPath) {
        if (!buffer || !*buffer || !list->VertexBuffer) return;
        void *image = nullptr;
        if (FAILED((*buffer)->Lock(0, 0, &image, D3DLOCK_DISCARD)) || !image) return;
        // The instance buffer holds one plain copy of the list, in the layout
        // its shared record has.
        const int kind = list->VertexType, tangent = MDL_Buffers_Tangent(list);
        WriteCopy0((uint8_t *)image, list->VertexBuffer->VertexStride, kind, tangent, list,
                   Records(list->PositionNormals), shaped);
        (*buffer)->Unlock();
        return;
    }
    if ((buffer && *buffer) || !instance->InstancePositionNormals) return;
    int size, at;
    switch (list->VertexType) {
    case MODEL_VERTEX_RIGID:
        size = 32, at = 0;
        break;
    case MODEL_VERTEX_SKIN4:
        size = 48, at = 16;
        break;
    case MODEL_VERTEX_SKIN8:
        size = 64, at = 48;
        break;
    case MODEL_VERTEX_SKIN_CPU:
        size = list->PositionNormalStride, at = 0;
        break;
    default:
        return;
    }
    auto *records = (uint8_t *)Records(instance->InstancePositionNormals);
    for (int j = 0; j < list->VertexCount; j++)
        std::memcpy(records + (size_t)size * j + at, &shaped[2 * list->MeshVertexIndices[j]], 12);
}

} // namespace

int MDL_D3D9_RefreshShapeVertices(int modelHandle) {
    bool rigidPath = HardwareVertexPath();
    return MDL_RefreshShapeVertices(modelHandle, RefreshShapeList, &rigidPath);
}
