// The scene example drawn on the software path against Direct3D 11: the two
// screenshots must agree exactly where no blending takes place (boxes and
// point-sampled 1:1 draws under no blend), within a few steps where both
// blend by the same rule but round differently (add and subtract: the
// software's packed forms settle the lowest bits of green and red their own
// way; the alpha blend divides by 256), and may differ more only on a small
// share of pixels: the edges of rotated, stretched and four-corner draws, and
// circle and line outlines. The row of filtered, blended and masked tiles
// agrees exactly, on Direct3D 9 too. And on each path,
// the desktop window shows exactly what the draw screen holds.
#include "x_server.h"

#include <gtest/gtest.h>

#ifdef EXAMPLE_SCENE_PATH

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Picture {
    int Width = 0, Height = 0;
    std::vector<uint8_t> Rgba;
    uint32_t At(int x, int y) const {
        const uint8_t *p = &Rgba[((size_t)y * Width + x) * 4];
        return ((uint32_t)p[0] << 16) | ((uint32_t)p[1] << 8) | p[2];
    }
};

bool ReadPng(const std::string &path, Picture *out) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGBA;
    out->Width = (int)image.width;
    out->Height = (int)image.height;
    out->Rgba.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, out->Rgba.data(), 0, nullptr) != 0;
}

int Channel(uint32_t c, int k) {
    return (int)((c >> k) & 0xFF);
}

int Difference(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int k : {0, 8, 16})
        worst = std::max(worst, std::abs(Channel(a, k) - Channel(b, k)));
    return worst;
}

// The bottom row of the scene: the tile filtered with mono, blurred, turned in
// hue, blended by difference against its blur, and drawn through a round mask,
// 64 pixels square each, 80 apart.
constexpr int kRowCells = 5, kCellSize = 64;
int RowY(const Picture &p) {
    return p.Height / 2 + 8 + 80 + 48;
}
int CellX(int cell) {
    return 8 + cell * 80;
}
uint32_t CellAt(const Picture &p, int cell, int x, int y) {
    return p.At(CellX(cell) + x, RowY(p) + y);
}

// Pixels of one cell that differ between two screenshots, and by how much.
int CellDifference(const Picture &a, const Picture &b, int cell, int *worst) {
    int differ = 0;
    *worst = 0;
    for (int y = 0; y < kCellSize; y++)
        for (int x = 0; x < kCellSize; x++) {
            const int d = Difference(CellAt(a, cell, x, y), CellAt(b, cell, x, y));
            if (d > 0) differ++;
            *worst = std::max(*worst, d);
        }
    return differ;
}

// Runs the scene from the scratch folder (its Log.txt lands there) with the
// environment given, for two frames; false when it did not end well.
bool RunScene(const std::string &dir, const std::string &environment, const std::string &shot) {
    const std::string command = "cd '" + dir + "' && XDG_RUNTIME_DIR='" + dir +
                                "' DERAV_PLATFORM_NO_VSYNC=1 " + environment + " " + EXAMPLE_SCENE_PATH +
                                " --frames 2 --screenshot " + shot + " > /dev/null";
    return std::system(command.c_str()) == 0;
}

} // namespace

// A relative --screenshot path means the folder the user runs the scene from,
// and the engine's Log.txt stays there too, however the scene keeps its own
// pictures.
TEST(SceneExample, RelativePathsAndTheLogStayInTheUsersFolder) {
    char pattern[] = "/tmp/derav-sceneuser-XXXXXX";
    const char *dir = mkdtemp(pattern);
    ASSERT_NE(dir, nullptr);
    const std::string run =
        "cd '" + std::string(dir) + "' && XDG_RUNTIME_DIR='" + std::string(dir) +
        "' DERAV_PLATFORM_NO_VSYNC=1 DERAV_PLATFORM_NO_D3D11=1 DERAV_PLATFORM_NO_D3D9=1 " +
        EXAMPLE_SCENE_PATH + " --frames 2 --screenshot shot.png";
    ASSERT_EQ(std::system(run.c_str()), 0);
    Picture shot;
    EXPECT_TRUE(ReadPng(std::string(dir) + "/shot.png", &shot))
        << "no screenshot where the user asked for it";
    EXPECT_EQ(shot.Width, 640);
    EXPECT_EQ(access((std::string(dir) + "/Log.txt").c_str(), R_OK), 0) << "no Log.txt in the user's folder";
    std::system(("rm -rf '" + std::string(dir) + "'").c_str());
}

