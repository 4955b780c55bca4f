// One model draw on Direct3D 11: the state all meshes of a model share, set
// before the first mesh and given back after the last, and the draw of one
// mesh in its normal and outline passes, list by list, through the model
// shaders.
#include <cmath>

#include "core/matrix.h"
#include "d3d11/d3d11_device_state.h"
#include "d3d11/d3d11_entry.h"
#include "d3d11/d3d11_draw.h"
#include "d3d11/d3d11_interface.h"
#include "d3d11/d3d11_user.h"
#include "graphics/graphics.h"
#include "graphics/graphics_handles.h"
#include "graphics/graphics_hardware.h"
#include "d3d11/d3d11_model_entry.h"

namespace {

// Used for lists skinned on the processor, whose positions arrive already posed.
void SetIdentityWorld() {
    MATRIX identity;
    CreateIdentityMatrix(&identity);
    Graphics_D3D11_DeviceState_SetWorldMatrix(&identity);
}

// Pending device state goes to the context before each indexed draw, so settings changed since the
// last draw apply to it.
void Draw(UINT count, UINT first, INT baseVertex) {
    Graphics_D3D11_DeviceState_ApplyPending();
    D3D11DeviceContext_DrawIndexed(count, first, baseVertex);
}

// The instance matrices of a batched list, BatchCopyCount instances a draw.
void DrawBatched(const MODEL_MESH *mesh, const MODELBASE_TRIANGLE_LIST *list, UINT count, UINT first,
                 INT baseVertex) {
    // Fills the model constant buffer's palette with one group of instance matrices at a time, and
    // draws that many copies at once.
    const MODEL_FRAME *frame = mesh->Frame;
    const MODEL_HANDLE_DATA *model = frame->Model;
    const MODELBASE_HANDLE_DATA *base = model->BaseData;
    D3D11_CONSTANT_BUFFER *buffer = D3D11_CBUFFERS.Standard[D3D11_CBUFFER_MODEL];
    if (!buffer || !model->BatchMatrices) return;
    auto *palette = (MATRIX_3X4 *)buffer->Data;
    const MATRIX_3X4 *source = model->BatchMatrices;
    if (list->VertexType == MODEL_VERTEX_RIGID)
        source += (frame - model->Frames) + base->BatchFrameMatrixStart;
    const int block = base->BatchMatricesPerInstance;
    // Used to turn a bone matrix's byte offset within model->Matrices into a slot index.
    const size_t slotSize = GRAPHICS.ModelMatrixDoublePrecision ? sizeof(MATRIX_3X4_D) : sizeof(MATRIX_3X4);
    // The palette holds 54 matrices; validation keeps copies x bones within it.
    const int perInstance = list->VertexType == MODEL_VERTEX_RIGID ? 1 : list->BoneCount;
    int copies = list->BatchCopyCount;
    // For example, BoneCount 10 with BatchCopyCount 8 needs 80 entries, so the copies drop to 54 /
    // 10 = 5.
    if (perInstance > 0 && copies * perInstance > MODEL_BONE_PALETTE_MAX)
        copies = MODEL_BONE_PALETTE_MAX / perInstance;
    // A list whose bones alone exceed the palette gives 0 copies and is not drawn.
    if (copies < 1) return;
    // The index copies lie one after another, so count × n indices from first cover n instances.
    // For example, 12 instances at 5 per draw give draws of 5, 5 and 2.
    for (int left = model->BatchInstanceCount; left > 0;) {
        const int n = left < copies ? left : copies;
        for (int k = 0; k < n; k++) {
            const MATRIX_3X4 *instance = source + (size_t)k * block;
            if (list->VertexType == MODEL_VERTEX_RIGID) {
                palette[k] = *instance;
                continue;
            }
            for (int j = 0; j < list->BoneCount; j++) {
                // The bone's slot within an instance block, from its byte distance to the start of
                // model->Matrices.
                const size_t s = (size_t)((const uint8_t *)frame->BoneMatrices[list->Bones[j]] -
                                          (const uint8_t *)model->Matrices) /
                                 slotSize;
                // The palette index k × BoneCount + j matches the c × BoneCount offset put into
                // the vertex bone indices.
                palette[k * list->BoneCount + j] = instance[s];
            }
        }
        buffer->Changed = 1;
        Draw(count * (UINT)n, first, baseVertex);
        source += (size_t)n * block;
        left -= n;
    }
}

// One triangle list in pass 0 (normal) or 1 (outline).
void DrawList(MODEL_MESH *mesh, int index, int pass, int keepView) {
    MODELBASE_TRIANGLE_LIST *list = &mesh->BaseData->TriangleLists[index];
    MODEL_TRIANGLE_LIST *instance = &mesh->TriangleLists[index];
    // Vertex types after MODEL_VERTEX_SKIN_CPU are not drawn here.
    if (list->VertexType > MODEL_VERTEX_SKIN_CPU) return;
    const MODEL_FRAME *frame = mesh->Frame;
    const bool batched =
        frame->Model->BaseData->UseInstanceBatching && list->VertexType != MODEL_VERTEX_SKIN_CPU;
    // A list without buffers (never made, or refused when they were made)
    // has nothing to draw from.
    const MODELBASE_VERTEXBUFFER *record = list->VertexBuffer;
    if (!record || !record->Backend->VertexBuffer11 || !record->Backend->IndexBuffer11) return;
    // A batched rigid list uses the four-bone shaders, matching the layout KindOf gave its buffer.
    const int shaderType =
        batched && list->VertexType == MODEL_VERTEX_RIGID ? (int)MODEL_VERTEX_SKIN4 : (int)list->VertexType;
    if (!MDL_D3D11_ShaderSetup(mesh, shaderType, pass)) return;
    Graphics_D3D11_DeviceState_SetIndexBuffer(record->Backend->IndexBuffer11, DXGI_FORMAT_R16_UINT);
    const auto *data = (const MDL_D3D11_INSTANCE_LIST *)instance->VertexData;
    // A list's own buffer holds its vertices from index 0, so the base vertex is 0. The shared
    // buffer needs VertexStart.
    const bool own = data && data->VertexBuffer;
    Graphics_D3D11_DeviceState_SetVertexBuffer(own ? data->VertexBuffer : record->Backend->VertexBuffer11,
                                               (UINT)record->VertexStride);
    const INT baseVertex = own ? 0 : list->VertexStart;
    // The pass chooses between the normal index range and the outline index range.
    const UINT count = pass == 0 ? list->IndexCount : list->OutlineIndexCount;
    const UINT first = (UINT)(pass == 0 ? list->IndexStart : list->OutlineIndexStart);
    if (batched) {
        DrawBatched(mesh, list, count, first, baseVertex);
        return;
    }
    switch (list->VertexType) {
    case MODEL_VERTEX_RIGID:
        MDL_D3D11_SetupFrameWorldMatrix(&frame->LocalWorldMatrix, keepView);
        break;
    case MODEL_VERTEX_SKIN4:
    case MODEL_VERTEX_SKIN8:
        MDL_D3D11_SetupBoneMatrixPalette(frame, list, keepView);
        break;
    // Processor skinning draws at once and returns, so the view matrix reset below is never
    // reached.
    default:
        SetIdentityWorld();
        MDL_D3D11_SkinVerticesOnCpu(frame->BaseData, list, frame, instance);
        Draw(count, first, baseVertex);
        return;
    }
    Draw(count, first, baseVertex);
    // The identity view of a double-precision set-up lasts for this draw only.
    if (GRAPHICS.ModelMatrixDoublePrecision && !keepView) Graphics_D3D11_SetViewMatrix(&GRAPHICS.ViewMatrixF);
}

// The outline width in world units: at least OutlineMinWidth pixels (1.125
// when none is given) across at the frame's origin.
float OutlineWidth(const MODEL_MESH *mesh) {
    // Projects the frame origin and a point OutlineWidth units along the view matrix's first
    // column, and measures their screen distance in x.
    const MODEL_MATERIAL *m = mesh->Material;
    const MODEL_FRAME *frame = mesh->Frame;
    double x, y, z;
    if (GRAPHICS.ModelMatrixDoublePrecision) {
        x = frame->LocalWorldMatrix.D.m[0][3], y = frame->LocalWorldMatrix.D.m[1][3],
        z = frame->LocalWorldMatrix.D.m[2][3];
    } else {
        x = frame->LocalWorldMatrix.F.m[0][3], y = frame->LocalWorldMatrix.F.m[1][3],
        z = frame->LocalWorldMatrix.F.m[2][3];
    }
    const MATRIX_D &view = GRAPHICS.ViewMatrix;
    const double w = m->OutlineWidth;
    VECTOR_D a, b;
    TransformWorldToScreenD(&a, x, y, z);
    TransformWorldToScreenD(&b, x + w * view.m[0][0], y + w * view.m[1][0], z + w * view.m[2][0]);
    const double distance = std::fabs(b.x - a.x);
    double minimum = m->OutlineMinWidth;
    // A minimum below 1e-7 counts as none. For example, with 1.125 and a distance of 0.5 the width
    // is scaled by 2.25.
    if (minimum < 1e-7) minimum = 1.125;
    if (minimum <= distance) return m->OutlineWidth;
    // A near-zero distance would divide by almost nothing, so a fixed 10000000 factor is used
    // instead.
    if (distance < 1e-8) return m->OutlineWidth * 10000000.0f;
    return (float)(minimum / distance) * m->OutlineWidth;
}

} // namespace

