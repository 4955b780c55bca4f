// The Direct3D 9 face's objects: the module and its switch, what the adapter
// reports, the pools and copies between surfaces and textures, render
// targets, depth, device loss and reset, and reference counting down to no
// live object at all.
#include <algorithm>
#include <cstdlib>

#include "d3d9_fixture.h"
#include "gpu/d3d9_hooks.h"
#include "win/winbase.h"

namespace {

using D3D9DeviceTest = D3D9Test;

TEST_F(D3D9DeviceTest, ModuleOffersThePlainEntryAloneAndCanBeSwitchedOff) {
    EXPECT_EQ(GetProcAddress(m_module, "Direct3DCreate9Ex"), nullptr);
    auto create = reinterpret_cast<PFN_DIRECT3DCREATE9>(
        reinterpret_cast<void (*)()>(GetProcAddress(m_module, "Direct3DCreate9")));
    EXPECT_EQ(create(31), nullptr) << "another SDK version is refused";
    D3D9_InjectFault(D3D9_FAULT_CREATE, 1);
    EXPECT_EQ(create(D3D_SDK_VERSION), nullptr);
    IDirect3D9 *again = create(D3D_SDK_VERSION);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->Release(), 0u);
    setenv("DERAV_PLATFORM_NO_D3D9", "1", 1);
    HMODULE off = LoadLibraryW(u"d3d9.dll");
    unsetenv("DERAV_PLATFORM_NO_D3D9");
    EXPECT_EQ(off, nullptr);
    if (off) FreeLibrary(off);
}

TEST_F(D3D9DeviceTest, AdapterReportsTheDesktopCapsAndFormats) {
    D3DDISPLAYMODE mode;
    ASSERT_EQ(m_d3d->GetAdapterDisplayMode(0, &mode), D3D_OK);
    EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
    EXPECT_GT(mode.Width, 0u);
    EXPECT_EQ(m_d3d->GetAdapterMonitor(0), reinterpret_cast<HMONITOR>(1));
    D3DADAPTER_IDENTIFIER9 id;
    ASSERT_EQ(m_d3d->GetAdapterIdentifier(0, 0, &id), D3D_OK);
    EXPECT_GT(std::strlen(id.Description), 0u);
    // A renderer that draws on the processor names itself as Windows' basic
    // render driver does.
    const bool software = std::strstr(id.Description, "llvmpipe") || std::strstr(id.Description, "softpipe");
    EXPECT_EQ(id.VendorId == 0x1414 && id.DeviceId == 0x8C, software) << id.Description;

    struct CASE {
        DWORD usage;
        D3DRESOURCETYPE type;
        D3DFORMAT format;
        bool ok;
    } cases[] = {
        {0, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, true},
        {0, D3DRTYPE_TEXTURE, D3DFMT_X8R8G8B8, true},
        {0, D3DRTYPE_TEXTURE, D3DFMT_R5G6B5, true},
        {0, D3DRTYPE_TEXTURE, D3DFMT_X1R5G5B5, true},
        {0, D3DRTYPE_TEXTURE, D3DFMT_A1R5G5B5, true},
        // Refused so that glyph textures keep 8-bit alpha.
        {0, D3DRTYPE_TEXTURE, D3DFMT_A4R4G4B4, false},
        {0, D3DRTYPE_TEXTURE, D3DFMT_R8G8B8, false},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_X8R8G8B8, true},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, true},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_A8, false},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D16, true},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_X8R8G8B8, false},
        {0, D3DRTYPE_TEXTURE, D3DFMT_D16, false},
    };
    for (const CASE &c : cases)
        EXPECT_EQ(m_d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, c.usage, c.type, c.format) ==
                      D3D_OK,
                  c.ok)
            << "usage " << c.usage << " format " << c.format;
    EXPECT_EQ(m_d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_D16),
              D3D_OK);
    DWORD levels = 99;
    EXPECT_EQ(m_d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, TRUE, D3DMULTISAMPLE_NONE,
                                                &levels),
              D3D_OK);
    EXPECT_EQ(levels, 1u);
    EXPECT_EQ(m_d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, TRUE,
                                                D3DMULTISAMPLE_2_SAMPLES, &levels),
              D3DERR_NOTAVAILABLE);

    // Shaders of model 2.0 unless asked otherwise; both answers come from the device too.
    D3DCAPS9 caps;
    ASSERT_EQ(m_device->GetDeviceCaps(&caps), D3D_OK);
    EXPECT_EQ(caps.VertexShaderVersion & 0xffff, 0x0200u);
    EXPECT_EQ(caps.PixelShaderVersion & 0xffff, 0x0200u);
    EXPECT_EQ(caps.TextureCaps & (D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_SQUAREONLY), 0u);
    EXPECT_GE(caps.MaxTextureWidth, 1024u);
    EXPECT_GE(caps.MaxTextureBlendStages, 3u);
    EXPECT_NE(caps.PrimitiveMiscCaps & D3DPMISCCAPS_BLENDOP, 0u);
    D3D9_SetReportedShaderModel(1);
    ASSERT_EQ(m_d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    EXPECT_EQ(caps.VertexShaderVersion & 0xffff, 0x0101u);
    EXPECT_EQ(caps.PixelShaderVersion & 0xffff, 0x0101u);
}

TEST_F(D3D9DeviceTest, PoolsReachTheTextureTheEngineDrawsWith) {
    PlainState();
    m_device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    // A default-pool texture cannot be locked; the engine fills a system-memory
    // texture and copies it with UpdateTexture, or one rectangle with UpdateSurface.
    IDirect3DTexture9 *vram = nullptr, *sys = nullptr;
    ASSERT_EQ(m_device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &vram, nullptr), D3D_OK);
    ASSERT_EQ(
        m_device->CreateTexture(4, 4, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &sys, nullptr),
        D3D_OK);
    D3DLOCKED_RECT lr;
    EXPECT_EQ(vram->LockRect(0, &lr, nullptr, 0), D3DERR_INVALIDCALL);
    ASSERT_EQ(sys->LockRect(0, &lr, nullptr, 0), D3D_OK);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++)
            reinterpret_cast<DWORD *>(static_cast<uint8_t *>(lr.pBits) + y * lr.Pitch)[x] =
                0xff000000 | (x * 0x40) << 16 | (y * 0x40);
    sys->UnlockRect(0);
    ASSERT_EQ(m_device->UpdateTexture(sys, vram), D3D_OK);
    m_device->SetTexture(0, vram);
    Draw(Quad(0, 0, 4, 4, 0xffffffff));
    std::vector<D3DCOLOR> p = ReadBackBuffer();
    EXPECT_EQ(At(p, 0, 0), 0xff000000u);
    EXPECT_EQ(At(p, 3, 2), 0xffc00080u);
    // One texel through a system-memory surface at a point.
    IDirect3DSurface9 *plain = nullptr, *level = nullptr;
    ASSERT_EQ(
        m_device->CreateOffscreenPlainSurface(2, 2, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &plain, nullptr),
        D3D_OK);
    ASSERT_EQ(plain->LockRect(&lr, nullptr, 0), D3D_OK);
    reinterpret_cast<DWORD *>(static_cast<uint8_t *>(lr.pBits) + lr.Pitch)[1] = 0xff00ff00;
    plain->UnlockRect();
    ASSERT_EQ(vram->GetSurfaceLevel(0, &level), D3D_OK);
    const RECT one = {1, 1, 2, 2};
    const POINT at = {2, 0};
    ASSERT_EQ(m_device->UpdateSurface(plain, &one, level, &at), D3D_OK);
    Draw(Quad(0, 0, 4, 4, 0xffffffff));
    p = ReadBackBuffer();
    EXPECT_EQ(At(p, 2, 0), 0xff00ff00u);
    EXPECT_EQ(At(p, 3, 0), 0xffc00000u) << "the texel beside it is kept";
    level->Release();
    plain->Release();
    sys->Release();
    vram->Release();
}

