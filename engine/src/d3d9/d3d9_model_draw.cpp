// One model draw on Direct3D 9: the state every mesh of a model shares, and
// the draw of one mesh, list by list, in its surface and outline passes.
// A list with hardware buffers is drawn by the model shaders, its world
// matrix or bone palette in the vertex-shader constants from c94 (batched
// models several instances per draw). Without buffers or shaders it is drawn
// from its work array in system memory: rigid lists with the frame's world
// matrix on the device, skinned lists blended on the processor into world
// space with the identity world matrix, toon materials lit in software.
#include <cmath>
#include <cstring>

#include "core/matrix.h"
#include "core/memory.h"
#include "d3d9/d3d9_declaration.h"
#include "d3d9/d3d9_device.h"
#include "d3d9/d3d9_device_state.h"
#include "d3d9/d3d9_draw_setting.h"
#include "d3d9/d3d9_model_shader_keys.h"
#include "d3d9/d3d9_shader_constants.h"
#include "d3d9/d3d9_user_shader.h"
#include "derav/graphics.h"
#include "filter/mask.h"
#include "graphics/graphics.h"
#include "graphics/graphics_handles.h"
#include "graphics/graphics_hardware.h"
#include "d3d9/d3d9_model_entry.h"

namespace {

// Which texture-stage set-up a mesh draw last applied. kStagesNone forces the first path used to
// run its set-up, and each change between the shader and fixed-function paths runs it again.
enum StagePath { kStagesNone, kStagesShader, kStagesFixed };

// Rounds an address up to the next 16-byte boundary. For example, 0x1004 becomes 0x1010, and an
// address that is already aligned stays as it is. The record arrays read here start at that
// boundary.
const uint8_t *Aligned(const void *block) {
    return (const uint8_t *)(((uintptr_t)block + 15) & ~(uintptr_t)15);
}

// Per mesh draw: the blend record the material set-up fills and the stage
// operations reuse, and which path the stages were last set up for.
struct MESH_DRAW {
    MODEL_MESH *Mesh;
    D3D9_BLEND_INFO Info;
    int UseSpecular;
    StagePath Stages;
    // Shader keys, copied from D3D9MODELKEYS and then adjusted by the material set-up; each list
    // adds its skinning offsets to local copies, so these stay the mesh's base keys.
    int VertexKey, PixelKey, PerPixelVertexKey, PerPixelPixelKey;
    int KeepView; // double precision with a shadow map in use: the view stays on the device
};

// First vertex-shader constant register for the world matrix or bone palette. Each 3x4 matrix
// takes three float4 registers, so palette entry j starts at c94 + 3j.
constexpr int kMatrixRegister = 94;

// Skips the device call while the flag says identity is already set. SetFrameWorld, the batched
// rigid path and MDL_D3D9_BeginModelDraw clear the flag, so the first skinned draw after any of
// them sets the matrix again.
void SetIdentityWorld() {
    if (MODELSYS.WorldMatrixIsIdentity) return;
    MODELSYS.WorldMatrixIsIdentity = 1;
    MATRIX identity;
    CreateIdentityMatrix(&identity);
    Graphics_SetWorldMatrixDirect(&identity);
}

// The 4x4 form is converted once and reused while LocalWorldMatrix44Valid stays set, so it matches
// LocalWorldMatrix as of that conversion.
void SetFrameWorld(MODEL_FRAME *frame) {
    if (!frame->LocalWorldMatrix44Valid) {
        frame->LocalWorldMatrix44Valid = 1;
        ConvertMatrix3x4ToMatrix(&frame->LocalWorldMatrix44, &frame->LocalWorldMatrix,
                                 GRAPHICS.ModelMatrixDoublePrecision);
    }
    Graphics_SetWorldMatrixDirect(&frame->LocalWorldMatrix44);
    MODELSYS.WorldMatrixIsIdentity = 0;
}

// Runs the material stage set-up in its fixed-function form (third argument 0, where the shader
// path passes 1), only when the stages were last set for something else.
void FixedFunctionStages(MESH_DRAW &d) {
    if (d.Stages == kStagesFixed) return;
    MDL_D3D9_SetupMaterialTextureStages(&d.Info, d.Mesh, 0, d.UseSpecular);
    d.Stages = kStagesFixed;
}

// The stages are set up first, then the vertex and pixel shaders are reset through the device
// state before any work-array draw.
void PrepareFixedFunction(MESH_DRAW &d) {
    FixedFunctionStages(d);
    Graphics_D3D9_DeviceState_ResetVertexShader(0);
    Graphics_D3D9_DeviceState_ResetPixelShader(0);
}

// Without lighting the pipeline takes the vertex colour as it stands: a
// plain mesh that does not use its vertex colours shows its material colour
// through them then.
void UnlitMaterialColours(const MODELBASE_TRIANGLE_LIST *list) {
    const MODELBASE_MESH *mesh = list->Mesh;
    const int type = mesh->Material->Type;
    // Toon materials (types 1 and 2) are skipped because they are lit in software. Meshes that use
    // their own vertex colours are skipped too, as is every mesh while lighting is on.
    if (type == 1 || type == 2 || mesh->UseVertexDiffuse || !GRAPHICS.Light.LightingDisabled) return;
    const D3DCOLORVALUE &c = D3D9STATE.Material.Diffuse;
    // Clamps a channel to 0..255 with rounding; 0.5 gives 128 (127.5 + 0.5).
    auto byte = [](float v) {
        return (uint32_t)(v <= 0.0f ? 0 : v >= 1.0f ? 255 : (int)(v * 255.0f + 0.5f));
    };
    // Packed as a D3DCOLOR: alpha, red, green, blue from the high byte down.
    const uint32_t colour = byte(c.a) << 24 | byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
    auto *work = (uint8_t *)list->D3D9WorkVertices;
    // Byte 24 of a work vertex is the diffuse colour, after the 12-byte position and the 12-byte
    // normal of the FVF layout.
    for (int i = 0; i < list->VertexCount; i++)
        std::memcpy(work + (size_t)i * list->WorkVertexStride + 24, &colour, 4);
}

// Draws a list from system memory. The shaders, index buffer and vertex stream are unbound so
// DrawIndexedPrimitiveUP reads the work array through the FVF that matches its UV set count.
void DrawFromWorkArray(const MODELBASE_TRIANGLE_LIST *list) {
    UnlitMaterialColours(list);
    Graphics_D3D9_DeviceState_SetVertexShader(nullptr, 0);
    Graphics_D3D9_DeviceState_SetPixelShader(nullptr, 0);
    Graphics_D3D9_DeviceState_SetIndexBuffer(nullptr);
    Graphics_D3D9_DeviceState_SetVertexBuffer(nullptr, 0);
    Graphics_D3D9_DeviceState_SetFVF(MDL_D3D9_WorkVertexFVF(list->Mesh->UVSetCount));
    // With fewer than three indices or no vertices, the state is still set but nothing is drawn.
    if (list->IndexCount < 3 || list->VertexCount <= 0) return;
    // The triangle count is the index count divided by three, so 10 indices draw 3 triangles and
    // leave the last index unused; indices are 16-bit.
    Direct3DDevice9_DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, (UINT)list->VertexCount,
                                           (UINT)(list->IndexCount / 3), list->Indices, D3DFMT_INDEX16,
                                           list->D3D9WorkVertices, list->WorkVertexStride);
}

