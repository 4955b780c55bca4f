// The Direct3D 11 back end's entry points: everything the graphics dispatch
// (graphics/graphics_hardware.cpp) calls on this path, with the dispatchers'
// arguments. The back end's own files see the rest of its headers; the front
// end sees only the dispatch.
#pragma once

#include "derav/core.h"
#include "derav/graphics.h"
#include "derav/image.h"
#include "graphics/graph.h"
#include "graphics/graphics_handles.h"
#include "win/windef.h"

// Declared only by name, so the line-band drawer below can take a pointer to it without this
// header including the band definitions.
struct GRAPHICS_LINE_BAND; // graphics/common/graphics_line_bands.h

int D3D11Device_IsValid(void);
int Graphics_D3D11_Initialize(void);
void Graphics_D3D11_DeviceState_Initialize(void);
int Graphics_D3D11_DeviceState_Setup(void);
int Graphics_D3D11_DeviceState_RefreshAll(void);
int Graphics_D3D11_ReleaseResources(void);
int Graphics_D3D11_Terminate(void);
int Graphics_D3D11_ScreenFlip(void);
int Graphics_D3D11_ChangeScreenMode(int change, int width, int height, int colorBits, int refreshRate);
int Graphics_D3D11_CheckDXTNeedsConversion(GRAPH_ORIG_IMAGE *image, int colorKind, int *colorConvert,
                                           int alphaKind, int *alphaConvert);
int Graphics_D3D11_GraphTexture_Create(GRAPH_ORIG_IMAGE *image, int fromLoadingThread);
int Graphics_D3D11_GraphTexture_Release(GRAPH_ORIG_IMAGE *image);
int Graphics_D3D11_BltBmpOrBaseImageToGraph3(const RECT *srcRect, int destX, int destY, int graph,
                                             const BASEIMAGE *colorImage, const BASEIMAGE *alphaImage,
                                             int redToAlphaFlag, int transFlag, int tileModeFlag,
                                             int fromLoadingThread);
int Graphics_D3D11_FillGraph(int graph, int red, int green, int blue, int alpha);
int Graphics_D3D11_CopyDrawScreenToGraph(GRAPH_HANDLE_DATA *destGraph, GRAPH_HANDLE_DATA *srcGraph,
                                         int srcHandle, int srcSurface, int x1, int y1, int x2, int y2,
                                         int destX, int destY);
int Graphics_D3D11_GetPixel(int x, int y);
int Graphics_D3D11_LockDrawScreenBuffer(const RECT *rect, BASEIMAGE *image, int target,
                                        GRAPH_HANDLE_DATA *graph, int surface, int ReadOnly,
                                        int OrigTileIndex);
int Graphics_D3D11_UnlockDrawScreenBuffer(void);
// Lets go of the staging texture the locks keep between reads.
void Graphics_D3D11_ReleaseLockStaging(void);
int Graphics_D3D11_ClearDrawScreen(const RECT *rect);
int Graphics_D3D11_FlushVertexBatch(int new3DFlag, int fromLoadingThread);
int Graphics_D3D11_DrawGraph(int x, int y, float xf, float yf, GRAPH_HANDLE_DATA *graph,
                             GRAPH_HANDLE_DATA *blendGraph, int transFlag, int intFlag);
int Graphics_D3D11_DrawGraphToRect(int x1, int y1, int x2, int y2, float x1f, float y1f, float x2f, float y2f,
                                   GRAPH_HANDLE_DATA *graph, GRAPH_HANDLE_DATA *blendGraph, int transFlag,
                                   int intFlag);
int Graphics_D3D11_DrawRotatedGraph(int x, int y, float xf, float yf, double scale, double angle,
                                    GRAPH_HANDLE_DATA *graph, GRAPH_HANDLE_DATA *blendGraph, int transFlag,
                                    int turnFlag, int intFlag);
int Graphics_D3D11_DrawGraphToQuadF(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                                    float y4, GRAPH_HANDLE_DATA *graph, GRAPH_HANDLE_DATA *blendGraph,
                                    int transFlag, int flag);
int Graphics_D3D11_DrawQuadGraph(const GRAPH_QUAD_PARAM *param, GRAPH_HANDLE_DATA *graph,
                                 GRAPH_HANDLE_DATA *blendGraph);
int Graphics_D3D11_DrawPrimitive2D(const VERTEX2D *vertices, int count, int primType, int graph,
                                   int transFlag, int use3D, int reserved, int tileIndex);
int Graphics_D3D11_DrawFillBox(int x1, int y1, int x2, int y2, unsigned color);
int Graphics_D3D11_DrawLineBox(int x1, int y1, int x2, int y2, unsigned color);
int Graphics_D3D11_DrawLineBands(const GRAPHICS_LINE_BAND *bands, int count, unsigned color);
int Graphics_D3D11_DrawCircle(int x, int y, int radius, unsigned color, int fillFlag);
int Graphics_D3D11_DrawCircleThickness(int x, int y, int radius, unsigned color, int thickness);
int Graphics_D3D11_SetDrawScreen(int target, int prevSurface, GRAPH_HANDLE_DATA *newGraph,
                                 GRAPH_HANDLE_DATA *prevGraph, SHADOWMAP_HANDLE_DATA *newShadowMap,
                                 SHADOWMAP_HANDLE_DATA *prevShadowMap);
