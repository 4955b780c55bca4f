// The draw of one Model: draw values refreshed, whole frames culled by their
// boxes, visible meshes sorted into an opaque and two semi-transparent lists
// (or one list in material order), each handed to the back end between its
// draw-state begin and end.
#include <cmath>

#include "core/handle.h"
#include "core/memory.h"
#include "graphics/graph.h"
#include "graphics/graphics.h"
#include "model/model_system.h"
#include "movie/movie.h"

namespace {

// Whether the first diffuse layer's texture has transparent pixels, by the
// first graph choice that applies.
int TextureHasAlpha(const MODEL_TEXTURE *texture) {
    // The user graph takes precedence over the texture's own graph, which takes precedence over
    // the base's alternative graph and then the base's own.
    if (texture->UseUserGraph) return texture->UserGraphHasAlpha;
    if (texture->UseOwnGraph) return texture->HasAlpha;
    if (texture->BaseData->UseAltGraph) return texture->BaseData->AltGraphHasAlpha;
    return texture->BaseData->HasAlpha;
}

// Returns 0 only for blend mode 1 with parameter 255 (a mesh override of -1 means the material's
// value), every alpha source exactly 1, and no transparent first diffuse texture; mode 1 with
// parameter 128 gives 1.
int ComputeSemiTrans(const MODEL_HANDLE_DATA *model, const MODEL_MESH *mesh) {
    const MODEL_MATERIAL *material = mesh->Material;
    const int blendMode = mesh->BlendModeOverride != -1 ? mesh->BlendModeOverride : material->BlendMode;
    const int blendParam = mesh->BlendParamOverride != -1 ? mesh->BlendParamOverride : material->BlendParam;
    if (blendMode != 1 || blendParam != 255) return 1;
    // Comparisons written so that a value that is not a number counts as
    // different from 1.
    if (mesh->BaseData->UseVertexDiffuse) {
        if (mesh->BaseData->VertexAlphaBelowOne) return 1;
    } else {
        if (!(material->Diffuse[3] == 1.0f)) return 1;
        if (mesh->UseColorScale && !(mesh->DiffuseScale[3] == 1.0f)) return 1;
    }
    if (!(mesh->OpacityRate == 1.0f)) return 1;
    // Only the first diffuse layer's texture is looked at.
    if (material->DiffuseTextureCount != 0) {
        const int index = material->DiffuseLayers[0].TextureIndex;
        const int count = model->BaseData->TextureCount;
        // A layer naming no texture of the model has nothing transparent.
        if (index >= 0 && index < count && TextureHasAlpha(&model->Textures[index])) return 1;
    }
    return 0;
}

// Draw values are refreshed first when the mesh is marked changed, and the answer is then computed
// once and cached in the mesh.
int MeshSemiTrans(MODEL_HANDLE_DATA *model, MODEL_MESH *mesh) {
    if (MDL_IsChanged(mesh->ChangeInfo, mesh->ChangeFlag)) MDL_RefreshDrawValues(nullptr, mesh);
    if (mesh->SemiTransKnown) return mesh->IsSemiTrans;
    mesh->IsSemiTrans = (uint8_t)ComputeSemiTrans(model, mesh);
    mesh->SemiTransKnown = 1;
    return mesh->IsSemiTrans;
}

// Transforms the eight corners of the base frame's box by the frame's local-to-world matrix, in
// double or single precision as the graphics setting says, and counts the frame as outside only
// when the camera test answers 1.
int IsFrameOutside(const MODEL_FRAME *frame) {
    const float *c0 = frame->BaseData->BoxCorner0, *c1 = frame->BaseData->BoxCorner1;
    const float corners[8][3] = {{c0[0], c0[1], c0[2]}, {c1[0], c0[1], c0[2]}, {c1[0], c1[1], c0[2]},
                                 {c0[0], c1[1], c0[2]}, {c0[0], c1[1], c1[2]}, {c0[0], c0[1], c1[2]},
                                 {c1[0], c0[1], c1[2]}, {c1[0], c1[1], c1[2]}};
    VECTOR world[8];
    for (int i = 0; i < 8; i++) {
        float *out = &world[i].x;
        if (GRAPHICS.ModelMatrixDoublePrecision) {
            const MATRIX_3X4_D &m = frame->LocalWorldMatrix.D;
            for (int r = 0; r < 3; r++)
                out[r] = (float)(m.m[r][0] * (double)corners[i][0] + m.m[r][1] * (double)corners[i][1] +
                                 m.m[r][2] * (double)corners[i][2] + m.m[r][3]);
        } else {
            const MATRIX_3X4 &m = frame->LocalWorldMatrix.F;
            for (int r = 0; r < 3; r++)
                out[r] = m.m[r][0] * corners[i][0] + m.m[r][1] * corners[i][1] + m.m[r][2] * corners[i][2] +
                         m.m[r][3];
        }
    }
    return Graphics_Camera_IsBoxOutsideFrustum(world) == 1;
}

// The position of the mesh's base material in the base's material array.
int MaterialIndex(const MODELBASE_HANDLE_DATA *base, const MODEL_MESH *mesh) {
    return (int)(mesh->Material->BaseData - base->Materials);
}

// A texture that shows a movie graph moves on with the movie: nothing else
// advances it when the program draws the graph only on its model.
void UpdateMovieTextures(const MODEL_HANDLE_DATA *model) {
    for (int i = 0; i < model->BaseData->TextureCount; i++) {
        const MODEL_TEXTURE &texture = model->Textures[i];
        if (!texture.UseUserGraph) continue;
        const GRAPH_HANDLE_DATA *graph = Graphics_GetGraphData(texture.UserGraph, 0);
        if (graph && graph->MovieHandle != -1) Movie_UpdateFrame(graph->MovieHandle, 0);
    }
}

} // namespace

