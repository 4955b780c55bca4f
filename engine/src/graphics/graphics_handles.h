// The front end's handle types besides graphs: shaders, constant buffers,
// vertex and index buffers, shadow maps, and the light table.
#pragma once

#include <cstdint>

#include "core/handle.h"
#include "derav/core.h"
#include "derav/graphics.h"

// Storage inside each handle record for the back end's own record; each back
// end asserts that its record fits.
constexpr int GRAPHICS_BACKEND_RECORD_BYTES = 128;

struct SHADER_HANDLE_DATA {
    HANDLE_HEADER HandleInfo;
    int IsVertexShader;
    void *FunctionCode;
    int FunctionCodeSize;
    void *Backend; // points at BackendStorage
    alignas(16) uint8_t BackendStorage[GRAPHICS_BACKEND_RECORD_BYTES];
};

struct SHADERCONSTANTBUFFER_HANDLE_DATA {
    HANDLE_HEADER HandleInfo;
    void *Backend;
    alignas(16) uint8_t BackendStorage[GRAPHICS_BACKEND_RECORD_BYTES];
};

// One layout for vertex and index buffers.
struct VERTEXBUFFER_HANDLE_DATA {
    HANDLE_HEADER HandleInfo;
    int Type; // vertex type or index format
    int UnitSize;
    int Num;
    void *SystemBuffer;
    void *Backend;
    alignas(16) uint8_t BackendStorage[GRAPHICS_BACKEND_RECORD_BYTES];
};
typedef VERTEXBUFFER_HANDLE_DATA INDEXBUFFER_HANDLE_DATA;

struct SHADOWMAP_HANDLE_DATA {
    HANDLE_HEADER HandleInfo;
    int *DeletedFlagPointer;
    VECTOR DefaultAreaCorner[8];
    VECTOR UserAreaCorner[8];
    int UserAreaFlag;
    int Width, Height;
    int DrawSetupFlag;
    MATRIX LightViewMatrix;
    MATRIX LightProjectionMatrix;
    MATRIX LightViewProjectionMatrix;
    float Bias;
    float Param2;
    float AdjustDepth;
    int GradationParam;
    int SavedTargetScreen[8];
    int SavedTargetScreenSurface[8];
    int SavedMaskUse;
    // The camera as it was when drawing into the map began.
    VECTOR_D SavedCameraPosition, SavedCameraTarget, SavedCameraUp;
    MATRIX_D SavedViewMatrix;
    double SavedScreenCenterX, SavedScreenCenterY;
    int SavedProjectionMode;
    double SavedFov, SavedSize, SavedNear, SavedFar, SavedDotAspect;
    MATRIX_D SavedProjectionMatrixUser;
    VECTOR LightDirection;
    MATRIX LightRotationMatrix;
    void *Backend;
    alignas(16) uint8_t BackendStorage[GRAPHICS_BACKEND_RECORD_BYTES];
};

int Graphics_ShaderHandle_Init(HANDLE_HEADER *header);
int Graphics_ShaderHandle_Delete(HANDLE_HEADER *header);
int Graphics_ShaderConstantBufferHandle_Init(HANDLE_HEADER *header);
int Graphics_ShaderConstantBufferHandle_Delete(HANDLE_HEADER *header);
int Graphics_VertexBufferHandle_Init(HANDLE_HEADER *header);
int Graphics_VertexBufferHandle_Delete(HANDLE_HEADER *header);
int Graphics_IndexBufferHandle_Init(HANDLE_HEADER *header);
int Graphics_IndexBufferHandle_Delete(HANDLE_HEADER *header);
int Graphics_ShadowMapHandle_Init(HANDLE_HEADER *header);
int Graphics_ShadowMapHandle_Delete(HANDLE_HEADER *header);
// The record of a valid, loaded handle of that type, or null.
SHADER_HANDLE_DATA *Graphics_GetShaderData(int handle);
VERTEXBUFFER_HANDLE_DATA *Graphics_GetVertexBufferData(int handle);
VERTEXBUFFER_HANDLE_DATA *Graphics_GetIndexBufferData(int handle);
SHADOWMAP_HANDLE_DATA *Graphics_GetShadowMapData(int handle, int allowLoading);
SHADERCONSTANTBUFFER_HANDLE_DATA *Graphics_GetShaderConstantBufferData(int handle);
// Range check of SetVertexBufferData and SetIndexBufferData.
int Graphics_CheckBufferRange(const VERTEXBUFFER_HANDLE_DATA *buffer, int start, int count);

// ---- Lights ----
constexpr int LIGHT_MAX = 4096;
constexpr int LIGHT_MAX_ACTIVE = 256;

// Laid out like the Direct3D 9 light.
struct LIGHT_PARAM {
    int Type; // 1 point, 2 spot, 3 directional
    COLOR_F Diffuse, Specular, Ambient;
    VECTOR Position;
    VECTOR Direction;
    float Range, Falloff, Attenuation0, Attenuation1, Attenuation2, Theta, Phi;
};

struct LIGHT_DATA {
    int CheckNumber;
    int Handle;
    LIGHT_PARAM Param;
    int HardwareIndex; // -1 none
    int EnableFlag;
    int ChangeFlag;
};

struct LIGHT_SYSTEM {
    LIGHT_DATA *Data[LIGHT_MAX];
    int Num;
    int Area; // one past the highest slot in use
    int CheckCount;
    int EnableHardwareIndex[LIGHT_MAX_ACTIVE];
    int EnableNum;
    int MaxHardwareEnableIndex;
    int ChangeFlag;
    int HardwareRefresh; // resend everything after a device re-creation
    int DefaultHandle;
    int LightingDisabled;
};

// Adds a light with the default parameters, enabled; -1 when the table is
// full (the engine stops when memory runs out).
int Graphics_Light_Add(void);
int Graphics_Light_CreateDirectional(VECTOR direction);
int Graphics_Light_Delete(int handle);
int Graphics_Light_DeleteAllButDefault(void);
// Every light, the default one last (graphics shut-down).
int Graphics_Light_DeleteAll(void);
// The draw-settings reset's default light, toward (1, -1, 1).
int Graphics_Light_CreateDefault(void);
LIGHT_DATA *Graphics_Light_GetData(int handle);
// Hands the enabled lights to hardware slots, directional lights first.
int Graphics_Light_RefreshHardware(void);
// Marks a light's parameters changed after a setter wrote them.
int Graphics_Light_MarkChanged(LIGHT_DATA *light);

// ---- Shadow maps ----
int Graphics_ShadowMap_SetLightDirection(int shadowMap, VECTOR direction);
int Graphics_ShadowMap_SetLightDirectionData(SHADOWMAP_HANDLE_DATA *map, VECTOR direction);
int Graphics_ShadowMap_RefreshProjection(SHADOWMAP_HANDLE_DATA *map);
int Graphics_ShadowMap_SetDefaultArea(SHADOWMAP_HANDLE_DATA *map);
int Graphics_ShadowMap_EndDraw(void);
// Clears the slots and the drawing that name a shadow map being deleted.
void Graphics_ShadowMap_Forget(int handle);

// ---- Shaders ----
struct ASYNCLOAD_ITEM;
int Graphics_Shader_CreateFromMem(int isVertex, const void *code, int size, int freeCode, int async,
                                  ASYNCLOAD_ITEM *item);
