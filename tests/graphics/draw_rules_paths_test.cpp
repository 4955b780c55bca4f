// Lines and turned pictures on every drawing path. DrawLine lights the same
// pixels on Direct3D 11, Direct3D 9 and the software renderer; DrawRotaGraph
// puts a picture where each path's rule in graphics.h puts it, which the
// tests check against Direct3D 11's picture moved as that rule says.
#include "other_suite_run.h"
#include "engine_child.h"

#include "DeRav.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

// A folder's test files compile together in batches: this file's names stay in its own namespace.
namespace draw_rules_paths_test {

namespace {

constexpr int kWidth = 640, kHeight = 480;
constexpr int kCell = 64; // 10 cells across, 7 down
constexpr int kColumns = kWidth / kCell;

enum Path { kDirect3D11, kDirect3D9, kSoftware, kPathCount };
const char *const kPathNames[kPathCount] = {"Direct3D 11", "Direct3D 9", "software"};

using Picture = std::vector<uint32_t>; // 0xRRGGBB, row by row
using Scene = std::function<void()>;

// Starts the engine on one path, draws each scene on the back screen cleared
// to black and reads it back.
std::vector<Picture> DrawOnPath(Path path, const std::vector<Scene> &scenes) {
    EngineTest_Setup("draw rules");
    SetScreenMode(kWidth, kHeight, 32, 0);
    SetHardwareDrawFlag(path == kSoftware ? 0 : 1);
    // Direct3D 9 is had as the engine's own fallback when Direct3D 11 is missing.
    if (path == kDirect3D9) setenv("DERAV_PLATFORM_NO_D3D11", "1", 1);
    const int started = InitializeLibrary();
    if (path == kDirect3D9) unsetenv("DERAV_PLATFORM_NO_D3D11");
    std::vector<Picture> pictures;
    if (started != 0) {
        ADD_FAILURE() << kPathNames[path] << ": start-up failed";
        return pictures;
    }
    // A path that fell back to another would compare nothing.
    const int model = GetShaderModelVersion();
    EXPECT_TRUE(path == kSoftware     ? model == 0
                : path == kDirect3D11 ? model == 500
                                      : model > 0 && model < 500)
        << kPathNames[path] << " was asked for, shader model " << model << " started";
    SetDrawScreen(DX_SCREEN_BACK);
    SetBackgroundColor(0, 0, 0);
    for (const Scene &scene : scenes) {
        SetDrawArea(0, 0, kWidth, kHeight);
        ClearDrawScreen(nullptr);
        scene();
        SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
        SetDrawArea(0, 0, kWidth, kHeight);
        Picture pixels((size_t)kWidth * kHeight);
        EXPECT_EQ(ReadDrawScreenPixels(0, 0, kWidth, kHeight, pixels.data(), kWidth * 4), 0);
        for (uint32_t &p : pixels)
            p &= 0xFFFFFF;
        pictures.push_back(std::move(pixels));
    }
    EndLibrary();
    return pictures;
}

// The scenes on every path, in a folder of their own for the engine's log;
// the working folder is put back afterwards (or /tmp, when an earlier test
// removed it). A path that fails leaves black pictures.
std::vector<std::vector<Picture>> DrawOnEveryPath(const std::vector<Scene> &scenes) {
    std::vector<std::vector<Picture>> pictures(
        kPathCount, std::vector<Picture>(scenes.size(), Picture(kWidth * kHeight)));
    char here[4096];
    const std::string back = getcwd(here, sizeof here) ? here : "/tmp";
    const std::string dir = EngineChild_MakeDir();
    if (dir.empty() || chdir(dir.c_str()) != 0) {
        ADD_FAILURE() << "no folder for the log";
        return pictures;
    }
    for (int p = 0; p < kPathCount; p++) {
        std::vector<Picture> drawn = DrawOnPath((Path)p, scenes);
        if (drawn.size() == scenes.size()) pictures[p] = std::move(drawn);
    }
    EXPECT_EQ(chdir(back.c_str()), 0);
    EngineChild_RemoveDir(dir);
    return pictures;
}

uint32_t At(const Picture &picture, int x, int y) {
    return x >= 0 && x < kWidth && y >= 0 && y < kHeight ? picture[(size_t)y * kWidth + x] : 0;
}

// ---- Lines ----

struct Line {
    int X1, Y1, X2, Y2;
};

// A fan from one point: in every octant a shallow line, a line whose middle
// falls half-way between two pixels at every other step (a tie, taken
// towards the end point), a steeper one, the axes and the diagonals; each in
// both end orders, and a few short lines.
std::vector<Line> Fan() {
    const int ends[][2] = {{28, 0}, {28, 9}, {28, 14}, {28, 28}, {14, 28}, {9, 28}, {1, 0}, {2, 1}};
    std::vector<Line> out;
    for (const auto &e : ends)
        for (int turn = 0; turn < 4; turn++) {
            // e turned by quarter turns: (x, y) -> (-y, x).
            int dx = e[0], dy = e[1];
            for (int t = 0; t < turn; t++) {
                const int k = dx;
                dx = -dy, dy = k;
            }
            out.push_back({0, 0, dx, dy});
            out.push_back({dx, dy, 0, 0});
        }
    return out;
}

// The fan, one line to a cell, each drawn from its cell's middle.
void DrawFan() {
    const std::vector<Line> fan = Fan();
    for (size_t i = 0; i < fan.size(); i++) {
        const int cx = (int)(i % kColumns) * kCell + kCell / 2, cy = (int)(i / kColumns) * kCell + kCell / 2;
        DrawLine(cx + fan[i].X1, cy + fan[i].Y1, cx + fan[i].X2, cy + fan[i].Y2, GetColor(255, 255, 255));
    }
}

// Lines across the screen, long enough that a pixel's distance from half-way
// between two is far below the devices' sub-pixel steps.
const Line kLongLines[] = {{3, 5, 632, 250},  {636, 470, 7, 21}, {5, 474, 600, 9},
                           {620, 3, 17, 478}, {4, 2, 637, 477},  {320, 1, 301, 478}};

// Lines that leave the draw area (100, 80)-(300, 200), and one that passes
// just beside its top-left corner, which the clip pulls into the corner.
const Line kClippedLines[] = {{40, 50, 200, 150},  {200, 150, 360, 260}, {60, 190, 340, 90},
                              {250, 20, 180, 260}, {90, 85, 105, 70},    {330, 120, 150, 120}};

void ExpectSamePixels(const Picture &reference, const Picture &other, const std::string &what) {
    int differ = 0;
    std::string first;
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++)
            if ((At(reference, x, y) != 0) != (At(other, x, y) != 0) && differ++ == 0)
                first = " (first at " + std::to_string(x) + "," + std::to_string(y) + ")";
    EXPECT_EQ(differ, 0) << what << ": " << differ << " pixels differ" << first;
}

TEST(LinePaths, EveryPathLightsTheSoftwareLinePixels) {
    if (OtherSuiteRun()) GTEST_SKIP();
    std::vector<Scene> scenes = {DrawFan};
    // The whole fan from one point, eight times as long, each line in both
    // end orders over the other.
    scenes.push_back([] {
        for (const Line &l : Fan())
            DrawLine(320 + 8 * l.X1, 240 + 8 * l.Y1, 320 + 8 * l.X2, 240 + 8 * l.Y2, GetColor(255, 255, 255));
    });
    for (const Line &l : kLongLines)
        scenes.push_back([l] { DrawLine(l.X1, l.Y1, l.X2, l.Y2, GetColor(255, 255, 255)); });
    scenes.push_back([] {
        SetDrawArea(100, 80, 300, 200);
        for (const Line &l : kClippedLines)
            DrawLine(l.X1, l.Y1, l.X2, l.Y2, GetColor(255, 255, 255));
    });
    // Many lines at once, long and short, anywhere: each lights its own
    // pixels however many are drawn together.
    for (int length : {0, 16})
        scenes.push_back([length] {
            uint32_t seed = 4242 + (uint32_t)length;
            auto next = [&](int range) {
                seed = seed * 1103515245u + 12345u;
                return (int)((seed >> 8) % (uint32_t)range);
            };
            for (int i = 0; i < (length ? 400 : 60); i++) {
                const int x = next(kWidth), y = next(kHeight);
                if (length)
                    DrawLine(x, y, x + next(2 * length + 1) - length, y + next(2 * length + 1) - length,
                             GetColor(255, 255, 255));
                else
                    DrawLine(x, y, next(kWidth), next(kHeight), GetColor(255, 255, 255));
            }
        });
    const std::vector<std::vector<Picture>> pictures = DrawOnEveryPath(scenes);

    // The fan on each path: the first pixel, not the end one, and as many
    // pixels as the line's longer side, each line in its own cell.
    const std::vector<Line> fan = Fan();
    for (int p = 0; p < kPathCount; p++) {
        const Picture &picture = pictures[p][0];
        for (size_t i = 0; i < fan.size(); i++) {
            const Line &l = fan[i];
            const int x0 = (int)(i % kColumns) * kCell, y0 = (int)(i / kColumns) * kCell;
            const int cx = x0 + kCell / 2, cy = y0 + kCell / 2;
            int lit = 0;
            for (int y = y0; y < y0 + kCell; y++)
                for (int x = x0; x < x0 + kCell; x++)
                    lit += At(picture, x, y) != 0;
            const std::string what = std::string(kPathNames[p]) + " line (" + std::to_string(l.X1) + "," +
                                     std::to_string(l.Y1) + ")-(" + std::to_string(l.X2) + "," +
                                     std::to_string(l.Y2) + ")";
            EXPECT_NE(At(picture, cx + l.X1, cy + l.Y1), 0u) << what << ": first pixel not drawn";
            EXPECT_EQ(At(picture, cx + l.X2, cy + l.Y2), 0u) << what << ": end pixel drawn";
            EXPECT_EQ(lit, std::max(std::abs(l.X2 - l.X1), std::abs(l.Y2 - l.Y1))) << what;
            // Two steps along, one across: the middle pixel lies half-way
            // between two, and takes the one towards the end point.
            const int dx = l.X2 - l.X1, dy = l.Y2 - l.Y1;
            if (std::max(std::abs(dx), std::abs(dy)) == 2 && std::min(std::abs(dx), std::abs(dy)) == 1) {
                const int sx = dx > 0 ? 1 : -1, sy = dy > 0 ? 1 : -1;
                const bool xMajor = std::abs(dx) == 2;
                EXPECT_NE(At(picture, cx + l.X1 + sx, cy + l.Y1 + sy), 0u) << what << ": tie taken backwards";
                EXPECT_EQ(At(picture, cx + l.X1 + (xMajor ? sx : 0), cy + l.Y1 + (xMajor ? 0 : sy)), 0u)
                    << what;
            }
        }
    }
    // The same pixels on every path, in every scene.
    for (size_t s = 0; s < scenes.size(); s++)
        for (int p = kDirect3D9; p < kPathCount; p++)
            ExpectSamePixels(pictures[kDirect3D11][s], pictures[p][s],
                             std::string(kPathNames[p]) + " against Direct3D 11, scene " + std::to_string(s));
    // The clipped lines stay inside the area, and the line beside its corner
    // lights the corner.
    const Picture &clipped = pictures[kDirect3D11][scenes.size() - 3];
    int outside = 0;
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++)
            outside += (x < 100 || x >= 300 || y < 80 || y >= 200) && At(clipped, x, y) != 0;
    EXPECT_EQ(outside, 0);
    EXPECT_NE(At(clipped, 100, 80), 0u);
}

