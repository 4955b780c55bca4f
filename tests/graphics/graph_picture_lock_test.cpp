// A graph's whole picture written in place (what a movie's pictures take on
// Direct3D 9): the rows written into the lock are what the graph draws once
// the unlock says they were written, and only then; a graph the lock cannot
// take whole is refused with nothing locked, and its picture goes up by a
// transfer instead. The other paths have no such memory and refuse every
// graph.
#include "graphics/graphics_hardware.h"
#include "graphics_fixture.h"

namespace graph_picture_lock_test {

constexpr int kW = 48, kH = 24;

class GraphPictureLockTest : public GraphicsTest {
protected:
    void TearDown() override {
        GRAPHICS.CreateNotUseManagedTexture = m_notManaged;
        for (int graph : m_graphs)
            DeleteGraph(graph);
    }

    // A graph as a movie's: made from a picture, its texture neither managed
    // nor drawable; with alpha or without.
    int MovieLikeGraph(bool alpha, int w = kW, int h = kH) {
        GRAPHICS.CreateNotUseManagedTexture = 1;
        BASEIMAGE image;
        EXPECT_EQ(alpha ? CreateARGB8BaseImage(w, h, &image) : CreateXRGB8BaseImage(w, h, &image), 0);
        FillBaseImage(&image, 0, 0, 0, 255);
        const int graph = CreateGraphFromBaseImage(&image, nullptr, 1);
        ReleaseBaseImage(&image);
        GRAPHICS.CreateNotUseManagedTexture = m_notManaged;
        m_graphs.push_back(graph);
        return graph;
    }

    // Texel x, y of the pictures written: a colour of its own, and alpha 0
    // in the 16 x 8 block at (16, 8) when asked.
    static uint32_t Texel(int x, int y, int seed, bool hole) {
        const uint32_t alpha = hole && x >= 16 && x < 32 && y >= 8 && y < 16 ? 0u : 0xFFu;
        return alpha << 24 | (uint32_t)(x * 5 + seed) << 16 | (uint32_t)(y * 9) << 8 |
               (uint32_t)(seed * 3 + x);
    }

    static void Write(const BASEIMAGE &image, int seed, bool hole) {
        for (int y = 0; y < image.Height; y++) {
            auto *row = reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(image.GraphData) +
                                                     (size_t)y * image.Pitch);
            for (int x = 0; x < image.Width; x++)
                row[x] = Texel(x, y, seed, hole);
        }
    }

    // The graph drawn at (0, 0) over blue, blended by its alpha: what lands
    // where each texel of the picture of the seed goes.
    void ExpectDrawn(int graph, int seed, bool hole) {
        SetBackgroundColor(0, 0, 255);
        ClearDrawScreen(nullptr);
        SetDrawBlendMode(DX_BLENDMODE_ALPHA, 255);
        ASSERT_EQ(DrawGraph(0, 0, graph, 1), 0);
        SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
        const std::vector<uint32_t> screen = Screen();
        int wrong = 0;
        for (int y = 0; y < kH; y++)
            for (int x = 0; x < kW; x++) {
                const uint32_t texel = Texel(x, y, seed, hole);
                const uint32_t expected = texel >> 24 ? texel & 0xFFFFFF : 0x0000FFu;
                if (At(screen, x, y) != expected && wrong++ < 4)
                    ADD_FAILURE() << "at " << x << "," << y << ": " << std::hex << At(screen, x, y) << " for "
                                  << expected;
            }
        EXPECT_EQ(wrong, 0) << "seed " << seed;
    }

    int m_notManaged = GRAPHICS.CreateNotUseManagedTexture;
    std::vector<int> m_graphs;
};