TEST(SoftScene, MatchesDirect3D11) {
    char pattern[] = "/tmp/derav-softscene-XXXXXX";
    const char *dir = mkdtemp(pattern);
    ASSERT_NE(dir, nullptr);
    const std::string hw = std::string(dir) + "/d3d11.png", sw = std::string(dir) + "/soft.png";
    // Run from the scratch folder, so that the scene's Log.txt lands there.
    // The scene's caption is fixed: a class-lock folder of its own lets it run
    // beside the other tests that start it.
    const std::string cd = "cd '" + std::string(dir) + "' && XDG_RUNTIME_DIR='" + std::string(dir) + "' ";
    const std::string run =
        std::string("DERAV_PLATFORM_NO_VSYNC=1 ") + EXAMPLE_SCENE_PATH + " --frames 2 --screenshot ";
    if (std::system((cd + run + hw).c_str()) != 0)
        GTEST_SKIP() << "the scene does not run on Direct3D 11 here";
    ASSERT_EQ(std::system((cd + "DERAV_PLATFORM_NO_D3D11=1 DERAV_PLATFORM_NO_D3D9=1 " + run + sw).c_str()),
              0);
    Picture a, b;
    ASSERT_TRUE(ReadPng(hw, &a));
    ASSERT_TRUE(ReadPng(sw, &b));
    ASSERT_EQ(a.Width, b.Width);
    ASSERT_EQ(a.Height, b.Height);
    // Until a Direct3D 11 back end is there, both runs take the software path.
    if (a.Rgba == b.Rgba) GTEST_SKIP() << "both runs drew on the software path: no Direct3D 11 back end";
    const int w = a.Width, h = a.Height, column = w / 4;

    // The 1:1 tile draws: exact without blending, close under add and subtract.
    for (int i : {0, 2, 3})
        for (int y = 16; y < 16 + 64; y++)
            for (int x = i * column + 8; x < i * column + 8 + 64; x++)
                ASSERT_LE(Difference(a.At(x, y), b.At(x, y)), i == 0 ? 0 : 3)
                    << "tile column " << i << " at " << x << "," << y;
    for (int i = 0; i < 4; i++)
        for (int y = h / 4; y < h / 4 + 12; y++)
            for (int x = i * column + 72 + 40; x < (i + 1) * column; x++)
                ASSERT_EQ(a.At(x, y), b.At(x, y)) << "white band " << i << " at " << x << "," << y;
    const int y1 = h / 2 + 8 + 80;
    for (int y = y1 + 1; y < y1 + 39; y++)
        for (int x = 9; x < 67; x++)
            ASSERT_EQ(a.At(x, y), b.At(x, y)) << "filled box at " << x << "," << y;
    // Filters and blends give the same bytes on both paths, drawn 1:1 without
    // blending; and the mask lets through exactly the same pixels.
    for (int cell = 0; cell < kRowCells; cell++) {
        int worst = 0;
        EXPECT_EQ(CellDifference(a, b, cell, &worst), 0)
            << "filtered row, cell " << cell << ", up to " << worst;
    }

    // Everywhere: close, and almost every pixel the same within a few steps.
    int far = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            if (Difference(a.At(x, y), b.At(x, y)) > 4) far++;
    EXPECT_LT(far, w * h / 50) << "pixels differing by more than 4 steps";
    std::system(("rm -rf '" + std::string(dir) + "'").c_str());
}

