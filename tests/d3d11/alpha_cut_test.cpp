// Texel copies from pictures whose alpha the engine measured on the way up
// leave out blocks that are all transparent, and draw all-opaque pictures
// without blending. Each draw below is made twice onto the same screen, once
// as the batch chooses and once with the alpha map out of reach: the
// pictures must be the same to the bit, and the cut must be taken where it
// is allowed.
#include "engine_child.h"

#include "DeRav.h"
#include "d3d11/d3d11_alpha_map.h"
#include "d3d11/d3d11_draw.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 64, kHeight = 48;

// ---- the map itself, without a device ----

struct Pixels {
    int Width, Height;
    std::vector<uint8_t> Bytes; // four a texel, alpha fourth
    void Set(int x, int y, uint8_t alpha) { Bytes[((size_t)y * Width + x) * 4 + 3] = alpha; }
};

Pixels Filled(int width, int height, uint8_t alpha) {
    Pixels p{width, height, std::vector<uint8_t>((size_t)width * height * 4, 77)};
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            p.Set(x, y, alpha);
    return p;
}

D3D11_TEXTURE2D_DESC PictureDesc(int width, int height) {
    D3D11_TEXTURE2D_DESC d = {};
    d.Width = (UINT)width;
    d.Height = (UINT)height;
    d.MipLevels = 1;
    d.ArraySize = 1;
    d.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    d.SampleDesc.Count = 1;
    d.Usage = D3D11_USAGE_DEFAULT;
    d.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    return d;
}

std::string Kinds(const D3D11_ALPHA_MAP_ENTRY *e) {
    if (!e) return "none";
    std::string s;
    for (int by = 0; by < e->BlocksHigh; by++) {
        if (by) s += '/';
        for (int bx = 0; bx < e->BlocksWide; bx++)
            s += ".co"[e->Kind(bx, by)]; // mixed, clear, opaque
    }
    return s;
}

} // namespace

