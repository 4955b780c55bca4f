// The Direct3D 11 / DXGI interface layer: module loading, the device, the
// counted wrappers and their main-thread hand-over for loading workers.
#include "d3d11/d3d11_interface.h"
#include "d3d11/d3d11_entry.h"

#include "d3d11/d3d11_alpha_map.h"

#include <cstring>
#include <initializer_list>

#include "core/async_load.h"
#include "core/log.h"
#include "window/window.h"
#include "graphics/common/graphics_common.h"
#include "win/winbase.h"

// Shared interface state: the two module handles, the factory, adapter, device, both contexts,
// IDXGIDevice1 and the per-kind ObjectCount array that the counted wrappers below keep up to date.
D3D11_INTERFACE_DATA D3D11;
// Adapter and output descriptions, filled by Graphics_D3D11_SetupAdapterInfo; its Done flag keeps
// later calls from filling it again.
D3D11_ADAPTER_TABLE D3D11_ADAPTERS;
// The feature level that D3D11CreateDevice actually gave, written by D3D11Device_Create.
D3D_FEATURE_LEVEL D3D11_FeatureLevel;
// Nonzero: the device is created without D3D11_CREATE_DEVICE_SINGLETHREADED and a deferred context
// is made next to the immediate one. Read only when the device is created.
int D3D11_MultiThreadFlag = 0;
// At 0 or below, only feature levels 11_1 and 11_0 are requested. Otherwise it is compared as a
// D3D_FEATURE_LEVEL value, and every level from 11_1 down to 9_1 that is at or above it is
// requested.
int D3D11_MinimumFeatureLevel = 0;
// Read only when the device is created in window mode: 2 turns desktop composition off, and any
// other value turns it on.
int D3D11_DwmCompositionSetting = 0;

namespace {

// Releases through Direct3D9_ObjectRelease rather than the counted releases, so ObjectCount is
// untouched. A null pointer is skipped and the pointer always ends null, so calling it twice does
// nothing the second time.
template <class T> void D3D11_ReleaseAndClear(T *&object) {
    if (object) Direct3D9_ObjectRelease(object);
    object = nullptr;
}

// Counts the object only when the result is exactly S_OK. S_FALSE, which the Create methods return
// when given a null out pointer, and every failure leave the count alone.
HRESULT D3D11_Counted(HRESULT hr, D3D11_OBJECT_KIND kind) {
    if (hr == S_OK) D3D11.ObjectCount[kind]++;
    return hr;
}

// Decrements on every call, not only when the last reference goes, so each counted creation
// expects one counted release. Returns the reference count that Release reports; the object must
// not be null.
ULONG D3D11_CountedRelease(IUnknown *object, D3D11_OBJECT_KIND kind) {
    D3D11.ObjectCount[kind]--;
    return object->Release();
}

// The argument words of a main-thread request: pointers as they are, ints
// widened; the main-thread half reads them back in the same order.
template <class T> uintptr_t D3D11_Word(T value) {
    // Non-pointer values (UINT, SIZE_T, int, DXGI_FORMAT) become a word directly, and the half's
    // cast back to the original type recovers them. For example, an int -1 becomes all ones and
    // casts back to -1.
    return (uintptr_t)value;
}
// Pointers choose this overload. Converting through const void * lets pointers to const data and
// to COM interfaces all become words the same way.
template <class T> uintptr_t D3D11_Word(T *value) {
    return (uintptr_t)(const void *)value;
}

} // namespace

// ---- modules ----

int D3D11_LoadDLL(void) {
    // Returns 0 with the handle stored in D3D11.D3D11DLL, or -1 with it null; the log line is
    // finished with the outcome word.
    Log_WriteUTF16(u"d3d11.dll の読み込み.... ");
    D3D11.D3D11DLL = LoadLibraryW(u"d3d11.dll");
    Log_WriteUTF16(D3D11.D3D11DLL ? u"成功\n" : u"失敗\n");
    return D3D11.D3D11DLL ? 0 : -1;
}

int DXGI_LoadDLL(void) {
    Log_WriteUTF16(u"dxgi.dll の読み込み.... ");
    D3D11.DXGIDLL = LoadLibraryW(u"dxgi.dll");
    // Failing here returns -1 with D3D11.D3D11DLL also null, so another attempt has to load both
    // modules again.
    if (!D3D11.DXGIDLL) {
        Log_WriteUTF16(u"失敗\n");
        // Never one library of the two.
        if (D3D11.D3D11DLL) FreeLibrary(D3D11.D3D11DLL);
        D3D11.D3D11DLL = nullptr;
        return -1;
    }
    Log_WriteUTF16(u"成功\n");
    return 0;
}

// Does nothing when the module is not loaded, logs only when it freed something, and always
// returns 0.
int D3D11_UnloadDLL(void) {
    if (D3D11.D3D11DLL) {
        FreeLibrary(D3D11.D3D11DLL);
        D3D11.D3D11DLL = nullptr;
        Log_WriteUTF16(u"d3d11.dll の解放 1\n");
    }
    return 0;
}

// Same pattern as D3D11_UnloadDLL, for dxgi.dll.
int DXGI_UnloadDLL(void) {
    if (D3D11.DXGIDLL) {
        FreeLibrary(D3D11.DXGIDLL);
        D3D11.DXGIDLL = nullptr;
        Log_WriteUTF16(u"dxgi.dll の解放 1\n");
    }
    return 0;
}

// ---- factory and device ----

int DXGIFactory_Create(void) {
    // Any existing factory is released first, so calling again replaces it. On every failure path
    // D3D11.Factory ends null.
    DXGIFactory_Release();
    Log_WriteUTF16(u"API CreateDXGIFactory のアドレスを取得します.... ");
    typedef HRESULT(WINAPI * CREATE_FACTORY)(REFIID, void **);
    // The entry point is looked up only when dxgi.dll is loaded. The FARPROC passes through a
    // plain function-pointer type before the cast to the factory signature.
    CREATE_FACTORY create = D3D11.DXGIDLL ? reinterpret_cast<CREATE_FACTORY>(reinterpret_cast<void (*)()>(
                                                GetProcAddress(D3D11.DXGIDLL, "CreateDXGIFactory")))
                                          : nullptr;
    if (!create) {
        Log_WriteUTF16(u"失敗\n");
        return -1;
    }
    Log_WriteUTF16(u"成功\n");
    Log_WriteUTF16(u"IDXGIFactory を作成します.... ");
    // Every later factory call (EnumAdapters, MakeWindowAssociation, CreateSwapChain) goes through
    // the pointer stored here.
    if (FAILED(create(IID_IDXGIFactory, (void **)&D3D11.Factory))) {
        D3D11.Factory = nullptr;
        Log_WriteUTF16(u"失敗\n");
        return -1;
    }
    Log_WriteUTF16(u"成功\n");
    return 0;
}

