// The graphics-API dispatch: one dispatcher per device operation, which hands
// the call to the back end of the kind chosen at start-up (GraphicsApiKind:
// 2 Direct3D 11, 1 Direct3D 9) and does nothing (0) without a device. Each
// back end is reached through its one entry header (d3d11/d3d11_entry.h,
// d3d9/d3d9_entry.h), which only the dispatch includes.
#pragma once

#include "derav/core.h"
#include "derav/graphics.h"
#include "derav/image.h"
#include "graphics/graph.h"
#include "graphics/graphics_handles.h"
#include "win/windef.h"

struct GRAPHICS_LINE_BAND; // graphics/common/graphics_line_bands.h

// ---- Dispatchers ----
int Graphics_Hardware_Initialize(void); // the API choice (start-up)
int Graphics_Hardware_IsDeviceValid(void);
int Graphics_Hardware_InitializeDeviceState(void);
int Graphics_Hardware_SetupDeviceState(void);
int Graphics_Hardware_DeviceState_RefreshAll(void);
int Graphics_Hardware_ReleaseResources(void);
int Graphics_Hardware_CheckAndRestoreDevice(void);
int Graphics_Hardware_SetDialogBoxMode(int flag);
int Graphics_Hardware_ReleaseUnusedSysMemBuffers(void);
int Graphics_Hardware_ReleaseSysMemPools(void);
int Graphics_Hardware_Terminate(void);
int Graphics_Hardware_ScreenFlip(void);
int Graphics_Hardware_ChangeScreenMode(int change, int width, int height, int colorBits, int refreshRate);
// The path without a device keeps its vertical-blank timing in a DirectDraw
// object: made (and the display mode set in full screen) with a measured
// refresh period, 0 or -1 with nothing left made; released; waited on.
int Graphics_Hardware_StartTimingWithoutDevice(void);
int Graphics_Hardware_EndTimingWithoutDevice(void);
int Graphics_Hardware_WaitVSyncWithoutDevice(void);

int Graphics_Hardware_CheckDXTNeedsConversion(GRAPH_ORIG_IMAGE *image, int colorKind, int *colorConvert,
                                              int alphaKind, int *alphaConvert);
int Graphics_Hardware_GraphTexture_Create(GRAPH_ORIG_IMAGE *image, int fromLoadingThread);
int Graphics_Hardware_GraphTexture_Release(GRAPH_ORIG_IMAGE *image);
int Graphics_Hardware_BltBmpOrBaseImageToGraph3(const RECT *srcRect, int destX, int destY, int graph,
                                                const BASEIMAGE *colorImage, const BASEIMAGE *alphaImage,
                                                int redToAlphaFlag, int transFlag, int tileModeFlag,
                                                int fromLoadingThread);
// A graph's whole picture written in place, where the back end has memory
// it sends to the graph's texture (Direct3D 9: a system-memory texture):
// image describes it (32-bit texels, blue first, at its pitch) and the
// unlock sends it when written is non-zero. -1, with nothing locked, where
// the back end has none; the picture then goes up by a transfer.
int Graphics_Hardware_LockGraphPicture(int graph, int width, int height, BASEIMAGE *image);
int Graphics_Hardware_UnlockGraphPicture(int graph, int written);
// 2 when the graph is not drawable.
int Graphics_Hardware_FillGraph(int graph, int red, int green, int blue, int alpha);
int Graphics_Hardware_CopyDrawScreenToGraph(GRAPH_HANDLE_DATA *destGraph, GRAPH_HANDLE_DATA *srcGraph,
                                            int srcHandle, int srcSurface, int x1, int y1, int x2, int y2,
                                            int destX, int destY);
// 0xFFRRGGBB, or -1.
int Graphics_Hardware_GetPixel(int x, int y);
int Graphics_Hardware_CopyMovieFrameToGraph(GRAPH_HANDLE_DATA *graph);
int Graphics_Hardware_LockDrawScreenBuffer(const RECT *rect, BASEIMAGE *image, int target,
                                           GRAPH_HANDLE_DATA *graph, int surface, int ReadOnly,
                                           int OrigTileIndex);