TEST(D3D11AlphaMap, BlocksFollowWhatIsSentUp) {
    // 20 x 12 texels: blocks of 8, the last column 4 wide, the last row 4 high.
    auto *texture = reinterpret_cast<ID3D11Texture2D *>(0x1000);
    Pixels start = Filled(20, 12, 0);
    start.Set(9, 1, 200); // block (1, 0) mixed
    for (int y = 8; y < 12; y++)
        for (int x = 16; x < 20; x++)
            start.Set(x, y, 255); // the short corner block opaque
    const D3D11_SUBRESOURCE_DATA initial = {start.Bytes.data(), 20 * 4, 0};
    D3D11_AlphaMap_Created(texture, PictureDesc(20, 12), &initial);
    EXPECT_EQ(Kinds(D3D11_AlphaMap_Find(texture)), "c.c/cco");

    struct Write {
        const char *Name;
        D3D11_BOX Box;
        uint8_t Alpha;
        const char *After;
    };
    const Write writes[] = {
        {"a whole block made opaque", {0, 0, 0, 8, 8, 1}, 255, "o.c/cco"},
        {"a box over two blocks in part: both unknown", {4, 8, 0, 12, 12, 1}, 255, "o.c/..o"},
        {"a box that reaches past the edge covers the short blocks", {8, 0, 0, 24, 12, 1}, 0, "occ/.cc"},
        {"an empty box changes nothing", {3, 3, 0, 3, 9, 1}, 255, "occ/.cc"},
        {"the whole texture, no box", {0, 0, 0, 0, 0, 0}, 0, "ccc/ccc"},
    };
    for (const Write &w : writes) {
        SCOPED_TRACE(w.Name);
        const bool whole = w.Box.right == 0;
        const int width = whole ? 20 : (int)(w.Box.right - w.Box.left);
        const int height = whole ? 12 : (int)(w.Box.bottom - w.Box.top);
        Pixels p = Filled(width, height, w.Alpha);
        D3D11_AlphaMap_Written(texture, 0, whole ? nullptr : &w.Box, p.Bytes.data(), (UINT)width * 4);
        EXPECT_EQ(Kinds(D3D11_AlphaMap_Find(texture)), w.After);
    }

    // Writes the engine cannot read make everything unknown; a new texture
    // at a released one's address starts from nothing.
    D3D11_AlphaMap_Forget(texture);
    EXPECT_EQ(Kinds(D3D11_AlphaMap_Find(texture)), ".../...");
    Pixels clear = Filled(20, 12, 0);
    const D3D11_SUBRESOURCE_DATA clearData = {clear.Bytes.data(), 20 * 4, 0};
    D3D11_AlphaMap_Created(texture, PictureDesc(20, 12), &clearData);
    EXPECT_EQ(Kinds(D3D11_AlphaMap_Find(texture)), "ccc/ccc");
    D3D11_AlphaMap_Created(texture, PictureDesc(8, 8), nullptr);
    EXPECT_EQ(Kinds(D3D11_AlphaMap_Find(texture)), ".");
    D3D11_AlphaMap_Released(texture);
    EXPECT_EQ(D3D11_AlphaMap_Find(texture), nullptr);

    // Only pictures whose every write the engine sees are followed.
    struct Kind {
        const char *Name;
        void (*Change)(D3D11_TEXTURE2D_DESC &);
    };
    const Kind others[] = {
        {"a draw target", [](D3D11_TEXTURE2D_DESC &d) { d.BindFlags |= D3D11_BIND_RENDER_TARGET; }},
        {"mip levels", [](D3D11_TEXTURE2D_DESC &d) { d.MipLevels = 2; }},
        {"16-bit channels", [](D3D11_TEXTURE2D_DESC &d) { d.Format = DXGI_FORMAT_R16G16B16A16_UNORM; }},
        {"written through a mapping", [](D3D11_TEXTURE2D_DESC &d) { d.Usage = D3D11_USAGE_DYNAMIC; }},
        {"multisampled", [](D3D11_TEXTURE2D_DESC &d) { d.SampleDesc.Count = 4; }},
    };
    for (const Kind &k : others) {
        SCOPED_TRACE(k.Name);
        D3D11_TEXTURE2D_DESC d = PictureDesc(20, 12);
        k.Change(d);
        D3D11_AlphaMap_Created(texture, d, &clearData);
        EXPECT_EQ(D3D11_AlphaMap_Find(texture), nullptr);
    }
}

// ---- drawing ----

namespace {

struct CutCase {
    const char *Name;
    int BlendMode, BlendParam;
    bool Opaque; // the all-opaque picture, else the one of every kind of block
    int Kind;    // 0 DrawGraph, 1 a part not on block edges, 2 overlapping parts, opaque and not,
                 // 3 DrawGraph with the picture's alpha ignored
    bool ExpectCut;
};

// A background that differs from pixel to pixel, alpha included, so that any
// change of what a draw keeps of it shows.
void DrawBackground() {
    SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
    SetDrawBright(255, 255, 255);
    SetDrawFilterMode(DX_DRAWMODE_NEAREST);
    SetBackgroundColor(40, 80, 120);
    ClearDrawScreen(nullptr);
    for (int i = 0; i < 16; i++)
        DrawFillBox(i * 4, 0, i * 4 + 3, kHeight, GetColor(15 * i, 200 - 10 * i, 90));
}

void DrawCase(const CutCase &c, int picture, int opaque) {
    SetDrawBlendMode(c.BlendMode, c.BlendParam);
    const int graph = c.Opaque ? opaque : picture;
    if (c.Kind == 0) DrawGraph(5, 7, graph, 1);
    if (c.Kind == 3) DrawGraph(5, 7, graph, 0);
    if (c.Kind == 1) DrawRectGraph(9, 4, 3, 2, 12, 11, graph, 1, 0);
    if (c.Kind == 2) {
        // The opaque block, a mixed one over it, the opaque one again: the
        // batch's order must stay.
        DrawRectGraph(10, 10, 8, 0, 8, 8, graph, 1, 0);
        DrawRectGraph(13, 12, 16, 0, 8, 8, graph, 1, 0);
        DrawRectGraph(15, 14, 8, 0, 8, 8, graph, 1, 0);
        DrawRectGraph(30, 20, 0, 0, 32, 16, graph, 1, 0);
    }
}

// Draws the case as the batch chooses, then with the map out of reach, and
// compares the screens; true when the cut was taken.
bool CutMatchesWhole(const CutCase &c, int picture, int opaque) {
    DrawBackground();
    const int before = D3D11_BATCH.CutCount;
    DrawCase(c, picture, opaque);
    const std::vector<uint32_t> cut = EngineChild_ReadScreen(kWidth, kHeight);
    const bool taken = D3D11_BATCH.CutCount != before;

    DrawBackground();
    DrawCase(c, picture, opaque);
    D3D11_BATCH.PlainTexture = nullptr;
    const std::vector<uint32_t> whole = EngineChild_ReadScreen(kWidth, kHeight);
    for (int i = 0; i < kWidth * kHeight; i++)
        EXPECT_EQ(cut[i], whole[i]) << "pixel " << i % kWidth << "," << i / kWidth;
    return taken;
}

} // namespace

