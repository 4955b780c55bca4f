// Texel copies from pictures whose alpha the engine measured on the way up
// leave out blocks that are all transparent, and draw all-opaque pictures
// without blending. Each draw below is made twice onto the same screen, once
// as the batch chooses and once with the alpha map out of reach: the
// pictures must be the same to the bit, and the cut must be taken where it
// is allowed.
#include "alpha_cut_cases.h"
#include "engine_child.h"

#include "DeRav.h"
#include "d3d11/d3d11_alpha_map.h"
#include "d3d11/d3d11_draw.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

using namespace alpha_cut_cases;

namespace {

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
    EXPECT_EQ(Kinds(Graphics_AlphaMap_Find(texture)), "c.c/cco");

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
        EXPECT_EQ(Kinds(Graphics_AlphaMap_Find(texture)), w.After);
    }

    // Boxes that start and end inside blocks, their rows taken from longer
    // ones opaque all along: only the blocks a box covers whole are
    // measured, whatever lies beside it in memory.
    Pixels clearStart = Filled(20, 12, 0);
    const D3D11_SUBRESOURCE_DATA clearInitial = {clearStart.Bytes.data(), 20 * 4, 0};
    D3D11_AlphaMap_Created(texture, PictureDesc(20, 12), &clearInitial);
    Pixels longRows = Filled(24, 12, 255);
    const uint8_t *fourIn = longRows.Bytes.data() + 4 * 4;
    const D3D11_BOX ends[] = {{4, 0, 0, 12, 12, 1}, {8, 0, 0, 16, 12, 1}};
    D3D11_AlphaMap_Written(texture, 0, &ends[0], fourIn, 24 * 4);
    EXPECT_EQ(Kinds(Graphics_AlphaMap_Find(texture)), "..c/..c");
    D3D11_AlphaMap_Written(texture, 0, &ends[1], fourIn, 24 * 4);
    EXPECT_EQ(Kinds(Graphics_AlphaMap_Find(texture)), ".oc/.oc");

    // Writes the engine cannot read make everything unknown; a new texture
    // at a released one's address starts from nothing.
    Graphics_AlphaMap_Forget(texture);
    EXPECT_EQ(Kinds(Graphics_AlphaMap_Find(texture)), ".../...");
    Pixels clear = Filled(20, 12, 0);
    const D3D11_SUBRESOURCE_DATA clearData = {clear.Bytes.data(), 20 * 4, 0};
    D3D11_AlphaMap_Created(texture, PictureDesc(20, 12), &clearData);
    EXPECT_EQ(Kinds(Graphics_AlphaMap_Find(texture)), "ccc/ccc");
    D3D11_AlphaMap_Created(texture, PictureDesc(8, 8), nullptr);
    EXPECT_EQ(Kinds(Graphics_AlphaMap_Find(texture)), ".");
    Graphics_AlphaMap_Released(texture);
    EXPECT_EQ(Graphics_AlphaMap_Find(texture), nullptr);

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
        EXPECT_EQ(Graphics_AlphaMap_Find(texture), nullptr);
    }
}

TEST(D3D11AlphaMap, PixelsToldOpaqueAreMarkedSoOnlyWhileToldAndOnlyThoseBytes) {
    // The told bytes hold alpha 0 all over, so that a block marked opaque
    // shows it was told and not measured; they are the first 12 of 24 rows.
    auto *texture = reinterpret_cast<ID3D11Texture2D *>(0x2000);
    Pixels told = Filled(20, 24, 0), other = Filled(20, 12, 0);
    D3D11_AlphaMap_Created(texture, PictureDesc(20, 12), nullptr);
    const UINT pitch = 20 * 4;
    const D3D11_BOX partOfTheRight = {12, 0, 0, 20, 12, 1}, lowerRows = {0, 8, 0, 20, 12, 1};

    Graphics_AlphaMap_TellOpaque(told.Bytes.data(), told.Bytes.size() / 2);
    D3D11_AlphaMap_Written(texture, 0, nullptr, told.Bytes.data(), pitch);
    EXPECT_EQ(Kinds(Graphics_AlphaMap_Find(texture)), "ooo/ooo") << "the whole texture from the told bytes";
    D3D11_AlphaMap_Written(texture, 0, nullptr, other.Bytes.data(), pitch);
    EXPECT_EQ(Kinds(Graphics_AlphaMap_Find(texture)), "ccc/ccc") << "other pixels are measured";
    // Inside the told bytes: blocks covered whole are opaque, blocks touched
    // in part unknown, as when measured.
    D3D11_AlphaMap_Written(texture, 0, &partOfTheRight, told.Bytes.data() + 12 * 4, pitch);
    EXPECT_EQ(Kinds(Graphics_AlphaMap_Find(texture)), "c.o/c.o");
    // Rows that run past the told bytes: measured, all of them.
    D3D11_AlphaMap_Written(texture, 0, &lowerRows, told.Bytes.data() + 10 * pitch, pitch);
    EXPECT_EQ(Kinds(Graphics_AlphaMap_Find(texture)), "c.o/ccc");
    // Only the thread that told it: another one's writes are measured.
    Graphics_AlphaMap_Forget(texture);
    std::thread loader([&] { D3D11_AlphaMap_Written(texture, 0, nullptr, told.Bytes.data(), pitch); });
    loader.join();
    EXPECT_EQ(Kinds(Graphics_AlphaMap_Find(texture)), "ccc/ccc") << "a write from another thread";

    // Told no more: the same bytes are measured again.
    Graphics_AlphaMap_TellOpaque(nullptr, 0);
    D3D11_AlphaMap_Written(texture, 0, nullptr, other.Bytes.data(), pitch);
    Pixels opaque = Filled(20, 12, 255);
    D3D11_AlphaMap_Written(texture, 0, nullptr, opaque.Bytes.data(), pitch);
    ASSERT_EQ(Kinds(Graphics_AlphaMap_Find(texture)), "ooo/ooo");
    D3D11_AlphaMap_Written(texture, 0, nullptr, told.Bytes.data(), pitch);
    EXPECT_EQ(Kinds(Graphics_AlphaMap_Find(texture)), "ccc/ccc") << "the bytes once told, after the telling";
    Graphics_AlphaMap_Released(texture);
}

// ---- drawing ----

namespace {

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
    const int picture = MakePicture(), opaque = MakeOpaquePicture();
    ASSERT_GE(picture, 0);
    ASSERT_GE(opaque, 0);
    RunIgnoredAlphaCases(
        picture, opaque, [&](const CutCase &c) { return CutMatchesWhole(c, picture, opaque); },
        [](bool whole) {
            if (whole) D3D11_BATCH.PlainTexture = nullptr;
        });
    RunCases(picture, [&](const CutCase &c) { return CutMatchesWhole(c, picture, opaque); });
    // The picture is opaque now: a fresh one goes into the graph.
    DrawIntoGraphBothWays(MakePicture(), opaque, [](bool whole) {
        if (whole) D3D11_BATCH.PlainTexture = nullptr;
    });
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
