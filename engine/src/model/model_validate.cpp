// The one check of a model's counts and indices, made when its records are
// set up: the draw, buffer and refresh code index arrays with what the
// records carry and trusts it afterwards.
#include <cstring>

#include "core/log.h"
#include "model/model_system.h"

namespace {

// Logs what failed, the index of the record (-1 for whole-base checks) and the offending value,
// then returns -1.
int Refuse(const char16_t *what, int index, int value) {
    Log_PrintfUTF16(u"MDL_ValidateModelBase : %s ( index %d, value %d )\n", what, index, value);
    return -1;
}

// An empty range always passes, even with a null pointer. Otherwise `first` must start inside the
// array and its count must end within total. For example, with total 10, offset 8 and count 3, the
// end is 11, which is refused. The long long sum keeps the end from overflowing.
template <typename T> bool Within(const T *first, int count, const T *begin, int total) {
    if (count == 0) return true;
    return first && first >= begin && first - begin + (long long)count <= total;
}

// The bone references of the position records: palette entries for the
// shader-skinned kinds (where the weight is not 0), frame bones for kind 3.
int CheckSkin(const MODELBASE_TRIANGLE_LIST *list, int i) {
    if (list->VertexCount == 0) return 0;
    if (!list->PositionNormals) return Refuse(u"list without position records", i, 0);
    // Position records start at the next 16-byte boundary; for example, an address ending in 0x08
    // moves to 0x10.
    const uint8_t *records = (const uint8_t *)(((uintptr_t)list->PositionNormals + 15) & ~(uintptr_t)15);
    const int kind = list->VertexType;
    for (int v = 0; v < list->VertexCount; v++) {
        if (kind == MODEL_VERTEX_SKIN4 || kind == MODEL_VERTEX_SKIN8) {
            // Skinned records are 48 or 64 bytes, with the weights as floats from byte 0. The bone
            // bytes are at 44 to 47 for the first four weights and 60 to 63 for the next four.
            const uint8_t *e = records + (kind == MODEL_VERTEX_SKIN4 ? 48 : 64) * (size_t)v;
            const int weights = kind == MODEL_VERTEX_SKIN4 ? 4 : 8;
            for (int k = 0; k < weights; k++) {
                float weight;
                std::memcpy(&weight, e + 4 * k, 4);
                const int bone = e[k < 4 ? 44 + k : 56 + k];
                // A zero-weight entry may hold any bone byte.
                if (weight != 0.0f && bone >= list->BoneCount)
                    return Refuse(u"bone index beyond the palette", i, bone);
            }
        } else if (kind == MODEL_VERTEX_SKIN_CPU) {
            // CPU-skinned records hold 8-byte pairs from byte 32, each starting with an int bone.
            // A -1 after the first pair ends the list; the first pair must always name a real
            // bone.
            const uint8_t *e = records + (size_t)list->PositionNormalStride * v;
            for (int k = 0; k < list->MaxBoneWeights; k++) {
                int bone;
                std::memcpy(&bone, e + 32 + 8 * k, 4);
                if (bone == -1 && k > 0) break;
                if (bone < 0 || bone >= list->Mesh->Frame->BoneCount)
                    return Refuse(u"bone index beyond the frame's bones", i, bone);
            }
        }
    }
    return 0;
}

// The mesh must be one of the base's meshes before its Frame is used; the mesh loop has already
// checked that Frame is set.
int CheckList(const MODELBASE_HANDLE_DATA *base, const MODELBASE_TRIANGLE_LIST *list, int i) {
    const MODELBASE_MESH *mesh = list->Mesh;
    if (!mesh || mesh < base->Meshes || mesh >= base->Meshes + base->MeshCount)
        return Refuse(u"triangle list without its mesh", i, 0);
    if (list->BoneCount < 0 || list->BoneCount > MODEL_BONE_PALETTE_MAX)
        return Refuse(u"bone palette above 54", i, list->BoneCount);
    for (int b = 0; b < list->BoneCount; b++)
        if (list->Bones[b] < 0 || list->Bones[b] >= mesh->Frame->BoneCount)
            return Refuse(u"bone beyond the frame's bones", i, list->Bones[b]);
    if (list->VertexCount < 0) return Refuse(u"negative vertex count", i, list->VertexCount);
    // The stride must cover every bone pair that CheckSkin reads. For example, 4 weights need at
    // least 32 + 32 = 64 bytes.
    if (list->VertexType == MODEL_VERTEX_SKIN_CPU &&
        (list->MaxBoneWeights < 1 || list->PositionNormalStride < 32 + 8 * list->MaxBoneWeights))
        return Refuse(u"position records smaller than their bone pairs", i, list->PositionNormalStride);
    // With instance batching, a list is counted once per copy. For example, 20000 vertices × 4
    // copies = 80000, which is refused.
    const long long copies =
        base->UseInstanceBatching ? (list->BatchCopyCount > 0 ? list->BatchCopyCount : 1) : 1;
    if (list->VertexCount * copies > 65536)
        return Refuse(u"more than 65536 vertices in one list", i, list->VertexCount);
    // Batched copies each take their own palette entries. For example, 10 bones × 6 copies = 60
    // entries, which must stay within the palette maximum.
    if (base->UseInstanceBatching && copies * list->BoneCount > MODEL_BONE_PALETTE_MAX)
        return Refuse(u"batched bone palette above 54", i, (int)(copies * list->BoneCount));
    if (list->VertexCount > 0 && !list->MeshVertexIndices)
        return Refuse(u"list without vertex indices", i, 0);
    for (int v = 0; v < list->VertexCount; v++)
        if (list->MeshVertexIndices[v] < 0 || list->MeshVertexIndices[v] >= mesh->VertexCount)
            return Refuse(u"vertex index beyond the mesh", i, list->MeshVertexIndices[v]);
    if (list->IndexCount % 3 != 0) return Refuse(u"index count not a multiple of 3", i, list->IndexCount);
    if (list->IndexCount > 0 && !list->Indices) return Refuse(u"list without indices", i, 0);
    for (int k = 0; k < list->IndexCount; k++)
        if (list->Indices[k] >= list->VertexCount)
            return Refuse(u"index beyond the list", i, list->Indices[k]);
    if (list->OutlineIndexCount > 0 && !list->OutlineIndices) return Refuse(u"outline without indices", i, 0);
    for (int k = 0; k < list->OutlineIndexCount; k++)
        if (list->OutlineIndices[k] >= list->VertexCount)
            return Refuse(u"outline index beyond the list", i, list->OutlineIndices[k]);
    return CheckSkin(list, i);
}

} // namespace

