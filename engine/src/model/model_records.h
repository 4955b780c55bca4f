// The records of models. A ModelBase (handle type 13) holds the shared data
// of one model; a Model (handle type 14) is one drawable instance of it. The
// engine never creates these records: whoever makes them establishes the
// invariants at the end of this header, and the model code reads, draws,
// restores and releases what exists.
#pragma once

#include <cstdint>

#include "core/handle.h"
#include "derav/core.h"

class btCollisionShape;
class btCollisionConfiguration;
class btDispatcher;
class btBroadphaseInterface;
class btConstraintSolver;
class btDynamicsWorld;
class btOverlappingPairCallback;
class btRigidBody;
struct ID3D11Buffer;
struct IDirect3DVertexBuffer9;
struct IDirect3DIndexBuffer9;

constexpr int MODEL_BONE_PALETTE_MAX = 54;
constexpr int MODEL_UV_SET_MAX = 8;
constexpr int MODEL_MATERIAL_LAYER_MAX = 8;
constexpr int MODEL_VERTEX_KIND_NUM = 3; // rigid, four-bone, eight-bone
constexpr int MODEL_FRAME_DEPTH_MAX = 1023;

enum {
    MODEL_VERTEX_RIGID = 0,
    MODEL_VERTEX_SKIN4 = 1,
    MODEL_VERTEX_SKIN8 = 2,
    MODEL_VERTEX_SKIN_CPU = 3,
};

struct MODEL_HANDLE_DATA;
struct MODELBASE_HANDLE_DATA;
struct MODELBASE_MESH;
struct MODELBASE_MATERIAL;
struct MODELBASE_TRIANGLE_LIST;
struct MODEL_FRAME;
struct MODEL_MESH;
struct MODEL_MATERIAL;

// A block owned by a chain: each holds the pointer to the next.
struct MODEL_CHAINED_BLOCK {
    MODEL_CHAINED_BLOCK *Next;
};

struct MODELBASE_OWNED_BLOCK {
    int Allocated;
    void *Block;
};

struct MODELBASE_NORMAL {
    VECTOR Normal;
    VECTOR Tangent;
    VECTOR Binormal;
};

struct MODELBASE_FRAME {
    float BoxCorner0[3];
    float BoxCorner1[3];
    int NoBoxCulling;
    int MeshCount;
    MODELBASE_MESH *Meshes;
    int BoneCount;
    int PositionStride;
    void *Positions; // a VECTOR at the start of each entry
    MODELBASE_NORMAL *Normals;
    int NormalsAllocated;
    int ShapeCount;
};

// Followed by UVSetCount pairs of floats (u, v).
struct MODELBASE_MESH_VERTEX {
    int PositionIndex;
    int NormalIndex;
    uint32_t Diffuse;  // bytes blue, green, red, alpha
    uint32_t Specular; // same order
    float UVs[1][2];
};

struct MODELBASE_MESH {
    MODELBASE_FRAME *Frame;
    MODELBASE_MATERIAL *Material;
    int UseVertexDiffuse;
    int UseVertexSpecular;
    int VertexAlphaBelowOne;
    int TriangleListCount;
    MODELBASE_TRIANGLE_LIST *TriangleLists;
    uint8_t CullMode;
    uint8_t UseShape;
    uint8_t SemiTransDrawLast;
    int UVSetCount;
    int VertexCount;
    int VertexStride;
    void *Vertices; // MODELBASE_MESH_VERTEX entries, VertexStride apart
    int VerticesAllocated;
};

// Mesh vertices are VertexStride apart (the stride grows with the kind's extra data).
inline const MODELBASE_MESH_VERTEX *MeshVertex(const MODELBASE_MESH *mesh, int index) {
    return (const MODELBASE_MESH_VERTEX *)((const uint8_t *)mesh->Vertices +
                                           (size_t)index * mesh->VertexStride);
}

struct MODELBASE_MATERIAL {
    int Type; // 0 plain, 1 toon, 2 toon with sphere map
    int DiffuseTextureCount;
    int SecondLayerBlendType;
    int UseNormalMap;
    int NormalMapTexture;
    float OutlineWidth;
};

struct MODELBASE_TEXTURE {
    int BlockAllocated;
    void *Block;
    int AlphaBlockAllocated;
    void *AlphaBlock;
    void *AlphaFileImage;
    int AlphaFileSize;
    int ColorBlockAllocated;
    void *ColorBlock;
    void *ColorFileImage;
    int ColorFileSize;
    int HasAlpha;
    int BumpMap;
    float BumpScale;
    int Graph;
    int IsPlaceholder;
    int UseAltGraph;
    int AltGraph;
    int AltGraphHasAlpha;
};

