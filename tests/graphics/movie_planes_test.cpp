// Movie pictures through their plane graphs: where the device runs shaders a
// movie graph takes each picture as a luminance and a colour-difference
// graph and converts them with the YUV graph filter; elsewhere it takes the
// picture converted on the processor. Either way the drawn picture is
// ffmpeg's own decode of it within a few steps, for a Theora movie (the
// engine's decoder) and an H.264 one (the DirectShow player), on Direct3D 11
// and on the suite's software and Direct3D 9 runs.
#include "graphics_fixture.h"
#include "movie/movie.h"
#include "movie/movie_render.h"
#include "movie/theora.h"
#include "movie_fixture.h"

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

class MoviePlanesTest : public GraphicsTest, public ::testing::WithParamInterface<const char *> {
protected:
    void SetUp() override {
        GraphicsTest::SetUp();
        SetBackgroundColor(0, 0, 255);
        ClearDrawScreen(nullptr);
    }
};

TEST_P(MoviePlanesTest, PlanesAndProcessorPicturesMatchFfmpegsDecode) {
    const std::string kind = GetParam();
    const std::string path = kind == "ogv" ? movie_fixture::Colours("colours.ogv", "-c:v libtheora -q:v 10")
                                           : movie_fixture::Colours("colours.mp4", "-c:v libx264 -crf 10");
    ASSERT_FALSE(path.empty());
    std::u16string path16(path.begin(), path.end());
    const int graph = LoadGraph(path16.c_str(), 0);
    ASSERT_NE(graph, -1) << LogText();
    MOVIE_HANDLE_DATA *movie = Movie_GetHandleData(Graphics_GetGraphData(graph, 0)->MovieHandle);
    ASSERT_NE(movie, nullptr);
    ASSERT_EQ(movie->UseTheora, kind == "ogv" ? 1 : 0);
    // A DirectShow movie hands out its first picture once it runs.
    if (!movie->UseTheora) {
        ASSERT_EQ(PlayMovieToGraph(graph, DX_PLAYTYPE_LOOP), 0);
    }
    std::vector<uint32_t> screen;
    const auto end = std::chrono::steady_clock::now() + 4000ms;
    do {
        ClearDrawScreen(nullptr);
        ASSERT_EQ(DrawGraph(10, 20, graph, 0), 0);
        screen = Screen();
        // Neither the background nor the black of a graph with no picture yet.
        if (At(screen, 10, 20) != 0x0000FFu && At(screen, 10, 20) != 0) break;
        std::this_thread::sleep_for(10ms);
    } while (std::chrono::steady_clock::now() < end);

    // The way the picture came: planes exactly where the Parts choose them.
    const bool shaders = GRAPHICS.UseShaders && GetShaderModelVersion() >= 200;
    if (movie->UseTheora) {
        EXPECT_EQ(Theora_GetYPlaneGraph(movie->TheoraDecoder) >= 0, shaders);
        EXPECT_EQ(Theora_GetUVPlaneGraph(movie->TheoraDecoder) >= 0, shaders);
    } else {
        EXPECT_EQ(movie->YGraphHandle >= 0, GetShaderModelVersion() >= 200)
            << movie->Renderer->SubtypeKind << " " << movie->Renderer->CpuConvert << " "
            << GetShaderModelVersion();
        EXPECT_EQ(movie->CurrentImage && movie->CurrentImage->GraphData, GetShaderModelVersion() < 200);
    }

    const std::vector<uint8_t> reference = movie_fixture::ReferencePicture(path, 0, "bgra");
    ASSERT_EQ(reference.size(), 64u * 48 * 4);
    int worst = 0, worstX = 0, worstY = 0;
    for (int y = 0; y < 48; y++)
        for (int x = 0; x < 64; x++) {
            const uint32_t drawn = At(screen, 10 + x, 20 + y);
            const uint8_t *want = &reference[((size_t)y * 64 + x) * 4];
            for (int c = 0; c < 3; c++) {
                const int d = std::abs((int)((drawn >> (8 * c)) & 0xFF) - (int)want[c]);
                if (d > worst) worst = d, worstX = x, worstY = y;
            }
        }
    EXPECT_LE(worst, 4) << "at " << worstX << "," << worstY;
    EXPECT_EQ(At(screen, 9, 20), 0x0000FFu);
    EXPECT_EQ(At(screen, 10 + 64, 20 + 47), 0x0000FFu);
    ASSERT_EQ(DeleteGraph(graph), 0);
}

INSTANTIATE_TEST_SUITE_P(Players, MoviePlanesTest, ::testing::Values("ogv", "mp4"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             return std::string(info.param);
                         });

} // namespace
