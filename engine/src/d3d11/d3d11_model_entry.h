// The Direct3D 11 model back end.
#pragma once

#include <cstdint>

#include "model/model_system.h"

// The Direct3D 11 form of a MODEL_TRIANGLE_LIST's VertexData: the instance's
// own positions (three floats per vertex, or null) and its own vertex buffer.
struct MDL_D3D11_INSTANCE_LIST {
    VECTOR *Positions;
    ID3D11Buffer *VertexBuffer;
};

extern void *D3D11WorkBuffer;
extern int D3D11WorkBufferSize;
extern const MODEL_HARDWARE_FUNCTIONS MDL_D3D11_Functions;

// Bytes per vertex of a layout: 64, or 88 with the tangent frame, plus 20 for
// four bones and 40 for eight.
int MDL_D3D11_GetVertexSize(int tangent, int vertexType);
// Writes one vertex at *out with the elements whose pointers are not null
// (colours from bytes B, G, R, A to R, G, B, A; bone bytes times 3) and moves
// *out past it.
void MDL_D3D11_WriteVertex(uint8_t **out, const float *position, const float *normal, const uint8_t *diffuse,
                           const uint8_t *specular, const float *uv0, const float *uv1, const float *tangent,
                           const float *binormal, const uint8_t *bones0, const float *weights0,
                           const uint8_t *bones1, const float *weights1);
int MDL_D3D11_EnsureWorkBuffer(int bytes);
int MDL_D3D11_FreeWorkBuffer(void);

int MDL_D3D11_CreateVertexBuffers(int baseHandle, int async);
// The buffers (or, for lists skinned on the processor, the position arrays)
// of the shape meshes of one model.
int MDL_D3D11_CreateInstanceVertexBuffers(int modelHandle, int async);
int MDL_D3D11_ReleaseModelBaseVertexBuffers(int baseHandle);
int MDL_D3D11_RefreshShapeVertices(int modelHandle);
int MDL_D3D11_ReleaseModelVertexBuffers(int modelHandle);
int MDL_D3D11_ReleaseTriangleList(MODELBASE_TRIANGLE_LIST *list);
int MDL_D3D11_Terminate(void);

// ---- drawing ----
int MDL_D3D11_BeginModelDraw(MODEL_HANDLE_DATA *model);
int MDL_D3D11_EndModelDraw(void);
// Draws every triangle list of the mesh (triangleList < 0) or only that one.
int MDL_D3D11_DrawMesh(MODEL_MESH *mesh, int triangleList);

// The model shader entries of one triangle list and pass: the per-vertex (or
// unlit, or shadow-map) pair, and the per-pixel pair when the lit tables
// have one (else -1); the alpha-test key and the input layout's keys.
struct MDL_D3D11_SHADER_CHOICE {
    int VS, PS;
    int PerPixelVS, PerPixelPS;
    int AlphaKey;
    int Kind, Bump;
};
int MDL_D3D11_ShaderKeys(const MODEL_MESH *mesh, int vertexType, int pass, MDL_D3D11_SHADER_CHOICE *out);
// Binds the shaders and the input layout of a list: 1, or 0 when the model
// shader code is missing or a shader cannot be made.
int MDL_D3D11_ShaderSetup(const MODEL_MESH *mesh, int vertexType, int pass);

// False (nothing set) when the mesh's diffuse alpha is too small to draw.
bool MDL_D3D11_SetupMaterialRenderState(MODEL_MESH *mesh);
void MDL_D3D11_SetupOutlineRenderState(MODEL_MESH *mesh, float width);
int MDL_D3D11_SetupMaterialTextures(MODEL_MESH *mesh);
struct ID3D11ShaderResourceView;
ID3D11ShaderResourceView *MDL_D3D11_GetGraphTextureView(int graph);
ID3D11ShaderResourceView *MDL_D3D11_GetDefaultWhiteTextureView(void);
ID3D11ShaderResourceView *MDL_D3D11_GetModelTextureView(const MODEL_TEXTURE *texture);

void MDL_D3D11_SetupFrameWorldMatrix(const MODEL_LOCAL_WORLD_MATRIX *matrix, int keepView);
void MDL_D3D11_SetupBoneMatrixPalette(const MODEL_FRAME *frame, const MODELBASE_TRIANGLE_LIST *list,
                                      int keepView);
// 0, or -1 when the list's vertex image cannot be made (or it has no buffer).
int MDL_D3D11_SkinVerticesOnCpu(const MODELBASE_FRAME *baseFrame, MODELBASE_TRIANGLE_LIST *list,
                                const MODEL_FRAME *frame, const MODEL_TRIANGLE_LIST *instanceList);
