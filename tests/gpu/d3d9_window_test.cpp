// The Direct3D 9 back buffer drawn straight into its window: every sequence
// of draws, clears, copies, locks and presents reads back byte for byte what
// it reads when the back buffer stays in its texture.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <SDL.h>
#include <unistd.h>

#include "d3d9_fixture.h"
#include "gpu/d3d9_hooks.h"
#include "user/sdl_window_map.h"
#include "x_server.h"

namespace d3d9_window_test {

// Untransformed vertices with a colour: placed through the viewport.
struct COLOR_VERTEX {
    float x, y, z;
    D3DCOLOR color;
};
constexpr DWORD COLOR_VERTEX_FVF = D3DFVF_XYZ | D3DFVF_DIFFUSE;

class D3D9WindowTest : public D3D9Test {
protected:
    D3D9WindowTest() {
        m_width = 64;
        m_height = 48;
        m_windowScale = 1;
    }
    void TearDown() override {
        D3D9_SetWindowDrawingAllowed(true);
        D3D9_SetSwapsLoseWindowPicture(false);
        D3D9Test::TearDown();
    }

    IDirect3DSurface9 *BackBuffer() {
        IDirect3DSurface9 *bb = nullptr;
        EXPECT_EQ(m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
        return bb;
    }
    void Present(const RECT *source = nullptr) {
        ASSERT_EQ(m_device->EndScene(), D3D_OK);
        ASSERT_EQ(m_device->Present(source, nullptr, nullptr, nullptr), D3D_OK);
        ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    }
    // Colours that tell every pixel of a quad from its neighbours' rows.
    void Stripes() {
        PlainState();
        Clear(0xff202020);
        Draw(Quad(0, 0, 64, 12, 0xffc00000));
        Draw(Quad(0, 12, 64, 24, 0xff00c000));
        Draw(Quad(0, 24, 64, 36, 0xff0000c0));
        Draw(Quad(5, 30, 59, 47, 0xffc0c000));
    }
    // Every pixel of a rectangle of the back buffer through a lock.
    std::vector<D3DCOLOR> LockRead(const RECT &r) {
        IDirect3DSurface9 *bb = BackBuffer();
        std::vector<D3DCOLOR> out;
        D3DLOCKED_RECT lr;
        EXPECT_EQ(bb->LockRect(&lr, &r, D3DLOCK_READONLY), D3D_OK);
        for (LONG y = 0; y < r.bottom - r.top; y++)
            for (LONG x = 0; x < r.right - r.left; x++)
                out.push_back(
                    reinterpret_cast<const D3DCOLOR *>(static_cast<uint8_t *>(lr.pBits) + y * lr.Pitch)[x] |
                    0xff000000);
        bb->UnlockRect();
        bb->Release();
        return out;
    }
    // A part of the back buffer copied into a render target of its own and read.
    std::vector<D3DCOLOR> CopyOut(const RECT &from, UINT w, UINT h, D3DTEXTUREFILTERTYPE filter) {
        IDirect3DSurface9 *bb = BackBuffer(), *rt = nullptr;
        EXPECT_EQ(
            m_device->CreateRenderTarget(w, h, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &rt, nullptr),
            D3D_OK);
        std::vector<D3DCOLOR> out;
        if (!rt) {
            bb->Release();
            return out;
        }
        EXPECT_EQ(m_device->EndScene(), D3D_OK);
        EXPECT_EQ(m_device->StretchRect(bb, &from, rt, nullptr, filter), D3D_OK);
        EXPECT_EQ(m_device->BeginScene(), D3D_OK);
        out = Read(rt);
        for (D3DCOLOR &c : out)
            c |= 0xff000000;
        rt->Release();
        bb->Release();
        return out;
    }

    // What a sequence reads, drawn once into the window and once into the
    // texture; the window's run must have drawn in the window.
    struct SEQUENCE {
        const char *Name;
        std::function<void(std::vector<D3DCOLOR> *)> Run;
    };
    void ExpectSameInBothPlaces(const SEQUENCE &s) {
        std::vector<D3DCOLOR> got[2];
        for (int run = 0; run < 2; run++) {
            D3D9_SetWindowDrawingAllowed(run == 0);
            m_sawWindow = false;
            s.Run(&got[run]);
            std::vector<D3DCOLOR> last = ReadBackBuffer();
            got[run].insert(got[run].end(), last.begin(), last.end());
            if (run == 0) {
                EXPECT_TRUE(m_sawWindow) << s.Name << ": never drawn in the window";
            }
        }
        ASSERT_EQ(got[0].size(), got[1].size()) << s.Name;
        size_t differ = 0, first = 0;
        for (size_t i = 0; i < got[0].size(); i++)
            if (got[0][i] != got[1][i] && differ++ == 0) first = i;
        EXPECT_EQ(differ, 0u) << s.Name << ": first difference at value " << first << ": " << std::hex
                              << got[0][first] << " in the window, " << got[1][first] << " in the texture";
    }
    // Notes whether the back buffer's picture lies in the window now.
    void Look() { m_sawWindow |= D3D9_BackBufferPlace(m_device) == 1; }
    bool m_sawWindow = false;
};

TEST_F(D3D9WindowTest, SequencesReadTheSameInTheWindowAsInTheTexture) {
    const SEQUENCE sequences[] = {
        {"scissor rectangle off the origin",
         [this](std::vector<D3DCOLOR> *) {
             Stripes();
             Look();
             const RECT scissor = {7, 5, 40, 19};
             m_device->SetScissorRect(&scissor);
             m_device->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
             Draw(Quad(0, 0, 64, 48, 0xffff00ff));
             m_device->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
         }},
        {"viewport off the origin",
         [this](std::vector<D3DCOLOR> *) {
             Stripes();
             Look();
             const D3DVIEWPORT9 vp = {9, 4, 30, 20, 0, 1};
             m_device->SetViewport(&vp);
             // Clip space: the upper left three quarters of the viewport,
             // and a pre-transformed quad clipped to it.
             const COLOR_VERTEX v[] = {{-1, 1, 0.5f, 0xff00ffff},       {0.5f, 1, 0.5f, 0xff00ffff},
                                       {-1, -0.5f, 0.5f, 0xff00ffff},   {0.5f, 1, 0.5f, 0xffffffff},
                                       {0.5f, -0.5f, 0.5f, 0xffffffff}, {-1, -0.5f, 0.5f, 0xffffffff}};
             m_device->SetFVF(COLOR_VERTEX_FVF);
             EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof v[0]), D3D_OK);
             Draw(Quad(30, 0, 64, 48, 0xff808080));
             const D3DVIEWPORT9 all = {0, 0, 64, 48, 0, 1};
             m_device->SetViewport(&all);
         }},
        {"clear rectangles, and a clear inside a viewport",
         [this](std::vector<D3DCOLOR> *) {
             Stripes();
             Look();
             const D3DRECT rects[] = {{3, 2, 20, 9}, {30, 25, 61, 44}};
             EXPECT_EQ(m_device->Clear(2, rects, D3DCLEAR_TARGET, 0xff4080c0, 1, 0), D3D_OK);
             const D3DVIEWPORT9 vp = {40, 3, 20, 10, 0, 1};
             m_device->SetViewport(&vp);
             Clear(0xffe0e0e0);
             const D3DVIEWPORT9 all = {0, 0, 64, 48, 0, 1};
             m_device->SetViewport(&all);
         }},
        // Culling follows the winding on screen: clockwise is drawn and
        // counter-clockwise culled; the edges run through pixel centres.
        {"culled triangles",
         [this](std::vector<D3DCOLOR> *) {
             Stripes();
             Look();
             m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
             const TLVERTEX clockwise[] = {{4.5f, 4.5f, 0, 1, 0xffffffff, 0, 0},
                                           {40.5f, 8.5f, 0, 1, 0xffff8000, 0, 0},
                                           {10.5f, 40.5f, 0, 1, 0xff0080ff, 0, 0}};
             const TLVERTEX counter[] = {{30, 20, 0, 1, 0xffff0000, 0, 0},
                                         {40, 44, 0, 1, 0xffff0000, 0, 0},
                                         {60, 22, 0, 1, 0xffff0000, 0, 0}};
             Draw({clockwise[0], clockwise[1], clockwise[2], counter[0], counter[1], counter[2]});
             m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
             Draw({counter[0], counter[2], counter[1]});
             m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
         }},
        {"locks and whole reads between draws",
         [this](std::vector<D3DCOLOR> *out) {
             Stripes();
             Look();
             std::vector<D3DCOLOR> part = LockRead(RECT{3, 9, 50, 27});
             out->insert(out->end(), part.begin(), part.end());
             std::vector<D3DCOLOR> all = ReadBackBuffer();
             out->insert(out->end(), all.begin(), all.end());
             Draw(Quad(20, 20, 30, 30, 0xff00ff00));
             // Written through a lock: the rest of the picture stays.
             IDirect3DSurface9 *bb = BackBuffer();
             D3DLOCKED_RECT lr;
             const RECT r = {10, 40, 14, 42};
             EXPECT_EQ(bb->LockRect(&lr, &r, 0), D3D_OK);
             for (int y = 0; y < 2; y++)
                 for (int x = 0; x < 4; x++)
                     reinterpret_cast<D3DCOLOR *>(static_cast<uint8_t *>(lr.pBits) + y * lr.Pitch)[x] =
                         0xff123456;
             bb->UnlockRect();
             bb->Release();
             Draw(Quad(12, 30, 16, 44, 0xff654321));
         }},
        {"parts copied out, as they are and scaled",
         [this](std::vector<D3DCOLOR> *out) {
             Stripes();
             Look();
             for (const std::vector<D3DCOLOR> &part : {CopyOut(RECT{2, 7, 22, 37}, 20, 30, D3DTEXF_NONE),
                                                       CopyOut(RECT{0, 0, 64, 48}, 64, 48, D3DTEXF_NONE),
                                                       CopyOut(RECT{2, 7, 22, 37}, 10, 15, D3DTEXF_LINEAR)})
                 out->insert(out->end(), part.begin(), part.end());
             Draw(Quad(40, 2, 50, 20, 0xff00ffff));
         }},
        {"copies, fills and uploads into the back buffer",
         [this](std::vector<D3DCOLOR> *) {
             Stripes();
             Look();
             IDirect3DSurface9 *bb = BackBuffer(), *rt = nullptr, *mem = nullptr;
             EXPECT_EQ(m_device->CreateRenderTarget(8, 8, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &rt,
                                                    nullptr),
                       D3D_OK);
             EXPECT_EQ(m_device->ColorFill(rt, nullptr, 0xff8000ff), D3D_OK);
             const RECT to = {50, 3, 58, 11}, fill = {1, 40, 9, 46};
             m_device->EndScene();
             EXPECT_EQ(m_device->StretchRect(rt, nullptr, bb, &to, D3DTEXF_NONE), D3D_OK);
             m_device->BeginScene();
             Draw(Quad(20, 20, 30, 30, 0xff00ff00));
             EXPECT_EQ(m_device->ColorFill(bb, &fill, 0xffffff00), D3D_OK);
             Draw(Quad(24, 24, 34, 34, 0xff0000ff));
             EXPECT_EQ(m_device->CreateOffscreenPlainSurface(4, 4, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &mem,
                                                             nullptr),
                       D3D_OK);
             D3DLOCKED_RECT lr;
             EXPECT_EQ(mem->LockRect(&lr, nullptr, 0), D3D_OK);
             for (int y = 0; y < 4; y++)
                 for (int x = 0; x < 4; x++)
                     reinterpret_cast<D3DCOLOR *>(static_cast<uint8_t *>(lr.pBits) + y * lr.Pitch)[x] =
                         0xff00a0a0;
             mem->UnlockRect();
             const POINT at = {40, 40};
             EXPECT_EQ(m_device->UpdateSurface(mem, nullptr, bb, &at), D3D_OK);
             Draw(Quad(42, 42, 50, 46, 0xffa00000));
             mem->Release();
             rt->Release();
             bb->Release();
         }},
        // A program's screen of its own copied in whole, as it is and scaled.
        {"whole copies into the back buffer",
         [this](std::vector<D3DCOLOR> *out) {
             Stripes();
             Look();
             IDirect3DSurface9 *bb = BackBuffer(), *screen = nullptr, *half = nullptr;
             EXPECT_EQ(m_device->CreateRenderTarget(64, 48, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE,
                                                    &screen, nullptr),
                       D3D_OK);
             EXPECT_EQ(m_device->CreateRenderTarget(32, 24, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE,
                                                    &half, nullptr),
                       D3D_OK);
             m_device->SetRenderTarget(0, screen);
             Clear(0xff000000);
             Draw(Quad(3, 2, 40, 17, 0xffff8000));
             Draw(Quad(20, 30, 60, 46, 0xff0080ff));
             m_device->SetRenderTarget(0, half);
             Clear(0xff000000);
             Draw(Quad(1, 1, 17, 9, 0xffffffff));
             Draw(Quad(9, 13, 31, 22, 0xff00ff80));
             m_device->SetRenderTarget(0, bb);
             m_device->EndScene();
             EXPECT_EQ(m_device->StretchRect(screen, nullptr, bb, nullptr, D3DTEXF_NONE), D3D_OK);
             m_device->BeginScene();
             Look();
             Draw(Quad(30, 10, 50, 20, 0xff808000));
             const std::vector<D3DCOLOR> between = ReadBackBuffer();
             out->insert(out->end(), between.begin(), between.end());
             m_device->EndScene();
             EXPECT_EQ(m_device->StretchRect(half, nullptr, bb, nullptr, D3DTEXF_LINEAR), D3D_OK);
             // A part copied in just after: the scaled picture stays around it.
             const RECT part = {2, 3, 20, 15}, into = {40, 30, 58, 42};
             EXPECT_EQ(m_device->StretchRect(screen, &part, bb, &into, D3DTEXF_NONE), D3D_OK);
             m_device->BeginScene();
             Draw(Quad(30, 30, 50, 40, 0xff008080));
             half->Release();
             screen->Release();
             bb->Release();
         }},
        {"a draw with a depth buffer among plain draws",
         [this](std::vector<D3DCOLOR> *) {
             IDirect3DSurface9 *depth = nullptr;
             EXPECT_EQ(m_device->CreateDepthStencilSurface(64, 48, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0,
                                                           FALSE, &depth, nullptr),
                       D3D_OK);
             m_device->SetDepthStencilSurface(depth);
             Stripes();
             Look();
             EXPECT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.5f, 0), D3D_OK);
             m_device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
             std::vector<TLVERTEX> near = Quad(10, 10, 40, 40, 0xffff0000),
                                   far = Quad(20, 5, 60, 30, 0xff0000ff);
             for (TLVERTEX &v : near)
                 v.z = 0.25f;
             for (TLVERTEX &v : far)
                 v.z = 0.75f;
             Draw(near);
             Draw(far);
             m_device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
             Draw(Quad(0, 35, 30, 45, 0xffffffff));
             Look();
             m_device->SetDepthStencilSurface(nullptr);
             depth->Release();
         }},
        // The windowed swap effect copies: the back buffer still holds the
        // presented picture, and a frame drawn without a clear goes on it.
        {"presents, whole and in part, then draws without a clear",
         [this](std::vector<D3DCOLOR> *out) {
             Stripes();
             Look();
             Present();
             Draw(Quad(8, 8, 24, 24, 0xffff8080));
             Look();
             std::vector<D3DCOLOR> after = ReadBackBuffer();
             out->insert(out->end(), after.begin(), after.end());
             const RECT part = {4, 4, 40, 30};
             Present(&part);
             Draw(Quad(30, 20, 50, 40, 0xff80ff80));
             Present();
             Present();
             Draw(Quad(0, 44, 64, 48, 0xff8080ff));
         }},
    };
    for (const SEQUENCE &s : sequences)
        ExpectSameInBothPlaces(s);
}

