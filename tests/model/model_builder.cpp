/*
 * Builds engine model records straight from a ModelDesc, a base first and then instances of it, so
 * tests can set up models without a file loader. Each builder lays out its arrays twice through an
 * Arena. The first pass only adds up sizes, Commit makes one block, and a second run with the same
 * sequence of Takes hands out the addresses and fills them. Build_ModelBase runs LayoutBase twice
 * for this. Build_Model loops over two passes, needs a base with the same frame count, and links
 * each new instance into that base's list while adding to its reference count. The other helpers
 * make BMP files, a unit cube, and matrices in the precision GRAPHICS.ModelMatrixDoublePrecision
 * selects, and they set change bits.
 */
#include "model_builder.h"

#include <BulletCollision/CollisionDispatch/btGhostObject.h>

#include <algorithm>
#include <cstring>

#include "core/handle.h"
#include "core/memory.h"
#include "derav/graphics.h"
#include "graphics/graphics.h"

namespace {

// Rounds up to a multiple of 16: 17 gives 32, and 32 stays 32.
size_t Align16(size_t n) {
    return (n + 15) & ~(size_t)15;
}

// Places arrays in one block: each Take during the sizing pass only counts,
// and after Commit the same sequence of Takes hands out the addresses.
struct Arena {
    // Null throughout the sizing pass, which is how Take knows to return null instead of an
    // address.
    uint8_t *base = nullptr;
    size_t used = 0;
    // Returns the offset from before the advance. For example, with used at 0, Take<float>(5)
    // hands out offset 0 and moves used to Align16(20) = 32. The extra bytes follow the array
    // inside the same run.
    template <typename T> T *Take(size_t count, size_t extra = 0) {
        const size_t at = used;
        used = Align16(used + sizeof(T) * count + extra);
        return base ? (T *)(base + at) : nullptr;
    }
    bool Commit() {
        // An empty layout still gets a 16-byte block, so a null base means only a failed
        // allocation. Resetting used makes the filling pass hand out the same offsets from zero.
        base = (uint8_t *)DR_CALLOC(used ? used : 16);
        used = 0;
        return base != nullptr;
    }
};

// An array in the arena, or in a block of its own (flag set) when asked.
template <typename T> T *Place(Arena &arena, size_t count, int separate, int *allocated, size_t extra = 0) {
    // A separate array takes no arena room in either pass, so the offsets of every later Take stay
    // the same between passes. Its own block carries 16 spare bytes for pointer alignment.
    if (separate && arena.base) {
        *allocated = 1;
        return (T *)DR_CALLOC(sizeof(T) * count + extra + 16);
    }
    if (separate) return nullptr;
    return arena.Take<T>(count, extra);
}

void *CopyBlock(const std::vector<uint8_t> &bytes) {
    // An empty source gives a null pointer, which matches the zero size the callers store beside
    // it.
    if (bytes.empty()) return nullptr;
    void *block = DR_ALLOC(bytes.size());
    std::memcpy(block, bytes.data(), bytes.size());
    return block;
}

// Used together with the 16 spare bytes placed after each position-record array, so an aligned
// start still leaves room for all the records.
uint8_t *Align16(void *p) {
    return (uint8_t *)(((uintptr_t)p + 15) & ~(uintptr_t)15);
}

// Bytes per position record. CPU skinning, the default case, takes 32 bytes plus 8 per bone
// weight, so 4 weights give 64.
int EntrySize(const BuildList &list) {
    switch (list.vertexType) {
    case MODEL_VERTEX_RIGID:
        return 32;
    case MODEL_VERTEX_SKIN4:
        return 48;
    case MODEL_VERTEX_SKIN8:
        return 64;
    default:
        return 32 + 8 * list.maxBoneWeights;
    }
}

// The bytes of a base list's position records.
size_t PositionRecordBytes(const MODELBASE_TRIANGLE_LIST &list) {
    // Fixed-size types get their size from the type. Any other type uses the stride stored in the
    // list. A negative vertex count counts as zero.
    const int entry = list.VertexType == MODEL_VERTEX_RIGID   ? 32
                      : list.VertexType == MODEL_VERTEX_SKIN4 ? 48
                      : list.VertexType == MODEL_VERTEX_SKIN8 ? 64
                                                              : list.PositionNormalStride;
    return (size_t)entry * (size_t)(list.VertexCount > 0 ? list.VertexCount : 0);
}

// Room for the instance copies of the position records of every list of a
// shape mesh, each aligned.
size_t PositionCopyBytes(const MODELBASE_HANDLE_DATA *b) {
    // Each copy is sized as Align16 of its records plus 16. Build_Model advances copyAt by exactly
    // this amount, so the two must stay equal.
    size_t bytes = 0;
    for (int i = 0; i < b->TriangleListCount; i++)
        if (b->TriangleLists[i].Mesh->UseShape)
            bytes += Align16(PositionRecordBytes(b->TriangleLists[i])) + 16;
    return bytes;
}

// Position records in the layouts the vertex writers read.
void WritePositionNormals(const BuildList &list, const BuildMesh &mesh, const BuildFrame &frame,
                          uint8_t *out) {
    // Layouts written below. Rigid puts the position at 0 and the normal at 16. SKIN4 puts 4
    // weights at 0, the position at 16, the normal at 32 and bone bytes at 44. SKIN8 puts 8
    // weights at 0, the normal at 32, bone bytes at 44 and 60, and the position at 48. CPU
    // skinning puts the position at 0 and the normal at 16, then a bone int and a weight float per
    // slot from 32.
    const int size = EntrySize(list);
    for (size_t v = 0; v < list.vertices.size(); v++) {
        uint8_t *e = out + size * v;
        // Damaged descriptions (indices out of range) still make records, for
        // the engine's validation to refuse: their positions read as zero.
        const int vi = list.vertices[v];
        const BuildVertex mv = vi >= 0 && vi < (int)mesh.vertices.size() ? mesh.vertices[vi] : BuildVertex{};
        const VECTOR p = mv.position >= 0 && mv.position < (int)frame.positions.size()
                             ? frame.positions[mv.position]
                             : VECTOR{0, 0, 0};
        const VECTOR n = mv.normal >= 0 && mv.normal < (int)frame.normals.size()
                             ? frame.normals[mv.normal].Normal
                             : VECTOR{0, 0, 1};
        const BuildSkin skin = v < list.skin.size() ? list.skin[v] : BuildSkin{};
        switch (list.vertexType) {
        case MODEL_VERTEX_RIGID:
            std::memcpy(e, &p, 12);
            std::memcpy(e + 16, &n, 12);
            break;
        case MODEL_VERTEX_SKIN4:
            std::memcpy(e, skin.weights, 16);
            std::memcpy(e + 16, &p, 12);
            std::memcpy(e + 32, &n, 12);
            for (int k = 0; k < 4; k++)
                e[44 + k] = (uint8_t)skin.bones[k];
            break;
        case MODEL_VERTEX_SKIN8:
            std::memcpy(e, skin.weights, 32);
            std::memcpy(e + 32, &n, 12);
            for (int k = 0; k < 4; k++) {
                e[44 + k] = (uint8_t)skin.bones[k];
                e[60 + k] = (uint8_t)skin.bones[4 + k];
            }
            std::memcpy(e + 48, &p, 12);
            break;
        default:
            std::memcpy(e, &p, 12);
            std::memcpy(e + 16, &n, 12);
            for (int k = 0; k < list.maxBoneWeights; k++) {
                // Slot 0 always names its bone. A later slot names its bone only if its weight is
                // non-zero, and slots from 8 on have neither bone nor weight. For example,
                // maxBoneWeights 3 with weights {1, 0, 0} writes bones {b0, -1, -1}.
                const int bone = k < 8 && (k == 0 || skin.weights[k] != 0) ? skin.bones[k] : -1;
                const float weight = k < 8 ? skin.weights[k] : 0.0f;
                std::memcpy(e + 32 + 8 * k, &bone, 4);
                std::memcpy(e + 36 + 8 * k, &weight, 4);
            }
            break;
        }
    }
}

// Lays out (or, with arena.base set, fills) the base's records.
void LayoutBase(const ModelDesc &d, Arena &a, MODELBASE_HANDLE_DATA *b) {
    // Both passes must make the same Takes and Places in the same order. Only the writes are kept
    // behind fill, and anything new has to be taken in both passes or the offsets drift.
    const bool fill = a.base != nullptr;
    const int sep = d.separateAllocations;
    auto *frames = a.Take<MODELBASE_FRAME>(d.frames.size());
    auto *materials = a.Take<MODELBASE_MATERIAL>(d.materials.size());
    int texturesAllocated = 0;
    auto *textures = Place<MODELBASE_TEXTURE>(a, d.textures.size(), sep, &texturesAllocated);
    auto *meshes = a.Take<MODELBASE_MESH>(d.meshes.size());
    size_t listCount = 0;
    for (const BuildMesh &m : d.meshes)
        listCount += m.lists.size();
    auto *lists = a.Take<MODELBASE_TRIANGLE_LIST>(listCount);
    auto *shapeMeshes = a.Take<MODELBASE_SHAPE_MESH>(d.shapeMeshes.size());
    if (fill) {
        b->FrameCount = (int)d.frames.size();
        b->Frames = frames;
        b->Materials = materials;
        b->TextureCount = (int)d.textures.size();
        b->Textures = textures;
        b->TexturesAllocated = texturesAllocated;
        b->MeshCount = (int)d.meshes.size();
        b->Meshes = meshes;
        b->TriangleListCount = (int)listCount;
        b->TriangleLists = lists;
        b->ShapeMeshCount = (int)d.shapeMeshes.size();
        b->ShapeMeshes = shapeMeshes;
        b->UseInstanceBatching = d.useInstanceBatching;
        b->SortMeshesByMaterial = d.sortMeshesByMaterial;
        b->PhysicsRigidBodyCount = d.rigidBodies;
        b->PhysicsJointCount = d.joints;
    }
    for (size_t f = 0; f < d.frames.size(); f++) {
        const BuildFrame &bf = d.frames[f];
        // Four floats per position, so PositionStride is 16 and each VECTOR is copied to the start
        // of its 16-byte slot.
        auto *positions = a.Take<float>(4 * bf.positions.size());
        int normalsAllocated = 0;
        auto *normals = Place<MODELBASE_NORMAL>(a, bf.normals.size(), sep, &normalsAllocated);
        // In the sizing pass only the Takes above matter.
        if (!fill) continue;
        MODELBASE_FRAME &fr = frames[f];
        std::memcpy(fr.BoxCorner0, bf.box0, sizeof fr.BoxCorner0);
        std::memcpy(fr.BoxCorner1, bf.box1, sizeof fr.BoxCorner1);
        fr.NoBoxCulling = bf.noBoxCulling;
        fr.BoneCount = bf.boneCount;
        fr.PositionStride = 16;
        fr.Positions = positions;
        for (size_t i = 0; i < bf.positions.size(); i++)
            std::memcpy(positions + 4 * i, &bf.positions[i], sizeof(VECTOR));
        fr.Normals = normals;
        fr.NormalsAllocated = normalsAllocated;
        if (!bf.normals.empty()) std::memcpy(normals, bf.normals.data(), bf.normals.size() * sizeof *normals);
        fr.ShapeCount = bf.shapeCount;
    }
    for (size_t i = 0; fill && i < d.materials.size(); i++) {
        const BuildMaterial &bm = d.materials[i];
        materials[i].Type = bm.type;
        materials[i].DiffuseTextureCount = (int)bm.diffuseLayers.size();
        materials[i].SecondLayerBlendType = bm.secondLayerBlendType;
        materials[i].UseNormalMap = bm.useNormalMap;
        materials[i].NormalMapTexture = bm.normalMapTexture;
        materials[i].OutlineWidth = bm.outlineWidth;
    }
    size_t list = 0;
    for (size_t m = 0; m < d.meshes.size(); m++) {
        const BuildMesh &bm = d.meshes[m];
        // 16 bytes of fixed vertex fields plus 8 per UV set, so 2 sets give a stride of 32.
        const int stride = 16 + 8 * bm.uvSets;
        int verticesAllocated = 0;
        auto *vertices = Place<uint8_t>(a, (size_t)stride * bm.vertices.size(), sep, &verticesAllocated);
        if (fill) {
            MODELBASE_MESH &me = meshes[m];
            // The frame keeps a pointer to its first mesh and a count, so its meshes are read as
            // one run starting at the first mesh listed for it.
            me.Frame = &frames[bm.frame];
            if (!frames[bm.frame].Meshes) frames[bm.frame].Meshes = &me;
            frames[bm.frame].MeshCount++;
            me.Material = &materials[bm.material];
            me.UseVertexDiffuse = bm.useVertexDiffuse;
            me.UseVertexSpecular = bm.useVertexSpecular;
            for (const BuildVertex &v : bm.vertices)
                if ((v.diffuse >> 24) != 0xFF) me.VertexAlphaBelowOne = 1;
            me.TriangleListCount = (int)bm.lists.size();
            // lists keeps counting across meshes, so each mesh's lists are one run in the shared
            // array.
            me.TriangleLists = bm.lists.empty() ? nullptr : &lists[list];
            me.CullMode = bm.cullMode;
            me.UseShape = bm.useShape;
            me.SemiTransDrawLast = (uint8_t)bm.semiTransDrawLast;
            me.UVSetCount = bm.uvSets;
            me.VertexCount = (int)bm.vertices.size();
            me.VertexStride = stride;
            me.Vertices = vertices;
            me.VerticesAllocated = verticesAllocated;
            for (size_t v = 0; v < bm.vertices.size(); v++) {
                MODELBASE_MESH_VERTEX *out = (MODELBASE_MESH_VERTEX *)(vertices + stride * v);
                out->PositionIndex = bm.vertices[v].position;
                out->NormalIndex = bm.vertices[v].normal;
                out->Diffuse = bm.vertices[v].diffuse;
                out->Specular = bm.vertices[v].specular;
                // At most MODEL_UV_SET_MAX sets are copied, while the stride above uses uvSets as
                // given.
                std::memcpy((uint8_t *)out + 16, bm.vertices[v].uv,
                            8 * std::min(bm.uvSets, MODEL_UV_SET_MAX));
            }
        }
        for (const BuildList &bl : bm.lists) {
            const size_t n = bl.vertices.size();
            int indicesAllocated = 0, positionsAllocated = 0;
            auto *meshVertexIndices = Place<int>(a, n, sep, &indicesAllocated);
            auto *positionNormals =
                Place<uint8_t>(a, (size_t)EntrySize(bl) * n, sep, &positionsAllocated, 16);
            auto *indices = a.Take<uint16_t>(bl.indices.size());
            auto *outline = a.Take<uint16_t>(bl.outline.size());
            if (fill) {
                MODELBASE_TRIANGLE_LIST &l = lists[list];
                l.Mesh = &meshes[m];
                l.VertexType = (uint16_t)bl.vertexType;
                // Only CPU skinning records a stride, because the fixed types' sizes follow from
                // their type in PositionRecordBytes.
                l.PositionNormalStride =
                    (uint16_t)(bl.vertexType == MODEL_VERTEX_SKIN_CPU ? EntrySize(bl) : 0);
                // Sixteen bytes per UV set plus four more 16-byte parts: 1 set gives 80.
                l.WorkVertexStride = (uint16_t)(16 * (bm.uvSets + 4));
                l.VertexCount = (int)n;
                l.MaxBoneWeights = bl.vertexType == MODEL_VERTEX_SKIN_CPU ? bl.maxBoneWeights : 0;
                l.BoneCount = (int)bl.palette.size();
                // BoneCount keeps the full palette size even when the copy stops at
                // MODEL_BONE_PALETTE_MAX.
                for (size_t k = 0; k < bl.palette.size() && k < MODEL_BONE_PALETTE_MAX; k++)
                    l.Bones[k] = bl.palette[k];
                l.MeshVertexIndices = meshVertexIndices;
                l.MeshVertexIndicesAllocated = indicesAllocated;
                if (n) std::memcpy(meshVertexIndices, bl.vertices.data(), n * sizeof(int));
                l.PositionNormals = positionNormals;
                l.PositionNormalsAllocated = positionsAllocated;
                WritePositionNormals(bl, bm, d.frames[bm.frame], Align16(positionNormals));
                l.IndexCount = (uint16_t)bl.indices.size();
                l.Indices = indices;
                if (!bl.indices.empty()) std::memcpy(indices, bl.indices.data(), bl.indices.size() * 2);
                l.OutlineIndexCount = (uint16_t)bl.outline.size();
                l.OutlineIndices = outline;
                if (!bl.outline.empty()) std::memcpy(outline, bl.outline.data(), bl.outline.size() * 2);
                l.BatchCopyCount = bl.batchCopies;
            }
            // Advanced in both passes, so the list indices stay in step with the Take order.
            list++;
        }
    }
    for (size_t s = 0; s < d.shapeMeshes.size(); s++) {
        const BuildShapeMesh &bs = d.shapeMeshes[s];
        int allocated = 0;
        auto *vertices = Place<MODELBASE_SHAPE_VERTEX>(a, bs.vertices.size(), sep, &allocated);
        if (!fill) continue;
        shapeMeshes[s].Mesh = &meshes[bs.mesh];
        shapeMeshes[s].VertexCount = (uint32_t)bs.vertices.size();
        shapeMeshes[s].Vertices = vertices;
        shapeMeshes[s].VerticesAllocated = allocated;
        if (!bs.vertices.empty())
            std::memcpy(vertices, bs.vertices.data(), bs.vertices.size() * sizeof *vertices);
    }
    // Blocks a loader keeps beside its records, released with the base. The
    // first holds the shapes (MODELBASE_SHAPE) of every frame, frame by frame,
    // each over the run of its shape meshes.
    auto *owned = a.Take<MODELBASE_OWNED_BLOCK>(sep ? 3 : 1);
    if (fill) {
        b->OwnedBlockCount = sep ? 3 : 1;
        b->OwnedBlockTable = owned;
        int shapeCount = 0;
        for (const BuildFrame &f : d.frames)
            shapeCount += f.shapeCount;
        auto *shapes =
            shapeCount ? (MODELBASE_SHAPE *)DR_CALLOC(sizeof(MODELBASE_SHAPE) * shapeCount) : nullptr;
        owned[0] = {shapes != nullptr, shapes};
        int at = 0;
        for (size_t f = 0; f < d.frames.size(); f++) {
            // Shape at is the k-th shape of frame f. Its meshes are the shape meshes whose mesh
            // lies in frame f with shape number k. The first match becomes Meshes and every match
            // adds to MeshCount, so matching shape meshes are read as one run. For example, frame
            // 0 with 2 shapes and frame 1 with 1 shape give shapes 0, 1 and 2.
            for (int k = 0; k < d.frames[f].shapeCount; k++, at++) {
                for (size_t sm = 0; sm < d.shapeMeshes.size(); sm++) {
                    if (d.meshes[d.shapeMeshes[sm].mesh].frame != (int)f || d.shapeMeshes[sm].shape != k)
                        continue;
                    if (!shapes[at].Meshes) shapes[at].Meshes = &shapeMeshes[sm];
                    shapes[at].MeshCount++;
                }
            }
        }
    }
    // Adds blocks of every ownership kind: an auxiliary block, an owned block, a block marked
    // unowned, and a chain of two blocks.
    if (fill && sep) {
        b->AuxBlock = DR_ALLOC(64);
        b->AuxBlockInfo[0] = 64;
        owned[1] = {1, DR_ALLOC(32)};
        owned[2] = {0, b->Frames}; // not owned: lies in the main allocation
        MODEL_CHAINED_BLOCK *second = (MODEL_CHAINED_BLOCK *)DR_CALLOC(48);
        b->ExtraAllocations = (MODEL_CHAINED_BLOCK *)DR_CALLOC(48);
        b->ExtraAllocations->Next = second;
    }
}

// Copies each texture's file bytes and, when makeGraph is set, decodes them into a graph. A failed
// decode marks the texture as a placeholder with Graph 0, and a negative graph handle is also
// stored as 0.
void MakeTextureGraphs(const ModelDesc &d, MODELBASE_HANDLE_DATA *b) {
    for (size_t i = 0; i < d.textures.size(); i++) {
        const BuildTexture &bt = d.textures[i];
        MODELBASE_TEXTURE &t = b->Textures[i];
        t.ColorFileImage = CopyBlock(bt.colorFile);
        t.ColorFileSize = (int)bt.colorFile.size();
        t.AlphaFileImage = CopyBlock(bt.alphaFile);
        t.AlphaFileSize = (int)bt.alphaFile.size();
        t.HasAlpha = bt.hasAlpha;
        t.BumpMap = bt.bumpMap;
        t.BumpScale = bt.bumpScale;
        t.Graph = 0;
        if (!bt.makeGraph) continue;
        BASEIMAGE color, alpha;
        if (MDLCreateTextureColorBaseImage(&color, &alpha, t.ColorFileImage, t.ColorFileSize,
                                           t.AlphaFileImage, t.AlphaFileSize, t.BumpMap, t.BumpScale,
                                           0) != 0) {
            t.IsPlaceholder = 1;
            continue;
        }
        // The alpha image is passed only when an alpha file was given, since otherwise nothing was
        // read into it.
        const int graph = CreateGraphFromBaseImage(&color, t.AlphaFileImage ? &alpha : nullptr, 1);
        t.Graph = graph < 0 ? 0 : graph;
        ReleaseBaseImage(&color);
        if (t.AlphaFileImage) ReleaseBaseImage(&alpha);
    }
}

// ---- Instances ----

struct BitRange {
    // Inclusive bounds of a node's change bits.
    int first, last;
};

// Numbers frames and meshes in pre-order (a frame, its meshes, then its
// children's subtrees), so that a subtree's bits are one run from the node's.
void NumberSubtree(const MODEL_FRAME *frame, const MODEL_FRAME *frames, int &next,
                   std::vector<BitRange> &frameBits, std::vector<BitRange> &meshBits,
                   const MODEL_MESH *meshes) {
    // Worked example, starting with next at 1: frame 0 with one mesh and one child frame 1 without
    // meshes gives frame 0 first 1, the mesh 2, and frame 1 range 3..3. Frame 0's range is then
    // 1..3.
    const int f = (int)(frame - frames);
    frameBits[f].first = next++;
    for (int i = 0; i < frame->BaseData->MeshCount; i++) {
        const int m = (int)(&frame->Meshes[i] - meshes);
        meshBits[m] = {next, next};
        next++;
    }
    for (const MODEL_FRAME *child = frame->FirstChild; child; child = child->Next)
        NumberSubtree(child, frames, next, frameBits, meshBits, meshes);
    frameBits[f].last = next - 1;
}

void SetChangeInfo(MODEL_CHANGE_INFO *info, uint32_t *flags, const BitRange &r, uint32_t *masks) {
    // The node's own bit within its word. Subtree masks exist only when the range covers more than
    // the node's bit, so a mesh's single-bit range gets none.
    info->OwnMask = 1u << (r.first % 32);
    info->SubtreeMasks = nullptr;
    info->SubtreeWordCount = 0;
    if (r.last > r.first) {
        // The masks are indexed from the range's first word. For example, range 30..34 gives 2
        // words: bits 30 and 31 in the first, and bits 0 to 2 in the second.
        const int w0 = r.first / 32, w1 = r.last / 32;
        info->SubtreeMasks = masks;
        info->SubtreeWordCount = w1 - w0 + 1;
        for (int bit = r.first; bit <= r.last; bit++)
            masks[bit / 32 - w0] |= 1u << (bit % 32);
    }
    (void)flags;
}

// Visible, no colour scale in use, all 16 scales at 1, and full opacity.
void SetOwnValues(uint8_t &visible, uint8_t &scaleSet, float *scales, float &opacity) {
    visible = 1;
    scaleSet = 0;
    for (int i = 0; i < 16; i++)
        scales[i] = 1;
    opacity = 1;
}

void MakePhysics(MODEL_HANDLE_DATA *m, const MODELBASE_HANDLE_DATA *b, const PhysicsFactory *factory) {
    // Builds one Bullet world per instance. The ghost pair callback is installed so ghost objects
    // get their overlaps. The six objects are kept in the instance so they can be freed with it.
    MODEL_PHYSICS_WORLD &w = m->PhysicsWorld;
    auto *configuration = new btDefaultCollisionConfiguration();
    auto *dispatcher = new btCollisionDispatcher(configuration);
    auto *broadphase = new btDbvtBroadphase();
    auto *solver = new btSequentialImpulseConstraintSolver();
    auto *world = new btDiscreteDynamicsWorld(dispatcher, broadphase, solver, configuration);
    auto *ghostCallback = new btGhostPairCallback();
    broadphase->getOverlappingPairCache()->setInternalGhostPairCallback(ghostCallback);
    w = {configuration, dispatcher, broadphase, solver, world, ghostCallback};
    std::vector<btRigidBody *> bodies;
    for (int i = 0; i < b->PhysicsRigidBodyCount; i++) {
        // A factory's shape and body functions are each optional. The defaults are a sphere of
        // radius 0.5 and a body of mass 1 placed at x = i.
        btCollisionShape *shape = factory && factory->shape ? factory->shape(i) : new btSphereShape(0.5f);
        btRigidBody *body = nullptr;
        if (factory && factory->body) {
            body = factory->body(i, shape);
        } else {
            btTransform start;
            start.setIdentity();
            start.setOrigin(btVector3((btScalar)i, 0, 0));
            body = new btRigidBody(1.0f, new btDefaultMotionState(start), shape);
        }
        world->addRigidBody(body);
        bodies.push_back(body);
        m->PhysicsRigidBodies[i].LibraryObject = shape;
        // BodyWord1 holds the body pointer, and BodyWord2 holds i + 1, which is never zero.
        m->PhysicsRigidBodies[i].BodyWord1 = (uintptr_t)body;
        m->PhysicsRigidBodies[i].BodyWord2 = (uintptr_t)i + 1;
    }
    for (int j = 0; j < b->PhysicsJointCount && !bodies.empty(); j++) {
        // Joint j ties body j to body j + 1, wrapping around. With one body both ends are the
        // same, and the joint pins that body alone at a point in its own space.
        btRigidBody *a = bodies[j % bodies.size()], *c = bodies[(j + 1) % bodies.size()];
        btTypedConstraint *joint = nullptr;
        if (factory && factory->joint) joint = factory->joint(j, a, c);
        if (!joint)
            joint = a == c
                        ? (btTypedConstraint *)new btPoint2PointConstraint(*a, btVector3(0, 1, 0))
                        : new btPoint2PointConstraint(*a, *c, btVector3(0.5f, 0, 0), btVector3(-0.5f, 0, 0));
        world->addConstraint(joint);
        m->PhysicsJoints[j].JointWord = (uintptr_t)j + 1;
    }
}

} // namespace