// Uncounted release that leaves D3D11.Factory null; always returns 0.
int DXGIFactory_Release(void) {
    D3D11_ReleaseAndClear(D3D11.Factory);
    return 0;
}

int DXGIFactory_IsValid(void) {
    return D3D11.Factory ? 1 : 0;
}

int D3D11Device_IsValid(void) {
    return D3D11.Device ? 1 : 0;
}

// Steps in order: composition setting, entry lookup, adapter 0 from the factory, device and
// immediate context, a deferred context when multithreaded, then IDXGIDevice1. A failure up to the
// deferred context releases everything made and returns -1. A missing IDXGIDevice1 is only logged,
// and the call still returns 0.
int D3D11Device_Create(void) {
    if (!D3D11.D3D11DLL) return -1;
    // Only in window mode (flag 1); composition is set before the device exists.
    if (Window_GetWindowModeFlag() == 1) Window_SetDwmComposition(D3D11_DwmCompositionSetting == 2 ? 0 : 1);
    Log_WriteUTF16(u"API D3D11CreateDevice のアドレスを取得します.... ");
    // D3D11CreateDevice is looked up from the loaded module at each call, so d3d11.dll must
    // already be loaded, as the check above requires.
    PFN_D3D11_CREATE_DEVICE create = reinterpret_cast<PFN_D3D11_CREATE_DEVICE>(
        reinterpret_cast<void (*)()>(GetProcAddress(D3D11.D3D11DLL, "D3D11CreateDevice")));
    if (!create) {
        Log_WriteUTF16(u"失敗\n");
        return -1;
    }
    Log_WriteUTF16(u"成功\n");

    bool failed = false;
    Log_WriteUTF16(u"IDXGIAdapter を取得します.... ");
    // Only adapter index 0 is used. Without a factory from DXGIFactory_Create this step fails and
    // no device is made.
    if (!D3D11.Factory || FAILED(D3D11.Factory->EnumAdapters(0, &D3D11.Adapter))) {
        D3D11.Adapter = nullptr;
        failed = true;
    }
    if (!failed) {
        Log_WriteUTF16(u"成功\n");
        // Highest level first, because D3D11CreateDevice walks the array in order and takes the
        // first level the adapter supports.
        static const D3D_FEATURE_LEVEL all[] = {
            D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_10_0,
            D3D_FEATURE_LEVEL_9_3,  D3D_FEATURE_LEVEL_9_2,  D3D_FEATURE_LEVEL_9_1};
        D3D_FEATURE_LEVEL levels[7];
        UINT count = 0;
        // Example: with D3D11_MinimumFeatureLevel set to D3D_FEATURE_LEVEL_10_0, the else branch
        // gives 11_1, 11_0, 10_1 and 10_0, a count of 4. At 9_1 all seven go in, which is why
        // levels has seven slots.
        if (D3D11_MinimumFeatureLevel <= 0) {
            Log_WriteUTF16(u"Direct3D 11 FeatureLevel 11_0 以上を対象とします\n");
            levels[count++] = D3D_FEATURE_LEVEL_11_1;
            levels[count++] = D3D_FEATURE_LEVEL_11_0;
        } else {
            Log_WriteUTF16(u"指定の Direct3D 11 FeatureLevel 以上を対象とします\n");
            for (D3D_FEATURE_LEVEL level : all)
                if ((int)level >= D3D11_MinimumFeatureLevel) levels[count++] = level;
        }
        Log_WriteUTF16(u"ID3D11Device オブジェクトを取得します.... ");
        // The single-threaded flag lets the runtime skip its internal locking, so it is used only
        // when multithreading is off.
        UINT flags = D3D11_MultiThreadFlag ? 0 : D3D11_CREATE_DEVICE_SINGLETHREADED;
        // With an explicit adapter the driver type has to be D3D_DRIVER_TYPE_UNKNOWN. Any result
        // other than 0, S_FALSE included, counts as failure.
        if (create(D3D11.Adapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr, flags, levels, count, D3D11_SDK_VERSION,
                   &D3D11.Device, &D3D11_FeatureLevel, &D3D11.ImmediateContext) != 0)
            failed = true;
    }
    if (!failed) {
        Log_WriteUTF16(u"成功\n");
        if (D3D11_MultiThreadFlag) {
            Log_WriteUTF16(u"ID3D11DeviceContext( DeferredContext ) オブジェクトを取得します.... ");
            // Made only in multithreaded mode. If this fails, the device and immediate context are
            // undone as well.
            if (D3D11.Device->CreateDeferredContext(0, &D3D11.DeferredContext) != 0)
                failed = true;
            else
                Log_WriteUTF16(u"成功\n");
        }
    }
    if (failed) {
        Log_WriteUTF16(u"失敗\n");
        // Released in reverse order of creation. D3D11_ReleaseAndClear leaves each pointer null,
        // including ones that were never made.
        D3D11_ReleaseAndClear(D3D11.DeferredContext);
        D3D11_ReleaseAndClear(D3D11.ImmediateContext);
        D3D11_ReleaseAndClear(D3D11.Device);
        D3D11_ReleaseAndClear(D3D11.Adapter);
        D3D11_ReleaseAndClear(D3D11.DXGIDevice);
        return -1;
    }
    Log_WriteUTF16(u"IDXGIDevice1 を取得します.... ");
    // Optional: on failure DXGIDevice stays null and the device still counts as created.
    if (FAILED(D3D11.Device->QueryInterface(IID_IDXGIDevice1, (void **)&D3D11.DXGIDevice))) {
        D3D11.DXGIDevice = nullptr;
        Log_WriteUTF16(u"失敗\n");
    } else {
        Log_WriteUTF16(u"成功\n");
        // Limits to one the number of frames the device may queue ahead of presenting.
        D3D11.DXGIDevice->SetMaximumFrameLatency(1);
        Log_WriteUTF16(u"IDXGIDevice1->SetMaximunFrameLatency( 1 ); を実行しました\n");
    }
    return 0;
}

// Each context first drops its bound state and submits queued commands, then is released; the
// deferred context goes before the immediate one. Everything ends null, the factory included, so
// DXGIFactory_Create is needed again before the next device; the alpha-map records are cleared
// too.
int D3D11_ReleaseDeviceObjects(void) {
    for (ID3D11DeviceContext **context : {&D3D11.DeferredContext, &D3D11.ImmediateContext}) {
        if (!*context) continue;
        (*context)->ClearState();
        (*context)->Flush();
        D3D11_ReleaseAndClear(*context);
    }
    D3D11_ReleaseAndClear(D3D11.DXGIDevice);
    D3D11_ReleaseAndClear(D3D11.Device);
    D3D11_ReleaseAndClear(D3D11.Adapter);
    D3D11_ReleaseAndClear(D3D11.Factory);
    Graphics_AlphaMap_Clear();
    return 0;
}

