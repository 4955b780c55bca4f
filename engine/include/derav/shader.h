// Programmable drawing: shaders of the program's own, their constant buffers,
// vertex and index buffers, drawing with them, lights for 3D drawing and
// shadow maps. Shaders and buffers need the Direct3D 11 path; on the software
// path every creation returns -1 and the draws draw nothing.
//
// A shader file is GLSL source text ("#version 450 core" is added when it has
// none; tools/shaderpack --shader makes one from a source with includes).
// Vertex inputs are named by semantic and index (POSITION, COLOR0, TEXCOORD0);
// DR_CBUFFER(n) is the binding of constant-buffer slot n of the shader's
// stage and DR_TEXTURE(n) the unit of texture slot n. Slots 0 to 3 hold the
// engine's own constants; the program's buffers go into slots 4 to 13.
// The standard vertex shaders hand the pixel shader the vertex colour at
// location 0, the specular colour at 1 and the texture coordinates at 2 and 3.
//
// Unless stated otherwise a function returns 0 on success and -1 on failure,
// and refuses (-1) a handle of another type or one already deleted, and a
// null pointer to what it reads (a path, shader code, buffer data, vertices,
// indices) where it would read it.
#pragma once

#include "derav/core.h"
#include "derav/graphics.h"

struct FLOAT4 {
    float x, y, z, w;
};

// The lit 3D vertex of DrawPolygon3D: position, normal, diffuse and specular
// colours, two texture coordinate pairs.
struct VERTEX3D {
    VECTOR pos;
    VECTOR norm;
    COLOR_U8 dif;
    COLOR_U8 spc;
    float u, v;
    float su, sv;
};
static_assert(sizeof(VERTEX3D) == 48, "VERTEX3D is 48 bytes");

// The 3D vertex of the shader draws.
struct VERTEX3DSHADER {
    VECTOR pos;
    FLOAT4 spos;
    VECTOR norm;
    VECTOR tan;
    VECTOR binorm;
    COLOR_U8 dif;
    COLOR_U8 spc;
    float u, v;
    float su, sv;
};
static_assert(sizeof(VERTEX3DSHADER) == 88, "VERTEX3DSHADER is 88 bytes");

// Primitive types.
#define DX_PRIMTYPE_POINTLIST 1
#define DX_PRIMTYPE_LINELIST 2
#define DX_PRIMTYPE_LINESTRIP 3
#define DX_PRIMTYPE_TRIANGLELIST 4
#define DX_PRIMTYPE_TRIANGLESTRIP 5

// Vertex types of vertex buffers, in the engine's vertex-format order.
#define DX_VERTEX_TYPE_NOTEX_2D 0
#define DX_VERTEX_TYPE_2D 1
#define DX_VERTEX_TYPE_BLENDTEX_2D 2
#define DX_VERTEX_TYPE_NOTEX_3D 3
#define DX_VERTEX_TYPE_3D 4
#define DX_VERTEX_TYPE_NORMAL_3D 5
#define DX_VERTEX_TYPE_SHADER_3D 6

// Index types.
#define DX_INDEX_TYPE_16BIT 0
#define DX_INDEX_TYPE_32BIT 1

// Shader stages.
#define DX_SHADERTYPE_VERTEX 0
#define DX_SHADERTYPE_PIXEL 1

// Light types.
#define DX_LIGHTTYPE_POINT 1
#define DX_LIGHTTYPE_SPOT 2
#define DX_LIGHTTYPE_DIRECTIONAL 3

// ---- Shaders ----
int LoadVertexShader(const DR_WCHAR *path);
int LoadPixelShader(const DR_WCHAR *path);
int CreateVertexShaderFromMem(const void *code, int size);
int CreatePixelShaderFromMem(const void *code, int size);
int DeleteShader(int shader);
// Deletes every shader.
int InitShader(void);
// The shaders of later shader draws; 0 or less clears the choice. A shader
// of the other stage is refused and the choice kept.
int SetUserVertexShader(int shader);
int SetUserPixelShader(int shader);
// Texture slot 0-15 of later shader draws: a graph or a shadow map; -1 clears.
int SetShaderTexture(int slot, int graph);

// ---- Constant buffers ----
// A buffer of size bytes (rounded up to a multiple of 16), zero-filled.
int CreateShaderConstantBuffer(int size);
int DeleteShaderConstantBuffer(int buffer);
int InitShaderConstantBuffer(void);
// The buffer's memory copy: write into it, then UpdateShaderConstantBuffer.
void *GetBufferShaderConstantBuffer(int buffer);
int UpdateShaderConstantBuffer(int buffer);
// Binds the buffer to slot 4-13 of the vertex or pixel stage.
int SetShaderConstantBuffer(int buffer, int shaderType, int slot);

