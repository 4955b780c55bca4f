// Direct3DCreate9 and the IDirect3D9 object: one adapter (the default
// display), the desktop in X8R8G8B8, the formats of the format table, no
// multisampling. d3d9.dll exports Direct3DCreate9 alone, so the engine takes
// the plain interface for the whole run.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gpu/d3d9/d3d9_objects.h"
#include "gpu/d3d9_hooks.h"
#include "kernel/modules.h"
#include "win/winuser.h"

// Atomic so that D3D9_LiveObjectCount can read it from any thread. Nothing here changes it;
// D3D9_LiveObjectCount only reads it.
std::atomic<int> g_D3D9LiveObjects{0};

namespace {

// Holds the remaining count of injected failures, one slot per D3D9_FAULT value. Static storage
// starts every slot at 0, which means no failure. D3D9_InjectFault sets a slot and D3D9_TakeFault
// spends it one call at a time.
std::atomic<int> g_faults[D3D9_FAULT_COUNT];
// Compilation stops if the memory-copy fault's enum value and the number the allocator uses for it
// ever differ, so that both name the same slot of g_faults.
static_assert(D3D9_FAULT_MEMORY_COPY == D3D9_FAULT_MEMORY_COPY_NUMBER, "the allocator's fault number");
// Holds the major shader model set by D3D9_SetReportedShaderModel. It starts at 0, which is
// neither 1 nor 3, so D3D9_ShaderModelOverride reports model 2.0 until something sets it.
std::atomic<int> g_shaderModel{0};

bool D3D9_ModuleAvailable(void) {
    // Only the exact value "1" turns the module off. "0", "yes" or an unset variable leave the
    // decision to GpuCore_IsAvailable.
    const char *off = std::getenv("DERAV_PLATFORM_NO_D3D9");
    if (off && std::strcmp(off, "1") == 0) return false;
    return GpuCore_IsAvailable();
}

// The export table has a single entry, which matches the count of 1 given to g_D3D9Module below.
// An export added here needs that count raised too.
const PLATFORM_PROC D3D9_PROCS[] = {
    {"Direct3DCreate9", Platform_ProcAddress(&Direct3DCreate9)},
};

bool AdapterFormatOk(D3DFORMAT f) {
    // Lists the display formats without alpha that the adapter accepts. CheckDeviceType,
    // CheckDeviceFormat and CheckDepthStencilMatch refuse any other adapter format, and
    // DisplayModes builds on this list.
    return f == D3DFMT_X8R8G8B8 || f == D3DFMT_R5G6B5 || f == D3DFMT_X1R5G5B5;
}

// The display modes of the default display, in the order EnumDisplaySettingsW gives them.
std::vector<D3DDISPLAYMODE> DisplayModes(D3DFORMAT format) {
    std::vector<D3DDISPLAYMODE> modes;
    // Besides the three adapter formats, their two alpha forms are listed too. Any other format
    // returns the empty vector, so GetAdapterModeCount gives 0 for it. Every mode found is stamped
    // with the requested format whatever the display's own depth, so the list for R5G6B5 has the
    // same sizes and rates as the one for X8R8G8B8.
    if (!AdapterFormatOk(format) && format != D3DFMT_A8R8G8B8 && format != D3DFMT_A1R5G5B5) return modes;
    DEVMODEW dm;
    // Mode indexes run from 0 until EnumDisplaySettingsW fails, which ends the list. Nothing is
    // sorted or merged, so the same size at two depths appears twice.
    for (DWORD i = 0;; i++) {
        // The structure is cleared and its size set again before each call. The call needs dmSize
        // filled in, and nothing from the previous mode may carry into the next entry.
        std::memset(&dm, 0, sizeof dm);
        dm.dmSize = sizeof dm;
        if (!EnumDisplaySettingsW(nullptr, i, &dm)) break;
        D3DDISPLAYMODE m = {dm.dmPelsWidth, dm.dmPelsHeight, dm.dmDisplayFrequency, format};
        modes.push_back(m);
    }
    return modes;
}

} // namespace

