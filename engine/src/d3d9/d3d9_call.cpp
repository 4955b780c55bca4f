// The thin wrappers over Direct3D 9 calls. The "_ASync" forms run the call
// themselves when the flag is 0; otherwise they hand it to the main thread
// (ASyncLoad_CallMainThread) and return what it returned there.
#include <cstring>
#include <initializer_list>

#include "core/async_load.h"
#include "d3d9/d3d9_device.h"
#include "d3d9/d3d9_device_state.h"
#include "d3d9/d3d9_graph_texture.h"
#include "graphics/common/graphics_alpha_map.h"
#include "graphics/common/graphics_common.h"

namespace {

// Packs one by-value argument (integer, enum or flag) into a pointer-sized slot of a main-thread
// request. Each _ASync form packs its arguments in the same order that its _Main partner reads
// them back with Arg.
template <class T> uintptr_t Word(T value) {
    return (uintptr_t)value;
}
// Pointer arguments take this overload. Going through const void * lets pointers to const
// (sourceRect, destPoint) and pointers to pointers (the out parameters) be packed the same way as
// plain pointers.
template <class T> uintptr_t Word(T *value) {
    return (uintptr_t)(const void *)value;
}

// Reads slot i back as T, so index and type must match the sender. For example,
// CreateTexture_ASync packs width into slot 0 and format into slot 4, and CreateTexture_Main reads
// them as Arg<UINT>(r, 0) and Arg<D3DFORMAT>(r, 4).
template <class T> T Arg(const ASYNCLOAD_MAINTHREAD_REQUEST *r, int i) {
    return (T)r->Arg[i];
}

} // namespace

// ---- device ----

int Direct3DDevice9_IsValid(void) {
    // Most wrappers in this file call through D3D9DEV.Device without testing it, so callers use
    // this check, or otherwise know a device exists, before calling them.
    return D3D9DEV.Device ? 1 : 0;
}

int Direct3DDevice9_BeginScene(void) {
    // The plain wrappers return the HRESULT cast to int, so D3D_OK is 0 and any failure code comes
    // out negative.
    return (int)D3D9DEV.Device->BeginScene();
}

int Direct3DDevice9_EndScene(void) {
    return (int)D3D9DEV.Device->EndScene();
}

int Direct3DDevice9_Clear(DWORD count, const D3DRECT *rects, DWORD flags, D3DCOLOR color, float z,
                          DWORD stencil) {
    return (int)D3D9DEV.Device->Clear(count, rects, flags, color, z, stencil);
}

int Direct3DDevice9_Present(const RECT *source, const RECT *dest, HWND window) {
    // The last argument of Present, the dirty region, is always passed as nullptr.
    return (int)D3D9DEV.Device->Present(source, dest, window, nullptr);
}

int Direct3DDevice9_TestCooperativeLevel(void) {
    // The sense is inverted compared with the other wrappers: 1 means any failing HRESULT (device
    // not usable now) and 0 means success. Which failure it was is not passed on.
    return FAILED(D3D9DEV.Device->TestCooperativeLevel()) ? 1 : 0;
}

int Direct3DDevice9_SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    return (int)D3D9DEV.Device->SetRenderState(state, value);
}

int Direct3DDevice9_GetDeviceCaps(D3DCAPS9 *caps) {
    return (int)D3D9DEV.Device->GetDeviceCaps(caps);
}

int Direct3DDevice9_GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type,
                                  IDirect3DSurface9 **out) {
    return (int)D3D9DEV.Device->GetBackBuffer(swapChain, index, type, out);
}

int Direct3DDevice9_CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                  D3DPOOL pool, IDirect3DTexture9 **out, HANDLE *shared) {
    return (int)D3D9DEV.Device->CreateTexture(width, height, levels, usage, format, pool, out, shared);
}

// Runs on the main thread: it unpacks the eight slots in the order CreateTexture_ASync packed them
// and calls the plain wrapper.
static int CreateTexture_Main(ASYNCLOAD_MAINTHREAD_REQUEST *r) {
    return Direct3DDevice9_CreateTexture(Arg<UINT>(r, 0), Arg<UINT>(r, 1), Arg<UINT>(r, 2), Arg<DWORD>(r, 3),
                                         Arg<D3DFORMAT>(r, 4), Arg<D3DPOOL>(r, 5),
                                         Arg<IDirect3DTexture9 **>(r, 6), Arg<HANDLE *>(r, 7));
}

