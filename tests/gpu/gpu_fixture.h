// A device reached as the engine reaches it (LoadLibraryW + GetProcAddress),
// a small render target, the shaders the drawing tests share, and read-back
// through a staging texture and Map.
#pragma once

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "gpu_kit.h"

using TEST_VERTEX = GPUKIT_VERTEX;

struct RGBA {
    uint8_t r, g, b, a;
    bool operator==(const RGBA &o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};
inline std::ostream &operator<<(std::ostream &os, const RGBA &c) {
    return os << "(" << (int)c.r << "," << (int)c.g << "," << (int)c.b << "," << (int)c.a << ")";
}

template <class T> void SafeRelease(T *&p) {
    if (p) p->Release();
    p = nullptr;
}

// Reference count of a live object without changing it.
inline ULONG RefCountOf(IUnknown *object) {
    object->AddRef();
    return object->Release();
}

class GpuTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A render target of the given size and format, bound as target 0 with a
    // full viewport; the shared shaders, layout and vertex buffer bound.
    void MakeTarget(UINT width, UINT height, DXGI_FORMAT format = DXGI_FORMAT_R8G8B8A8_UNORM);
    // Draws vertices through the shared vertex buffer.
    void DrawVertices(const std::vector<TEST_VERTEX> &v, D3D11_PRIMITIVE_TOPOLOGY topology);
    // Textured draws use TEST_PS_TEXTURE and SRV 0.
    void UseTexture(ID3D11ShaderResourceView *srv, ID3D11SamplerState *sampler);
    void UseColorOnly();
    // Reads a 2D texture (subresource 0) back through a staging texture.
    std::vector<uint8_t> ReadBack(ID3D11Texture2D *texture, UINT *rowPitch);
    std::vector<RGBA> ReadTarget(); // the render target as RGBA, row by row
    RGBA At(const std::vector<RGBA> &pixels, UINT x, UINT y) const { return pixels[y * m_width + x]; }
    void Clear(float r, float g, float b, float a);
    ID3D11BlendState *MakeBlend(D3D11_BLEND src, D3D11_BLEND dst, D3D11_BLEND_OP op);
    ID3D11Texture2D *MakeTexture(UINT w, UINT h, DXGI_FORMAT format, const void *pixels, UINT pitch,
                                 UINT bind = D3D11_BIND_SHADER_RESOURCE);

    HMODULE m_d3d11 = nullptr;
    ID3D11Device *m_device = nullptr;
    ID3D11DeviceContext *m_context = nullptr;
    D3D_FEATURE_LEVEL m_level = {};
    ID3D11Texture2D *m_target = nullptr;
    ID3D11RenderTargetView *m_rtv = nullptr;
    ID3D11VertexShader *m_vs = nullptr;
    ID3D11PixelShader *m_psColor = nullptr;
    ID3D11PixelShader *m_psTexture = nullptr;
    ID3D11InputLayout *m_layout = nullptr;
    ID3D11Buffer *m_vb = nullptr;
    ID3D11Buffer *m_screen = nullptr;
    ID3D11RasterizerState *m_noCull = nullptr;
    UINT m_width = 0, m_height = 0;
};

// A textured, coloured rectangle as the engine's quad order: TL, TR, BL, BR, BL, TR.
std::vector<TEST_VERTEX> QuadVertices(float x0, float y0, float x1, float y1, RGBA color, float u0 = 0,
                                      float v0 = 0, float u1 = 1, float v1 = 1, float z = 0);