// Material base types 1 and 2 count as toon: they get software vertex lighting on the
// fixed-function path and are the only meshes with outlines.
bool IsToon(const MODEL_MESH *mesh) {
    return mesh->Material->BaseData->Type == 1 || mesh->Material->BaseData->Type == 2;
}

void DrawRigidFixedFunction(MESH_DRAW &d, MODELBASE_TRIANGLE_LIST *list,
                            const MODEL_TRIANGLE_LIST *instance) {
    MODEL_FRAME *frame = d.Mesh->Frame;
    SetFrameWorld(frame);
    PrepareFixedFunction(d);
    // The work array is built on first use; if building fails, the list is not drawn.
    if (!list->D3D9WorkVertices && !MDL_D3D9_BuildVertexWorkArray(list)) return;
    // For a shape-deformed instance, the first 12 bytes (the position) of each 32-byte aligned
    // record overwrite the work position, while the work normals stay as they were.
    if (list->Mesh->UseShape && instance->InstancePositionNormals) {
        const uint8_t *records = Aligned(instance->InstancePositionNormals);
        auto *work = (uint8_t *)list->D3D9WorkVertices;
        for (int i = 0; i < list->VertexCount; i++)
            std::memcpy(work + (size_t)i * list->WorkVertexStride, records + 32 * (size_t)i, 12);
    }
    // Toon lighting gets the frame's world matrix and whether that matrix scales, as
    // MDL_D3D9_MatrixScales reports it.
    if (IsToon(d.Mesh))
        MDL_D3D9_ComputeVertexLighting(
            list, MDL_D3D9_MatrixScales(&frame->LocalWorldMatrix, GRAPHICS.ModelMatrixDoublePrecision),
            &frame->LocalWorldMatrix44, d.Mesh->Material);
    DrawFromWorkArray(list);
}

// The blended matrix of up to `count` {bone, weight} pairs, in the
// precision T of the bone matrices M; a first weight of exactly 1 is that
// bone alone, zero weights are skipped.
template <typename M, typename T>
void Blend(const void *const *table, const int *bones, const float *weights, int count, T out[3][4]) {
    const M &first = *(const M *)table[bones[0]];
    // An exact weight of 1 copies the first bone and ignores the rest, even when other weights are
    // not zero.
    if (weights[0] == 1.0f) {
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 4; c++)
                out[r][c] = (T)first.m[r][c];
        return;
    }
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 4; c++)
            out[r][c] = (T)weights[0] * (T)first.m[r][c];
    // The first negative bone index ends the list. Indices read from bytes are never negative, so
    // the four- and eight-bone layouts use all their slots.
    for (int k = 1; k < count; k++) {
        if (bones[k] < 0) break;
        if (weights[k] == 0.0f) continue;
        const M &b = *(const M *)table[bones[k]];
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 4; c++)
                out[r][c] += (T)weights[k] * (T)b.m[r][c];
    }
}

// The position gets the translation column and the normal does not. The normal is not
// renormalized, so its length carries the blended matrix's scale.
template <typename T> void Apply(const T m[3][4], const float *p, const float *n, float *out) {
    for (int r = 0; r < 3; r++) {
        out[r] = (float)(m[r][0] * p[0] + m[r][1] * p[1] + m[r][2] * p[2] + m[r][3]);
        out[3 + r] = (float)(m[r][0] * n[0] + m[r][1] * n[1] + m[r][2] * n[2]);
    }
}

template <typename M, typename T>
void SkinVertices(const MODELBASE_TRIANGLE_LIST *list, const uint8_t *records, const void *const *table,
                  int tableSize) {
    auto *work = (uint8_t *)list->D3D9WorkVertices;
    for (int i = 0; i < list->VertexCount; i++) {
        float p[3], n[3], weights[8];
        int bones[8];
        int count;
        switch (list->VertexType) {
        // A 48-byte record: four weights at 0, the position at 16, the normal at 32, and four byte
        // bone indices at 44..47.
        case MODEL_VERTEX_SKIN4: {
            const uint8_t *r = records + 48 * (size_t)i;
            std::memcpy(weights, r, 16);
            std::memcpy(p, r + 16, 12);
            std::memcpy(n, r + 32, 12);
            for (int k = 0; k < 4; k++)
                bones[k] = r[44 + k];
            count = 4;
            break;
        }
        // A 64-byte record: eight weights at 0, the normal at 32, the position at 48, and byte
        // bone indices at 44..47 and 60..63.
        case MODEL_VERTEX_SKIN8: {
            const uint8_t *r = records + 64 * (size_t)i;
            std::memcpy(weights, r, 32);
            std::memcpy(n, r + 32, 12);
            std::memcpy(p, r + 48, 12);
            for (int k = 0; k < 4; k++)
                bones[k] = r[44 + k], bones[4 + k] = r[60 + k];
            count = 8;
            break;
        }
        // A list skinned here: records of PositionNormalStride bytes with the position at 0, the
        // normal at 16, then {int bone, float weight} pairs from 32. The pair count is clamped to
        // 1..8, so a MaxBoneWeights of 12 reads 8 pairs and 0 reads 1.
        default: {
            const uint8_t *r = records + (size_t)list->PositionNormalStride * i;
            std::memcpy(p, r, 12);
            std::memcpy(n, r + 16, 12);
            count = list->MaxBoneWeights < 1 ? 1 : list->MaxBoneWeights > 8 ? 8 : list->MaxBoneWeights;
            for (int k = 0; k < count; k++) {
                std::memcpy(&bones[k], r + 32 + 8 * k, 4);
                std::memcpy(&weights[k], r + 36 + 8 * k, 4);
            }
            break;
        }
        }
        // Validation keeps the indices inside the table; a damaged vertex
        // is left where it was rather than read out of bounds.
        bool inside = true;
        // The check stops at a -1 index, the same terminator Blend stops at.
        for (int k = 0; k < count && bones[k] != -1; k++)
            inside = inside && bones[k] >= 0 && bones[k] < tableSize;
        if (!inside || bones[0] < 0) continue;
        T m[3][4];
        Blend<M, T>(table, bones, weights, count, m);
        float out[6];
        Apply<T>(m, p, n, out);
        // Only the first 24 bytes are written (position, then normal); the colour and texture sets
        // of the work vertex keep their values.
        std::memcpy(work + (size_t)i * list->WorkVertexStride, out, sizeof out);
    }
}