// The engine's per-frame read of a screen corner (a copy out into a small
// target, then GetRenderTargetData) and a read-only lock read where the
// picture lies: it stays in the window, and Present of the whole is a swap.
TEST_F(D3D9WindowTest, ReadsLeaveThePictureInTheWindow) {
    Stripes();
    ASSERT_EQ(D3D9_BackBufferPlace(m_device), 1) << "a lone back buffer of the window's size is drawn there";
    const std::vector<D3DCOLOR> corner = CopyOut(RECT{0, 0, 16, 12}, 16, 12, D3DTEXF_NONE);
    EXPECT_EQ(corner[0], 0xffc00000u);
    EXPECT_EQ(D3D9_BackBufferPlace(m_device), 1);
    const std::vector<D3DCOLOR> rows = LockRead(RECT{0, 20, 64, 30});
    EXPECT_EQ(rows[0], 0xff00c000u);
    EXPECT_EQ(rows[64 * 9], 0xff0000c0u);
    EXPECT_EQ(D3D9_BackBufferPlace(m_device), 1);
    Present();
    EXPECT_EQ(D3D9_WindowSwapsKeepPicture(m_device), 1) << "the window keeps its buffer over a swap";
    // The probe's frame went into the texture; the next is drawn in the
    // window again and stays there over its swap.
    Draw(Quad(0, 0, 1, 1, 0xffc00000));
    Present();
    EXPECT_EQ(D3D9_BackBufferPlace(m_device), 1) << "a proven window keeps the picture over a swap";
    EXPECT_EQ(ReadBackBuffer()[64 * 40 + 10], 0xffc0c000u);
}

