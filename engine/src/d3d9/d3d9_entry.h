// The Direct3D 9 back end's entry points: everything the graphics dispatch
// (graphics/graphics_hardware.cpp) calls on this path, and nothing else. The
// back end's own files see the rest of its headers; the front end sees only
// the dispatch.
#pragma once

#include "derav/core.h"
#include "derav/graphics.h"
#include "derav/image.h"
#include "graphics/graph.h"
#include "graphics/graphics_handles.h"
#include "win/windef.h"

struct GRAPHICS_LINE_BAND; // graphics/common/graphics_line_bands.h

// ---- Start-up and the vertical-blank timing the path without a device shares ----
// Starts the Direct3D 9 back end (device, common objects, shader constants);
// 0, or -1 after releasing what was made, when the front end then falls back
// to the software path.
int Graphics_D3D9_Initialize(void);
int Graphics_DirectDraw_Create(void);
int Graphics_DirectDraw_Release(void);
int Graphics_DirectDraw_MeasureRefreshPeriod(void);
int Graphics_DirectDraw_WaitVSync(void);
// The DirectDraw object used for vertical-blank timing, or null. The window
// code reaches it through Graphics_DirectDraw_GetObject.
void *Graphics_D3D9_DirectDraw_GetObject(void);

// ---- Device ----
int Direct3DDevice9_IsValid(void);

// ---- Graphs, draw targets and draw settings ----
int Graphics_D3D9_ReleaseUnusedSysMemSurfaces(void);
int Graphics_D3D9_ReleaseUnusedSysMemTextures(void);
int Graphics_D3D9_ReleaseSysMemPools(void);
// Whether a DXT picture of each kind (1-5; the alpha picture's -1 for none)
// must be expanded on the CPU before it goes into the graph's textures: the
// colour picture unless every tile holds blocks of its kind, an alpha picture
// always (it is joined to the colour on the CPU).
int Graphics_D3D9_CheckDXTNeedsConversion(GRAPH_ORIG_IMAGE *image, int colorKind, int *colorConvert,
                                          int alphaKind, int *alphaConvert);
int Graphics_D3D9_GraphTexture_Create(GRAPH_ORIG_IMAGE *image, int async);
int Graphics_D3D9_GraphTexture_Release(GRAPH_ORIG_IMAGE *image);
int Graphics_D3D9_BltBmpOrBaseImageToGraph3(const RECT *srcRect, int destX, int destY, int graph,
                                            const BASEIMAGE *colorImage, const BASEIMAGE *alphaImage,
                                            int redToAlphaFlag, int transFlag, int useImageTiles, int async);
int Graphics_D3D9_FillGraph(int graph, int red, int green, int blue, int alpha);
// A graph's whole picture written in place: image describes the locked
// memory of a system-memory texture of the graph's one texture, 32-bit texels
// blue first at the lock's pitch, which the unlock sends to the texture when
// written is non-zero. Only for a loaded graph of one plain, undrawable,
// unmanaged one-level texture of exactly width x height in a 32-bit format
// without swapped channels; -1 (nothing locked) for any other, or while
// another picture is locked, and the picture then goes up by
// Graphics_D3D9_BltBmpOrBaseImageToGraph3. One lock at a time, main thread.
int Graphics_D3D9_LockGraphPicture(int graph, int width, int height, BASEIMAGE *image);
int Graphics_D3D9_UnlockGraphPicture(int graph, int written);
int Graphics_D3D9_ClearDrawScreen(const RECT *rect);
int Graphics_D3D9_CopyDrawScreenToGraph(GRAPH_HANDLE_DATA *destGraph, GRAPH_HANDLE_DATA *srcGraph,
                                        int srcHandle, int face, int x1, int y1, int x2, int y2, int destX,
                                        int destY);
int Graphics_D3D9_GetPixel(int x, int y);
int Graphics_D3D9_LockDrawScreenBuffer(const RECT *rect, BASEIMAGE *image, GRAPH_HANDLE_DATA *graph, int face,
                                       int readOnly, int tile);
int Graphics_D3D9_UnlockDrawScreenBuffer(void);
int Graphics_D3D9_SetDrawScreen(int surface, GRAPH_HANDLE_DATA *graph, GRAPH_HANDLE_DATA *prevGraph,
                                SHADOWMAP_HANDLE_DATA *shadowMap);
