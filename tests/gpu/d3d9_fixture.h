// A Direct3D 9 device reached as the engine reaches it (LoadLibraryW +
// GetProcAddress of d3d9.dll), on an SDL window bound to a window handle, with
// a small back buffer, and read-back of any render target through a
// system-memory surface.
#pragma once

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "win/d3d9.h"

struct SDL_Window;

// The engine's pre-transformed textured vertex (FVF 0x144).
struct TLVERTEX {
    float x, y, z, rhw;
    D3DCOLOR color;
    float u, v;
};
constexpr DWORD TLVERTEX_FVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

class D3D9Test : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A texture of A8R8G8B8 texels in the managed pool.
    IDirect3DTexture9 *MakeTexture(UINT w, UINT h, const std::vector<D3DCOLOR> &texels,
                                   D3DFORMAT format = D3DFMT_A8R8G8B8);
    // Every pixel of a render-target surface as ARGB (32-bit formats).
    std::vector<D3DCOLOR> Read(IDirect3DSurface9 *surface);
    std::vector<D3DCOLOR> ReadBackBuffer();
    D3DCOLOR At(const std::vector<D3DCOLOR> &pixels, UINT x, UINT y) const { return pixels[y * m_width + x]; }
    // The engine's quad order: TL, TR, BL, BR, BL, TR, drawn as a triangle list.
    static std::vector<TLVERTEX> Quad(float x0, float y0, float x1, float y1, D3DCOLOR color, float u0 = 0,
                                      float v0 = 0, float u1 = 1, float v1 = 1);
    void Draw(const std::vector<TLVERTEX> &v, D3DPRIMITIVETYPE type = D3DPT_TRIANGLELIST);
    // Colour-only stage 0 (diffuse), no blending, no alpha test.
    void PlainState();
    void Clear(D3DCOLOR color) {
        ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, color, 1.0f, 0), D3D_OK);
    }

    HMODULE m_module = nullptr;
    IDirect3D9 *m_d3d = nullptr;
    IDirect3DDevice9 *m_device = nullptr;
    SDL_Window *m_window = nullptr;
    HWND m_hwnd = reinterpret_cast<HWND>(0xd3d9);
    UINT m_width = 16, m_height = 12;
    // The window's size in back buffers: at 1 the back buffer is drawn
    // straight into the window, at any other size into its texture.
    UINT m_windowScale = 4;
    D3DPRESENT_PARAMETERS m_params = {};
};

template <class T> void Release9(T *&p) {
    if (p) p->Release();
    p = nullptr;
}

// Channel of an ARGB colour.
inline int Ch(D3DCOLOR c, int shift) {
    return (int)((c >> shift) & 0xff);
}