struct MODELBASE_VERTEXBUFFER_BACKEND {
    uint32_t FVF; // Direct3D 9; 0 when a vertex declaration describes the layout
    IDirect3DVertexBuffer9 *VertexBuffer9;
    IDirect3DIndexBuffer9 *IndexBuffer9;
    ID3D11Buffer *VertexBuffer11;
    ID3D11Buffer *IndexBuffer11;
};

// A shared vertex buffer record takes lists until it would hold this many
// vertices or indices; the next list starts a new record.
constexpr int MODEL_VERTEXBUFFER_MAX_VERTICES = 0x60000;
constexpr int MODEL_VERTEXBUFFER_MAX_INDICES = 0xC0000;

struct MODELBASE_VERTEXBUFFER {
    int VertexCount;
    int IndexCount;
    void *VertexImage;
    void *IndexImage;
    int VertexStride;
    MODELBASE_VERTEXBUFFER_BACKEND *Backend; // the record's own BackendPart
    MODELBASE_VERTEXBUFFER *Next;
    MODELBASE_VERTEXBUFFER *Prev;
    MODELBASE_VERTEXBUFFER_BACKEND BackendPart;
};

struct MODELBASE_TRIANGLE_LIST {
    MODELBASE_MESH *Mesh;
    uint16_t VertexType;
    uint16_t PositionNormalStride;
    uint16_t WorkVertexStride;
    int VertexCount;
    int MaxBoneWeights;
    int BoneCount;
    int Bones[MODEL_BONE_PALETTE_MAX];
    int *MeshVertexIndices;
    int MeshVertexIndicesAllocated;
    union {
        void *D3D9WorkVertices;
        uint8_t D3D11SkinDone;
    };
    union {
        void *D3D9OutlineVertices;
        void *D3D11SkinVertices;
    };
    void *PositionNormals; // entries start at this address rounded up to 16
    int PositionNormalsAllocated;
    uint16_t IndexCount;
    uint16_t *Indices;
    uint16_t OutlineIndexCount;
    uint16_t *OutlineIndices;
    int BatchCopyCount;
    MODELBASE_VERTEXBUFFER *VertexBuffer;
    int VertexStart;
    int IndexStart;
    int OutlineIndexStart;
};

struct MODELBASE_SHAPE_VERTEX {
    int TargetVertex;
    VECTOR Position;
    VECTOR Normal;
};

struct MODELBASE_SHAPE_MESH {
    MODELBASE_MESH *Mesh;
    uint32_t VertexCount;
    MODELBASE_SHAPE_VERTEX *Vertices;
    int VerticesAllocated;
};

struct MODELBASE_SHAPE {
    int MeshCount;
    MODELBASE_SHAPE_MESH *Meshes;
};

struct MODELBASE_HANDLE_DATA {
    HANDLE_HEADER Header;
    void *DataBuffer;
    int ModelCount;
    MODEL_HANDLE_DATA *LastModel;
    MODEL_HANDLE_DATA *FirstModel;
    int UseInstanceBatching;
    int BatchMatricesPerInstance;
    int SortMeshesByMaterial;
    int RefCount;
    int FrameCount;
    MODELBASE_FRAME *Frames;
    MODELBASE_MATERIAL *Materials;
    int TextureCount;
    MODELBASE_TEXTURE *Textures;
    int TexturesAllocated;
    int MeshCount;
    MODELBASE_MESH *Meshes;
    int BatchFrameMatrixStart;
    int ShapeMeshCount;
    MODELBASE_SHAPE_MESH *ShapeMeshes;
    int PhysicsRigidBodyCount;
    int PhysicsJointCount;
    int TriangleListCount;
    MODELBASE_TRIANGLE_LIST *TriangleLists;
    void *AuxBlock;
    uint32_t AuxBlockInfo[9];
    int OwnedBlockCount;
    MODELBASE_OWNED_BLOCK *OwnedBlockTable;
    int VertexBufferCount;
    int VertexBuffersReady;
    int VertexBufferListCount[MODEL_VERTEX_KIND_NUM][2][MODEL_UV_SET_MAX + 1];
    MODELBASE_VERTEXBUFFER *VertexBufferListFirst[MODEL_VERTEX_KIND_NUM][2][MODEL_UV_SET_MAX + 1];
    MODELBASE_VERTEXBUFFER *VertexBufferListLast[MODEL_VERTEX_KIND_NUM][2][MODEL_UV_SET_MAX + 1];
    MODEL_CHAINED_BLOCK *ExtraAllocations;
};

