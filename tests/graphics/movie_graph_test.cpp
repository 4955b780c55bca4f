// Movie graphs: LoadGraph on an Ogg Theora file makes a graph of the movie's
// picture size, and every draw shows the picture of the movie's clock, read
// back from the screen (on Direct3D 11, and on the software renderer in the
// suite's .software run).
#include "graphics_fixture.h"
#include "d3d11/d3d11_interface.h"
#include "d3d11/d3d11_texture.h"
#include "graphics/common/graphics_alpha_map.h"
#include "movie/movie.h"
#include "movie_fixture.h"

#include <cstdlib>

namespace {

uint64_t g_now = 0;
uint64_t TestClock() {
    return g_now;
}

class MovieGraphTest : public GraphicsTest {
protected:
    void SetUp() override {
        GraphicsTest::SetUp();
        g_now = 5000000000ull;
        Movie_SetClock(TestClock);
        SetBackgroundColor(0, 0, 255);
        ClearDrawScreen(nullptr);
    }
    void TearDown() override { Movie_SetClock(nullptr); }

    // The grey picture number the top-left quarter of the drawn movie shows
    // at (x, y), or -1.
    static int ShownFrame(const std::vector<uint32_t> &screen, int x, int y) {
        const uint32_t pixel = At(screen, x, y);
        const int red = (pixel >> 16) & 0xFF;
        if (std::abs(red - (int)(pixel & 0xFF)) > 3) return -1; // not grey: not the movie
        for (int n = 0; n < 30; n++)
            if (std::abs(red - movie_fixture::GreyLevel(n)) <= 3) return n;
        return -1;
    }

    static int MovieCount() { return HandleManageArray[DR_HANDLE_TYPE_MOVIE].Num; }
};

TEST_F(MovieGraphTest, DrawingAMovieGraphShowsThePictureOfItsClock) {
    const std::string path = movie_fixture::Grey();
    ASSERT_FALSE(path.empty());
    std::u16string path16(path.begin(), path.end());
    const int graph = LoadGraph(path16.c_str(), 0);
    ASSERT_NE(graph, -1) << LogText();
    int width = 0, height = 0;
    GetGraphSize(graph, &width, &height);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 48);
    EXPECT_EQ(MovieCount(), 1);
    EXPECT_EQ(GetMovieStateToGraph(graph), 0);
    // The picture lives in a texture on Direct3D 11 and 9, in memory on the
    // software path.
    GRAPH_HANDLE_DATA *data = Graphics_GetGraphData(graph, 0);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(Graphics_IsTextureGraph(data), GraphicsApiKind != 0 ? 1 : 0) << GraphicsApiKind;
    // Only drawn from on the devices: each picture replaces the graph whole.
    EXPECT_EQ(SetDrawScreen(graph), GraphicsApiKind != 0 ? -1 : 0);
    EXPECT_EQ(SetDrawScreen(DX_SCREEN_BACK), 0);

    // Stopped at the first picture, which the first draw shows.
    ASSERT_EQ(DrawGraph(10, 20, graph, 0), 0);
    std::vector<uint32_t> screen = Screen();
    EXPECT_EQ(ShownFrame(screen, 20, 30), 0);
    // The part that stands still: luma 100 + x at column x of the movie.
    const int still = (int)((100 + 40 - 16) * 1.164);
    EXPECT_NEAR((int)(At(screen, 50, 40) >> 16), still, 3);
    EXPECT_EQ(At(screen, 5, 5), 0x0000FFu);
    EXPECT_EQ(At(screen, 10 + 64, 20), 0x0000FFu);

    // Moved while stopped, then played for 1.3 seconds of clock.
    ASSERT_EQ(SeekMovieToGraph(graph, 800), 0);
    ASSERT_EQ(DrawGraph(10, 20, graph, 0), 0);
    EXPECT_EQ(ShownFrame(Screen(), 20, 30), 8);
    ASSERT_EQ(PlayMovieToGraph(graph, DX_PLAYTYPE_LOOP), 0);
    EXPECT_EQ(GetMovieStateToGraph(graph), 1);
    g_now += 1300000;
    ASSERT_EQ(DrawGraph(10, 20, graph, 0), 0);
    EXPECT_EQ(ShownFrame(Screen(), 20, 30), 21);
    // Looping past the end.
    g_now += 1500000;
    ClearDrawScreen(nullptr);
    ASSERT_EQ(DrawGraphToRect(0, 0, 128, 96, graph, 0), 0);
    screen = Screen();
    EXPECT_EQ(ShownFrame(screen, 30, 30), 6);
    EXPECT_EQ(TellMovieToGraph(graph), 600);
    // Paused: the clock runs on, the picture does not.
    ASSERT_EQ(PauseMovieToGraph(graph), 0);
    g_now += 1000000;
    ASSERT_EQ(DrawGraph(10, 20, graph, 0), 0);
    EXPECT_EQ(ShownFrame(Screen(), 20, 30), 6);

