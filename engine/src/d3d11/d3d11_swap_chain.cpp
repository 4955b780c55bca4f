// The table of swap chains: one per window that receives pictures, the main
// window's first. A window other than the main one gets its record the first
// time the flip shows the picture in it, and keeps it until the back end's
// objects are released.
#include <cstring>

#include "core/log.h"
#include "window/window.h"
#include "d3d11/d3d11_device_state.h"
#include "d3d11/d3d11_interface.h"
#include "d3d11/d3d11_texture.h"
#include "graphics/common/graphics_common.h"
#include "graphics/graphics.h"

// Record 0 is the main window's, reachable through the reference below.
D3D11_SWAP_CHAIN_TABLE D3D11_SWAP_CHAINS;
D3D11_SWAP_CHAIN_INFO &D3D11_MAIN_SWAP_CHAIN = D3D11_SWAP_CHAINS.Info[0];

namespace {

// Releases whatever the record holds, in the reverse order of its making.
void D3D11_SwapChain_ReleaseObjects(D3D11_SWAP_CHAIN_INFO &s) {
    if (s.BackBufferRTV) D3D11RenderTargetView_Release(s.BackBufferRTV);
    if (s.BackBuffer) D3D11Texture2D_Release(s.BackBuffer);
    // Leaves full screen before the release, since DXGI does not allow a swap chain to be released
    // while full screen.
    if (s.FullScreen && s.SwapChain) DXGISwapChain_SetFullscreenState(s.SwapChain, FALSE, nullptr);
    if (s.Output) Direct3D9_ObjectRelease(s.Output);
    if (s.SwapChain) Direct3D9_ObjectRelease(s.SwapChain);
    // Zeroing also clears UseFlag, leaving the record free.
    std::memset(&s, 0, sizeof s);
}

} // namespace

// Stops once UseNum records in use have been seen, skipping free gaps. Returns -1 when the window
// has no record.
int Graphics_D3D11_SwapChain_Find(HWND window) {
    D3D11_SWAP_CHAIN_TABLE &t = D3D11_SWAP_CHAINS;
    for (int i = 0, seen = 0; i < D3D11_SWAP_CHAIN_MAX && seen < t.UseNum; i++) {
        if (!t.Info[i].UseFlag) continue;
        seen++;
        if (t.Info[i].Window == window) return i;
    }
    return -1;
}

// Takes buffer 0 and makes its render-target view. On failure the failed pointer is nulled; an
// earlier object stays for the caller to release. The description is cached in Desc.
int Graphics_D3D11_SwapChain_SetupBackBuffer(int index) {
    if (index < 0 || index >= D3D11_SWAP_CHAIN_MAX) return -1;
    D3D11_SWAP_CHAIN_INFO &s = D3D11_SWAP_CHAINS.Info[index];
    if (DXGISwapChain_GetBuffer(s.SwapChain, 0, IID_ID3D11Texture2D, (void **)&s.BackBuffer) != S_OK) {
        s.BackBuffer = nullptr;
        Log_WriteUTF16(u"スワップチェインのバッファの ID3D11Texture2D の取得に失敗しました\n");
        return -1;
    }
    if (D3D11Device_CreateRenderTargetView(s.BackBuffer, nullptr, &s.BackBufferRTV) != S_OK) {
        s.BackBufferRTV = nullptr;
        Log_WriteUTF16(u"スワップチェインのバッファの ID3D11RenderTargetView の作成に失敗しました\n");
        return -1;
    }
    DXGISwapChain_GetDesc(s.SwapChain, &s.Desc);
    return 0;
}

