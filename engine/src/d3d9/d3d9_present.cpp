// Showing a finished Direct3D 9 frame: where the picture goes in the window,
// the copy of the sub back buffer to the real back buffer, the present of
// swap chain 0, and the frame pacing that a present which did not wait for
// the vertical blank leaves to DirectDraw.
#include <cstdint>

#include "core/log.h"
#include "derav/core.h"
#include "d3d9/d3d9.h"
#include "d3d9/d3d9_device.h"
#include "d3d9/d3d9_device_state.h"
#include "d3d9/d3d9_graph_texture.h"
#include "d3d9/d3d9_screen.h"
#include "d3d9/d3d9_setup.h"
#include "d3d9/d3d9_vertex_kinds.h"
#include "graphics/graphics.h"
#include "graphics/graphics_hardware.h"
#include "window/window.h"
#include "win/winuser.h"

namespace {

// Where the screen lands in the window's client area.
RECT DestinationRect(void) {
    const int width = GRAPHICS.ScreenWidth, height = GRAPHICS.ScreenHeight;
    if (!Window_GetWindowModeFlag()) return RECT{0, 0, width, height};
    double zx = 1.0, zy = 1.0;
    Window_GetZoomRate(&zx, &zy);
    const LONG w = (LONG)(width * zx), h = (LONG)(height * zy);
    if (!WINDOW.Maximized) return RECT{0, 0, w, h};
    // Centred in the client area of the maximised window; an edge that ends
    // within a pixel of the client's edge is stretched to it.
    const RECT &c = WINDOW.MaximizedClientRect;
    RECT d;
    d.left = ((c.right - c.left) - w) / 2;
    d.top = ((c.bottom - c.top) - h) / 2;
    d.right = d.left + w;
    d.bottom = d.top + h;
    const LONG cw = c.right - c.left, ch = c.bottom - c.top;
    if (d.left <= 1) d.left = 0;
    if (d.top <= 1) d.top = 0;
    if (d.right >= cw - 1) d.right = cw;
    if (d.bottom >= ch - 1) d.bottom = ch;
    return d;
}

} // namespace

int Graphics_D3D9_SubBackBufferTransfer(const RECT *source) {
    const D3D9_SCREEN &s = D3D9SCREEN;
    if (!D3D9DEV.Device || !s.SubBackBufferSurface || !D3D9INFO.BackBufferSurface) return -1;
    Graphics_Screen_UpdateScaleRect();
    const RECT dest = GRAPHICS.ScaleRect;
    D3DTEXTUREFILTERTYPE filter = D3DTEXF_POINT;
    if (s.ScaleFilterMode != 1 && (D3D9INFO.Caps.StretchRectFilterCaps & D3DPTFILTERCAPS_MAGFLINEAR))
        filter = D3DTEXF_LINEAR;
    const int hr = Direct3DDevice9_StretchRect(s.SubBackBufferSurface, source, D3D9INFO.BackBufferSurface,
                                               &dest, filter);
    if (hr != D3D_OK) {
        Log_PrintfUTF16(u"Direct3DDevice9 StretchRect 失敗 箇所３ 戻り値 0x%08x", (unsigned)hr);
        return -1;
    }
    return 0;
}

int Graphics_D3D9_Present(void) {
    if (!D3D9DEV.Device) return -1;
    RECT source = {0, 0, GRAPHICS.ScreenWidth, GRAPHICS.ScreenHeight};
    RECT dest = DestinationRect();
    Graphics_Hardware_FlushVertexBatch(0);
    Graphics_D3D9_EndScene();
    const bool window = Window_GetWindowModeFlag() != 0;
    if (window && GRAPHICS.ScreenDoubled) {
        source = {0, 0, 320, 240};
        dest = {0, 0, 640, 480};
    }
    const D3D9_SCREEN &s = D3D9SCREEN;
    if (s.SubBackBufferSurface) {
        const RECT r = {0, 0, GRAPHICS.ScreenWidth, GRAPHICS.ScreenHeight};
        if (window || GRAPHICS.FullScreenResolutionMode == 1) {
            const int hr = Direct3DDevice9_StretchRect(s.SubBackBufferSurface, &r, D3D9INFO.BackBufferSurface,
                                                       nullptr, D3DTEXF_NONE);
            if (hr != D3D_OK) {
                Log_PrintfUTF16(window ? u"Direct3DDevice9 StretchRect 失敗 箇所１ 戻り値 0x%08x"
                                       : u"Direct3DDevice9 StretchRect 失敗 箇所２ 戻り値 0x%08x",
                                (unsigned)hr);
                return -1;
            }
        } else if (Graphics_D3D9_SubBackBufferTransfer(&r) != 0) {
            Log_WriteUTF16(u"サブバックバッファの内容をバックバッファへ転送する処理が失敗しました");
            return -1;
        }
    }
    if (!D3D9DEV.SwapChain) return 0;
    const uint64_t start = GetMicrosecondCount();
    if (!WINDOW.Minimized) {
        // The program's flip target, while its window lasts, else the main window.
        HWND target = GRAPHICS.FlipTargetWindow;
        if (target && !IsWindow(target)) target = GRAPHICS.FlipTargetWindow = nullptr;
        if (!target) target = Window_GetDisplayWindowHandle();
        const int hr = window ? Direct3DDevice9_Present(&source, &dest, target)
                              : Direct3DDevice9_Present(nullptr, nullptr, target);
        if (hr != D3D_OK) return -1;
    }
    if (Window_GetRunInBackgroundFlag() && !GRAPHICS.NotWaitVSync && GetMicrosecondCount() - start < 500)
        Graphics_DirectDraw_WaitVSync();
    return 0;
}

int Graphics_D3D9_ScreenFlip(void) {
    if (!D3D9DEV.Device) return -1;
    if (!Window_GetWindowModeFlag()) Graphics_D3D9_SetupSubBackBuffer();
    const int result = Graphics_D3D9_Present();
    Graphics_D3D9_DeviceState_RefreshAll();
    return result;
}
