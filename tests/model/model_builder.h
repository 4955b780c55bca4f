// Makes real ModelBase and Model records from a plain description, the way a
// model loader would: every array in the handle's main allocation (or, when
// asked, in allocations of its own with their flags set), frames in a tree,
// change bits for every frame and mesh, triangle lists of any vertex kind
// with their position records, textures with their image files, shapes, and
// a Bullet world with bodies and joints. The engine itself never makes these
// records; the tests and the model example do it through this builder.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <btBulletDynamicsCommon.h>

#include "model/model_system.h"

struct BuildVertex {
    int position = 0;              // index into the frame's positions
    int normal = 0;                // index into the frame's normals
    uint32_t diffuse = 0xFFFFFFFF; // bytes B, G, R, A
    uint32_t specular = 0xFFFFFFFF;
    float uv[MODEL_UV_SET_MAX][2] = {};
};

// One vertex of a skinned list: up to eight {palette entry, weight} pairs
// (kinds 1 and 2), or {frame bone, weight} pairs for kind 3.
struct BuildSkin {
    int bones[8] = {};
    float weights[8] = {1, 0, 0, 0, 0, 0, 0, 0};
};

struct BuildList {
    int vertexType = MODEL_VERTEX_RIGID;
    std::vector<int> vertices; // mesh vertex per list vertex
    std::vector<uint16_t> indices;
    std::vector<uint16_t> outline;
    std::vector<int> palette;    // frame bones of the list's palette (kinds 1 and 2)
    std::vector<BuildSkin> skin; // per list vertex (kinds 1 to 3)
    int maxBoneWeights = 4;      // kind 3
    int batchCopies = 1;
};

struct BuildMesh {
    int frame = 0;
    int material = 0;
    int uvSets = 0;
    std::vector<BuildVertex> vertices;
    std::vector<BuildList> lists;
    int useVertexDiffuse = 0, useVertexSpecular = 0, semiTransDrawLast = 0;
    uint8_t cullMode = 0;
    uint8_t useShape = 0;
};

struct BuildFrame {
    int parent = -1; // earlier frame, -1 for a top-level frame
    float box0[3] = {-1, -1, -1}, box1[3] = {1, 1, 1};
    int noBoxCulling = 0;
    int boneCount = 0;
    std::vector<VECTOR> positions;
    std::vector<MODELBASE_NORMAL> normals;
    int shapeCount = 0;
};

struct BuildMaterial {
    int type = 0;
    float diffuse[4] = {1, 1, 1, 1}, ambient[4] = {0, 0, 0, 0}, specular[4] = {0, 0, 0, 0},
          emissive[4] = {0, 0, 0, 0};
    float power = 10;
    std::vector<MODEL_MATERIAL_LAYER> diffuseLayers;
    int useNormalMap = 0, normalMapTexture = 0;
    int secondLayerBlendType = 0;
    int blendMode = 1, blendParam = 255;
    float outlineWidth = 0, outlineColor[4] = {0, 0, 0, 1};
    int toonDiffuseRamp = -1, toonSpecularRamp = -1, sphereMap = -1;
};

struct BuildTexture {
    std::vector<uint8_t> colorFile, alphaFile; // image files as held in memory
    int hasAlpha = 0;
    int bumpMap = 0;
    float bumpScale = 1;
    int makeGraph = 1; // make the texture's graph from its files
};

// Shape meshes are listed frame by frame and, within a frame, shape by
// shape: the meshes of one shape follow one another.
struct BuildShapeMesh {
    int mesh = 0;
    std::vector<MODELBASE_SHAPE_VERTEX> vertices;
    int shape = 0; // index among the shapes of the mesh's frame
};

struct ModelDesc {
    std::vector<BuildFrame> frames;
    std::vector<BuildMesh> meshes; // frame by frame
    std::vector<BuildMaterial> materials;
    std::vector<BuildTexture> textures;
    std::vector<BuildShapeMesh> shapeMeshes;
    int useInstanceBatching = 0, sortMeshesByMaterial = 0;
    int rigidBodies = 0, joints = 0; // Bullet objects made per instance
    int separateAllocations = 0;     // arrays in blocks of their own, flagged
};

// Hooks for the physics objects of an instance, so that a test can count
// what the release destroys; by default plain Bullet objects are made.
struct PhysicsFactory {
    std::function<btCollisionShape *(int body)> shape;
    std::function<btRigidBody *(int body, btCollisionShape *shape)> body;
    std::function<btTypedConstraint *(int joint, btRigidBody *a, btRigidBody *b)> joint;
};

// A new ModelBase handle, or -1 when the description is refused (the
// engine's validation logs why).
int Build_ModelBase(const ModelDesc &desc);
// A new Model of the base made from the same description (the frame tree and
// the instance materials come from it), with every draw value set as visible, opaque and
// unscaled, identity frame and bone matrices, and every change bit set (the
// whole model's and every node's); -1 on failure.
int Build_Model(int baseHandle, const ModelDesc &desc, const PhysicsFactory *physics = nullptr);

// A 24-bit BMP file of width by height pixels, colour(x, y) as 0xRRGGBB.
std::vector<uint8_t> Build_BmpFile(int width, int height, const std::function<uint32_t(int x, int y)> &color);
// A unit cube of one rigid mesh, 24 vertices with face normals, 12 triangles.
ModelDesc Build_CubeDesc(int uvSets = 0);
// A frame or bone matrix slot written in the precision the graphics front
// end's double-precision model matrices setting selects.
MATRIX_3X4_D Build_Translation(double x, double y, double z);
void Build_SetMatrix(void *slot, const MATRIX_3X4_D &m);
// Sets the change bit of a frame or a mesh, as code that changes its own
// values does.
void Build_SetChanged(MODEL_FRAME *frame);
void Build_SetMeshChanged(MODEL_MESH *mesh);
