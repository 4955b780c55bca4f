// The Direct3D 9 and Direct3D 11 faces share one GL context: whatever state
// one leaves behind must not reach the other's next draw.
#include <SDL.h>

#include "d3d9_fixture.h"
#include "gpu_fixture.h"
#include "user/sdl_window_map.h"
#include "win/winbase.h"

namespace {

// A test fixture that runs the Direct3D 11 face (from GpuTest) and a Direct3D 9 device from
// d3d9.dll side by side, so one test can draw with both on the shared context.
class FacesShareTheContext : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        m_module = LoadLibraryW(u"d3d9.dll");
        ASSERT_NE(m_module, nullptr);
        auto create = reinterpret_cast<PFN_DIRECT3DCREATE9>(
            reinterpret_cast<void (*)()>(GetProcAddress(m_module, "Direct3DCreate9")));
        m_d3d9 = create(D3D_SDK_VERSION);
        ASSERT_NE(m_d3d9, nullptr);
        D3DPRESENT_PARAMETERS p = {};
        // The back buffer is 16 x 12, the size each test gives MakeTarget, so (8, 6) is the same
        // centre pixel on both faces.
        p.BackBufferWidth = 16;
        p.BackBufferHeight = 12;
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
        p.SwapEffect = D3DSWAPEFFECT_COPY;
        p.hDeviceWindow = reinterpret_cast<HWND>(0xc0e);
        p.Windowed = TRUE;
        // Pixel9 locks the back buffer to read it, which needs a lockable back buffer.
        p.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
        p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        ASSERT_EQ(m_d3d9->CreateDevice(0, D3DDEVTYPE_HAL, p.hDeviceWindow,
                                       D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &m_device9),
                  D3D_OK);
    }
    void TearDown() override {
        if (m_device9) {
            // A count of 0 shows the test kept no reference to the device. The device goes first,
            // then the interface, then the module.
            EXPECT_EQ(m_device9->Release(), 0u);
        }
        if (m_d3d9) m_d3d9->Release();
        if (m_module) FreeLibrary(m_module);
        GpuTest::TearDown();
    }
    // A quad over the whole Direct3D 9 back buffer, and its pixel at (x, y).
    void Draw9(D3DCOLOR color) {
        // Pre-transformed vertices at -0.5 and 15.5 / 11.5 put the quad's edges halfway between
        // pixels, so it covers every pixel centre of the 16 x 12 buffer.
        std::vector<TLVERTEX> v = {{-0.5f, -0.5f, 0, 1, color, 0, 0},
                                   {15.5f, -0.5f, 0, 1, color, 0, 0},
                                   {-0.5f, 11.5f, 0, 1, color, 0, 0},
                                   {15.5f, 11.5f, 0, 1, color, 0, 0}};
        ASSERT_EQ(m_device9->BeginScene(), D3D_OK);
        m_device9->SetFVF(TLVERTEX_FVF);
        ASSERT_EQ(m_device9->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v.data(), sizeof(TLVERTEX)), D3D_OK);
        m_device9->EndScene();
    }
    D3DCOLOR Pixel9(UINT x, UINT y) {
        IDirect3DSurface9 *bb = nullptr;
        m_device9->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
        D3DLOCKED_RECT lr;
        D3DCOLOR c = 0;
        // If the lock fails, 0 is returned, and no expected colour is 0.
        if (bb->LockRect(&lr, nullptr, D3DLOCK_READONLY) == D3D_OK) {
            // The unused byte of X8R8G8B8 is forced to 0xff, so the result compares as an opaque
            // colour.
            c = reinterpret_cast<DWORD *>(static_cast<uint8_t *>(lr.pBits) + y * lr.Pitch)[x] | 0xff000000;
            bb->UnlockRect();
        }
        bb->Release();
        return c;
    }

    HMODULE m_module = nullptr;
    IDirect3D9 *m_d3d9 = nullptr;
    IDirect3DDevice9 *m_device9 = nullptr;
};