int D3D11_OutputObjectCount(void) {
    // Indexed by D3D11_OBJECT_KIND, so the order here must match that enum's order. Each entry is
    // a printf format that takes the count.
    static const char16_t *const names[D3D11_OBJECT_KIND_COUNT] = {
        u"ID3D11Buffer : %d",           u"ID3D11Texture1D : %d",          u"ID3D11Texture2D : %d",
        u"ID3D11Texture3D : %d",        u"ID3D11ShaderResourceView : %d", u"ID3D11RenderTargetView : %d",
        u"ID3D11DepthStencilView : %d", u"ID3D11InputLayout : %d",        u"ID3D11VertexShader : %d",
        u"ID3D11PixelShader : %d",      u"ID3D11BlendState : %d",         u"ID3D11DepthStencilState : %d",
        u"ID3D11RasterizerState : %d",  u"ID3D11SamplerState : %d"};
    Log_WriteUTF16(u"Direct3D11 のオブジェクト数を出力\n");
    int total = 0;
    for (int i = 0; i < D3D11_OBJECT_KIND_COUNT; i++) {
        // Only positive counts are printed and added to the total; kinds at zero or below are left
        // out of both.
        if (D3D11.ObjectCount[i] <= 0) continue;
        Log_PrintfUTF16(names[i], D3D11.ObjectCount[i]);
        total += D3D11.ObjectCount[i];
    }
    Log_PrintfUTF16(u"Direct3D11 のオブジェクト合計数 : %d", total);
    return 0;
}

// Works with or without a running device. It borrows dxgi.dll and a factory only when they are
// absent, and after the first complete run it returns 0 at once.
int Graphics_D3D11_SetupAdapterInfo(void) {
    D3D11_ADAPTER_TABLE &t = D3D11_ADAPTERS;
    if (t.Done) return 0;
    bool madeFactory = false, loadedDLL = false;
    // Only when there is no factory does it load dxgi.dll (if needed) and create one. The two
    // flags record what it set up so that exactly that is undone at the end, leaving a running
    // device's factory in place.
    if (!D3D11.Factory) {
        if (!D3D11.DXGIDLL) {
            if (DXGI_LoadDLL() < 0) return -1;
            loadedDLL = true;
        }
        if (DXGIFactory_Create() < 0) {
            // A factory failure unloads dxgi.dll only if this call loaded it.
            if (loadedDLL) DXGI_UnloadDLL();
            return -1;
        }
        madeFactory = true;
    }
    t.AdapterNum = 0;
    IDXGIAdapter *adapter = nullptr;
    // Takes at most 16 adapters and 32 outputs each, and stops at the first index that fails to
    // enumerate, which is how DXGI reports the end of a list. Descriptions are stored without
    // checking GetDesc's result.
    for (UINT a = 0; t.AdapterNum < 16 && DXGIFactory_EnumAdapters(a, &adapter) >= 0; a++) {
        D3D11_ADAPTER_INFO &info = t.Adapter[t.AdapterNum];
        DXGIAdapter_GetDesc(adapter, &info.Desc);
        info.OutputNum = 0;
        IDXGIOutput *output = nullptr;
        for (UINT o = 0; o < 32 && DXGIAdapter_EnumOutputs(adapter, o, &output) >= 0; o++) {
            DXGIOutput_GetDesc(output, &info.OutputDesc[info.OutputNum++]);
            Direct3D9_ObjectRelease(output);
        }
        // Each adapter and output is released as soon as its description is copied; only the
        // descriptions are kept.
        Direct3D9_ObjectRelease(adapter);
        t.AdapterNum++;
    }
    // Undone in reverse order of the setup above: factory first, then the module.
    if (madeFactory) DXGIFactory_Release();
    if (loadedDLL) DXGI_UnloadDLL();
    // Set even when no adapter was found, so later calls never enumerate again.
    t.Done = 1;
    return 0;
}

// Tries sample count *count, lowering it by one after each unsupported count. When exact, the
// first failure returns -1 with *count unchanged. Otherwise, reaching 1 stops with *count 1 and
// returns 0, leaving *levels untouched. Example: with *count 8 and a format that supports 4
// samples, 8, 7, 6 and 5 fail, then 4 sets *levels and returns 0.
static int D3D11_CheckQualityLoop(DXGI_FORMAT format, UINT *count, UINT *levels, int exact) {
    for (;;) {
        UINT n = 0;
        // A count is supported only when the call returns S_OK and reports at least one quality
        // level.
        if (D3D11.Device->CheckMultisampleQualityLevels(format, *count, &n) == S_OK && n > 0) {
            *levels = n;
            return 0;
        }
        if (exact) return -1;
        if (--*count <= 1) {
            *count = 1;
            return 0;
        }
    }
}

// Settles a sample count that both the colour format and a D16 depth buffer support, writing it
// back into *count, and clamps *quality to a level both accept. -1 means no device, or an exact
// count that one of the two formats does not support.
int D3D11Device_CheckMultiSampleQuality(DXGI_FORMAT format, UINT *count, UINT *quality, int exact) {
    if (*count <= 1) {
        *quality = 0;
        return 0;
    }
    UINT colorLevels = 0, depthLevels = 0;
    // Without a device, or when an exact colour check fails, quality is reset to 0.
    if (!D3D11.Device || D3D11_CheckQualityLoop(format, count, &colorLevels, exact) < 0) {
        *quality = 0;
        return -1;
    }
    // The colour format fell back to single sampling, so the depth check is not needed.
    if (*count == 1) {
        *quality = 0;
        return 0;
    }
    // D16_UNORM is checked starting from the count the colour check settled on, and may lower it
    // further.
    if (D3D11_CheckQualityLoop(DXGI_FORMAT_D16_UNORM, count, &depthLevels, exact) < 0) {
        *quality = 0;
        return -1;
    }
    if (*count == 1) {
        *quality = 0;
        return 0;
    }
    // Quality levels run from 0 to levels-1, so the highest usable one is one below the smaller of
    // the two level counts. For example, 4 colour and 2 depth levels give 1: an asked quality of 3
    // becomes 1, and 0 stays 0.
    UINT highest = (colorLevels < depthLevels ? colorLevels : depthLevels) - 1;
    if (*quality > highest) *quality = highest;
    return 0;
}