// Validation sees the fully filled base. If it refuses, the handle is deleted and -1 comes back,
// as it does when the handle or the block cannot be made.
int Build_ModelBase(const ModelDesc &desc) {
    const int handle = Handle_Create(DR_HANDLE_TYPE_MODEL_BASE, 0, -1);
    if (handle < 0) return -1;
    MODELBASE_HANDLE_DATA *base = MDL_GetModelBaseData(handle);
    Arena arena;
    // Sizing pass: base is not written because the arena has no block yet.
    LayoutBase(desc, arena, base);
    if (!arena.Commit()) {
        Handle_Delete(handle);
        return -1;
    }
    // Set before the filling pass, which writes the record pointers into this block.
    base->DataBuffer = arena.base;
    base->RefCount = 1;
    LayoutBase(desc, arena, base);
    MakeTextureGraphs(desc, base);
    if (MDL_ValidateModelBase(base) != 0) {
        Handle_Delete(handle);
        return -1;
    }
    return handle;
}

int Build_Model(int baseHandle, const ModelDesc &desc, const PhysicsFactory *physics) {
    MODELBASE_HANDLE_DATA *b = MDL_GetModelBaseData(baseHandle);
    // The instance's frame data must line up one to one with the base's frames.
    if (!b || (int)desc.frames.size() != b->FrameCount) return -1;
    const int handle = Handle_Create(DR_HANDLE_TYPE_MODEL, 0, -1);
    if (handle < 0) return -1;
    MODEL_HANDLE_DATA *m = MDL_GetModelData(handle);
    const int materialCount = (int)desc.materials.size();
    int bones = 0, shapes = 0;
    for (int f = 0; f < b->FrameCount; f++) {
        bones += b->Frames[f].BoneCount;
        shapes += b->Frames[f].ShapeCount;
    }
    // One change bit for the whole model, plus one per frame and one per mesh. For example, 40
    // nodes need 2 words.
    const int nodes = 1 + b->FrameCount + b->MeshCount;
    const int words = (nodes + 31) / 32;
    // Each shape mesh vertex gets two VECTORs of instance room, as ShapeVertices advances below.
    size_t shapeVertexCount = 0;
    for (int i = 0; i < b->MeshCount; i++)
        if (b->Meshes[i].UseShape) shapeVertexCount += b->Meshes[i].VertexCount;

    // Sizes first, then one allocation and the same placements again.
    Arena a;
    // Pass 0 runs only the Takes and then commits. Pass 1 repeats the same Takes in the same order
    // to get the addresses, so every Take must stay above the pass check.
    for (int pass = 0; pass < 2; pass++) {
        auto *frames = a.Take<MODEL_FRAME>(b->FrameCount);
        auto *meshes = a.Take<MODEL_MESH>(b->MeshCount);
        auto *materials = a.Take<MODEL_MATERIAL>(materialCount);
        auto *lists = a.Take<MODEL_TRIANGLE_LIST>(b->TriangleListCount);
        auto *textures = a.Take<MODEL_TEXTURE>(b->TextureCount);
        auto *flags = a.Take<uint32_t>(words);
        auto *infos = a.Take<MODEL_CHANGE_INFO>(b->FrameCount + b->MeshCount);
        // One run of mask words per frame. Meshes need none because their ranges are single bits.
        auto *masks = a.Take<uint32_t>((size_t)words * b->FrameCount);
        // Taken at the double-precision size, so either slot size below fits.
        auto *matrices = a.Take<MATRIX_3X4_D>(bones);
        auto *bonePointers = a.Take<void *>(bones);
        auto *shapeRecords = a.Take<MODEL_SHAPE>(shapes);
        auto *bodies = a.Take<MODEL_RIGID_BODY>(b->PhysicsRigidBodyCount);
        auto *joints = a.Take<MODEL_JOINT>(b->PhysicsJointCount);
        auto *shapeVertices = a.Take<VECTOR>(2 * shapeVertexCount);
        // Room for each list's back-end instance data (two pointers: the
        // larger of the two back ends' parts).
        auto *vertexData = a.Take<void *>(2 * (size_t)b->TriangleListCount);
        // The instance's own copy of the position records of each list of a
        // shape mesh, which the shape refresh writes for the draws from
        // system memory.
        auto *positionCopies = a.Take<uint8_t>(PositionCopyBytes(b));
        if (pass == 0) {
            if (!a.Commit()) {
                Handle_Delete(handle);
                return -1;
            }
            continue;
        }
        m->DataBuffer = a.base;
        m->BaseHandle = baseHandle;
        m->BaseData = b;
        m->ChangeFlags = flags;
        m->ChangeFlagsSize = words * 4;
        m->Frames = frames;
        m->Meshes = meshes;
        m->TriangleLists = lists;
        m->Textures = textures;
        m->Matrices = matrices;
        m->PhysicsRigidBodies = bodies;
        m->PhysicsJoints = joints;
        SetOwnValues(m->Visible, m->ColorScaleSet, m->ColorScales, m->OpacityRate);
        m->ZEnable = 1;
        m->ZWriteEnable = 1;
        m->ZFunc = 4; // less or equal
        for (int i = 0; i < materialCount; i++) {
            const BuildMaterial &bm = desc.materials[i];
            MODEL_MATERIAL &mt = materials[i];
            mt.BaseData = &b->Materials[i];
            std::memcpy(mt.Diffuse, bm.diffuse, 16);
            std::memcpy(mt.Ambient, bm.ambient, 16);
            std::memcpy(mt.Specular, bm.specular, 16);
            std::memcpy(mt.Emissive, bm.emissive, 16);
            mt.Power = bm.power;
            mt.DiffuseTextureCount = (int)bm.diffuseLayers.size();
            for (size_t k = 0; k < bm.diffuseLayers.size() && k < MODEL_MATERIAL_LAYER_MAX; k++)
                mt.DiffuseLayers[k] = bm.diffuseLayers[k];
            mt.ToonDiffuseRampTexture = bm.toonDiffuseRamp;
            mt.ToonSpecularRampTexture = bm.toonSpecularRamp;
            mt.SphereMapTexture = bm.sphereMap;
            mt.OutlineWidth = bm.outlineWidth;
            std::memcpy(mt.OutlineColor, bm.outlineColor, 16);
            mt.AlphaTestFunc = 7; // greater
            mt.BlendMode = bm.blendMode;
            mt.BlendParam = bm.blendParam;
        }
        for (int i = 0; i < b->TextureCount; i++) {
            textures[i].BaseData = &b->Textures[i];
            textures[i].OwnGraph = -1;
            textures[i].UserGraph = -1;
            textures[i].AddressU = textures[i].AddressV = 1;
            textures[i].ScaleU = textures[i].ScaleV = 1;
            textures[i].FilterMode = 1;
        }
        int bone = 0, shape = 0;
        for (int f = 0; f < b->FrameCount; f++) {
            MODEL_FRAME &fr = frames[f];
            const MODELBASE_FRAME &bf = b->Frames[f];
            fr.Model = m;
            fr.BaseData = &b->Frames[f];
            // Base pointers are turned into indices and then into this instance's arrays. The same
            // pattern is used for meshes, materials and lists below.
            fr.Meshes = bf.MeshCount ? &meshes[bf.Meshes - b->Meshes] : nullptr;
            SetOwnValues(fr.Visible, fr.ColorScaleSet, fr.ColorScales, fr.OpacityRate);
            fr.BoneMatrices = bf.BoneCount ? &bonePointers[bone] : nullptr;
            // The matrix slots are as large as the precision in use, one
            // after the other (a batch names a bone by its slot's index).
            const size_t slot =
                GRAPHICS.ModelMatrixDoublePrecision ? sizeof(MATRIX_3X4_D) : sizeof(MATRIX_3X4);
            for (int k = 0; k < bf.BoneCount; k++, bone++) {
                bonePointers[bone] = (uint8_t *)matrices + slot * (size_t)bone;
                Build_SetMatrix(bonePointers[bone], Build_Translation(0, 0, 0));
            }
            Build_SetMatrix(&fr.LocalWorldMatrix, Build_Translation(0, 0, 0));
            fr.Shapes = bf.ShapeCount ? &shapeRecords[shape] : nullptr;
            for (int k = 0; k < bf.ShapeCount; k++, shape++)
                shapeRecords[shape].BaseData = &((MODELBASE_SHAPE *)b->OwnedBlockTable[0].Block)[shape];
            // Parents come before their children: each frame joins the end of
            // its parent's child list, a top-level frame the list from frame 0.
            const int parent = desc.frames[f].parent;
            fr.Parent = parent >= 0 ? &frames[parent] : nullptr;
            // Frame 0 heads the top-level list, so it joins no list itself.
            if (f == 0) continue;
            // A top-level frame walks from frame 0. Only a parent without children yet gives null
            // here, and that parent must come earlier than f.
            MODEL_FRAME *sibling = parent >= 0 ? frames[parent].FirstChild : &frames[0];
            if (!sibling) {
                frames[parent].FirstChild = &fr;
                continue;
            }
            while (sibling->Next)
                sibling = sibling->Next;
            sibling->Next = &fr;
        }
        size_t shapeAt = 0;
        for (int i = 0; i < b->MeshCount; i++) {
            MODEL_MESH &me = meshes[i];
            const MODELBASE_MESH &bm = b->Meshes[i];
            me.BaseData = &b->Meshes[i];
            me.Frame = &frames[bm.Frame - b->Frames];
            me.Material = &materials[bm.Material - b->Materials];
            SetOwnValues(me.Visible, me.ColorScaleSet, me.ColorScales, me.OwnOpacityRate);
            me.TriangleLists = bm.TriangleListCount ? &lists[bm.TriangleLists - b->TriangleLists] : nullptr;
            me.BlendModeOverride = -1;
            me.BlendParamOverride = -1;
            // Each shape mesh takes 2 * VertexCount VECTORs, which adds up to the 2 *
            // shapeVertexCount taken above.
            if (bm.UseShape) {
                me.ShapeVertices = &shapeVertices[shapeAt];
                shapeAt += 2 * bm.VertexCount;
            }
        }
        size_t copyAt = 0;
        for (int i = 0; i < b->TriangleListCount; i++) {
            const MODELBASE_TRIANGLE_LIST &bl = b->TriangleLists[i];
            lists[i].Mesh = &meshes[bl.Mesh - b->Meshes];
            lists[i].VertexData = &vertexData[2 * i];
            if (!bl.Mesh->UseShape) continue;
            const size_t bytes = PositionRecordBytes(bl);
            // The pointer kept is the unaligned start, while the records go to its aligned
            // address, as in the base. Align16(bytes) + 16 matches PositionCopyBytes.
            lists[i].InstancePositionNormals = positionCopies + copyAt;
            std::memcpy(Align16(positionCopies + copyAt), Align16(bl.PositionNormals), bytes);
            copyAt += Align16(bytes) + 16;
        }

        // Change bits: bit 0 is the whole model, then pre-order from frame 0.
        std::vector<BitRange> frameBits(b->FrameCount), meshBits(b->MeshCount);
        // Bit 0 is the whole model, so numbering starts at 1. The top-level frames are reached
        // through Next from frame 0.
        int next = 1;
        for (MODEL_FRAME *top = b->FrameCount ? &frames[0] : nullptr; top; top = top->Next)
            NumberSubtree(top, frames, next, frameBits, meshBits, meshes);
        for (int f = 0; f < b->FrameCount; f++) {
            frames[f].ChangeInfo = &infos[f];
            // Points at the word that holds the node's own bit, which OwnMask selects inside it.
            frames[f].ChangeFlag = &flags[frameBits[f].first / 32];
            SetChangeInfo(&infos[f], flags, frameBits[f], &masks[(size_t)words * f]);
        }
        for (int i = 0; i < b->MeshCount; i++) {
            meshes[i].ChangeInfo = &infos[b->FrameCount + i];
            meshes[i].ChangeFlag = &flags[meshBits[i].first / 32];
            SetChangeInfo(&infos[b->FrameCount + i], flags, meshBits[i], nullptr);
        }
        // Every node changed, and the whole model: the first refresh walks
        // every frame.
        for (int bit = 0; bit < nodes; bit++)
            flags[bit / 32] |= 1u << (bit % 32);
    }
    // Validation runs before physics, animation slots and linking, so a refused instance holds
    // none of them.
    if (MDL_ValidateModel(m) != 0) {
        // Not yet linked or counted: it goes on its own, touching no base.
        m->BaseData = nullptr;
        Handle_Delete(handle);
        return -1;
    }
    // Without rigid bodies no world is made, even when joints are counted.
    if (b->PhysicsRigidBodyCount > 0) MakePhysics(m, b, physics);

    // Animation slots are an allocation of their own.
    m->AnimSlotCount = 2;
    m->AnimSlots = (MODEL_ANIM_SLOT *)DR_CALLOC(sizeof(MODEL_ANIM_SLOT) * 2);

    // Linked last into the base's instances, with its reference.
    m->Prev = b->LastModel;
    if (b->LastModel)
        b->LastModel->Next = m;
    else
        b->FirstModel = m;
    b->LastModel = m;
    b->ModelCount++;
    b->RefCount++;
    return handle;
}