int Direct3DDevice9_CreateTexture_ASync(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                        D3DPOOL pool, IDirect3DTexture9 **out, HANDLE *shared,
                                        int asyncThread) {
    // With the flag at 0 the call runs inline on the calling thread. Otherwise
    // ASyncLoad_CallMainThreadWith runs CreateTexture_Main on the main thread and its int result
    // is returned here. The out address travels as a slot, so Direct3D writes the new texture
    // straight into the caller's variable.
    if (!asyncThread)
        return Direct3DDevice9_CreateTexture(width, height, levels, usage, format, pool, out, shared);
    return ASyncLoad_CallMainThreadWith(CreateTexture_Main,
                                        {Word(width), Word(height), Word(levels), Word(usage), Word(format),
                                         Word(pool), Word(out), Word(shared)});
}

int Direct3DDevice9_CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                                IDirect3DSurface9 **out, HANDLE *shared) {
    return (int)D3D9DEV.Device->CreateOffscreenPlainSurface(width, height, format, pool, out, shared);
}

static int CreateOffscreenPlainSurface_Main(ASYNCLOAD_MAINTHREAD_REQUEST *r) {
    return Direct3DDevice9_CreateOffscreenPlainSurface(Arg<UINT>(r, 0), Arg<UINT>(r, 1), Arg<D3DFORMAT>(r, 2),
                                                       Arg<D3DPOOL>(r, 3), Arg<IDirect3DSurface9 **>(r, 4),
                                                       Arg<HANDLE *>(r, 5));
}

int Direct3DDevice9_CreateOffscreenPlainSurface_ASync(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                                      IDirect3DSurface9 **out, HANDLE *shared,
                                                      int asyncThread) {
    if (!asyncThread)
        return Direct3DDevice9_CreateOffscreenPlainSurface(width, height, format, pool, out, shared);
    // Same packing scheme as CreateTexture_ASync, with six slots in the order
    // CreateOffscreenPlainSurface_Main reads them.
    return ASyncLoad_CallMainThreadWith(
        CreateOffscreenPlainSurface_Main,
        {Word(width), Word(height), Word(format), Word(pool), Word(out), Word(shared)});
}

// Calls the _ASync form back with flag 0 rather than a plain wrapper, which sends it down the
// inline branch on the main thread.
static int CreateVertexBuffer_Main(ASYNCLOAD_MAINTHREAD_REQUEST *r) {
    return Direct3DDevice9_CreateVertexBuffer_ASync(Arg<UINT>(r, 0), Arg<DWORD>(r, 1), Arg<DWORD>(r, 2),
                                                    Arg<D3DPOOL>(r, 3), Arg<IDirect3DVertexBuffer9 **>(r, 4),
                                                    0);
}

int Direct3DDevice9_CreateVertexBuffer_ASync(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                             IDirect3DVertexBuffer9 **out, int asyncThread) {
    // Unlike CreateTexture_ASync, this form returns 0 for D3D_OK and -1 for any failure, and also
    // -1 when there is no device. The async path returns the same 0/-1 from the main thread.
    if (asyncThread)
        return ASyncLoad_CallMainThreadWith(CreateVertexBuffer_Main,
                                            {Word(length), Word(usage), Word(fvf), Word(pool), Word(out)});
    if (!D3D9DEV.Device) return -1;
    // The shared-handle argument is always nullptr, so this form takes no shared parameter.
    return D3D9DEV.Device->CreateVertexBuffer(length, usage, fvf, pool, out, nullptr) == D3D_OK ? 0 : -1;
}

static int CreateIndexBuffer_Main(ASYNCLOAD_MAINTHREAD_REQUEST *r) {
    // Calls back into the _ASync form with flag 0, as CreateVertexBuffer_Main does, so both buffer
    // kinds report 0/-1 rather than an HRESULT.
    return Direct3DDevice9_CreateIndexBuffer_ASync(Arg<UINT>(r, 0), Arg<DWORD>(r, 1), Arg<D3DFORMAT>(r, 2),
                                                   Arg<D3DPOOL>(r, 3), Arg<IDirect3DIndexBuffer9 **>(r, 4),
                                                   0);
}

int Direct3DDevice9_CreateIndexBuffer_ASync(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DIndexBuffer9 **out, int asyncThread) {
    if (asyncThread)
        return ASyncLoad_CallMainThreadWith(CreateIndexBuffer_Main,
                                            {Word(length), Word(usage), Word(format), Word(pool), Word(out)});
    if (!D3D9DEV.Device) return -1;
    return D3D9DEV.Device->CreateIndexBuffer(length, usage, format, pool, out, nullptr) == D3D_OK ? 0 : -1;
}