int MDL_D3D11_BeginModelDraw(MODEL_HANDLE_DATA *model) {
    // Models on Direct3D 11 are not drawn through the mask screen: the mask
    // component closes any area it left pending.
    Graphics_FlushPendingDraw();
    // Lights are brought up to date before any mesh of the model is set up.
    Graphics_Light_RefreshHardware();
    MODELSYS.WorldMatrixIsIdentity = 0;
    Graphics_D3D11_DeviceState_SetDepthEnable(model->ZEnable);
    Graphics_D3D11_DeviceState_SetDepthWriteEnable(model->ZWriteEnable);
    Graphics_D3D11_DeviceState_SetDepthFunc((D3D11_COMPARISON_FUNC)model->ZFunc);
    Graphics_D3D11_DeviceState_SetDepthBias(model->DepthBias);
    Graphics_ApplyFogEnable();
    // The model's anisotropy goes to samplers 0 to 2.
    for (int sampler = 0; sampler < 3; sampler++)
        Graphics_D3D11_DeviceState_SetMaxAnisotropy(model->MaxAnisotropy, sampler);
    Graphics_D3D11_DeviceState_SetFillMode(model->WireFrame ? D3D11_FILL_WIREFRAME : D3D11_FILL_SOLID);
    // What the model draw overwrites of the 2D set-up is set again by the
    // next ordinary draw.
    D3D11_STATE.TextureFilterMode = 3;
    D3D11_DRAWSET.AlphaTestMode = -1;
    D3D11_DRAWSET.AlphaTestParam = 0;
    D3D11_DRAWSET.ShaderChanged = 1;
    D3D11_DRAWSET.TextureChanged = 1;
    D3D11_DrawSettingChanged = 1;
    Graphics_D3D11_DeviceState_SetPremultipliedAlpha(model->UsePremultipliedAlpha);
    // The camera's projection as the front end has it now.
    Graphics_D3D11_ApplyProjectionMatrix();
    return 0;
}