int Graphics_Hardware_UnlockDrawScreenBuffer(void);
// Null clears the whole draw screen.
int Graphics_Hardware_ClearDrawScreen(const RECT *rect);
int Graphics_Hardware_FlushVertexBatch(int fromLoadingThread);

int Graphics_Hardware_DrawGraph(int x, int y, float xf, float yf, GRAPH_HANDLE_DATA *graph,
                                GRAPH_HANDLE_DATA *blendGraph, int transFlag, int intFlag);
int Graphics_Hardware_DrawGraphToRect(int x1, int y1, int x2, int y2, float x1f, float y1f, float x2f,
                                      float y2f, GRAPH_HANDLE_DATA *graph, GRAPH_HANDLE_DATA *blendGraph,
                                      int transFlag, int intFlag);
int Graphics_Hardware_DrawRotatedGraph(int x, int y, float xf, float yf, double scale, double angle,
                                       GRAPH_HANDLE_DATA *graph, GRAPH_HANDLE_DATA *blendGraph, int transFlag,
                                       int turnFlag, int intFlag);
// Corners in the order top-left, top-right, bottom-left, bottom-right.
int Graphics_Hardware_DrawGraphToQuadF(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                                       float y4, GRAPH_HANDLE_DATA *graph, GRAPH_HANDLE_DATA *blendGraph,
                                       int transFlag, int flag);
int Graphics_Hardware_DrawQuadGraph(const GRAPH_QUAD_PARAM *param, GRAPH_HANDLE_DATA *graph,
                                    GRAPH_HANDLE_DATA *blendGraph);
int Graphics_Hardware_DrawPrimitive2D(const VERTEX2D *vertices, int count, int primType, int graph,
                                      int transFlag, int use3D, int reserved, int tileIndex);
int Graphics_Hardware_DrawFillBox(int x1, int y1, int x2, int y2, unsigned color);
int Graphics_Hardware_DrawLineBox(int x1, int y1, int x2, int y2, unsigned color);
// A line's bands (graphics/common/graphics_line_bands.h) in one colour,
// through the vertex batch as boxes go.
int Graphics_Hardware_DrawLineBands(const GRAPHICS_LINE_BAND *bands, int count, unsigned color);
int Graphics_Hardware_DrawCircle(int x, int y, int radius, unsigned color, int fillFlag);
int Graphics_Hardware_DrawCircleThickness(int x, int y, int radius, unsigned color, int thickness);

int Graphics_Hardware_SetDrawScreen(int target, int prevSurface, GRAPH_HANDLE_DATA *newGraph,
                                    GRAPH_HANDLE_DATA *prevGraph, SHADOWMAP_HANDLE_DATA *newShadowMap,
                                    SHADOWMAP_HANDLE_DATA *prevShadowMap);