TEST_F(D3D9DeviceTest, NewTexturesStartZeroInMemoryAnotherTextureUsed) {
    // Each texture is made where one just released had every byte written:
    // its memory copy and what it draws are still zero, small blocks (the
    // heap's own) and large ones (mapped on their own) alike.
    PlainState();
    m_device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    struct CASE {
        D3DPOOL pool;
        UINT size;
    } cases[] = {
        {D3DPOOL_MANAGED, 8}, {D3DPOOL_MANAGED, 256}, {D3DPOOL_SYSTEMMEM, 8}, {D3DPOOL_SYSTEMMEM, 256}};
    for (const CASE &c : cases) {
        SCOPED_TRACE(::testing::Message() << "pool " << c.pool << ", " << c.size << " texels square");
        for (int round = 0; round < 2; round++) {
            IDirect3DTexture9 *tex = nullptr;
            ASSERT_EQ(m_device->CreateTexture(c.size, c.size, 1, 0, D3DFMT_A8R8G8B8, c.pool, &tex, nullptr),
                      D3D_OK);
            D3DLOCKED_RECT lr;
            ASSERT_EQ(tex->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
            int nonzero = 0;
            for (UINT y = 0; y < c.size; y++) {
                const uint8_t *row = static_cast<const uint8_t *>(lr.pBits) + (size_t)y * lr.Pitch;
                for (UINT x = 0; x < 4 * c.size; x++)
                    nonzero += row[x] != 0;
            }
            tex->UnlockRect(0);
            EXPECT_EQ(nonzero, 0) << "round " << round;
            if (c.pool == D3DPOOL_MANAGED) {
                m_device->SetTexture(0, tex);
                Clear(0xff00ff00);
                Draw(Quad(0, 0, 4, 4, 0xffffffff));
                m_device->SetTexture(0, nullptr);
                EXPECT_EQ(At(ReadBackBuffer(), 1, 1) & 0xffffff, 0u) << "round " << round;
            }
            ASSERT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3D_OK);
            for (UINT y = 0; y < c.size; y++)
                std::memset(static_cast<uint8_t *>(lr.pBits) + (size_t)y * lr.Pitch, 0xab,
                            4 * (size_t)c.size);
            tex->UnlockRect(0);
            tex->Release();
        }
    }
}