std::vector<uint8_t> Build_BmpFile(int width, int height,
                                   const std::function<uint32_t(int x, int y)> &color) {
    // Rows are 3 bytes per pixel, padded to 4: width 5 gives 15, padded to 16.
    const int pitch = (width * 3 + 3) & ~3;
    // 54 bytes of headers come first: 14 for the file and 40 for the info header. Compression
    // stays 0 from the zero fill.
    const uint32_t dataSize = (uint32_t)(pitch * height), fileSize = 54 + dataSize;
    std::vector<uint8_t> file(fileSize, 0);
    auto put32 = [&file](size_t at, uint32_t v) {
        for (int k = 0; k < 4; k++)
            file[at + k] = (uint8_t)(v >> (8 * k));
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, fileSize);
    put32(10, 54);
    put32(14, 40);
    put32(18, (uint32_t)width);
    put32(22, (uint32_t)height);
    // One plane, at 24 bits per pixel.
    file[26] = 1;
    file[28] = 24;
    put32(34, dataSize);
    for (int y = 0; y < height; y++) {
        uint8_t *row = &file[54 + (size_t)(height - 1 - y) * pitch]; // rows bottom-up
        for (int x = 0; x < width; x++) {
            // The colour is read as 0xRRGGBB and stored in blue, green, red byte order.
            const uint32_t rgb = color(x, y);
            row[3 * x + 0] = (uint8_t)rgb;
            row[3 * x + 1] = (uint8_t)(rgb >> 8);
            row[3 * x + 2] = (uint8_t)(rgb >> 16);
        }
    }
    return file;
}