TEST_F(GraphPictureLockTest, WrittenRowsAreDrawnOnceTheUnlockSaysSo) {
    for (bool alpha : {false, true}) {
        SCOPED_TRACE(alpha ? "with alpha" : "without alpha");
        const int graph = MovieLikeGraph(alpha);
        ASSERT_GE(graph, 0);
        BASEIMAGE image;
        if (!OnDirect3D9Run() && GraphicsApiKind != 1) {
            EXPECT_EQ(Graphics_Hardware_LockGraphPicture(graph, kW, kH, &image), -1);
            continue;
        }
        // Written whole, then a picture with a transparent block: the second
        // must be measured as the first was, or the block is drawn as opaque.
        for (int seed : {1, 2}) {
            const bool hole = alpha && seed == 2;
            ASSERT_EQ(Graphics_Hardware_LockGraphPicture(graph, kW, kH, &image), 0);
            ASSERT_NE(image.GraphData, nullptr);
            EXPECT_EQ(image.Width, kW);
            EXPECT_EQ(image.Height, kH);
            EXPECT_GE(image.Pitch, kW * 4);
            EXPECT_EQ(image.ColorData.PixelByte, 4);
            Write(image, seed, hole);
            ASSERT_EQ(Graphics_Hardware_UnlockGraphPicture(graph, 1), 0);
            ExpectDrawn(graph, seed, hole);
        }
        // Rows written but not said written leave the picture as it was.
        ASSERT_EQ(Graphics_Hardware_LockGraphPicture(graph, kW, kH, &image), 0);
        Write(image, 7, false);
        ASSERT_EQ(Graphics_Hardware_UnlockGraphPicture(graph, 0), 0);
        ExpectDrawn(graph, 2, alpha);
    }
}

TEST_F(GraphPictureLockTest, GraphsItCannotTakeWholeAreRefusedWithNothingLocked) {
    if (GraphicsApiKind != 1) GTEST_SKIP() << "only Direct3D 9 has such memory";
    const int movieLike = MovieLikeGraph(false);
    const int managed = SolidGraph(kW, kH, 0xFF102030);
    m_graphs.push_back(managed);
    const int drawable = MakeScreen(kW, kH, 0);
    m_graphs.push_back(drawable);
    const int derived = DerivationGraph(0, 0, kW / 2, kH / 2, movieLike);
    m_graphs.push_back(derived);
    struct CASE {
        const char *what;
        int graph, width, height;
    } cases[] = {
        {"narrower than the picture", movieLike, kW - 1, kH},
        {"shorter than the picture", movieLike, kW, kH + 1},
        {"managed", managed, kW, kH},
        {"drawable", drawable, kW, kH},
        {"derived from a larger one", derived, kW / 2, kH / 2},
        {"no graph", -1, kW, kH},
    };
    BASEIMAGE image;
    for (const CASE &c : cases) {
        EXPECT_EQ(Graphics_Hardware_LockGraphPicture(c.graph, c.width, c.height, &image), -1) << c.what;
        EXPECT_EQ(Graphics_Hardware_UnlockGraphPicture(c.graph, 1), -1) << c.what << ": nothing was locked";
    }
    // One picture at a time: a second lock waits for the first's unlock.
    ASSERT_EQ(Graphics_Hardware_LockGraphPicture(movieLike, kW, kH, &image), 0);
    const int other = MovieLikeGraph(false);
    BASEIMAGE second;
    EXPECT_EQ(Graphics_Hardware_LockGraphPicture(other, kW, kH, &second), -1);
    EXPECT_EQ(Graphics_Hardware_UnlockGraphPicture(other, 1), -1) << "the lock is another graph's";
    EXPECT_EQ(Graphics_Hardware_UnlockGraphPicture(movieLike, 0), 0);
    EXPECT_EQ(Graphics_Hardware_LockGraphPicture(other, kW, kH, &second), 0);
    // A graph deleted while its picture is written takes nothing with it.
    DeleteGraph(other);
    EXPECT_EQ(Graphics_Hardware_UnlockGraphPicture(other, 1), -1);
    EXPECT_EQ(Graphics_Hardware_LockGraphPicture(movieLike, kW, kH, &image), 0) << "the lock was given up";
    EXPECT_EQ(Graphics_Hardware_UnlockGraphPicture(movieLike, 0), 0);
}

} // namespace graph_picture_lock_test