int MDL_DrawInstance(MODEL_HANDLE_DATA *model) {
    if (!MODELSYS.Initialised) return -1;
    MODELBASE_HANDLE_DATA *base = model->BaseData;
    if (!base) return -1;
    UpdateMovieTextures(model);

    // The work buffer holds three lists of WorkBufferCapacity pointers each and only ever grows,
    // to exactly n; its contents are not kept. Capacity is zeroed before the allocation, so a
    // failure leaves no capacity claimed.
    const int n = base->MeshCount;
    if (n > MODELSYS.WorkBufferCapacity) {
        if (MODELSYS.WorkBuffer) DR_FREE(MODELSYS.WorkBuffer);
        MODELSYS.WorkBufferCapacity = 0;
        MODELSYS.WorkBuffer = (MODEL_MESH **)DR_ALLOC(sizeof(MODEL_MESH *) * 3 * (size_t)n);
        if (!MODELSYS.WorkBuffer) return -1;
        MODELSYS.WorkBufferCapacity = n;
    }
    // The lists are spaced by the capacity, not by n: with capacity 40 and n 10, they start at 0,
    // 40 and 80.
    MODEL_MESH **lists[3] = {MODELSYS.WorkBuffer, MODELSYS.WorkBuffer + MODELSYS.WorkBufferCapacity,
                             MODELSYS.WorkBuffer + 2 * MODELSYS.WorkBufferCapacity};
    int counts[3] = {0, 0, 0};

    // Shape meshes are refreshed before the back end's model draw begins.
    if (base->ShapeMeshCount != 0) MDL_Hardware_RefreshShapeVertices(model->Header.Handle);
    MDL_Hardware_BeginModelDraw(model);

    // Box culling is off for instance batching and for shadow map draws.
    const bool mayCull = !base->UseInstanceBatching && !GRAPHICS.ShadowMapDrawFlag;
    for (int f = 0; f < base->FrameCount; f++) {
        MODEL_FRAME *frame = &model->Frames[f];
        const int meshCount = frame->BaseData->MeshCount;
        if (meshCount == 0) continue;
        // Draw values are refreshed before DrawVisible is read, as they are for each mesh below.
        if (MDL_IsChanged(frame->ChangeInfo, frame->ChangeFlag)) MDL_RefreshDrawValues(frame, nullptr);
        if (!frame->DrawVisible) continue;
        if (mayCull && !frame->BaseData->NoBoxCulling && IsFrameOutside(frame)) continue;
        for (int i = 0; i < meshCount; i++) {
            MODEL_MESH *mesh = &frame->Meshes[i];
            if (MDL_IsChanged(mesh->ChangeInfo, mesh->ChangeFlag)) MDL_RefreshDrawValues(nullptr, mesh);
            if (!mesh->DrawVisible) continue;
            // Insertion from the end keeps meshes with the same material in frame order.
            if (base->SortMeshesByMaterial) {
                // Insert after every listed mesh whose index is not greater.
                const int key = MaterialIndex(base, mesh);
                int at = counts[0];
                while (at > 0 && MaterialIndex(base, lists[0][at - 1]) > key) {
                    lists[0][at] = lists[0][at - 1];
                    at--;
                }
                lists[0][at] = mesh;
                counts[0]++;
            } else {
                if (!mesh->SemiTransKnown) MeshSemiTrans(model, mesh);
                // List 0 holds opaque meshes, 1 semi-transparent ones, and 2 semi-transparent ones
                // marked to be drawn last.
                const int list = !mesh->IsSemiTrans ? 0 : !mesh->BaseData->SemiTransDrawLast ? 1 : 2;
                lists[list][counts[list]++] = mesh;
            }
        }
    }

    // Mode 0 draws every list, mode 2 only the opaque list and mode 1 only the two
    // semi-transparent lists. When sorting by material, every mesh is in list 0, so mode 1 draws
    // nothing.
    if (MODELSYS.DrawListMode == 0 || MODELSYS.DrawListMode == 2)
        for (int i = 0; i < counts[0]; i++)
            MDL_Hardware_DrawMesh(lists[0][i], -1);
    if (MODELSYS.DrawListMode == 0 || MODELSYS.DrawListMode == 1)
        for (int list = 1; list <= 2; list++)
            for (int i = 0; i < counts[list]; i++)
                MDL_Hardware_DrawMesh(lists[list][i], -1);
    MDL_Hardware_EndModelDraw();
    // The batch count is reset after each draw.
    model->BatchInstanceCount = 0;
    return 0;
}

// Returns -1 when the system is not initialised, the handle is not a model, or the mesh index is
// out of range; otherwise 0 or 1.
int MDL_IsMeshSemiTransparent(int modelHandle, int meshIndex) {
    if (!MODELSYS.Initialised) return -1;
    MODEL_HANDLE_DATA *model = MDL_GetModelData(modelHandle);
    if (!model || !model->BaseData || meshIndex < 0 || meshIndex >= model->BaseData->MeshCount) return -1;
    return MeshSemiTrans(model, &model->Meshes[meshIndex]);
}

// The pending model is cleared before it is drawn, so it is dropped even when its draw fails.
int MDL_FlushDeferredModelDraw(void) {
    MODEL_HANDLE_DATA *model = MODELSYS.PendingDrawModel;
    if (!model) return 0;
    MODELSYS.PendingDrawModel = nullptr;
    return MDL_DrawInstance(model);
}
