// The Direct3D 11 and DXGI interface layer: the only code of the engine that
// calls the platform's interfaces. It loads d3d11.dll and dxgi.dll at run
// time, keeps the one device, and wraps every method the back end uses; the
// create and release wrappers keep a count of live objects per kind, and the
// _ASync forms hand the call to the main thread when their trailing flag says
// the caller is a loading worker.
#pragma once

#include "win/d3d11.h"
#include "win/dxgi.h"

// Declares the layer's global state and its flat C entry points. D3D11 gathers the module handles,
// the DXGI objects, the device with its immediate and deferred contexts, and a live-object tally
// indexed by D3D11_OBJECT_KIND. D3D11_ADAPTERS caches adapter and output descriptions in
// fixed-size arrays. The load, create and release functions of the layer return int status codes.
// The wrappers of platform methods keep the platform's own HRESULT, ULONG or void return.
enum D3D11_OBJECT_KIND {
    D3D11_OBJECT_BUFFER,
    D3D11_OBJECT_TEXTURE1D,
    D3D11_OBJECT_TEXTURE2D,
    D3D11_OBJECT_TEXTURE3D,
    D3D11_OBJECT_SRV,
    D3D11_OBJECT_RTV,
    D3D11_OBJECT_DSV,
    D3D11_OBJECT_INPUTLAYOUT,
    D3D11_OBJECT_VERTEXSHADER,
    D3D11_OBJECT_PIXELSHADER,
    D3D11_OBJECT_BLENDSTATE,
    D3D11_OBJECT_DEPTHSTENCILSTATE,
    D3D11_OBJECT_RASTERIZERSTATE,
    D3D11_OBJECT_SAMPLERSTATE,
    // Not a kind itself: it equals the number of kinds above and sizes ObjectCount, so a new kind
    // has to be inserted before it.
    D3D11_OBJECT_KIND_COUNT
};

struct D3D11_INTERFACE_DATA {
    HMODULE D3D11DLL;
    HMODULE DXGIDLL;
    IDXGIDevice1 *DXGIDevice;
    IDXGIAdapter *Adapter;
    IDXGIFactory *Factory;
    ID3D11Device *Device;
    ID3D11DeviceContext *ImmediateContext;
    ID3D11DeviceContext *DeferredContext;
    // One entry per D3D11_OBJECT_KIND, moved by the create and release wrappers. An entry still
    // above zero after teardown means an object of that kind was released some other way, or never
    // released.
    int ObjectCount[D3D11_OBJECT_KIND_COUNT];
};

// One adapter's description and up to 32 of its outputs. OutputNum tells how many OutputDesc
// entries are filled; entries beyond it hold nothing meaningful.
struct D3D11_ADAPTER_INFO {
    DXGI_ADAPTER_DESC Desc;
    int OutputNum;
    DXGI_OUTPUT_DESC OutputDesc[32];
};

// Holds at most 16 adapters. AdapterNum counts the filled Adapter entries and has to stay within
// that bound.
struct D3D11_ADAPTER_TABLE {
    int Done;
    int AdapterNum;
    D3D11_ADAPTER_INFO Adapter[16];
};

extern D3D11_INTERFACE_DATA D3D11;
extern D3D11_ADAPTER_TABLE D3D11_ADAPTERS;
extern D3D_FEATURE_LEVEL D3D11_FeatureLevel;
// Settings this layer reads (nothing in the system changes them).
extern int D3D11_MultiThreadFlag;
extern int D3D11_MinimumFeatureLevel; // 0: none
extern int D3D11_DwmCompositionSetting;