TEST_F(D3D9DeviceTest, SixteenBitFormatsKeepTheirChannels) {
    PlainState();
    m_device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    m_device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    struct CASE {
        D3DFORMAT format;
        uint16_t texel;
        D3DCOLOR expected;
    } cases[] = {
        {D3DFMT_R5G6B5, 0xf800, 0xffff0000},   {D3DFMT_R5G6B5, 0x07e0, 0xff00ff00},
        {D3DFMT_R5G6B5, 0x001f, 0xff0000ff},   {D3DFMT_X1R5G5B5, 0x7c00, 0xffff0000},
        {D3DFMT_A1R5G5B5, 0x83e0, 0xff00ff00}, {D3DFMT_X1R5G5B5, 0x001f, 0xff0000ff},
    };
    for (const CASE &c : cases) {
        IDirect3DTexture9 *t = nullptr;
        ASSERT_EQ(m_device->CreateTexture(1, 1, 1, 0, c.format, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
        D3DLOCKED_RECT lr;
        ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
        *static_cast<uint16_t *>(lr.pBits) = c.texel;
        t->UnlockRect(0);
        m_device->SetTexture(0, t);
        Draw(Quad(0, 0, 2, 2, 0xffffffff));
        EXPECT_EQ(ReadBackBuffer()[0], c.expected) << "format " << c.format << " texel " << c.texel;
        t->Release();
    }
}

// A picture without alpha reads opaque whatever its unused byte holds and
// whichever way it went up: blended by its own alpha, it covers the target.
// The uploads look for a texel that is not opaque sixteen at a time in four
// groups of four, then one at a time: one such texel alone must be found in
// each group, in a row's tail after whole blocks, in a row shorter than a
// block and in the last row, and read at the source's own pitch when the
// rectangle sent is narrower than the picture it lies in.
TEST_F(D3D9DeviceTest, PicturesWithoutAlphaReadOpaque) {
    PlainState();
    m_device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    m_device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    m_device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    m_device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    struct PICTURE {
        UINT w, h;
        std::vector<D3DCOLOR> texels;
    };
    std::vector<PICTURE> pictures = {{2, 2, {0x00ff0000, 0x8000ff00, 0xff0000ff, 0x01808080}}};
    // Width, height and where the one texel that is not opaque lies.
    const UINT lone[][4] = {{5, 3, 4, 0},   {5, 3, 3, 1},   {5, 3, 4, 2},   {37, 3, 2, 0},
                            {37, 3, 21, 1}, {37, 3, 26, 2}, {37, 2, 31, 0}, {37, 2, 35, 1}};
    for (const UINT *c : lone) {
        PICTURE p = {c[0], c[1], std::vector<D3DCOLOR>(c[0] * c[1])};
        for (UINT i = 0; i < c[0] * c[1]; i++)
            p.texels[i] = 0xff000040u | (0x07u * (i % c[0]) & 0xff) << 16 | 0x3f00u * (i / c[0]);
        p.texels[c[3] * c[0] + c[2]] = 0x00c0c0c0;
        pictures.push_back(p);
    }
    enum WAY { LOCKED, WHOLE_TEXTURE, ONE_SURFACE };
    for (const PICTURE &picture : pictures)
        for (WAY way : {LOCKED, WHOLE_TEXTURE, ONE_SURFACE}) {
            const UINT w = picture.w, h = picture.h;
            SCOPED_TRACE(testing::Message() << w << "x" << h << " by "
                                            << (way == LOCKED          ? "lock"
                                                : way == WHOLE_TEXTURE ? "UpdateTexture"
                                                                       : "UpdateSurface"));
            IDirect3DTexture9 *t = nullptr, *sys = nullptr;
            if (way == LOCKED) {
                t = MakeTexture(w, h, picture.texels, D3DFMT_X8R8G8B8);
            } else {
                ASSERT_EQ(m_device->CreateTexture(w, h, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &t, nullptr),
                          D3D_OK);
                // UpdateSurface sends the picture's rectangle out of a wider
                // one whose other texels are opaque.
                const UINT sw = way == ONE_SURFACE ? w + 7 : w;
                ASSERT_EQ(
                    m_device->CreateTexture(sw, h, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &sys, nullptr),
                    D3D_OK);
                D3DLOCKED_RECT lr;
                ASSERT_EQ(sys->LockRect(0, &lr, nullptr, 0), D3D_OK);
                for (UINT y = 0; y < h; y++) {
                    auto *row = reinterpret_cast<D3DCOLOR *>(static_cast<uint8_t *>(lr.pBits) + y * lr.Pitch);
                    std::fill(row, row + sw, 0xff102030u);
                    std::memcpy(row, &picture.texels[y * w], w * 4);
                }
                sys->UnlockRect(0);
                if (way == WHOLE_TEXTURE) {
                    ASSERT_EQ(m_device->UpdateTexture(sys, t), D3D_OK);
                } else {
                    IDirect3DSurface9 *from = nullptr, *to = nullptr;
                    ASSERT_EQ(sys->GetSurfaceLevel(0, &from), D3D_OK);
                    ASSERT_EQ(t->GetSurfaceLevel(0, &to), D3D_OK);
                    const RECT rect = {0, 0, (LONG)w, (LONG)h};
                    EXPECT_EQ(m_device->UpdateSurface(from, &rect, to, nullptr), D3D_OK);
                    from->Release();
                    to->Release();
                }
            }
            ASSERT_NE(t, nullptr);
            // A picture wider than the back buffer is drawn moved left, texel
            // for texel, so that its texel that is not opaque is seen.
            UINT shift = 0;
            for (UINT i = 0; i < w * h; i++)
                if (picture.texels[i] >> 24 != 0xff && i % w >= m_width) shift = i % w - m_width / 2;
            Clear(0xff202020);
            m_device->SetTexture(0, t);
            Draw(Quad(-(float)shift, 0, (float)(w - shift), (float)h, 0xffffffff));
            const std::vector<D3DCOLOR> p = ReadBackBuffer();
            for (UINT i = 0; i < w * h; i++) {
                if (i % w < shift || i % w - shift >= m_width) continue;
                EXPECT_EQ(At(p, i % w - shift, i / w), picture.texels[i] | 0xff000000u) << "texel " << i;
            }
            m_device->SetTexture(0, nullptr);
            Release9(sys);
            t->Release();
        }
}

TEST_F(D3D9DeviceTest, RenderTargetTexturesCopiesAndFills) {
    PlainState();
    IDirect3DTexture9 *target = nullptr;
    ASSERT_EQ(m_device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                      &target, nullptr),
              D3D_OK);
    IDirect3DSurface9 *surface = nullptr, *backBuffer = nullptr;
    ASSERT_EQ(target->GetSurfaceLevel(0, &surface), D3D_OK);
    ASSERT_EQ(m_device->GetRenderTarget(0, &backBuffer), D3D_OK);
    // Draw a red quad into the texture's upper half, then fill a rectangle of it.
    ASSERT_EQ(m_device->SetRenderTarget(0, surface), D3D_OK);
    D3DVIEWPORT9 vp;
    m_device->GetViewport(&vp);
    EXPECT_EQ(vp.Width, 8u) << "a new target resets the viewport";
    Clear(0x00000000);
    Draw(Quad(0, 0, 8, 4, 0xffff0000));
    const RECT fill = {6, 6, 8, 8};
    ASSERT_EQ(m_device->ColorFill(surface, &fill, 0xff0000ff), D3D_OK);
    std::vector<D3DCOLOR> t = Read(surface);
    EXPECT_EQ(t[0], 0xffff0000u);
    EXPECT_EQ(t[5 * 8 + 0], 0x00000000u);
    EXPECT_EQ(t[7 * 8 + 7], 0xff0000ffu);
    // Back on the back buffer, the texture is drawn with it.
    ASSERT_EQ(m_device->SetRenderTarget(0, backBuffer), D3D_OK);
    m_device->SetTexture(0, target);
    m_device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    Clear(0xff000000);
    Draw(Quad(0, 0, 8, 8, 0xffffffff));
    std::vector<D3DCOLOR> p = ReadBackBuffer();
    EXPECT_EQ(At(p, 0, 0), 0xffff0000u);
    EXPECT_EQ(At(p, 7, 7), 0xff0000ffu);
    // StretchRect doubles the texture's upper-left quarter into the back buffer's right part.
    const RECT from = {0, 2, 4, 6}, to = {8, 0, 16, 8};
    ASSERT_EQ(m_device->EndScene(), D3D_OK);
    ASSERT_EQ(m_device->StretchRect(surface, &from, backBuffer, &to, D3DTEXF_POINT), D3D_OK);
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    p = ReadBackBuffer();
    EXPECT_EQ(At(p, 8, 0), 0xffff0000u);
    EXPECT_EQ(At(p, 8, 3), 0xffff0000u);
    EXPECT_EQ(At(p, 8, 4), 0xff000000u) << "alpha of a cleared texel is dropped by the X8 back buffer";
    // The lockable back buffer reads what was drawn.
    D3DLOCKED_RECT lr;
    ASSERT_EQ(backBuffer->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(static_cast<DWORD *>(lr.pBits)[0] & 0xffffff, 0xff0000u);
    EXPECT_EQ(reinterpret_cast<DWORD *>(static_cast<uint8_t *>(lr.pBits) + 7 * lr.Pitch)[7] & 0xffffff,
              0x0000ffu);
    backBuffer->UnlockRect();
    m_device->SetTexture(0, nullptr);
    backBuffer->Release();
    surface->Release();
    target->Release();
}

TEST_F(D3D9DeviceTest, DepthBufferKeepsTheNearerDraw) {
    PlainState();
    IDirect3DSurface9 *z = nullptr;
    // The engine's common Z buffer is a power of two at least the screen's size.
    ASSERT_EQ(
        m_device->CreateDepthStencilSurface(16, 16, D3DFMT_D16, D3DMULTISAMPLE_NONE, 0, TRUE, &z, nullptr),
        D3D_OK);
    ASSERT_EQ(m_device->SetDepthStencilSurface(z), D3D_OK);
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xff000000, 1.0f, 0), D3D_OK);
    m_device->SetRenderState(D3DRS_ZENABLE, TRUE);
    m_device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    std::vector<TLVERTEX> near = Quad(0, 0, 8, 8, 0xffff0000), far = Quad(4, 4, 12, 12, 0xff00ff00);
    for (TLVERTEX &v : near)
        v.z = 0.25f;
    for (TLVERTEX &v : far)
        v.z = 0.75f;
    Draw(near);
    Draw(far);
    std::vector<D3DCOLOR> p = ReadBackBuffer();
    EXPECT_EQ(At(p, 5, 5), 0xffff0000u);
    EXPECT_EQ(At(p, 10, 10), 0xff00ff00u);
    // Without Z the later draw wins.
    m_device->SetRenderState(D3DRS_ZENABLE, FALSE);
    Draw(far);
    EXPECT_EQ(At(ReadBackBuffer(), 5, 5), 0xff00ff00u);
    m_device->SetDepthStencilSurface(nullptr);
    z->Release();
}