int Graphics_D3D9_SetRenderTarget(int slot, int graph, int surface);
int Graphics_D3D9_SetupDepthStencil(void);
int Graphics_D3D9_CheckZBufferGraph(int graph);
int Graphics_D3D9_SetBlendGraphParam(GRAPH_HANDLE_DATA *graph, int type, const int *params);
int Graphics_D3D9_ApplyDrawArea(void);
int Graphics_D3D9_ApplyProjectionMatrix(void);
int Graphics_D3D9_SetWorldMatrix(const MATRIX *matrix);
int Graphics_D3D9_RefreshDrawColor(void);
int Graphics_D3D9_StartFrontScreenRefreshTimer(int target);
int Graphics_D3D9_RefreshDrawTargetAlphaFlag(void);
int Graphics_D3D9_SetTextureFilterMode(int mode);
int Graphics_D3D9_SetViewMatrix(const MATRIX *matrix);
int Graphics_D3D9_SetFogEnable(int flag);
int Graphics_D3D9_SetFogMode(int mode);
int Graphics_D3D9_SetFogColor(unsigned color);
int Graphics_D3D9_SetFogStartEnd(float start, float end);
int Graphics_D3D9_SetLightEnable(int index, int flag);

// ---- Device state, screen and whole-life sequences ----
int Graphics_D3D9_DeviceState_Initialize(void);
int Graphics_D3D9_DeviceState_Setup(void);
int Graphics_D3D9_DeviceState_RefreshAll(void);
int Graphics_D3D9_ScreenFlip(void);
int Graphics_D3D9_SetupSubBackBufferFullScreen(void);
int Graphics_D3D9_SetDialogBoxMode(int flag);
int Graphics_D3D9_CheckAndRestoreDevice(void);
int Graphics_D3D9_ChangeScreenMode(int newMode, int width, int height, int colorBits, int refreshRate);
int Graphics_D3D9_ReleaseResources(void);
int Graphics_D3D9_Terminate(void);

// ---- 2D draws ----
int Graphics_D3D9_DrawGraph(int x, int y, float fx, float fy, GRAPH_HANDLE_DATA *graph,
                            GRAPH_HANDLE_DATA *blendGraph, int transFlag, int intFlag);
// -1 also for an empty rectangle; x2 < x1 or y2 < y1 mirror the graph.
int Graphics_D3D9_DrawGraphToRect(int x1, int y1, int x2, int y2, float fx1, float fy1, float fx2, float fy2,
                                  GRAPH_HANDLE_DATA *graph, GRAPH_HANDLE_DATA *blendGraph, int transFlag,
                                  int intFlag);
// -1 also for a graph of more than one tile; the corners are used unchanged.
int Graphics_D3D9_DrawQuadGraph(const GRAPH_QUAD_PARAM *param, GRAPH_HANDLE_DATA *graph,
                                GRAPH_HANDLE_DATA *blendGraph);
// -1 also for scale 0.
int Graphics_D3D9_DrawRotatedGraph(int x, int y, float fx, float fy, double scale, double angle,
                                   GRAPH_HANDLE_DATA *graph, GRAPH_HANDLE_DATA *blendGraph, int transFlag,
                                   int turnFlag, int intFlag);
// Corners in the order top-left, top-right, bottom-left, bottom-right.
int Graphics_D3D9_DrawGraphToQuadF(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                                   float y4, GRAPH_HANDLE_DATA *graph, GRAPH_HANDLE_DATA *blendGraph,
                                   int transFlag, int passed);
int Graphics_D3D9_DrawFillBox(int x1, int y1, int x2, int y2, int color);
int Graphics_D3D9_DrawLineBox(int x1, int y1, int x2, int y2, int color);
int Graphics_D3D9_DrawLineBands(const GRAPHICS_LINE_BAND *bands, int count, int color);
int G_D3D_DrawCircle(int cx, int cy, int r, int color, int fillFlag);
// -1 also for a thickness below 2.
int Graphics_D3D9_DrawThickCircle(int cx, int cy, int r, int color, int thickness);
int Graphics_D3D9_DrawPrimitive2D(const VERTEX2D *vertices, int count, int primType, GRAPH_HANDLE_DATA *graph,
                                  unsigned flags, int use3DSettings, int ignored, int tileIndex);

