// Every DXGI format of the stand-in: what CheckFormatSupport claims holds,
// texels survive an upload and a read-back unchanged, and the formats with
// special reading rules (X8, BC) sample as Direct3D samples them. Also the
// layouts beyond plain 2D: volume and cube textures.
#include <thread>

#include "gpu_fixture.h"

namespace {

// One row per format. unitBytes is the size of a texel, or of a 4x4 block when compressed is set.
struct FORMAT_CASE {
    DXGI_FORMAT format;
    UINT unitBytes; // per texel, or per 4x4 block
    // BYTES keeps the plain byte pattern. FLOAT32 and HALF overwrite it with ordinary finite
    // numbers of that width, so each uploaded value is a real float rather than whatever the bytes
    // spell.
    enum { BYTES, FLOAT32, HALF } fill;
    bool compressed;
};

// Block sizes follow the BC formats: 8 bytes per 4x4 block for BC1, 16 for BC2 and BC3.
const FORMAT_CASE FORMATS[] = {
    {DXGI_FORMAT_R32G32B32A32_FLOAT, 16, FORMAT_CASE::FLOAT32, false},
    {DXGI_FORMAT_R32G32B32_FLOAT, 12, FORMAT_CASE::FLOAT32, false},
    {DXGI_FORMAT_R16G16B16A16_FLOAT, 8, FORMAT_CASE::HALF, false},
    {DXGI_FORMAT_R16G16B16A16_UNORM, 8, FORMAT_CASE::BYTES, false},
    {DXGI_FORMAT_R32G32_FLOAT, 8, FORMAT_CASE::FLOAT32, false},
    {DXGI_FORMAT_R8G8B8A8_UNORM, 4, FORMAT_CASE::BYTES, false},
    {DXGI_FORMAT_R8G8B8A8_UINT, 4, FORMAT_CASE::BYTES, false},
    {DXGI_FORMAT_R16G16_FLOAT, 4, FORMAT_CASE::HALF, false},
    {DXGI_FORMAT_R16G16_UNORM, 4, FORMAT_CASE::BYTES, false},
    {DXGI_FORMAT_R32_FLOAT, 4, FORMAT_CASE::FLOAT32, false},
    {DXGI_FORMAT_R32_UINT, 4, FORMAT_CASE::BYTES, false},
    {DXGI_FORMAT_R8G8_UNORM, 2, FORMAT_CASE::BYTES, false},
    {DXGI_FORMAT_R16_FLOAT, 2, FORMAT_CASE::HALF, false},
    {DXGI_FORMAT_R16_UNORM, 2, FORMAT_CASE::BYTES, false},
    {DXGI_FORMAT_R16_UINT, 2, FORMAT_CASE::BYTES, false},
    {DXGI_FORMAT_R8_UNORM, 1, FORMAT_CASE::BYTES, false},
    {DXGI_FORMAT_B5G6R5_UNORM, 2, FORMAT_CASE::BYTES, false},
    {DXGI_FORMAT_B8G8R8A8_UNORM, 4, FORMAT_CASE::BYTES, false},
    {DXGI_FORMAT_B8G8R8X8_UNORM, 4, FORMAT_CASE::BYTES, false},
    {DXGI_FORMAT_BC1_UNORM, 8, FORMAT_CASE::BYTES, true},
    {DXGI_FORMAT_BC2_UNORM, 16, FORMAT_CASE::BYTES, true},
    {DXGI_FORMAT_BC3_UNORM, 16, FORMAT_CASE::BYTES, true},
};

class Formats : public GpuTest, public ::testing::WithParamInterface<FORMAT_CASE> {};

// What CheckFormatSupport reports decides the path. Without TEXTURE2D support, creation must be
// refused; with it, texels must come back byte for byte. The RENDER_TARGET bit must match whether
// a render-target texture can be made.
TEST_P(Formats, SupportClaimsHoldAndTexelsRoundTrip) {
    const FORMAT_CASE &c = GetParam();
    UINT support = 0;
    HRESULT hr = m_device->CheckFormatSupport(c.format, &support);
    const UINT w = 8, h = 8;
    // One level, one slice, single-sampled. The same description is reused below with the
    // render-target bind added.
    D3D11_TEXTURE2D_DESC td = {w, h, 1, 1, c.format, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE,
                               0, 0};
    ID3D11Texture2D *texture = nullptr;
    if (!(support & D3D11_FORMAT_SUPPORT_TEXTURE2D)) {
        // Only the block formats may be missing (no S3TC): then they are refused.
        EXPECT_TRUE(c.compressed) << c.format;
        EXPECT_EQ(hr, E_FAIL);
        EXPECT_EQ(m_device->CreateTexture2D(&td, nullptr, &texture), E_INVALIDARG);
        return;
    }
    ASSERT_EQ(hr, S_OK);
    // Compressed formats count pitch and rows in blocks. R8G8B8A8 gives 8 x 4 = 32 bytes over 8
    // rows, 256 in all; BC1 gives 2 x 8 = 16 bytes over 2 rows, 32 in all; BC3 gives 32 bytes over
    // 2 rows.
    const UINT pitch = (c.compressed ? w / 4 : w) * c.unitBytes, rows = c.compressed ? h / 4 : h;
    std::vector<uint8_t> data(pitch * rows);
    // Byte i holds i*7+3 modulo 256, so neighbouring bytes differ and a swapped or shifted byte
    // shows in the compare.
    for (size_t i = 0; i < data.size(); i++)
        data[i] = (uint8_t)(i * 7 + 3);
    // The floats run from -3 in steps of 1/8: element 0 is -3 and element 24 is 0.
    if (c.fill == FORMAT_CASE::FLOAT32)
        for (size_t i = 0; i < data.size() / 4; i++)
            ((float *)data.data())[i] = (float)i / 8.0f - 3.0f;
    // Halves start at 0x3000 and step by 5. The widest case has 256 halves, and the last is 0x3000
    // + 1275 = 0x34FB, still a normal positive value.
    if (c.fill == FORMAT_CASE::HALF)
        for (size_t i = 0; i < data.size() / 2; i++)
            ((uint16_t *)data.data())[i] = (uint16_t)(0x3000 + i * 5);
    texture = MakeTexture(w, h, c.format, data.data(), pitch);
    ASSERT_NE(texture, nullptr);
    UINT readPitch = 0;
    std::vector<uint8_t> got = ReadBack(texture, &readPitch);
    // The compare below walks both arrays as one flat run, which holds only if staging rows carry
    // no padding.
    ASSERT_EQ(readPitch, pitch) << "staging rows are packed";
    // ReadBack returns the whole level's DepthPitch bytes, so this line also checks the level's
    // size.
    ASSERT_EQ(got.size(), data.size()) << c.format;
    for (size_t i = 0; i < data.size(); i++)
        ASSERT_EQ(got[i], data[i]) << "format " << c.format << " byte " << i;
    texture->Release();

    // A render-target claim must be backed by a texture and a view that can actually be made.
    // Without the claim, the same description must be refused.
    if (support & D3D11_FORMAT_SUPPORT_RENDER_TARGET) {
        td.BindFlags |= D3D11_BIND_RENDER_TARGET;
        ASSERT_EQ(m_device->CreateTexture2D(&td, nullptr, &texture), S_OK) << c.format;
        ID3D11RenderTargetView *rtv = nullptr;
        EXPECT_EQ(m_device->CreateRenderTargetView(texture, nullptr, &rtv), S_OK) << c.format;
        SafeRelease(rtv);
        texture->Release();
    } else {
        td.BindFlags |= D3D11_BIND_RENDER_TARGET;
        EXPECT_EQ(m_device->CreateTexture2D(&td, nullptr, &texture), E_INVALIDARG) << c.format;
    }
}

// Each instance is named by its numeric DXGI_FORMAT value, which differs for every row.
INSTANTIATE_TEST_SUITE_P(GpuTest, Formats, ::testing::ValuesIn(FORMATS),
                         [](const ::testing::TestParamInfo<FORMAT_CASE> &info) {
                             return "Format" + std::to_string((int)info.param.format);
                         });

// An 8x4 target: the X8 quad fills pixels 0-3 and the BC1 quad fills pixels 4-7.
TEST_F(GpuTest, X8AndBlockFormatsSampleAsDirect3DReadsThem) {
    MakeTarget(8, 4);
    Clear(0, 0, 0, 0);
    const D3D11_SAMPLER_DESC sd = GpuKit_PointClampSampler();
    ID3D11SamplerState *point = nullptr;
    ASSERT_EQ(m_device->CreateSamplerState(&sd, &point), S_OK);
    // B8G8R8X8 with X = 0 still reads alpha 1.
    const uint8_t bgrx[4 * 4 * 4] = {10, 20, 30, 0};
    // Only the first texel is set and the rest are zero. Each row is 4 texels of 4 bytes, so the
    // pitch is 16.
    ID3D11Texture2D *x8 = MakeTexture(4, 4, DXGI_FORMAT_B8G8R8X8_UNORM, bgrx, 16);
    ID3D11ShaderResourceView *x8View = nullptr;
    ASSERT_EQ(m_device->CreateShaderResourceView(x8, nullptr, &x8View), S_OK);
    UseTexture(x8View, point);
    // Four pixels spread over u, v 0 to 0.25 of a 4-texel texture put every pixel centre in texel
    // (0,0). Pixel 0 sits at u = 0.03125, which is texel position 0.125.
    DrawVertices(QuadVertices(0, 0, 4, 4, {255, 255, 255, 255}, 0, 0, 0.25f, 0.25f),
                 D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    // Bytes 10, 20, 30 are blue, green and red, so the pixel reads red 30, green 20, blue 10, and
    // alpha 255 although X was 0.
    EXPECT_EQ(At(ReadTarget(), 0, 0), (RGBA{30, 20, 10, 255}));
    UINT support = 0;
    if (m_device->CheckFormatSupport(DXGI_FORMAT_BC1_UNORM, &support) == S_OK) {
        // One BC1 block: colour 0 pure red (5:6:5), colour 1 pure blue, every index 1.
        uint8_t block[8 * 4] = {0x00, 0xF8, 0x1F, 0x00, 0x55, 0x55, 0x55, 0x55};
        // An 8x8 BC1 texture has 2x2 blocks, and the other three copy the first.
        for (int b = 1; b < 4; b++)
            std::memcpy(block + b * 8, block, 8);
        // Pitch 16 is one row of blocks: two 8-byte blocks.
        ID3D11Texture2D *bc = MakeTexture(8, 8, DXGI_FORMAT_BC1_UNORM, block, 16);
        ID3D11ShaderResourceView *bcView = nullptr;
        ASSERT_EQ(m_device->CreateShaderResourceView(bc, nullptr, &bcView), S_OK);
        UseTexture(bcView, point);
        // The default u, v of 0 to 1 cover the whole texture, and every block decodes alike.
        DrawVertices(QuadVertices(4, 0, 8, 4, {255, 255, 255, 255}), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        // Index 1 picks colour 1 in every texel, so the pixel is pure, opaque blue.
        EXPECT_EQ(At(ReadTarget(), 5, 1), (RGBA{0, 0, 255, 255}));
        bcView->Release();
        bc->Release();
    }
    x8View->Release();
    x8->Release();
    point->Release();
}

// The engine's colour-lookup volume: one UpdateSubresource of the whole box
// with a row and a slice pitch.
TEST_F(GpuTest, VolumeTexturesTakeRowAndSlicePitches) {
    // 4 wide, 3 high and 2 deep, one RGBA8 level: 16 bytes a row and 48 a slice when packed.
    D3D11_TEXTURE3D_DESC vd = {
        4, 3, 2, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
    ID3D11Texture3D *volume = nullptr;
    ASSERT_EQ(m_device->CreateTexture3D(&vd, nullptr, &volume), S_OK);
    ID3D11ShaderResourceView *view = nullptr;
    ASSERT_EQ(m_device->CreateShaderResourceView(volume, nullptr, &view), S_OK);
    D3D11_SHADER_RESOURCE_VIEW_DESC got;
    view->GetDesc(&got);
    EXPECT_EQ(got.ViewDimension, D3D11_SRV_DIMENSION_TEXTURE3D);
    // The source pitches are padded: 20 = 16 texel bytes + 4, and 70 = 3 rows of 20 + 10. The
    // padding holds 0xEE, so a device that ignored either pitch would read 0xEE into a texel.
    const UINT rowPitch = 20, slicePitch = 70;
    std::vector<uint8_t> src(slicePitch * 2, 0xEE);
    for (UINT z = 0; z < 2; z++)
        for (UINT y = 0; y < 3; y++)
            for (UINT x = 0; x < 4; x++) {
                // Each texel stores its own x, y and z, so a misplaced texel shows where it came
                // from.
                uint8_t *p = &src[z * slicePitch + y * rowPitch + x * 4];
                p[0] = (uint8_t)x, p[1] = (uint8_t)y, p[2] = (uint8_t)z, p[3] = 255;
            }
    m_context->UpdateSubresource(volume, 0, nullptr, src.data(), rowPitch, slicePitch);
    vd.Usage = D3D11_USAGE_STAGING;
    vd.BindFlags = 0;
    vd.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ID3D11Texture3D *staging = nullptr;
    ASSERT_EQ(m_device->CreateTexture3D(&vd, nullptr, &staging), S_OK);
    m_context->CopyResource(staging, volume);
    D3D11_MAPPED_SUBRESOURCE m;
    ASSERT_EQ(m_context->Map(staging, 0, D3D11_MAP_READ, 0, &m), S_OK);
    // Mapped read-back is packed: 4 texels x 4 bytes = 16 per row, and 16 x 3 rows = 48 per slice.
    EXPECT_EQ(m.RowPitch, 16u);
    EXPECT_EQ(m.DepthPitch, 48u);
    for (UINT z = 0; z < 2; z++)
        for (UINT y = 0; y < 3; y++)
            for (UINT x = 0; x < 4; x++) {
                const uint8_t *p = (const uint8_t *)m.pData + z * m.DepthPitch + y * m.RowPitch + x * 4;
                ASSERT_EQ((RGBA{p[0], p[1], p[2], p[3]}), (RGBA{(uint8_t)x, (uint8_t)y, (uint8_t)z, 255}));
            }
    staging->Release();
    view->Release();
    volume->Release();
}

// Cube graphs draw into one face through an array render-target view.
TEST_F(GpuTest, CubeFacesAreSeparateRenderTargets) {
    D3D11_TEXTURE2D_DESC cd = {4,
                               4,
                               1,
                               6,
                               DXGI_FORMAT_R8G8B8A8_UNORM,
                               {1, 0},
                               D3D11_USAGE_DEFAULT,
                               D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET,
                               0,
                               D3D11_RESOURCE_MISC_TEXTURECUBE};
    ID3D11Texture2D *cube = nullptr;
    ASSERT_EQ(m_device->CreateTexture2D(&cd, nullptr, &cube), S_OK);
    const float colours[6][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1},
                                 {1, 1, 0, 1}, {0, 1, 1, 1}, {1, 0, 1, 1}};
    // Each face gets its own view (mip 0, first slice face, one slice), so clearing through it
    // must touch that face only.
    for (UINT face = 0; face < 6; face++) {
        D3D11_RENDER_TARGET_VIEW_DESC rd = {};
        rd.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        rd.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DARRAY;
        rd.Texture2DArray = {0, face, 1};
        ID3D11RenderTargetView *rtv = nullptr;
        ASSERT_EQ(m_device->CreateRenderTargetView(cube, &rd, &rtv), S_OK);
        m_context->ClearRenderTargetView(rtv, colours[face]);
        rtv->Release();
    }
    cd.Usage = D3D11_USAGE_STAGING;
    cd.BindFlags = 0;
    cd.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    cd.MiscFlags = 0;
    ID3D11Texture2D *staging = nullptr;
    ASSERT_EQ(m_device->CreateTexture2D(&cd, nullptr, &staging), S_OK);
    m_context->CopyResource(staging, cube);
    for (UINT face = 0; face < 6; face++) {
        D3D11_MAPPED_SUBRESOURCE m;
        // With one mip level, the subresource index equals the slice index, so face selects the
        // face.
        ASSERT_EQ(m_context->Map(staging, face, D3D11_MAP_READ, 0, &m), S_OK);
        // Pixel (3,3) is row 3, at byte 12 = 3 texels of 4 bytes.
        const uint8_t *p = (const uint8_t *)m.pData + m.RowPitch * 3 + 12;
        EXPECT_EQ((RGBA{p[0], p[1], p[2], p[3]}),
                  (RGBA{(uint8_t)(colours[face][0] * 255), (uint8_t)(colours[face][1] * 255),
                        (uint8_t)(colours[face][2] * 255), 255}))
            << "face " << face;
        m_context->Unmap(staging, face);
    }
    staging->Release();
    cube->Release();
}

TEST_F(GpuTest, DeviceCallsOffTheMainThreadEndTheProcess) {
    // The threadsafe style runs the statement in a freshly started copy of the test binary rather
    // than in a fork of this process, which already runs other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            std::thread worker([&] {
                // Any device call will do, and creating a constant buffer is used here.
                D3D11_BUFFER_DESC bd = {16, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
                ID3D11Buffer *b = nullptr;
                m_device->CreateBuffer(&bd, nullptr, &b);
            });
            worker.join();
        },
        "off the main thread");
}

} // namespace
