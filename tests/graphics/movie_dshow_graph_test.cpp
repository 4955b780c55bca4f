// Movie graphs of files the Theora decoder refuses: LoadGraph on an MP4 or a
// WebM plays it through the DirectShow player, and the drawn picture equals
// ffmpeg's own decode of the picture shown (on Direct3D 11, and on the
// software renderer and Direct3D 9 in the suite's other runs).
#include "graphics_fixture.h"
#include "movie/movie.h"
#include "movie_fixture.h"

#include <chrono>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

class DirectShowMovieGraphTest : public GraphicsTest, public ::testing::WithParamInterface<const char *> {
protected:
    void SetUp() override {
        GraphicsTest::SetUp();
        SetBackgroundColor(0, 0, 255);
        ClearDrawScreen(nullptr);
    }

    static std::string Path(const std::string &kind) {
        return kind == "mp4" ? movie_fixture::GreyMp4() : movie_fixture::GreyWebm();
    }

    // The grey picture number the movie's top-left quarter shows at (x, y), or -1.
    static int ShownFrame(const std::vector<uint32_t> &screen, int x, int y) {
        const uint32_t pixel = At(screen, x, y);
        const int red = (pixel >> 16) & 0xFF;
        if (std::abs(red - (int)(pixel & 0xFF)) > 3) return -1;
        for (int n = 0; n < 30; n++)
            if (std::abs(red - movie_fixture::GreyLevel(n)) <= 3) return n;
        return -1;
    }

    // Draws the graph at (10, 20) until the picture shown satisfies 'done'.
    template <typename Done> static int DrawUntil(int graph, Done done) {
        const auto end = std::chrono::steady_clock::now() + 4000ms;
        int shown = -1;
        while (std::chrono::steady_clock::now() < end) {
            ClearDrawScreen(nullptr);
            DrawGraph(10, 20, graph, 0);
            shown = ShownFrame(Screen(), 20, 30);
            if (done(shown)) break;
            std::this_thread::sleep_for(10ms);
        }
        return shown;
    }

    static int MovieCount() { return HandleManageArray[DR_HANDLE_TYPE_MOVIE].Num; }
};

TEST_P(DirectShowMovieGraphTest, DrawsFfmpegsPictureAndPlaysPausesAndLoops) {
    const std::string path = Path(GetParam());
    ASSERT_FALSE(path.empty());
    std::u16string path16(path.begin(), path.end());
    const int graph = LoadGraph(path16.c_str(), 0);
    ASSERT_NE(graph, -1) << LogText();
    int width = 0, height = 0;
    GetGraphSize(graph, &width, &height);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 48);
    EXPECT_EQ(MovieCount(), 1);
    MOVIE_HANDLE_DATA *movie = Movie_GetHandleData(Graphics_GetGraphData(graph, 0)->MovieHandle);
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(movie->UseTheora, 0);
    // Loaded, it stands stopped at its first picture, which the first draw shows.
    ClearDrawScreen(nullptr);
    ASSERT_EQ(DrawGraph(10, 20, graph, 0), 0);
    EXPECT_EQ(ShownFrame(Screen(), 20, 30), 0);
    EXPECT_EQ(GetMovieStateToGraph(graph), 0);
    EXPECT_EQ(TellMovieToGraph(graph), 0);

    // Played from a second and a half, then paused where it stands.
    ASSERT_EQ(PlayMovieToGraph(graph, DX_PLAYTYPE_BACK), 0);
    ASSERT_EQ(SeekMovieToGraph(graph, 1500), 0);
    EXPECT_GE(DrawUntil(graph, [](int n) { return n >= 15; }), 15);
    ASSERT_EQ(PauseMovieToGraph(graph), 0);
    EXPECT_EQ(GetMovieStateToGraph(graph), 0);
    std::this_thread::sleep_for(100ms);
    ClearDrawScreen(nullptr);
    ASSERT_EQ(DrawGraph(10, 20, graph, 0), 0);
    const std::vector<uint32_t> screen = Screen();
    const int n = ShownFrame(screen, 20, 30);
    ASSERT_GE(n, 15);
    EXPECT_LE(n, 29);
    const std::vector<uint8_t> reference = movie_fixture::ReferencePicture(path, n, "bgra");
    ASSERT_EQ(reference.size(), 64u * 48 * 4);
    int worst = 0;
    for (int y = 0; y < 48; y++)
        for (int x = 0; x < 64; x++) {
            const uint32_t drawn = At(screen, 10 + x, 20 + y);
            const uint8_t *want = &reference[((size_t)y * 64 + x) * 4];
            for (int c = 0; c < 3; c++)
                worst = std::max(worst, std::abs((int)((drawn >> (8 * c)) & 0xFF) - (int)want[c]));
        }
    EXPECT_LE(worst, 2);
    EXPECT_EQ(At(screen, 5, 5), 0x0000FFu);
    EXPECT_EQ(At(screen, 10 + 64, 20), 0x0000FFu);

    // Looping: from near the end it comes round to the start.
    ASSERT_EQ(PlayMovieToGraph(graph, DX_PLAYTYPE_LOOP), 0);
    ASSERT_EQ(SeekMovieToGraph(graph, 2700), 0);
    EXPECT_GE(DrawUntil(graph, [](int n) { return n >= 27; }), 27);
    const int wrapped = DrawUntil(graph, [](int n) { return n >= 0 && n < 10; });
    EXPECT_GE(wrapped, 0);
    EXPECT_LT(wrapped, 10);
    EXPECT_EQ(GetMovieStateToGraph(graph), 1);

    ASSERT_EQ(DeleteGraph(graph), 0);
    EXPECT_EQ(MovieCount(), 0);
}