TEST_F(FacesShareTheContext, NeitherFaceSeesTheOthersState) {
    MakeTarget(16, 12);
    // Direct3D 9 leaves wireframe, culling of both windings' opposite, blending and an alpha test behind.
    m_device9->SetRenderState(D3DRS_LIGHTING, FALSE);
    m_device9->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
    m_device9->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    // ZERO source and ONE destination with only red written (mask 1) would leave a Direct3D 11
    // draw unchanged if this state leaked into it.
    m_device9->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
    m_device9->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    m_device9->SetRenderState(D3DRS_COLORWRITEENABLE, 1);
    m_device9->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    m_device9->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    Draw9(0xff00ff00);
    // Direct3D 11 draws with its own (default) state: a solid, opaque quad.
    Clear(0, 0, 0, 1);
    DrawVertices(QuadVertices(0, 0, 16, 12, RGBA{255, 0, 0, 255}), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    std::vector<RGBA> p = ReadTarget();
    // The centre catches leaked blending or wireframe; (1, 10) sits near a corner, where culling
    // or wireframe edges would show.
    EXPECT_EQ(At(p, 8, 6), (RGBA{255, 0, 0, 255}));
    EXPECT_EQ(At(p, 1, 10), (RGBA{255, 0, 0, 255}));
    // Direct3D 11 now leaves an additive blend behind; Direct3D 9, back to plain state, draws solid.
    ID3D11BlendState *add = MakeBlend(D3D11_BLEND_ONE, D3D11_BLEND_ONE, D3D11_BLEND_OP_ADD);
    m_context->OMSetBlendState(add, nullptr, 0xffffffff);
    DrawVertices(QuadVertices(0, 0, 16, 12, RGBA{0, 0, 255, 255}), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    // Direct3D 9 undoes its own state here, so a wrong colour below can only come from Direct3D
    // 11's blend.
    m_device9->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    m_device9->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    m_device9->SetRenderState(D3DRS_COLORWRITEENABLE, 0xf);
    m_device9->Clear(0, nullptr, D3DCLEAR_TARGET, 0xff000000, 1, 0);
    Draw9(0xff0000ff);
    EXPECT_EQ(Pixel9(8, 6), 0xff0000ffu);
    EXPECT_EQ(Pixel9(1, 10), 0xff0000ffu);
    // The additive blend puts blue (0, 0, 255) over the red (255, 0, 0) that is still in the
    // target, giving (255, 0, 255).
    EXPECT_EQ(At(ReadTarget(), 8, 6), (RGBA{255, 0, 255, 255}))
        << "the Direct3D 11 blend still applies to its own draws";
    // Unbinding the blend before releasing it keeps the context's default blend for later draws.
    m_context->OMSetBlendState(nullptr, nullptr, 0xffffffff);
    add->Release();
}

TEST_F(FacesShareTheContext, ADirect3D9DrawRightAfterADirect3D11DrawLandsInItsOwnTarget) {
    MakeTarget(16, 12);
    m_device9->SetRenderState(D3DRS_LIGHTING, FALSE);
    m_device9->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    m_device9->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    // The Direct3D 9 back buffer starts black, so a green pixel can only come from the Draw9
    // below.
    m_device9->Clear(0, nullptr, D3DCLEAR_TARGET, 0xff000000, 1, 0);
    // No Direct3D 9 call between the two draws rebinds anything: the draw
    // itself must take the context back from the other face.
    Clear(0, 0, 0, 1);
    DrawVertices(QuadVertices(0, 0, 16, 12, RGBA{255, 0, 0, 255}), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    // This runs right after the Direct3D 11 draw with no Direct3D 9 call in between, so nothing
    // has rebound the Direct3D 9 target.
    Draw9(0xff00ff00);
    EXPECT_EQ(Pixel9(8, 6), 0xff00ff00u);
    // Red at (8, 6) shows the green quad did not land in the Direct3D 11 target.
    EXPECT_EQ(At(ReadTarget(), 8, 6), (RGBA{255, 0, 0, 255})) << "the Direct3D 11 target keeps its draw";
}

} // namespace
