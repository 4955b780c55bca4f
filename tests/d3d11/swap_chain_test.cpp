// The picture shown in the program's own windows: each window gets a swap
// chain of its own on its first flip, found again by the window on later
// ones; the table holds 256 windows; a window that is gone sends the picture
// back to the main window. Back buffers are read through the device.
#include "engine_child.h"

#include "DeRav.h"
#include "d3d11/d3d11_interface.h"
#include "d3d11/d3d11_texture.h"
#include "win/winuser.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// A folder's test files compile together in batches: this file's names stay in its own namespace.
namespace swap_chain_test {

namespace {

constexpr int kWidth = 40, kHeight = 30;

// The back buffer of a swap-chain record, as 0x00RRGGBB per pixel, read
// through a staging copy made with the device itself (no engine counter).
std::vector<uint32_t> ReadBackBuffer(int index) {
    ID3D11Texture2D *back = D3D11_SWAP_CHAINS.Info[index].BackBuffer;
    if (!back) return {};
    D3D11_TEXTURE2D_DESC d = {};
    back->GetDesc(&d);
    d.Usage = D3D11_USAGE_STAGING;
    d.BindFlags = 0;
    d.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    d.MiscFlags = 0;
    ID3D11Texture2D *staging = nullptr;
    if (D3D11.Device->CreateTexture2D(&d, nullptr, &staging) != S_OK) return {};
    D3D11.ImmediateContext->CopyResource(staging, back);
    D3D11_MAPPED_SUBRESOURCE m = {};
    std::vector<uint32_t> pixels;
    if (D3D11.ImmediateContext->Map(staging, 0, D3D11_MAP_READ, 0, &m) == S_OK) {
        for (UINT y = 0; y < d.Height; y++)
            for (UINT x = 0; x < d.Width; x++) {
                const uint8_t *p = (const uint8_t *)m.pData + y * m.RowPitch + x * 4;
                pixels.push_back((uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2]);
            }
        D3D11.ImmediateContext->Unmap(staging, 0);
    }
    staging->Release();
    return pixels;
}

uint32_t At(const std::vector<uint32_t> &pixels, int x, int y) {
    return pixels.at((size_t)y * kWidth + x);
}

void DrawScene(int boxX) {
    SetBackgroundColor(10, 20, 30);
    ClearDrawScreen(nullptr);
    DrawFillBox(boxX, 4, boxX + 8, 12, GetColor(250, 5, 100));
}

long FileSize(const char *path) {
    struct stat st = {};
    return stat(path, &st) == 0 ? (long)st.st_size : -1;
}

} // namespace

TEST(D3D11SwapChainChild, DISABLED_OtherWindows) {
    ASSERT_TRUE(EngineChild_Prepare(kWidth, kHeight));
    ASSERT_EQ(InitializeLibrary(), 0);
    ASSERT_EQ(GetShaderModelVersion(), 500);
    ASSERT_EQ(SetDrawScreen(DX_SCREEN_BACK), 0);
    const std::u16string cls = u"DeRavSwapChainTest" + std::u16string(1, (char16_t)(u'A' + getpid() % 26));
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = cls.c_str();
    ASSERT_NE(RegisterClassExW(&wc), 0);
    auto makeWindow = [&] {
        return CreateWindowExW(0, cls.c_str(), u"other", WS_POPUP, 0, 0, kWidth, kHeight, nullptr, nullptr,
                               nullptr, nullptr);
    };
    HWND other = makeWindow();
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(D3D11_SWAP_CHAINS.UseNum, 1) << "only the main window has a swap chain before";

    // The first flip into the window makes its swap chain and shows the screen there.
    ASSERT_EQ(SetScreenFlipTargetWindow(other), 0);
    DrawScene(4);
    ASSERT_EQ(FlipScreen(), 0);
    const int index = Graphics_D3D11_SwapChain_Find(other);
    ASSERT_GT(index, 0);
    EXPECT_EQ(D3D11_SWAP_CHAINS.Current, index);
    EXPECT_EQ(D3D11_SWAP_CHAINS.UseNum, 2);
    std::vector<uint32_t> shown = ReadBackBuffer(index);
    ASSERT_EQ(shown.size(), (size_t)kWidth * kHeight);
    EXPECT_EQ(At(shown, 5, 5), 0xFA0564u);
    EXPECT_EQ(At(shown, 20, 5), 0x0A141Eu);
    EXPECT_EQ(At(shown, 4, 4), 0xFA0564u);
    EXPECT_EQ(At(shown, 12, 12), 0x0A141Eu);

    // Later frames go to the same record, and asking for the window again
    // finds it rather than making a second swap chain.
    IDXGISwapChain *chain = D3D11_SWAP_CHAINS.Info[index].SwapChain;
    DrawScene(20);
    ASSERT_EQ(FlipScreen(), 0);
    EXPECT_EQ(Graphics_D3D11_SwapChain_Find(other), index);
    EXPECT_EQ(Graphics_D3D11_SwapChain_Create(other, 0), index);
    EXPECT_EQ(D3D11_SWAP_CHAINS.Info[index].SwapChain, chain);
    EXPECT_EQ(D3D11_SWAP_CHAINS.UseNum, 2);
    shown = ReadBackBuffer(index);
    EXPECT_EQ(At(shown, 5, 5), 0x0A141Eu);
    EXPECT_EQ(At(shown, 21, 5), 0xFA0564u);

    // Back to the main window: the next frame goes there, the other window
    // keeps its record and its last picture. (A presented main back buffer
    // is discarded by its swap, so it is not read here.)
    ASSERT_EQ(SetScreenFlipTargetWindow(nullptr), 0);
    DrawScene(28);
    ASSERT_EQ(FlipScreen(), 0);
    EXPECT_EQ(D3D11_SWAP_CHAINS.Current, 0);
    EXPECT_EQ(D3D11_SWAP_CHAINS.UseNum, 2);
    shown = ReadBackBuffer(index);
    EXPECT_EQ(At(shown, 21, 5), 0xFA0564u);
    EXPECT_EQ(At(shown, 29, 13), 0x0A141Eu);
    EXPECT_EQ(GetPixel(29, 5) & 0xFFFFFF, 0xFA0564) << "the screen holds the new frame";

    // The window grows: its buffers follow its client area. (Under the
    // offscreen driver a window's surface keeps its first size, so the
    // picture of a resized window is read from one made large instead.)
    ASSERT_EQ(SetScreenFlipTargetWindow(other), 0);
    ASSERT_TRUE(SetWindowPos(other, nullptr, 0, 0, 2 * kWidth, 2 * kHeight, SWP_NOMOVE | SWP_NOZORDER));
    ASSERT_EQ(FlipScreen(), 0);
    EXPECT_EQ(Graphics_D3D11_SwapChain_Find(other), index);
    D3D11_TEXTURE2D_DESC grown = {};
    D3D11_SWAP_CHAINS.Info[index].BackBuffer->GetDesc(&grown);
    EXPECT_EQ(grown.Width, 2u * kWidth);
    EXPECT_EQ(grown.Height, 2u * kHeight);
    // A window larger than the screen shows it at the top left at its own
    // size, the rest in the background colour.
    HWND large = CreateWindowExW(0, cls.c_str(), u"large", WS_POPUP, 0, 0, 2 * kWidth, 2 * kHeight, nullptr,
                                 nullptr, nullptr, nullptr);
    ASSERT_NE(large, nullptr);
    ASSERT_EQ(SetScreenFlipTargetWindow(large), 0);
    DrawFillBox(36, 24, 40, 30, GetColor(0, 255, 0));
    ASSERT_EQ(FlipScreen(), 0);
    const int largeIndex = Graphics_D3D11_SwapChain_Find(large);
    ASSERT_GT(largeIndex, index);
    shown = ReadBackBuffer(largeIndex);
    ASSERT_EQ(shown.size(), (size_t)4 * kWidth * kHeight);
    auto largeAt = [&](int x, int y) { return shown[(size_t)y * 2 * kWidth + x]; };
    EXPECT_EQ(largeAt(29, 5), 0xFA0564u);
    EXPECT_EQ(largeAt(39, 29), 0x00FF00u);
    EXPECT_EQ(largeAt(5, 5), 0x0A141Eu);
    EXPECT_EQ(largeAt(40, 10), 0x0A141Eu) << "beyond the screen: the background colour";
    EXPECT_EQ(largeAt(79, 59), 0x0A141Eu);
    ASSERT_EQ(DestroyWindow(large), TRUE);
    ASSERT_EQ(SetScreenFlipTargetWindow(other), 0);
    ASSERT_EQ(FlipScreen(), 0);
    EXPECT_EQ(Graphics_D3D11_SwapChain_Find(large), -1) << "a flip lets the records of gone windows go";
    EXPECT_EQ(D3D11_SWAP_CHAINS.UseNum, 2);

    // A window that is gone by the next flip: its record goes and the
    // picture returns to the main window.
    ASSERT_EQ(DestroyWindow(other), TRUE);
    DrawScene(12);
    ASSERT_EQ(FlipScreen(), 0);
    EXPECT_EQ(Graphics_D3D11_SwapChain_Find(other), -1);
    EXPECT_EQ(D3D11_SWAP_CHAINS.UseNum, 1);
    EXPECT_EQ(D3D11_SWAP_CHAINS.Current, 0);
    EXPECT_EQ(SetScreenFlipTargetWindow(other), -1) << "a window that is gone is refused";
    EXPECT_EQ(SetScreenFlipTargetWindow((HWND)(intptr_t)0x7777), -1);

    // The table holds 256 windows; the 257th gets -1 and writes nothing to the log.
    std::vector<HWND> windows;
    while (D3D11_SWAP_CHAINS.UseNum < D3D11_SWAP_CHAIN_MAX) {
        HWND w = makeWindow();
        ASSERT_NE(w, nullptr);
        windows.push_back(w);
        ASSERT_GE(Graphics_D3D11_SwapChain_Create(w, 0), 0) << windows.size();
    }
    HWND extra = makeWindow();
    ASSERT_NE(extra, nullptr);
    const long logSize = FileSize("Log.txt");
    EXPECT_EQ(Graphics_D3D11_SwapChain_Create(extra, 0), -1);
    EXPECT_EQ(FileSize("Log.txt"), logSize);
    ASSERT_EQ(SetScreenFlipTargetWindow(extra), 0);
    EXPECT_EQ(FlipScreen(), -1) << "no record is left for the window";
    EXPECT_EQ(Graphics_D3D11_SwapChain_Find(windows[0]), 1) << "the first free record was reused";
    // A freed record is taken by the next window.
    ASSERT_EQ(Graphics_D3D11_SwapChain_Release(windows[100], 0), 0);
    EXPECT_EQ(Graphics_D3D11_SwapChain_Release(windows[100], 0), -1);
    EXPECT_EQ(FlipScreen(), 0);
    const int extraIndex = Graphics_D3D11_SwapChain_Find(extra);
    EXPECT_GT(extraIndex, 0);
    EXPECT_EQ(D3D11_SWAP_CHAINS.Current, extraIndex);
    ASSERT_EQ(SetScreenFlipTargetWindow(nullptr), 0);
    // Shut-down releases every record while their windows still exist.
    EXPECT_EQ(EndLibrary(), 0);
    EXPECT_EQ(D3D11_SWAP_CHAINS.UseNum, 0);
    for (HWND w : windows)
        DestroyWindow(w);
    DestroyWindow(extra);
}

TEST(D3D11SwapChain, OtherWindowsReceiveThePictureAndLeaveNoObject) {
    const std::string dir = EngineChild_MakeDir();
    ASSERT_FALSE(dir.empty());
    ASSERT_EQ(EngineChild_Run("D3D11SwapChainChild.DISABLED_OtherWindows", {"DERAV_TEST_DIR=" + dir}), 0);
    const std::string log = EngineChild_LogText(dir);
    EXPECT_NE(log.find("[ウインドウモード] IDXGISwapChain を作成します.... 成功"), std::string::npos) << log;
    const std::vector<int> totals = EngineChild_ObjectTotals(log);
    ASSERT_FALSE(totals.empty());
    EXPECT_EQ(totals.back(), 0) << log;
    EngineChild_RemoveDir(dir);
}

} // namespace swap_chain_test