// Gives back the front end's world matrix after the meshes set their own.
int MDL_D3D11_EndModelDraw(void) {
    Graphics_D3D11_DeviceState_SetWorldMatrix(&GRAPHICS.WorldMatrixF);
    return 0;
}

int MDL_D3D11_DrawMesh(MODEL_MESH *mesh, int triangleList) {
    // Returns -1 when there is no valid device, before any state is touched.
    if (!Graphics_Hardware_IsDeviceValid()) return -1;
    const MODEL_HANDLE_DATA *model = mesh->Frame->Model;
    // keepView is 1 only with double-precision matrices and a positive shadow map slot. It goes to
    // each list's matrix set-up and stops the view matrix reset after the draw.
    const int keepView = GRAPHICS.ModelMatrixDoublePrecision &&
                                 (GRAPHICS.ShadowMapSlot[0] > 0 || GRAPHICS.ShadowMapSlot[1] > 0 ||
                                  GRAPHICS.ShadowMapSlot[2] > 0)
                             ? 1
                             : 0;
    Graphics_D3D11_DeviceState_SetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    // When the material set-up refuses, the mesh is skipped but the call still returns 0.
    if (!MDL_D3D11_SetupMaterialRenderState(mesh)) return 0;
    MDL_D3D11_SetupMaterialTextures(mesh);
    MODELBASE_MESH *base = mesh->BaseData;
    // D3D11SkinDone is cleared on every list of the mesh before either pass runs.
    for (int i = 0; i < base->TriangleListCount; i++)
        base->TriangleLists[i].D3D11SkinDone = 0;
    // A negative triangleList selects every list.
    auto selected = [triangleList](int i) { return triangleList < 0 || triangleList == i; };
    if (!model->SkipNormalPass)
        for (int i = 0; i < base->TriangleListCount; i++)
            if (selected(i)) DrawList(mesh, i, 0, keepView);

    const MODEL_MATERIAL *m = mesh->Material;
    // The flag that applies depends on whether a user shader is in use.
    const bool outlineOn =
        MODELSYS.UseUserShader ? model->NoOutlineWithUserShader == 0 : model->NoOutline == 0;
    // Outlines are drawn only for material types 1 and 2, and only when a width or a minimum width
    // is given.
    if (!outlineOn || (m->BaseData->Type != 1 && m->BaseData->Type != 2) ||
        !(m->OutlineWidth > 1e-6f || m->OutlineMinWidth > 1e-6f))
        return 0;
    MDL_D3D11_SetupOutlineRenderState(mesh, OutlineWidth(mesh));
    // The outline pass samples the default white texture in place of the material's slot 0.
    ID3D11ShaderResourceView *white = MDL_D3D11_GetDefaultWhiteTextureView();
    Graphics_D3D11_DeviceState_SetPSShaderResources(0, 1, &white);
    for (int i = 0; i < base->TriangleListCount; i++)
        if (selected(i) && base->TriangleLists[i].OutlineIndexCount != 0) DrawList(mesh, i, 1, keepView);
    return 0;
}
