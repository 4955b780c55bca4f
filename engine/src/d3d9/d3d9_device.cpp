// d3d9.dll, the Direct3D object, the device with its retries, the
// multisample search and the capability checks of the format choice.
#include "d3d9/d3d9_device.h"

#include <cstring>

#include "core/log.h"
#include "graphics/common/graphics_alpha_map.h"
#include "graphics/common/graphics_common.h"
#include "graphics/graphics.h"
#include "image/memimg.h"
#include "win/winbase.h"
#include "window/window.h"

D3D9_DEVICE_OBJECTS D3D9DEV;

namespace {

// CreateDevice on the object held. This platform's d3d9.dll offers no
// extended entry, so the extended object (and CreateDeviceEx) never exists.
HRESULT D3D9_CallCreateDevice(UINT adapter, HWND focus, DWORD flags, D3DPRESENT_PARAMETERS *params) {
    // Cleared before every attempt, so the slot never keeps a pointer from an earlier device or
    // attempt.
    D3D9DEV.Device = nullptr;
    return D3D9DEV.Direct3D->CreateDevice(adapter, D3DDEVTYPE_HAL, focus, flags, params, &D3D9DEV.Device);
}

} // namespace

int Direct3D9_LoadDLL(void) {
    D3D9DEV.DLL = LoadLibraryW(u"d3d9.dll");
    if (!D3D9DEV.DLL) return Log_WriteUTF16(u"d3d9.dll の読み込みに失敗しました\n");
    return 0;
}

// Does nothing when the library was never loaded. Clearing the handle makes a repeated call
// harmless.
int Direct3D9_FreeDLL(void) {
    if (D3D9DEV.DLL) {
        Log_WriteUTF16(u"d3d9.dll の解放 1\n");
        FreeLibrary(D3D9DEV.DLL);
        D3D9DEV.DLL = nullptr;
    }
    return 0;
}

// Any earlier object is released first. The extended object is tried only until an extended device
// has failed once (NoExInterface).
int Direct3D9_Create(void) {
    Direct3D9_Release();
    D3D9DEV.Direct3DEx = nullptr;
    if (!D3D9DEV.NoExInterface) {
        Log_WriteUTF16(u"IDirect3D9Ex オブジェクトを取得します.... ");
        // The extended entry: a missing entry or a failed call falls through
        // to the plain object without a word.
        typedef HRESULT(WINAPI * CREATE_EX)(UINT, IDirect3D9 **);
        CREATE_EX createEx = D3D9DEV.DLL ? reinterpret_cast<CREATE_EX>(reinterpret_cast<void (*)()>(
                                               GetProcAddress(D3D9DEV.DLL, "Direct3DCreate9Ex")))
                                         : nullptr;
        IDirect3D9 *ex = nullptr;
        if (createEx && createEx(D3D_SDK_VERSION, &ex) == S_OK && ex) {
            // Both fields hold the same object with one reference; Direct3D9_Release releases it
            // only through Direct3D.
            D3D9DEV.Direct3DEx = ex;
            D3D9DEV.Direct3D = ex;
        }
    }
    if (!D3D9DEV.Direct3D) {
        Log_WriteUTF16(u"IDirect3D9 オブジェクトを取得します.... ");
        PFN_DIRECT3DCREATE9 create =
            D3D9DEV.DLL ? reinterpret_cast<PFN_DIRECT3DCREATE9>(
                              reinterpret_cast<void (*)()>(GetProcAddress(D3D9DEV.DLL, "Direct3DCreate9")))
                        : nullptr;
        if (!create) return Log_WriteUTF16(u"Direct3DCreate9 APIのアドレス取得に失敗しました\n");
        D3D9DEV.Direct3D = create(D3D_SDK_VERSION);
        if (!D3D9DEV.Direct3D) return Log_WriteUTF16(u"IDirect3D9 オブジェクトの取得に失敗しました\n");
    }
    Log_WriteUTF16(u"成功\n");
    return 0;
}

// Returns the reference count left after the release, or 0 when there was no object.
int Direct3D9_Release(void) {
    ULONG count = 0;
    if (D3D9DEV.Direct3D) count = D3D9DEV.Direct3D->Release();
    D3D9DEV.Direct3D = nullptr;
    D3D9DEV.Direct3DEx = nullptr;
    return (int)count;
}

int Direct3D9_IsValid(void) {
    return D3D9DEV.Direct3D ? 1 : 0;
}

int Direct3D9_IsExObject(void) {
    return D3D9DEV.Direct3DEx ? 1 : 0;
}