// Blends the list's vertices into its work array with the bone table.
void SkinIntoWorkArray(MODELBASE_TRIANGLE_LIST *list, const MODEL_TRIANGLE_LIST *instance,
                       const void *const *table, int tableSize, bool doublePrecision) {
    // A shape-deformed instance is skinned from its own deformed records; otherwise the base
    // list's records are used. Both are read from their 16-byte-aligned start.
    const void *source = list->Mesh->UseShape && instance->InstancePositionNormals
                             ? instance->InstancePositionNormals
                             : list->PositionNormals;
    // With an empty table, nothing is blended and the work array keeps its current vertices.
    if (tableSize <= 0) return;
    // In double precision, the table is read as MATRIX_3X4_D and blended in doubles before the
    // result is narrowed to floats.
    if (doublePrecision)
        SkinVertices<MATRIX_3X4_D, double>(list, Aligned(source), table, tableSize);
    else
        SkinVertices<MATRIX_3X4, float>(list, Aligned(source), table, tableSize);
}

// Answers 1 as soon as any matrix in the table scales, and 0 for an empty table.
int RenormalizeOver(const void *const *table, int tableSize, bool doublePrecision) {
    for (int j = 0; j < tableSize; j++)
        if (MDL_D3D9_MatrixScales(table[j], doublePrecision)) return 1;
    return 0;
}

void DrawSkinnedFixedFunction(MESH_DRAW &d, MODELBASE_TRIANGLE_LIST *list,
                              const MODEL_TRIANGLE_LIST *instance) {
    MODEL_FRAME *frame = d.Mesh->Frame;
    PrepareFixedFunction(d);
    // Blended vertices are already in world space, so the device world matrix must be the
    // identity.
    SetIdentityWorld();
    if (!list->D3D9WorkVertices && !MDL_D3D9_BuildVertexWorkArray(list)) return;
    // The bone table: the palette of a four- or eight-bone list, the frame's
    // own bones for a list skinned here by design.
    const void *palette[MODEL_BONE_PALETTE_MAX];
    const void *const *table;
    int tableSize;
    // A list skinned here indexes the frame's whole bone set directly. A four- or eight-bone list
    // maps palette slot j to the frame bone list->Bones[j], clamped to MODEL_BONE_PALETTE_MAX.
    if (list->VertexType == MODEL_VERTEX_SKIN_CPU) {
        table = frame->BoneMatrices;
        tableSize = frame->BaseData->BoneCount;
    } else {
        tableSize = list->BoneCount < MODEL_BONE_PALETTE_MAX ? list->BoneCount : MODEL_BONE_PALETTE_MAX;
        for (int j = 0; j < tableSize; j++)
            palette[j] = frame->BoneMatrices[list->Bones[j]];
        table = palette;
    }
    const bool dp = GRAPHICS.ModelMatrixDoublePrecision != 0;
    SkinIntoWorkArray(list, instance, table, tableSize, dp);
    // No world matrix is passed to the lighting, since the vertices are already in world space.
    if (IsToon(d.Mesh))
        MDL_D3D9_ComputeVertexLighting(list, RenormalizeOver(table, tableSize, dp), nullptr,
                                       d.Mesh->Material);
    DrawFromWorkArray(list);
}

// The instances of a batched model without model shaders: one draw per
// instance, each with the instance's own matrices from BatchMatrices (a
// rigid list's frame matrix on the device, a skinned list's bones blended
// here). draw is called once the work array holds the instance.
template <typename Draw>
void ForEachBatchInstance(MESH_DRAW &d, MODELBASE_TRIANGLE_LIST *list, const MODEL_TRIANGLE_LIST *instance,
                          Draw draw) {
    MODEL_FRAME *frame = d.Mesh->Frame;
    const MODEL_HANDLE_DATA *model = frame->Model;
    const MODELBASE_HANDLE_DATA *base = model->BaseData;
    if (!model->BatchMatrices || model->BatchInstanceCount <= 0) return;
    if (!list->D3D9WorkVertices && !MDL_D3D9_BuildVertexWorkArray(list)) return;
    // Matrices per instance in BatchMatrices; instance k's block starts at k * block.
    const int block = base->BatchMatricesPerInstance;
    const size_t slotSize = GRAPHICS.ModelMatrixDoublePrecision ? sizeof(MATRIX_3X4_D) : sizeof(MATRIX_3X4);
    int slots[MODEL_BONE_PALETTE_MAX];
    const int bones = list->BoneCount < MODEL_BONE_PALETTE_MAX ? list->BoneCount : MODEL_BONE_PALETTE_MAX;
    // A bone's slot is the offset of its matrix inside model->Matrices divided by the slot size.
    // For example, a matrix 3 * sizeof(MATRIX_3X4) bytes in is slot 3, and the same slot is then
    // taken from each instance's block.
    for (int j = 0; j < bones; j++)
        slots[j] = (int)((size_t)((const uint8_t *)frame->BoneMatrices[list->Bones[j]] -
                                  (const uint8_t *)model->Matrices) /
                         slotSize);
    // The frame's own matrix sits at its index among the model's frames plus BatchFrameMatrixStart
    // in each block.
    const int frameSlot = (int)(frame - model->Frames) + base->BatchFrameMatrixStart;
    for (int k = 0; k < model->BatchInstanceCount; k++) {
        const MATRIX_3X4 *source = model->BatchMatrices + (size_t)k * block;
        if (list->VertexType == MODEL_VERTEX_RIGID) {
            MATRIX world;
            // Batch matrices are read in single precision here: the conversion passes 0 and the
            // skinning passes false, whatever GRAPHICS.ModelMatrixDoublePrecision says.
            ConvertMatrix3x4ToMatrix(&world, &source[frameSlot], 0);
            Graphics_SetWorldMatrixDirect(&world);
            MODELSYS.WorldMatrixIsIdentity = 0;
            draw(&world, MDL_D3D9_MatrixScales(&source[frameSlot], 0));
        } else {
            const void *table[MODEL_BONE_PALETTE_MAX];
            for (int j = 0; j < bones; j++)
                table[j] = &source[slots[j]];
            SetIdentityWorld();
            SkinIntoWorkArray(list, instance, table, bones, false);
            // A skinned instance has no world matrix to give, so the callback gets nullptr and the
            // scale test over the instance's bone table.
            draw(nullptr, RenormalizeOver(table, bones, false));
        }
    }
}