// The proc count of 1 must agree with the length of D3D9_PROCS. Availability is decided by
// D3D9_ModuleAvailable.
extern const PLATFORM_MODULE g_D3D9Module = {"d3d9.dll", D3D9_PROCS, 1, D3D9_ModuleAvailable};

bool D3D9_TakeFault(int fault) {
    // The fault value indexes g_faults directly, so it has to be below D3D9_FAULT_COUNT. On a
    // failed exchange, compare_exchange_weak reloads left with the current count, so racing
    // callers each take a distinct unit. With a count of 2, exactly two calls return true and
    // every later one returns false.
    int left = g_faults[fault].load();
    while (left > 0)
        if (g_faults[fault].compare_exchange_weak(left, left - 1)) return true;
    return false;
}

void D3D9_InjectFault(D3D9_FAULT fault, int count) {
    // A zero or negative count clears the slot. A new count replaces whatever was left rather than
    // adding to it.
    g_faults[fault] = count > 0 ? count : 0;
}

int D3D9_LiveObjectCount(void) {
    return g_D3D9LiveObjects.load();
}

void D3D9_SetReportedShaderModel(int major) {
    g_shaderModel = major;
}

bool D3D9_ShaderModelOverride(DWORD *vs, DWORD *ps) {
    // Shaders of model 2.0 by default: the engine's shader archives exist.
    int major = g_shaderModel.load();
    // Model 1 yields vertex and pixel version 1.1 and returns false. Model 3 yields 3.0, and any
    // other stored value, 0 included, falls to 2.0; both of these return true. For example, major
    // 5 becomes 2, so the caps report 2.0.
    if (major == 1) {
        *vs = D3DVS_VERSION(1, 1);
        *ps = D3DPS_VERSION(1, 1);
        return false;
    }
    if (major != 3) major = 2;
    *vs = D3DVS_VERSION(major, 0);
    *ps = D3DPS_VERSION(major, 0);
    return true;
}

void D3D9_FillCaps(D3DCAPS9 *caps) {
    // Every field starts at zero, so any capability not set below is reported as absent. The
    // values are fixed; only the shader versions depend on shared state, set through
    // D3D9_SetReportedShaderModel.
    std::memset(caps, 0, sizeof *caps);
    caps->DeviceType = D3DDEVTYPE_HAL;
    caps->PresentationIntervals = D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_IMMEDIATE;
    caps->DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT;
    caps->PrimitiveMiscCaps = D3DPMISCCAPS_MASKZ | D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW |
                              D3DPMISCCAPS_CULLCCW | D3DPMISCCAPS_COLORWRITEENABLE | D3DPMISCCAPS_TSSARGTEMP |
                              D3DPMISCCAPS_BLENDOP | D3DPMISCCAPS_SEPARATEALPHABLEND;
    caps->RasterCaps = D3DPRASTERCAPS_SCISSORTEST | D3DPRASTERCAPS_DEPTHBIAS;
    caps->ZCmpCaps = caps->AlphaCmpCaps = 0xff;
    caps->SrcBlendCaps = caps->DestBlendCaps = 0x3fff;
    caps->TextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_PROJECTED |
                        D3DPTEXTURECAPS_CUBEMAP | D3DPTEXTURECAPS_VOLUMEMAP | D3DPTEXTURECAPS_MIPMAP;
    caps->TextureFilterCaps = caps->CubeTextureFilterCaps = caps->VolumeTextureFilterCaps =
        D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MIPFPOINT |
        D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
    caps->StretchRectFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR |
                                  D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
    caps->TextureAddressCaps = caps->VolumeTextureAddressCaps = 0x3f;
    caps->MaxTextureWidth = caps->MaxTextureHeight = 8192;
    caps->MaxVolumeExtent = 2048;
    caps->MaxTextureRepeat = 8192;
    caps->MaxTextureAspectRatio = 8192;
    caps->MaxAnisotropy = 16;
    caps->MaxVertexW = 1e10f;
    caps->GuardBandLeft = caps->GuardBandTop = -32768.0f;
    caps->GuardBandRight = caps->GuardBandBottom = 32768.0f;
    caps->StencilCaps = 0x1ff;
    caps->FVFCaps = 8;
    caps->TextureOpCaps = 0x03ffffff;
    caps->MaxTextureBlendStages = D3D9_MAX_STAGES;
    caps->MaxSimultaneousTextures = D3D9_MAX_STAGES;
    caps->MaxActiveLights = D3D9_MAX_LIGHTS;
    caps->MaxPointSize = 64.0f;
    caps->MaxPrimitiveCount = 0xfffff;
    caps->MaxVertexIndex = 0xffffff;
    caps->MaxStreams = D3D9_MAX_STREAMS;
    caps->MaxStreamStride = 508;
    // The override's return value is not used here; only the two versions it writes matter for the
    // caps.
    D3D9_ShaderModelOverride(&caps->VertexShaderVersion, &caps->PixelShaderVersion);
    caps->MaxVertexShaderConst = 256;
    caps->PixelShader1xMaxValue = 8.0f;
    caps->NumberOfAdaptersInGroup = 1;
    caps->DeclTypes = 0x3ff;
    caps->NumSimultaneousRTs = 1;
    caps->PS20Caps.NumInstructionSlots = 512;
    caps->PS20Caps.NumTemps = 32;
    caps->VS20Caps.NumTemps = 32;
}

