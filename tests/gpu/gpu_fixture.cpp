/*
 * Holds one device and the shared drawing state for each GPU test. SetUp creates the device
 * through GpuKit, then builds the shared shaders, input layout, vertex buffer, a constant buffer
 * for the target size and a no-cull state. A test calls MakeTarget before drawing; it creates the
 * target and binds everything, and DrawVertices, UseTexture and Clear then act on that bound
 * state. ReadBack copies a texture into a mapped staging copy, and ReadTarget turns that copy into
 * pixels. TearDown releases everything and fails the test if the device outlives it, so any object
 * a test leaks shows up there.
 */
#include "gpu_fixture.h"

#include <SDL.h>

// A failed ASSERT here ends SetUp early and the test body is skipped, but TearDown still runs, so
// TearDown has to cope with members left null.
void GpuTest::SetUp() {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    GPUKIT_DEVICE kit;
    ASSERT_EQ(GpuKit_CreateDevice(&kit), S_OK) << "no Direct3D 11 device (no OpenGL 4.5 context here?)";
    m_d3d11 = kit.D3D11;
    m_device = kit.Device;
    m_context = kit.Context;
    m_level = kit.Level;
    ASSERT_EQ(m_device->CreateVertexShader(GPUKIT_VS, GPUKIT_VS_SIZE, nullptr, &m_vs), S_OK);
    ASSERT_EQ(m_device->CreatePixelShader(GPUKIT_PS_COLOR, GPUKIT_PS_COLOR_SIZE, nullptr, &m_psColor), S_OK);
    ASSERT_EQ(m_device->CreatePixelShader(GPUKIT_PS_TEXTURE, GPUKIT_PS_TEXTURE_SIZE, nullptr, &m_psTexture),
              S_OK);
    ASSERT_EQ(m_device->CreateInputLayout(GPUKIT_VERTEX_ELEMENTS, 3, GPUKIT_VS, GPUKIT_VS_SIZE, &m_layout),
              S_OK);
    D3D11_BUFFER_DESC bd = {65536, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
    ASSERT_EQ(m_device->CreateBuffer(&bd, nullptr, &m_vb), S_OK);
    // Four floats, which MakeTarget fills with width, height, 0, 0 for the vertex shader in slot
    // 0.
    D3D11_BUFFER_DESC cd = {16, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
    ASSERT_EQ(m_device->CreateBuffer(&cd, nullptr, &m_screen), S_OK);
    const D3D11_RASTERIZER_DESC rd = GpuKit_NoCullRasterizer();
    ASSERT_EQ(m_device->CreateRasterizerState(&rd, &m_noCull), S_OK);
}

// ClearState comes first so the context drops the references its bindings hold. Views go before
// their textures and the context before the device, which leaves the device released last.
void GpuTest::TearDown() {
    if (m_context) m_context->ClearState();
    SafeRelease(m_noCull);
    SafeRelease(m_screen);
    SafeRelease(m_vb);
    SafeRelease(m_layout);
    SafeRelease(m_psTexture);
    SafeRelease(m_psColor);
    SafeRelease(m_vs);
    SafeRelease(m_rtv);
    SafeRelease(m_target);
    SafeRelease(m_context);
    if (m_device) {
        // Release returns the remaining count, and anything above zero means an object a test made
        // still holds the device.
        EXPECT_EQ(m_device->Release(), 0u) << "something still holds the device";
    }
    m_device = nullptr;
    if (m_d3d11) FreeLibrary(m_d3d11);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// Replaces any earlier target and binds the colour pixel shader again, so textured drawing must be
// chosen again with UseTexture.
void GpuTest::MakeTarget(UINT width, UINT height, DXGI_FORMAT format) {
    SafeRelease(m_rtv);
    SafeRelease(m_target);
    m_width = width;
    m_height = height;
    D3D11_TEXTURE2D_DESC td = {width,
                               height,
                               1,
                               1,
                               format,
                               {1, 0},
                               D3D11_USAGE_DEFAULT,
                               D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE,
                               0,
                               0};
    ASSERT_EQ(m_device->CreateTexture2D(&td, nullptr, &m_target), S_OK);
    ASSERT_EQ(m_device->CreateRenderTargetView(m_target, nullptr, &m_rtv), S_OK);
    m_context->OMSetRenderTargets(1, &m_rtv, nullptr);
    D3D11_VIEWPORT vp = {0, 0, (float)width, (float)height, 0, 1};
    m_context->RSSetViewports(1, &vp);
    // The tests give vertex positions in target pixels, and the vertex shader reads the target
    // size from this buffer.
    float size[4] = {(float)width, (float)height, 0, 0};
    m_context->UpdateSubresource(m_screen, 0, nullptr, size, 0, 0);
    m_context->VSSetConstantBuffers(0, 1, &m_screen);
    m_context->VSSetShader(m_vs, nullptr, 0);
    m_context->PSSetShader(m_psColor, nullptr, 0);
    m_context->IASetInputLayout(m_layout);
    UINT stride = sizeof(TEST_VERTEX), offset = 0;
    m_context->IASetVertexBuffers(0, 1, &m_vb, &stride, &offset);
}

// The box limits the upload to the bytes in v. Drawing always starts at vertex 0, so each call
// overwrites the vertices of the previous one.
void GpuTest::DrawVertices(const std::vector<TEST_VERTEX> &v, D3D11_PRIMITIVE_TOPOLOGY topology) {
    ASSERT_LE(v.size() * sizeof(TEST_VERTEX), 65536u);
    D3D11_BOX box = {0, 0, 0, (UINT)(v.size() * sizeof(TEST_VERTEX)), 1, 1};
    m_context->UpdateSubresource(m_vb, 0, &box, v.data(), 0, 0);
    m_context->IASetPrimitiveTopology(topology);
    m_context->Draw((UINT)v.size(), 0);
}

void GpuTest::UseTexture(ID3D11ShaderResourceView *srv, ID3D11SamplerState *sampler) {
    m_context->PSSetShader(m_psTexture, nullptr, 0);
    m_context->PSSetShaderResources(0, 1, &srv);
    m_context->PSSetSamplers(0, 1, &sampler);
}

void GpuTest::UseColorOnly() {
    m_context->PSSetShader(m_psColor, nullptr, 0);
}

// Makes a staging texture of the same size and format with one level and one slice, copies into
// it, maps subresource 0 and returns DepthPitch bytes.
std::vector<uint8_t> GpuTest::ReadBack(ID3D11Texture2D *texture, UINT *rowPitch) {
    D3D11_TEXTURE2D_DESC td;
    texture->GetDesc(&td);
    td.MipLevels = 1;
    td.ArraySize = 1;
    td.Usage = D3D11_USAGE_STAGING;
    td.BindFlags = 0;
    td.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    td.MiscFlags = 0;
    ID3D11Texture2D *staging = nullptr;
    EXPECT_EQ(m_device->CreateTexture2D(&td, nullptr, &staging), S_OK);
    // If the staging texture cannot be made, the result is empty and *rowPitch keeps its old
    // value.
    if (!staging) return {};
    m_context->CopyResource(staging, texture);
    D3D11_MAPPED_SUBRESOURCE mapped = {};
    EXPECT_EQ(m_context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    // DepthPitch: the whole level, whatever its rows are (texels or 4x4 blocks).
    std::vector<uint8_t> bytes((const uint8_t *)mapped.pData,
                               (const uint8_t *)mapped.pData + mapped.DepthPitch);
    *rowPitch = mapped.RowPitch;
    staging->Release(); // still mapped, as the engine leaves it: release frees the mapping
    return bytes;
}

// Reads 4 bytes per pixel at the mapped pitch, so it only suits 4-byte formats. B8G8R8A8 is
// swapped into RGBA order, and every other format is read as R, G, B, A bytes.
std::vector<RGBA> GpuTest::ReadTarget() {
    UINT pitch = 0;
    std::vector<uint8_t> bytes = ReadBack(m_target, &pitch);
    std::vector<RGBA> pixels(m_width * m_height);
    D3D11_TEXTURE2D_DESC td;
    m_target->GetDesc(&td);
    bool bgra = td.Format == DXGI_FORMAT_B8G8R8A8_UNORM;
    for (UINT y = 0; y < m_height; y++) {
        for (UINT x = 0; x < m_width; x++) {
            const uint8_t *p = bytes.data() + y * pitch + x * 4;
            pixels[y * m_width + x] = bgra ? RGBA{p[2], p[1], p[0], p[3]} : RGBA{p[0], p[1], p[2], p[3]};
        }
    }
    return pixels;
}

void GpuTest::Clear(float r, float g, float b, float a) {
    const float c[4] = {r, g, b, a};
    m_context->ClearRenderTargetView(m_rtv, c);
}

// Only the colour factors and the operation vary. Alpha is always ONE, ZERO, ADD, so the alpha
// written is the source's.
ID3D11BlendState *GpuTest::MakeBlend(D3D11_BLEND src, D3D11_BLEND dst, D3D11_BLEND_OP op) {
    D3D11_BLEND_DESC bd = {};
    bd.RenderTarget[0] = {TRUE,
                          src,
                          dst,
                          op,
                          D3D11_BLEND_ONE,
                          D3D11_BLEND_ZERO,
                          D3D11_BLEND_OP_ADD,
                          D3D11_COLOR_WRITE_ENABLE_ALL};
    ID3D11BlendState *state = nullptr;
    EXPECT_EQ(m_device->CreateBlendState(&bd, &state), S_OK);
    return state;
}

// pitch matters only when pixels is given; with null pixels the texture is created without initial
// data.
ID3D11Texture2D *GpuTest::MakeTexture(UINT w, UINT h, DXGI_FORMAT format, const void *pixels, UINT pitch,
                                      UINT bind) {
    D3D11_TEXTURE2D_DESC td = {w, h, 1, 1, format, {1, 0}, D3D11_USAGE_DEFAULT, bind, 0, 0};
    D3D11_SUBRESOURCE_DATA init = {pixels, pitch, 0};
    ID3D11Texture2D *texture = nullptr;
    EXPECT_EQ(m_device->CreateTexture2D(&td, pixels ? &init : nullptr, &texture), S_OK);
    return texture;
}

// Colour is stored b, g, r, a, the byte order of a B8G8R8A8 colour element. The six vertices make
// two triangles, TL-TR-BL and BR-BL-TR.
std::vector<TEST_VERTEX> QuadVertices(float x0, float y0, float x1, float y1, RGBA c, float u0, float v0,
                                      float u1, float v1, float z) {
    TEST_VERTEX tl = {x0, y0, z, 1, c.b, c.g, c.r, c.a, u0, v0};
    TEST_VERTEX tr = {x1, y0, z, 1, c.b, c.g, c.r, c.a, u1, v0};
    TEST_VERTEX bl = {x0, y1, z, 1, c.b, c.g, c.r, c.a, u0, v1};
    TEST_VERTEX br = {x1, y1, z, 1, c.b, c.g, c.r, c.a, u1, v1};
    return {tl, tr, bl, br, bl, tr};
}
