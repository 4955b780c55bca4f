// The model module's global record, its operations and the one dispatch to
// the model back ends.
#pragma once

#include <cstdint>

#include "derav/image.h"
#include "model/model.h"
#include "model/model_records.h"

struct MODEL_SYSTEM {
    uint8_t Initialised;
    int UseUserShader;
    int DrawListMode;        // 0 all three lists, 1 the semi-transparent ones, 2 the opaque one
    MODEL_MESH **WorkBuffer; // three arrays of WorkBufferCapacity mesh pointers
    int WorkBufferCapacity;
    int DefaultWhiteTexture;
    int DefaultBlackTexture; // meaningful while DefaultWhiteTexture is not negative
    int ToonRampTexture;
    int GreyRampTexture;
    int WorldMatrixIsIdentity;
    MODEL_HANDLE_DATA *PendingDrawModel;
    // The fixed body of the physics library, from start-up to the end (a
    // program's models may anchor their joints to it).
    btRigidBody *PhysicsFixedBody;
};

extern MODEL_SYSTEM MODELSYS;

// What differs by graphics API. Each entry may be null (nothing to do there).
struct MODEL_HARDWARE_FUNCTIONS {
    int (*RefreshShapeVertices)(int modelHandle);
    int (*BeginModelDraw)(MODEL_HANDLE_DATA *model);
    int (*DrawMesh)(MODEL_MESH *mesh, int triangleList);
    int (*EndModelDraw)(void);
    int (*CreateVertexBuffers)(int baseHandle, int async);
    int (*ReleaseModelBaseVertexBuffers)(int baseHandle);
    int (*ReleaseModelVertexBuffers)(int modelHandle);
    int (*TerminateModelBase)(MODELBASE_HANDLE_DATA *base);
    int (*ReleaseTriangleList)(MODELBASE_TRIANGLE_LIST *list);
    int (*Terminate)(void);
    int (*CreateInstanceVertexBuffers)(int modelHandle, int async);
};

// The functions of the back end in use: the override when one is set (tests
// record the back-end calls through it), else those of the graphics API
// kind, or null on the software path.
const MODEL_HARDWARE_FUNCTIONS *MDL_Hardware(void);
void MDL_SetHardwareOverride(const MODEL_HARDWARE_FUNCTIONS *functions);

int MDL_Hardware_RefreshShapeVertices(int modelHandle);
int MDL_Hardware_BeginModelDraw(MODEL_HANDLE_DATA *model);
int MDL_Hardware_DrawMesh(MODEL_MESH *mesh, int triangleList);
int MDL_Hardware_EndModelDraw(void);
int MDL_Hardware_CreateVertexBuffers(int baseHandle, int async);
int MDL_Hardware_ReleaseModelBaseVertexBuffers(int baseHandle);
int MDL_Hardware_ReleaseModelVertexBuffers(int modelHandle);
int MDL_Hardware_TerminateModelBase(MODELBASE_HANDLE_DATA *base);
int MDL_Hardware_ReleaseTriangleList(MODELBASE_TRIANGLE_LIST *list);
int MDL_Hardware_Terminate(void);
int MDL_Hardware_CreateInstanceVertexBuffers(int modelHandle, int async);

// ---- Module (handles, deletion, restore) ----
int MDL_TerminateModelBaseHandle(HANDLE_HEADER *header);
int MDL_TerminateModelHandle(HANDLE_HEADER *header);
int MDL_ReleaseAnimSlot(int modelHandle, int slot);
int MDL_ReleaseFrameCache(int modelHandle, int frame);
// The record of a live Model or ModelBase handle that is not loading, or null.
MODEL_HANDLE_DATA *MDL_GetModelData(int modelHandle);
MODELBASE_HANDLE_DATA *MDL_GetModelBaseData(int baseHandle);
// Checks once, when a base is made, every count that later code uses as an
// index; 0 when the base can be drawn, -1 (with a log line) when not.
int MDL_ValidateModelBase(const MODELBASE_HANDLE_DATA *base);
// The same for an instance: its frame tree stays within 1023 levels.
int MDL_ValidateModel(const MODEL_HANDLE_DATA *model);

// ---- Matrices ----
// first followed by second, in doubles (out may be either).
MATRIX_3X4_D *MultiplyMatrix3x4D(MATRIX_3X4_D *out, const MATRIX_3X4_D *first, const MATRIX_3X4_D *second);

// ---- Shapes ----
// Writes one list of a refreshed shape mesh: `shaped` is the mesh's work
// array, position and normal (two VECTORs) per mesh vertex.
using MDL_SHAPE_LIST_WRITER = void (*)(const MODELBASE_TRIANGLE_LIST *list, MODEL_TRIANGLE_LIST *instance,
                                       const VECTOR *shaped, void *context);
// The flagged frames' shape meshes reset and blended, then each of their
// lists handed to `write`; 0, or -1 for a bad handle or without the module.
int MDL_RefreshShapeVertices(int modelHandle, MDL_SHAPE_LIST_WRITER write, void *context);

// ---- Texture images ----
int MDLCreateTextureColorBaseImage(BASEIMAGE *colorImage, BASEIMAGE *alphaImage, const void *colorFile,
                                   int colorFileSize, const void *alphaFile, int alphaFileSize, int bumpMap,
                                   float bumpScale, int turn);

// ---- Draw values ----
void MDL_RefreshDrawValues(MODEL_FRAME *frame, MODEL_MESH *mesh);
void MDL_ClearChangeFlags(const MODEL_CHANGE_INFO *info, uint32_t *flag);
inline int MDL_IsChanged(const MODEL_CHANGE_INFO *info, const uint32_t *flag) {
    return (*flag & info->OwnMask) != 0;
}

// ---- Draw driver ----
int MDL_DrawInstance(MODEL_HANDLE_DATA *model);
int MDL_IsMeshSemiTransparent(int modelHandle, int meshIndex);

// ---- Physics ----
int MDL_ReleaseModelPhysics(MODEL_HANDLE_DATA *model);
int MDL_ReleasePhysicsWorld(MODEL_PHYSICS_WORLD *world);

// ---- Built-in textures ----
int MDL_CreateDefaultTextures(void);
int MDL_GetBuiltinTexture(int which);
int MDL_CreateGreyRampTexture(void);
int MDL_RecreateGreyRampTexture(int graph);
// The TGA images held in the program (white, black, four-step ramp).
const uint8_t *MDL_BuiltinImage(int index, int *size);