static int UpdateSurface_Main(ASYNCLOAD_MAINTHREAD_REQUEST *r) {
    // Calls back into the _ASync form with flag 0 as well. Unlike the buffer forms, UpdateSurface
    // returns the HRESULT and does not check for a device first.
    return Direct3DDevice9_UpdateSurface_ASync(Arg<IDirect3DSurface9 *>(r, 0), Arg<const RECT *>(r, 1),
                                               Arg<IDirect3DSurface9 *>(r, 2), Arg<const POINT *>(r, 3), 0);
}

int Direct3DDevice9_UpdateSurface_ASync(IDirect3DSurface9 *source, const RECT *sourceRect,
                                        IDirect3DSurface9 *dest, const POINT *destPoint, int asyncThread) {
    if (asyncThread)
        return ASyncLoad_CallMainThreadWith(UpdateSurface_Main,
                                            {Word(source), Word(sourceRect), Word(dest), Word(destPoint)});
    return (int)D3D9DEV.Device->UpdateSurface(source, sourceRect, dest, destPoint);
}

int Direct3DDevice9_UpdateTexture(IDirect3DBaseTexture9 *source, IDirect3DBaseTexture9 *dest) {
    return (int)D3D9DEV.Device->UpdateTexture(source, dest);
}

int Direct3DDevice9_GetRenderTargetData(IDirect3DSurface9 *target, IDirect3DSurface9 *dest) {
    return (int)D3D9DEV.Device->GetRenderTargetData(target, dest);
}

int Direct3DDevice9_StretchRect(IDirect3DSurface9 *source, const RECT *sourceRect, IDirect3DSurface9 *dest,
                                const RECT *destRect, D3DTEXTUREFILTERTYPE filter) {
    return (int)D3D9DEV.Device->StretchRect(source, sourceRect, dest, destRect, filter);
}

int Direct3DDevice9_ColorFill(IDirect3DSurface9 *surface, const RECT *rect, D3DCOLOR color) {
    return (int)D3D9DEV.Device->ColorFill(surface, rect, color);
}

int Direct3DDevice9_SetRenderTarget(DWORD index, IDirect3DSurface9 *surface) {
    return (int)D3D9DEV.Device->SetRenderTarget(index, surface);
}

int Direct3DDevice9_SetDepthStencilSurface(IDirect3DSurface9 *surface) {
    return (int)D3D9DEV.Device->SetDepthStencilSurface(surface);
}

int Direct3DDevice9_SetViewport(const D3DVIEWPORT9 *viewport) {
    return (int)D3D9DEV.Device->SetViewport(viewport);
}

int Direct3DDevice9_SetTexture(DWORD stage, IDirect3DBaseTexture9 *texture) {
    return (int)D3D9DEV.Device->SetTexture(stage, texture);
}

int Direct3DDevice9_SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
    return (int)D3D9DEV.Device->SetTextureStageState(stage, type, value);
}

int Direct3DDevice9_SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
    return (int)D3D9DEV.Device->SetSamplerState(sampler, type, value);
}

int Direct3DDevice9_SetFVF(DWORD fvf) {
    return (int)D3D9DEV.Device->SetFVF(fvf);
}

int Direct3DDevice9_SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX *matrix) {
    return (int)D3D9DEV.Device->SetTransform(state, matrix);
}

int Direct3DDevice9_SetMaterial(const D3DMATERIAL9 *material) {
    return (int)D3D9DEV.Device->SetMaterial(material);
}

int Direct3DDevice9_SetLight(DWORD index, const D3DLIGHT9 *light) {
    return (int)D3D9DEV.Device->SetLight(index, light);
}

int Direct3DDevice9_LightEnable(DWORD index, BOOL enable) {
    return (int)D3D9DEV.Device->LightEnable(index, enable);
}

int Direct3DDevice9_SetScissorRect(const RECT *rect) {
    return (int)D3D9DEV.Device->SetScissorRect(rect);
}

int Direct3DDevice9_SetVertexDeclaration(IDirect3DVertexDeclaration9 *declaration) {
    return (int)D3D9DEV.Device->SetVertexDeclaration(declaration);
}

int Direct3DDevice9_SetVertexShader(IDirect3DVertexShader9 *shader) {
    return (int)D3D9DEV.Device->SetVertexShader(shader);
}

int Direct3DDevice9_SetPixelShader(IDirect3DPixelShader9 *shader) {
    return (int)D3D9DEV.Device->SetPixelShader(shader);
}

int Direct3DDevice9_SetStreamSource(UINT stream, IDirect3DVertexBuffer9 *buffer, UINT offset, UINT stride) {
    return (int)D3D9DEV.Device->SetStreamSource(stream, buffer, offset, stride);
}