void DrawBatchedFixedFunction(MESH_DRAW &d, MODELBASE_TRIANGLE_LIST *list,
                              const MODEL_TRIANGLE_LIST *instance) {
    PrepareFixedFunction(d);
    ForEachBatchInstance(d, list, instance, [&](const MATRIX *world, int renormalize) {
        // Toon lighting is redone per instance, since each instance has its own world matrix or
        // blended vertices.
        if (IsToon(d.Mesh)) MDL_D3D9_ComputeVertexLighting(list, renormalize, world, d.Mesh->Material);
        DrawFromWorkArray(list);
    });
}

// ---- the shader path ----

bool BuffersUsable(const MODELBASE_TRIANGLE_LIST *list) {
    const MODELBASE_VERTEXBUFFER *r = list->VertexBuffer;
    // Both the vertex buffer and the index buffer must exist for the shader path.
    return r && r->Backend->VertexBuffer9 && r->Backend->IndexBuffer9;
}

void DrawIndexed(int baseVertex, int vertexCount, int startIndex, int triangles) {
    if (triangles <= 0 || vertexCount <= 0) return;
    // The minimum index is 0, and baseVertex shifts every index into the list's place in the bound
    // stream.
    D3D9DEV.Device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, baseVertex, 0, (UINT)vertexCount,
                                         (UINT)startIndex, (UINT)triangles);
}

void SendMatrices(const float *rows, int matrices) {
    // Three float4 rows per matrix from c94; for example, two matrices fill c94 to c99.
    Graphics_D3D9_ShaderConstant_Set(&D3D9SHADERCONST, 0, 0, kMatrixRegister, rows, 3 * matrices, 1);
}

// Once the view has been folded into the matrices sent, the device view must be the identity so it
// is not applied twice.
void IdentityView() {
    MATRIX identity;
    CreateIdentityMatrix(&identity);
    Graphics_D3D9_DeviceState_SetViewMatrix(&identity);
}

void RestoreView() {
    // Puts back the single-precision view that the rest of the drawing uses.
    Graphics_D3D9_DeviceState_SetViewMatrix(&GRAPHICS.ViewMatrixF);
}

// A matrix of the frame's precision, as the shader reads it: in double
// precision without a shadow map it is folded with the view in doubles
// (the device's view then the identity); answers whether it was.
bool NarrowedMatrix(const void *matrix, const MATRIX_3X4_D *view, float out[3][4]) {
    if (!GRAPHICS.ModelMatrixDoublePrecision) {
        // In single precision, the frame's matrix is already floats and is copied unchanged.
        std::memcpy(out, matrix, sizeof(MATRIX_3X4));
        return false;
    }
    MATRIX_3X4_D folded;
    const MATRIX_3X4_D *m = (const MATRIX_3X4_D *)matrix;
    // The matrix is multiplied with the view in doubles before narrowing, so large world
    // translations cancel out before the loss of precision.
    if (view) m = MultiplyMatrix3x4D(&folded, m, view);
    MATRIX_3X4 f;
    ConvertMatrix3x4DToF(&f, m);
    std::memcpy(out, f.m, sizeof f.m);
    return view != nullptr;
}

const MATRIX_3X4_D *FoldView(const MESH_DRAW &d, MATRIX_3X4_D *view) {
    // Returns nullptr (no folding) in single precision, or when a shadow map needs the view to
    // stay on the device. Otherwise it converts the double view into the caller's buffer.
    if (!GRAPHICS.ModelMatrixDoublePrecision || d.KeepView) return nullptr;
    return ConvertMatrixDToMatrix3x4D(view, &GRAPHICS.ViewMatrix);
}

// The frame's world matrix into c94-c96; true when the view was folded in.
bool SendWorld(const MESH_DRAW &d) {
    MATRIX_3X4_D view;
    float rows[3][4];
    const bool folded = NarrowedMatrix(&d.Mesh->Frame->LocalWorldMatrix, FoldView(d, &view), rows);
    SendMatrices(rows[0], 1);
    if (folded) IdentityView();
    return folded;
}

// The list's bone palette from c94; true when the view was folded in.
bool SendPalette(const MESH_DRAW &d, const MODELBASE_TRIANGLE_LIST *list) {
    const MODEL_FRAME *frame = d.Mesh->Frame;
    MATRIX_3X4_D view;
    const MATRIX_3X4_D *fold = FoldView(d, &view);
    float rows[MODEL_BONE_PALETTE_MAX][3][4];
    // The palette is clamped to MODEL_BONE_PALETTE_MAX; with no bones, nothing is sent, but the
    // view is still set to the identity if it was folded.
    const int count = list->BoneCount < MODEL_BONE_PALETTE_MAX ? list->BoneCount : MODEL_BONE_PALETTE_MAX;
    for (int j = 0; j < count; j++)
        NarrowedMatrix(frame->BoneMatrices[list->Bones[j]], fold, rows[j]);
    if (count > 0) SendMatrices(rows[0][0], count);
    if (fold) IdentityView();
    return fold != nullptr;
}