// The DLLs are loaded at run time, so no function below that reaches into them may run before its
// loader has succeeded or after the matching unload.
int D3D11_LoadDLL(void);
int DXGI_LoadDLL(void);
int D3D11_UnloadDLL(void);
int DXGI_UnloadDLL(void);
// The factory lives in D3D11.Factory. DXGIFactory_EnumAdapters, DXGIFactory_MakeWindowAssociation
// and DXGIFactory_CreateSwapChain take no factory argument, so they act on this one and need it
// created first.
int DXGIFactory_Create(void);
int DXGIFactory_Release(void);
int DXGIFactory_IsValid(void);
// The device and context wrappers below take no device or context argument and act on the objects
// kept in D3D11. They therefore need this call to have succeeded.
int D3D11Device_Create(void);
// Device objects have to be released before the DLL that implements them is unloaded.
int D3D11_ReleaseDeviceObjects(void);
int D3D11Device_IsValid(void);
int D3D11_OutputObjectCount(void);
int Graphics_D3D11_SetupAdapterInfo(void);
int D3D11Device_CheckMultiSampleQuality(DXGI_FORMAT format, UINT *count, UINT *quality, int exact);
// Adds only the trailing thread flag, like every _ASync pair below. Pass nonzero only from a
// loading worker.
int D3D11Device_CheckMultiSampleQuality_ASync(DXGI_FORMAT format, UINT *count, UINT *quality, int exact,
                                              int fromLoadingThread);

// ---- device methods ----
HRESULT D3D11Device_CreateBuffer(const D3D11_BUFFER_DESC *desc, const D3D11_SUBRESOURCE_DATA *initial,
                                 ID3D11Buffer **out);
// initial may be null, as for the platform call, which leaves the contents undefined; an
// immutable-usage buffer cannot be created without it.
HRESULT D3D11Device_CreateBuffer_ASync(const D3D11_BUFFER_DESC *desc, const D3D11_SUBRESOURCE_DATA *initial,
                                       ID3D11Buffer **out, int fromLoadingThread);
HRESULT D3D11Device_CreateTexture2D(const D3D11_TEXTURE2D_DESC *desc, const D3D11_SUBRESOURCE_DATA *initial,
                                    ID3D11Texture2D **out);
// initial, when given, is an array with one entry per subresource, that is mip levels times array
// size.
HRESULT D3D11Device_CreateTexture2D_ASync(const D3D11_TEXTURE2D_DESC *desc,
                                          const D3D11_SUBRESOURCE_DATA *initial, ID3D11Texture2D **out,
                                          int fromLoadingThread);
// Only the _ASync form exists for 3D textures, so main-thread callers pass 0 as the flag.
HRESULT D3D11Device_CreateTexture3D_ASync(const D3D11_TEXTURE3D_DESC *desc,
                                          const D3D11_SUBRESOURCE_DATA *initial, ID3D11Texture3D **out,
                                          int fromLoadingThread);
// A null desc gives a view of the whole resource in its own format, which the platform refuses for
// typeless formats.
HRESULT D3D11Device_CreateShaderResourceView(ID3D11Resource *resource,
                                             const D3D11_SHADER_RESOURCE_VIEW_DESC *desc,
                                             ID3D11ShaderResourceView **out);
HRESULT D3D11Device_CreateShaderResourceView_ASync(ID3D11Resource *resource,
                                                   const D3D11_SHADER_RESOURCE_VIEW_DESC *desc,
                                                   ID3D11ShaderResourceView **out, int fromLoadingThread);
HRESULT D3D11Device_CreateRenderTargetView(ID3D11Resource *resource,
                                           const D3D11_RENDER_TARGET_VIEW_DESC *desc,
                                           ID3D11RenderTargetView **out);
HRESULT D3D11Device_CreateRenderTargetView_ASync(ID3D11Resource *resource,
                                                 const D3D11_RENDER_TARGET_VIEW_DESC *desc,
                                                 ID3D11RenderTargetView **out, int fromLoadingThread);
HRESULT D3D11Device_CreateDepthStencilView(ID3D11Resource *resource,
                                           const D3D11_DEPTH_STENCIL_VIEW_DESC *desc,
                                           ID3D11DepthStencilView **out);
HRESULT D3D11Device_CreateDepthStencilView_ASync(ID3D11Resource *resource,
                                                 const D3D11_DEPTH_STENCIL_VIEW_DESC *desc,
                                                 ID3D11DepthStencilView **out, int fromLoadingThread);