// ---- 3D polygons, lights and texture transform ----
// Triangles of VERTEX3D with the graph's first tile. -1 without a device or
// a graph with a tile, else 0.
int Graphics_D3D9_DrawPolygon3D(const void *vertices, int vertexNum, GRAPH_HANDLE_DATA *graph, int transFlag);
// The front end's light in hardware slot index (enabled by Graphics_D3D9_SetLightEnable).
int Graphics_D3D9_SetLightParam(int index, const LIGHT_PARAM *light);
// The front end's texture-coordinate transform on every stage (use 1 on, 0 off).
int Graphics_D3D9_SetTextureTransform(int use, const MATRIX *matrix);

// ---- Capabilities ----
// 300, 200 or 0 by the shader flags of the device set up last.
int Graphics_D3D9_GetShaderModelVersion(void);

// ---- Vertex batch ----
// -1 without a device; with asyncThread the call is handed to the main thread.
int Graphics_D3D9_FlushVertexBatch(int asyncThread);

// ---- Shadow maps ----
// Makes what is missing; 0 or -1 (logged).
int Graphics_D3D9_ShadowMap_Create(SHADOWMAP_HANDLE_DATA *map, int async);
int Graphics_D3D9_ShadowMap_Release(SHADOWMAP_HANDLE_DATA *map);
// Far depth and colour 1 over the whole map. -1 without its objects.
int Graphics_D3D9_ShadowMap_Clear(SHADOWMAP_HANDLE_DATA *map);
// Pixel float registers 18-21: bias, adjust depth and three light enables
// per slot; vertex float registers 44-55: each slot's transposed light
// view-projection, rows (0, 0, 0, -1) for an empty slot.
int Graphics_D3D9_ShadowMap_RefreshPixelShaderParam(void);
int Graphics_D3D9_ShadowMap_RefreshVertexShaderParam(void);

// ---- User shaders and buffers ----
// handle: a Shader handle (its load may still run when async is set). The
// code is the shader's text; a copy with a terminating zero is kept. 0 or -1.
int Graphics_D3D9_Shader_Create(int handle, int isVertex, const void *code, int size, int freeCode,
                                int async);
int Graphics_D3D9_Shader_Release(SHADER_HANDLE_DATA *shader);
int Graphics_D3D9_ShaderConstantBuffer_Create(SHADERCONSTANTBUFFER_HANDLE_DATA *buffer, int size);
void *Graphics_D3D9_ShaderConstantBuffer_GetBuffer(SHADERCONSTANTBUFFER_HANDLE_DATA *buffer);
int Graphics_D3D9_ShaderConstantBuffer_Update(SHADERCONSTANTBUFFER_HANDLE_DATA *buffer);
// shaderType 0 vertex, 1 pixel; slot 4-13 (the front end checks it).
int Graphics_D3D9_ShaderConstantBuffer_Set(SHADERCONSTANTBUFFER_HANDLE_DATA *buffer, int shaderType,
                                           int slot);
int Graphics_D3D9_ShaderConstantBuffer_Release(SHADERCONSTANTBUFFER_HANDLE_DATA *buffer);
int Graphics_D3D9_VertexBuffer_Create(VERTEXBUFFER_HANDLE_DATA *buffer);
int Graphics_D3D9_IndexBuffer_Create(VERTEXBUFFER_HANDLE_DATA *buffer);
int Graphics_D3D9_VertexBuffer_SetData(VERTEXBUFFER_HANDLE_DATA *buffer, int start, const void *data,
                                       int count);
int Graphics_D3D9_IndexBuffer_SetData(VERTEXBUFFER_HANDLE_DATA *buffer, int start, const void *data,
                                      int count);
int Graphics_D3D9_Buffer_Release(VERTEXBUFFER_HANDLE_DATA *buffer);
// The draws with the user's shaders; vertexType as DX_VERTEX_TYPE_*, primType
// a Direct3D primitive type. -1 without a device or without a user pixel shader.
int Graphics_D3D9_DrawUserPrimitive(int vertexType, const void *vertices, int vertexNum, const void *indices,
                                    int indexNum, int primType);
int Graphics_D3D9_DrawUserBuffer(VERTEXBUFFER_HANDLE_DATA *vertexBuffer,
                                 VERTEXBUFFER_HANDLE_DATA *indexBuffer, int primType, int start, int count);

// ---- Device state cache ----
int Graphics_D3D9_DeviceState_SetLighting(int flag);