// Sets the shaders, the declaration, the stages (once per change of path),
// the vertex stream and the index buffer of a list; false (nothing drawn)
// when the shaders cannot be had. *baseVertex: where the list starts in the
// bound stream.
bool PrepareShaderList(MESH_DRAW &d, const MODELBASE_TRIANGLE_LIST *list, const MODEL_TRIANGLE_LIST *instance,
                       int vertexKey, int perPixelVertexKey, int pixelKey, int perPixelPixelKey, bool outline,
                       StagePath *stages, int *baseVertex) {
    // Without usable buffers or with shaders off, the caller falls back to the fixed-function
    // path.
    if (!BuffersUsable(list) || !GRAPHICS.UseShaders) return false;
    // The user's shaders hold their stages; the model shaders fill the
    // others. A user shader that cannot be set sends the list to the
    // fixed-function path.
    bool userVertex = false, userPixel = false;
    if (MODELSYS.UseUserShader) {
        if (GRAPHICS.UserVertexShader > 0) {
            if (Graphics_D3D9_DeviceState_SetVertexShaderToHandle(GRAPHICS.UserVertexShader) < 0)
                return false;
            userVertex = true;
        }
        if (GRAPHICS.UserPixelShader > 0) {
            if (Graphics_D3D9_DeviceState_SetPixelShaderToHandle(GRAPHICS.UserPixelShader) < 0) return false;
            userPixel = true;
        }
    }
    // A key of -1 leaves that stage to the user shader already set; the per-pixel keys are passed
    // either way.
    if (!MDL_D3D9_ShaderSetup(userVertex ? -1 : vertexKey, perPixelVertexKey, userPixel ? -1 : pixelKey,
                              perPixelPixelKey))
        return false;
    // The outline uses the blend-info stage set-up and the surface uses the material textures;
    // each runs only when the stages were last set for the other path.
    if (*stages != kStagesShader) {
        if (outline)
            MDL_D3D9_SetupStageBlendInfo(&d.Info, d.Mesh, 1);
        else
            MDL_D3D9_SetupMaterialTextureStages(&d.Info, d.Mesh, 1, d.UseSpecular);
        *stages = kStagesShader;
    }
    // The vertex key carries the tangent flag in key/160 mod 2 and the skin kind in key/320 mod 3.
    // For example, the outline key 7680 gives 0 and 0, and with the four-bone offset (8000) it
    // gives skin 1.
    const int tangent = vertexKey / 160 % 2, skin = vertexKey / 320 % 3;
    // Only the sets the layout has: a declaration naming more would read
    // past the vertex.
    int sets = outline ? 1 : d.Mesh->Material->BaseData->DiffuseTextureCount >= 2 ? 2 : 1;
    if (sets > list->Mesh->UVSetCount) sets = list->Mesh->UVSetCount;
    // Declarations are grouped nine per skin and tangent pair; skin 1, no tangent and 2 sets
    // select entry 11.
    Graphics_D3D9_DeviceState_SetVertexDeclaration(D3D9DECL.Model[(skin + 3 * tangent) * 9 + sets]);
    const MODELBASE_VERTEXBUFFER *record = list->VertexBuffer;
    // An instance with its own vertex buffer (the first pointer in VertexData) is drawn from it
    // starting at vertex 0. Otherwise the shared buffer is used from the list's VertexStart. The
    // stride comes from the shared record in both cases.
    IDirect3DVertexBuffer9 *own =
        instance->VertexData ? *(IDirect3DVertexBuffer9 *const *)instance->VertexData : nullptr;
    Graphics_D3D9_DeviceState_SetVertexBuffer(own ? own : record->Backend->VertexBuffer9,
                                              record->VertexStride);
    *baseVertex = own ? 0 : list->VertexStart;
    Graphics_D3D9_DeviceState_SetIndexBuffer(record->Backend->IndexBuffer9);
    return true;
}

// The batched instances of the model, up to the list's copies per draw,
// each copy with its own matrices from BatchMatrices.
void DrawBatches(const MESH_DRAW &d, const MODELBASE_TRIANGLE_LIST *list, int baseVertex, int startIndex,
                 int indexCount) {
    const MODEL_FRAME *frame = d.Mesh->Frame;
    const MODEL_HANDLE_DATA *model = frame->Model;
    const MODELBASE_HANDLE_DATA *base = model->BaseData;
    if (!model->BatchMatrices || model->BatchInstanceCount <= 0) return;
    const bool rigid = list->VertexType == MODEL_VERTEX_RIGID;
    const int block = base->BatchMatricesPerInstance;
    const MATRIX_3X4 *source = model->BatchMatrices;
    // For a rigid list, the source is moved to the frame's slot, so stepping by block reaches the
    // same matrix in each instance.
    if (rigid) source += (frame - model->Frames) + base->BatchFrameMatrixStart;
    const size_t slotSize = GRAPHICS.ModelMatrixDoublePrecision ? sizeof(MATRIX_3X4_D) : sizeof(MATRIX_3X4);
    int slots[MODEL_BONE_PALETTE_MAX];
    // A rigid copy takes one matrix and a skinned copy takes the list's whole palette.
    const int bones = rigid ? 1 : list->BoneCount;
    for (int j = 0; !rigid && j < bones; j++)
        slots[j] = (int)((size_t)((const uint8_t *)frame->BoneMatrices[list->Bones[j]] -
                                  (const uint8_t *)model->Matrices) /
                         slotSize);
    // The palette holds 54 matrices: a batch never asks for more.
    int perDraw = list->BatchCopyCount;
    // With 8 bones and a palette of 54, at most 6 copies fit in one draw, however many copies the
    // list holds.
    if (bones > 0 && perDraw * bones > MODEL_BONE_PALETTE_MAX) perDraw = MODEL_BONE_PALETTE_MAX / bones;
    if (perDraw <= 0 || bones <= 0) return;
    MATRIX_3X4 palette[MODEL_BONE_PALETTE_MAX];
    // Instances are drawn in groups of perDraw; for example, 14 instances at 6 per draw make draws
    // of 6, 6 and 2.
    for (int remaining = model->BatchInstanceCount; remaining > 0;) {
        const int n = remaining < perDraw ? remaining : perDraw;
        for (int k = 0; k < n; k++) {
            const MATRIX_3X4 *instance = source + (size_t)k * block;
            if (rigid)
                palette[k] = *instance;
            else
                for (int j = 0; j < bones; j++)
                    palette[k * bones + j] = instance[slots[j]];
        }
        SendMatrices(palette[0].m[0], n * bones);
        // Vertex and triangle counts are scaled by n, so one call covers n copies laid one after
        // another from startIndex; copy k reads its matrices from palette entry k * bones.
        DrawIndexed(baseVertex, n * list->VertexCount, startIndex, n * (indexCount / 3));
        source += (size_t)n * block;
        remaining -= n;
    }
}

// Draws one list of the surface pass on the shader path; false when it
// must go to the fixed-function path instead.
bool DrawShaderList(MESH_DRAW &d, const MODELBASE_TRIANGLE_LIST *list, const MODEL_TRIANGLE_LIST *instance) {
    const bool batched = d.Mesh->Frame->Model->BaseData->UseInstanceBatching != 0;
    int vk = d.VertexKey, ppvk = d.PerPixelVertexKey;
    // The eight-bone shaders add 640 to the key (skin kind 2). Four-bone lists, and every list of
    // a batched model, add 320 (kind 1), so batched rigid lists also read their matrices from the
    // palette.
    if (list->VertexType == MODEL_VERTEX_SKIN8)
        vk += 640, ppvk += 16;
    else if (list->VertexType == MODEL_VERTEX_SKIN4 || batched)
        vk += 320, ppvk += 8;
    int baseVertex;
    if (!PrepareShaderList(d, list, instance, vk, ppvk, d.PixelKey, d.PerPixelPixelKey, false, &d.Stages,
                           &baseVertex))
        return false;
    if (batched) {
        DrawBatches(d, list, baseVertex, list->IndexStart, list->IndexCount);
        return true;
    }
    // A rigid list sends one world matrix and a skinned list sends its palette; if the view was
    // folded in, it is put back after the draw.
    const bool folded = list->VertexType == MODEL_VERTEX_RIGID ? SendWorld(d) : SendPalette(d, list);
    DrawIndexed(baseVertex, list->VertexCount, list->IndexStart, list->IndexCount / 3);
    if (folded) RestoreView();
    return true;
}

