// The matrices of a Direct3D 11 model draw: the frame's world matrix and the
// list's bone palette in the vertex constant buffers (folded with the view
// matrix in doubles far from the origin), and the skinning on the processor
// of lists with more bones than the palette takes.
#include <cstring>

#include "core/matrix.h"
#include "core/memory.h"
#include "d3d11/d3d11_device_state.h"
#include "d3d11/d3d11_entry.h"
#include "d3d11/d3d11_interface.h"
#include "graphics/graphics.h"
#include "graphics/graphics_hardware.h"
#include "d3d11/d3d11_model_entry.h"

namespace {

// The model constant buffer's CPU copy, seen as float4 rows with three rows per bone. It is null
// when the buffer does not exist, and callers then do nothing.
float (*PaletteRows())[4] {
    D3D11_CONSTANT_BUFFER *b = D3D11_CBUFFERS.Standard[D3D11_CBUFFER_MODEL];
    return b ? (float(*)[4])b->Data : nullptr;
}

D3D11_BASE_CONSTANTS *BaseConstants() {
    D3D11_CONSTANT_BUFFER *b = D3D11_CBUFFERS.Standard[D3D11_CBUFFER_BASE];
    return b ? (D3D11_BASE_CONSTANTS *)b->Data : nullptr;
}

void MarkChanged(D3D11_STANDARD_CBUFFER which) {
    // A missing buffer is skipped silently.
    if (D3D11_CBUFFERS.Standard[which]) D3D11_CBUFFERS.Standard[which]->Changed = 1;
}

// Rounds each double of the 3x4 matrix to float into three consecutive rows.
void Narrow(float (*rows)[4], const MATRIX_3X4_D &m) {
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 4; c++)
            rows[r][c] = (float)m.m[r][c];
}

// The front end's view matrix in the compact form, in doubles.
MATRIX_3X4_D ViewCompact() {
    MATRIX_3X4_D v;
    ConvertMatrixDToMatrix3x4D(&v, &GRAPHICS.ViewMatrix);
    return v;
}

// After the view has been folded into the world or bone matrices, the device view becomes the
// identity so that it is not applied a second time.
void SetIdentityView() {
    MATRIX identity;
    std::memset(&identity, 0, sizeof identity);
    for (int i = 0; i < 4; i++)
        identity.m[i][i] = 1.0f;
    Graphics_D3D11_SetViewMatrix(&identity);
}

// One vertex skinned from its position record r (normal at 16, pairs at 32)
// with the position at source: position and normal into out, in the
// precision T of the bone matrices M.
template <typename M, typename T>
void SkinOne(void *const *bones, int maxWeights, const uint8_t *r, const float *source, float out[6]) {
    // The record holds the position at 0, which is used when no instance positions exist, and the
    // normal at 16. From 32 on come 8-byte pairs of an int bone and a float weight, read with
    // memcpy.
    const float *normal = (const float *)(r + 16);
    const uint8_t *pairs = r + 32;
    // m accumulates the weighted sum of the bone matrices. For example, weights 0.25 on A and 0.75
    // on B give 0.25A + 0.75B.
    T m[3][4] = {};
    auto add = [&](int bone, T w) {
        // The bone index addresses frame->BoneMatrices directly, not through the list's palette.
        const M &b = *(const M *)bones[bone];
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 4; j++)
                m[i][j] += w * (T)b.m[i][j];
    };
    int bone;
    float weight;
    std::memcpy(&bone, pairs, 4);
    std::memcpy(&weight, pairs + 4, 4);
    add(bone, (T)weight);
    // A first weight of exactly 1 is the bone alone.
    if (weight != 1.0f) {
        for (int k = 1; k < maxWeights; k++) {
            std::memcpy(&bone, pairs + 8 * k, 4);
            std::memcpy(&weight, pairs + 8 * k + 4, 4);
            // A bone of -1 ends the pairs early, and a zero weight is skipped without ending them.
            // Reading never passes maxWeights pairs.
            if (bone == -1) break;
            if (weight == 0.0f) continue;
            add(bone, (T)weight);
        }
    }
    const T p[3] = {source[0], source[1], source[2]}, n[3] = {normal[0], normal[1], normal[2]};
    // Positions take the translation column, while normals use only the 3x3 part and are not
    // renormalised.
    for (int k = 0; k < 3; k++) {
        out[k] = (float)(m[k][0] * p[0] + m[k][1] * p[1] + m[k][2] * p[2] + m[k][3]);
        out[3 + k] = (float)(m[k][0] * n[0] + m[k][1] * n[1] + m[k][2] * n[2]);
    }
}

} // namespace