// The filtered row on the software path holds what each filter makes of the
// tile, not the plain tile that stands in where filters are refused, and the
// mask holds back everything but its bars' gaps in the disc.
TEST(SceneExample, FilteredAndMaskedRowOnTheSoftwarePath) {
    char pattern[] = "/tmp/derav-scenerow-XXXXXX";
    const char *dir = mkdtemp(pattern);
    ASSERT_NE(dir, nullptr);
    ASSERT_TRUE(RunScene(dir, "DERAV_PLATFORM_NO_D3D11=1 DERAV_PLATFORM_NO_D3D9=1", "soft.png"));
    Picture p;
    ASSERT_TRUE(ReadPng(std::string(dir) + "/soft.png", &p));
    // The plain tile as drawn 1:1 without blending in the first column, and
    // the cleared background in the bottom-right corner.
    const auto tile = [&](int x, int y) { return p.At(8 + x, 16 + y); };
    const uint32_t background = p.At(p.Width - 2, p.Height - 2);
    const auto r = [](uint32_t c) { return Channel(c, 16); };
    const auto g = [](uint32_t c) { return Channel(c, 8); };
    const auto b = [](uint32_t c) { return Channel(c, 0); };
    ASSERT_EQ(tile(16, 16), 0xE63C3Cu) << "the red quarter of the plain tile";

    // Mono with a warm tint: red over green over blue everywhere, never grey.
    for (int y = 0; y < kCellSize; y++)
        for (int x = 0; x < kCellSize; x++) {
            const uint32_t c = CellAt(p, 0, x, y);
            ASSERT_TRUE(r(c) >= g(c) && g(c) >= b(c) && r(c) - b(c) >= 20) << "mono at " << x << "," << y;
        }

    // Blur: the quarters' middles keep their colour within the blur's small
    // loss, their borders are mixed; the difference against the tile leaves
    // the middles nearly black and the borders lit.
    const int middles[4][2] = {{16, 16}, {48, 16}, {16, 48}, {48, 48}};
    for (const auto &m : middles) {
        EXPECT_LE(Difference(CellAt(p, 1, m[0], m[1]), tile(m[0], m[1])), 3) << "blur middle " << m[0];
        EXPECT_LE(Difference(CellAt(p, 3, m[0], m[1]), 0), 3) << "edges middle " << m[0];
    }
    EXPECT_GT(Difference(CellAt(p, 1, 31, 16), tile(31, 16)), 30)
        << "the blur mixes the red and green border";
    EXPECT_GT(Difference(CellAt(p, 3, 31, 16), 0), 30) << "the difference shows the border";

    // Hue turned by 120 degrees: red becomes green, green blue, blue red.
    const struct {
        int X, Y;
        int (*Strongest)(uint32_t);
        const char *Name;
    } turns[] = {{16, 16, +[](uint32_t c) { return Channel(c, 8); }, "red to green"},
                 {48, 16, +[](uint32_t c) { return Channel(c, 0); }, "green to blue"},
                 {16, 48, +[](uint32_t c) { return Channel(c, 16); }, "blue to red"}};
    for (const auto &t : turns) {
        const uint32_t c = CellAt(p, 2, t.X, t.Y);
        EXPECT_GE(t.Strongest(c), std::max({r(c), g(c), b(c)})) << t.Name;
        EXPECT_GT(t.Strongest(c), std::min({r(c), g(c), b(c)}) + 80) << t.Name;
    }

    // The mask: open in the disc between the bars, closed on a bar and
    // around the disc (the tile's white frame there is held back).
    EXPECT_EQ(CellAt(p, 4, 31, 31), tile(31, 31)) << "inside the disc";
    EXPECT_EQ(CellAt(p, 4, 31, 26), background) << "on a bar";
    EXPECT_EQ(CellAt(p, 4, 1, 1), background) << "outside the disc";
    EXPECT_EQ(CellAt(p, 4, 1, 31), background) << "outside the disc, at the frame";
    // The mask's use is off again for what is drawn after it: the red band in
    // the draw area shows.
    EXPECT_EQ(p.At(p.Width - 150, p.Height / 2 + 8 + 30), 0xC82828u);
    if (!::testing::Test::HasFailure()) std::system(("rm -rf '" + std::string(dir) + "'").c_str());
}

// On Direct3D 9 the filtered, blended and masked cells agree with the
// software path exactly.
TEST(SoftScene, FilteredRowMatchesDirect3D9) {
    char pattern[] = "/tmp/derav-scened3d9-XXXXXX";
    const char *dir = mkdtemp(pattern);
    ASSERT_NE(dir, nullptr);
    if (!RunScene(dir, "DERAV_PLATFORM_NO_D3D11=1", "d3d9.png"))
        GTEST_SKIP() << "the scene does not run on Direct3D 9 here";
    ASSERT_TRUE(RunScene(dir, "DERAV_PLATFORM_NO_D3D11=1 DERAV_PLATFORM_NO_D3D9=1", "soft.png"));
    Picture a, b;
    ASSERT_TRUE(ReadPng(std::string(dir) + "/d3d9.png", &a));
    ASSERT_TRUE(ReadPng(std::string(dir) + "/soft.png", &b));
    ASSERT_EQ(a.Width, b.Width);
    ASSERT_EQ(a.Height, b.Height);
    if (a.Rgba == b.Rgba) GTEST_SKIP() << "both runs drew alike: no Direct3D 9 back end took the first";
    for (int cell = 0; cell < kRowCells; cell++) {
        int worst = 0;
        EXPECT_EQ(CellDifference(a, b, cell, &worst), 0)
            << "filtered and masked row, cell " << cell << ", up to " << worst;
    }
    std::system(("rm -rf '" + std::string(dir) + "'").c_str());
}