// A unit cube centred on the origin, with 24 vertices and 36 indices in one frame, one mesh and
// one list, plus a default material. Each face's normal is also its own normal index.
ModelDesc Build_CubeDesc(int uvSets) {
    ModelDesc d;
    BuildFrame frame;
    BuildMesh mesh;
    mesh.uvSets = uvSets;
    BuildList list;
    // Faces +x, -x, +y, -y, +z, -z; each a quad of 4 vertices, 2 triangles.
    static const float kNormals[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (int face = 0; face < 6; face++) {
        const int axis = face / 2;
        const float sign = kNormals[face][axis];
        // The two other axes in cyclic order. For face 0 (+x), axis is 0, u is y and v is z. The
        // tangent runs along u and the binormal along v.
        const int u = (axis + 1) % 3, v = (axis + 2) % 3;
        MODELBASE_NORMAL normal{};
        normal.Normal = {kNormals[face][0], kNormals[face][1], kNormals[face][2]};
        float t[3] = {0, 0, 0}, bn[3] = {0, 0, 0};
        t[u] = 1;
        bn[v] = 1;
        normal.Tangent = {t[0], t[1], t[2]};
        normal.Binormal = {bn[0], bn[1], bn[2]};
        frame.normals.push_back(normal);
        static const float kCorner[4][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
        const int first = (int)frame.positions.size();
        for (int c = 0; c < 4; c++) {
            float p[3];
            p[axis] = 0.5f * sign;
            p[u] = kCorner[c][0];
            p[v] = kCorner[c][1];
            frame.positions.push_back({p[0], p[1], p[2]});
            BuildVertex vertex;
            vertex.position = first + c;
            vertex.normal = face;
            for (int k = 0; k < uvSets; k++) {
                // Corner offsets of ±0.5 become texture coordinates of 0 and 1.
                vertex.uv[k][0] = kCorner[c][0] + 0.5f;
                vertex.uv[k][1] = kCorner[c][1] + 0.5f;
            }
            mesh.vertices.push_back(vertex);
            list.vertices.push_back(first + c);
        }
        // Every face's triangles turn clockwise seen from outside, the front
        // faces of Direct3D's default: the cross product of their first two
        // edges points out of the cube.
        const uint16_t q = (uint16_t)first;
        // On a negative face the same corners are mirrored, so swapping the second and third index
        // of each triangle keeps the product pointing out.
        if (sign < 0) {
            list.indices.insert(list.indices.end(), {q, (uint16_t)(q + 2), (uint16_t)(q + 1), q,
                                                     (uint16_t)(q + 3), (uint16_t)(q + 2)});
        } else {
            list.indices.insert(list.indices.end(), {q, (uint16_t)(q + 1), (uint16_t)(q + 2), q,
                                                     (uint16_t)(q + 2), (uint16_t)(q + 3)});
        }
    }
    mesh.lists.push_back(list);
    d.frames.push_back(frame);
    d.meshes.push_back(mesh);
    d.materials.push_back(BuildMaterial{});
    return d;
}

// An identity rotation with the translation in the fourth column.
MATRIX_3X4_D Build_Translation(double x, double y, double z) {
    MATRIX_3X4_D m{};
    for (int r = 0; r < 3; r++)
        m.m[r][r] = 1;
    m.m[0][3] = x;
    m.m[1][3] = y;
    m.m[2][3] = z;
    return m;
}

void Build_SetMatrix(void *slot, const MATRIX_3X4_D &m) {
    // The slot must be large enough for the precision in use. Build_Model's matrix slots are taken
    // at the double size.
    if (GRAPHICS.ModelMatrixDoublePrecision) {
        *(MATRIX_3X4_D *)slot = m;
        return;
    }
    MATRIX_3X4 f;
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 4; c++)
            f.m[r][c] = (float)m.m[r][c];
    *(MATRIX_3X4 *)slot = f;
}

// Sets only the frame's own bit. Subtree bits and the model's bit 0 are left to the engine's
// refresh.
void Build_SetChanged(MODEL_FRAME *frame) {
    *frame->ChangeFlag |= frame->ChangeInfo->OwnMask;
}

void Build_SetMeshChanged(MODEL_MESH *mesh) {
    *mesh->ChangeFlag |= mesh->ChangeInfo->OwnMask;
}