// A window whose swaps keep nothing: the probe finds it out and the picture
// moves into the texture before every swap; drawing goes on in the window.
TEST_F(D3D9WindowTest, WindowThatLosesItsPictureOverASwapKeepsItInTheTexture) {
    D3D9_SetSwapsLoseWindowPicture(true);
    Stripes();
    ASSERT_EQ(D3D9_BackBufferPlace(m_device), 1);
    for (int frame = 0; frame < 3; frame++) {
        Present();
        EXPECT_EQ(D3D9_WindowSwapsKeepPicture(m_device), 0);
        Draw(Quad(8, 8 + frame * 10, 24, 16 + frame * 10, 0xffff8080));
        EXPECT_EQ(D3D9_BackBufferPlace(m_device), 1);
    }
    const std::vector<D3DCOLOR> got = ReadBackBuffer();
    EXPECT_EQ(At(got, 40, 5), 0xffc00000u) << "the presented picture, under what was drawn after";
    EXPECT_EQ(At(got, 40, 40), 0xffc0c000u);
    EXPECT_EQ(At(got, 10, 30), 0xffff8080u);
}

// A discarding swap leaves the picture nowhere: the next frame starts in the
// window without a copy.
TEST_F(D3D9WindowTest, DiscardingSwapCopiesNothing) {
    D3DPRESENT_PARAMETERS p = m_params;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    m_device->EndScene();
    ASSERT_EQ(m_device->Reset(&p), D3D_OK);
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    Stripes();
    ASSERT_EQ(D3D9_BackBufferPlace(m_device), 1);
    Present();
    EXPECT_EQ(D3D9_BackBufferPlace(m_device), 2);
    EXPECT_EQ(D3D9_WindowSwapsKeepPicture(m_device), -1) << "no probe is needed";
    Clear(0xff102030);
    EXPECT_EQ(D3D9_BackBufferPlace(m_device), 1);
    EXPECT_EQ(ReadBackBuffer()[100], 0xff102030u);
}

