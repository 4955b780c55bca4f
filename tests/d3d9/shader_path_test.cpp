// The back end's own shaders: the archive built into the engine with every
// name the back end looks up, the choice between shaders and fixed-function
// recipes with its log lines and fixed constant registers, and the 2D draws on
// the shader path, which must give the fixed-function recipes' pictures.
#include <gtest/gtest.h>

#include "d3d9/d3d9_blend.h"
#include "d3d9/d3d9_device_state.h"
#include "d3d9/d3d9_draw_setting.h"
#include "d3d9/d3d9_shader.h"
#include "d3d9/d3d9_shader_constants.h"
#include "d3d9/d3d9_shader_names.h"
#include "filter/filter_shader_plan.h"
#include "draw_fixture.h"
#include "gpu/d3d9_hooks.h"

#include <climits>
#include <cstring>
#include <set>
#include <string>

// A folder's test files compile together in batches: this file's names stay in its own namespace.
namespace shader_path_test {

namespace {

uint32_t Pattern(int x, int y) {
    // Alpha runs over the whole range, so tests and blends of alpha show.
    return (uint32_t)((x * 16 + y * 3) & 0xFF) << 24 | (uint32_t)(x * 13 + 7) << 16 |
           (uint32_t)(y * 11 + 40) << 8 | (uint32_t)((x ^ y) * 9);
}

class D3D9ShaderPathTest : public D3D9DrawFixture {
protected:
    int ShaderModel() const override { return 2; }
    void SetUp() override {
        D3D9DrawFixture::SetUp();
        D3D9INFO.VertexShader20 = D3D9INFO.PixelShader20 = 1;
        D3D9INFO.VertexShader30 = D3D9INFO.PixelShader30 = 0;
    }
    void TearDown() override {
        Graphics_D3D9_Shader_ReleaseAll();
        D3D9DrawFixture::TearDown();
        Graphics_D3D9_ShaderArchive_Release();
    }
    // The next draw chooses its recipe again, on the shader path or not.
    void UseShaders(int flag) {
        Graphics_D3D9_FlushVertexBatch(0);
        GRAPHICS.UseShaders = flag;
        D3D9DRAW.RecipeDirty = 1;
        GRAPHICS.DrawSettingChanged = 1;
    }
};

TEST_F(D3D9ShaderPathTest, TheArchiveHoldsEveryShaderTheBackEndDrawsWith) {
    ASSERT_EQ(Graphics_D3D9_ShaderArchive_Setup(), 1);
    const void *image = D3D9SHADER.BaseImage;
    EXPECT_EQ(Graphics_D3D9_ShaderArchive_Setup(), 1);
    EXPECT_EQ(D3D9SHADER.BaseImage, image) << "an expanded archive is not expanded again";
    uint64_t offset, size;
    auto has = [&](const char *name) {
        return DRA_GetMemberPosition(&D3D9SHADER.BaseArchive, 32765, name, &offset, &size) == 0;
    };
    // Names by their digits, as the Part places them; ach 1 is never drawn with.
    EXPECT_TRUE(has("ps_nonetex_type6_ach0.pso"));
    EXPECT_FALSE(has("ps_nonetex_type6_ach1.pso"));
    EXPECT_TRUE(has("ps_blend3_type6_igcolor1_igtalpha1_ach0.pso"));
    EXPECT_TRUE(has("ps_blend0_type0_igcolor0_igtalpha0_ach0.pso"));
    EXPECT_FALSE(has("ps_blend0_type0_igcolor0_igtalpha0_ach1.pso"));
    for (const char *name : {"ps_mask_blend.pso", "ps_mask_blend_use_grhandle_cha.pso",
                             "ps_mask_blend_use_grhandle_chb_reverse.pso", "ps_texel_copy.pso"})
        EXPECT_TRUE(has(name)) << name;
    // The numbered filter table holds every one-graph channel mix.
    for (const D3D9_FILTER_SHADER_CODE &code : D3D9SHADER.FilterCode)
        EXPECT_GT(code.Size, 0u);
    // Released and expanded again (the blobs' text stays decoded): the same members.
    EXPECT_EQ(Graphics_D3D9_ShaderArchive_Release(), 1);
    EXPECT_EQ(D3D9SHADER.BaseImage, nullptr);
    ASSERT_EQ(Graphics_D3D9_ShaderArchive_Setup(), 1);
    EXPECT_TRUE(has("ps_blend2_type4_igcolor0_igtalpha1_ach0.pso"));
}

// The archive's member names: every index of each table gets a whole name of
// its own whose digits read back as the index's fields, and an index outside
// the table gets no name rather than a cut one.
TEST(D3D9ShaderNames, EveryIndexNamesItsOwnMemberAndNoOtherIndexNamesAny) {
    std::set<std::string> seen;
    for (int i = 0; i < D3D9_SHADER_NOTEX_COUNT; i++) {
        char name[32];
        ASSERT_EQ(D3D9_NoTexShaderName(i, name), 0) << i;
        EXPECT_EQ(std::strlen(name), 25u) << name;
        EXPECT_EQ(D3D9_NoTexShaderIndex(name[15] - '0', name[20] - '0'), i) << name;
        EXPECT_TRUE(seen.insert(name).second) << name;
    }
    for (int i = 0; i < D3D9_SHADER_BLEND_COUNT; i++) {
        char name[48];
        ASSERT_EQ(D3D9_BlendShaderName(i, name), 0) << i;
        EXPECT_EQ(std::strlen(name), 43u) << name;
        EXPECT_EQ(D3D9_BlendShaderIndex(name[8] - '0', name[14] - '0', name[23] - '0', name[33] - '0',
                                        name[38] - '0'),
                  i)
            << name;
        EXPECT_TRUE(seen.insert(name).second) << name;
    }
    for (int bad : {-1, (int)D3D9_SHADER_NOTEX_COUNT, (int)D3D9_SHADER_BLEND_COUNT, 1000, INT_MAX, INT_MIN}) {
        char name[48];
        std::memset(name, 'x', sizeof name);
        if (bad >= D3D9_SHADER_NOTEX_COUNT || bad < 0) {
            EXPECT_EQ(D3D9_NoTexShaderName(bad, name), -1) << bad;
            EXPECT_EQ(name[0], 0) << bad;
        }
        std::memset(name, 'x', sizeof name);
        if (bad >= D3D9_SHADER_BLEND_COUNT || bad < 0) {
            EXPECT_EQ(D3D9_BlendShaderName(bad, name), -1) << bad;
            EXPECT_EQ(name[0], 0) << bad;
        }
    }
}

// A program's constant buffer in slot 4 fills pixel registers 64-79, where the
// library keeps values of its own (light parameters). While a program's draw
// runs its values show; the library's next draw shows the library's again,
// and the program's next draw its own.
TEST_F(D3D9ShaderPathTest, TheLibrarysDrawsSeeTheLibrarysRegistersAfterAProgramsDraw) {
    constexpr int kPixelF = 3, kRegister = 64;
    const float library[4] = {0.25f, 0.5f, 0.75f, 1.0f}, program[4] = {9, 8, 7, 6};
    ASSERT_EQ(Graphics_D3D9_ShaderConstant_Set(&D3D9SHADERCONST, kPixelF, 0, kRegister, library, 1, 1), 0);
    ASSERT_EQ(Graphics_D3D9_ShaderConstant_Set(&D3D9SHADERCONST, kPixelF, 3, kRegister, program, 1, 1), 0);
    auto held = [&] {
        float r[4] = {};
        EXPECT_EQ(D3D9_ReadShaderConstants(Device, kPixelF, kRegister, r, 1), 0);
        return std::vector<float>(r, r + 4);
    };
    const std::vector<float> libraryRegister(library, library + 4), programRegister(program, program + 4);
    const struct {
        const char *What;
        unsigned Flags;
        const std::vector<float> &Expected;
    } draws[] = {
        {"a program's draw", D3D9_DRAWFLAG_USERSHADER, programRegister},
        {"the library's draw", D3D9_DRAWFLAG_DIFFUSE, libraryRegister},
        {"the program's next draw", D3D9_DRAWFLAG_USERSHADER, programRegister},
        {"a library 3D draw", D3D9_DRAWFLAG_DIFFUSE | D3D9_DRAWFLAG_3D, libraryRegister},
    };
    for (const auto &d : draws) {
        // A program's draw selects the program's set as its preparation does.
        if (d.Flags & D3D9_DRAWFLAG_USERSHADER) {
            ASSERT_EQ(Graphics_D3D9_ShaderConstant_SetUseSets(&D3D9SHADERCONST, 9u), 0);
        }
        ASSERT_EQ(Graphics_D3D9_DrawSetting_Apply(d.Flags), 0) << d.What;
        EXPECT_EQ(held(), d.Expected) << d.What;
    }
}

// Every filter shader the back end looks up is in the filter archive, and it
// and every numbered channel mix compile on the device: the packer remade
// each member for this device, and the filter tests draw only some of them.
TEST_F(D3D9ShaderPathTest, EveryFilterShaderIsThereAndCompiles) {
    ASSERT_EQ(Graphics_D3D9_ShaderArchive_Setup(), 1);
    auto compiles = [&](const void *code, uint64_t size) {
        IDirect3DPixelShader9 *shader = nullptr;
        if (size == 0 || static_cast<const char *>(code)[size - 1] != '\0' ||
            FAILED(Device->CreatePixelShader(static_cast<const DWORD *>(code), &shader)))
            return false;
        shader->Release();
        return true;
    };
    const char *image = static_cast<const char *>(DRA_WaitAndGetMemImage(&D3D9SHADER.FilterArchive));
    ASSERT_NE(image, nullptr);
    for (int slot = 0; slot < FILTER_SLOT_COUNT; slot++) {
        const char *name = GraphFilter_ShaderFile(slot);
        if (!name) continue;
        SCOPED_TRACE(name);
        uint64_t offset = 0, size = 0;
        ASSERT_EQ(DRA_GetMemberPosition(&D3D9SHADER.FilterArchive, 32765, name, &offset, &size), 0);
        EXPECT_TRUE(compiles(image + offset, size));
    }
    for (int i = 0; i < 256; i++) {
        SCOPED_TRACE("numbered filter shader " + std::to_string(i));
        EXPECT_TRUE(compiles(D3D9SHADER.FilterCode[i].Code, D3D9SHADER.FilterCode[i].Size));
    }
}

TEST_F(D3D9ShaderPathTest, SetupMakesTheShadersAndWritesTheFixedRegisters) {
    struct CASE {
        int vs20, ps20;
        int useShaders;
        const char *line;
    } cases[] = {
        {1, 1, 1, "プログラマブルシェーダーを使用します"},
        {0, 1, 0, "プログラマブルシェーダーを使用しません"},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.line);
        D3D9INFO.VertexShader20 = c.vs20, D3D9INFO.PixelShader20 = c.ps20;
        const std::string before = Log();
        ASSERT_EQ(Graphics_D3D9_Shader_Setup(), 0);
        EXPECT_EQ(GRAPHICS.UseShaders, c.useShaders);
        EXPECT_EQ(EngineChild_Count(Log(), std::string(":") + c.line) -
                      EngineChild_Count(before, std::string(":") + c.line),
                  1);
        int made = 0;
        // No-texture and blend shaders are made at their first use: each is asked for.
        for (int i = 0; i < D3D9_NOTEX_SHADERS; i++)
            made += Graphics_D3D9_Shader_NoTex(i) != nullptr;
        for (int i = 0; i < D3D9_BLEND_SHADERS; i++)
            made += Graphics_D3D9_Shader_Blend(i) != nullptr;
        EXPECT_EQ(made, c.useShaders ? 7 + 112 : 0);
        EXPECT_EQ(Graphics_D3D9_Shader_MakeMaskShaders(), c.useShaders);
        EXPECT_EQ(D3D9SHADER.Mask != nullptr, c.useShaders == 1);
        EXPECT_EQ(D3D9SHADER.Texel != nullptr, c.useShaders == 1);
        // Registers 0 hold their fixed values on either path.
        const float *vs0 = reinterpret_cast<const float *>(D3D9SHADERCONST.DeviceCopy[0].Values);
        const float *ps0 = reinterpret_cast<const float *>(D3D9SHADERCONST.DeviceCopy[3].Values);
        EXPECT_EQ(std::vector<float>(vs0, vs0 + 4), (std::vector<float>{0.0f, 1.0f, 0.0f, 0.0f}));
        EXPECT_EQ(std::vector<float>(ps0, ps0 + 4), (std::vector<float>{0.0f, 0.5f, 1.0f, 2.0f}));
        Graphics_D3D9_Shader_ReleaseAll();
    }
    // On the device too, while shaders are in use.
    D3D9INFO.VertexShader20 = D3D9INFO.PixelShader20 = 1;
    ASSERT_EQ(Graphics_D3D9_Shader_Setup(), 0);
    // Made again at their first use after the release, and not before.
    EXPECT_EQ(D3D9SHADER.NoTex[0], nullptr);
    EXPECT_EQ(D3D9SHADER.Mask, nullptr);
    EXPECT_NE(Graphics_D3D9_Shader_NoTex(0), nullptr);
    EXPECT_EQ(Graphics_D3D9_Shader_MakeMaskShaders(), 1);
    float ps0[4] = {};
    ASSERT_EQ(D3D9_ReadShaderConstants(Device, 3, 0, ps0, 1), 0);
    EXPECT_EQ(std::vector<float>(ps0, ps0 + 4), (std::vector<float>{0.0f, 0.5f, 1.0f, 2.0f}));
}

TEST_F(D3D9ShaderPathTest, TwoDimensionalDrawsLandAsTheFixedFunctionRecipesDrawThem) {
    D3D9INFO.VertexShader20 = D3D9INFO.PixelShader20 = 1;
    ASSERT_EQ(Graphics_D3D9_Shader_Setup(), 0);
    ASSERT_EQ(GRAPHICS.UseShaders, 1);
    TestGraph g(Device, 16, 16, 16, 16, Pattern, 1);
    // An opaque draw of a graph with alpha data differs by the Part: the
    // blend-graph recipes read the texture's alpha, the shaders do not.
    TestGraph opaque(Device, 16, 16, 16, 16, [](int x, int y) { return Pattern(x, y) | 0xFF000000u; });
    TestGraph blend(Device, 16, 16, 16, 16, [](int x, int y) {
        return (uint32_t)(x * 16 + 8) << 24 | (uint32_t)(y * 16) << 16 | 0x4080u;
    });
    struct CASE {
        const char *name;
        int blendMode, param;
        uint32_t bright;
        int textured;  // 0 a box, 1 the graph with its alpha, 2 the graph opaque
        int blendType; // -1 none, else the blend graph's type
        int blendParams[2];
    } cases[] = {
        {"box, no blend", 0, 255, 0xFFFFFF, 0, -1, {}},
        {"box, alpha at half, bright", 1, 128, 0x80C040, 0, -1, {}},
        {"box, add", 2, 200, 0xFFFFFF, 0, -1, {}},
        {"box, subtract", 3, 200, 0xFFFFFF, 0, -1, {}},
        {"box, multiply", 4, 255, 0xFFFFFF, 0, -1, {}},
        {"box, inverted colour", 10, 160, 0xFFFFFF, 0, -1, {}},
        {"box, times four", 12, 255, 0x402010, 0, -1, {}},
        {"box, premultiplied", 17, 160, 0xFFFFFF, 0, -1, {}},
        {"graph with alpha, no blend", 0, 255, 0xFFFFFF, 1, -1, {}},
        {"graph opaque, no blend, bright", 0, 255, 0x80C040, 2, -1, {}},
        {"graph with alpha, alpha blend", 1, 200, 0xFFFFFF, 1, -1, {}},
        {"graph with alpha, add", 2, 255, 0xFFFFFF, 1, -1, {}},
        {"graph with alpha, inverted", 10, 255, 0xFFFFFF, 1, -1, {}},
        {"graph with alpha, toward the factor", 11, 255, 0xFFFFFF, 1, -1, {}},
        {"graph with alpha, premultiplied", 17, 200, 0xFFFFFF, 1, -1, {}},
        {"cross-fade", 0, 255, 0xFFFFFF, 2, 0, {96, 0}},
        {"hard wipe", 0, 255, 0xFFFFFF, 2, 1, {120, 0}},
        {"soft wipe", 1, 255, 0xFFFFFF, 2, 1, {150, 40}},
        {"alpha of the blend graph", 1, 255, 0xFFFFFF, 2, 2, {}},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.name);
        Picture pictures[2];
        for (int shaders = 0; shaders < 2; shaders++) {
            UseShaders(shaders);
            SetBlend(c.blendMode, c.param);
            SetBright(c.bright);
            Clear();
            if (c.blendType >= 0) {
                ASSERT_EQ(Graphics_D3D9_DrawSetting_SetBlendTexture(blend.Texture(0), 16, 16), 0);
                ASSERT_EQ(Graphics_D3D9_DrawSetting_SetBlendType(c.blendType, c.blendParams), 0);
            }
            if (c.textured) {
                ASSERT_EQ(
                    Graphics_D3D9_DrawGraph(20, 10, 20.0f, 10.0f, c.textured == 1 ? g.Data() : opaque.Data(),
                                            c.blendType >= 0 ? blend.Data() : nullptr, c.textured == 1, 1),
                    0);
            } else {
                ASSERT_EQ(Graphics_D3D9_DrawFillBox(10, 8, 40, 30, (int)0xFF30A0E0), 0);
            }
            Graphics_D3D9_FlushVertexBatch(0);
            // The picture of each path is its own: the shader path really drew.
            EXPECT_EQ(D3D9STATE.PixelShader != nullptr, shaders == 1);
            EXPECT_EQ(D3D9STATE.PixelShaderKeep, shaders);
            pictures[shaders] = Read();
            if (c.blendType >= 0) {
                ASSERT_EQ(Graphics_D3D9_DrawSetting_SetBlendTexture(nullptr, 0, 0), 0);
            }
        }
        for (int i = 0; i < kScreenW * kScreenH; i++)
            for (int shift : {0, 8, 16}) {
                const int a = (int)(pictures[0][i] >> shift & 0xFF),
                          b = (int)(pictures[1][i] >> shift & 0xFF);
                ASSERT_NEAR(a, b, 1) << "pixel " << i % kScreenW << "," << i / kScreenW << " fixed "
                                     << std::hex << pictures[0][i] << " shader " << pictures[1][i];
            }
        EXPECT_NE(std::count(pictures[1].begin(), pictures[1].end(), kBackground), kScreenW * kScreenH)
            << "something was drawn";
        Dump(pictures[1], std::string("shader_") + std::to_string(&c - cases));
    }
}