TEST(D3D11AlphaCutChild, DISABLED_CutDrawsLandAsWholeOnes) {
    ASSERT_TRUE(EngineChild_Prepare(kWidth, kHeight));
    ASSERT_EQ(InitializeLibrary(), 0);
    ASSERT_EQ(GetShaderModelVersion(), 500) << "the Direct3D 11 path is in use";
    // 32 x 16: blocks transparent, opaque, mixed, transparent over opaque,
    // transparent, mixed, opaque; every texel of another colour.
    const char *layout[2] = {"comc", "ocmo"};
    BASEIMAGE image, solid;
    ASSERT_EQ(CreateARGB8BaseImage(32, 16, &image), 0);
    ASSERT_EQ(CreateARGB8BaseImage(16, 16, &solid), 0);
    for (int y = 0; y < 16; y++) {
        for (int x = 0; x < 32; x++) {
            const char kind = layout[y / 8][x / 8];
            const int alpha = kind == 'c' ? 0 : kind == 'o' ? 255 : (x + y) % 3 * 120;
            SetPixelBaseImage(&image, x, y, 7 * x + 5, 15 * y, 255 - 7 * x, alpha);
            if (x < 16) SetPixelBaseImage(&solid, x, y, 200 - 12 * y, 14 * x, 90, 255);
        }
    }
    const int picture = CreateGraphFromBaseImage(&image, nullptr, 0);
    const int opaque = CreateGraphFromBaseImage(&solid, nullptr, 0);
    ReleaseBaseImage(&image);
    ReleaseBaseImage(&solid);
    ASSERT_GE(picture, 0);
    ASSERT_GE(opaque, 0);

    const CutCase cases[] = {
        {"no blend mode: alpha blended as the picture has alpha", DX_BLENDMODE_NOBLEND, 0, false, 0, true},
        {"a part that cuts blocks", DX_BLENDMODE_ALPHA, 255, false, 1, true},
        {"added: transparent blocks add nothing", DX_BLENDMODE_ADD, 255, false, 0, true},
        {"overlapping parts keep their order", DX_BLENDMODE_ALPHA, 255, false, 2, true},
        {"half alpha: no texel copy", DX_BLENDMODE_ALPHA, 128, false, 0, false},
        {"multiplied: a transparent texel darkens", DX_BLENDMODE_MUL, 255, false, 0, false},
        {"opaque picture, alpha blended: drawn without blending", DX_BLENDMODE_NOBLEND, 0, true, 0, true},
        {"opaque part", DX_BLENDMODE_ALPHA, 255, true, 1, true},
        {"opaque picture added: blending stays", DX_BLENDMODE_ADD, 255, true, 0, false},
        // The set-up's shader takes alpha from the vertices: the simple
        // transfer, which writes the texel's, only on opaque blocks.
        {"alpha ignored: opaque blocks cut out", DX_BLENDMODE_NOBLEND, 0, false, 3, true},
        {"alpha ignored, alpha blended: opaque blocks without blending", DX_BLENDMODE_ALPHA, 255, false, 3,
         true},
        {"alpha ignored, added", DX_BLENDMODE_ADD, 255, false, 3, true},
        {"alpha ignored, half alpha: no texel copy", DX_BLENDMODE_ALPHA, 128, false, 3, false},
    };
    for (const CutCase &c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(CutMatchesWhole(c, picture, opaque), c.ExpectCut);
    }

    // Into a graph that keeps alpha, read with it: with the picture's alpha
    // ignored, a texel copied as it is would show only there.
    const int target = MakeScreen(kWidth, kHeight, 1);
    ASSERT_GE(target, 0);
    for (const CutCase &c : cases) {
        if (c.Kind != 3) continue;
        SCOPED_TRACE(std::string("into a graph with alpha: ") + c.Name);
        std::vector<uint32_t> read[2];
        for (int cut = 1; cut >= 0; cut--) {
            SetDrawScreen(target);
            SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
            FillGraph(target, 20, 40, 60, 90);
            DrawCase(c, picture, opaque);
            if (!cut) D3D11_BATCH.PlainTexture = nullptr;
            read[cut].resize((size_t)kWidth * kHeight);
            ASSERT_EQ(ReadDrawScreenPixels(0, 0, kWidth, kHeight, read[cut].data(), kWidth * 4), 0);
        }
        for (int i = 0; i < kWidth * kHeight; i++)
            ASSERT_EQ(read[1][i], read[0][i]) << "pixel " << i % kWidth << "," << i / kWidth;
    }
    SetDrawScreen(DX_SCREEN_BACK);

    // The picture's pixels replaced from the screen: the map measures them
    // again (the screen is opaque, so every block is now opaque).
    DrawBackground();
    ASSERT_EQ(GetDrawScreenGraph(0, 0, 32, 16, picture), 0);
    for (const CutCase &c : cases) {
        if (c.Opaque) continue;
        SCOPED_TRACE(std::string("after the screen's pixels: ") + c.Name);
        CutMatchesWhole(c, picture, opaque);
    }

    // Drawn into a drawable graph, whose alpha the blend writes too; the
    // graph then goes onto the screen with its alpha.
    for (int cut = 1; cut >= 0; cut--) {
        SCOPED_TRACE(cut ? "cut into a graph" : "whole into a graph");
        SetDrawScreen(target);
        SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
        FillGraph(target, 20, 40, 60, 90);
        DrawGraph(3, 3, opaque, 1);
        if (!cut) D3D11_BATCH.PlainTexture = nullptr;
        DrawGraph(30, 20, picture, 1);
        if (!cut) D3D11_BATCH.PlainTexture = nullptr;
        SetDrawScreen(DX_SCREEN_BACK);
        DrawBackground();
        DrawGraph(0, 0, target, 1);
        static std::vector<uint32_t> first;
        if (cut)
            first = EngineChild_ReadScreen(kWidth, kHeight);
        else
            EXPECT_EQ(EngineChild_ReadScreen(kWidth, kHeight), first);
    }
    EXPECT_EQ(EndLibrary(), 0);
}

TEST(D3D11AlphaCut, CutDrawsLandAsWholeOnes) {
    const std::string dir = EngineChild_MakeDir();
    ASSERT_FALSE(dir.empty());
    ASSERT_EQ(
        EngineChild_Run("D3D11AlphaCutChild.DISABLED_CutDrawsLandAsWholeOnes", {"DERAV_TEST_DIR=" + dir}), 0)
        << EngineChild_LogText(dir);
    EngineChild_RemoveDir(dir);
}
