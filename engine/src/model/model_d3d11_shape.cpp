// The per-draw refresh of shape meshes on Direct3D 11: the flagged frames'
// shape meshes reset to the base positions, their shapes blended in at their
// current rates, and the vertices written to the instance's own buffers (or
// position arrays, for lists skinned on the processor).
#include <cstring>

#include "core/handle.h"
#include "d3d11/d3d11_interface.h"
#include "model/model_d3d11.h"

namespace {

// One mesh vertex's working position and normal; a model mesh's ShapeVertices array is read as one
// of these per mesh vertex, in mesh vertex order.
struct ShapeVertex {
    VECTOR Position;
    VECTOR Normal;
};

// Mesh vertices are packed with a per-mesh stride, so a vertex is reached by byte offset rather
// than by array index.
const MODELBASE_MESH_VERTEX *MeshVertex(const MODELBASE_MESH *mesh, int index) {
    return (const MODELBASE_MESH_VERTEX *)((const uint8_t *)mesh->Vertices +
                                           (size_t)index * mesh->VertexStride);
}

// Adds to the shape's own rate, for each active animation slot that is not excluded from shapes
// and has an animation frame, that frame's rate for the shape times the slot's blend rate; own
// rate 0.2 plus one slot with rate 0.5 at blend 0.6 gives 0.5.
float ShapeRate(const MODEL_HANDLE_DATA *model, int frame, int shape) {
    float rate = model->Frames[frame].Shapes[shape].Rate;
    for (int k = 0; k < model->AnimSlotCount; k++) {
        // The slot table is frame-major, with AnimSlotCount entries for each frame.
        const MODEL_FRAME_ANIM_SLOT &slot = model->FrameAnimSlots[(size_t)frame * model->AnimSlotCount + k];
        if (slot.Active && !model->AnimSlots[k].ExcludeFromShapes && slot.AnimFrame)
            rate += slot.AnimFrame->ShapeRates[shape] * slot.BlendRate;
    }
    return rate;
}

// Copies the blended vertices of one list into its instance data: a list skinned on the processor
// gets its positions only; any other list has every vertex rebuilt in the shared work buffer and
// uploaded to the instance's own vertex buffer.
void RefreshList(const MODELBASE_TRIANGLE_LIST *list, const MODEL_TRIANGLE_LIST *instance,
                 const ShapeVertex *shaped) {
    auto *data = (MDL_D3D11_INSTANCE_LIST *)instance->VertexData;
    if (!data) return;
    if (list->VertexType == MODEL_VERTEX_SKIN_CPU) {
        if (!data->Positions) return;
        for (int j = 0; j < list->VertexCount; j++)
            data->Positions[j] = shaped[list->MeshVertexIndices[j]].Position;
        return;
    }
    // The base record supplies the stride, so without it, or without an instance buffer to fill,
    // nothing is written.
    if (!data->VertexBuffer || !list->VertexBuffer) return;
    const int stride = list->VertexBuffer->VertexStride;
    // If the work buffer cannot grow, the instance buffer keeps its previous contents.
    if (MDL_D3D11_EnsureWorkBuffer(stride * list->VertexCount) < 0) return;
    const MODELBASE_MESH *mesh = list->Mesh;
    const int tangent = mesh->Material->UseNormalMap ? 1 : 0;
    // The skin records are read from the first 16-byte boundary at or after PositionNormals.
    const uint8_t *records = (const uint8_t *)(((uintptr_t)list->PositionNormals + 15) & ~(uintptr_t)15);
    uint8_t *out = (uint8_t *)D3D11WorkBuffer;
    for (int j = 0; j < list->VertexCount; j++) {
        const int n = list->MeshVertexIndices[j];
        const MODELBASE_MESH_VERTEX *m = MeshVertex(mesh, n);
        const MODELBASE_NORMAL &normal = mesh->Frame->Normals[m->NormalIndex];
        const float *uv0 = mesh->UVSetCount >= 1 ? m->UVs[0] : nullptr;
        // The second UV set starts 8 bytes, two floats, past the first.
        const float *uv1 = mesh->UVSetCount >= 2 ? (const float *)((const uint8_t *)m->UVs + 8) : nullptr;
        const float *t = tangent ? &normal.Tangent.x : nullptr, *b = tangent ? &normal.Binormal.x : nullptr;
        const uint8_t *bones0 = nullptr, *bones1 = nullptr;
        const float *weights0 = nullptr, *weights1 = nullptr;
        uint8_t bones[8];
        if (list->VertexType == MODEL_VERTEX_SKIN4) {
            // A four-bone record is 48 bytes: four weights at its start and four bone bytes at
            // offset 44.
            const uint8_t *e = records + 48 * (size_t)j;
            std::memcpy(bones, e + 44, 4);
            bones0 = bones;
            weights0 = (const float *)e;
        } else if (list->VertexType == MODEL_VERTEX_SKIN8) {
            // An eight-bone record is 64 bytes: weights at 0 and 16, bone bytes at 44 and 60.
            const uint8_t *e = records + 64 * (size_t)j;
            std::memcpy(bones, e + 44, 4);
            std::memcpy(bones + 4, e + 60, 4);
            bones0 = bones;
            bones1 = bones + 4;
            weights0 = (const float *)e;
            weights1 = (const float *)(e + 16);
        }
        // Only the position comes from the blend; the normal, colours, UVs and tangent frame are
        // the base mesh's, so a shape moves vertices without changing their normals.
        MDL_D3D11_WriteVertex(&out, &shaped[n].Position.x, &normal.Normal.x, (const uint8_t *)&m->Diffuse,
                              (const uint8_t *)&m->Specular, uv0, uv1, t, b, bones0, weights0, bones1,
                              weights1);
    }
    // The box covers the buffer from its start for stride times VertexCount bytes; 50 vertices of
    // stride 64 upload 3200 bytes.
    const D3D11_BOX box = {0, 0, 0, (UINT)(stride * list->VertexCount), 1, 1};
    D3D11DeviceContext_UpdateSubresource_ASync(data->VertexBuffer, 0, &box, D3D11WorkBuffer, 0, 0, 0);
}

} // namespace

