// The bottom of the Direct3D 9 back end: d3d9.dll, the Direct3D object, the
// device and swap chain 0, the multisample search and the capability checks
// that the device set-up runs, and the thin wrappers through which every
// Direct3D 9 call of the back end goes (a loading thread reaches the device
// through the "_ASync" forms, which hand the call to the main thread).
#pragma once

#include "win/d3d9.h"
#include "d3d9/d3d9_entry.h"

struct D3D9_DEVICE_OBJECTS {
    HMODULE DLL;
    IDirect3D9 *Direct3D;
    IDirect3D9 *Direct3DEx; // the extended object, when one was had (never on this platform)
    IDirect3DDevice9 *Device;
    IDirect3DDevice9 *DeviceEx;
    IDirect3DSwapChain9 *SwapChain;
    int NoExInterface;         // set once an extended device failed; never cleared
    int MixedVertexProcessing; // the device runs mixed vertex processing
    DWORD VertexShaderVersion; // as the device capabilities report it
    // Settings that nothing in this system changes.
    int SoftwareVertexProcessingOnly;
    int MultiThreaded;
    int DwmCompositionMode; // 0 default, 1 never switch composition off, 2 always off
    int FpuPreserve;
    int UseAdapter, AdapterIndex;
    // Full-scene antialiasing: the requested sample count and quality, written back after the search.
    int MultiSampleCount, MultiSampleQuality;
    D3DPRESENT_PARAMETERS PresentParameters; // of the device last created
};
extern D3D9_DEVICE_OBJECTS D3D9DEV;

int Direct3D9_LoadDLL(void);
int Direct3D9_FreeDLL(void);
int Direct3D9_Create(void);
int Direct3D9_Release(void);
int Direct3D9_IsValid(void);
int Direct3D9_IsExObject(void);
// 0, -1, or -2 when the extended device failed (the caller creates the
// Direct3D object again, which is then the plain one, and retries).
int Direct3D9_CreateDevice(void);
int Direct3DDevice9_Release(void);
int Direct3D9_CheckMultiSampleParam(D3DFORMAT format, int *samples, int *quality, int noLowering);
int Direct3D9_CheckMultiSampleParam_ASync(D3DFORMAT format, int *samples, int *quality, int noLowering,
                                          int asyncThread);
int Direct3D9_CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                D3DRESOURCETYPE rtype, D3DFORMAT format);
int Direct3D9_CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                     D3DFORMAT targetFormat, D3DFORMAT depthFormat);
int Direct3D9_CheckDepthFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT targetFormat,
                               D3DFORMAT depthFormat);
int Direct3D9_GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9 *caps);
int Direct3D9_GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9 *id);
HMONITOR Direct3D9_GetAdapterMonitor(UINT adapter);

// ---- call wrappers over the device ----
int Direct3DDevice9_BeginScene(void);
int Direct3DDevice9_EndScene(void);
int Direct3DDevice9_Clear(DWORD count, const D3DRECT *rects, DWORD flags, D3DCOLOR color, float z,
                          DWORD stencil);
int Direct3DDevice9_Present(const RECT *source, const RECT *dest, HWND window);
// 1 when the device is lost or waits for its reset, else 0.
int Direct3DDevice9_TestCooperativeLevel(void);
int Direct3DDevice9_SetRenderState(D3DRENDERSTATETYPE state, DWORD value);
int Direct3DDevice9_GetDeviceCaps(D3DCAPS9 *caps);
int Direct3DDevice9_GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type,
                                  IDirect3DSurface9 **out);
int Direct3DDevice9_CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                  D3DPOOL pool, IDirect3DTexture9 **out, HANDLE *shared);
int Direct3DDevice9_CreateTexture_ASync(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                        D3DPOOL pool, IDirect3DTexture9 **out, HANDLE *shared,
                                        int asyncThread);
int Direct3DDevice9_CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                                IDirect3DSurface9 **out, HANDLE *shared);
int Direct3DDevice9_CreateOffscreenPlainSurface_ASync(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                                      IDirect3DSurface9 **out, HANDLE *shared,
                                                      int asyncThread);
// The buffer creators have the flag form only; -1 without a device (no call is made).
int Direct3DDevice9_CreateVertexBuffer_ASync(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                             IDirect3DVertexBuffer9 **out, int asyncThread);
int Direct3DDevice9_CreateIndexBuffer_ASync(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DIndexBuffer9 **out, int asyncThread);
int Direct3DDevice9_UpdateSurface_ASync(IDirect3DSurface9 *source, const RECT *sourceRect,
                                        IDirect3DSurface9 *dest, const POINT *destPoint, int asyncThread);