// Treats each 3x4 as an affine matrix with an implied last row of 0 0 0 1 and returns second times
// first, so first is applied before second. The temporary r lets out alias either input.
MATRIX_3X4_D *MultiplyMatrix3x4D(MATRIX_3X4_D *out, const MATRIX_3X4_D *first, const MATRIX_3X4_D *second) {
    MATRIX_3X4_D r;
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 4; j++) {
            double v = second->m[i][0] * first->m[0][j] + second->m[i][1] * first->m[1][j] +
                       second->m[i][2] * first->m[2][j];
            r.m[i][j] = j == 3 ? v + second->m[i][3] : v;
        }
    }
    *out = r;
    return out;
}

// With single precision the float matrix is copied, and with keepView the double matrix is only
// narrowed. Otherwise world and view are combined in doubles before rounding, so large
// translations cancel before any float precision is lost.
void MDL_D3D11_SetupFrameWorldMatrix(const MODEL_LOCAL_WORLD_MATRIX *matrix, int keepView) {
    D3D11_BASE_CONSTANTS *b = BaseConstants();
    if (!b) return;
    if (!GRAPHICS.ModelMatrixDoublePrecision) {
        std::memcpy(b->WorldMatrix, matrix->F.m, sizeof b->WorldMatrix);
    } else if (keepView) {
        Narrow(b->WorldMatrix, matrix->D);
    } else {
        const MATRIX_3X4_D view = ViewCompact();
        MATRIX_3X4_D w;
        MultiplyMatrix3x4D(&w, &matrix->D, &view);
        Narrow(b->WorldMatrix, w);
        // The view is reset only in the folded case, because only there does the world matrix
        // already contain it.
        SetIdentityView();
    }
    // Every path past the null check marks the base buffer as changed.
    MarkChanged(D3D11_CBUFFER_BASE);
}

void MDL_D3D11_SetupBoneMatrixPalette(const MODEL_FRAME *frame, const MODELBASE_TRIANGLE_LIST *list,
                                      int keepView) {
    float(*rows)[4] = PaletteRows();
    if (!rows) return;
    // Folding happens only in double precision without keepView. The view is computed once for all
    // bones.
    const bool fold = GRAPHICS.ModelMatrixDoublePrecision && !keepView;
    const MATRIX_3X4_D view = fold ? ViewCompact() : MATRIX_3X4_D{};
    // The palette holds 54 matrices; validation keeps BoneCount within it.
    const int count = list->BoneCount < MODEL_BONE_PALETTE_MAX ? list->BoneCount : MODEL_BONE_PALETTE_MAX;
    for (int j = 0; j < count; j++) {
        // list->Bones maps palette slot j to the frame's matrix index. The stored type follows the
        // precision flag: float MATRIX_3X4 or double MATRIX_3X4_D.
        const void *bone = frame->BoneMatrices[list->Bones[j]];
        float(*entry)[4] = rows + 3 * j;
        if (!GRAPHICS.ModelMatrixDoublePrecision) {
            std::memcpy(entry, bone, sizeof(MATRIX_3X4));
        } else if (!fold) {
            Narrow(entry, *(const MATRIX_3X4_D *)bone);
        } else {
            MATRIX_3X4_D w;
            MultiplyMatrix3x4D(&w, (const MATRIX_3X4_D *)bone, &view);
            Narrow(entry, w);
        }
    }
    // The identity view is set once, after every bone has had the view folded in.
    if (fold) SetIdentityView();
    MarkChanged(D3D11_CBUFFER_MODEL);
}