// ---- Vertex and index buffers ----
int CreateVertexBuffer(int vertexNum, int vertexType);
int DeleteVertexBuffer(int buffer);
int InitVertexBuffer(void);
int CreateIndexBuffer(int indexNum, int indexType);
int DeleteIndexBuffer(int buffer);
int InitIndexBuffer(void);
// Writes count elements from data at element start; the range must lie in
// the buffer.
int SetVertexBufferData(int start, const void *data, int count, int buffer);
int SetIndexBufferData(int start, const void *data, int count, int buffer);

// ---- Drawing with the user shaders ----
// Each needs a user pixel shader; without a user vertex shader the standard
// vertex shader of the vertex type runs. Shader textures, the blend mode,
// the draw area and the Z-buffer settings apply.
int DrawPrimitive2DToShader(const VERTEX2D *vertices, int vertexNum, int primType);
int DrawPrimitiveIndexed2DToShader(const VERTEX2D *vertices, int vertexNum, const unsigned short *indices,
                                   int indexNum, int primType);
int DrawPrimitive3DToShader(const VERTEX3DSHADER *vertices, int vertexNum, int primType);
int DrawPrimitiveIndexed3DToShader(const VERTEX3DSHADER *vertices, int vertexNum,
                                   const unsigned short *indices, int indexNum, int primType);
int DrawPrimitiveToShader_UseVertexBuffer(int vertexBuffer, int primType, int startVertex, int vertexNum);
int DrawPrimitiveIndexedToShader_UseVertexBuffer(int vertexBuffer, int indexBuffer, int primType,
                                                 int startIndex, int indexNum);

// ---- 3D drawing with the standard shaders ----
// Triangles (three vertices each) lit by the enabled lights; graph -1 for
// none. The device paths only: the software renderer draws nothing. Both
// devices cover the pixels whose centres the projection puts inside a
// triangle.
int DrawPolygon3D(const VERTEX3D *vertices, int polygonNum, int graph, int transFlag);
int SetWriteZBuffer3D(int flag);

// ---- Lights ----
// Lighting of 3D drawing on (the default) or off.
int SetLightingEnable(int flag);
// The standard light: a directional light toward (1, -1, 1) from start-up.
int SetLightEnable(int flag);
int SetLightDirection(VECTOR direction);
int SetLightDifColor(COLOR_F color);
int SetLightSpcColor(COLOR_F color);
int SetLightAmbColor(COLOR_F color);
int GetLightHandle(void);
int CreateDirLightHandle(VECTOR direction);
int CreatePointLightHandle(VECTOR position, float range, float atten0, float atten1, float atten2);
int DeleteLightHandle(int light);
// Deletes every light but the standard one.
int DeleteLightHandleAll(void);
int SetLightEnableHandle(int light, int flag);
int GetLightEnableHandle(int light);
int SetLightDirectionHandle(int light, VECTOR direction);
int SetLightPositionHandle(int light, VECTOR position);
int SetLightDifColorHandle(int light, COLOR_F color);
int SetLightSpcColorHandle(int light, COLOR_F color);
int SetLightAmbColorHandle(int light, COLOR_F color);
int GetLightTypeHandle(int light);
int GetEnableLightHandleNum(void);
// The material of later lit draws (the vertex colour stands for the diffuse
// colour): ambient and emissive colours, specular colour and power.
int SetMaterialAmbEmiColor(COLOR_F ambient, COLOR_F emissive);
int SetGlobalAmbientLight(COLOR_F color);

// ---- Shadow maps ----
// A depth picture of the scene seen from a directional light; 3D drawing of
// later frames darkens what it hides from the light.
int MakeShadowMap(int width, int height);
int DeleteShadowMap(int shadowMap);
int SetShadowMapLightDirection(int shadowMap, VECTOR direction);
// The box of the world the map covers.
int SetShadowMapDrawArea(int shadowMap, VECTOR minPosition, VECTOR maxPosition);
int SetShadowMapAdjustDepth(int shadowMap, float depth);
// Above 0: the end of each drawing into the map blurs its depths with the
// Gaussian graph filter over 8 pixels at this strength (as FILTER_GAUSS takes
// it, hundredths), which softens and widens the shadows' edges. 0 at start.
int SetShadowMapGradationParam(int shadowMap, int param);
// Between these two, 3D draws go into the map.
int ShadowMap_DrawSetup(int shadowMap);
int ShadowMap_DrawEnd(void);
// Slot 0-2; -1 clears the slot.
int SetUseShadowMap(int slot, int shadowMap);