// ---- the wrappers ----
// D3D11_ASYNC_n(name, plain call, arguments...) defines a plain form's
// main-thread half and its _ASync form for a function of n arguments.
#define D3D11_ARG(i, T) ((T)request->Arg[i])

// Every creation wrapper below passes its arguments straight to the device and counts the result
// under its kind; each needs D3D11.Device.
HRESULT D3D11Device_CreateBuffer(const D3D11_BUFFER_DESC *desc, const D3D11_SUBRESOURCE_DATA *initial,
                                 ID3D11Buffer **out) {
    return D3D11_Counted(D3D11.Device->CreateBuffer(desc, initial, out), D3D11_OBJECT_BUFFER);
}
HRESULT D3D11Device_CreateTexture2D(const D3D11_TEXTURE2D_DESC *desc, const D3D11_SUBRESOURCE_DATA *initial,
                                    ID3D11Texture2D **out) {
    // The alpha map is told about the new texture only after a real creation with a description
    // and out pointer, and it gets the description and the initial data.
    HRESULT hr = D3D11_Counted(D3D11.Device->CreateTexture2D(desc, initial, out), D3D11_OBJECT_TEXTURE2D);
    if (hr == S_OK && desc && out) D3D11_AlphaMap_Created(*out, *desc, initial);
    return hr;
}
// File-local; outside this file it is reached only through D3D11Device_CreateTexture3D_ASync.
static HRESULT D3D11Device_CreateTexture3D(const D3D11_TEXTURE3D_DESC *desc,
                                           const D3D11_SUBRESOURCE_DATA *initial, ID3D11Texture3D **out) {
    return D3D11_Counted(D3D11.Device->CreateTexture3D(desc, initial, out), D3D11_OBJECT_TEXTURE3D);
}
HRESULT D3D11Device_CreateShaderResourceView(ID3D11Resource *resource,
                                             const D3D11_SHADER_RESOURCE_VIEW_DESC *desc,
                                             ID3D11ShaderResourceView **out) {
    return D3D11_Counted(D3D11.Device->CreateShaderResourceView(resource, desc, out), D3D11_OBJECT_SRV);
}
HRESULT D3D11Device_CreateRenderTargetView(ID3D11Resource *resource,
                                           const D3D11_RENDER_TARGET_VIEW_DESC *desc,
                                           ID3D11RenderTargetView **out) {
    return D3D11_Counted(D3D11.Device->CreateRenderTargetView(resource, desc, out), D3D11_OBJECT_RTV);
}
HRESULT D3D11Device_CreateDepthStencilView(ID3D11Resource *resource,
                                           const D3D11_DEPTH_STENCIL_VIEW_DESC *desc,
                                           ID3D11DepthStencilView **out) {
    return D3D11_Counted(D3D11.Device->CreateDepthStencilView(resource, desc, out), D3D11_OBJECT_DSV);
}
HRESULT D3D11Device_CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC *elements, UINT count, const void *code,
                                      SIZE_T length, ID3D11InputLayout **out) {
    return D3D11_Counted(D3D11.Device->CreateInputLayout(elements, count, code, length, out),
                         D3D11_OBJECT_INPUTLAYOUT);
}
HRESULT D3D11Device_CreateVertexShader(const void *code, SIZE_T length, ID3D11ClassLinkage *linkage,
                                       ID3D11VertexShader **out) {
    return D3D11_Counted(D3D11.Device->CreateVertexShader(code, length, linkage, out),
                         D3D11_OBJECT_VERTEXSHADER);
}
HRESULT D3D11Device_CreatePixelShader(const void *code, SIZE_T length, ID3D11ClassLinkage *linkage,
                                      ID3D11PixelShader **out) {
    return D3D11_Counted(D3D11.Device->CreatePixelShader(code, length, linkage, out),
                         D3D11_OBJECT_PIXELSHADER);
}
HRESULT D3D11Device_CreateBlendState(const D3D11_BLEND_DESC *desc, ID3D11BlendState **out) {
    return D3D11_Counted(D3D11.Device->CreateBlendState(desc, out), D3D11_OBJECT_BLENDSTATE);
}
HRESULT D3D11Device_CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC *desc,
                                            ID3D11DepthStencilState **out) {
    return D3D11_Counted(D3D11.Device->CreateDepthStencilState(desc, out), D3D11_OBJECT_DEPTHSTENCILSTATE);
}
HRESULT D3D11Device_CreateRasterizerState(const D3D11_RASTERIZER_DESC *desc, ID3D11RasterizerState **out) {
    return D3D11_Counted(D3D11.Device->CreateRasterizerState(desc, out), D3D11_OBJECT_RASTERIZERSTATE);
}
HRESULT D3D11Device_CreateSamplerState(const D3D11_SAMPLER_DESC *desc, ID3D11SamplerState **out) {
    return D3D11_Counted(D3D11.Device->CreateSamplerState(desc, out), D3D11_OBJECT_SAMPLERSTATE);
}
// This is a query, not a creation, so nothing is counted.
HRESULT D3D11Device_CheckFormatSupport(DXGI_FORMAT format, UINT *support) {
    return D3D11.Device->CheckFormatSupport(format, support);
}

// Main-thread halves: each unpacks its words and makes the plain call.
#define D3D11_HALF3(half, call, T0, T1, T2)                                                                  \
    static int half(ASYNCLOAD_MAINTHREAD_REQUEST *request) {                                                 \
        return (int)call(D3D11_ARG(0, T0), D3D11_ARG(1, T1), D3D11_ARG(2, T2));                              \
    }
// Same shape as D3D11_HALF3, for four words.
#define D3D11_HALF4(half, call, T0, T1, T2, T3)                                                              \
    static int half(ASYNCLOAD_MAINTHREAD_REQUEST *request) {                                                 \
        return (int)call(D3D11_ARG(0, T0), D3D11_ARG(1, T1), D3D11_ARG(2, T2), D3D11_ARG(3, T3));            \
    }
// Same shape, for one word; the release halves use it and return the remaining reference count as
// an int.
#define D3D11_HALF1(half, call, T0)                                                                          \
    static int half(ASYNCLOAD_MAINTHREAD_REQUEST *request) {                                                 \
        return (int)call(D3D11_ARG(0, T0));                                                                  \
    }

// Each half's argument types and order must match the words its _ASync form packs, index for
// index; otherwise the words are cast to the wrong types.
D3D11_HALF3(D3D11_CreateBuffer_Main, D3D11Device_CreateBuffer, const D3D11_BUFFER_DESC *,
            const D3D11_SUBRESOURCE_DATA *, ID3D11Buffer **)
D3D11_HALF3(D3D11_CreateTexture2D_Main, D3D11Device_CreateTexture2D, const D3D11_TEXTURE2D_DESC *,
            const D3D11_SUBRESOURCE_DATA *, ID3D11Texture2D **)