int MDL_D3D11_SkinVerticesOnCpu(const MODELBASE_FRAME *baseFrame, MODELBASE_TRIANGLE_LIST *list,
                                const MODEL_FRAME *frame, const MODEL_TRIANGLE_LIST *instanceList) {
    // Repeat calls return 0 at once while D3D11SkinDone is set; this function sets the flag only
    // after uploading.
    if (list->D3D11SkinDone) return 0;
    const MODELBASE_VERTEXBUFFER *record = list->VertexBuffer;
    const MODELBASE_MESH *mesh = list->Mesh;
    // A list without its buffer (never made, or refused) has nothing to copy into.
    if (!record || !record->Backend->VertexBuffer11) return -1;
    const int stride = record->VertexStride;
    auto *image = (uint8_t *)list->D3D11SkinVertices;
    if (!image) {
        // The image is allocated once at stride times VertexCount bytes, with room for one vertex
        // when the count is 0. It is kept on the list for later calls.
        image = (uint8_t *)DR_ALLOC((size_t)stride * (size_t)(list->VertexCount > 0 ? list->VertexCount : 1));
        if (!image) return -1;
        list->D3D11SkinVertices = image;
        const bool tangent = mesh->Material->UseNormalMap != 0;
        // The record array starts at PositionNormals rounded up to 16 bytes; for example, an
        // address ending in 0x1004 becomes 0x1010.
        const uint8_t *records = (const uint8_t *)(((uintptr_t)list->PositionNormals + 15) & ~(uintptr_t)15);
        // On creation every vertex is written in full: colours, UV sets and, with a normal map,
        // the tangent frame. The bone and weight pointers are null.
        for (int v = 0; v < list->VertexCount; v++) {
            const auto *m =
                (const MODELBASE_MESH_VERTEX *)((const uint8_t *)mesh->Vertices +
                                                (size_t)list->MeshVertexIndices[v] * mesh->VertexStride);
            const MODELBASE_NORMAL &n = mesh->Frame->Normals[m->NormalIndex];
            const float *uv0 = mesh->UVSetCount >= 1 ? m->UVs[0] : nullptr;
            // The second UV set is read 8 bytes, two floats, past the start of the first.
            const float *uv1 = mesh->UVSetCount >= 2 ? (const float *)((const uint8_t *)m->UVs + 8) : nullptr;
            uint8_t *out = image + (size_t)v * stride;
            MDL_D3D11_WriteVertex(&out, (const float *)(records + (size_t)v * list->PositionNormalStride),
                                  &n.Normal.x, (const uint8_t *)&m->Diffuse, (const uint8_t *)&m->Specular,
                                  uv0, uv1, tangent ? &n.Tangent.x : nullptr,
                                  tangent ? &n.Binormal.x : nullptr, nullptr, nullptr, nullptr, nullptr);
        }
    }

    // An instance list with VertexData supplies its own positions; otherwise each record's
    // position is used.
    const auto *positions = instanceList && instanceList->VertexData
                                ? ((const MDL_D3D11_INSTANCE_LIST *)instanceList->VertexData)->Positions
                                : nullptr;
    const uint8_t *records = (const uint8_t *)(((uintptr_t)list->PositionNormals + 15) & ~(uintptr_t)15);
    (void)baseFrame;
    // Each pass overwrites only the first 24 bytes of each vertex, the skinned position and
    // normal. The rest of the image stays as written at creation.
    for (int v = 0; v < list->VertexCount; v++) {
        const uint8_t *r = records + (size_t)v * list->PositionNormalStride;
        const float *source = positions ? &positions[v].x : (const float *)r;
        float out[6];
        if (GRAPHICS.ModelMatrixDoublePrecision)
            SkinOne<MATRIX_3X4_D, double>(frame->BoneMatrices, list->MaxBoneWeights, r, source, out);
        else
            SkinOne<MATRIX_3X4, float>(frame->BoneMatrices, list->MaxBoneWeights, r, source, out);
        std::memcpy(image + (size_t)v * stride, out, sizeof out);
    }
    list->D3D11SkinDone = 1;
    // The box covers this list's byte range in the shared buffer. For example, start 100, count 50
    // and stride 64 give bytes 6400 to 9600.
    const D3D11_BOX box = {(UINT)(list->VertexStart * stride),
                           0,
                           0,
                           (UINT)((list->VertexStart + list->VertexCount) * stride),
                           1,
                           1};
    D3D11DeviceContext_UpdateSubresource(record->Backend->VertexBuffer11, 0, &box, image, 0, 0);
    return 0;
}