int Direct3DDevice9_UpdateTexture(IDirect3DBaseTexture9 *source, IDirect3DBaseTexture9 *dest);
int Direct3DDevice9_GetRenderTargetData(IDirect3DSurface9 *target, IDirect3DSurface9 *dest);
int Direct3DDevice9_StretchRect(IDirect3DSurface9 *source, const RECT *sourceRect, IDirect3DSurface9 *dest,
                                const RECT *destRect, D3DTEXTUREFILTERTYPE filter);
int Direct3DDevice9_ColorFill(IDirect3DSurface9 *surface, const RECT *rect, D3DCOLOR color);
int Direct3DDevice9_SetRenderTarget(DWORD index, IDirect3DSurface9 *surface);
int Direct3DDevice9_SetDepthStencilSurface(IDirect3DSurface9 *surface);
int Direct3DDevice9_SetViewport(const D3DVIEWPORT9 *viewport);
int Direct3DDevice9_SetTexture(DWORD stage, IDirect3DBaseTexture9 *texture);
int Direct3DDevice9_SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value);
int Direct3DDevice9_SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value);
int Direct3DDevice9_SetFVF(DWORD fvf);
int Direct3DDevice9_SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX *matrix);
int Direct3DDevice9_SetMaterial(const D3DMATERIAL9 *material);
int Direct3DDevice9_SetLight(DWORD index, const D3DLIGHT9 *light);
int Direct3DDevice9_LightEnable(DWORD index, BOOL enable);
int Direct3DDevice9_SetScissorRect(const RECT *rect);
int Direct3DDevice9_SetVertexDeclaration(IDirect3DVertexDeclaration9 *declaration);
int Direct3DDevice9_SetVertexShader(IDirect3DVertexShader9 *shader);
int Direct3DDevice9_SetPixelShader(IDirect3DPixelShader9 *shader);
int Direct3DDevice9_SetStreamSource(UINT stream, IDirect3DVertexBuffer9 *buffer, UINT offset, UINT stride);
int Direct3DDevice9_SetIndices(IDirect3DIndexBuffer9 *buffer);
int Direct3DSurface9_GetDesc(IDirect3DSurface9 *surface, D3DSURFACE_DESC *desc);
int Direct3DTexture9_GetLevelDesc(IDirect3DTexture9 *texture, UINT level, D3DSURFACE_DESC *desc);
int Direct3DDevice9_SetVertexShaderConstantF(UINT start, const float *data, UINT count);
int Direct3DDevice9_SetVertexShaderConstantI(UINT start, const int *data, UINT count);
int Direct3DDevice9_SetVertexShaderConstantB(UINT start, const BOOL *data, UINT count);
int Direct3DDevice9_SetPixelShaderConstantF(UINT start, const float *data, UINT count);
int Direct3DDevice9_SetPixelShaderConstantI(UINT start, const int *data, UINT count);
int Direct3DDevice9_SetPixelShaderConstantB(UINT start, const BOOL *data, UINT count);
int Direct3DDevice9_DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void *data, UINT stride);
int Direct3DDevice9_DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount, UINT count,
                                           const void *indices, D3DFORMAT indexFormat, const void *data,
                                           UINT stride);

// ---- call wrappers over resources ----
// The new reference count.
ULONG Direct3D9_ObjectRelease_ASync(void *object, int asyncThread);
int Direct3DSurface9_LockRect(IDirect3DSurface9 *surface, D3DLOCKED_RECT *locked, const RECT *rect,
                              DWORD flags);
int Direct3DSurface9_LockRect_ASync(IDirect3DSurface9 *surface, D3DLOCKED_RECT *locked, const RECT *rect,
                                    DWORD flags, int asyncThread);
int Direct3DSurface9_UnlockRect(IDirect3DSurface9 *surface);
int Direct3DSurface9_UnlockRect_ASync(IDirect3DSurface9 *surface, int asyncThread);
int Direct3DTexture9_GetSurfaceLevel(IDirect3DTexture9 *texture, UINT level, IDirect3DSurface9 **out);
int Direct3DTexture9_GetSurfaceLevel_ASync(IDirect3DTexture9 *texture, UINT level, IDirect3DSurface9 **out,
                                           int asyncThread);