    // The movie goes with its graph.
    ASSERT_EQ(DeleteGraph(graph), 0);
    EXPECT_EQ(MovieCount(), 0);
    EXPECT_EQ(PlayMovieToGraph(graph, DX_PLAYTYPE_BACK), -1);
}

TEST_F(MovieGraphTest, AFileThatIsNeitherPictureNorMovieLoadsNothing) {
    const std::string path = Dir() + "/junk.ogv";
    movie_fixture::WriteFile(path, std::vector<uint8_t>(5000, 0x5A));
    std::u16string path16(path.begin(), path.end());
    const int graphs = GraphCount();
    EXPECT_EQ(LoadGraph(path16.c_str(), 0), -1);
    EXPECT_EQ(GraphCount(), graphs);
    EXPECT_EQ(MovieCount(), 0);
    EXPECT_NE(LogText().find("Image File Load Error"), std::string::npos);
    // A movie cut short inside its headers is no movie either.
    std::vector<uint8_t> whole = movie_fixture::ReadFile(movie_fixture::Grey());
    const std::string cut = Dir() + "/cut.ogv";
    movie_fixture::WriteFile(cut, std::vector<uint8_t>(whole.begin(), whole.begin() + 120));
    std::u16string cut16(cut.begin(), cut.end());
    EXPECT_EQ(LoadGraph(cut16.c_str(), 0), -1);
    EXPECT_EQ(MovieCount(), 0);
}

TEST_F(MovieGraphTest, AMovieFromAMemoryImageDrawsLikeOneFromAFile) {
    std::vector<uint8_t> bytes = movie_fixture::ReadFile(movie_fixture::Grey());
    const int graph = CreateGraphFromMem(bytes.data(), (int)bytes.size(), nullptr, 0, 1, 0);
    ASSERT_NE(graph, -1) << LogText();
    ASSERT_EQ(SeekMovieToGraph(graph, 2900), 0);
    ASSERT_EQ(DrawGraph(0, 0, graph, 0), 0);
    EXPECT_EQ(ShownFrame(Screen(), 5, 5), 29);
    DeleteGraph(graph);
}

TEST_F(MovieGraphTest, TheSoundTrackPlaysWithThePictureAndHoldsTheEnd) {
    const std::string path = movie_fixture::GreyWithSound(5.0);
    ASSERT_FALSE(path.empty());
    std::u16string path16(path.begin(), path.end());
    const int graph = LoadGraph(path16.c_str(), 0);
    ASSERT_NE(graph, -1) << LogText();
    MOVIE_HANDLE_DATA *movie = Movie_GetHandleData(Graphics_GetGraphData(graph, 0)->MovieHandle);
    ASSERT_NE(movie, nullptr);
    ASSERT_NE(movie->SoundHandle, -1) << LogText();
    EXPECT_NEAR(movie->SoundLengthMs, 5000, 50);
    EXPECT_EQ(movie->SoundLonger, 1);
    EXPECT_EQ(IsSoundHandlePlaying(movie->SoundHandle), 0);
    ASSERT_EQ(PlayMovieToGraph(graph, DX_PLAYTYPE_BACK), 0);
    EXPECT_EQ(IsSoundHandlePlaying(movie->SoundHandle), 1);
    // Pausing stops the sound; playing again starts it where it stood.
    ASSERT_EQ(PauseMovieToGraph(graph), 0);
    EXPECT_EQ(IsSoundHandlePlaying(movie->SoundHandle), 0);
    ASSERT_EQ(PlayMovieToGraph(graph, DX_PLAYTYPE_BACK), 0);
    EXPECT_EQ(IsSoundHandlePlaying(movie->SoundHandle), 1);
    // Past the last picture the movie waits for its sound to end.
    g_now += 4000000;
    DrawGraph(0, 0, graph, 0);
    DrawGraph(0, 0, graph, 0);
    EXPECT_EQ(ShownFrame(Screen(), 5, 5), 29);
    EXPECT_EQ(GetMovieStateToGraph(graph), 1);
    StopSoundHandle(movie->SoundHandle);
    DrawGraph(0, 0, graph, 0);
    EXPECT_EQ(GetMovieStateToGraph(graph), 0);
    DeleteGraph(graph);
}

TEST_F(MovieGraphTest, AStoppedMovieShowsItsPictureAgainAfterItsTexturesAreMadeAgain) {
    if (GraphicsApiKind == 0) GTEST_SKIP() << "software graphs have no textures to lose";
    std::vector<uint8_t> bytes = movie_fixture::ReadFile(movie_fixture::Grey());
    const int graph = CreateGraphFromMem(bytes.data(), (int)bytes.size(), nullptr, 0, 1, 0);
    ASSERT_NE(graph, -1);
    ASSERT_EQ(SeekMovieToGraph(graph, 1700), 0);
    ASSERT_EQ(DrawGraph(0, 0, graph, 0), 0);
    ASSERT_EQ(ShownFrame(Screen(), 5, 5), 17);
    // What a device re-creation does to every graph's textures.
    Graphics_ReleaseAllGraphTextures();
    ASSERT_EQ(Graphics_CreateAllGraphTextures(), 0);
    ClearDrawScreen(nullptr);
    ASSERT_EQ(DrawGraph(0, 0, graph, 0), 0);
    EXPECT_EQ(ShownFrame(Screen(), 5, 5), 17);
    DeleteGraph(graph);
}

