// The per-draw refresh of shape meshes that both back ends share: the
// flagged frames' shape meshes reset to the base positions and their shapes
// blended in at their current rates; the back end writes each list of those
// meshes where its draws read it.
#include "model/model_system.h"

namespace {

// The layout of one entry of a mesh's shape work array: position then normal, the two VECTORs per
// vertex that MDL_SHAPE_LIST_WRITER promises.
struct ShapeVertex {
    VECTOR Position;
    VECTOR Normal;
};

// The frame's own rate plus, for each active animation slot that is not excluded from shapes and
// has a current frame, that frame's rate weighted by the slot's blend. For example, a base rate of
// 0.2 and one slot with shape rate 0.5 and blend 0.4 gives 0.2 + 0.2 = 0.4.
float ShapeRate(const MODEL_HANDLE_DATA *model, int frame, int shape) {
    float rate = model->Frames[frame].Shapes[shape].Rate;
    // A model without attached animations has no per-frame slot table.
    for (int k = 0; model->FrameAnimSlots && k < model->AnimSlotCount; k++) {
        // The slot table holds one row of AnimSlotCount entries per frame.
        const MODEL_FRAME_ANIM_SLOT &slot = model->FrameAnimSlots[(size_t)frame * model->AnimSlotCount + k];
        if (slot.Active && !model->AnimSlots[k].ExcludeFromShapes && slot.AnimFrame)
            rate += slot.AnimFrame->ShapeRates[shape] * slot.BlendRate;
    }
    return rate;
}

} // namespace

// Runs two passes, and their order matters. The first pass resets every shape-enabled mesh of a
// flagged frame to its base positions and normals. The second pass, per flagged frame, adds the
// shape offsets, clears the frame's flag and hands each list to `write`. The reset pass reads the
// frame flags that the second pass clears, so it must finish before any flag is cleared. Otherwise
// offsets would be added on top of the previous refresh.
int MDL_RefreshShapeVertices(int modelHandle, MDL_SHAPE_LIST_WRITER write, void *context) {
    if (!MODELSYS.Initialised) return -1;
    MODEL_HANDLE_DATA *model = MDL_GetModelData(modelHandle);
    if (!model || !model->BaseData) return -1;
    // The model flag is cleared before the passes, so a second call before anything changes
    // returns at once.
    if (!model->ShapeRefreshNeeded) return 0;
    model->ShapeRefreshNeeded = 0;
    const MODELBASE_HANDLE_DATA *base = model->BaseData;

    for (int i = 0; i < base->MeshCount; i++) {
        const MODELBASE_MESH *mesh = &base->Meshes[i];
        MODEL_MESH *instance = &model->Meshes[i];
        if (!mesh->UseShape || !instance->Frame->ShapeRefreshNeeded || !instance->ShapeVertices) continue;
        auto *shaped = (ShapeVertex *)instance->ShapeVertices;
        const MODELBASE_FRAME *frame = mesh->Frame;
        for (int v = 0; v < mesh->VertexCount; v++) {
            const MODELBASE_MESH_VERTEX *m = MeshVertex(mesh, v);
            // Positions are read through PositionStride, so position records may be longer than a
            // VECTOR.
            shaped[v].Position = *(const VECTOR *)((const uint8_t *)frame->Positions +
                                                   (size_t)m->PositionIndex * frame->PositionStride);
            shaped[v].Normal = frame->Normals[m->NormalIndex].Normal;
        }
    }

    for (int f = 0; f < base->FrameCount; f++) {
        const MODELBASE_FRAME *frame = &base->Frames[f];
        MODEL_FRAME *instanceFrame = &model->Frames[f];
        // A frame without shapes is skipped before its flag is cleared, and its lists are not
        // handed to `write`.
        if (frame->ShapeCount == 0 || !instanceFrame->ShapeRefreshNeeded) continue;
        instanceFrame->ShapeRefreshNeeded = 0;
        // With IgnoreShapes, the meshes stay at their base positions but their lists are still
        // written.
        for (int s = 0; !model->IgnoreShapes && s < frame->ShapeCount; s++) {
            const float rate = ShapeRate(model, f, s);
            // Written as a negation so that negative, tiny and NaN rates are all skipped.
            if (!(rate >= 1e-7f)) continue;
            const MODELBASE_SHAPE *shape = instanceFrame->Shapes[s].BaseData;
            for (int k = 0; shape && k < shape->MeshCount; k++) {
                const MODELBASE_SHAPE_MESH &sm = shape->Meshes[k];
                // The pointer difference turns the base mesh into its index, because model->Meshes
                // runs parallel to base->Meshes.
                auto *shaped = (ShapeVertex *)model->Meshes[sm.Mesh - base->Meshes].ShapeVertices;
                if (!shaped) continue;
                for (uint32_t j = 0; j < sm.VertexCount; j++) {
                    // Only positions receive shape offsets; normals keep their base values.
                    VECTOR &p = shaped[sm.Vertices[j].TargetVertex].Position;
                    p.x += rate * sm.Vertices[j].Position.x;
                    p.y += rate * sm.Vertices[j].Position.y;
                    p.z += rate * sm.Vertices[j].Position.z;
                }
            }
        }
        for (int i = 0; i < frame->MeshCount; i++) {
            const MODELBASE_MESH *mesh = &frame->Meshes[i];
            MODEL_MESH *instance = &instanceFrame->Meshes[i];
            if (!mesh->UseShape || !instance->ShapeVertices) continue;
            for (int l = 0; l < mesh->TriangleListCount; l++)
                write(&mesh->TriangleLists[l], &instance->TriangleLists[l],
                      (const VECTOR *)instance->ShapeVertices, context);
        }
    }
    return 0;
}