// ---- Turned pictures ----

// Each texel has a colour of its own: red counts columns, green rows.
int MakeNumberedGraph(int width, int height) {
    BASEIMAGE image;
    if (CreateXRGB8BaseImage(width, height, &image) != 0) return -1;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            SetPixelBaseImage(&image, x, y, 40 + x * 6, 40 + y * 6, 200, 255);
    const int graph = CreateGraphFromBaseImage(&image, nullptr, 1);
    ReleaseBaseImage(&image);
    return graph;
}

struct Placement {
    int DX, DY;          // columns right, rows down of Direct3D 11's picture
    bool LosesBottomRow; // the moved picture's bottom row is not drawn
};

// A graph drawn at a whole position, scale 1, nearest filtering, turned by
// Turns quarter turns clockwise, with and without the turn flag, and where
// graphics.h puts it on Direct3D 9 and the software renderer.
struct TurnCase {
    int Width, Height, Turns, TurnFlag;
    Placement Direct3D9, Software;
};

const TurnCase kTurnCases[] = {
    // Even sides: Direct3D 9 draws as Direct3D 11; the software renderer's
    // pixels take the texel under their top-left corner.
    {32, 16, 0, 0, {0, 0, false}, {0, 0, false}},
    {32, 16, 1, 0, {0, 0, false}, {1, 0, false}},
    {32, 16, 2, 0, {0, 0, false}, {1, 1, false}},
    {32, 16, 3, 0, {0, 0, false}, {0, 1, false}},
    {32, 16, 0, 1, {0, 0, false}, {1, 0, false}},
    {32, 16, 1, 1, {0, 0, false}, {1, 1, true}},
    {32, 16, 2, 1, {0, 0, false}, {0, 1, true}},
    {32, 16, 3, 1, {0, 0, false}, {0, 0, false}},
    // Both odd: Direct3D 11's middle texel on pixel (x - 1, y - 1), Direct3D
    // 9's and the unturned software picture's on (x, y); turned, the
    // software corners cut toward zero put it where Direct3D 11 does.
    {31, 31, 0, 0, {1, 1, false}, {1, 1, false}},
    {31, 31, 1, 0, {1, 1, false}, {1, 1, false}},
    {31, 31, 2, 0, {1, 1, false}, {1, 1, false}},
    {31, 31, 3, 0, {1, 1, false}, {1, 1, false}},
    {31, 31, 0, 1, {1, 1, false}, {1, 0, false}},
    {31, 31, 1, 1, {1, 1, false}, {1, 1, true}},
    {31, 31, 2, 1, {1, 1, false}, {0, 1, true}},
    {31, 31, 3, 1, {1, 1, false}, {0, 0, false}},
    // One side odd: Direct3D 11 turns about the corner (x, y) with the top-left
    // corner of texel (16, 15) on it, Direct3D 9 about the centre of pixel
    // (x, y) with texel (15, 15) on it; the software corners of the odd side
    // cut toward zero lie half a pixel before Direct3D 11's.
    {32, 31, 0, 0, {1, 0, false}, {0, 0, false}},
    {32, 31, 1, 0, {1, 1, false}, {1, 0, false}},
    {32, 31, 2, 0, {0, 1, false}, {1, 1, false}},
    {32, 31, 3, 0, {0, 0, false}, {0, 1, false}},
    {32, 31, 0, 1, {0, 0, false}, {1, -1, false}},
    {32, 31, 1, 1, {1, 0, false}, {1, 1, true}},
    {32, 31, 2, 1, {1, 1, false}, {0, 1, true}},
    {32, 31, 3, 1, {0, 1, false}, {-1, 0, false}},
};
constexpr int kTurnCaseCount = sizeof kTurnCases / sizeof kTurnCases[0];
// The cell after the table's: a turned picture under an alpha blend.
constexpr int kBlendCell = kTurnCaseCount;