// Returns 0 at once when the model is not flagged. The flag is cleared before any work, so a list
// whose upload fails is not tried again until the model is flagged anew.
int MDL_D3D11_RefreshShapeVertices(int modelHandle) {
    if (!MODELSYS.Initialised) return -1;
    MODEL_HANDLE_DATA *model = MDL_GetModelData(modelHandle);
    if (!model || !model->BaseData) return -1;
    if (!model->ShapeRefreshNeeded) return 0;
    model->ShapeRefreshNeeded = 0;
    const MODELBASE_HANDLE_DATA *base = model->BaseData;

    // First pass: every shape mesh of a flagged frame is reset to the base positions and normals,
    // so the blend below starts from the rest pose and not from the previous result.
    for (int i = 0; i < base->MeshCount; i++) {
        const MODELBASE_MESH *mesh = &base->Meshes[i];
        MODEL_MESH *instance = &model->Meshes[i];
        if (!mesh->UseShape || !instance->Frame->ShapeRefreshNeeded || !instance->ShapeVertices) continue;
        auto *shaped = (ShapeVertex *)instance->ShapeVertices;
        const MODELBASE_FRAME *frame = mesh->Frame;
        for (int v = 0; v < mesh->VertexCount; v++) {
            const MODELBASE_MESH_VERTEX *m = MeshVertex(mesh, v);
            shaped[v].Position = *(const VECTOR *)((const uint8_t *)frame->Positions +
                                                   (size_t)m->PositionIndex * frame->PositionStride);
            shaped[v].Normal = frame->Normals[m->NormalIndex].Normal;
        }
    }

    // Second pass: the frame flag that the first pass read is cleared only here.
    for (int f = 0; f < base->FrameCount; f++) {
        const MODELBASE_FRAME *frame = &base->Frames[f];
        MODEL_FRAME *instanceFrame = &model->Frames[f];
        if (frame->ShapeCount == 0 || !instanceFrame->ShapeRefreshNeeded) continue;
        instanceFrame->ShapeRefreshNeeded = 0;
        // With IgnoreShapes set, no shape is added and the lists are uploaded at the base
        // positions.
        for (int s = 0; !model->IgnoreShapes && s < frame->ShapeCount; s++) {
            const float rate = ShapeRate(model, f, s);
            // Written so that a rate that is not a number is skipped too; rates below 1e-7,
            // including negative ones, add nothing.
            if (!(rate >= 1e-7f)) continue;
            const MODELBASE_SHAPE *shape = instanceFrame->Shapes[s].BaseData;
            for (int k = 0; shape && k < shape->MeshCount; k++) {
                const MODELBASE_SHAPE_MESH &sm = shape->Meshes[k];
                // The shape mesh points into the base's mesh array, so its offset from
                // base->Meshes is the index of the model mesh whose vertices move.
                auto *shaped = (ShapeVertex *)model->Meshes[sm.Mesh - base->Meshes].ShapeVertices;
                if (!shaped) continue;
                for (uint32_t j = 0; j < sm.VertexCount; j++) {
                    VECTOR &p = shaped[sm.Vertices[j].TargetVertex].Position;
                    p.x += rate * sm.Vertices[j].Position.x;
                    p.y += rate * sm.Vertices[j].Position.y;
                    p.z += rate * sm.Vertices[j].Position.z;
                }
            }
        }
        // Every shape mesh of the frame is uploaded, whether or not a shape moved it.
        for (int i = 0; i < frame->MeshCount; i++) {
            const MODELBASE_MESH *mesh = &frame->Meshes[i];
            const MODEL_MESH *instance = &instanceFrame->Meshes[i];
            if (!mesh->UseShape || !instance->ShapeVertices) continue;
            for (int l = 0; l < mesh->TriangleListCount; l++)
                RefreshList(&mesh->TriangleLists[l], &instance->TriangleLists[l],
                            (const ShapeVertex *)instance->ShapeVertices);
        }
    }
    return 0;
}