// A window resized away from the back buffer's size takes draws into the
// texture, with the picture it held; Reset to the new size draws in it again.
TEST_F(D3D9WindowTest, ResizedWindowKeepsThePicture) {
    Stripes();
    ASSERT_EQ(D3D9_BackBufferPlace(m_device), 1);
    SDL_SetWindowSize(m_window, 80, 60);
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(m_window, &w, &h);
    if (w != 80 || h != 60) GTEST_SKIP() << "the video driver keeps the window's size";
    Draw(Quad(8, 8, 24, 24, 0xffff8080));
    EXPECT_EQ(D3D9_BackBufferPlace(m_device), 0);
    const std::vector<D3DCOLOR> got = ReadBackBuffer();
    EXPECT_EQ(At(got, 40, 5), 0xffc00000u);
    EXPECT_EQ(At(got, 40, 40), 0xffc0c000u);
    EXPECT_EQ(At(got, 10, 10), 0xffff8080u);
}

// The same in a window of an X server of its own, as a player's game makes
// it: Mesa's path there decides whether swaps keep the window's buffer.
TEST(D3D9WindowOnX, BackBuffersAreDrawnIntoTheirWindows) {
    if (!XServer_Available()) GTEST_SKIP() << "needs Xvfb";
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    char pattern[] = "/tmp/derav-d3d9-window-x-XXXXXX";
    const char *dir = mkdtemp(pattern);
    ASSERT_NE(dir, nullptr);
    const std::string log = std::string(dir) + "/out.txt";
    const std::string command = "SDL_VIDEODRIVER=x11 '" + std::string(self) +
                                "' --gtest_filter='D3D9WindowTest.*' > '" + log +
                                "' 2>&1 && grep -qE 'PASSED.* [1-9][0-9]* tests?' '" + log + "'";
    std::string error;
    const int status = XServer_Run(command, "1024x768x24", &error);
    EXPECT_EQ(status, 0) << error;
    if (status != 0) std::system(("cat '" + log + "' >&2").c_str());
    std::system(("rm -rf '" + std::string(dir) + "'").c_str());
}