// Binds face surface of graph target to render target slot index, from 0 to
// D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT - 1. It first flushes the vertex batch and unbinds the
// draw texture. When a slot above 0 changes handle, it resolves the slot's previous graph. It
// returns -1 when shaders are off, there is no device, the graph cannot be drawn into, or surface
// lies outside 0 to 5 or has no view; surface 2 of a plain graph has none. Slot 0 becomes the
// screen target. A higher slot needs the graph to start at the draw target's texture origin. A
// handle that is no graph empties slots above 0 and fails on slot 0.
int Graphics_D3D11_SetRenderTarget(int index, int target, int surface);
// Chooses the depth buffer for the target in slot 0 and binds it through the device state,
// returning that call's result, or -1 without a device. A shadow map uses its own depth texture. A
// graph takes the z-buffer graph's depth when that graph is at least as wide and as tall.
// Otherwise it uses its own depth view, then the screen buffer when that is large enough, and else
// null. For example, a 512 by 512 z graph under a 640 by 480 target fails on width. Any other
// target takes the z graph when it covers the draw size, else the screen buffer.
int Graphics_D3D11_SetupDepthStencil(void);
int Graphics_D3D11_SetupSubBackBufferFullScreen(void);
int Graphics_D3D11_StartFrontScreenRefreshTimer(int target);
int Graphics_D3D11_UpdateDrawTargetAlphaFlag(void);
int Graphics_D3D11_ApplyDrawArea(int left, int top, int right, int bottom);
int Graphics_D3D11_SetBlendGraphParam(GRAPH_HANDLE_DATA *graph, int type, const int *params);
int Graphics_D3D11_UpdateDiffuseColor(void);
// Returns -1 without a device; otherwise hands mode unchanged to the device state and returns that
// call's result.
int Graphics_D3D11_SetTextureFilterMode(int mode);
int Graphics_D3D11_SetFogEnable(int flag);
int Graphics_D3D11_SetFogMode(int mode);
int Graphics_D3D11_SetFogColor(unsigned color);
int Graphics_D3D11_SetFogStartEnd(float start, float end);
int Graphics_D3D11_ApplyFogEnable(void);
int Graphics_D3D11_SetTextureTransform(int use, const MATRIX *matrix);
int Graphics_D3D11_ApplyProjectionMatrix(void);
int Graphics_D3D11_SetViewMatrix(const MATRIX *matrix);
int Graphics_D3D11_SetWorldMatrix(const MATRIX *matrix);
int Graphics_D3D11_DeviceState_SetWorldMatrix(const MATRIX *matrix);
int Graphics_D3D11_DeviceState_SetLighting(int flag);
int Graphics_D3D11_SetLightEnable(int index, int enable);
int Graphics_D3D11_SetLight(int index, const LIGHT_PARAM *light);
int Graphics_D3D11_GetShaderModelVersion(void);
int Graphics_D3D11_Shader_Create(int handle, int isVertex, const void *code, int size, int freeCode,
                                 int fromLoadingThread);
int Graphics_D3D11_Shader_Release(SHADER_HANDLE_DATA *shader);
int Graphics_D3D11_ShaderConstantBuffer_Release(SHADERCONSTANTBUFFER_HANDLE_DATA *buffer);
int Graphics_D3D11_ShadowMap_Release(SHADOWMAP_HANDLE_DATA *shadowMap);
int Graphics_D3D11_ShadowMap_RefreshPixelShaderParam(void);
int Graphics_D3D11_ShadowMap_RefreshVertexShaderParam(void);
int Graphics_D3D11_Buffer_SetData(VERTEXBUFFER_HANDLE_DATA *buffer, int start, const void *data, int count);
int Graphics_D3D11_Buffer_Release(VERTEXBUFFER_HANDLE_DATA *buffer);
int Graphics_D3D11_Buffer_Create(VERTEXBUFFER_HANDLE_DATA *buffer, int indexBuffer, int fromLoadingThread);
int Graphics_D3D11_ShaderConstantBuffer_Create(SHADERCONSTANTBUFFER_HANDLE_DATA *buffer, int size);
void *Graphics_D3D11_ShaderConstantBuffer_GetBuffer(SHADERCONSTANTBUFFER_HANDLE_DATA *buffer);
int Graphics_D3D11_ShaderConstantBuffer_Update(SHADERCONSTANTBUFFER_HANDLE_DATA *buffer);
int Graphics_D3D11_ShaderConstantBuffer_Set(SHADERCONSTANTBUFFER_HANDLE_DATA *buffer, int shaderType,
                                            int slot);
int Graphics_D3D11_DrawUserPrimitive(int vertexType, const void *vertices, int vertexNum, const void *indices,
                                     int indexNum, int primType);
int Graphics_D3D11_DrawUserBuffer(VERTEXBUFFER_HANDLE_DATA *vertexBuffer,
                                  VERTEXBUFFER_HANDLE_DATA *indexBuffer, int primType, int start, int count);
int Graphics_D3D11_DrawPolygon3D(const void *vertices, int vertexNum, GRAPH_HANDLE_DATA *graph,
                                 int transFlag);
int Graphics_D3D11_ShadowMap_Create(SHADOWMAP_HANDLE_DATA *shadowMap, int fromLoadingThread);
int Graphics_D3D11_ShadowMap_Clear(SHADOWMAP_HANDLE_DATA *shadowMap);
int Graphics_D3D11_RefreshStandardShaderIndex(void);