// code and length are a compiled vertex shader whose input signature the elements are matched
// against. This call has no _ASync form.
HRESULT D3D11Device_CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC *elements, UINT count, const void *code,
                                      SIZE_T length, ID3D11InputLayout **out);
HRESULT D3D11Device_CreateVertexShader(const void *code, SIZE_T length, ID3D11ClassLinkage *linkage,
                                       ID3D11VertexShader **out);
HRESULT D3D11Device_CreateVertexShader_ASync(const void *code, SIZE_T length, ID3D11ClassLinkage *linkage,
                                             ID3D11VertexShader **out, int fromLoadingThread);
HRESULT D3D11Device_CreatePixelShader(const void *code, SIZE_T length, ID3D11ClassLinkage *linkage,
                                      ID3D11PixelShader **out);
HRESULT D3D11Device_CreatePixelShader_ASync(const void *code, SIZE_T length, ID3D11ClassLinkage *linkage,
                                            ID3D11PixelShader **out, int fromLoadingThread);
// The platform hands back the existing object when a state description repeats, so two creates
// with equal descriptions can yield the same pointer with its reference count raised.
HRESULT D3D11Device_CreateBlendState(const D3D11_BLEND_DESC *desc, ID3D11BlendState **out);
HRESULT D3D11Device_CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC *desc,
                                            ID3D11DepthStencilState **out);
HRESULT D3D11Device_CreateRasterizerState(const D3D11_RASTERIZER_DESC *desc, ID3D11RasterizerState **out);
HRESULT D3D11Device_CreateSamplerState(const D3D11_SAMPLER_DESC *desc, ID3D11SamplerState **out);
// support receives a mask of D3D11_FORMAT_SUPPORT bits.
HRESULT D3D11Device_CheckFormatSupport(DXGI_FORMAT format, UINT *support);

// ---- immediate-context methods ----
void D3D11DeviceContext_VSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer *const *buffers);
void D3D11DeviceContext_PSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView *const *views);
void D3D11DeviceContext_PSSetShader(ID3D11PixelShader *shader, ID3D11ClassInstance *const *instances,
                                    UINT count);
void D3D11DeviceContext_PSSetSamplers(UINT start, UINT count, ID3D11SamplerState *const *samplers);
void D3D11DeviceContext_VSSetShader(ID3D11VertexShader *shader, ID3D11ClassInstance *const *instances,
                                    UINT count);
// baseVertex is signed and is added to each fetched index before the vertex is read.
void D3D11DeviceContext_DrawIndexed(UINT indexCount, UINT startIndex, INT baseVertex);
void D3D11DeviceContext_Draw(UINT vertexCount, UINT startVertex);
// Every successful Map has to be followed by Unmap on the same resource and subresource before the
// GPU uses the resource. mapped->pData is valid only until that Unmap.
HRESULT D3D11DeviceContext_Map(ID3D11Resource *resource, UINT subresource, D3D11_MAP type, UINT flags,
                               D3D11_MAPPED_SUBRESOURCE *mapped);
void D3D11DeviceContext_Unmap(ID3D11Resource *resource, UINT subresource);
void D3D11DeviceContext_PSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer *const *buffers);
void D3D11DeviceContext_IASetInputLayout(ID3D11InputLayout *layout);
// strides and offsets are byte arrays with count entries, one per buffer.
void D3D11DeviceContext_IASetVertexBuffers(UINT start, UINT count, ID3D11Buffer *const *buffers,
                                           const UINT *strides, const UINT *offsets);
// format must be DXGI_FORMAT_R16_UINT or DXGI_FORMAT_R32_UINT.
void D3D11DeviceContext_IASetIndexBuffer(ID3D11Buffer *buffer, DXGI_FORMAT format, UINT offset);
// A null shader disables the stage; the same holds for the hull, domain and compute setters.
void D3D11DeviceContext_GSSetShader(ID3D11GeometryShader *shader, ID3D11ClassInstance *const *instances,
                                    UINT count);