// Clears of a depth buffer larger than the target (the engine's are of
// powers of two) write their rectangle only, with the depth a draw at the
// same depth has, and keep stencil where only depth is cleared.
TEST_F(D3D9DeviceTest, DepthClearsKeepOutsideTheirRectangle) {
    PlainState();
    const struct {
        D3DFORMAT Format;
        DWORD Flags; // of the clear of the rectangle
    } cases[] = {{D3DFMT_D16, D3DCLEAR_ZBUFFER},
                 {D3DFMT_D24X8, D3DCLEAR_ZBUFFER},
                 {D3DFMT_D32F_LOCKABLE, D3DCLEAR_ZBUFFER},
                 {D3DFMT_D24S8, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL},
                 {D3DFMT_D24S8, D3DCLEAR_ZBUFFER}};
    const D3DRECT rect = {4, 3, 10, 8};
    auto inside = [&](UINT x, UINT y) {
        return (LONG)x >= rect.x1 && (LONG)x < rect.x2 && (LONG)y >= rect.y1 && (LONG)y < rect.y2;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.Format << " flags " << c.Flags);
        IDirect3DSurface9 *z = nullptr;
        ASSERT_EQ(
            m_device->CreateDepthStencilSurface(16, 16, c.Format, D3DMULTISAMPLE_NONE, 0, TRUE, &z, nullptr),
            D3D_OK);
        ASSERT_EQ(m_device->SetDepthStencilSurface(z), D3D_OK);
        const bool stencil = c.Format == D3DFMT_D24S8;
        const DWORD all = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | (stencil ? D3DCLEAR_STENCIL : 0);
        // Depths whose stored value is a rounding up, a half and a rounding down.
        for (float depth : {0.25f, 0.5f, 0.8f}) {
            SCOPED_TRACE(depth);
            ASSERT_EQ(m_device->Clear(0, nullptr, all, 0xff000000, 1.0f, 1), D3D_OK);
            ASSERT_EQ(m_device->Clear(1, &rect, c.Flags, 0, depth, 2), D3D_OK);
            m_device->SetRenderState(D3DRS_ZENABLE, TRUE);
            // A draw at the cleared depth: kept by LESSEQUAL, dropped by LESS.
            const struct {
                DWORD Func;
                D3DCOLOR Color;
                bool DrawsInside;
            } draws[] = {{D3DCMP_LESS, 0xffff0000, false}, {D3DCMP_LESSEQUAL, 0xff00ff00, true}};
            for (const auto &d : draws) {
                ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xff000000, 1.0f, 0), D3D_OK);
                m_device->SetRenderState(D3DRS_ZFUNC, d.Func);
                std::vector<TLVERTEX> quad = Quad(0, 0, (float)m_width, (float)m_height, d.Color);
                for (TLVERTEX &v : quad)
                    v.z = depth;
                Draw(quad);
                const std::vector<D3DCOLOR> p = ReadBackBuffer();
                int wrong = 0;
                for (UINT y = 0; y < m_height; y++)
                    for (UINT x = 0; x < m_width; x++)
                        wrong += At(p, x, y) != (!inside(x, y) || d.DrawsInside ? d.Color : 0xff000000u);
                EXPECT_EQ(wrong, 0) << "pixels drawn wrong with z function " << d.Func;
            }
            m_device->SetRenderState(D3DRS_ZENABLE, FALSE);
        }
        if (stencil) {
            // The stencil the rectangle's clear left: 2 where it cleared stencil, else still 1.
            const DWORD kept = (c.Flags & D3DCLEAR_STENCIL) ? 2 : 1;
            ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xff000000, 1.0f, 0), D3D_OK);
            m_device->SetRenderState(D3DRS_ZENABLE, FALSE);
            m_device->SetRenderState(D3DRS_STENCILENABLE, TRUE);
            m_device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
            m_device->SetRenderState(D3DRS_STENCILREF, kept);
            Draw(Quad(0, 0, (float)m_width, (float)m_height, 0xff0000ff));
            m_device->SetRenderState(D3DRS_STENCILENABLE, FALSE);
            EXPECT_EQ(At(ReadBackBuffer(), 5, 4), 0xff0000ffu) << "stencil inside the rectangle";
        }
        m_device->SetRenderState(D3DRS_ZENABLE, FALSE);
        m_device->SetDepthStencilSurface(nullptr);
        z->Release();
    }
}

// A depth clear that would write what the last clear left, with nothing
// drawn with the buffer since, is left out. These are the sequences where a
// clear must still be made: a draw wrote depth since, the clear reaches
// beyond the last one's rectangle, or it clears to another depth or stencil;
// and one where leaving it out is right. The buffer is larger than the
// target, as the engine's are, so that the clears fill their rectangles in
// place.
TEST_F(D3D9DeviceTest, RepeatedDepthClearsStillClearWhatChanged) {
    PlainState();
    const D3DRECT part = {4, 3, 10, 8};
    const DWORD Z = D3DCLEAR_ZBUFFER, ZS = D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, DRAW = 0;
    struct STEP {
        DWORD Flags; // the clear's, or DRAW: a quad over the target written at Z whatever the buffer holds
        bool Part;   // the clear covers the rectangle only
        float Z;
        DWORD Stencil;
    };
    struct CASE {
        const char *Name;
        D3DFORMAT Format;
        std::vector<STEP> Steps;
        // Then a quad at depth 0.5 with LESS (and stencil EQUAL 2 with a
        // stencil buffer) is drawn inside the rectangle and outside it, or not.
        bool Inside, Outside;
    } cases[] = {
        {"a draw wrote depth since",
         D3DFMT_D16,
         {{Z, false, 1, 0}, {DRAW, false, 0.25f, 0}, {Z, false, 1, 0}},
         true,
         true},
        {"beyond the last rectangle",
         D3DFMT_D16,
         {{Z, false, 0.25f, 0}, {Z, true, 1, 0}, {Z, false, 1, 0}},
         true,
         true},
        {"another depth", D3DFMT_D16, {{Z, false, 1, 0}, {Z, false, 0.25f, 0}}, false, false},
        {"another stencil", D3DFMT_D24S8, {{ZS, false, 1, 1}, {ZS, false, 1, 2}}, true, true},
        {"inside the last rectangle",
         D3DFMT_D16,
         {{Z, false, 0.25f, 0}, {Z, true, 1, 0}, {Z, true, 1, 0}},
         true,
         false},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Name);
        IDirect3DSurface9 *z = nullptr;
        ASSERT_EQ(
            m_device->CreateDepthStencilSurface(16, 16, c.Format, D3DMULTISAMPLE_NONE, 0, TRUE, &z, nullptr),
            D3D_OK);
        ASSERT_EQ(m_device->SetDepthStencilSurface(z), D3D_OK);
        const bool stencil = c.Format == D3DFMT_D24S8;
        ASSERT_EQ(m_device->Clear(0, nullptr, stencil ? ZS : Z, 0, 0.75f, 2), D3D_OK);
        for (const STEP &step : c.Steps) {
            if (step.Flags != DRAW) {
                ASSERT_EQ(m_device->Clear(step.Part ? 1 : 0, step.Part ? &part : nullptr, step.Flags, 0,
                                          step.Z, step.Stencil),
                          D3D_OK);
                continue;
            }
            m_device->SetRenderState(D3DRS_ZENABLE, TRUE);
            m_device->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
            std::vector<TLVERTEX> quad = Quad(0, 0, (float)m_width, (float)m_height, 0xff0000ff);
            for (TLVERTEX &v : quad)
                v.z = step.Z;
            Draw(quad);
            m_device->SetRenderState(D3DRS_ZENABLE, FALSE);
        }
        Clear(0xff000000);
        m_device->SetRenderState(D3DRS_ZENABLE, TRUE);
        m_device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
        m_device->SetRenderState(D3DRS_STENCILENABLE, stencil);
        m_device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
        m_device->SetRenderState(D3DRS_STENCILREF, 2);
        std::vector<TLVERTEX> quad = Quad(0, 0, (float)m_width, (float)m_height, 0xff00ff00);
        for (TLVERTEX &v : quad)
            v.z = 0.5f;
        Draw(quad);
        m_device->SetRenderState(D3DRS_ZENABLE, FALSE);
        m_device->SetRenderState(D3DRS_STENCILENABLE, FALSE);
        const std::vector<D3DCOLOR> p = ReadBackBuffer();
        EXPECT_EQ(At(p, 5, 4), c.Inside ? 0xff00ff00u : 0xff000000u) << "inside the rectangle";
        EXPECT_EQ(At(p, 12, 10), c.Outside ? 0xff00ff00u : 0xff000000u) << "outside the rectangle";
        m_device->SetDepthStencilSurface(nullptr);
        z->Release();
    }
}