// ---- Instance records ----

struct MODEL_CHANGE_INFO {
    uint32_t Reserved;
    uint32_t *SubtreeMasks; // null for a node with nothing below it
    int SubtreeWordCount;
    uint32_t OwnMask;
};

struct MODEL_CACHE_CHAIN {
    MODEL_CHAINED_BLOCK *FirstExtra;
};

struct MODEL_CACHE_BLOCK {
    MODEL_CACHE_CHAIN *ChainDescriptor;
};

// The animation's state for one frame: one rate per shape of the frame (its
// creator may keep more after it).
struct MODEL_ANIM_FRAME_STATE {
    float *ShapeRates;
};

struct MODEL_ANIM_SLOT {
    uint8_t InUse;
    uint8_t ExcludeFromShapes;
    void *Buffer;
};

struct MODEL_FRAME_ANIM_SLOT {
    uint8_t Active;
    float BlendRate;
    MODEL_ANIM_FRAME_STATE *AnimFrame;
};

struct MODEL_SHAPE {
    MODELBASE_SHAPE *BaseData;
    float Rate;
};

union MODEL_LOCAL_WORLD_MATRIX {
    MATRIX_3X4 F;
    MATRIX_3X4_D D;
};

struct MODEL_FRAME {
    MODEL_HANDLE_DATA *Model;
    MODELBASE_FRAME *BaseData;
    MODEL_FRAME *Parent;
    MODEL_FRAME *FirstChild;
    MODEL_FRAME *Next;
    MODEL_LOCAL_WORLD_MATRIX LocalWorldMatrix;
    uint8_t LocalWorldMatrix44Valid;
    MATRIX LocalWorldMatrix44;
    int UseTextureMatrix;
    MATRIX TextureMatrix;
    void **BoneMatrices; // MATRIX_3X4 or MATRIX_3X4_D by the double-precision setting
    void *CacheBuffer[4];
    MODEL_CACHE_BLOCK *CacheBlock;
    MODEL_MESH *Meshes;
    MODEL_SHAPE *Shapes;
    uint8_t ShapeRefreshNeeded;
    MODEL_CHANGE_INFO *ChangeInfo;
    uint32_t *ChangeFlag;
    uint8_t Visible;
    uint8_t ColorScaleSet;
    float ColorScales[16];
    float OpacityRate;
    uint8_t DrawVisible;
    uint8_t DrawUseColorScale;
    float DrawColorScales[16];
    float DrawOpacityRate;
    uint8_t SemiTransKnown;
};

struct MODEL_TRIANGLE_LIST;

struct MODEL_MESH {
    MODEL_FRAME *Frame;
    MODELBASE_MESH *BaseData;
    MODEL_MATERIAL *Material;
    MODEL_CHANGE_INFO *ChangeInfo;
    uint32_t *ChangeFlag;
    uint8_t Visible;
    uint8_t ColorScaleSet;
    float ColorScales[16];
    float OwnOpacityRate;
    uint8_t DrawVisible;
    uint8_t UseColorScale;
    float DiffuseScale[4];
    float AmbientScale[4];
    float SpecularScale[4];
    float EmissiveScale[4];
    float OpacityRate;
    uint8_t SemiTransKnown;
    uint8_t IsSemiTrans;
    void *ShapeVertices; // per base-mesh vertex {VECTOR position, VECTOR normal}
    MODEL_TRIANGLE_LIST *TriangleLists;
    int BlendModeOverride;
    int BlendParamOverride;
};

struct MODEL_MATERIAL_LAYER {
    int TextureIndex;
    int BlendType; // 1 add, 2 multiply, 3 multiply by 2, others blend by alpha
};

struct MODEL_MATERIAL {
    MODELBASE_MATERIAL *BaseData;
    float Diffuse[4], Ambient[4], Specular[4], Emissive[4];
    float Power;
    int DiffuseTextureCount;
    MODEL_MATERIAL_LAYER DiffuseLayers[MODEL_MATERIAL_LAYER_MAX];
    int SpecularTextureCount;
    MODEL_MATERIAL_LAYER SpecularLayers[MODEL_MATERIAL_LAYER_MAX];
    int ToonDiffuseRampTexture;
    int ToonSpecularRampTexture;
    int SphereMapTexture;
    int ToonDiffuseRampBlend;
    int ToonSpecularRampBlend;
    int SphereMapBlend;
    float OutlineWidth;
    float OutlineMinWidth;
    float OutlineColor[4];
    int AlphaTestEnable;
    int AlphaTestFunc;
    int AlphaTestRef;
    int BlendMode;
    int BlendParam;
};