D3D11_HALF3(D3D11_CreateTexture3D_Main, D3D11Device_CreateTexture3D, const D3D11_TEXTURE3D_DESC *,
            const D3D11_SUBRESOURCE_DATA *, ID3D11Texture3D **)
D3D11_HALF3(D3D11_CreateSRV_Main, D3D11Device_CreateShaderResourceView, ID3D11Resource *,
            const D3D11_SHADER_RESOURCE_VIEW_DESC *, ID3D11ShaderResourceView **)
D3D11_HALF3(D3D11_CreateRTV_Main, D3D11Device_CreateRenderTargetView, ID3D11Resource *,
            const D3D11_RENDER_TARGET_VIEW_DESC *, ID3D11RenderTargetView **)
D3D11_HALF3(D3D11_CreateDSV_Main, D3D11Device_CreateDepthStencilView, ID3D11Resource *,
            const D3D11_DEPTH_STENCIL_VIEW_DESC *, ID3D11DepthStencilView **)
D3D11_HALF4(D3D11_CreateVS_Main, D3D11Device_CreateVertexShader, const void *, SIZE_T, ID3D11ClassLinkage *,
            ID3D11VertexShader **)
D3D11_HALF4(D3D11_CreatePS_Main, D3D11Device_CreatePixelShader, const void *, SIZE_T, ID3D11ClassLinkage *,
            ID3D11PixelShader **)
D3D11_HALF4(D3D11_CheckQuality_Main, D3D11Device_CheckMultiSampleQuality, DXGI_FORMAT, UINT *, UINT *, int)
D3D11_HALF1(D3D11_ReleaseBuffer_Main, D3D11Buffer_Release, ID3D11Buffer *)
D3D11_HALF1(D3D11_ReleaseTexture2D_Main, D3D11Texture2D_Release, ID3D11Texture2D *)
D3D11_HALF1(D3D11_ReleaseTexture3D_Main, D3D11Texture3D_Release, ID3D11Texture3D *)
D3D11_HALF1(D3D11_ReleaseDSV_Main, D3D11DepthStencilView_Release, ID3D11DepthStencilView *)
D3D11_HALF1(D3D11_ReleaseVS_Main, D3D11VertexShader_Release, ID3D11VertexShader *)
D3D11_HALF1(D3D11_ReleasePS_Main, D3D11PixelShader_Release, ID3D11PixelShader *)

static int D3D11_UpdateSubresource_Main(ASYNCLOAD_MAINTHREAD_REQUEST *request) {
    // Arguments are unpacked in the order D3D11DeviceContext_UpdateSubresource_ASync packs them.
    // Returns 0 because the plain call has no result.
    D3D11DeviceContext_UpdateSubresource(D3D11_ARG(0, ID3D11Resource *), D3D11_ARG(1, UINT),
                                         D3D11_ARG(2, const D3D11_BOX *), D3D11_ARG(3, const void *),
                                         D3D11_ARG(4, UINT), D3D11_ARG(5, UINT));
    return 0;
}
static int D3D11_ClearRTV_Main(ASYNCLOAD_MAINTHREAD_REQUEST *request) {
    D3D11DeviceContext_ClearRenderTargetView(D3D11_ARG(0, ID3D11RenderTargetView *),
                                             D3D11_ARG(1, const FLOAT *));
    return 0;
}
static int D3D11_ClearDSV_Main(ASYNCLOAD_MAINTHREAD_REQUEST *request) {
    // Word 2 holds the address of the depth value and is dereferenced here; only the low 8 bits of
    // word 3 are kept for the stencil.
    D3D11DeviceContext_ClearDepthStencilView(D3D11_ARG(0, ID3D11DepthStencilView *), D3D11_ARG(1, UINT),
                                             *D3D11_ARG(2, const FLOAT *), (UINT8)(request->Arg[3] & 0xFF));
    return 0;
}

HRESULT D3D11Device_CreateBuffer_ASync(const D3D11_BUFFER_DESC *desc, const D3D11_SUBRESOURCE_DATA *initial,
                                       ID3D11Buffer **out, int fromLoadingThread) {
    // With fromLoadingThread 0 the plain call runs on the calling thread. Otherwise the arguments
    // go as words to ASyncLoad_CallMainThreadWith with the matching half, and its int result comes
    // back as the HRESULT. Every _ASync form below follows this pattern.
    if (!fromLoadingThread) return D3D11Device_CreateBuffer(desc, initial, out);
    return ASyncLoad_CallMainThreadWith(D3D11_CreateBuffer_Main,
                                        {D3D11_Word(desc), D3D11_Word(initial), D3D11_Word(out)});
}
HRESULT D3D11Device_CreateTexture2D_ASync(const D3D11_TEXTURE2D_DESC *desc,
                                          const D3D11_SUBRESOURCE_DATA *initial, ID3D11Texture2D **out,
                                          int fromLoadingThread) {
    if (!fromLoadingThread) return D3D11Device_CreateTexture2D(desc, initial, out);
    return ASyncLoad_CallMainThreadWith(D3D11_CreateTexture2D_Main,
                                        {D3D11_Word(desc), D3D11_Word(initial), D3D11_Word(out)});
}
HRESULT D3D11Device_CreateTexture3D_ASync(const D3D11_TEXTURE3D_DESC *desc,
                                          const D3D11_SUBRESOURCE_DATA *initial, ID3D11Texture3D **out,
                                          int fromLoadingThread) {
    if (!fromLoadingThread) return D3D11Device_CreateTexture3D(desc, initial, out);
    return ASyncLoad_CallMainThreadWith(D3D11_CreateTexture3D_Main,
                                        {D3D11_Word(desc), D3D11_Word(initial), D3D11_Word(out)});
}
HRESULT D3D11Device_CreateShaderResourceView_ASync(ID3D11Resource *resource,
                                                   const D3D11_SHADER_RESOURCE_VIEW_DESC *desc,
                                                   ID3D11ShaderResourceView **out, int fromLoadingThread) {
    if (!fromLoadingThread) return D3D11Device_CreateShaderResourceView(resource, desc, out);
    return ASyncLoad_CallMainThreadWith(D3D11_CreateSRV_Main,
                                        {D3D11_Word(resource), D3D11_Word(desc), D3D11_Word(out)});
}
HRESULT D3D11Device_CreateRenderTargetView_ASync(ID3D11Resource *resource,
                                                 const D3D11_RENDER_TARGET_VIEW_DESC *desc,
                                                 ID3D11RenderTargetView **out, int fromLoadingThread) {
    if (!fromLoadingThread) return D3D11Device_CreateRenderTargetView(resource, desc, out);
    return ASyncLoad_CallMainThreadWith(D3D11_CreateRTV_Main,
                                        {D3D11_Word(resource), D3D11_Word(desc), D3D11_Word(out)});
}
HRESULT D3D11Device_CreateDepthStencilView_ASync(ID3D11Resource *resource,
                                                 const D3D11_DEPTH_STENCIL_VIEW_DESC *desc,
                                                 ID3D11DepthStencilView **out, int fromLoadingThread) {
    if (!fromLoadingThread) return D3D11Device_CreateDepthStencilView(resource, desc, out);
    return ASyncLoad_CallMainThreadWith(D3D11_CreateDSV_Main,
                                        {D3D11_Word(resource), D3D11_Word(desc), D3D11_Word(out)});
}
HRESULT D3D11Device_CreateVertexShader_ASync(const void *code, SIZE_T length, ID3D11ClassLinkage *linkage,
                                             ID3D11VertexShader **out, int fromLoadingThread) {
    if (!fromLoadingThread) return D3D11Device_CreateVertexShader(code, length, linkage, out);
    return ASyncLoad_CallMainThreadWith(
        D3D11_CreateVS_Main, {D3D11_Word(code), D3D11_Word(length), D3D11_Word(linkage), D3D11_Word(out)});
}
HRESULT D3D11Device_CreatePixelShader_ASync(const void *code, SIZE_T length, ID3D11ClassLinkage *linkage,
                                            ID3D11PixelShader **out, int fromLoadingThread) {
    if (!fromLoadingThread) return D3D11Device_CreatePixelShader(code, length, linkage, out);
    return ASyncLoad_CallMainThreadWith(
        D3D11_CreatePS_Main, {D3D11_Word(code), D3D11_Word(length), D3D11_Word(linkage), D3D11_Word(out)});
}
int D3D11Device_CheckMultiSampleQuality_ASync(DXGI_FORMAT format, UINT *count, UINT *quality, int exact,
                                              int fromLoadingThread) {
    if (!fromLoadingThread) return D3D11Device_CheckMultiSampleQuality(format, count, quality, exact);
    // count and quality travel as pointers, so the main-thread half writes the adjusted values
    // straight into the caller's variables.
    return ASyncLoad_CallMainThreadWith(D3D11_CheckQuality_Main, {D3D11_Word(format), D3D11_Word(count),
                                                                  D3D11_Word(quality), D3D11_Word(exact)});
}