// The outline of one list on the shader path; false when it must be drawn
// on the fixed-function path instead.
bool DrawShaderOutline(MESH_DRAW &d, const MODELBASE_TRIANGLE_LIST *list, const MODEL_TRIANGLE_LIST *instance,
                       StagePath *stages) {
    const bool batched = d.Mesh->Frame->Model->BaseData->UseInstanceBatching != 0;
    // The outline vertex key is 40 times (192 plus the fog vertex mode when fog is on); for
    // example, fog mode 2 gives 7760. Outline pixel keys are 0.
    int vk = 40 * (192 + (D3D9STATE.FogEnable ? (D3D9STATE.FogVertexMode & 3) : 0)), ppvk = 0;
    if (list->VertexType == MODEL_VERTEX_SKIN8)
        vk += 640, ppvk = 16;
    else if (list->VertexType == MODEL_VERTEX_SKIN4 || batched)
        vk += 320, ppvk = 8;
    int baseVertex;
    if (!PrepareShaderList(d, list, instance, vk, ppvk, 0, 0, true, stages, &baseVertex)) return false;
    if (batched) {
        DrawBatches(d, list, baseVertex, list->OutlineIndexStart, list->OutlineIndexCount);
        return true;
    }
    const bool folded = list->VertexType == MODEL_VERTEX_RIGID ? SendWorld(d) : SendPalette(d, list);
    DrawIndexed(baseVertex, list->VertexCount, list->OutlineIndexStart, list->OutlineIndexCount / 3);
    if (folded) RestoreView();
    return true;
}

// Projects the frame origin and a point OutlineWidth away along the view's first column, and
// measures their horizontal distance on screen. When that falls below the minimum, the width is
// scaled up to reach it.
float OutlineWidth(const MODEL_MESH *mesh) {
    const MODEL_MATERIAL *m = mesh->Material;
    const MODEL_FRAME *frame = mesh->Frame;
    double x, y, z;
    if (GRAPHICS.ModelMatrixDoublePrecision)
        x = frame->LocalWorldMatrix.D.m[0][3], y = frame->LocalWorldMatrix.D.m[1][3],
        z = frame->LocalWorldMatrix.D.m[2][3];
    else
        x = frame->LocalWorldMatrix.F.m[0][3], y = frame->LocalWorldMatrix.F.m[1][3],
        z = frame->LocalWorldMatrix.F.m[2][3];
    const MATRIX_D &view = GRAPHICS.ViewMatrix;
    const double w = m->OutlineWidth;
    VECTOR_D a, b;
    TransformWorldToScreenD(&a, x, y, z);
    TransformWorldToScreenD(&b, x + w * view.m[0][0], y + w * view.m[1][0], z + w * view.m[2][0]);
    const double distance = std::fabs(a.x - b.x);
    double minimum = m->OutlineMinWidth;
    // An unset minimum (below 1e-7) defaults to 1.125.
    if (minimum < 1e-7) minimum = 1.125;
    // A width already at or above the minimum is kept; the negated test also keeps it when the
    // distance is not a number.
    if (!(minimum > distance)) return m->OutlineWidth;
    // A near-zero screen distance multiplies the width by 10,000,000 instead of dividing by it.
    if (distance < 1e-8) return m->OutlineWidth * 10000000.0f;
    // For example, a width of 0.5 that projects to 0.75 with a minimum of 1.125 becomes 0.5 * 1.5
    // = 0.75.
    return (float)(minimum / distance) * m->OutlineWidth;
}

void RestoreLighting() {
    // Device lighting is set back from the global flag after the outline pass.
    Graphics_D3D9_DeviceState_SetLighting(GRAPHICS.Light.LightingDisabled == 0 ? 1 : 0);
}

// The outline vertices pushed out from the work vertices, drawn.
void DrawOutlineVertices(const MESH_DRAW &d, const MODELBASE_TRIANGLE_LIST *list, float width,
                         const MATRIX *world) {
    const float *c = d.Mesh->Material->OutlineColor;
    // Opaque, with each channel multiplied by 255, truncated and masked; 0.5 gives 127.
    const uint32_t color = 0xFF000000u | (uint32_t)((int)(c[0] * 255.0f) & 0xFF) << 16 |
                           (uint32_t)((int)(c[1] * 255.0f) & 0xFF) << 8 |
                           (uint32_t)((int)(c[2] * 255.0f) & 0xFF);
    const auto *work = (const uint8_t *)list->D3D9WorkVertices;
    // Outline vertices are 16-byte records from the aligned start: a 12-byte position, then the
    // colour.
    auto *out = (uint8_t *)Aligned(list->D3D9OutlineVertices);
    for (int i = 0; i < list->VertexCount; i++) {
        float w[6];
        std::memcpy(w, work + (size_t)i * list->WorkVertexStride, sizeof w);
        // The width is in world units: a local-space push is shortened by
        // as much as the world matrix lengthens the normal.
        float push = width;
        if (world) {
            const float *n = w + 3;
            float t[3];
            for (int c = 0; c < 3; c++)
                t[c] = n[0] * world->m[0][c] + n[1] * world->m[1][c] + n[2] * world->m[2][c];
            const float nn = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            const float tt = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
            // For example, with a world matrix that doubles lengths and a unit normal, tt is 2 and
            // the local push is width / 2, which the matrix stretches back to width.
            if (nn > 1e-7f && tt > 1e-7f) push = width * nn / tt;
        } else {
            // Skinned normals carry the bones' scale: the push is along
            // their direction only.
            const float *n = w + 3;
            const float nn = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            if (nn > 1e-7f) push = width / nn;
        }
        const float o[3] = {w[0] + w[3] * push, w[1] + w[4] * push, w[2] + w[5] * push};
        std::memcpy(out + 16 * (size_t)i, o, sizeof o);
        std::memcpy(out + 16 * (size_t)i + 12, &color, 4);
    }
    // As with the surface work array, everything is unbound so the draw reads the outline records
    // from memory through the position-and-colour FVF.
    Graphics_D3D9_DeviceState_SetVertexShader(nullptr, 0);
    Graphics_D3D9_DeviceState_SetPixelShader(nullptr, 0);
    Graphics_D3D9_DeviceState_SetIndexBuffer(nullptr);
    Graphics_D3D9_DeviceState_SetVertexBuffer(nullptr, 0);
    Graphics_D3D9_DeviceState_SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    if (list->OutlineIndexCount < 3 || list->VertexCount <= 0) return;
    Direct3DDevice9_DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, (UINT)list->VertexCount,
                                           (UINT)(list->OutlineIndexCount / 3), list->OutlineIndices,
                                           D3DFMT_INDEX16, out, 16);
}