// A caller's blend description (a model's stages, the user's textures) on the
// shader path binds its textures and keeps the pixel shader its caller set;
// on the fixed-function path, or while the device runs without shaders, the
// description's stage operations draw and no pixel shader is left bound.
TEST_F(D3D9ShaderPathTest, ACallersDescriptionKeepsThePixelShaderOnlyOnTheShaderPath) {
    ASSERT_EQ(Graphics_D3D9_Shader_Setup(), 0);
    IDirect3DPixelShader9 *own = D3D9SHADER.Texel;
    ASSERT_NE(own, nullptr);
    IDirect3DTexture9 *texture = nullptr;
    ASSERT_EQ(Device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    D3D9_BLEND_INFO info;
    std::memset(&info, 0, sizeof info);
    info.AlphaFunc = D3DCMP_ALWAYS;
    info.AlphaBlendEnable = 0;
    info.SeparateAlphaBlendEnable = -1;
    info.TextureFactor = 0xFFFFFFFF;
    info.SrcBlend = D3DBLEND_ONE;
    info.DestBlend = D3DBLEND_ZERO;
    info.BlendOp = D3DBLENDOP_ADD;
    info.SrcBlendAlpha = info.DestBlendAlpha = info.BlendOpAlpha = -1;
    info.TextureNum = 2;
    info.Entry[0].Texture = texture;
    info.Entry[0].Stage = {0,
                           0,
                           D3DTA_TEXTURE,
                           D3DTA_DIFFUSE,
                           D3DTOP_SELECTARG1,
                           D3DTA_TEXTURE,
                           D3DTA_DIFFUSE,
                           D3DTOP_SELECTARG1};
    info.Entry[1].Stage = {1, 0, -1, -1, D3DTOP_DISABLE, -1, -1, D3DTOP_DISABLE};
    const struct {
        const char *what;
        int useShaders, shaderFlag, noStageOps;
        bool kept;
    } cases[] = {
        {"shaders allowed, stage operations too", 1, 1, 0, true},
        {"shaders allowed, textures only", 1, 1, 1, true},
        {"fixed function asked for", 1, 0, 0, false},
        {"no shaders in use", 0, 1, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        UseShaders(c.useShaders);
        ASSERT_EQ(Graphics_D3D9_DeviceState_SetPixelShader(own, 0), 0);
        Device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_ADD);
        D3D9STATE.Stage[0].ColorOp = D3DTOP_ADD;
        ASSERT_EQ(Graphics_D3D9_DeviceState_SetBlendInfo(&info, c.noStageOps, 0, c.shaderFlag), 0);
        IDirect3DPixelShader9 *bound = nullptr;
        ASSERT_EQ(Device->GetPixelShader(&bound), D3D_OK);
        if (bound) bound->Release();
        EXPECT_EQ(bound, c.kept ? own : nullptr);
        EXPECT_EQ(D3D9STATE.PixelShader, bound) << "the cache follows the device";
        IDirect3DBaseTexture9 *stage0 = nullptr;
        ASSERT_EQ(Device->GetTexture(0, &stage0), D3D_OK);
        if (stage0) stage0->Release();
        EXPECT_EQ(stage0, texture) << "the description's texture is bound either way";
        DWORD op = 0;
        Device->GetTextureStageState(0, D3DTSS_COLOROP, &op);
        EXPECT_EQ(op, (DWORD)(c.kept || c.noStageOps ? D3DTOP_ADD : D3DTOP_SELECTARG1))
            << "stage operations go out on the fixed-function path only";
    }
    Graphics_D3D9_DeviceState_ResetPixelShader(0);
    Device->SetTexture(0, nullptr);
    D3D9STATE.Stage[0].Texture = nullptr;
    texture->Release();
}

} // namespace

} // namespace shader_path_test
