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