void DrawOutlineFixedFunction(MESH_DRAW &d, MODELBASE_TRIANGLE_LIST *list,
                              const MODEL_TRIANGLE_LIST *instance, float width, StagePath *stages) {
    // CPU-skinned lists of a batched model are drawn once, as ordinary skinned lists.
    const bool batched =
        d.Mesh->Frame->Model->BaseData->UseInstanceBatching != 0 && list->VertexType != MODEL_VERTEX_SKIN_CPU;
    // Batched instances set their own world matrix in ForEachBatchInstance.
    if (batched) {
    } else if (list->VertexType == MODEL_VERTEX_RIGID) {
        SetFrameWorld(d.Mesh->Frame);
    } else {
        SetIdentityWorld();
    }
    if (*stages != kStagesFixed) {
        MDL_D3D9_SetupStageBlendInfo(&d.Info, d.Mesh, 0);
        *stages = kStagesFixed;
    }
    Graphics_D3D9_DeviceState_ResetVertexShader(0);
    Graphics_D3D9_DeviceState_ResetPixelShader(0);
    // Both the work array and the outline array are built on first use; a failure skips the list.
    if (!list->D3D9WorkVertices && !MDL_D3D9_BuildVertexWorkArray(list)) return;
    if (!list->D3D9OutlineVertices && !MDL_D3D9_BuildOutlineVertexArray(list)) return;
    if (batched)
        ForEachBatchInstance(d, list, instance,
                             [&](const MATRIX *world, int) { DrawOutlineVertices(d, list, width, world); });
    else
        DrawOutlineVertices(d, list, width,
                            list->VertexType == MODEL_VERTEX_RIGID ? &d.Mesh->Frame->LocalWorldMatrix44
                                                                   : nullptr);
}

void OutlinePass(MESH_DRAW &d, int selector) {
    MODEL_MESH *mesh = d.Mesh;
    const MODEL_HANDLE_DATA *model = mesh->Frame->Model;
    // With user shaders, NoOutlineWithUserShader decides instead of NoOutline.
    const bool on = MODELSYS.UseUserShader ? model->NoOutlineWithUserShader == 0 : model->NoOutline == 0;
    if (!on || !IsToon(mesh)) return;
    const MODEL_MATERIAL *m = mesh->Material;
    // With both widths negligible, nothing is drawn but lighting is still restored, as at the end
    // of a drawn pass.
    if (!(m->OutlineWidth > 1e-6f || m->OutlineMinWidth > 1e-6f)) {
        RestoreLighting();
        return;
    }
    const float width = OutlineWidth(mesh);
    MDL_D3D9_SetupOutlineRenderState(&d.Info, mesh, width);
    // The outline keeps its own stage tracking, starting at none, apart from the surface pass's
    // d.Stages.
    StagePath stages = kStagesNone;
    MODELBASE_MESH *base = mesh->BaseData;
    for (int i = 0; i < base->TriangleListCount; i++) {
        // A selector of -1 draws every list; otherwise, only the list with that index is drawn.
        if (selector >= 0 && selector != i) continue;
        MODELBASE_TRIANGLE_LIST *list = &base->TriangleLists[i];
        // Lists without outline indices, and vertex types beyond MODEL_VERTEX_SKIN_CPU, get no
        // outline.
        if (list->OutlineIndexCount == 0 || list->VertexType > MODEL_VERTEX_SKIN_CPU) continue;
        // CPU-skinned lists go straight to the fixed-function outline; others fall back to it only
        // when the shader path declines.
        if (list->VertexType != MODEL_VERTEX_SKIN_CPU &&
            DrawShaderOutline(d, list, &mesh->TriangleLists[i], &stages))
            continue;
        DrawOutlineFixedFunction(d, list, &mesh->TriangleLists[i], width, &stages);
    }
    RestoreLighting();
}

int EndModelDraw() {
    return 0;
}

int Terminate() {
    // Returns what MDL_D3D9_FreeShaderCode returns.
    return MDL_D3D9_FreeShaderCode();
}

} // namespace

int MDL_D3D9_WorkVertexStride(int uvSetCount) {
    // Each texture set takes 16 bytes, on top of 64 bytes for the rest of the work vertex. For
    // example, 2 sets give 96 bytes, and 0 is treated as 1 (80 bytes).
    return 16 * ((uvSetCount < 1 ? 1 : uvSetCount) + 4);
}

uint32_t MDL_D3D9_WorkVertexFVF(int uvSetCount) {
    // Two texture sets beyond the UV sets (clamped to 1..6), so 3..8 in all.
    const uint32_t sets = (uint32_t)(uvSetCount < 1 ? 1 : uvSetCount > 6 ? 6 : uvSetCount) + 2;
    uint32_t fvf =
        D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | sets << D3DFVF_TEXCOUNT_SHIFT;
    // Format 2 in each set's two bits makes it four floats (16 bytes). With 32 bytes of position,
    // normal and two colours, 2 UV sets give 32 + 4 * 16 = 96, the same as
    // MDL_D3D9_WorkVertexStride.
    for (uint32_t k = 0; k < sets; k++)
        fvf |= 2u << (16 + 2 * k);
    return fvf;
}