// Under a window system the picture a present showed is kept, and shown
// again whole when the window asks for a repaint while the next frame is
// under way, drawn through a small viewport (the device clips such draws
// with a scissor rectangle, which the repaint's copy must not keep): after a
// present of the whole back buffer and of a part of it scaled to the window,
// with the frame under way in the window, and in the texture of a device
// whose window keeps nothing over a swap.
TEST_F(D3D9WindowTest, RepaintShowsTheWholePresentedPictureWhileAFrameIsUnderWay) {
    const char *driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "x11") != 0) GTEST_SKIP() << "needs a window system";
    if (!XServer_HasProgram("ffmpeg")) GTEST_SKIP() << "needs ffmpeg";
    const struct {
        const char *What;
        RECT Source;
        bool InWindow;
    } cases[] = {
        {"the whole back buffer, the next frame in the window", {0, 0, 64, 48}, true},
        {"its top-left quarter, the next frame in the window", {0, 0, 32, 24}, true},
        {"the whole back buffer, the next frame in the texture", {0, 0, 64, 48}, false},
        {"its top-left quarter, the next frame in the texture", {0, 0, 32, 24}, false},
    };
    int x = 0, y = 0;
    SDL_GetWindowPosition(m_window, &x, &y);
    // The first present in the window proves whether its swaps keep the
    // picture, with a mark in a pixel of what it shows: that is settled first.
    Stripes();
    Present();
    for (const auto &c : cases) {
        D3D9_SetWindowDrawingAllowed(c.InWindow);
        D3D9_SetSwapsLoseWindowPicture(!c.InWindow);
        Stripes();
        Present(&c.Source);
        const std::vector<uint32_t> presented = XServer_ShownPixels(x, y, 64, 48);
        ASSERT_EQ(presented.size(), (size_t)64 * 48) << c.What;
        // The next frame: cleared, and a quad drawn through a viewport of
        // 16 x 12 at (8, 8).
        Clear(0xff00ff00);
        const D3DVIEWPORT9 small = {8, 8, 16, 12, 0, 1};
        ASSERT_EQ(m_device->SetViewport(&small), D3D_OK);
        Draw(Quad(0, 0, 64, 48, 0xff0000ff));
        ASSERT_EQ(D3D9_BackBufferPlace(m_device), c.InWindow ? 1 : 0) << c.What;
        ASSERT_TRUE(Platform_RepaintWindow(m_hwnd)) << c.What;
        const std::vector<uint32_t> shown = XServer_ShownPixels(x, y, 64, 48);
        ASSERT_EQ(shown.size(), presented.size()) << c.What;
        size_t off = 0, first = 0;
        for (size_t i = 0; i < shown.size(); i++)
            if (shown[i] != presented[i] && off++ == 0) first = i;
        EXPECT_EQ(off, 0u) << c.What << ": first pixel not presented at " << first % 64 << "," << first / 64
                           << ": " << std::hex << shown[first];
        const D3DVIEWPORT9 whole = {0, 0, 64, 48, 0, 1};
        ASSERT_EQ(m_device->SetViewport(&whole), D3D_OK);
    }
}

} // namespace d3d9_window_test