// Clears of a depth image, whole and in part, one over another and one
// inside another: every use of the image, as a depth buffer or sampled as a
// texture, sees the last clear of each texel.
TEST_F(D3D9DeviceTest, DepthClearsAreMadeBeforeTheImagesNextUse) {
    PlainState();
    // A depth texture the engine's size (larger than the target), so that
    // clears of the viewport are clears of part of it.
    IDirect3DTexture9 *zt = nullptr;
    ASSERT_EQ(
        m_device->CreateTexture(16, 16, 1, D3DUSAGE_DEPTHSTENCIL, D3DFMT_D16, D3DPOOL_DEFAULT, &zt, nullptr),
        D3D_OK);
    IDirect3DSurface9 *z = nullptr;
    ASSERT_EQ(zt->GetSurfaceLevel(0, &z), D3D_OK);
    ASSERT_EQ(m_device->SetDepthStencilSurface(z), D3D_OK);
    const D3DRECT left = {0, 0, 8, 12}, right = {8, 0, 16, 12};
    // Pixels a draw at depth 0.5 under LESSEQUAL sets green, where the depth is 0.5 or more.
    auto passing = [&](UINT fromX, UINT toX) {
        m_device->SetRenderState(D3DRS_ZENABLE, TRUE);
        m_device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        m_device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
        EXPECT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xff000000, 1.0f, 0), D3D_OK);
        std::vector<TLVERTEX> quad = Quad(0, 0, 16, 12, 0xff00ff00);
        for (TLVERTEX &v : quad)
            v.z = 0.5f;
        Draw(quad);
        const std::vector<D3DCOLOR> p = ReadBackBuffer();
        int green = 0;
        for (UINT y = 0; y < m_height; y++)
            for (UINT x = fromX; x < toX; x++)
                green += At(p, x, y) == 0xff00ff00u;
        return green;
    };
    const int half = 8 * 12;

    // Two clears of different rectangles before a draw: both count.
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);
    ASSERT_EQ(m_device->Clear(1, &left, D3DCLEAR_ZBUFFER, 0, 0.25f, 0), D3D_OK);
    ASSERT_EQ(m_device->Clear(1, &right, D3DCLEAR_ZBUFFER, 0, 0.75f, 0), D3D_OK);
    EXPECT_EQ(passing(0, 8), 0) << "left half at 0.25";
    EXPECT_EQ(passing(8, 16), half) << "right half at 0.75";
    // A clear while the draws keep testing depth, the image staying attached.
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.25f, 0), D3D_OK);
    EXPECT_EQ(passing(0, 16), 0) << "all at 0.25";
    // One clear over another: the later holds.
    ASSERT_EQ(m_device->Clear(1, &right, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.75f, 0), D3D_OK);
    EXPECT_EQ(passing(0, 16), 2 * half) << "all at 0.75";
    // A clear inside another: the later over the earlier.
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.25f, 0), D3D_OK);
    ASSERT_EQ(m_device->Clear(1, &right, D3DCLEAR_ZBUFFER, 0, 0.75f, 0), D3D_OK);
    EXPECT_EQ(passing(0, 8), 0) << "left half at 0.25";
    EXPECT_EQ(passing(8, 16), half) << "right half at 0.75";
    m_device->SetRenderState(D3DRS_ZENABLE, FALSE);

    // Sampled as a texture, the image holds the clear made just before: its
    // depth reads as red.
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.5f, 0), D3D_OK);
    m_device->SetDepthStencilSurface(nullptr);
    m_device->SetTexture(0, zt);
    m_device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    m_device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    m_device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    EXPECT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xff000000, 1.0f, 0), D3D_OK);
    Draw(Quad(0, 0, 16, 12, 0xffffffff));
    m_device->SetTexture(0, nullptr);
    const std::vector<D3DCOLOR> p = ReadBackBuffer();
    EXPECT_NEAR(Ch(At(p, 4, 4), 16), 128, 1);
    EXPECT_NEAR(Ch(At(p, 12, 4), 16), 128, 1);
    z->Release();
    zt->Release();
}

// D3DRS_DEPTHBIAS is depth itself, whatever unit the driver gives GL's
// polygon offset: a surface 50 last places behind another comes in front
// with a bias of 60 places and stays behind with 40, on each depth format.
TEST_F(D3D9DeviceTest, DepthBiasIsDepthOnEveryFormat) {
    PlainState();
    const struct {
        D3DFORMAT Format;
        double LastPlace;
    } cases[] = {{D3DFMT_D16, 1.0 / 65536}, {D3DFMT_D24S8, 1.0 / 16777216}, {D3DFMT_D24X8, 1.0 / 16777216}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Format);
        IDirect3DSurface9 *z = nullptr;
        ASSERT_EQ(
            m_device->CreateDepthStencilSurface(16, 16, c.Format, D3DMULTISAMPLE_NONE, 0, TRUE, &z, nullptr),
            D3D_OK);
        ASSERT_EQ(m_device->SetDepthStencilSurface(z), D3D_OK);
        ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xff000000, 1.0f, 0),
                  D3D_OK);
        m_device->SetRenderState(D3DRS_ZENABLE, TRUE);
        m_device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
        const struct {
            float X0, X1;
            int Places; // bias toward the viewer
        } rows[] = {{0, 8, 60}, {8, 16, 40}};
        for (const auto &r : rows) {
            std::vector<TLVERTEX> front = Quad(r.X0, 0, r.X1, 12, 0xffff0000),
                                  back = Quad(r.X0, 0, r.X1, 12, 0xff00ff00);
            for (TLVERTEX &v : front)
                v.z = 0.5f;
            for (TLVERTEX &v : back)
                v.z = (float)(0.5 + 50 * c.LastPlace);
            m_device->SetRenderState(D3DRS_DEPTHBIAS, 0);
            Draw(front);
            float bias = (float)(-r.Places * c.LastPlace);
            DWORD bits;
            std::memcpy(&bits, &bias, 4);
            m_device->SetRenderState(D3DRS_DEPTHBIAS, bits);
            Draw(back);
        }
        m_device->SetRenderState(D3DRS_DEPTHBIAS, 0);
        const std::vector<D3DCOLOR> p = ReadBackBuffer();
        EXPECT_EQ(At(p, 4, 6), 0xff00ff00u) << "60 places of bias bring it in front";
        EXPECT_EQ(At(p, 12, 6), 0xffff0000u) << "40 places leave it behind";
        m_device->SetDepthStencilSurface(nullptr);
        z->Release();
    }
}