// Lowers the sample count until both the given format and the 16-bit depth format accept it. A
// request of 8 where both accept 4 or less tests 8, 7, 6, 5 and then 4, which passes. With
// noLowering, the first refusal returns -1 with quality 0 and the count unchanged.
int Direct3D9_CheckMultiSampleParam(D3DFORMAT format, int *samples, int *quality, int noLowering) {
    IDirect3D9 *d3d = D3D9DEV.Direct3D;
    if (!d3d) return -1;
    const BOOL windowed = Window_GetWindowModeFlag() ? TRUE : FALSE;
    DWORD q1 = 0, q2 = 0;
    while (d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, format, windowed, (D3DMULTISAMPLE_TYPE)*samples,
                                           &q1) != D3D_OK) {
        if (noLowering) {
            *quality = 0;
            return -1;
        }
        if (--*samples <= 0) break;
    }
    // No count above 0 passed, so the result is no multisampling, which is still a success.
    if (*samples <= 0) {
        *samples = 0;
        *quality = 0;
        return 0;
    }
    while (d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_D16, windowed,
                                           (D3DMULTISAMPLE_TYPE)*samples, &q2) != D3D_OK) {
        if (noLowering) {
            *quality = 0;
            return -1;
        }
        if (--*samples <= 0) break;
    }
    if (*samples <= 0) {
        *samples = 0;
        *quality = 0;
        return 0;
    }
    // q1 stays the level count of the first format's accepted count.
    const DWORD levels = q1 < q2 ? q1 : q2;
    // The quality is clamped below the smaller level count. With q1 = 3, q2 = 2 and a requested
    // quality of 5, the result is 1.
    if ((DWORD)*quality > levels - 1) *quality = (int)(levels - 1);
    return 0;
}

// These pass-throughs return the HRESULT as an int and need the Direct3D object to exist; they do
// not check for it.
int Direct3D9_CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                D3DRESOURCETYPE rtype, D3DFORMAT format) {
    return (int)D3D9DEV.Direct3D->CheckDeviceFormat(adapter, type, adapterFormat, usage, rtype, format);
}

int Direct3D9_CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                     D3DFORMAT targetFormat, D3DFORMAT depthFormat) {
    return (int)D3D9DEV.Direct3D->CheckDepthStencilMatch(adapter, type, adapterFormat, targetFormat,
                                                         depthFormat);
}

// 0 only when the format can be a depth-stencil surface and also matches the target format;
// otherwise -1.
int Direct3D9_CheckDepthFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT targetFormat,
                               D3DFORMAT depthFormat) {
    if (FAILED(D3D9DEV.Direct3D->CheckDeviceFormat(adapter, type, adapterFormat, D3DUSAGE_DEPTHSTENCIL,
                                                   D3DRTYPE_SURFACE, depthFormat)))
        return -1;
    return SUCCEEDED(D3D9DEV.Direct3D->CheckDepthStencilMatch(adapter, type, adapterFormat, targetFormat,
                                                              depthFormat))
               ? 0
               : -1;
}

int Direct3D9_GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9 *caps) {
    return (int)D3D9DEV.Direct3D->GetDeviceCaps(adapter, type, caps);
}

int Direct3D9_GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9 *id) {
    return (int)D3D9DEV.Direct3D->GetAdapterIdentifier(adapter, flags, id);
}

HMONITOR Direct3D9_GetAdapterMonitor(UINT adapter) {
    return D3D9DEV.Direct3D->GetAdapterMonitor(adapter);
}