TEST_F(MovieGraphTest, AMovieGraphLoadsOnAnAsynchronousLoadWorker) {
    const std::string path = movie_fixture::Grey();
    std::u16string path16(path.begin(), path.end());
    SetAsyncLoadByDefault(1);
    const int graph = LoadGraph(path16.c_str(), 0);
    SetAsyncLoadByDefault(0);
    ASSERT_NE(graph, -1);
    WaitForLoads();
    ASSERT_NE(Graphics_GetGraphData(graph, 0), nullptr) << LogText();
    EXPECT_EQ(MovieCount(), 1);
    ASSERT_EQ(SeekMovieToGraph(graph, 400), 0);
    ASSERT_EQ(DrawGraph(0, 0, graph, 0), 0);
    EXPECT_EQ(ShownFrame(Screen(), 5, 5), 4);
    DeleteGraph(graph);
    EXPECT_EQ(MovieCount(), 0);
}

// The alpha of a movie picture converted on the processor is opaque by
// construction, and the Direct3D 11 texture's alpha map is told so instead
// of measuring it; every other write into the texture is measured or
// forgotten as ever, even from the very bytes that were told.
TEST_F(MovieGraphTest, OnDirect3D11OnlyTheConvertedPicturesAreToldOpaque) {
    if (GraphicsApiKind != 2) GTEST_SKIP() << "the alpha map told here is Direct3D 11's";
    std::vector<uint8_t> bytes = movie_fixture::ReadFile(movie_fixture::Grey());
    const int graph = CreateGraphFromMem(bytes.data(), (int)bytes.size(), nullptr, 0, 1, 0);
    ASSERT_NE(graph, -1) << LogText();
    GRAPH_HANDLE_DATA *data = Graphics_GetGraphData(graph, 0);
    ASSERT_NE(data, nullptr);
    ID3D11Texture2D *texture = data->OrigImage->Tiles[0].Texture.D3D11->Texture;
    MOVIE_HANDLE_DATA *movie = Movie_GetHandleData(data->MovieHandle);
    ASSERT_NE(movie, nullptr);
    // Block kinds over the 64 x 48 picture, row by row ('o' opaque, 'c'
    // transparent, '.' mixed or not known); the texture may be larger.
    auto kinds = [&] {
        const GRAPHICS_ALPHA_MAP_ENTRY *map = Graphics_AlphaMap_Find(texture);
        if (!map || map->BlocksWide < 8 || map->BlocksHigh < 6) return std::string("not followed");
        std::string s;
        for (int by = 0; by < 6; by++) {
            if (by) s += '/';
            for (int bx = 0; bx < 8; bx++)
                s += ".co"[map->Kind(bx, by)];
        }
        return s;
    };
    const std::string opaque = "oooooooo/oooooooo/oooooooo/oooooooo/oooooooo/oooooooo";
    auto showPicture = [&](int timeMs) {
        SeekMovieToGraph(graph, timeMs);
        return DrawGraph(0, 0, graph, 0);
    };
    ASSERT_EQ(showPicture(300), 0);
    ASSERT_NE(movie->PlanePicture.GraphData, nullptr) << "the picture was converted on the processor";
    EXPECT_EQ(kinds(), opaque) << "a converted picture";

    // The picture's own bytes, their top eight rows made transparent and
    // sent up by other means than the conversion.
    BASEIMAGE &picture = movie->PlanePicture;
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < picture.Width; x++)
            static_cast<uint8_t *>(picture.GraphData)[(size_t)y * picture.Pitch + (size_t)x * 4 + 3] = 0;
    const RECT all = {0, 0, picture.Width, picture.Height};
    ASSERT_EQ(Graphics_Image_BltBaseImageToGraph(&all, 0, 0, graph, &picture, nullptr, 0, 0, 1, nullptr), 0);
    EXPECT_EQ(kinds(), "cccccccc/oooooooo/oooooooo/oooooooo/oooooooo/oooooooo") << "a picture sent up";

    // The next picture is told again; a mapping for writing makes all of
    // it unknown.
    ASSERT_EQ(showPicture(600), 0);
    EXPECT_EQ(kinds(), opaque) << "the next converted picture";
    D3D11_MAPPED_SUBRESOURCE mapped = {};
    if (D3D11DeviceContext_Map(texture, 0, D3D11_MAP_WRITE, 0, &mapped) == S_OK)
        D3D11DeviceContext_Unmap(texture, 0);
    EXPECT_EQ(kinds(), "......../......../......../......../......../........") << "a mapping";
    ASSERT_EQ(showPicture(900), 0);
    EXPECT_EQ(kinds(), opaque) << "after a mapping";
    DeleteGraph(graph);
}

} // namespace