TEST_F(D3D9DeviceTest, LostDeviceResetsOnceDefaultPoolObjectsAreGone) {
    PlainState();
    IDirect3DTexture9 *vram = nullptr, *managed = nullptr;
    ASSERT_EQ(m_device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &vram, nullptr), D3D_OK);
    managed = MakeTexture(1, 1, {0xff00ff00});
    ASSERT_EQ(m_device->EndScene(), D3D_OK);
    D3D9_InjectFault(D3D9_FAULT_DEVICE_LOST, 1);
    EXPECT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    EXPECT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    EXPECT_EQ(m_device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    D3DPRESENT_PARAMETERS p = m_params;
    p.BackBufferWidth = 20;
    p.BackBufferHeight = 10;
    EXPECT_EQ(m_device->Reset(&p), D3DERR_INVALIDCALL) << "a default-pool texture still lives";
    vram->Release();
    ASSERT_EQ(m_device->Reset(&p), D3D_OK);
    EXPECT_EQ(m_device->TestCooperativeLevel(), D3D_OK);
    EXPECT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    IDirect3DSurface9 *bb = nullptr;
    ASSERT_EQ(m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
    D3DSURFACE_DESC d;
    bb->GetDesc(&d);
    EXPECT_EQ(d.Width, 20u);
    EXPECT_EQ(d.Height, 10u);
    bb->Release();
    // Managed textures live through the reset and still draw.
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    PlainState();
    m_device->SetTexture(0, managed);
    m_device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    Draw(Quad(0, 0, 20, 10, 0xffffffff));
    m_width = 20;
    EXPECT_EQ(At(ReadBackBuffer(), 19, 9), 0xff00ff00u);
    managed->Release();
}

TEST_F(D3D9DeviceTest, ReferencesCountOnContainersAndTheDevice) {
    IDirect3DTexture9 *t = nullptr;
    ASSERT_EQ(m_device->CreateTexture(4, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    EXPECT_EQ(t->GetLevelCount(), 3u);
    IDirect3DSurface9 *level = nullptr;
    ASSERT_EQ(t->GetSurfaceLevel(1, &level), D3D_OK);
    EXPECT_EQ(t->AddRef(), 3u) << "a level counts on its texture";
    t->Release();
    D3DSURFACE_DESC d;
    level->GetDesc(&d);
    EXPECT_EQ(d.Width, 2u);
    // The device stays while the texture lives.
    m_device->AddRef();
    EXPECT_GT(m_device->Release(), 1u);
    t->Release();
    EXPECT_GT(D3D9_LiveObjectCount(), 0) << "the level still holds the texture";
    level->Release();
    IDirect3DSwapChain9 *chain = nullptr;
    ASSERT_EQ(m_device->GetSwapChain(0, &chain), D3D_OK);
    IDirect3DDevice9 *owner = nullptr;
    chain->GetDevice(&owner);
    EXPECT_EQ(owner, m_device);
    owner->Release();
    chain->Release();
    // A texture bound at release goes away cleanly and unbinds itself.
    IDirect3DTexture9 *bound = MakeTexture(1, 1, {0xffffffff});
    m_device->SetTexture(0, bound);
    bound->Release();
    IDirect3DBaseTexture9 *now = reinterpret_cast<IDirect3DBaseTexture9 *>(1);
    m_device->GetTexture(0, &now);
    EXPECT_EQ(now, nullptr);
}

TEST_F(D3D9DeviceTest, LightingAndMaterialsOnTransformedVertices) {
    struct LVERTEX {
        float x, y, z, nx, ny, nz;
    };
    // A quad filling the view, facing the camera down +z.
    const LVERTEX v[4] = {
        {-1, 1, 0.5f, 0, 0, -1}, {1, 1, 0.5f, 0, 0, -1}, {-1, -1, 0.5f, 0, 0, -1}, {1, -1, 0.5f, 0, 0, -1}};
    m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    m_device->SetRenderState(D3DRS_LIGHTING, TRUE);
    m_device->SetRenderState(D3DRS_AMBIENT, 0xff202020);
    m_device->SetTexture(0, nullptr);
    m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    m_device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    D3DMATERIAL9 m = {};
    m.Diffuse = {1.0f, 0.5f, 0.25f, 1.0f};
    m.Ambient = {1, 1, 1, 1};
    m_device->SetMaterial(&m);
    D3DLIGHT9 l = {};
    l.Type = D3DLIGHT_DIRECTIONAL;
    l.Diffuse = {1, 1, 1, 1};
    // 60 degrees off the normal: N.L = 0.5.
    l.Direction = {0.8660254f, 0, 0.5f};
    ASSERT_EQ(m_device->SetLight(0, &l), D3D_OK);
    ASSERT_EQ(m_device->LightEnable(0, TRUE), D3D_OK);
    m_device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
    ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(LVERTEX)), D3D_OK);
    D3DCOLOR c = At(ReadBackBuffer(), 8, 6);
    // ambient 0x20 + diffuse x 0.5
    EXPECT_NEAR(Ch(c, 16), 0x20 + 128, 2);
    EXPECT_NEAR(Ch(c, 8), 0x20 + 64, 2);
    EXPECT_NEAR(Ch(c, 0), 0x20 + 32, 2);
    // Lights off: the vertex has no colour, so white.
    m_device->SetRenderState(D3DRS_LIGHTING, FALSE);
    ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(LVERTEX)), D3D_OK);
    EXPECT_EQ(At(ReadBackBuffer(), 8, 6), 0xffffffffu);
}

TEST_F(D3D9DeviceTest, ShadersAreGlslWithTheirConstantRegisters) {
    static const char vs[] = R"(
in vec4 POSITION;
in vec4 COLOR0;
out vec4 vColor;
void main() {
    gl_Position = vec4(POSITION.xy * DR_ConstF[2].xy, 0.5, 1.0);
    vColor = COLOR0;
}
)";
    static const char ps[] = R"(
in vec4 vColor;
layout(location = 0) out vec4 Out;
void main() { Out = DR_ConstI[1].x == 7 ? DR_ConstF[3] : vColor; }
)";
    IDirect3DVertexShader9 *v = nullptr;
    IDirect3DPixelShader9 *p = nullptr;
    ASSERT_EQ(m_device->CreateVertexShader(reinterpret_cast<const DWORD *>(vs), &v), D3D_OK);
    ASSERT_EQ(m_device->CreatePixelShader(reinterpret_cast<const DWORD *>(ps), &p), D3D_OK);
    static const char broken[] = "void main() { this is not GLSL }";
    IDirect3DPixelShader9 *bad = nullptr;
    EXPECT_EQ(m_device->CreatePixelShader(reinterpret_cast<const DWORD *>(broken), &bad), D3DERR_INVALIDCALL);
    EXPECT_EQ(bad, nullptr);
    struct CVERTEX {
        float x, y, z;
        D3DCOLOR c;
    };
    const CVERTEX quad[4] = {
        {-2, 2, 0, 0xffff0000}, {2, 2, 0, 0xffff0000}, {-2, -2, 0, 0xffff0000}, {2, -2, 0, 0xffff0000}};
    const float scale[4] = {0.25f, 0.25f, 0, 0}, colour[4] = {0, 0, 1, 1};
    const int seven[4] = {7, 0, 0, 0};
    m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    m_device->SetVertexShader(v);
    m_device->SetPixelShader(p);
    m_device->SetVertexShaderConstantF(2, scale, 1);
    m_device->SetPixelShaderConstantF(3, colour, 1);
    m_device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    Clear(0xff000000);
    ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(CVERTEX)), D3D_OK);
    std::vector<D3DCOLOR> px = ReadBackBuffer();
    EXPECT_EQ(At(px, 8, 6), 0xffff0000u);
    EXPECT_EQ(At(px, 0, 0), 0xff000000u) << "the constant halves the quad";
    m_device->SetPixelShaderConstantI(1, seven, 1);
    ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(CVERTEX)), D3D_OK);
    EXPECT_EQ(At(ReadBackBuffer(), 8, 6), 0xff0000ffu);
    EXPECT_EQ(m_device->SetVertexShaderConstantF(255, scale, 2), D3DERR_INVALIDCALL);
    m_device->SetVertexShader(nullptr);
    m_device->SetPixelShader(nullptr);
    v->Release();
    p->Release();
}

