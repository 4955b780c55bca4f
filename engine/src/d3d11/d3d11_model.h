// What the Direct3D 11 back end keeps for model drawing: the shader objects
// made from the model shader code (one per entry, on first use), and the
// input layouts of the six model vertex layouts.
#pragma once

#include "d3d11/d3d11_model_shader_table.h"
#include "win/d3d11.h"

struct D3D11_MODEL_SHADERS {
    ID3D11VertexShader *VS[D3D11_MODELCODE_COUNT];
    ID3D11PixelShader *PS[D3D11_MODELCODE_COUNT];
    ID3D11InputLayout *Layout[2][3]; // [bump][vertex kind]
};
extern D3D11_MODEL_SHADERS D3D11_MODEL;

// The input layout of a model vertex layout (bump 0 or 1: with the tangent
// frame; kind 0 rigid, 1 four bones, 2 eight bones), made against the
// matching model vertex shader. 0, or -1 when it cannot be made.
int Graphics_D3D11_InputLayout_Model_Create(int bump, int kind);
// The element table of a model vertex layout and its element count.
const D3D11_INPUT_ELEMENT_DESC *Graphics_D3D11_InputLayout_Model_Elements(int bump, int kind, UINT *count);
// Releases every model shader object and input layout (before the device).
int Graphics_D3D11_Shader_ReleaseModel(void);