void CellOrigin(int cell, int *x, int *y) {
    *x = (cell % kColumns) * kCell;
    *y = (cell / kColumns) * kCell;
}

void DrawTurnCases() {
    const double quarter = 3.14159265358979 / 2;
    std::vector<std::pair<int, int>> sizes;
    std::vector<int> graphs;
    auto graphOf = [&](int w, int h) {
        for (size_t i = 0; i < sizes.size(); i++)
            if (sizes[i] == std::make_pair(w, h)) return graphs[i];
        sizes.push_back({w, h});
        graphs.push_back(MakeNumberedGraph(w, h));
        return graphs.back();
    };
    for (int i = 0; i < kTurnCaseCount; i++) {
        const TurnCase &c = kTurnCases[i];
        int x, y;
        CellOrigin(i, &x, &y);
        DrawRotaGraph(x + kCell / 2, y + kCell / 2, 1.0, c.Turns * quarter, graphOf(c.Width, c.Height), 0,
                      c.TurnFlag);
    }
    int x, y;
    CellOrigin(kBlendCell, &x, &y);
    SetDrawBlendMode(DX_BLENDMODE_ALPHA, 128);
    DrawRotaGraph(x + kCell / 2, y + kCell / 2, 1.0, 0.0, graphOf(32, 32), 0, 1);
    SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
    for (int graph : graphs)
        DeleteGraph(graph);
}