// A window that already has a record gets its index back. Otherwise the first free slot is used,
// so the first call after ReleaseAll fills record 0.
int Graphics_D3D11_SwapChain_Create(HWND window, int screenFlag) {
    D3D11_SWAP_CHAIN_TABLE &t = D3D11_SWAP_CHAINS;
    const int existing = Graphics_D3D11_SwapChain_Find(window);
    if (existing >= 0) return existing;
    if (t.UseNum >= D3D11_SWAP_CHAIN_MAX) return -1;
    int index = 0;
    while (index < D3D11_SWAP_CHAIN_MAX && t.Info[index].UseFlag)
        index++;
    D3D11_SWAP_CHAIN_INFO &s = t.Info[index];
    std::memset(&s, 0, sizeof s);

    DXGI_SWAP_CHAIN_DESC d = {};
    const BOOL windowed = Window_GetWindowModeFlag() ? TRUE : FALSE;
    // The main screen in window mode uses the configured screen size; other cases take the
    // window's client size.
    if (screenFlag && windowed) {
        d.BufferDesc.Width = (UINT)GRAPHICS.ScreenWidth;
        d.BufferDesc.Height = (UINT)GRAPHICS.ScreenHeight;
        Log_PrintfUTF16(u"[ウインドウモード %dx%d]", GRAPHICS.ScreenWidth, GRAPHICS.ScreenHeight);
    } else {
        RECT client = {};
        GetClientRect(window, &client);
        d.BufferDesc.Width = (UINT)(client.right - client.left);
        d.BufferDesc.Height = (UINT)(client.bottom - client.top);
        // A window with no client area yet still needs buffers of some size.
        if (d.BufferDesc.Width == 0 || d.BufferDesc.Height == 0) {
            d.BufferDesc.Width = (UINT)GRAPHICS.ScreenWidth;
            d.BufferDesc.Height = (UINT)GRAPHICS.ScreenHeight;
        }
        if (screenFlag)
            Log_PrintfUTF16(u"[フルスクリーンモード %dx%d]", (int)d.BufferDesc.Width,
                            (int)d.BufferDesc.Height);
        else
            Log_WriteUTF16(u"[ウインドウモード] ");
    }
    // A refresh rate of 0 is asked for as 60 Hz.
    d.BufferDesc.RefreshRate = {(UINT)(GRAPHICS.ScreenRefreshRate ? GRAPHICS.ScreenRefreshRate : 60), 1};
    d.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    d.SampleDesc = {1, 0};
    d.BufferUsage = DXGI_USAGE_SHADER_INPUT | DXGI_USAGE_RENDER_TARGET_OUTPUT;
    d.BufferCount = 2;
    d.OutputWindow = window;
    // Windows other than the screen are always windowed. The screen goes full screen when the
    // window-mode flag is off.
    d.Windowed = screenFlag ? windowed : TRUE;
    d.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
    d.Flags = DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH;
    Log_WriteUTF16(u"IDXGISwapChain を作成します.... ");
    if (DXGIFactory_CreateSwapChain(&d, &s.SwapChain) != S_OK) {
        s.SwapChain = nullptr;
        Log_WriteUTF16(u"失敗\n");
        return -1;
    }
    // DXGI is kept from handling Alt+Enter and window changes on its own.
    DXGIFactory_MakeWindowAssociation(window, DXGI_MWA_NO_WINDOW_CHANGES | DXGI_MWA_NO_ALT_ENTER);
    Log_WriteUTF16(u"成功\n");
    s.FullScreen = !d.Windowed;
    Log_WriteUTF16(u"IDXGIOutput を取得します.... ");
    if (DXGISwapChain_GetContainingOutput(s.SwapChain, &s.Output) < 0) {
        s.Output = nullptr;
        Log_WriteUTF16(u"失敗\n");
        D3D11_SwapChain_ReleaseObjects(s);
        return -1;
    }
    Log_WriteUTF16(u"成功\n");
    s.Window = window;
    if (Graphics_D3D11_SwapChain_SetupBackBuffer(index) < 0) {
        D3D11_SwapChain_ReleaseObjects(s);
        return -1;
    }
    // UseFlag and UseNum are set only after every step succeeds, so a failed create leaves nothing
    // counted.
    s.UseFlag = 1;
    t.UseNum++;
    return index;
}