void D3D11DeviceContext_IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology);
void D3D11DeviceContext_OMSetRenderTargets(UINT count, ID3D11RenderTargetView *const *views,
                                           ID3D11DepthStencilView *dsv);
// factor is read only when the blend state uses a blend-factor operand; a null factor counts as
// all ones.
void D3D11DeviceContext_OMSetBlendState(ID3D11BlendState *state, const FLOAT factor[4], UINT sampleMask);
void D3D11DeviceContext_OMSetDepthStencilState(ID3D11DepthStencilState *state, UINT stencilRef);
void D3D11DeviceContext_RSSetState(ID3D11RasterizerState *state);
void D3D11DeviceContext_RSSetViewports(UINT count, const D3D11_VIEWPORT *viewports);
void D3D11DeviceContext_CopyResource(ID3D11Resource *dst, ID3D11Resource *src);
// A null srcBox copies the whole source subresource. Source and destination formats must be
// compatible.
void D3D11DeviceContext_CopySubresourceRegion(ID3D11Resource *dst, UINT dstSub, UINT dstX, UINT dstY,
                                              UINT dstZ, ID3D11Resource *src, UINT srcSub,
                                              const D3D11_BOX *srcBox);
// src must be multisampled and dst single-sampled, and format has to be compatible with both.
void D3D11DeviceContext_ResolveSubresource(ID3D11Resource *dst, UINT dstSub, ID3D11Resource *src, UINT srcSub,
                                           DXGI_FORMAT format);
void D3D11DeviceContext_HSSetShader(ID3D11HullShader *shader, ID3D11ClassInstance *const *instances,
                                    UINT count);
void D3D11DeviceContext_DSSetShader(ID3D11DomainShader *shader, ID3D11ClassInstance *const *instances,
                                    UINT count);
void D3D11DeviceContext_CSSetShader(ID3D11ComputeShader *shader, ID3D11ClassInstance *const *instances,
                                    UINT count);
// A null box writes the whole subresource. rowPitch is the byte step between rows in data and
// depthPitch the step between slices, which 2D textures ignore.
void D3D11DeviceContext_UpdateSubresource(ID3D11Resource *dst, UINT subresource, const D3D11_BOX *box,
                                          const void *data, UINT rowPitch, UINT depthPitch);
void D3D11DeviceContext_UpdateSubresource_ASync(ID3D11Resource *dst, UINT subresource, const D3D11_BOX *box,
                                                const void *data, UINT rowPitch, UINT depthPitch,
                                                int fromLoadingThread);
// Clears fill the whole view and ignore viewport and scissor.
void D3D11DeviceContext_ClearRenderTargetView(ID3D11RenderTargetView *view, const FLOAT color[4]);
void D3D11DeviceContext_ClearRenderTargetView_ASync(ID3D11RenderTargetView *view, const FLOAT color[4],
                                                    int fromLoadingThread);
// flags combines D3D11_CLEAR_DEPTH and D3D11_CLEAR_STENCIL to choose which planes are cleared.
void D3D11DeviceContext_ClearDepthStencilView(ID3D11DepthStencilView *view, UINT flags, FLOAT depth,
                                              UINT8 stencil);
void D3D11DeviceContext_ClearDepthStencilView_ASync(ID3D11DepthStencilView *view, UINT flags, FLOAT depth,
                                                    UINT8 stencil, int fromLoadingThread);