IDirect3D9 *WINAPI Direct3DCreate9(UINT SDKVersion) {
    // Any SDK version other than the one the header defines gets null. So does an injected create
    // fault, which is checked before the core is acquired, so that failure has nothing to release.
    if (SDKVersion != D3D_SDK_VERSION) return nullptr;
    if (D3D9_TakeFault(D3D9_FAULT_CREATE)) return nullptr;
    // The destructor releases the core acquired here. If no core can be had, no object is made.
    GPU_CORE *core = GpuCore_Acquire();
    if (!core) return nullptr;
    return new D3D9Object(core);
}

D3D9Object::~D3D9Object() {
    // Pairs with GpuCore_Acquire in Direct3DCreate9: one release for each object created.
    GpuCore_Release(Core);
}

HRESULT D3D9Object::GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9 *id) {
    // Only adapter 0 exists, and the flags argument is ignored. The memset leaves VendorId and
    // DeviceId at 0 unless the core draws in software. Every string is cut to its field by
    // snprintf, so a long renderer name is truncated rather than overrunning the field.
    if (adapter != 0 || !id) return D3DERR_INVALIDCALL;
    std::memset(id, 0, sizeof *id);
    std::snprintf(id->Driver, sizeof id->Driver, "derav_gl.dll");
    std::snprintf(id->Description, sizeof id->Description, "%s", Core->Renderer.c_str());
    std::snprintf(id->DeviceName, sizeof id->DeviceName, "\\\\.\\DISPLAY1");
    id->DriverVersion.QuadPart = 0x0009000000000000LL;
    // A renderer that draws on the processor answers as Windows' basic
    // render driver does.
    if (Core->SoftwareRasterizer) {
        id->VendorId = GPU_SOFTWARE_VENDOR_ID;
        id->DeviceId = GPU_SOFTWARE_DEVICE_ID;
    }
    return D3D_OK;
}

UINT D3D9Object::GetAdapterModeCount(UINT adapter, D3DFORMAT format) {
    // The display's modes are enumerated afresh on every call, so a change of displays between
    // this call and EnumAdapterModes can make the two disagree.
    return adapter == 0 ? (UINT)DisplayModes(format).size() : 0;
}

HRESULT D3D9Object::EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE *out) {
    if (adapter != 0 || !out) return D3DERR_INVALIDCALL;
    // The list is rebuilt here as well, and an index at or past its end is refused. With three
    // modes, index 3 returns D3DERR_INVALIDCALL.
    std::vector<D3DDISPLAYMODE> modes = DisplayModes(format);
    if (mode >= modes.size()) return D3DERR_INVALIDCALL;
    *out = modes[mode];
    return D3D_OK;
}