// A pair of texture coordinates reaches a pixel shader as (u, v, 0, 1), as
// any two-float input; with a texture transform it enters the matrix as
// (u, v, 1, 0), so that the matrix's third row moves it.
TEST_F(D3D9DeviceTest, TexturePairsReachThePixelStageAsTheirTransformMakesThem) {
    static const char ps[] = R"(
in vec4 DR_TEXCOORD0;
layout(location = 0) out vec4 Out;
void main() { Out = DR_ConstI[0].x == 1 ? vec4(DR_TEXCOORD0.xy, 0.0, 1.0) : vec4(DR_TEXCOORD0.zw, 0.0, 1.0); }
)";
    IDirect3DPixelShader9 *p = nullptr;
    ASSERT_EQ(m_device->CreatePixelShader(reinterpret_cast<const DWORD *>(ps), &p), D3D_OK);
    struct TVERTEX {
        float x, y, z, rhw;
        float u, v;
    };
    const float w = (float)m_width, h = (float)m_height;
    const TVERTEX quad[4] = {{-0.5f, -0.5f, 0, 1, 0.25f, 0.25f},
                             {w - 0.5f, -0.5f, 0, 1, 0.25f, 0.25f},
                             {-0.5f, h - 0.5f, 0, 1, 0.25f, 0.25f},
                             {w - 0.5f, h - 0.5f, 0, 1, 0.25f, 0.25f}};
    D3DMATRIX moved = {};
    moved._11 = moved._22 = moved._33 = moved._44 = 1.0f;
    moved._31 = 0.25f, moved._32 = 0.5f;
    m_device->SetTransform(D3DTS_TEXTURE0, &moved);
    m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    m_device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    m_device->SetPixelShader(p);
    struct Row {
        const char *Name;
        DWORD Flags;
        int ReadXY;
        int Red, Green; // of the components read
    };
    const Row rows[] = {
        {"untransformed: z and w", D3DTTFF_DISABLE, 0, 0, 255},
        {"untransformed: u and v", D3DTTFF_DISABLE, 1, 64, 64},
        {"transformed: the third row moves the pair", D3DTTFF_COUNT2, 1, 128, 191},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.Name);
        const int select[4] = {r.ReadXY, 0, 0, 0};
        m_device->SetPixelShaderConstantI(0, select, 1);
        m_device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, r.Flags);
        Clear(0xff000000);
        ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TVERTEX)), D3D_OK);
        const D3DCOLOR c = At(ReadBackBuffer(), 8, 6);
        EXPECT_NEAR(Ch(c, 16), r.Red, 1);
        EXPECT_NEAR(Ch(c, 8), r.Green, 1);
    }
    m_device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    m_device->SetPixelShader(nullptr);
    p->Release();
}

// Programs take constants only as they change: each must still see every
// register written since it last drew, however many writes and other
// programs' draws came between, and nothing from a refused write.
TEST_F(D3D9DeviceTest, EveryProgramSeesTheConstantsWrittenSinceItLastDrew) {
    static const char vs[] = R"(
in vec4 POSITION;
void main() { gl_Position = vec4(POSITION.xy, 0.5, 1.0); }
)";
    // One reads a low register, the other a high one, so that their arrays differ in size.
    static const char low[] = R"(
layout(location = 0) out vec4 Out;
void main() { Out = DR_ConstF[3]; }
)";
    static const char high[] = R"(
layout(location = 0) out vec4 Out;
void main() { Out = DR_ConstF[3] * DR_ConstF[40]; }
)";
    IDirect3DVertexShader9 *v = nullptr;
    IDirect3DPixelShader9 *shaders[2] = {};
    ASSERT_EQ(m_device->CreateVertexShader(reinterpret_cast<const DWORD *>(vs), &v), D3D_OK);
    ASSERT_EQ(m_device->CreatePixelShader(reinterpret_cast<const DWORD *>(low), &shaders[0]), D3D_OK);
    ASSERT_EQ(m_device->CreatePixelShader(reinterpret_cast<const DWORD *>(high), &shaders[1]), D3D_OK);
    struct PVERTEX {
        float x, y, z;
    };
    const PVERTEX quad[4] = {{-1, 1, 0}, {1, 1, 0}, {-1, -1, 0}, {1, -1, 0}};
    m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    m_device->SetVertexShader(v);
    m_device->SetFVF(D3DFVF_XYZ);
    const float red[4] = {1, 0, 0, 1}, blue[4] = {0, 0, 1, 1}, white[4] = {1, 1, 1, 1},
                half[4] = {0.5f, 0.5f, 0.5f, 1};
    const float gray[8] = {0, 0, 0, 0, 0.5f, 0.5f, 0.5f, 1}; // registers 2 and 3
    struct STEP {
        int Register, Count; // a write before the draw (Count 0: none)
        const float *Values;
        int Shader;
        D3DCOLOR Expected;
        const char *What;
    } steps[] = {
        {3, 1, red, 0, 0xffff0000u, "the first draw takes what was written before it"},
        {40, 1, white, 1, 0xffff0000u, "a program's first draw takes every register"},
        {3, 1, blue, 1, 0xff0000ffu, "a write between two draws of one program"},
        {0, 0, nullptr, 0, 0xff0000ffu, "a write another program drew after"},
        {40, 1, half, 0, 0xff0000ffu, "a register beyond the program's own"},
        {0, 0, nullptr, 1, 0xff000080u, "the same register again"},
        {2, 2, gray, 0, 0xff808080u, "the last of a write of two registers"},
        {255, 2, red, 0, 0xff808080u, "a refused write changes nothing"},
        {0, 0, nullptr, 1, 0xff404040u, "writes made while the other program drew"},
    };
    for (const STEP &step : steps) {
        if (step.Count) {
            const HRESULT expected = step.Register + step.Count > 224 ? D3DERR_INVALIDCALL : D3D_OK;
            ASSERT_EQ(m_device->SetPixelShaderConstantF(step.Register, step.Values, step.Count), expected);
        }
        m_device->SetPixelShader(shaders[step.Shader]);
        Clear(0xff000000);
        ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(PVERTEX)), D3D_OK);
        const D3DCOLOR got = At(ReadBackBuffer(), 8, 6);
        // 0.5 and 0.25 land on 127-128 and 63-64 depending on rounding.
        for (int shift : {0, 8, 16})
            EXPECT_NEAR(Ch(got, shift), Ch(step.Expected, shift), 1) << step.What;
    }
    m_device->SetVertexShader(nullptr);
    m_device->SetPixelShader(nullptr);
    v->Release();
    for (IDirect3DPixelShader9 *p : shaders)
        p->Release();
}

