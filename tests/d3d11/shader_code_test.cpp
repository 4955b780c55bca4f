// The built-in shader blobs: every entry unpacks and compiles on the device,
// the tables keep their frozen order, and each 2D pixel-shader group draws
// what its rule says (checked against an 8-bit reference of the rule).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/memory.h"
#include "d3d11/d3d11_model_shader_table.h"
#include "d3d11/d3d11_shader_code.h"
#include "filter/filter_shader_plan.h"
#include "textblob_encode.h"
#include "win/d3d11.h"
#include "win/winbase.h"

namespace {

// Releases only a non-null pointer and always nulls it, so calling it twice, or on a member never
// created, does nothing.
template <class T> void SafeRelease(T *&p) {
    if (p) p->Release();
    p = nullptr;
}

// Matches the 2D blend-texture vertex: 16 bytes of position, diffuse and specular colours of 4
// bytes each in B, G, R, A order, then two UV pairs; the offsets 0, 16, 20, 24 and 32 are those of
// the input layout in DrawPixel.
struct VERTEX_BLEND {
    float x, y, z, rhw;
    uint8_t b, g, r, a;
    uint8_t sb, sg, sr, sa;
    float u, v, u1, v1;
};
static_assert(sizeof(VERTEX_BLEND) == 40, "VERTEX_BLENDTEX_2D layout");

// Three 16-byte rows: the factor colour, then the premultiplied flag and alpha reference, then the
// alpha comparison. The 48 bytes are a multiple of 16, which Direct3D 11 requires of a constant
// buffer's ByteWidth.
struct PIXEL_CONSTANTS {
    float Factor[4];
    float Premultiplied, AlphaRef, Pad[2];
    int32_t AlphaFunc, Pad2[3];
};
static_assert(sizeof(PIXEL_CONSTANTS) == 48, "pixel constant buffer");

class ShaderCodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The base shader tables are unpacked before any device exists, so a test skipped for lack
        // of a device still checks the unpacking.
        ASSERT_EQ(Graphics_D3D11_ShaderCode_Base_Initialize(), 1);
        m_d3d11 = LoadLibraryW(u"d3d11.dll");
        // Without a loadable d3d11.dll each fixture test is skipped, not failed.
        if (!m_d3d11) GTEST_SKIP() << "no Direct3D 11 device here (no OpenGL 4.5 context)";
        // GetProcAddress's result passes through a plain function-pointer type before becoming the
        // device-creation signature.
        auto create = reinterpret_cast<PFN_D3D11_CREATE_DEVICE>(
            reinterpret_cast<void (*)()>(GetProcAddress(m_d3d11, "D3D11CreateDevice")));
        const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
        // Asks only for feature level 11_0 on the hardware driver; the device and its immediate
        // context are kept for every draw of the test.
        ASSERT_EQ(create(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 1, &level, 1, D3D11_SDK_VERSION,
                         &m_device, nullptr, &m_context),
                  S_OK);
    }
    // Shaders, layout and context are released before the device, and the library is freed last,
    // once no object from it is left.
    void TearDown() override {
        for (auto *p : m_pixelShaders)
            SafeRelease(p);
        SafeRelease(m_vs);
        SafeRelease(m_layout);
        SafeRelease(m_context);
        SafeRelease(m_device);
        if (m_d3d11) FreeLibrary(m_d3d11);
    }

    // Every shader made here is recorded in m_pixelShaders and released by TearDown, so the
    // callers never release it themselves.
    ID3D11PixelShader *PixelShader(int entry) {
        const D3D11_SHADER_CODE_ENTRY &e = D3D11_SHADER_CODE.Base[entry];
        ID3D11PixelShader *ps = nullptr;
        EXPECT_EQ(m_device->CreatePixelShader(e.Code, e.Size, nullptr, &ps), S_OK) << "entry " << entry;
        m_pixelShaders.push_back(ps);
        return ps;
    }

    // Makes a 1 x 1 RGBA texture with its initial texel; a row pitch and slice pitch of 4 bytes
    // cover the single pixel. The caller owns both the texture and the view written to srv.
    ID3D11Texture2D *Texture(const uint8_t rgba[4], ID3D11ShaderResourceView **srv) {
        D3D11_TEXTURE2D_DESC d = {1,
                                  1,
                                  1,
                                  1,
                                  DXGI_FORMAT_R8G8B8A8_UNORM,
                                  {1, 0},
                                  D3D11_USAGE_DEFAULT,
                                  D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET,
                                  0,
                                  0};
        D3D11_SUBRESOURCE_DATA init = {rgba, 4, 4};
        ID3D11Texture2D *t = nullptr;
        EXPECT_EQ(m_device->CreateTexture2D(&d, &init, &t), S_OK);
        EXPECT_EQ(m_device->CreateShaderResourceView(t, nullptr, srv), S_OK);
        return t;
    }

    // Draws one pixel through the blend-texture vertex shader (which feeds
    // every 2D pixel shader) and returns it as R, G, B, A bytes; a discarded
    // pixel keeps the clear colour (1, 2, 3, 4).
    std::vector<uint8_t> DrawPixel(int entry, const uint8_t texel[4], const uint8_t blendTexel[4],
                                   const uint8_t diffuse[4], const PIXEL_CONSTANTS &pc) {
        // The vertex shader and input layout are built on the first draw only and reused by every
        // later draw of the same test.
        if (!m_vs) {
            const D3D11_SHADER_CODE_ENTRY &vs = D3D11_SHADER_CODE.Base[D3D11_BASECODE_VS + 2];
            EXPECT_EQ(m_device->CreateVertexShader(vs.Code, vs.Size, nullptr, &m_vs), S_OK);
            // Both colours are read as B8G8R8A8, which is why the vertices below store the diffuse
            // bytes in the order 2, 1, 0, 3.
            const D3D11_INPUT_ELEMENT_DESC el[] = {
                {"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
                {"COLOR", 0, DXGI_FORMAT_B8G8R8A8_UNORM, 0, 16, D3D11_INPUT_PER_VERTEX_DATA, 0},
                {"COLOR", 1, DXGI_FORMAT_B8G8R8A8_UNORM, 0, 20, D3D11_INPUT_PER_VERTEX_DATA, 0},
                {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 24, D3D11_INPUT_PER_VERTEX_DATA, 0},
                {"TEXCOORD", 1, DXGI_FORMAT_R32G32_FLOAT, 0, 32, D3D11_INPUT_PER_VERTEX_DATA, 0},
            };
            EXPECT_EQ(m_device->CreateInputLayout(el, 5, vs.Code, vs.Size, &m_layout), S_OK);
        }
        ID3D11ShaderResourceView *srv[2] = {};
        ID3D11Texture2D *tex = Texture(texel, &srv[0]);
        ID3D11Texture2D *blend = Texture(blendTexel, &srv[1]);
        ID3D11RenderTargetView *rtv = nullptr;
        D3D11_TEXTURE2D_DESC td = {
            1, 1, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET,
            0, 0};
        ID3D11Texture2D *target = nullptr;
        EXPECT_EQ(m_device->CreateTexture2D(&td, nullptr, &target), S_OK);
        EXPECT_EQ(m_device->CreateRenderTargetView(target, nullptr, &rtv), S_OK);
        // Any output the shader writes replaces this colour, so reading back exactly 1, 2, 3, 4 is
        // taken as a discarded pixel.
        const FLOAT clear[4] = {1 / 255.f, 2 / 255.f, 3 / 255.f, 4 / 255.f};
        m_context->ClearRenderTargetView(rtv, clear);

        // Screen matrix for a 1x1 target, stored transposed.
        float base[64] = {};
        // Maps x from 0..1 to -1..1 through 2x - 1 and y from 0..1 to 1..-1 through -2y + 1, so
        // the corner (1, 1) lands at (1, -1), the bottom right of clip space.
        const float screen[16] = {2, 0, 0, -1, 0, -2, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1};
        std::memcpy(base, screen, sizeof screen);
        ID3D11Buffer *cb[2] = {};
        // The vertex-stage buffer is 256 bytes, 64 floats: the screen matrix fills the first 16,
        // the rest is zero.
        D3D11_BUFFER_DESC bd = {256, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
        D3D11_SUBRESOURCE_DATA bi = {base, 0, 0};
        EXPECT_EQ(m_device->CreateBuffer(&bd, &bi, &cb[0]), S_OK);
        // The pixel-stage buffer is exactly the 48-byte PIXEL_CONSTANTS.
        bd.ByteWidth = sizeof pc;
        bi.pSysMem = &pc;
        EXPECT_EQ(m_device->CreateBuffer(&bd, &bi, &cb[1]), S_OK);

        VERTEX_BLEND q[4];
        const float corners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
        // Four corners of the unit square with the caller's diffuse colour and a zero specular
        // colour; both UV pairs equal the corner, so the draw texture and the blend texture are
        // sampled at the same point.
        for (int i = 0; i < 4; i++)
            q[i] = {corners[i][0],
                    corners[i][1],
                    0,
                    1,
                    diffuse[2],
                    diffuse[1],
                    diffuse[0],
                    diffuse[3],
                    0,
                    0,
                    0,
                    0,
                    corners[i][0],
                    corners[i][1],
                    corners[i][0],
                    corners[i][1]};
        ID3D11Buffer *vb = nullptr;
        D3D11_BUFFER_DESC vd = {sizeof q, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
        D3D11_SUBRESOURCE_DATA vi = {q, 0, 0};
        EXPECT_EQ(m_device->CreateBuffer(&vd, &vi, &vb), S_OK);
        UINT stride = sizeof(VERTEX_BLEND), offset = 0;
        D3D11_SAMPLER_DESC sd = {};
        // Point sampling with clamped addressing returns the single texel unchanged at every UV,
        // with no filtering to blur it.
        sd.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
        sd.AddressU = sd.AddressV = sd.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
        sd.ComparisonFunc = D3D11_COMPARISON_ALWAYS;
        sd.MaxLOD = 1e30f;
        ID3D11SamplerState *sampler = nullptr;
        EXPECT_EQ(m_device->CreateSamplerState(&sd, &sampler), S_OK);
        // The same sampler serves slot 0 for the draw texture and slot 1 for the blend texture.
        ID3D11SamplerState *samplers[2] = {sampler, sampler};

        m_context->OMSetRenderTargets(1, &rtv, nullptr);
        D3D11_VIEWPORT vp = {0, 0, 1, 1, 0, 1};
        m_context->RSSetViewports(1, &vp);
        m_context->IASetInputLayout(m_layout);
        m_context->IASetVertexBuffers(0, 1, &vb, &stride, &offset);
        m_context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
        m_context->VSSetShader(m_vs, nullptr, 0);
        // Both stages take their buffer at slot 1, not slot 0.
        m_context->VSSetConstantBuffers(1, 1, &cb[0]);
        m_context->PSSetConstantBuffers(1, 1, &cb[1]);
        m_context->PSSetShader(PixelShader(entry), nullptr, 0);
        m_context->PSSetShaderResources(0, 2, srv);
        m_context->PSSetSamplers(0, 2, samplers);
        // The four-vertex triangle strip covers the whole 1 x 1 target.
        m_context->Draw(4, 0);

        // The target's description is reused for a staging copy: no bind flags, CPU read access,
        // because a default-usage texture cannot be mapped for reading.
        td.Usage = D3D11_USAGE_STAGING;
        td.BindFlags = 0;
        td.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        ID3D11Texture2D *staging = nullptr;
        EXPECT_EQ(m_device->CreateTexture2D(&td, nullptr, &staging), S_OK);
        m_context->CopyResource(staging, target);
        D3D11_MAPPED_SUBRESOURCE mapped = {};
        EXPECT_EQ(m_context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
        // The first four bytes are the R, G, B, A of the only pixel.
        std::vector<uint8_t> out((const uint8_t *)mapped.pData, (const uint8_t *)mapped.pData + 4);
        m_context->Unmap(staging, 0);
        // Everything is unbound before the per-draw objects are released; the shaders and layout
        // stay alive for the next draw.
        m_context->ClearState();
        for (IUnknown *p : std::initializer_list<IUnknown *>{staging, sampler, vb, cb[0], cb[1], target, rtv,
                                                             tex, blend, srv[0], srv[1]})
            p->Release();
        return out;
    }

    HMODULE m_d3d11 = nullptr;
    ID3D11Device *m_device = nullptr;
    ID3D11DeviceContext *m_context = nullptr;
    ID3D11VertexShader *m_vs = nullptr;
    ID3D11InputLayout *m_layout = nullptr;
    std::vector<ID3D11PixelShader *> m_pixelShaders;
};

TEST(ShaderCode, TablesKeepTheirOrderAndSizes) {
    ASSERT_EQ(Graphics_D3D11_ShaderCode_Base_Initialize(), 1);
    // Every base entry must have both code and a non-zero size after unpacking.
    for (int i = 0; i < D3D11_BASECODE_COUNT; i++)
        EXPECT_TRUE(D3D11_SHADER_CODE.Base[i].Code && D3D11_SHADER_CODE.Base[i].Size > 0) << "entry " << i;
    // The filter table holds every one-graph channel mix, each its own
    // selection: entry r x 64 + g x 16 + b x 4 + a.
    for (int i = 0; i < D3D11_FILTERCODE_COUNT; i++) {
        const D3D11_SHADER_CODE_ENTRY &e = D3D11_SHADER_CODE.Filter[i];
        ASSERT_TRUE(e.Code && e.Size > 0) << "filter entry " << i;
        char defines[128];
        // Entry i selects red i / 64, green i / 16 % 4, blue i / 4 % 4 and alpha i % 4; for
        // example 27 gives 0, 1, 2, 3. The entry's code text must hold exactly those defines.
        std::snprintf(defines, sizeof defines,
                      "#define MIX_R %d\n#define MIX_G %d\n#define MIX_B %d\n#define MIX_A %d\n", i / 64,
                      i / 16 % 4, i / 4 % 4, i % 4);
        EXPECT_NE(std::string((const char *)e.Code, e.Size).find(defines), std::string::npos)
            << "filter entry " << i;
    }
    // The archive is open: a lookup answers (absent), it does not fail on a closed archive.
    uint64_t offset = 0, size = 0;
    // A name that is not in the archive returns -1.
    EXPECT_EQ(DRA_GetMemberPosition(&D3D11_SHADER_CODE.Archive, 32765, "none.pso", &offset, &size), -1);

    // Each textured entry's meaning round-trips through the index the set-up computes.
    for (int e = D3D11_BASECODE_PS_TEX; e < D3D11_BASECODE_MASK; e++) {
        // A key's BlendType maps to table BlendType + 1, so -1 is table 0; base, table offset and
        // index within the table must give back e.
        D3D11_PIXEL_SHADER_KEY k = D3D11_BaseCodePixelShaderKey(e);
        int table = k.BlendType + 1;
        EXPECT_EQ(D3D11_BASECODE_PS_TEX + table * D3D11_SHADER_TEX_TABLE_SIZE +
                      D3D11_TexturedShaderIndex(k.Group, k.ColorMode, k.IgnoreTextureAlpha, k.AlphaVariant),
                  e);
    }
    // Terminate and unpack again: the in-place text decoding is not repeated.
    Graphics_D3D11_ShaderCode_Base_Terminate();
    EXPECT_EQ(D3D11_SHADER_CODE.Base[0].Code, nullptr);
    ASSERT_EQ(Graphics_D3D11_ShaderCode_Base_Initialize(), 1);
    EXPECT_NE(D3D11_SHADER_CODE.Base[0].Code, nullptr);
}

TEST(ShaderCode, ThreeDAndModelCodeUnpackWithEmptyEntriesAndCombinationRanks) {
    ASSERT_EQ(Graphics_D3D11_ShaderCode_Base_Initialize(), 1);
    ASSERT_EQ(Graphics_D3D11_ShaderCode_Normal3D_Initialize(), 1);
    ASSERT_EQ(Graphics_D3D11_ShaderCode_Model_Initialize(), 1);
    EXPECT_NE(D3D11_SHADER_CODE.Normal3DBuffer, nullptr);
    // The standard 3D entries hold code exactly where the table gives a
    // source: every entry but the spare one.
    for (int i = 0; i < D3D11_NORMAL3DCODE_COUNT; i++) {
        char defines[512];
        // An entry has code exactly when the table gives it a source name, checked both ways for
        // every index.
        const bool hasSource = D3D11_Normal3DSource(i, defines, sizeof defines) != nullptr;
        ASSERT_EQ(D3D11_SHADER_CODE.Normal3D[i].Code != nullptr, hasSource) << "entry " << i;
    }
    EXPECT_NE(D3D11_SHADER_CODE.Normal3D[2821].Code, nullptr);
    EXPECT_EQ(D3D11_SHADER_CODE.Normal3D[2527].Code, nullptr);
    EXPECT_NE(D3D11_SHADER_CODE.Normal3D[D3D11_N3D_PERPIXEL_PS].Code, nullptr);
    // The model entries likewise.
    for (int i = 0; i < D3D11_MODELCODE_COUNT; i++) {
        char defines[512];
        const bool hasSource = D3D11_ModelSource(i, defines, sizeof defines) != nullptr;
        ASSERT_EQ(D3D11_SHADER_CODE.Model[i].Code != nullptr, hasSource) << "model entry " << i;
    }
    EXPECT_NE(D3D11_SHADER_CODE.Model[0].Code, nullptr);
    EXPECT_EQ(D3D11_SHADER_CODE.Model[D3D11_ModelTableStart(10) + 4].Code, nullptr) << "unused toon entry";
    EXPECT_NE(D3D11_SHADER_CODE.Model[2455].Code, nullptr);
    const D3D11_SHADER_CODE_STATE &s = D3D11_SHADER_CODE;
    // Fixed ranks of the light-combination tables: the first combination is 0 and all-3 indices
    // give the highest ranks checked.
    EXPECT_EQ(s.LightIndex6[0][0][0][0][0][0], 0);
    EXPECT_EQ(s.LightIndex6[1][0][0][0][0][0], 1);
    EXPECT_EQ(s.LightIndex6[3][3][3][3][3][3], 83);
    EXPECT_EQ(s.LightIndex3[1][1][0], 2);
    EXPECT_EQ(s.LightIndex3[3][3][3], 19);
    EXPECT_EQ(s.LightIndex3Of2[2][2][2], 9);
    // Frees the 3D and model tables unpacked above.
    Graphics_D3D11_ShaderCode_Terminate3D();
}

TEST(ShaderCode, SizeTableEntriesStayInsideTheirBuffer) {
    // Three entries: 3 bytes, none, 2 bytes; then the same table with a size
    // that runs past the data, and a table cut short.
    struct {
        std::vector<uint8_t> Payload;
        bool Good;
    } rows[] = {
        {{3, 0, 0, 0, 2, 0, 'a', 'b', 'c', 'd', 'e'}, true},
        {{3, 0, 0, 0, 9, 0, 'a', 'b', 'c', 'd', 'e'}, false},
        {{3, 0, 0}, false},
    };
    for (const auto &r : rows) {
        // The encoded text is given a terminating NUL before it is unpacked.
        std::string text = Pack_EncodeCompressedTextBlob(r.Payload.data(), r.Payload.size());
        std::vector<char> blob(text.begin(), text.end());
        blob.push_back('\0');
        // The counter is shared by both unpack calls of a row, so the second can reuse the text
        // already decoded.
        std::atomic<int> decoded{0};
        D3D11_SHADER_CODE_ENTRY entries[3] = {};
        void *buffer = Graphics_D3D11_ShaderCode_UnpackSizeTable(blob.data(), &decoded, entries, 3, 0);
        EXPECT_EQ(buffer != nullptr, r.Good);
        // A rejected table must leave all three entries without code, not partly filled.
        if (!buffer) {
            for (const auto &e : entries)
                EXPECT_EQ(e.Code, nullptr);
            continue;
        }
        EXPECT_EQ(std::string((const char *)entries[0].Code, entries[0].Size), "abc");
        EXPECT_EQ(entries[1].Code, nullptr); // size 0: no code, and the next entry is not moved
        EXPECT_EQ(std::string((const char *)entries[2].Code, entries[2].Size), "de");
        // Unpacking again reuses the decoded text and makes a fresh buffer.
        void *again = Graphics_D3D11_ShaderCode_UnpackSizeTable(blob.data(), &decoded, entries, 3, 0);
        ASSERT_NE(again, nullptr);
        // Each call makes its own buffer and both are freed with DR_FREE; the entries now point
        // into the second.
        EXPECT_NE(again, buffer);
        EXPECT_EQ(std::string((const char *)entries[2].Code, entries[2].Size), "de");
        DR_FREE(buffer);
        DR_FREE(again);
    }
}

TEST_F(ShaderCodeTest, EveryBaseEntryCompiles) {
    for (int i = 0; i < D3D11_BASECODE_COUNT; i++) {
        const D3D11_SHADER_CODE_ENTRY &e = D3D11_SHADER_CODE.Base[i];
        // Entries before the first untextured pixel shader, and the transfer vertex shader, are
        // vertex shaders; every other base entry is a pixel shader.
        bool vertex = i < D3D11_BASECODE_PS_NOTEX || i == D3D11_BASECODE_TRANSFER_VS;
        if (vertex) {
            ID3D11VertexShader *vs = nullptr;
            EXPECT_EQ(m_device->CreateVertexShader(e.Code, e.Size, nullptr, &vs), S_OK) << "entry " << i;
            SafeRelease(vs);
        } else {
            ID3D11PixelShader *ps = nullptr;
            EXPECT_EQ(m_device->CreatePixelShader(e.Code, e.Size, nullptr, &ps), S_OK) << "entry " << i;
            SafeRelease(ps);
        }
    }
    for (int i = 0; i < D3D11_FILTERCODE_COUNT; i++) {
        const D3D11_SHADER_CODE_ENTRY &e = D3D11_SHADER_CODE.Filter[i];
        ID3D11PixelShader *ps = nullptr;
        EXPECT_EQ(m_device->CreatePixelShader(e.Code, e.Size, nullptr, &ps), S_OK) << "filter entry " << i;
        SafeRelease(ps);
    }
    // Every filter shader the filters look up by name is in the archive and
    // compiles (the filter tests draw only some of them).
    const char *image = (const char *)DRA_WaitAndGetMemImage(&D3D11_SHADER_CODE.Archive);
    ASSERT_NE(image, nullptr);
    for (int slot = 0; slot < FILTER_SLOT_COUNT; slot++) {
        const char *name = GraphFilter_ShaderFile(slot);
        // Slots that name no shader file are skipped.
        if (!name) continue;
        uint64_t offset = 0, size = 0;
        ASSERT_EQ(DRA_GetMemberPosition(&D3D11_SHADER_CODE.Archive, 32765, name, &offset, &size), 0) << name;
        ID3D11PixelShader *ps = nullptr;
        EXPECT_EQ(m_device->CreatePixelShader(image + offset, (SIZE_T)size, nullptr, &ps), S_OK) << name;
        SafeRelease(ps);
    }
}

// The entries of the standard 3D set compile: every one but the per-pixel
// pixel shaders, and of those (2352: light combination x blend group x test
// variant, a draw reaches only a few) every light combination with both
// shadow variants and both test variants, the blend group turning with the
// combination (each group's own code is shared with the per-vertex set).
TEST_F(ShaderCodeTest, Standard3DEntriesCompile) {
    ASSERT_EQ(Graphics_D3D11_ShaderCode_Normal3D_Initialize(), 1);
    int compiled = 0, withCode = 0;
    for (int i = 0; i < D3D11_NORMAL3DCODE_COUNT; i++) {
        const D3D11_SHADER_CODE_ENTRY &e = D3D11_SHADER_CODE.Normal3D[i];
        if (!e.Code) continue;
        withCode++;
        const int k = i - D3D11_N3D_PERPIXEL_PS;
        // k is the index inside the 2352 per-pixel pixel shaders; (k % 14) / 2 is the blend group
        // and (k % 1176) / 14 % 7 turns with the light combination. Only matching pairs compile: k
        // = 16 gives 1 and 1 and is kept, k = 2 gives 1 and 0 and is skipped, so 2 of each 14
        // remain.
        if (k >= 0 && k < 2352 && (k % 14) / 2 != ((k % 1176) / 14) % 7) continue;
        char defines[512];
        ASSERT_NE(D3D11_Normal3DSource(i, defines, sizeof defines), nullptr) << "entry " << i;
        // The source name tells a vertex entry from a pixel entry.
        const bool vertex =
            std::string(D3D11_Normal3DSource(i, defines, sizeof defines)) == "normal3d_vs.glsl";
        if (vertex) {
            ID3D11VertexShader *vs = nullptr;
            EXPECT_EQ(m_device->CreateVertexShader(e.Code, e.Size, nullptr, &vs), S_OK) << "entry " << i;
            SafeRelease(vs);
        } else {
            ID3D11PixelShader *ps = nullptr;
            EXPECT_EQ(m_device->CreatePixelShader(e.Code, e.Size, nullptr, &ps), S_OK) << "entry " << i;
            SafeRelease(ps);
        }
        compiled++;
    }
    EXPECT_EQ(withCode, D3D11_NORMAL3DCODE_COUNT - 1) << "only the spare entry has no code";
    // Of the 2352 per-pixel entries 2352 / 7 = 336 are compiled, and every other entry that has
    // code is compiled in full.
    EXPECT_EQ(compiled, withCode - 2352 + 2352 / 7);
}

// The rule of each group in 8-bit arithmetic, written from the colour
// treatments (plain, toward the factor colour, inverted, x4, premultiplied
// by the vertex alpha and their mixes), not from the shader.
struct GROUP_CASE {
    int Group, ColorMode, IgnoreTextureAlpha, Textured;
    uint8_t Texel[4], Diffuse[4];
};

// The 8-bit rule: alpha is the diffuse alpha, times the texel alpha / 255 unless untextured or
// ignored; the colour source is 255 when untextured or in colour mode. Groups 2 and 5 invert, 3
// and 6 multiply by 4 and saturate, 4 and up multiply by the diffuse alpha, and group 1 mixes
// toward the factor colour by 255 - alpha. For group 1 with texel 200 and alpha 128: 51 x 127 /
// 255 + 200 x 128 / 255 gives 126.
std::vector<uint8_t> Reference(const GROUP_CASE &c, const float factor[4]) {
    std::vector<uint8_t> out(4);
    int da = c.Diffuse[3];
    int a = !c.Textured || c.IgnoreTextureAlpha ? da : c.Texel[3] * da / 255;
    for (int i = 0; i < 3; i++) {
        int s = !c.Textured || c.ColorMode ? 255 : c.Texel[i];
        int d = c.Diffuse[i];
        int v;
        switch (c.Group) {
        case 2:
        case 5:
            v = (255 - s) * d / 255;
            break;
        case 3:
        case 6:
            v = std::min(s * d * 4 / 255, 255);
            break;
        default:
            v = s * d / 255;
            break;
        }
        if (c.Group >= 4) v = v * da / 255;
        if (c.Group == 1) v = (int)std::lround(factor[i] * 255 * (255 - a) / 255.0 + v * a / 255.0);
        out[i] = (uint8_t)v;
    }
    out[3] = (uint8_t)a;
    return out;
}

TEST_F(ShaderCodeTest, GroupsDrawTheirColourTreatment) {
    const GROUP_CASE cases[] = {
        {0, 0, 0, 1, {200, 100, 50, 128}, {255, 128, 255, 255}},
        {0, 0, 1, 1, {200, 100, 50, 10}, {255, 255, 255, 200}},  // texture alpha ignored
        {0, 1, 0, 1, {200, 100, 50, 128}, {100, 150, 200, 255}}, // colour mode: texture colour ignored
        {1, 0, 0, 1, {200, 100, 50, 128}, {255, 255, 255, 255}}, // toward the factor colour
        {2, 0, 0, 1, {200, 100, 50, 255}, {255, 255, 128, 255}}, // inverted
        {3, 0, 0, 1, {40, 100, 10, 255}, {255, 255, 255, 255}},  // x4, saturating
        {4, 0, 0, 1, {200, 100, 50, 255}, {255, 255, 255, 128}}, // premultiplied by the vertex alpha
        {5, 0, 0, 1, {200, 100, 50, 255}, {255, 255, 255, 64}},
        {6, 0, 0, 1, {40, 30, 20, 255}, {255, 255, 255, 128}},
        {0, 0, 0, 0, {0, 0, 0, 0}, {90, 80, 70, 60}},  // untextured
        {2, 0, 0, 0, {0, 0, 0, 0}, {90, 80, 70, 255}}, // untextured inverted
        {3, 0, 0, 0, {0, 0, 0, 0}, {90, 20, 70, 255}},
    };
    const uint8_t white[4] = {255, 255, 255, 255};
    // The factor colour is (0.2, 0.4, 0.6, 1); a reference of -1/255 lets the comparison 5 pass
    // every alpha, so no case is discarded.
    PIXEL_CONSTANTS pc = {{0.2f, 0.4f, 0.6f, 1.0f}, 0, -1.0f / 255, {}, 5, {}};
    for (const GROUP_CASE &c : cases) {
        // Untextured shaders lie two entries per group after PS_NOTEX; textured ones come from the
        // index with alpha variant 0.
        int entry = c.Textured ? D3D11_BASECODE_PS_TEX +
                                     D3D11_TexturedShaderIndex(c.Group, c.ColorMode, c.IgnoreTextureAlpha, 0)
                               : D3D11_BASECODE_PS_NOTEX + c.Group * 2;
        std::vector<uint8_t> got = DrawPixel(entry, c.Texel, white, c.Diffuse, pc);
        std::vector<uint8_t> want = Reference(c, pc.Factor);
        // Integer division in the reference truncates where the shader rounds, so two steps of
        // difference are allowed.
        for (int i = 0; i < 4; i++)
            EXPECT_NEAR(got[i], want[i], 2)
                << "group " << c.Group << " colour mode " << c.ColorMode << " ignore alpha "
                << c.IgnoreTextureAlpha << " textured " << c.Textured << " channel " << i;
    }
}

TEST_F(ShaderCodeTest, AlphaTestDiscardsByTheComparison) {
    const uint8_t white[4] = {255, 255, 255, 255};
    struct {
        int Variant, Func, Ref, TexAlpha;
        bool Drawn;
    } rows[] = {
        {0, 5, 16, 16, false},                          // default "greater": 16 is not above 16
        {0, 5, 16, 17, true},    {0, 5, -1, 0, true},   // test off: reference -1 passes everything
        {1, 7, 128, 128, true},                         // wipe's "greater or equal"
        {1, 7, 128, 127, false}, {1, 2, 100, 99, true}, // "less"
        {1, 2, 100, 100, false},
    };
    for (const auto &r : rows) {
        // The reference byte goes in as a fraction of 255, the same scale as the texel alpha it is
        // compared with.
        PIXEL_CONSTANTS pc = {{1, 1, 1, 1}, 0, r.Ref / 255.0f, {}, r.Func, {}};
        const uint8_t texel[4] = {10, 20, 30, (uint8_t)r.TexAlpha};
        int entry = D3D11_BASECODE_PS_TEX + D3D11_TexturedShaderIndex(0, 0, 0, r.Variant);
        std::vector<uint8_t> got = DrawPixel(entry, texel, white, white, pc);
        // Any byte other than the clear colour means the pixel was written.
        bool drawn = !(got[0] == 1 && got[1] == 2 && got[2] == 3 && got[3] == 4);
        EXPECT_EQ(drawn, r.Drawn) << "func " << r.Func << " ref " << r.Ref << " alpha " << r.TexAlpha;
    }
}

TEST_F(ShaderCodeTest, BlendTextureTypes) {
    const uint8_t texel[4] = {200, 100, 0, 255};
    const uint8_t blend[4] = {0, 100, 200, 128};
    const uint8_t white[4] = {255, 255, 255, 255};
    // Cross-fade at ratio 64/255: the draw texture weighs 191, the blend texture 64.
    PIXEL_CONSTANTS pc = {{1, 1, 1, 64 / 255.0f}, 0, -1.0f / 255, {}, 5, {}};
    std::vector<uint8_t> got =
        DrawPixel(D3D11_BASECODE_PS_TEX + 1 * D3D11_SHADER_TEX_TABLE_SIZE, texel, blend, white, pc);
    for (int i = 0; i < 4; i++)
        EXPECT_NEAR(got[i], (texel[i] * 191 + blend[i] * 64) / 255, 2) << i;
    // Soft wipe: coverage = blend alpha x s + k, clamped.
    pc = {{0, 0, 2, -0.25f}, 0, -1.0f / 255, {}, 5, {}};
    got = DrawPixel(D3D11_BASECODE_PS_TEX + 2 * D3D11_SHADER_TEX_TABLE_SIZE, texel, blend, white, pc);
    EXPECT_NEAR(got[3], (int)std::lround(std::min(1.0, 128 / 255.0 * 2 - 0.25) * 255), 2);
    // The wipe changes only the alpha; red stays at the texel's 200.
    EXPECT_NEAR(got[0], 200, 2);
    // Alpha channel of the blend texture multiplies the alpha.
    pc = {{1, 1, 1, 1}, 0, -1.0f / 255, {}, 5, {}};
    // Table 3 multiplies the texel alpha 255 by the blend alpha 128 / 255, giving 128, while the
    // colour passes unchanged.
    got = DrawPixel(D3D11_BASECODE_PS_TEX + 3 * D3D11_SHADER_TEX_TABLE_SIZE, texel, blend, white, pc);
    EXPECT_NEAR(got[3], 128, 2);
    EXPECT_NEAR(got[1], 100, 2);
}

} // namespace