int Direct3D9_CreateDevice(void) {
    IDirect3D9 *d3d = D3D9DEV.Direct3D;
    if (!d3d) return -1;
    D3DPRESENT_PARAMETERS p;
    // Zeroing leaves every field not set below at 0: no multisampling, no auto depth buffer and
    // refresh rate 0.
    std::memset(&p, 0, sizeof p);
    p.BackBufferWidth = (UINT)GRAPHICS.ScreenWidth;
    p.BackBufferHeight = (UINT)GRAPHICS.ScreenHeight;
    p.BackBufferCount = 1;
    const int windowMode = Window_GetWindowModeFlag();
    if (windowMode) {
        D3DDISPLAYMODE desktop;
        std::memset(&desktop, 0, sizeof desktop);
        d3d->GetAdapterDisplayMode(0, &desktop);
        p.BackBufferFormat = desktop.Format;
        p.Windowed = TRUE;
        // Multisampling requires the discard swap effect. Without it, the contents are copied, so
        // the back buffer stays as it was after a present.
        p.SwapEffect = D3D9DEV.MultiSampleCount == 0 ? D3DSWAPEFFECT_COPY : D3DSWAPEFFECT_DISCARD;
        // Only 32-bit and 16-bit desktop formats update the colour depth and the default
        // memory-image format. Any other format leaves both as they were.
        if (desktop.Format == D3DFMT_X8R8G8B8) {
            GRAPHICS.ScreenColorBits = 32;
            MemImg_SetDefaultFormat(1);
        } else if (desktop.Format == D3DFMT_R5G6B5 || desktop.Format == D3DFMT_X1R5G5B5 ||
                   desktop.Format == D3DFMT_A1R5G5B5) {
            GRAPHICS.ScreenColorBits = 16;
            MemImg_SetDefaultFormat(0);
        }
        // Only mode 2 switches composition off in a window; the other modes keep it on.
        Window_SetDwmComposition(D3D9DEV.DwmCompositionMode == 2 ? 0 : 1);
    } else {
        Graphics_Screen_SelectFullScreenMode();
        const UINT adapter = D3D9DEV.UseAdapter ? (UINT)D3D9DEV.AdapterIndex : 0;
        // A 16-bit mode prefers R5G6B5 when the adapter lists modes in it, else X1R5G5B5. Any
        // other depth ends here, before a device is made.
        if (GRAPHICS.DisplayModeColorBits == 32)
            p.BackBufferFormat = D3DFMT_X8R8G8B8;
        else if (GRAPHICS.DisplayModeColorBits == 16)
            p.BackBufferFormat =
                d3d->GetAdapterModeCount(adapter, D3DFMT_R5G6B5) != 0 ? D3DFMT_R5G6B5 : D3DFMT_X1R5G5B5;
        else
            return Log_WriteUTF16(u"非対応のバックバッファービット深度が指定されました\n");
        p.BackBufferWidth = (UINT)GRAPHICS.DisplayModeWidth;
        p.BackBufferHeight = (UINT)GRAPHICS.DisplayModeHeight;
        p.Windowed = FALSE;
        p.SwapEffect = D3DSWAPEFFECT_DISCARD;
        p.FullScreen_RefreshRateInHz = (UINT)GRAPHICS.DisplayModeRefreshRate;
        Log_PrintfUTF16(u"画面解像度を %u x %u  リフレッシュレートを %dHz に変更します", p.BackBufferWidth,
                        p.BackBufferHeight, GRAPHICS.DisplayModeRefreshRate);
        // Full screen turns composition off unless mode 1 forbids it.
        if (D3D9DEV.DwmCompositionMode != 1) Window_SetDwmComposition(0);
        if (WINDOW.CompositionOff) Log_WriteUTF16(u"Desktop Window Manager を無効にしました\n");
    }
    p.hDeviceWindow = Window_GetDisplayWindowHandle();
    p.PresentationInterval = GRAPHICS.NotWaitVSync ? D3DPRESENT_INTERVAL_IMMEDIATE : D3DPRESENT_INTERVAL_ONE;
    // The depth buffer is a separate surface that this code does not create.
    p.EnableAutoDepthStencil = FALSE;
    // Only a back buffer without multisampling is requested as lockable, since a multisampled back
    // buffer cannot be locked.
    p.Flags = D3D9DEV.MultiSampleCount == 0 ? D3DPRESENTFLAG_LOCKABLE_BACKBUFFER : 0;
    if (D3D9DEV.MultiSampleCount != 0) {
        int samples = D3D9DEV.MultiSampleCount, quality = D3D9DEV.MultiSampleQuality;
        Direct3D9_CheckMultiSampleParam(p.BackBufferFormat, &samples, &quality, 0);
        // The values the search settled on are written back, so the settings record what the
        // device really uses.
        D3D9DEV.MultiSampleCount = samples;
        D3D9DEV.MultiSampleQuality = quality;
        p.MultiSampleType = (D3DMULTISAMPLE_TYPE)samples;
        p.MultiSampleQuality = (DWORD)quality;
    } else {
        D3D9DEV.MultiSampleQuality = 0;
    }
    const UINT adapter = D3D9DEV.UseAdapter ? (UINT)D3D9DEV.AdapterIndex : 0;
    const HWND focus = WINDOW.MainWindow;
    DWORD extra = 0;
    if (D3D9DEV.MultiThreaded) extra |= D3DCREATE_MULTITHREADED;
    if (D3D9DEV.FpuPreserve) extra |= D3DCREATE_FPU_PRESERVE;
    const bool ex = D3D9DEV.Direct3DEx != nullptr;
    // CreateDevice may rewrite the parameters it is given. Each attempt therefore starts from a
    // fresh copy of p, and the copy that succeeded is the one kept.
    D3DPRESENT_PARAMETERS used = p;
    HRESULT hr = E_FAIL;
    if (!D3D9DEV.SoftwareVertexProcessingOnly) {
        D3DCAPS9 caps;
        std::memset(&caps, 0, sizeof caps);
        d3d->GetDeviceCaps(adapter, D3DDEVTYPE_HAL, &caps);
        // The low 16 bits hold major and minor version. For example, 0xFFFE0300 gives 0x0300,
        // which passes the 2.0 test. Mixed processing needs both shader versions at 2.0 or above.
        D3D9DEV.MixedVertexProcessing =
            (caps.VertexShaderVersion & 0xffff) >= 0x0200 && (caps.PixelShaderVersion & 0xffff) >= 0x0200 ? 1
                                                                                                          : 0;
        D3D9DEV.VertexShaderVersion = caps.VertexShaderVersion;
        Log_WriteUTF16(ex ? u"IDirect3DDevice9Ex オブジェクトを取得します.... "
                          : u"IDirect3DDevice9 オブジェクトを取得します.... ");
        const DWORD vp = D3D9DEV.MixedVertexProcessing ? D3DCREATE_MIXED_VERTEXPROCESSING
                                                       : D3DCREATE_SOFTWARE_VERTEXPROCESSING;
        used = p;
        hr = D3D9_CallCreateDevice(adapter, focus, vp | extra, &used);
        if (hr == D3D_OK) Log_WriteUTF16(u"ハードウエア頂点演算を使用します\n");
    }
    // The fallback is software vertex processing, used also when hardware is switched off by
    // setting.
    if (hr != D3D_OK) {
        D3D9DEV.MixedVertexProcessing = 0;
        used = p;
        hr = D3D9_CallCreateDevice(adapter, focus, D3DCREATE_SOFTWARE_VERTEXPROCESSING | extra, &used);
        if (hr != D3D_OK) {
            // -2 tells the caller to retry. NoExInterface makes the next Direct3D9_Create take the
            // plain object.
            if (ex) {
                D3D9DEV.NoExInterface = 1;
                Log_WriteUTF16(u"Direct3DDevice9Ex の作成に失敗しました\n");
                return -2;
            }
            return Log_WriteUTF16(u"Direct3DDevice9 の作成に失敗しました\n");
        }
        Log_WriteUTF16(u"ソフトウエア頂点演算を使用します\n");
    }
    D3D9DEV.PresentParameters = used;
    if (ex) D3D9DEV.DeviceEx = D3D9DEV.Device;
    IDirect3DDevice9 *device = D3D9DEV.Device;
    const uint32_t bg = GRAPHICS.BackgroundColor & 0xffffff;
    // Only the low 24 bits of the background colour are used. Full screen clears to black unless
    // FullScreenResolutionMode is 1.
    const D3DCOLOR clear = windowMode || GRAPHICS.FullScreenResolutionMode == 1 ? bg : 0;
    device->SetRenderState(D3DRS_ZENABLE, TRUE);
    // The window shows the background colour from here on and the back buffer
    // starts in it. One present does it: a present copies the whole back
    // buffer into the window, whichever of the window's buffers is drawn, so
    // more of them would only hold start-up up (each keeps a repaint copy).
    device->Clear(0, nullptr, D3DCLEAR_TARGET, clear, 1.0f, 0);
    device->Present(nullptr, nullptr, used.hDeviceWindow, nullptr);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, clear, 1.0f, 0);
    // Swap chain 0 is kept with its own reference, which Direct3DDevice9_Release drops before the
    // device.
    device->GetSwapChain(0, &D3D9DEV.SwapChain);
    return 0;
}

int Direct3DDevice9_Release(void) {
    if (D3D9DEV.SwapChain) D3D9DEV.SwapChain->Release();
    D3D9DEV.SwapChain = nullptr;
    if (D3D9DEV.Device) {
        Log_WriteUTF16(u"Direct3DDevice9 の解放 2\n");
        D3D9DEV.Device->Release();
        D3D9DEV.Device = nullptr;
        // DeviceEx only aliases Device, so it is cleared without a release of its own.
        D3D9DEV.DeviceEx = nullptr;
    }
    // The device's textures went with it.
    Graphics_AlphaMap_Clear();
    return 0;
}