int Direct3DDevice9_SetIndices(IDirect3DIndexBuffer9 *buffer) {
    return (int)D3D9DEV.Device->SetIndices(buffer);
}

int Direct3DSurface9_GetDesc(IDirect3DSurface9 *surface, D3DSURFACE_DESC *desc) {
    return (int)surface->GetDesc(desc);
}

int Direct3DDevice9_SetVertexShaderConstantF(UINT start, const float *data, UINT count) {
    return (int)D3D9DEV.Device->SetVertexShaderConstantF(start, data, count);
}

int Direct3DDevice9_SetVertexShaderConstantI(UINT start, const int *data, UINT count) {
    return (int)D3D9DEV.Device->SetVertexShaderConstantI(start, data, count);
}

int Direct3DDevice9_SetVertexShaderConstantB(UINT start, const BOOL *data, UINT count) {
    return (int)D3D9DEV.Device->SetVertexShaderConstantB(start, data, count);
}

int Direct3DDevice9_SetPixelShaderConstantF(UINT start, const float *data, UINT count) {
    return (int)D3D9DEV.Device->SetPixelShaderConstantF(start, data, count);
}

int Direct3DDevice9_SetPixelShaderConstantI(UINT start, const int *data, UINT count) {
    return (int)D3D9DEV.Device->SetPixelShaderConstantI(start, data, count);
}

int Direct3DDevice9_SetPixelShaderConstantB(UINT start, const BOOL *data, UINT count) {
    return (int)D3D9DEV.Device->SetPixelShaderConstantB(start, data, count);
}

// Every 2D draw comes through these two with pre-transformed positions,
// which the viewport does not move: they follow the draw target's place on
// its surface here.
static bool Pretransformed(void) {
    // A draw counts as 2D only when no vertex declaration is set in the cached state and the FVF
    // position bits are exactly XYZRHW. Any set declaration means no shift, whatever FVF holds.
    return !D3D9STATE.VertexDeclaration && (D3D9STATE.FVF & D3DFVF_POSITION_MASK) == D3DFVF_XYZRHW;
}

// Converts a primitive count into the number of vertices Direct3D reads. For example, 4 primitives
// read 12 vertices as a triangle list, 6 as a strip or fan, 8 as a line list and 5 as a line
// strip. An unknown type gives 0.
static UINT VertexCount(D3DPRIMITIVETYPE type, UINT count) {
    switch (type) {
    case D3DPT_POINTLIST:
        return count;
    case D3DPT_LINELIST:
        return count * 2;
    case D3DPT_LINESTRIP:
        return count + 1;
    case D3DPT_TRIANGLELIST:
        return count * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN:
        return count + 2;
    default:
        return 0;
    }
}

int Direct3DDevice9_DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void *data, UINT stride) {
    // PlaceOnDrawTarget gets the vertex count and stride so it knows how many bytes of vertices to
    // read. The pointer it returns is drawn in place of the caller's data.
    if (Pretransformed()) data = Graphics_D3D9_PlaceOnDrawTarget(data, VertexCount(type, count), stride);
    return (int)D3D9DEV.Device->DrawPrimitiveUP(type, count, data, stride);
}

int Direct3DDevice9_DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount, UINT count,
                                           const void *indices, D3DFORMAT indexFormat, const void *data,
                                           UINT stride) {
    // Indexed draws read vertices up to index minIndex + vertexCount - 1, counted from the start
    // of data, so that many are passed on. For example, minIndex 10 with vertexCount 4 covers 14
    // vertices.
    if (Pretransformed()) data = Graphics_D3D9_PlaceOnDrawTarget(data, minIndex + vertexCount, stride);
    return (int)D3D9DEV.Device->DrawIndexedPrimitiveUP(type, minIndex, vertexCount, count, indices,
                                                       indexFormat, data, stride);
}

// ---- resources ----

// The last release destroys the object: the cache must not keep its address.
static ULONG ReleaseAndForget(void *object) {
    // Returns the reference count left after this release.
    const ULONG left = Direct3D9_ObjectRelease(object);
    // The other holders are told only when the count reaches 0. The device-state cache sends only
    // changes, so if it kept a freed address that a new object later reused, a needed Set call
    // could be skipped.
    if (left == 0) {
        Graphics_D3D9_DeviceState_Forget(object);
        Graphics_AlphaMap_Released(object);
    }
    return left;
}

static int ObjectRelease_Main(ASYNCLOAD_MAINTHREAD_REQUEST *r) {
    return (int)ReleaseAndForget(Arg<void *>(r, 0));
}

