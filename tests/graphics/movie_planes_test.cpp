// Movie pictures through their plane graphs: where the device runs shaders a
// movie graph takes each picture as a luminance and a colour-difference
// graph and converts them with the YUV graph filter; elsewhere it takes the
// picture converted on the processor. Either way the drawn picture is
// ffmpeg's own decode of it within a few steps, for a Theora movie (the
// engine's decoder) and an H.264 one (the DirectShow player), on Direct3D 11
// and on the suite's software and Direct3D 9 runs. A BT.709 movie comes as
// RGB; a Theora picture at an odd place in its frame keeps its chroma.
#include "derav/filter.h"
#include "graphics_fixture.h"
#include "movie/movie.h"
#include "movie/movie_render.h"
#include "movie/theora.h"
#include "movie_fixture.h"
#include "theora_encoder.h"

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
    const std::string path =
        kind == "ogv" ? movie_fixture::Colours("colours.ogv", "-c:v libtheora -q:v 10")
        : kind == "mp4"
            ? movie_fixture::Colours("colours.mp4", "-c:v libx264 -crf 10")
            : movie_fixture::Colours("colours_bt709.mp4", "-c:v libx264 -crf 10 -colorspace bt709 "
                                                          "-color_primaries bt709 -color_trc bt709");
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
        // A BT.709 movie comes as RGB: the graph filter converts BT.601 only.
        const bool planes = GetShaderModelVersion() >= 200 && kind != "bt709";
        EXPECT_EQ(movie->YGraphHandle >= 0, planes)
            << movie->Renderer->SubtypeKind << " " << movie->Renderer->CpuConvert << " "
            << GetShaderModelVersion();
        EXPECT_EQ(movie->CurrentImage && movie->CurrentImage->GraphData, !planes);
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