TEST_P(DirectShowMovieGraphTest, APausedMovieShowsItsPictureAgainAfterItsTexturesAreMadeAgain) {
    if (GraphicsApiKind == 0) GTEST_SKIP() << "software graphs have no textures to lose";
    const std::string path = Path(GetParam());
    std::u16string path16(path.begin(), path.end());
    const int graph = LoadGraph(path16.c_str(), 0);
    ASSERT_NE(graph, -1) << LogText();
    ASSERT_EQ(PlayMovieToGraph(graph, DX_PLAYTYPE_BACK), 0);
    ASSERT_EQ(SeekMovieToGraph(graph, 1000), 0);
    ASSERT_GE(DrawUntil(graph, [](int n) { return n >= 10; }), 10);
    ASSERT_EQ(PauseMovieToGraph(graph), 0);
    std::this_thread::sleep_for(100ms);
    const int shown = DrawUntil(graph, [](int) { return true; });
    // What a device re-creation does to every graph's textures.
    Graphics_ReleaseAllGraphTextures();
    ASSERT_EQ(Graphics_CreateAllGraphTextures(), 0);
    EXPECT_EQ(DrawUntil(graph, [](int) { return true; }), shown);
    DeleteGraph(graph);
}

class DirectShowMovieAlphaTest : public GraphicsTest {
protected:
    void SetUp() override {
        GraphicsTest::SetUp();
        SetBackgroundColor(0, 0, 255);
    }
};

// Picture of red (200, 50, 50) whose left half is opaque and right half clear,
// in a QuickTime file of 32-bit pictures with alpha.
std::string HalfClearMovie() {
    const std::string path = movie_fixture::Dir() + "/half_clear.mov";
    if (access(path.c_str(), R_OK) == 0) return path;
    const std::string command =
        "ffmpeg -nostdin -loglevel error -y -f lavfi -i \"color=c=white:size=64x48:rate=10:d=1,"
        "format=argb,geq=r='200':g='50':b='50':a='if(lt(X,32),255,0)'\" -c:v qtrle '" +
        path + "'";
    return std::system(command.c_str()) == 0 ? path : std::string();
}

TEST_F(DirectShowMovieAlphaTest, ThirtyTwoBitPicturesKeepTheirAlphaWhenTheSettingsAskForIt) {
    const std::string path = HalfClearMovie();
    ASSERT_FALSE(path.empty());
    std::u16string path16(path.begin(), path.end());
    for (int useSourceAlpha : {0, 1}) {
        SCOPED_TRACE(useSourceAlpha);
        SetMovieOpenSettings(0, useSourceAlpha);
        const int graph = LoadGraph(path16.c_str(), 0);
        SetMovieOpenSettings(0, 0);
        ASSERT_NE(graph, -1) << LogText();
        ASSERT_EQ(PlayMovieToGraph(graph, DX_PLAYTYPE_LOOP), 0);
        std::vector<uint32_t> screen;
        const auto end = std::chrono::steady_clock::now() + 4000ms;
        do {
            ClearDrawScreen(nullptr);
            DrawGraph(0, 0, graph, 1);
            screen = Screen();
            std::this_thread::sleep_for(10ms);
        } while (At(screen, 10, 10) != 0xC83232u && std::chrono::steady_clock::now() < end);
        EXPECT_EQ(At(screen, 10, 10), 0xC83232u);
        // The clear half shows the blue behind it only with the source's alpha.
        EXPECT_EQ(At(screen, 50, 10), useSourceAlpha ? 0x0000FFu : 0xC83232u);
        DeleteGraph(graph);
    }
}

INSTANTIATE_TEST_SUITE_P(Containers, DirectShowMovieGraphTest, ::testing::Values("mp4", "webm"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             return std::string(info.param);
                         });

} // namespace