// How many pixels of a cell differ from Direct3D 11's cell moved by the
// placement, and the first of them.
int CountMoved(const Picture &reference, const Picture &other, int cell, const Placement &place,
               std::string *first) {
    int x0, y0;
    CellOrigin(cell, &x0, &y0);
    int bottom = -1; // the reference's lowest painted row
    for (int y = y0; y < y0 + kCell; y++)
        for (int x = x0; x < x0 + kCell; x++)
            if (At(reference, x, y)) bottom = y;
    int differ = 0;
    for (int y = y0; y < y0 + kCell; y++)
        for (int x = x0; x < x0 + kCell; x++) {
            const int rx = x - place.DX, ry = y - place.DY;
            const bool inside = rx >= x0 && rx < x0 + kCell && ry >= y0 && ry < y0 + kCell;
            uint32_t expected = inside ? At(reference, rx, ry) : 0;
            if (place.LosesBottomRow && ry == bottom) expected = 0;
            if (At(other, x, y) != expected && differ++ == 0) {
                char text[96];
                std::snprintf(text, sizeof text, " (first at %d,%d of the cell: %06X, expected %06X)", x - x0,
                              y - y0, (unsigned)At(other, x, y), (unsigned)expected);
                *first = text;
            }
        }
    return differ;
}