int Graphics_Hardware_SetRenderTarget(int index, int target, int surface);
int Graphics_Hardware_SetupDepthStencil(void);
int Graphics_Hardware_CheckZBufferGraph(int graph);
int Graphics_Hardware_SetupSubBackBufferFullScreen(void);
int Graphics_Hardware_StartFrontScreenRefreshTimer(int target);
int Graphics_Hardware_UpdateDrawTargetAlphaFlag(void);
int Graphics_Hardware_ApplyDrawArea(int left, int top, int right, int bottom);
int Graphics_Hardware_SetBlendGraphParam(GRAPH_HANDLE_DATA *graph, int type, const int *params);
int Graphics_Hardware_UpdateDiffuseColor(void);
int Graphics_Hardware_SetTextureFilterMode(int mode);
int Graphics_Hardware_SetFogEnable(int flag);
int Graphics_Hardware_SetFogMode(int mode);
int Graphics_Hardware_SetFogColor(unsigned color);
int Graphics_Hardware_SetFogStartEnd(float start, float end);
int Graphics_ApplyFogEnable(void);
int Graphics_Hardware_SetTextureTransform(int use, const MATRIX *matrix);
int Graphics_Hardware_ApplyProjectionMatrix(void);
int Graphics_Hardware_SetViewMatrix(const MATRIX *matrix);
int Graphics_Hardware_SetWorldMatrix(const MATRIX *matrix);
int Graphics_Hardware_DeviceState_SetWorldMatrix(const MATRIX *matrix);
int Graphics_Hardware_DeviceState_SetLighting(int flag);
int Graphics_Hardware_SetLightEnable(int index, int enable);
int Graphics_Hardware_SetLight(int index, const LIGHT_PARAM *light);
int Graphics_Hardware_RefreshStandardShaderIndex(void);
// GetShaderModelVersion is public (derav/graphics.h).
int Graphics_Hardware_Shader_Create(int handle, int isVertex, const void *code, int size, int freeCode,
                                    int fromLoadingThread);
int Graphics_Hardware_Shader_Release(SHADER_HANDLE_DATA *shader);
int Graphics_Hardware_ShaderConstantBuffer_Release(SHADERCONSTANTBUFFER_HANDLE_DATA *buffer);
int Graphics_Hardware_ShadowMap_Release(SHADOWMAP_HANDLE_DATA *shadowMap);
int Graphics_Hardware_ShadowMap_RefreshPixelShaderParam(void);
int Graphics_Hardware_ShadowMap_RefreshVertexShaderParam(void);
int Graphics_Hardware_VertexBuffer_SetData(VERTEXBUFFER_HANDLE_DATA *buffer, int start, const void *data,
                                           int count);
int Graphics_Hardware_IndexBuffer_SetData(VERTEXBUFFER_HANDLE_DATA *buffer, int start, const void *data,
                                          int count);
int Graphics_Hardware_Buffer_Release(VERTEXBUFFER_HANDLE_DATA *buffer);
int Graphics_Hardware_VertexBuffer_Create(VERTEXBUFFER_HANDLE_DATA *buffer);
int Graphics_Hardware_IndexBuffer_Create(VERTEXBUFFER_HANDLE_DATA *buffer);
int Graphics_Hardware_ShaderConstantBuffer_Create(SHADERCONSTANTBUFFER_HANDLE_DATA *buffer, int size);
void *Graphics_Hardware_ShaderConstantBuffer_GetBuffer(SHADERCONSTANTBUFFER_HANDLE_DATA *buffer);
int Graphics_Hardware_ShaderConstantBuffer_Update(SHADERCONSTANTBUFFER_HANDLE_DATA *buffer);
int Graphics_Hardware_ShaderConstantBuffer_Set(SHADERCONSTANTBUFFER_HANDLE_DATA *buffer, int shaderType,
                                               int slot);
// A caller's vertex list (vertex type 0-6; 16-bit indices or none) drawn with
// the user shaders.
int Graphics_Hardware_DrawUserPrimitive(int vertexType, const void *vertices, int vertexNum,
                                        const void *indices, int indexNum, int primType);
// Vertex-buffer draw with the user shaders: from vertex (or, with an index
// buffer, index) start, count of them.
int Graphics_Hardware_DrawUserBuffer(VERTEXBUFFER_HANDLE_DATA *vertexBuffer,
                                     VERTEXBUFFER_HANDLE_DATA *indexBuffer, int primType, int start,
                                     int count);
int Graphics_Hardware_DrawPolygon3D(const void *vertices, int vertexNum, GRAPH_HANDLE_DATA *graph,
                                    int transFlag);
int Graphics_Hardware_ShadowMap_Create(SHADOWMAP_HANDLE_DATA *shadowMap);
// Clears a shadow map to the far depth before it is drawn into.
int Graphics_Hardware_ShadowMap_Clear(SHADOWMAP_HANDLE_DATA *shadowMap);