// ---- immediate context ----

void D3D11DeviceContext_VSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer *const *buffers) {
    // The immediate-context wrappers need D3D11.ImmediateContext and pass straight through; only
    // those that change resource contents also update the alpha map.
    D3D11.ImmediateContext->VSSetConstantBuffers(start, count, buffers);
}
void D3D11DeviceContext_PSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView *const *views) {
    D3D11.ImmediateContext->PSSetShaderResources(start, count, views);
}
void D3D11DeviceContext_PSSetShader(ID3D11PixelShader *shader, ID3D11ClassInstance *const *instances,
                                    UINT count) {
    D3D11.ImmediateContext->PSSetShader(shader, instances, count);
}
void D3D11DeviceContext_PSSetSamplers(UINT start, UINT count, ID3D11SamplerState *const *samplers) {
    D3D11.ImmediateContext->PSSetSamplers(start, count, samplers);
}
void D3D11DeviceContext_VSSetShader(ID3D11VertexShader *shader, ID3D11ClassInstance *const *instances,
                                    UINT count) {
    D3D11.ImmediateContext->VSSetShader(shader, instances, count);
}
void D3D11DeviceContext_DrawIndexed(UINT indexCount, UINT startIndex, INT baseVertex) {
    D3D11.ImmediateContext->DrawIndexed(indexCount, startIndex, baseVertex);
}
void D3D11DeviceContext_Draw(UINT vertexCount, UINT startVertex) {
    D3D11.ImmediateContext->Draw(vertexCount, startVertex);
}
HRESULT D3D11DeviceContext_Map(ID3D11Resource *resource, UINT subresource, D3D11_MAP type, UINT flags,
                               D3D11_MAPPED_SUBRESOURCE *mapped) {
    // Mapping with anything other than read may change the texels, so the resource's alpha-map
    // record is dropped before the map.
    if (type != D3D11_MAP_READ) Graphics_AlphaMap_Forget(resource);
    return D3D11.ImmediateContext->Map(resource, subresource, type, flags, mapped);
}
void D3D11DeviceContext_Unmap(ID3D11Resource *resource, UINT subresource) {
    D3D11.ImmediateContext->Unmap(resource, subresource);
}
void D3D11DeviceContext_PSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer *const *buffers) {
    D3D11.ImmediateContext->PSSetConstantBuffers(start, count, buffers);
}
void D3D11DeviceContext_IASetInputLayout(ID3D11InputLayout *layout) {
    D3D11.ImmediateContext->IASetInputLayout(layout);
}
void D3D11DeviceContext_IASetVertexBuffers(UINT start, UINT count, ID3D11Buffer *const *buffers,
                                           const UINT *strides, const UINT *offsets) {
    D3D11.ImmediateContext->IASetVertexBuffers(start, count, buffers, strides, offsets);
}
void D3D11DeviceContext_IASetIndexBuffer(ID3D11Buffer *buffer, DXGI_FORMAT format, UINT offset) {
    D3D11.ImmediateContext->IASetIndexBuffer(buffer, format, offset);
}
void D3D11DeviceContext_GSSetShader(ID3D11GeometryShader *shader, ID3D11ClassInstance *const *instances,
                                    UINT count) {
    D3D11.ImmediateContext->GSSetShader(shader, instances, count);
}
void D3D11DeviceContext_IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) {
    D3D11.ImmediateContext->IASetPrimitiveTopology(topology);
}
void D3D11DeviceContext_OMSetRenderTargets(UINT count, ID3D11RenderTargetView *const *views,
                                           ID3D11DepthStencilView *dsv) {
    D3D11.ImmediateContext->OMSetRenderTargets(count, views, dsv);
}
void D3D11DeviceContext_OMSetBlendState(ID3D11BlendState *state, const FLOAT factor[4], UINT sampleMask) {
    D3D11.ImmediateContext->OMSetBlendState(state, factor, sampleMask);
}
void D3D11DeviceContext_OMSetDepthStencilState(ID3D11DepthStencilState *state, UINT stencilRef) {
    D3D11.ImmediateContext->OMSetDepthStencilState(state, stencilRef);
}
void D3D11DeviceContext_RSSetState(ID3D11RasterizerState *state) {
    D3D11.ImmediateContext->RSSetState(state);
}
void D3D11DeviceContext_RSSetViewports(UINT count, const D3D11_VIEWPORT *viewports) {
    D3D11.ImmediateContext->RSSetViewports(count, viewports);
}
void D3D11DeviceContext_CopyResource(ID3D11Resource *dst, ID3D11Resource *src) {
    // The destination's contents are about to be replaced, so its alpha-map record is dropped
    // before the copy; the region copy and the resolve below do the same.
    Graphics_AlphaMap_Forget(dst);
    D3D11.ImmediateContext->CopyResource(dst, src);
}
void D3D11DeviceContext_CopySubresourceRegion(ID3D11Resource *dst, UINT dstSub, UINT dstX, UINT dstY,
                                              UINT dstZ, ID3D11Resource *src, UINT srcSub,
                                              const D3D11_BOX *srcBox) {
    Graphics_AlphaMap_Forget(dst);
    D3D11.ImmediateContext->CopySubresourceRegion(dst, dstSub, dstX, dstY, dstZ, src, srcSub, srcBox);
}
void D3D11DeviceContext_ResolveSubresource(ID3D11Resource *dst, UINT dstSub, ID3D11Resource *src, UINT srcSub,
                                           DXGI_FORMAT format) {
    Graphics_AlphaMap_Forget(dst);
    D3D11.ImmediateContext->ResolveSubresource(dst, dstSub, src, srcSub, format);
}
void D3D11DeviceContext_HSSetShader(ID3D11HullShader *shader, ID3D11ClassInstance *const *instances,
                                    UINT count) {
    D3D11.ImmediateContext->HSSetShader(shader, instances, count);
}
void D3D11DeviceContext_DSSetShader(ID3D11DomainShader *shader, ID3D11ClassInstance *const *instances,
                                    UINT count) {
    D3D11.ImmediateContext->DSSetShader(shader, instances, count);
}
void D3D11DeviceContext_CSSetShader(ID3D11ComputeShader *shader, ID3D11ClassInstance *const *instances,
                                    UINT count) {
    D3D11.ImmediateContext->CSSetShader(shader, instances, count);
}
void D3D11DeviceContext_UpdateSubresource(ID3D11Resource *dst, UINT subresource, const D3D11_BOX *box,
                                          const void *data, UINT rowPitch, UINT depthPitch) {
    // The alpha map sees the new data, with its box and row pitch, before the context copies it
    // into the resource.
    D3D11_AlphaMap_Written(dst, subresource, box, data, rowPitch);
    D3D11.ImmediateContext->UpdateSubresource(dst, subresource, box, data, rowPitch, depthPitch);
}
void D3D11DeviceContext_UpdateSubresource_ASync(ID3D11Resource *dst, UINT subresource, const D3D11_BOX *box,
                                                const void *data, UINT rowPitch, UINT depthPitch,
                                                int fromLoadingThread) {
    if (!fromLoadingThread)
        return D3D11DeviceContext_UpdateSubresource(dst, subresource, box, data, rowPitch, depthPitch);
    // The plain call returns nothing, so the main-thread result is ignored.
    ASyncLoad_CallMainThreadWith(D3D11_UpdateSubresource_Main,
                                 {D3D11_Word(dst), D3D11_Word(subresource), D3D11_Word(box), D3D11_Word(data),
                                  D3D11_Word(rowPitch), D3D11_Word(depthPitch)});
}
void D3D11DeviceContext_ClearRenderTargetView(ID3D11RenderTargetView *view, const FLOAT color[4]) {
    D3D11.ImmediateContext->ClearRenderTargetView(view, color);
}
void D3D11DeviceContext_ClearRenderTargetView_ASync(ID3D11RenderTargetView *view, const FLOAT color[4],
                                                    int fromLoadingThread) {
    if (!fromLoadingThread) return D3D11DeviceContext_ClearRenderTargetView(view, color);
    // color travels as a pointer and the four floats are read on the main thread.
    ASyncLoad_CallMainThreadWith(D3D11_ClearRTV_Main, {D3D11_Word(view), D3D11_Word(color)});
}
void D3D11DeviceContext_ClearDepthStencilView(ID3D11DepthStencilView *view, UINT flags, FLOAT depth,
                                              UINT8 stencil) {
    D3D11.ImmediateContext->ClearDepthStencilView(view, flags, depth, stencil);
}
void D3D11DeviceContext_ClearDepthStencilView_ASync(ID3D11DepthStencilView *view, UINT flags, FLOAT depth,
                                                    UINT8 stencil, int fromLoadingThread) {
    // Only the loading-thread path packs arguments; this early return runs the plain clear on the
    // calling thread.
    if (!fromLoadingThread) return D3D11DeviceContext_ClearDepthStencilView(view, flags, depth, stencil);
    // The depth goes as the address of the caller's value, the stencil as its low 8 bits.
    ASyncLoad_CallMainThreadWith(
        D3D11_ClearDSV_Main, {D3D11_Word(view), D3D11_Word(flags), D3D11_Word(&depth), (uintptr_t)stencil});
}