HRESULT D3D9Object::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE *mode) {
    if (adapter != 0 || !mode) return D3DERR_INVALIDCALL;
    DEVMODEW dm;
    std::memset(&dm, 0, sizeof dm);
    dm.dmSize = sizeof dm;
    // The current mode is read with ENUM_CURRENT_SETTINGS. Its format is always reported as
    // X8R8G8B8, whatever depth the display really runs at.
    if (!EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &dm)) return D3DERR_NOTAVAILABLE;
    *mode = {dm.dmPelsWidth, dm.dmPelsHeight, dm.dmDisplayFrequency, D3DFMT_X8R8G8B8};
    return D3D_OK;
}

HRESULT D3D9Object::CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                    D3DFORMAT backFormat, BOOL) {
    // The windowed flag is ignored. A wrong adapter or device type gives D3DERR_NOTAVAILABLE here,
    // where the other checks give D3DERR_INVALIDCALL.
    if (adapter != 0 || type != D3DDEVTYPE_HAL || !AdapterFormatOk(adapterFormat)) return D3DERR_NOTAVAILABLE;
    const D3D9_FORMAT *f = D3D9Format_Get(backFormat);
    // The back buffer format needs a table entry that can be a render target with 2- or 4-byte
    // units. A 16-bit R5G6B5 buffer passes if the table marks it as a target; a format missing
    // from the table fails.
    return f && f->RenderTarget && (f->UnitBytes == 4 || f->UnitBytes == 2) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT D3D9Object::CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                      D3DRESOURCETYPE rtype, D3DFORMAT format) {
    // Tests run in order and the first refusal wins: device, adapter format, table entry, S3TC
    // support for compressed formats, then usage and resource type.
    if (adapter != 0 || type != D3DDEVTYPE_HAL) return D3DERR_INVALIDCALL;
    if (!AdapterFormatOk(adapterFormat)) return D3DERR_NOTAVAILABLE;
    const D3D9_FORMAT *f = D3D9Format_Get(format);
    if (!f) return D3DERR_NOTAVAILABLE;
    // Compressed formats depend on the core reporting S3TC. Without it, every use of them is
    // refused.
    if (f->Compressed && !Core->HasS3TC) return D3DERR_NOTAVAILABLE;
    // Automatic mipmap generation is never offered, whatever the format.
    if (usage & D3DUSAGE_AUTOGENMIPMAP) return D3DERR_NOTAVAILABLE;
    // For depth-stencil usage only the format's depth flag matters; the resource type is not
    // looked at.
    if (usage & D3DUSAGE_DEPTHSTENCIL) return f->Depth ? D3D_OK : D3DERR_NOTAVAILABLE;
    if (f->Depth)
        return rtype == D3DRTYPE_SURFACE && !(usage & D3DUSAGE_RENDERTARGET) ? D3DERR_NOTAVAILABLE
                                                                             : D3DERR_NOTAVAILABLE;
    // Depth formats are already handled above, so render-target usage here needs only the table's
    // RenderTarget flag.
    if ((usage & D3DUSAGE_RENDERTARGET) && !f->RenderTarget) return D3DERR_NOTAVAILABLE;
    if (rtype == D3DRTYPE_VOLUMETEXTURE && f->Compressed) return D3DERR_NOTAVAILABLE;
    // Only surfaces and the three texture kinds pass. Vertex buffers, index buffers and any other
    // type are refused.
    if (rtype != D3DRTYPE_SURFACE && rtype != D3DRTYPE_TEXTURE && rtype != D3DRTYPE_CUBETEXTURE &&
        rtype != D3DRTYPE_VOLUMETEXTURE)
        return D3DERR_NOTAVAILABLE;
    return D3D_OK;
}

HRESULT D3D9Object::CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT format, BOOL,
                                               D3DMULTISAMPLE_TYPE ms, DWORD *levels) {
    // The level count is cleared first, so every refusal below leaves it at 0.
    if (levels) *levels = 0;
    // An unknown format is an invalid call here rather than unavailable. The windowed flag is not
    // used.
    if (adapter != 0 || type != D3DDEVTYPE_HAL || !D3D9Format_Get(format)) return D3DERR_INVALIDCALL;
    // Multisampled surfaces are not offered: a program falls back to none.
    if (ms != D3DMULTISAMPLE_NONE) return D3DERR_NOTAVAILABLE;
    // Only D3DMULTISAMPLE_NONE gets here, and it has one quality level.
    if (levels) *levels = 1;
    return D3D_OK;
}

