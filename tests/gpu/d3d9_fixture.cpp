/*
 * Provides the setup and helpers for the Direct3D 9 tests. SetUp loads d3d9.dll, creates a device
 * on an SDL window bound to the fixture's window handle, and leaves a scene open, so tests can
 * draw without first calling BeginScene. Helpers build textures, draw pre-transformed vertices and
 * read pixels back through system memory. TearDown closes the scene, checks that every object was
 * released, and resets the injected faults and the reported shader model so that each test starts
 * from defaults.
 */
#include "d3d9_fixture.h"

#include <SDL.h>

#include "gpu/d3d9_hooks.h"
#include "user/sdl_window_map.h"
#include "win/winbase.h"

void D3D9Test::SetUp() {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    // The device entry point is reached the way the engine reaches it, through the loaded module
    // rather than a linked import.
    m_module = LoadLibraryW(u"d3d9.dll");
    ASSERT_NE(m_module, nullptr) << "no d3d9.dll (no OpenGL 4.5 context here?)";
    auto create = reinterpret_cast<PFN_DIRECT3DCREATE9>(
        reinterpret_cast<void (*)()>(GetProcAddress(m_module, "Direct3DCreate9")));
    ASSERT_NE(create, nullptr);
    m_d3d = create(D3D_SDK_VERSION);
    ASSERT_NE(m_d3d, nullptr);
    // The window is m_windowScale times the back buffer: with the defaults, 64x48 around a 16x12
    // back buffer.
    m_window = SDL_CreateWindow("d3d9 test", 0, 0, (int)(m_width * m_windowScale),
                                (int)(m_height * m_windowScale), SDL_WINDOW_OPENGL);
    ASSERT_NE(m_window, nullptr) << SDL_GetError();
    Platform_BindSDLWindow(m_hwnd, m_window);
    m_params.BackBufferWidth = m_width;
    m_params.BackBufferHeight = m_height;
    m_params.BackBufferFormat = D3DFMT_X8R8G8B8;
    m_params.BackBufferCount = 1;
    m_params.SwapEffect = D3DSWAPEFFECT_COPY;
    m_params.hDeviceWindow = m_hwnd;
    m_params.Windowed = TRUE;
    m_params.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    m_params.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    // CreateDevice takes its parameters in and out, so it gets a copy and m_params keeps the
    // values as requested.
    D3DPRESENT_PARAMETERS p = m_params;
    ASSERT_EQ(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, m_hwnd, D3DCREATE_MIXED_VERTEXPROCESSING, &p, &m_device),
              D3D_OK);
    // The scene opened here is closed in TearDown.
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
}

void D3D9Test::TearDown() {
    // An ASSERT failure in SetUp still runs TearDown, so each handle may be null here.
    if (m_device) {
        m_device->EndScene();
        // A count above zero means a test kept a reference to some resource.
        EXPECT_EQ(m_device->Release(), 0u) << "something still holds the device";
    }
    if (m_d3d) {
        EXPECT_EQ(m_d3d->Release(), 0u);
    }
    m_device = nullptr;
    m_d3d = nullptr;
    EXPECT_EQ(D3D9_LiveObjectCount(), 0);
    Platform_UnbindSDLWindow(m_hwnd);
    if (m_window) SDL_DestroyWindow(m_window);
    if (m_module) FreeLibrary(m_module);
    // Fault injection and the shader model are process-wide settings, so they are reset after
    // every test.
    D3D9_InjectFault(D3D9_FAULT_CREATE, 0);
    D3D9_InjectFault(D3D9_FAULT_CREATE_DEVICE, 0);
    D3D9_InjectFault(D3D9_FAULT_DEVICE_LOST, 0);
    D3D9_SetReportedShaderModel(0);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

IDirect3DTexture9 *D3D9Test::MakeTexture(UINT w, UINT h, const std::vector<D3DCOLOR> &texels,
                                         D3DFORMAT format) {
    IDirect3DTexture9 *t = nullptr;
    EXPECT_EQ(m_device->CreateTexture(w, h, 1, 0, format, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    if (!t) return nullptr;
    D3DLOCKED_RECT lr;
    EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < h; y++)
        std::memcpy(static_cast<uint8_t *>(lr.pBits) + y * lr.Pitch, &texels[y * w], w * 4);
    EXPECT_EQ(t->UnlockRect(0), D3D_OK);
    return t;
}

std::vector<D3DCOLOR> D3D9Test::Read(IDirect3DSurface9 *surface) {
    D3DSURFACE_DESC d;
    EXPECT_EQ(surface->GetDesc(&d), D3D_OK);
    IDirect3DSurface9 *copy = nullptr;
    EXPECT_EQ(
        m_device->CreateOffscreenPlainSurface(d.Width, d.Height, d.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr),
        D3D_OK);
    std::vector<D3DCOLOR> out(d.Width * d.Height);
    // If the copy surface could not be made, the caller gets zeros of the right size.
    if (!copy) return out;
    // Render targets cannot be locked directly, so their data is copied into the system-memory
    // surface first.
    EXPECT_EQ(m_device->GetRenderTargetData(surface, copy), D3D_OK);
    D3DLOCKED_RECT lr;
    EXPECT_EQ(copy->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    for (UINT y = 0; y < d.Height; y++)
        std::memcpy(&out[y * d.Width], static_cast<uint8_t *>(lr.pBits) + y * lr.Pitch, d.Width * 4);
    copy->UnlockRect();
    copy->Release();
    return out;
}

std::vector<D3DCOLOR> D3D9Test::ReadBackBuffer() {
    IDirect3DSurface9 *bb = nullptr;
    EXPECT_EQ(m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
    std::vector<D3DCOLOR> out = Read(bb);
    bb->Release();
    // X8 formats: the unused byte means nothing.
    for (D3DCOLOR &c : out)
        c |= 0xff000000;
    return out;
}

std::vector<TLVERTEX> D3D9Test::Quad(float x0, float y0, float x1, float y1, D3DCOLOR color, float u0,
                                     float v0, float u1, float v1) {
    TLVERTEX tl = {x0, y0, 0, 1, color, u0, v0}, tr = {x1, y0, 0, 1, color, u1, v0};
    TLVERTEX bl = {x0, y1, 0, 1, color, u0, v1}, br = {x1, y1, 0, 1, color, u1, v1};
    // Both triangles wind the same way on screen, so any cull mode keeps or drops them together.
    return {tl, tr, bl, br, bl, tr};
}

void D3D9Test::Draw(const std::vector<TLVERTEX> &v, D3DPRIMITIVETYPE type) {
    ASSERT_EQ(m_device->SetFVF(TLVERTEX_FVF), D3D_OK);
    // Turns the vertex count into a primitive count: 6 vertices as a list give 2, and 4 as a strip
    // give 2. The last branch serves strips and fans.
    UINT count = type == D3DPT_TRIANGLELIST ? (UINT)v.size() / 3
                 : type == D3DPT_LINELIST   ? (UINT)v.size() / 2
                 : type == D3DPT_POINTLIST  ? (UINT)v.size()
                 : type == D3DPT_LINESTRIP  ? (UINT)v.size() - 1
                                            : (UINT)v.size() - 2;
    ASSERT_EQ(m_device->DrawPrimitiveUP(type, count, v.data(), sizeof(TLVERTEX)), D3D_OK);
}

void D3D9Test::PlainState() {
    m_device->SetRenderState(D3DRS_LIGHTING, FALSE);
    m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    m_device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    m_device->SetTexture(0, nullptr);
    m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    m_device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    m_device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    m_device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    // Disabling stage 1 ends the cascade after stage 0.
    m_device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
}