// ---- releases ----

ULONG D3D11Buffer_Release(ID3D11Buffer *object) {
    // Counted release; the count drops even if other references remain.
    return D3D11_CountedRelease(object, D3D11_OBJECT_BUFFER);
}
ULONG D3D11Buffer_Release_ASync(ID3D11Buffer *object, int fromLoadingThread) {
    if (!fromLoadingThread) return D3D11Buffer_Release(object);
    // The remaining reference count travels back as an int and is cast to ULONG again.
    return (ULONG)ASyncLoad_CallMainThreadWith(D3D11_ReleaseBuffer_Main, {D3D11_Word(object)});
}
ULONG D3D11Texture2D_Release(ID3D11Texture2D *object) {
    // The alpha-map record is dropped only when the last reference goes, because other holders may
    // still use the texture.
    const ULONG left = D3D11_CountedRelease(object, D3D11_OBJECT_TEXTURE2D);
    if (left == 0) Graphics_AlphaMap_Released(object);
    return left;
}
ULONG D3D11Texture2D_Release_ASync(ID3D11Texture2D *object, int fromLoadingThread) {
    if (!fromLoadingThread) return D3D11Texture2D_Release(object);
    return (ULONG)ASyncLoad_CallMainThreadWith(D3D11_ReleaseTexture2D_Main, {D3D11_Word(object)});
}
ULONG D3D11Texture3D_Release(ID3D11Texture3D *object) {
    return D3D11_CountedRelease(object, D3D11_OBJECT_TEXTURE3D);
}
ULONG D3D11Texture3D_Release_ASync(ID3D11Texture3D *object, int fromLoadingThread) {
    if (!fromLoadingThread) return D3D11Texture3D_Release(object);
    return (ULONG)ASyncLoad_CallMainThreadWith(D3D11_ReleaseTexture3D_Main, {D3D11_Word(object)});
}
ULONG D3D11ShaderResourceView_Release(ID3D11ShaderResourceView *object) {
    return D3D11_CountedRelease(object, D3D11_OBJECT_SRV);
}
ULONG D3D11RenderTargetView_Release(ID3D11RenderTargetView *object) {
    return D3D11_CountedRelease(object, D3D11_OBJECT_RTV);
}
ULONG D3D11DepthStencilView_Release(ID3D11DepthStencilView *object) {
    return D3D11_CountedRelease(object, D3D11_OBJECT_DSV);
}
ULONG D3D11DepthStencilView_Release_ASync(ID3D11DepthStencilView *object, int fromLoadingThread) {
    if (!fromLoadingThread) return D3D11DepthStencilView_Release(object);
    return (ULONG)ASyncLoad_CallMainThreadWith(D3D11_ReleaseDSV_Main, {D3D11_Word(object)});
}
ULONG D3D11InputLayout_Release(ID3D11InputLayout *object) {
    return D3D11_CountedRelease(object, D3D11_OBJECT_INPUTLAYOUT);
}
ULONG D3D11VertexShader_Release(ID3D11VertexShader *object) {
    return D3D11_CountedRelease(object, D3D11_OBJECT_VERTEXSHADER);
}
ULONG D3D11VertexShader_Release_ASync(ID3D11VertexShader *object, int fromLoadingThread) {
    if (!fromLoadingThread) return D3D11VertexShader_Release(object);
    return (ULONG)ASyncLoad_CallMainThreadWith(D3D11_ReleaseVS_Main, {D3D11_Word(object)});
}
ULONG D3D11PixelShader_Release(ID3D11PixelShader *object) {
    return D3D11_CountedRelease(object, D3D11_OBJECT_PIXELSHADER);
}
ULONG D3D11PixelShader_Release_ASync(ID3D11PixelShader *object, int fromLoadingThread) {
    if (!fromLoadingThread) return D3D11PixelShader_Release(object);
    return (ULONG)ASyncLoad_CallMainThreadWith(D3D11_ReleasePS_Main, {D3D11_Word(object)});
}
ULONG D3D11BlendState_Release(ID3D11BlendState *object) {
    return D3D11_CountedRelease(object, D3D11_OBJECT_BLENDSTATE);
}
ULONG D3D11DepthStencilState_Release(ID3D11DepthStencilState *object) {
    return D3D11_CountedRelease(object, D3D11_OBJECT_DEPTHSTENCILSTATE);
}
ULONG D3D11RasterizerState_Release(ID3D11RasterizerState *object) {
    return D3D11_CountedRelease(object, D3D11_OBJECT_RASTERIZERSTATE);
}
ULONG D3D11SamplerState_Release(ID3D11SamplerState *object) {
    return D3D11_CountedRelease(object, D3D11_OBJECT_SAMPLERSTATE);
}