// DXGI refuses to resize while the back buffer is still referenced, so its view is unbound from
// any draw slot first. The slot is remembered so the new buffer can be bound there again
// afterwards.
int Graphics_D3D11_SwapChain_ResizeBuffers(int index, int width, int height) {
    if (index < 0 || index >= D3D11_SWAP_CHAIN_MAX) return -1;
    D3D11_SWAP_CHAIN_INFO &s = D3D11_SWAP_CHAINS.Info[index];
    if (!s.UseFlag || !s.SwapChain) return -1;
    int slot = -1;
    for (int i = 0; i < D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT && slot < 0; i++)
        if (s.BackBufferRTV && D3D11_STATE.RenderTarget[i].RTV == s.BackBufferRTV) slot = i;
    if (slot >= 0) Graphics_D3D11_DeviceState_SetRenderTarget(nullptr, nullptr, slot);
    if (s.BackBufferRTV) D3D11RenderTargetView_Release(s.BackBufferRTV);
    if (s.BackBuffer) D3D11Texture2D_Release(s.BackBuffer);
    s.BackBufferRTV = nullptr;
    s.BackBuffer = nullptr;
    HRESULT hr =
        DXGISwapChain_ResizeBuffers(s.SwapChain, 2, (UINT)width, (UINT)height, DXGI_FORMAT_R8G8B8A8_UNORM, 0);
    if (FAILED(hr)) Log_WriteUTF16(u"バックバッファのサイズ変更に失敗しました\n");
    // A failed resize keeps the old buffers: take them up again rather than
    // leave the flip without a back buffer.
    const int result = Graphics_D3D11_SwapChain_SetupBackBuffer(index);
    // Slot 0 goes back through the screen-target path; other slots are set directly.
    if (slot == 0 && s.BackBuffer)
        Graphics_D3D11_SetScreenTarget(s.BackBuffer, s.BackBufferRTV);
    else if (slot > 0 && s.BackBuffer)
        Graphics_D3D11_DeviceState_SetRenderTarget(s.BackBuffer, s.BackBufferRTV, slot);
    // -1 if either the resize or the re-taking of the buffers failed.
    return FAILED(hr) || result < 0 ? -1 : 0;
}

// A non-null window overrides index. Releasing the current record makes the main record, 0,
// current again.
int Graphics_D3D11_SwapChain_Release(HWND window, int index) {
    D3D11_SWAP_CHAIN_TABLE &t = D3D11_SWAP_CHAINS;
    if (window) index = Graphics_D3D11_SwapChain_Find(window);
    if (index < 0 || index >= D3D11_SWAP_CHAIN_MAX || !t.Info[index].UseFlag) return -1;
    D3D11_SWAP_CHAIN_INFO &s = t.Info[index];
    // A back buffer still bound as a draw target is let go first.
    for (int i = 0; i < D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT; i++)
        if (s.BackBufferRTV && D3D11_STATE.RenderTarget[i].RTV == s.BackBufferRTV)
            Graphics_D3D11_DeviceState_SetRenderTarget(nullptr, nullptr, i);
    D3D11_SwapChain_ReleaseObjects(s);
    t.UseNum--;
    if (t.Current == index) t.Current = 0;
    return 0;
}

int Graphics_D3D11_SwapChain_ReleaseGone(void) {
    D3D11_SWAP_CHAIN_TABLE &t = D3D11_SWAP_CHAINS;
    // Starts at record 1 with seen = 1, so the main record is never released here. A released
    // record lowers UseNum, which shortens the loop to match.
    for (int i = 1, seen = 1; i < D3D11_SWAP_CHAIN_MAX && seen < t.UseNum; i++) {
        if (!t.Info[i].UseFlag) continue;
        if (IsWindow(t.Info[i].Window))
            seen++;
        else
            Graphics_D3D11_SwapChain_Release(nullptr, i);
    }
    return 0;
}

// Releases every used record, the main one included, then clears the count and the current index.
int Graphics_D3D11_SwapChain_ReleaseAll(void) {
    D3D11_SWAP_CHAIN_TABLE &t = D3D11_SWAP_CHAINS;
    for (int i = 0; i < D3D11_SWAP_CHAIN_MAX; i++)
        if (t.Info[i].UseFlag) Graphics_D3D11_SwapChain_Release(nullptr, i);
    t.UseNum = 0;
    t.Current = 0;
    return 0;
}