// The plane graphs are written when asked for, not at every picture: asked
// for, they hold the picture the movie graph shows, which the YUV graph
// filter makes of them to the byte.
TEST_P(MoviePlanesTest, PlaneGraphsAskedForHoldThePictureShown) {
    const std::string kind = GetParam();
    if (kind == "bt709") GTEST_SKIP() << "a BT.709 movie comes as RGB";
    if (!GRAPHICS.UseShaders || GetShaderModelVersion() < 200)
        GTEST_SKIP() << "planes are taken only where the device runs shaders";
    const std::string path = kind == "ogv" ? movie_fixture::Colours("colours.ogv", "-c:v libtheora -q:v 10")
                                           : movie_fixture::Colours("colours.mp4", "-c:v libx264 -crf 10");
    ASSERT_FALSE(path.empty());
    std::u16string path16(path.begin(), path.end());
    const int graph = LoadGraph(path16.c_str(), 0);
    ASSERT_NE(graph, -1) << LogText();
    MOVIE_HANDLE_DATA *movie = Movie_GetHandleData(Graphics_GetGraphData(graph, 0)->MovieHandle);
    ASSERT_NE(movie, nullptr);
    ASSERT_EQ(PlayMovieToGraph(graph, DX_PLAYTYPE_LOOP), 0);
    // A few pictures in, then held still, so that the planes stay those shown.
    const auto end = std::chrono::steady_clock::now() + 300ms;
    while (std::chrono::steady_clock::now() < end) {
        ClearDrawScreen(nullptr);
        ASSERT_EQ(DrawGraph(0, 0, graph, 0), 0);
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(PauseMovieToGraph(graph), 0);
    ClearDrawScreen(nullptr);
    ASSERT_EQ(DrawGraph(0, 0, graph, 0), 0);
    const std::vector<uint32_t> shown = Screen();

    int yGraph = -1, uvGraph = -1;
    if (movie->UseTheora) {
        yGraph = Theora_GetYPlaneGraph(movie->TheoraDecoder);
        uvGraph = Theora_GetUVPlaneGraph(movie->TheoraDecoder);
    } else {
        ASSERT_EQ(Movie_DirectShow_WritePlaneGraphs(movie), 0);
        yGraph = movie->YGraphHandle, uvGraph = movie->UVGraphHandle;
    }
    ASSERT_GE(yGraph, 0);
    ASSERT_GE(uvGraph, 0);
    int w = 0, h = 0;
    ASSERT_EQ(GetGraphSize(graph, &w, &h), 0);
    const int filtered = MakeScreen(w, h, 0);
    ASSERT_EQ(ApplyGraphFilterToDest(yGraph, filtered, FILTER_Y2UV1_TO_RGB, uvGraph), 0);
    ClearDrawScreen(nullptr);
    ASSERT_EQ(DrawGraph(0, 0, filtered, 0), 0);
    const std::vector<uint32_t> fromPlanes = Screen();
    int differing = 0, firstX = -1, firstY = -1;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            if (At(fromPlanes, x, y) != At(shown, x, y) && differing++ == 0) firstX = x, firstY = y;
    EXPECT_EQ(differing, 0) << "first at " << firstX << "," << firstY;
    DeleteGraph(filtered);
    ASSERT_EQ(DeleteGraph(graph), 0);
}

// A Theora picture whose offset or size inside its encoded frame is odd: its
// chroma samples keep their places in the frame, so each pixel takes the pair
// that covers it there, on the planes as on the processor; so does a picture
// at an even place, whose planes are taken from the frame where it starts.
// The chroma alternates from pair to pair across and down, so that a pair
// taken one place off is a large error.
TEST_F(GraphicsTest, AnOddPictureOffsetKeepsTheChromaWhereTheFrameHasIt) {
    SetBackgroundColor(0, 0, 255);
    struct Case {
        int X, Y, Width, Height;
    } cases[] = {{5, 3, 51, 37}, {4, 2, 51, 37}, {1, 0, 48, 48}, {0, 1, 64, 46}, {4, 2, 50, 36}};
    for (const Case &c : cases) {
        const std::string where = std::to_string(c.X) + "," + std::to_string(c.Y) + " " +
                                  std::to_string(c.Width) + "x" + std::to_string(c.Height);
        theora_encoder::PICTURE_LAYOUT layout{64, 48, c.X, c.Y, c.Width, c.Height, TH_PF_420, 2, 10};
        const std::vector<uint8_t> file = theora_encoder::Encode(layout, [](int, int plane, int x, int y) {
            if (plane == 0) return (uint8_t)(60 + 2 * x);
            if (plane == 1) return (uint8_t)(x % 2 ? 200 : 60);
            return (uint8_t)(y % 2 ? 190 : 70);
        });
        ASSERT_FALSE(file.empty()) << where;
        const std::string path = movie_fixture::Dir() + "/offset_" + std::to_string(c.X) + "_" +
                                 std::to_string(c.Y) + "_" + std::to_string(c.Width) + ".ogv";
        movie_fixture::WriteFile(path, file);
        const std::u16string path16(path.begin(), path.end());
        const int graph = LoadGraph(path16.c_str(), 0);
        ASSERT_NE(graph, -1) << where << LogText();
        int w = 0, h = 0;
        GetGraphSize(graph, &w, &h);
        EXPECT_EQ(w, c.Width) << where;
        EXPECT_EQ(h, c.Height) << where;
        ClearDrawScreen(nullptr);
        ASSERT_EQ(DrawGraph(10, 20, graph, 0), 0);
        const std::vector<uint32_t> screen = Screen();

        // The processor's picture, against what the source said each
        // picture pixel is through the same conversion (the encoder loses a
        // little; a pair one place off is 100 and more away) ...
        MOVIE_HANDLE_DATA *movie = Movie_GetHandleData(Graphics_GetGraphData(graph, 0)->MovieHandle);
        ASSERT_NE(movie, nullptr);
        Theora_UpdateFrameOutputs(movie->TheoraDecoder, 1, 0, 0, 0);
        const BASEIMAGE *image = Theora_GetBaseImage(movie->TheoraDecoder);
        auto processor = [&](int x, int y) {
            return reinterpret_cast<const uint32_t *>(static_cast<const uint8_t *>(image->GraphData) +
                                                      (size_t)y * image->Pitch)[x];
        };
        auto distance = [](uint32_t a, uint32_t b) {
            int d = 0;
            for (int ch = 0; ch < 3; ch++)
                d = std::max(d, std::abs((int)((a >> (8 * ch)) & 0xFF) - (int)((b >> (8 * ch)) & 0xFF)));
            return d;
        };
        int worstSource = 0, worstDrawn = 0, drawnX = 0, drawnY = 0;
        for (int y = 0; y < c.Height; y++)
            for (int x = 0; x < c.Width; x++) {
                const int fx = c.X + x, fy = c.Y + y;
                const uint32_t source =
                    Theora_YUVToXRGB_Fixed(60 + 2 * fx, (fx / 2) % 2 ? 200 : 60, (fy / 2) % 2 ? 190 : 70);
                worstSource = std::max(worstSource, distance(processor(x, y), source));
                // ... and the drawn picture (through the planes where the
                // device runs shaders) against the processor's.
                const int d = distance(At(screen, 10 + x, 20 + y), processor(x, y) & 0xFFFFFF);
                if (d > worstDrawn) worstDrawn = d, drawnX = x, drawnY = y;
            }
        EXPECT_LE(worstSource, 24) << where;
        EXPECT_LE(worstDrawn, 3) << where << ": at " << drawnX << "," << drawnY;
        EXPECT_EQ(At(screen, 10 + c.Width, 20), 0x0000FFu) << where;
        EXPECT_EQ(At(screen, 10, 20 + c.Height), 0x0000FFu) << where;
        ASSERT_EQ(DeleteGraph(graph), 0);
    }
}

// A movie graph that takes planes gets them converted on the processor in
// the YUV graph filter's steps: the same bytes as the filter puts into a
// graph on the path under test, for colour differences shared by blocks of
// 1, 2 and 4 pixels, a last partial block, and values that clamp.
TEST_F(GraphicsTest, PlanesConvertedOnTheProcessorGiveTheGraphFiltersBytes) {
    if (!GRAPHICS.UseShaders) GTEST_SKIP() << "planes are taken only where the device runs shaders";
    struct Case {
        int Width, Height, UVWidth, UVHeight;
    } cases[] = {{38, 22, 19, 11}, {39, 23, 19, 11}, {40, 20, 10, 5}, {17, 9, 17, 9}, {24, 16, 12, 16}};
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (uint8_t)(seed >> 16);
    };
    for (const Case &c : cases) {
        const std::string where = std::to_string(c.Width) + "x" + std::to_string(c.Height) + " with " +
                                  std::to_string(c.UVWidth) + "x" + std::to_string(c.UVHeight);
        std::vector<uint8_t> y((size_t)c.Width * c.Height), uv((size_t)c.UVWidth * 2 * c.UVHeight);
        for (uint8_t &b : y)
            b = next();
        for (uint8_t &b : uv)
            b = next();
        int yGraph = -1, uvGraph = -1;
        ASSERT_EQ(Movie_MakePlaneGraph(&yGraph, c.Width, c.Height, 1), 0) << where;
        ASSERT_EQ(Movie_MakePlaneGraph(&uvGraph, c.UVWidth, c.UVHeight, 2), 0) << where;
        ASSERT_EQ(Movie_SendPlaneGraph(yGraph, c.Width, c.Height, c.Width, y.data(), 1), 0) << where;
        ASSERT_EQ(Movie_SendPlaneGraph(uvGraph, c.UVWidth, c.UVHeight, c.UVWidth * 2, uv.data(), 2), 0)
            << where;
        const int filtered = MakeScreen(c.Width, c.Height, 0);
        ASSERT_EQ(ApplyGraphFilterToDest(yGraph, filtered, FILTER_Y2UV1_TO_RGB, uvGraph), 0) << where;

        const MOVIE_PLANES planes{y.data(),      c.Width,   c.Width,    c.Height, uv.data(),
                                  c.UVWidth * 2, c.UVWidth, c.UVHeight, 0};
        BASEIMAGE image{};
        ASSERT_EQ(Movie_ConvertPlanesToImage(&planes, &image), 0) << where;
        // Both drawn 1:1 side by side and read back.
        SetDrawScreen(DX_SCREEN_BACK);
        ClearDrawScreen(nullptr);
        ASSERT_EQ(DrawGraph(0, 0, filtered, 0), 0) << where;
        const std::vector<uint32_t> screen = Screen();
        int differing = 0, firstX = -1, firstY = -1;
        for (int py = 0; py < c.Height; py++)
            for (int px = 0; px < c.Width; px++) {
                const uint32_t converted = reinterpret_cast<const uint32_t *>(
                    static_cast<const uint8_t *>(image.GraphData) + (size_t)py * image.Pitch)[px];
                if ((converted & 0xFFFFFFu) != At(screen, px, py) && differing++ == 0)
                    firstX = px, firstY = py;
            }
        EXPECT_EQ(differing, 0) << where << ": first at " << firstX << "," << firstY;
        ReleaseBaseImage(&image);
        DeleteGraph(filtered);
        DeleteGraph(yGraph);
        DeleteGraph(uvGraph);
    }
    // A colour-difference plane the filter refuses is refused here too.
    const uint8_t bytes[64] = {};
    const MOVIE_PLANES odd{bytes, 8, 8, 4, bytes, 6, 3, 2, 0};
    BASEIMAGE image{};
    EXPECT_EQ(Movie_ConvertPlanesToImage(&odd, &image), -1);
    EXPECT_EQ(image.GraphData, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Players, MoviePlanesTest, ::testing::Values("ogv", "mp4", "bt709"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             return std::string(info.param);
                         });

} // namespace