// ---- DXGI and resources ----

void D3D11Texture2D_GetDesc(ID3D11Texture2D *texture, D3D11_TEXTURE2D_DESC *desc) {
    // The wrappers from here down pass straight through without counting, except GetBuffer.
    texture->GetDesc(desc);
}
HRESULT DXGIAdapter_EnumOutputs(IDXGIAdapter *adapter, UINT index, IDXGIOutput **out) {
    return adapter->EnumOutputs(index, out);
}
HRESULT DXGIAdapter_GetDesc(IDXGIAdapter *adapter, DXGI_ADAPTER_DESC *desc) {
    return adapter->GetDesc(desc);
}
HRESULT DXGIAdapter_GetDesc1(IDXGIAdapter *adapter, DXGI_ADAPTER_DESC1 *desc) {
    IDXGIAdapter1 *adapter1 = nullptr;
    // A null adapter, or one without IDXGIAdapter1, gives E_NOINTERFACE. The extra reference that
    // QueryInterface adds is released after GetDesc1.
    if (!adapter || FAILED(adapter->QueryInterface(IID_IDXGIAdapter1, (void **)&adapter1)) || !adapter1)
        return E_NOINTERFACE;
    const HRESULT hr = adapter1->GetDesc1(desc);
    adapter1->Release();
    return hr;
}
HRESULT DXGIOutput_GetDesc(IDXGIOutput *output, DXGI_OUTPUT_DESC *desc) {
    return output->GetDesc(desc);
}
HRESULT DXGIOutput_WaitForVBlank(IDXGIOutput *output) {
    return output->WaitForVBlank();
}
HRESULT DXGISwapChain_GetBuffer(IDXGISwapChain *chain, UINT index, REFIID riid, void **out) {
    // Swap-chain buffers are counted under the Texture2D kind, like created textures, so
    // D3D11Texture2D_Release's decrement balances them.
    return D3D11_Counted(chain->GetBuffer(index, riid, out), D3D11_OBJECT_TEXTURE2D);
}
HRESULT DXGISwapChain_GetContainingOutput(IDXGISwapChain *chain, IDXGIOutput **out) {
    return chain->GetContainingOutput(out);
}
HRESULT DXGISwapChain_GetDesc(IDXGISwapChain *chain, DXGI_SWAP_CHAIN_DESC *desc) {
    return chain->GetDesc(desc);
}
HRESULT DXGISwapChain_Present(IDXGISwapChain *chain, UINT syncInterval, UINT flags) {
    return chain->Present(syncInterval, flags);
}
HRESULT DXGISwapChain_ResizeBuffers(IDXGISwapChain *chain, UINT count, UINT width, UINT height,
                                    DXGI_FORMAT format, UINT flags) {
    return chain->ResizeBuffers(count, width, height, format, flags);
}
HRESULT DXGISwapChain_SetFullscreenState(IDXGISwapChain *chain, BOOL fullscreen, IDXGIOutput *target) {
    return chain->SetFullscreenState(fullscreen, target);
}
// Needs D3D11.Factory; it returns DXGI's own result, including the end-of-list failure that
// SetupAdapterInfo stops on.
HRESULT DXGIFactory_EnumAdapters(UINT index, IDXGIAdapter **out) {
    return D3D11.Factory->EnumAdapters(index, out);
}
HRESULT DXGIFactory_MakeWindowAssociation(HWND window, UINT flags) {
    return D3D11.Factory->MakeWindowAssociation(window, flags);
}
HRESULT DXGIFactory_CreateSwapChain(DXGI_SWAP_CHAIN_DESC *desc, IDXGISwapChain **out) {
    // Creates the swap chain for the stored device, so D3D11Device_Create must have succeeded
    // first.
    return D3D11.Factory->CreateSwapChain(D3D11.Device, desc, out);
}