// Checks run from counts and arrays, to frames, meshes, lists and shape meshes. Meshes are checked
// before lists because CheckList dereferences mesh->Frame, and the first failure ends the check.
int MDL_ValidateModelBase(const MODELBASE_HANDLE_DATA *base) {
    if (base->FrameCount < 0 || base->MeshCount < 0 || base->TriangleListCount < 0 ||
        base->TextureCount < 0 || base->ShapeMeshCount < 0)
        return Refuse(u"negative count", -1, 0);
    if ((base->FrameCount && !base->Frames) || (base->MeshCount && !base->Meshes) ||
        (base->TriangleListCount && !base->TriangleLists) || (base->TextureCount && !base->Textures) ||
        (base->ShapeMeshCount && !base->ShapeMeshes))
        return Refuse(u"array missing", -1, 0);
    for (int i = 0; i < base->FrameCount; i++) {
        const MODELBASE_FRAME *frame = &base->Frames[i];
        // The negative-count test comes first, because Within treats only count 0 as empty.
        if (frame->MeshCount < 0 || !Within(frame->Meshes, frame->MeshCount, base->Meshes, base->MeshCount))
            return Refuse(u"frame meshes outside the mesh array", i, frame->MeshCount);
        if (frame->BoneCount < 0) return Refuse(u"negative bone count", i, frame->BoneCount);
    }
    for (int i = 0; i < base->MeshCount; i++) {
        const MODELBASE_MESH *mesh = &base->Meshes[i];
        if (!mesh->Frame || !mesh->Material) return Refuse(u"mesh without frame or material", i, 0);
        // Shape refresh reads normals from the mesh's frame, so a mesh with vertices needs them.
        if (mesh->VertexCount > 0 && !mesh->Frame->Normals)
            return Refuse(u"mesh vertices without normals", i, 0);
        if (mesh->UVSetCount < 0 || mesh->UVSetCount > MODEL_UV_SET_MAX)
            return Refuse(u"texture-coordinate sets above 8", i, mesh->UVSetCount);
        // The vertex record's size without its built-in two-float coordinate set, plus 8 bytes for
        // each set. With 2 sets, that is the record size minus 8, plus 16.
        const int stride = (int)(sizeof(MODELBASE_MESH_VERTEX) - sizeof(float[2])) + 8 * mesh->UVSetCount;
        if (mesh->VertexCount < 0 ||
            (mesh->VertexCount > 0 && (!mesh->Vertices || mesh->VertexStride < stride)))
            return Refuse(u"mesh vertices smaller than their texture-coordinate sets", i, mesh->VertexStride);
        if (mesh->TriangleListCount < 0 || !Within(mesh->TriangleLists, mesh->TriangleListCount,
                                                   base->TriangleLists, base->TriangleListCount))
            return Refuse(u"mesh lists outside the list array", i, mesh->TriangleListCount);
        if (mesh->CullMode > 2) return Refuse(u"cull mode", i, mesh->CullMode);
        const MODELBASE_MATERIAL *material = mesh->Material;
        if (material->SecondLayerBlendType < 0 || material->SecondLayerBlendType > 3)
            return Refuse(u"second layer blend type", i, material->SecondLayerBlendType);
        if (material->UseNormalMap &&
            (material->NormalMapTexture < 0 || material->NormalMapTexture >= base->TextureCount))
            return Refuse(u"normal map beyond the textures", i, material->NormalMapTexture);
    }
    for (int i = 0; i < base->TriangleListCount; i++)
        if (CheckList(base, &base->TriangleLists[i], i) != 0) return -1;
    // Shape refresh writes to TargetVertex in the mesh's work array, so each target must lie
    // within the mesh's vertices.
    for (int i = 0; i < base->ShapeMeshCount; i++) {
        const MODELBASE_SHAPE_MESH *shape = &base->ShapeMeshes[i];
        if (!shape->Mesh) return Refuse(u"shape without mesh", i, 0);
        for (uint32_t v = 0; v < shape->VertexCount; v++)
            if (shape->Vertices[v].TargetVertex < 0 ||
                shape->Vertices[v].TargetVertex >= shape->Mesh->VertexCount)
                return Refuse(u"shape vertex beyond the mesh", i, shape->Vertices[v].TargetVertex);
    }
    return 0;
}

// The instance's frame tree: every frame's chain of parents ends within the
// depth the draw-value walk can hold, and never loops.
int MDL_ValidateModel(const MODEL_HANDLE_DATA *model) {
    // Each frame's parent chain is walked, with each parent required to be one of the model's
    // frames. The depth limit also ends any loop in the chain, which would otherwise exceed the
    // limit.
    const MODELBASE_HANDLE_DATA *base = model->BaseData;
    if (!base) return Refuse(u"model without base", -1, 0);
    for (int f = 0; f < base->FrameCount; f++) {
        int depth = 0;
        for (const MODEL_FRAME *p = model->Frames[f].Parent; p; p = p->Parent) {
            if (p < model->Frames || p >= model->Frames + base->FrameCount)
                return Refuse(u"parent outside the frames", f, 0);
            if (++depth > MODEL_FRAME_DEPTH_MAX) return Refuse(u"frame tree deeper than 1023", f, depth);
        }
    }
    return 0;
}