HRESULT D3D9Object::CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                           D3DFORMAT rtFormat, D3DFORMAT dsFormat) {
    if (adapter != 0 || type != D3DDEVTYPE_HAL) return D3DERR_INVALIDCALL;
    const D3D9_FORMAT *rt = D3D9Format_Get(rtFormat);
    const D3D9_FORMAT *ds = D3D9Format_Get(dsFormat);
    // Any render-target format from the table pairs with any depth format from it. The sizes and
    // bit depths of the two are not compared.
    if (!AdapterFormatOk(adapterFormat) || !rt || !rt->RenderTarget || !ds || !ds->Depth)
        return D3DERR_NOTAVAILABLE;
    return D3D_OK;
}

HRESULT D3D9Object::GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9 *caps) {
    // Every call gets the same fixed set of caps from D3D9_FillCaps. Only adapter 0 and the HAL
    // type are accepted.
    if (adapter != 0 || type != D3DDEVTYPE_HAL || !caps) return D3DERR_INVALIDCALL;
    D3D9_FillCaps(caps);
    return D3D_OK;
}

HMONITOR D3D9Object::GetAdapterMonitor(UINT adapter) {
    // Adapter 0 always gets the same non-null value 1 as its handle; every other adapter gets
    // null.
    return adapter == 0 ? (HMONITOR)(uintptr_t)1 : nullptr;
}

HRESULT D3D9Object::CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags,
                                 D3DPRESENT_PARAMETERS *params, IDirect3DDevice9 **out) {
    // Without an out pointer nothing is touched. From here on, *out is null on every failure.
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (adapter != 0 || type != D3DDEVTYPE_HAL || !params) return D3DERR_INVALIDCALL;
    const DWORD vp = D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                     D3DCREATE_MIXED_VERTEXPROCESSING;
    // Exactly one vertex-processing flag must be set. None gives 0, and HARDWARE with MIXED gives
    // two bits; neither equals a single flag, so both are refused. Other flags pass unchecked.
    DWORD chosen = flags & vp;
    if (chosen != D3DCREATE_SOFTWARE_VERTEXPROCESSING && chosen != D3DCREATE_HARDWARE_VERTEXPROCESSING &&
        chosen != D3DCREATE_MIXED_VERTEXPROCESSING)
        return D3DERR_INVALIDCALL;
    // A window must come from the parameters or from the focus argument.
    if (!params->hDeviceWindow && !focus) return D3DERR_INVALIDCALL;
    // Allows up to three back buffers and no multisampling, matching CheckDeviceMultiSampleType.
    if (params->BackBufferCount > 3 || params->MultiSampleType != D3DMULTISAMPLE_NONE)
        return D3DERR_INVALIDCALL;
    // An injected device fault fails with D3DERR_NOTAVAILABLE before anything is created.
    if (D3D9_TakeFault(D3D9_FAULT_CREATE_DEVICE)) return D3DERR_NOTAVAILABLE;
    GpuCore_CheckThread(Core);
    // The device gets its own copy of the parameters. If Initialize fails, the device is released
    // rather than deleted, and its result is passed on.
    D3D9Device *device = new D3D9Device(this, Core, focus, *params);
    HRESULT hr = device->Initialize();
    if (FAILED(hr)) {
        device->Release();
        return hr;
    }
    // What the device settled on is written back to the caller. A count of 0 is reported as 1, and
    // width, height and format come from the device's copy after Initialize, so any values it
    // filled in reach the caller.
    if (params->BackBufferCount == 0) params->BackBufferCount = 1;
    params->BackBufferWidth = device->Params.BackBufferWidth;
    params->BackBufferHeight = device->Params.BackBufferHeight;
    params->BackBufferFormat = device->Params.BackBufferFormat;
    *out = device;
    return D3D_OK;
}