// ---- releases (each lowers its counter) ----
ULONG D3D11Buffer_Release(ID3D11Buffer *object);
// Each release returns the platform's remaining reference count. The pointer is passed by value,
// so clearing the caller's variable is up to the caller.
ULONG D3D11Buffer_Release_ASync(ID3D11Buffer *object, int fromLoadingThread);
ULONG D3D11Texture2D_Release(ID3D11Texture2D *object);
ULONG D3D11Texture2D_Release_ASync(ID3D11Texture2D *object, int fromLoadingThread);
ULONG D3D11Texture3D_Release(ID3D11Texture3D *object);
ULONG D3D11Texture3D_Release_ASync(ID3D11Texture3D *object, int fromLoadingThread);
ULONG D3D11ShaderResourceView_Release(ID3D11ShaderResourceView *object);
ULONG D3D11RenderTargetView_Release(ID3D11RenderTargetView *object);
ULONG D3D11DepthStencilView_Release(ID3D11DepthStencilView *object);
ULONG D3D11DepthStencilView_Release_ASync(ID3D11DepthStencilView *object, int fromLoadingThread);
ULONG D3D11InputLayout_Release(ID3D11InputLayout *object);
ULONG D3D11VertexShader_Release(ID3D11VertexShader *object);
ULONG D3D11VertexShader_Release_ASync(ID3D11VertexShader *object, int fromLoadingThread);
ULONG D3D11PixelShader_Release(ID3D11PixelShader *object);
ULONG D3D11PixelShader_Release_ASync(ID3D11PixelShader *object, int fromLoadingThread);
ULONG D3D11BlendState_Release(ID3D11BlendState *object);
ULONG D3D11DepthStencilState_Release(ID3D11DepthStencilState *object);
ULONG D3D11RasterizerState_Release(ID3D11RasterizerState *object);
ULONG D3D11SamplerState_Release(ID3D11SamplerState *object);

// ---- DXGI and resource methods ----
void D3D11Texture2D_GetDesc(ID3D11Texture2D *texture, D3D11_TEXTURE2D_DESC *desc);
// Returns DXGI_ERROR_NOT_FOUND once index passes the last output, which is how an enumeration loop
// ends.
HRESULT DXGIAdapter_EnumOutputs(IDXGIAdapter *adapter, UINT index, IDXGIOutput **out);
HRESULT DXGIAdapter_GetDesc(IDXGIAdapter *adapter, DXGI_ADAPTER_DESC *desc);
// The adapter's DXGI 1.1 description (with its flags); E_NOINTERFACE when
// the adapter has none.
HRESULT DXGIAdapter_GetDesc1(IDXGIAdapter *adapter, DXGI_ADAPTER_DESC1 *desc);
HRESULT DXGIOutput_GetDesc(IDXGIOutput *output, DXGI_OUTPUT_DESC *desc);
HRESULT DXGIOutput_WaitForVBlank(IDXGIOutput *output);
// Adds a reference to the returned buffer, which the caller must release, for example before
// ResizeBuffers.
HRESULT DXGISwapChain_GetBuffer(IDXGISwapChain *chain, UINT index, REFIID riid, void **out);
HRESULT DXGISwapChain_GetContainingOutput(IDXGISwapChain *chain, IDXGIOutput **out);
HRESULT DXGISwapChain_GetDesc(IDXGISwapChain *chain, DXGI_SWAP_CHAIN_DESC *desc);
// syncInterval 0 presents at once; 1 to 4 waits that many vertical blanks.
HRESULT DXGISwapChain_Present(IDXGISwapChain *chain, UINT syncInterval, UINT flags);
// Fails while any reference to the chain's buffers, views included, is still held. A count of 0 or
// DXGI_FORMAT_UNKNOWN keeps the current value.
HRESULT DXGISwapChain_ResizeBuffers(IDXGISwapChain *chain, UINT count, UINT width, UINT height,
                                    DXGI_FORMAT format, UINT flags);
// A null target lets DXGI choose the output.
HRESULT DXGISwapChain_SetFullscreenState(IDXGISwapChain *chain, BOOL fullscreen, IDXGIOutput *target);
// Like EnumOutputs, this returns DXGI_ERROR_NOT_FOUND past the last adapter.
HRESULT DXGIFactory_EnumAdapters(UINT index, IDXGIAdapter **out);
HRESULT DXGIFactory_MakeWindowAssociation(HWND window, UINT flags);
HRESULT DXGIFactory_CreateSwapChain(DXGI_SWAP_CHAIN_DESC *desc, IDXGISwapChain **out);