TEST(RotatedPaths, EachPathPlacesTheTurnedPictureByItsRule) {
    if (OtherSuiteRun()) GTEST_SKIP();
    const std::vector<std::vector<Picture>> pictures = DrawOnEveryPath({DrawTurnCases});
    const Picture &d3d11 = pictures[kDirect3D11][0];
    for (int i = 0; i < kTurnCaseCount; i++) {
        const TurnCase &c = kTurnCases[i];
        int x0, y0;
        CellOrigin(i, &x0, &y0);
        int painted = 0;
        for (int y = y0; y < y0 + kCell; y++)
            for (int x = x0; x < x0 + kCell; x++)
                painted += At(d3d11, x, y) != 0;
        const std::string what = std::to_string(c.Width) + "x" + std::to_string(c.Height) + ", " +
                                 std::to_string(c.Turns) + " quarter turns" + (c.TurnFlag ? ", turned" : "");
        EXPECT_EQ(painted, c.Width * c.Height) << what << ": Direct3D 11 drew " << painted << " pixels";
        for (int p = kDirect3D9; p < kPathCount; p++) {
            std::string first;
            const int differ =
                CountMoved(d3d11, pictures[p][0], i, p == kDirect3D9 ? c.Direct3D9 : c.Software, &first);
            EXPECT_EQ(differ, 0) << kPathNames[p] << ", " << what << ": " << differ << " pixels differ"
                                 << first;
        }
    }
    // Direct3D 11's middle texels, as graphics.h places them: the top-left
    // corner of texel (16, 8) of the even graph on the corner (x, y), texel
    // (15, 15) of the odd one on pixel (x - 1, y - 1), and of the graph with
    // one odd side texel (16, 15) with its top-left corner on (x, y).
    auto texel = [](int tx, int ty) {
        return (uint32_t)(40 + tx * 6) << 16 | (uint32_t)(40 + ty * 6) << 8 | 200;
    };
    const int middle[][5] = {{0, 0, 0, 16, 8}, {8, -1, -1, 15, 15}, {16, 0, 0, 16, 15}};
    for (const auto &m : middle) {
        int x0, y0;
        CellOrigin(m[0], &x0, &y0);
        EXPECT_EQ(At(d3d11, x0 + kCell / 2 + m[1], y0 + kCell / 2 + m[2]), texel(m[3], m[4]))
            << "cell " << m[0];
    }

    // The turned picture under an alpha blend: the software renderer's two
    // triangles both blend the pixels of the diagonal where they meet, one
    // on each row but the first (whose diagonal pixel lies outside the
    // texture), the rest as Direct3D 11's picture one column right.
    const Picture &software = pictures[kSoftware][0];
    int x0, y0;
    CellOrigin(kBlendCell, &x0, &y0);
    int twice = 0, diagonal = INT_MIN;
    for (int y = y0; y < y0 + kCell; y++)
        for (int x = x0; x < x0 + kCell; x++) {
            const uint32_t once = At(d3d11, x - 1, y), got = At(software, x, y);
            int worst = 0;
            for (int s = 0; s < 24; s += 8)
                worst = std::max(worst, std::abs((int)((once >> s) & 0xFF) - (int)((got >> s) & 0xFF)));
            if (worst <= 2) continue;
            // Blended again over the first blend: half-way from it to the texel.
            const int tx = 31 - (x - 1 - (x0 + kCell / 2 - 16)), ty = y - (y0 + kCell / 2 - 16);
            ASSERT_TRUE(tx >= 0 && tx < 32 && ty >= 0 && ty < 32) << x - x0 << "," << y - y0;
            const uint32_t full = texel(tx, ty);
            for (int s = 0; s < 24; s += 8) {
                const int a = (int)((once >> s) & 0xFF), t = (int)((full >> s) & 0xFF);
                EXPECT_NEAR((int)((got >> s) & 0xFF), a + (t - a) * 128 / 255, 3) << x - x0 << "," << y - y0;
            }
            if (diagonal == INT_MIN) diagonal = x - y;
            EXPECT_EQ(x - y, diagonal)
                << "a pixel blended twice off the diagonal: " << x - x0 << "," << y - y0;
            twice++;
        }
    EXPECT_EQ(twice, 31);
}

} // namespace

} // namespace draw_rules_paths_test