TEST_F(D3D9DeviceTest, CompressedTexturesUploadWholeBlocks) {
    if (m_d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_DXT1) !=
        D3D_OK)
        GTEST_SKIP() << "no S3TC on this driver";
    // 8 x 8 texels: four DXT1 blocks, each one solid colour (both end points equal, indices 0).
    const uint16_t colours[4] = {0xf800, 0x07e0, 0x001f, 0xffff};
    IDirect3DTexture9 *t = nullptr;
    ASSERT_EQ(m_device->CreateTexture(8, 8, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
    EXPECT_EQ(lr.Pitch, 16) << "a row of blocks";
    for (int b = 0; b < 4; b++) {
        uint8_t *block = static_cast<uint8_t *>(lr.pBits) + (b / 2) * lr.Pitch + (b % 2) * 8;
        block[0] = block[2] = (uint8_t)(colours[b] & 0xff);
        block[1] = block[3] = (uint8_t)(colours[b] >> 8);
        std::memset(block + 4, 0, 4);
    }
    ASSERT_EQ(t->UnlockRect(0), D3D_OK);
    const RECT unaligned = {1, 0, 4, 4};
    EXPECT_EQ(t->LockRect(0, &lr, &unaligned, 0), D3DERR_INVALIDCALL) << "blocks lock on 4-texel bounds";
    PlainState();
    m_device->SetTexture(0, t);
    m_device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    Draw(Quad(0, 0, 8, 8, 0xffffffff));
    std::vector<D3DCOLOR> p = ReadBackBuffer();
    EXPECT_EQ(At(p, 1, 1), 0xffff0000u);
    EXPECT_EQ(At(p, 6, 1), 0xff00ff00u);
    EXPECT_EQ(At(p, 1, 6), 0xff0000ffu);
    EXPECT_EQ(At(p, 6, 6), 0xffffffffu);
    t->Release();
}

// A copy between two images of one format and size moves every texel of the
// rectangle to its place, channels and alpha as they are, whichever way each
// image is laid out (the back buffer keeps the window's channel order).
TEST_F(D3D9DeviceTest, SameSizeStretchRectCopiesEveryTexelToItsPlace) {
    ASSERT_EQ(m_device->EndScene(), D3D_OK); // no copies inside a scene
    IDirect3DSurface9 *backBuffer = nullptr;
    ASSERT_EQ(m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer), D3D_OK);
    IDirect3DSurface9 *x8 = nullptr;
    ASSERT_EQ(m_device->CreateRenderTarget(m_width, m_height, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE,
                                           &x8, nullptr),
              D3D_OK);
    // Two render-target textures and a texture only drawn with.
    IDirect3DTexture9 *a8[3] = {};
    IDirect3DSurface9 *a8Level[3] = {};
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(m_device->CreateTexture(m_width, m_height, 1, i < 2 ? D3DUSAGE_RENDERTARGET : 0,
                                          D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &a8[i], nullptr),
                  D3D_OK);
        ASSERT_EQ(a8[i]->GetSurfaceLevel(0, &a8Level[i]), D3D_OK);
    }
    auto pattern = [](LONG x, LONG y) -> D3DCOLOR {
        return (0x40u + x * 8 + y) << 24 | (x * 16) << 16 | (y * 20) << 8 | ((x ^ y) * 9);
    };
    struct CASE {
        const char *what;
        IDirect3DSurface9 *from, *to;
        RECT source;
        POINT at;
        DWORD keep; // the channels the destination keeps
    } cases[] = {
        {"back buffer to target", backBuffer, x8, {2, 1, 10, 7}, {5, 3}, 0xffffff},
        {"target to back buffer", x8, backBuffer, {0, 0, 16, 12}, {0, 0}, 0xffffff},
        {"texture level to texture level", a8Level[0], a8Level[1], {9, 4, 16, 12}, {0, 2}, 0xffffffff},
        {"drawn texture to target texture", a8Level[2], a8Level[0], {1, 1, 15, 11}, {1, 0}, 0xffffffff},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.what);
        // A source whose every texel differs; a destination of one colour.
        IDirect3DSurface9 *memory = nullptr;
        D3DSURFACE_DESC desc;
        c.from->GetDesc(&desc);
        ASSERT_EQ(m_device->CreateOffscreenPlainSurface(m_width, m_height, desc.Format, D3DPOOL_SYSTEMMEM,
                                                        &memory, nullptr),
                  D3D_OK);
        D3DLOCKED_RECT lr;
        ASSERT_EQ(memory->LockRect(&lr, nullptr, 0), D3D_OK);
        for (UINT y = 0; y < m_height; y++)
            for (UINT x = 0; x < m_width; x++)
                reinterpret_cast<DWORD *>(static_cast<uint8_t *>(lr.pBits) + y * lr.Pitch)[x] = pattern(x, y);
        memory->UnlockRect();
        ASSERT_EQ(m_device->UpdateSurface(memory, nullptr, c.from, nullptr), D3D_OK);
        memory->Release();
        ASSERT_EQ(m_device->ColorFill(c.to, nullptr, 0x20304050), D3D_OK);
        const RECT dest = {c.at.x, c.at.y, c.at.x + c.source.right - c.source.left,
                           c.at.y + c.source.bottom - c.source.top};
        ASSERT_EQ(m_device->StretchRect(c.from, &c.source, c.to, &dest, D3DTEXF_NONE), D3D_OK);
        const std::vector<D3DCOLOR> copied = Read(c.to);
        int wrong = 0;
        for (LONG y = 0; y < (LONG)m_height; y++)
            for (LONG x = 0; x < (LONG)m_width; x++) {
                const bool inside = x >= dest.left && x < dest.right && y >= dest.top && y < dest.bottom;
                const D3DCOLOR want =
                    inside ? pattern(x - dest.left + c.source.left, y - dest.top + c.source.top) : 0x20304050;
                if (((copied[y * m_width + x] ^ want) & c.keep) != 0 && wrong++ < 3)
                    ADD_FAILURE() << "at " << x << "," << y << std::hex << ": " << copied[y * m_width + x]
                                  << " for " << want;
            }
        EXPECT_EQ(wrong, 0);
    }
    for (int i = 0; i < 3; i++) {
        a8Level[i]->Release();
        a8[i]->Release();
    }
    x8->Release();
    backBuffer->Release();
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
}

} // namespace

// Vertices given with each draw go through a ring of a few megabytes: draws
// that go round it several times in one scene, and one larger than the ring,
// each keep their own vertices.
TEST_F(D3D9DeviceTest, DrawsWithTheirOwnVerticesKeepThemAcrossTheStreamRing) {
    PlainState();
    Clear(0xff000000);
    // Each draw is mostly zero-area triangles with one pixel's quad at its end,
    // so a draw reading another's vertices paints the wrong pixel or colour.
    auto pixelDraw = [&](UINT i, size_t padding) {
        std::vector<TLVERTEX> v(padding * 3, TLVERTEX{0, 0, 0, 1, 0xffffffff, 0, 0});
        const float x = (float)(i % m_width), y = (float)(i / m_width);
        std::vector<TLVERTEX> q = Quad(x, y, x + 1, y + 1, 0xff000000u | (i * 0x10203u + 0x40));
        v.insert(v.end(), q.begin(), q.end());
        return v;
    };
    const UINT draws = m_width * m_height;
    for (UINT i = 0; i < draws; i++) {
        // About 12 MB in all, and draw 100 alone 6 MB.
        Draw(pixelDraw(i, i == 100 ? 75000 : 800));
    }
    std::vector<D3DCOLOR> p = ReadBackBuffer();
    int wrong = 0;
    for (UINT i = 0; i < draws; i++)
        wrong += At(p, i % m_width, i / m_width) != (0xff000000u | (i * 0x10203u + 0x40));
    EXPECT_EQ(wrong, 0);
}