ULONG Direct3D9_ObjectRelease_ASync(void *object, int asyncThread) {
    // The main-thread path carries the remaining count through an int result and casts it back to
    // ULONG.
    if (!asyncThread) return ReleaseAndForget(object);
    return (ULONG)ASyncLoad_CallMainThreadWith(ObjectRelease_Main, {Word(object)});
}

int Direct3DSurface9_LockRect(IDirect3DSurface9 *surface, D3DLOCKED_RECT *locked, const RECT *rect,
                              DWORD flags) {
    // On success locked holds the pitch and bits pointer. The surface stays locked until
    // UnlockRect (or UnlockRect_ASync) is called on it.
    return (int)surface->LockRect(locked, rect, flags);
}

static int SurfaceLockRect_Main(ASYNCLOAD_MAINTHREAD_REQUEST *r) {
    return Direct3DSurface9_LockRect(Arg<IDirect3DSurface9 *>(r, 0), Arg<D3DLOCKED_RECT *>(r, 1),
                                     Arg<const RECT *>(r, 2), Arg<DWORD>(r, 3));
}

int Direct3DSurface9_LockRect_ASync(IDirect3DSurface9 *surface, D3DLOCKED_RECT *locked, const RECT *rect,
                                    DWORD flags, int asyncThread) {
    if (!asyncThread) return Direct3DSurface9_LockRect(surface, locked, rect, flags);
    // Locking goes through the main thread like the other calls. The locked record is filled
    // through its address there, so it must stay alive until this call returns.
    return ASyncLoad_CallMainThreadWith(SurfaceLockRect_Main,
                                        {Word(surface), Word(locked), Word(rect), Word(flags)});
}

int Direct3DSurface9_UnlockRect(IDirect3DSurface9 *surface) {
    return (int)surface->UnlockRect();
}

static int SurfaceUnlockRect_Main(ASYNCLOAD_MAINTHREAD_REQUEST *r) {
    return Direct3DSurface9_UnlockRect(Arg<IDirect3DSurface9 *>(r, 0));
}

int Direct3DSurface9_UnlockRect_ASync(IDirect3DSurface9 *surface, int asyncThread) {
    if (!asyncThread) return Direct3DSurface9_UnlockRect(surface);
    return ASyncLoad_CallMainThreadWith(SurfaceUnlockRect_Main, {Word(surface)});
}

int Direct3DTexture9_GetLevelDesc(IDirect3DTexture9 *texture, UINT level, D3DSURFACE_DESC *desc) {
    return (int)texture->GetLevelDesc(level, desc);
}

int Direct3DTexture9_GetSurfaceLevel(IDirect3DTexture9 *texture, UINT level, IDirect3DSurface9 **out) {
    return (int)texture->GetSurfaceLevel(level, out);
}

static int GetSurfaceLevel_Main(ASYNCLOAD_MAINTHREAD_REQUEST *r) {
    // Unpacks the texture, level and out address in the order GetSurfaceLevel_ASync packed them.
    return Direct3DTexture9_GetSurfaceLevel(Arg<IDirect3DTexture9 *>(r, 0), Arg<UINT>(r, 1),
                                            Arg<IDirect3DSurface9 **>(r, 2));
}

int Direct3DTexture9_GetSurfaceLevel_ASync(IDirect3DTexture9 *texture, UINT level, IDirect3DSurface9 **out,
                                           int asyncThread) {
    if (!asyncThread) return Direct3DTexture9_GetSurfaceLevel(texture, level, out);
    return ASyncLoad_CallMainThreadWith(GetSurfaceLevel_Main, {Word(texture), Word(level), Word(out)});
}

// ---- the multisample search from a loading thread ----

static int CheckMultiSampleParam_Main(ASYNCLOAD_MAINTHREAD_REQUEST *r) {
    // samples and quality travel as addresses, so Direct3D9_CheckMultiSampleParam writes its
    // results into the caller's variables even when it runs on the main thread.
    return Direct3D9_CheckMultiSampleParam(Arg<D3DFORMAT>(r, 0), Arg<int *>(r, 1), Arg<int *>(r, 2),
                                           Arg<int>(r, 3));
}

int Direct3D9_CheckMultiSampleParam_ASync(D3DFORMAT format, int *samples, int *quality, int noLowering,
                                          int asyncThread) {
    if (!asyncThread) return Direct3D9_CheckMultiSampleParam(format, samples, quality, noLowering);
    return ASyncLoad_CallMainThreadWith(CheckMultiSampleParam_Main,
                                        {Word(format), Word(samples), Word(quality), Word(noLowering)});
}
