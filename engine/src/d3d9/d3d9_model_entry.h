// The Direct3D 9 model back end. Lists without hardware buffers, or whose
// model shaders cannot be set, are drawn from system memory on the
// fixed-function pipeline: skinned on the processor, and toon materials lit
// in software into the vertex colours and the ramp coordinates.
#pragma once

#include <cstdint>

#include "d3d9/d3d9_blend.h"
#include "model/model_system.h"

extern const MODEL_HARDWARE_FUNCTIONS MDL_D3D9_Functions;

// The fixed-function vertex of a mesh with U texture-coordinate sets:
// position, normal, diffuse, specular and U + 2 sets of four floats (the
// lighting of toon materials writes sets 1 and 2, so a mesh without sets
// counts as one with a set); the vertex format names at most eight sets.
uint32_t MDL_D3D9_WorkVertexFVF(int uvSetCount);
int MDL_D3D9_WorkVertexStride(int uvSetCount);

// ---- buffers (shared per model base, and the instance buffers of shape meshes) ----
// Bytes per vertex of the layout (kind 0 rigid, 1 four bones, 2 eight bones;
// tangent frame 0 or 1; 0 to 8 texture-coordinate sets), and its flexible
// vertex format (0 for the layouts only a declaration describes).
int MDL_D3D9_VertexStride(int kind, int tangent, int uvSetCount);
uint32_t MDL_D3D9_BufferFVF(int kind, int tangent, int uvSetCount);
int MDL_D3D9_CreateVertexBuffers(int baseHandle, int async);
int MDL_D3D9_CreateInstanceVertexBuffers(int modelHandle, int async);
int MDL_D3D9_ReleaseModelBaseVertexBuffers(int baseHandle);
int MDL_D3D9_ReleaseModelVertexBuffers(int modelHandle);
int MDL_D3D9_RefreshShapeVertices(int modelHandle);

int MDL_D3D9_BeginModelDraw(MODEL_HANDLE_DATA *model);
int MDL_D3D9_DrawMesh(MODEL_MESH *mesh, int triangleList);
int MDL_D3D9_ReleaseTriangleList(MODELBASE_TRIANGLE_LIST *list);

// Answers non-zero when the model shaders of the keys are set (a key of -1
// leaves its stage alone); 0 when shaders are off or one cannot be had.
int MDL_D3D9_ShaderSetup(int vertexKey, int perPixelVertexKey, int pixelKey, int perPixelPixelKey);
// Releases the shader objects and frees the expanded code.
int MDL_D3D9_FreeShaderCode(void);

// ---- material and render state ----
bool MDL_D3D9_SetupMaterialRenderState(int *vertexKey, int *pixelKey, int *perPixelVertexKey,
                                       int *perPixelPixelKey, D3D9_BLEND_INFO *info, MODEL_MESH *mesh,
                                       int *useSpecular);
void MDL_D3D9_SetupMaterialTextureStages(D3D9_BLEND_INFO *info, MODEL_MESH *mesh, int useShaders,
                                         int useSpecular);
void MDL_D3D9_SetupOutlineRenderState(D3D9_BLEND_INFO *info, MODEL_MESH *mesh, float outlineWidth);
void MDL_D3D9_SetupStageBlendInfo(D3D9_BLEND_INFO *info, MODEL_MESH *mesh, int useShaders);

// ---- vertex preparation and software lighting ----
bool MDL_D3D9_BuildVertexWorkArray(MODELBASE_TRIANGLE_LIST *list);
bool MDL_D3D9_BuildOutlineVertexArray(MODELBASE_TRIANGLE_LIST *list);
// world: the local-to-world matrix of a rigid list, or null when the work
// array holds world-space positions and normals already. The instance
// material tells whether a sphere map wants its coordinates (set 2).
void MDL_D3D9_ComputeVertexLighting(MODELBASE_TRIANGLE_LIST *list, int renormalize, const MATRIX *world,
                                    const MODEL_MATERIAL *material);
void MDL_D3D9_RGBToMaxBrightness(float r, float g, float b, float *outR, float *outG, float *outB);
// 1 when any of the three row vectors (three floats, or doubles) has a
// squared length off 1 by more than 0.001.
int MDL_D3D9_MatrixScales(const void *compact, int doublePrecision);

// Called by the Direct3D 9 back end when it releases its shader objects.
int MDL_D3D9_ReleaseShaders(void);