struct MODEL_TEXTURE {
    MODELBASE_TEXTURE *BaseData;
    void *AlphaBlock;
    void *AlphaFileImage;
    int AlphaFileSize;
    void *ColorBlock;
    void *ColorFileImage;
    int ColorFileSize;
    int HasAlpha;
    int BumpMap;
    float BumpScale;
    int UseOwnGraph;
    int OwnGraph;
    int OwnGraphIsPlaceholder;
    int UseUserGraph;
    int UserGraph;
    int UserGraphHasAlpha;
    int AddressU, AddressV; // 1 wrap, 2 mirror, 3 clamp, 4 border
    float ScaleU, ScaleV;
    int FilterMode; // 0 nearest, 1 bilinear, 2 anisotropic
};

struct MODEL_TRIANGLE_LIST {
    MODEL_MESH *Mesh;
    void *InstancePositionNormals;
    void *VertexData; // the back end's instance record
};

struct MODEL_RIGID_BODY {
    btCollisionShape *LibraryObject; // owned by the entry, never by the world
    uintptr_t BodyWord1;
    uintptr_t BodyWord2;
};

struct MODEL_JOINT {
    uintptr_t JointWord;
};

// The world's objects, destroyed in the order Object5, DynamicsWorld,
// Object3, Object2, Object1, Object0.
struct MODEL_PHYSICS_WORLD {
    btCollisionConfiguration *Object0;
    btDispatcher *Object1;
    btBroadphaseInterface *Object2;
    btConstraintSolver *Object3;
    btDynamicsWorld *DynamicsWorld;
    btOverlappingPairCallback *Object5;
};

struct MODEL_HANDLE_DATA {
    HANDLE_HEADER Header;
    void *DataBuffer;
    MODEL_HANDLE_DATA *Prev;
    MODEL_HANDLE_DATA *Next;
    int BaseHandle;
    MODELBASE_HANDLE_DATA *BaseData;
    uint32_t *ChangeFlags;
    int ChangeFlagsSize;
    MODEL_FRAME *Frames;
    void *Matrices;
    int BatchInstanceCount;
    MATRIX_3X4 *BatchMatrices;
    uint8_t ShapeRefreshNeeded;
    uint8_t IgnoreShapes;
    MODEL_RIGID_BODY *PhysicsRigidBodies;
    MODEL_JOINT *PhysicsJoints;
    MODEL_TRIANGLE_LIST *TriangleLists;
    MODEL_MESH *Meshes;
    MODEL_TEXTURE *Textures;
    int TexturesAllocated;
    void *CacheBuffer[4];
    MODEL_CACHE_BLOCK *CacheBlock;
    int AttachedAnimCount;
    int AnimSlotCount;
    MODEL_ANIM_SLOT *AnimSlots;
    MODEL_FRAME_ANIM_SLOT *FrameAnimSlots;
    uint8_t Visible;
    uint8_t ColorScaleSet;
    float ColorScales[16];
    float OpacityRate;
    uint8_t UsePremultipliedAlpha;
    int SkipNormalPass;
    int NoOutline;
    int NoOutlineWithUserShader;
    int ZEnable;
    int ZWriteEnable;
    int ZFunc;
    int DepthBias;
    uint8_t WireFrame;
    int MaxAnisotropy;
    MODEL_PHYSICS_WORLD PhysicsWorld;
};

// Invariants whoever creates the records establishes:
// 1. A ModelBase's RefCount is 1 for its handle plus 1 per instance;
//    ModelCount, FirstModel and LastModel describe its instance list;
//    DataBuffer holds every array not flagged as allocated on its own.
// 2. An instance has BaseHandle and BaseData of its base, is linked into the
//    base's list, and has as many frames, meshes, triangle lists and textures
//    as its base, each instance record's BaseData the base record of the same
//    index.
// 3. Frames form a tree through Parent, FirstChild and Next, the top-level
//    frames being Frames[0] and its siblings; each frame's meshes follow one
//    another from its Meshes, and each mesh's lists from its TriangleLists.
// 4. Every frame and mesh has a MODEL_CHANGE_INFO and its ChangeFlag word.
// 5. Effective draw values are valid or their change bits are set.
// 6. Graph handles kept in textures are owned by the texture records.
// 7. MDL_ValidateModelBase accepts the base (counts within what the draw
//    and buffer code can index).