int MDL_D3D9_BeginModelDraw(MODEL_HANDLE_DATA *model) {
    Graphics_D3D9_ShaderConstant_SetUseSets(&D3D9SHADERCONST,
                                            MODELSYS.UseUserShader && GRAPHICS.UseShaders ? 13u : 5u);
    // The mask's draw area is begun once and marked pending so later model draws do not begin it
    // again.
    if (MASK.ActiveFlag && !MASK.PendingAreaFlag) {
        Mask_BeginDrawArea(GRAPHICS.DrawArea);
        MASK.PendingAreaFlag = 1;
    }
    // Pending drawing is flushed before the light and device state it would depend on is changed.
    Graphics_FlushPendingDraw();
    Graphics_Light_RefreshHardware();
    // The front end sends its global ambient with its own 3D draws only: the
    // lighting of the meshes (the device's and the software one) needs it now.
    {
        const COLOR_F &a = GRAPHICS.GlobalAmbient;
        auto channel = [](float v) { return (DWORD)(v <= 0 ? 0 : v >= 1 ? 255 : (int)(v * 255.0f + 0.5f)); };
        Graphics_D3D9_DeviceState_SetAmbientLightColor(channel(a.a) << 24 | channel(a.r) << 16 |
                                                       channel(a.g) << 8 | channel(a.b));
    }
    // Cleared so the first skinned list of the model sets the identity world matrix on the device.
    MODELSYS.WorldMatrixIsIdentity = 0;
    Graphics_D3D9_BeginScene();
    Graphics_D3D9_DeviceState_SetZEnable(model->ZEnable);
    Graphics_D3D9_DeviceState_SetZWriteEnable(model->ZWriteEnable);
    Graphics_D3D9_DeviceState_SetZFunc(model->ZFunc);
    Graphics_D3D9_DeviceState_SetDepthBias(model->DepthBias);
    Graphics_D3D9_DeviceState_SetShadeMode(D3DSHADE_GOURAUD);
    Graphics_ApplyFogEnable();
    for (int sampler = 0; sampler < 3; sampler++)
        Graphics_D3D9_DeviceState_SetMaxAnisotropy(model->MaxAnisotropy, sampler);
    Graphics_D3D9_DeviceState_SetFillMode(model->WireFrame ? D3DFILL_WIREFRAME : D3DFILL_SOLID);
    D3D9STATE.FilterMode = 3;
    D3D9DRAW.AlphaTestMode = -1;
    D3D9DRAW.AlphaTestRef = 0;
    // The alpha-test record is reset and flagged as changed, so the next draw-setting pass
    // reapplies it.
    D3D9DRAW.SettingsChanged = 1;
    // The premultiplied-alpha flag goes in the first component of constant 22 of set 3, the other
    // three components being zero.
    const float premultiplied[4] = {model->UsePremultipliedAlpha ? 1.0f : 0.0f, 0, 0, 0};
    Graphics_D3D9_ShaderConstant_Set(&D3D9SHADERCONST, 3, 0, 22, premultiplied, 1, 1);
    return 0;
}

int MDL_D3D9_DrawMesh(MODEL_MESH *mesh, int triangleList) {
    // Answers -1 without a valid device and 0 in every other case, drawn or not.
    if (!Graphics_Hardware_IsDeviceValid()) return -1;
    MESH_DRAW d;
    std::memset(&d, 0, sizeof d);
    d.Mesh = mesh;
    d.Stages = kStagesNone;
    bool shadowMap = false;
    // Only the first three shadow-map slots are checked, or fewer if fewer exist.
    for (int k = 0; k < 3 && k < GRAPHICS_MAX_SHADOWMAP_SLOTS; k++)
        shadowMap = shadowMap || GRAPHICS.ShadowMapSlot[k] != 0;
    d.KeepView = GRAPHICS.ModelMatrixDoublePrecision && shadowMap;
    d.VertexKey = D3D9MODELKEYS.VertexKey, d.PixelKey = D3D9MODELKEYS.PixelKey;
    d.PerPixelVertexKey = D3D9MODELKEYS.PerPixelVertexKey,
    d.PerPixelPixelKey = D3D9MODELKEYS.PerPixelPixelKey;
    // The material set-up adjusts the keys and fills the blend record and specular flag; when it
    // refuses, the whole mesh is skipped, outline included.
    if (!MDL_D3D9_SetupMaterialRenderState(&d.VertexKey, &d.PixelKey, &d.PerPixelVertexKey,
                                           &d.PerPixelPixelKey, &d.Info, mesh, &d.UseSpecular))
        return 0;
    const MODEL_HANDLE_DATA *model = mesh->Frame->Model;
    MODELBASE_MESH *base = mesh->BaseData;
    // SkipNormalPass leaves out only the surface pass; the outline pass below still runs.
    if (!model->SkipNormalPass) {
        for (int i = 0; i < base->TriangleListCount; i++) {
            if (triangleList >= 0 && triangleList != i) continue;
            MODELBASE_TRIANGLE_LIST *list = &base->TriangleLists[i];
            const MODEL_TRIANGLE_LIST *instance = &mesh->TriangleLists[i];
            // Rigid, four- and eight-bone lists try the shader path first, and fall through when
            // it declines.
            if (list->VertexType < MODEL_VERTEX_SKIN_CPU && DrawShaderList(d, list, instance)) continue;
            // A batched model's lists then draw each instance with its own matrices through the
            // work array.
            if (model->BaseData->UseInstanceBatching && list->VertexType < MODEL_VERTEX_SKIN_CPU) {
                DrawBatchedFixedFunction(d, list, instance);
                continue;
            }
            switch (list->VertexType) {
            case MODEL_VERTEX_RIGID:
                DrawRigidFixedFunction(d, list, instance);
                break;
            case MODEL_VERTEX_SKIN4:
            case MODEL_VERTEX_SKIN8:
            case MODEL_VERTEX_SKIN_CPU:
                DrawSkinnedFixedFunction(d, list, instance);
                break;
            // Unknown vertex types draw nothing.
            default:
                break;
            }
        }
    }
    OutlinePass(d, triangleList);
    return 0;
}

int MDL_D3D9_ReleaseTriangleList(MODELBASE_TRIANGLE_LIST *list) {
    DR_FREE(list->D3D9WorkVertices);
    DR_FREE(list->D3D9OutlineVertices);
    // The pointers are cleared so the next draw rebuilds both arrays on demand.
    list->D3D9WorkVertices = nullptr;
    list->D3D9OutlineVertices = nullptr;
    return 0;
}

// The entries follow the order of MODEL_HARDWARE_FUNCTIONS, so their positions decide which hook
// each function serves.
const MODEL_HARDWARE_FUNCTIONS MDL_D3D9_Functions = {
    MDL_D3D9_RefreshShapeVertices,
    MDL_D3D9_BeginModelDraw,
    MDL_D3D9_DrawMesh,
    EndModelDraw,
    MDL_D3D9_CreateVertexBuffers,
    MDL_D3D9_ReleaseModelBaseVertexBuffers,
    MDL_D3D9_ReleaseModelVertexBuffers,
    nullptr, // nothing of a base's own to end
    MDL_D3D9_ReleaseTriangleList,
    Terminate,
    MDL_D3D9_CreateInstanceVertexBuffers,
};