namespace {

bool OnPath(const char *program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs the scene in a window of a virtual X display until it holds its last
// frame, then takes the window's picture off the display as a person sees it.
const char kWindowDriver[] = R"SH(#!/bin/sh
cd "$1"
export XDG_RUNTIME_DIR="$1"
printf 'leak:libdbus-1.so\nleak:libfontconfig.so\nleak:libX11.so\n' > lsan.supp
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$1/lsan.supp"
# The scene holds its last frame until the picture is taken (a time limit
# alone ran out before the grab on a busy machine, and a black window was
# taken instead).
env -u SDL_VIDEODRIVER $3 "$2" --frames 20 --screenshot "$1/drawn.png" --hold 600 --until "$1/grabbed" \
  > out.txt 2> err.txt &
pid=$!
i=0
while ! grep -q holding out.txt 2>/dev/null; do
  i=$((i+1)); [ $i -gt 1200 ] && { kill $pid; exit 3; }
  kill -0 $pid 2>/dev/null || exit 4
  sleep 0.05
done
sleep 1
W=$(xdotool search --sync --all --pid $pid --name "DeRav scene" | head -1)
eval "$(xdotool getwindowgeometry --shell "$W")"
ffmpeg -loglevel error -y -f x11grab -draw_mouse 0 -video_size 640x480 -i "$DISPLAY+$X,$Y" -frames:v 1 shown.png 2>> err.txt
touch grabbed
wait $pid
)SH";

// What the draw screen holds is what the desktop window shows, with the
// environment given (the drawing path).
void ExpectWindowShowsDrawScreen(const char *environment) {
    if (!XServer_Available() || !OnPath("xdotool") || !OnPath("ffmpeg"))
        GTEST_SKIP() << "needs Xvfb, xdotool and ffmpeg";
    char pattern[] = "/tmp/derav-scenewindow-XXXXXX";
    const char *dir = mkdtemp(pattern);
    ASSERT_NE(dir, nullptr);
    const std::string script = std::string(dir) + "/drive.sh";
    FILE *f = std::fopen(script.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(kWindowDriver, f);
    std::fclose(f);
    const std::string command =
        "sh " + script + " " + dir + " " + EXAMPLE_SCENE_PATH + " '" + environment + "'";
    std::string serverError;
    const int status = XServer_Run(command, "1024x768x24", &serverError);
    Picture drawn, shown;
    if (status != 0 || !ReadPng(std::string(dir) + "/drawn.png", &drawn) ||
        !ReadPng(std::string(dir) + "/shown.png", &shown)) {
        std::system(("cat '" + std::string(dir) + "/err.txt' >&2").c_str());
        FAIL() << "the scene run under a virtual display failed (" << status << ") " << serverError;
    }
    ASSERT_EQ(shown.Width, drawn.Width);
    ASSERT_EQ(shown.Height, drawn.Height);
    int off = 0;
    for (int y = 0; y < drawn.Height; y++)
        for (int x = 0; x < drawn.Width; x++)
            if (Difference(drawn.At(x, y), shown.At(x, y)) > 1) off++;
    EXPECT_EQ(off, 0) << "pixels of the window that are not the draw screen's; both pictures are in " << dir;
    if (!::testing::Test::HasFailure()) std::system(("rm -rf '" + std::string(dir) + "'").c_str());
}

} // namespace

TEST(SceneWindow, SoftwareShowsTheDrawScreen) {
    ExpectWindowShowsDrawScreen("DERAV_PLATFORM_NO_D3D11=1 DERAV_PLATFORM_NO_D3D9=1");
}

TEST(SceneWindow, Direct3D9ShowsTheDrawScreen) {
    ExpectWindowShowsDrawScreen("DERAV_PLATFORM_NO_D3D11=1");
}

TEST(SceneWindow, Direct3D11ShowsTheDrawScreen) {
    ExpectWindowShowsDrawScreen("DERAV_PLATFORM_NO_VSYNC=0");
}

#endif
