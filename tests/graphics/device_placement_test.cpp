// Where the device paths put what they draw: each device (Direct3D 11, and
// Direct3D 9 with its shaders and on fixed function) is started in turn and
// draws the same calls, once onto the back screen and once into a drawable
// graph that is then drawn onto it. Every pixel is checked against what the
// test computes itself: the pixels whose centres the projection puts inside
// a 3D polygon, and the texel that the affine map of a quad's corners puts
// under a pixel's centre. The devices are compared with each other as well.
#include "other_suite_run.h"
#include "engine_child.h"

#include "DeRav.h"
#include "gpu/d3d9_hooks.h"
#include "graphics/graphics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

// A folder's test files compile together in batches: this file's names stay in its own namespace.
namespace device_placement_test {

namespace {

constexpr int kWidth = 192, kHeight = 128;
constexpr uint32_t kBackground = 0x14283C;

enum class Device { Direct3D11, Direct3D9, Direct3D9FixedFunction };
const Device kDevices[] = {Device::Direct3D11, Device::Direct3D9, Device::Direct3D9FixedFunction};

const char *DeviceName(Device device) {
    return device == Device::Direct3D11  ? "Direct3D 11"
           : device == Device::Direct3D9 ? "Direct3D 9"
                                         : "Direct3D 9, fixed function";
}

// The two pictures of one device: drawn on the back screen, and drawn into
// a graph (a texture target, which the Direct3D 9 face rasterises the other
// way up from the window) and copied onto it.
struct Drawn {
    std::vector<uint32_t> Direct, ThroughGraph;
};

std::vector<uint32_t> ReadScreen() {
    std::vector<uint32_t> pixels((size_t)kWidth * kHeight);
    EXPECT_EQ(ReadDrawScreenPixels(0, 0, kWidth, kHeight, pixels.data(), kWidth * 4), 0);
    for (uint32_t &p : pixels)
        p &= 0xFFFFFF;
    return pixels;
}

// Starts the engine on the device and runs draw on each target; both
// pictures are empty when the device does not start.
Drawn DrawOn(Device device, const std::function<void()> &draw) {
    Drawn drawn;
    char folder[4096];
    if (!getcwd(folder, sizeof folder)) folder[0] = 0;
    const std::string dir = EngineChild_MakeDir();
    EXPECT_FALSE(dir.empty());
    if (dir.empty() || chdir(dir.c_str()) != 0) return drawn;
    EngineTest_Setup("device placement");
    SetScreenMode(kWidth, kHeight, 32, 0);
    const bool d3d9 = device != Device::Direct3D11;
    if (d3d9) setenv("DERAV_PLATFORM_NO_D3D11", "1", 1);
    if (device == Device::Direct3D9FixedFunction) D3D9_SetReportedShaderModel(1);
    const int started = InitializeLibrary();
    if (d3d9) unsetenv("DERAV_PLATFORM_NO_D3D11");
    if (started == 0) {
        EXPECT_EQ(GraphicsApiKind, d3d9 ? 1 : 2) << DeviceName(device);
        EXPECT_EQ(GRAPHICS.UseShaders, device == Device::Direct3D9FixedFunction ? 0 : 1)
            << DeviceName(device);
        SetBackgroundColor(0x14, 0x28, 0x3C);
        SetDrawScreen(DX_SCREEN_BACK);
        ClearDrawScreen(nullptr);
        draw();
        drawn.Direct = ReadScreen();
        const int graph = MakeScreen(kWidth, kHeight, 0);
        EXPECT_GE(graph, 0);
        SetDrawScreen(graph);
        ClearDrawScreen(nullptr);
        draw();
        SetDrawScreen(DX_SCREEN_BACK);
        ClearDrawScreen(nullptr);
        DrawGraph(0, 0, graph, 0);
        drawn.ThroughGraph = ReadScreen();
        EndLibrary();
    } else {
        ADD_FAILURE() << DeviceName(device) << " did not start";
    }
    D3D9_SetReportedShaderModel(0);
    if (folder[0]) {
        EXPECT_EQ(chdir(folder), 0);
    }
    EngineChild_RemoveDir(dir);
    return drawn;
}

int ChannelDifference(uint32_t a, uint32_t b) {
    int d = 0;
    for (int shift = 0; shift < 24; shift += 8)
        d = std::max(d, std::abs((int)(a >> shift & 0xFF) - (int)(b >> shift & 0xFF)));
    return d;
}

// What one pixel should show: a colour, or nothing to check (a centre too
// close to an edge for the test to say which side the arithmetic of a device
// puts it).
struct Expected {
    bool Checked = true;
    uint32_t Color = kBackground;
    int Tolerance = 0;
    const char *Part = "the background"; // for the messages
};

// Checks a picture against the expectation pixel by pixel; the number of
// pixels checked that are not background goes to *painted.
void ExpectPicture(const std::vector<uint32_t> &picture, const std::vector<Expected> &expected,
                   const char *what, int *painted) {
    ASSERT_EQ(picture.size(), expected.size());
    int wrong = 0;
    std::string first;
    *painted = 0;
    for (size_t i = 0; i < picture.size(); i++) {
        const Expected &e = expected[i];
        if (!e.Checked) continue;
        if (e.Color != kBackground) ++*painted;
        if (ChannelDifference(picture[i], e.Color) <= e.Tolerance) continue;
        if (wrong++ == 0) {
            char text[256];
            std::snprintf(text, sizeof text, " (first at %d,%d, %s: %06X where %06X belongs)",
                          (int)(i % kWidth), (int)(i / kWidth), e.Part, (unsigned)picture[i],
                          (unsigned)e.Color);
            first = text;
        }
    }
    EXPECT_EQ(wrong, 0) << what << ": " << wrong << " pixels wrong" << first;
}

// Two devices' pictures, pixel by pixel, where the expectation checks them.
void ExpectAlike(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b,
                 const std::vector<Expected> &expected, int tolerance, const std::string &what) {
    ASSERT_EQ(a.size(), b.size());
    int apart = 0;
    std::string first;
    for (size_t i = 0; i < a.size(); i++) {
        if (!expected[i].Checked || ChannelDifference(a[i], b[i]) <= tolerance) continue;
        if (apart++ == 0) {
            char text[256];
            std::snprintf(text, sizeof text, " (first at %d,%d, %s: %06X against %06X)", (int)(i % kWidth),
                          (int)(i / kWidth), expected[i].Part, (unsigned)a[i], (unsigned)b[i]);
            first = text;
        }
    }
    EXPECT_EQ(apart, 0) << what << ": " << apart << " pixels apart" << first;
}

// ---- 3D polygons ----

// The distance of point p from the line through a and b, signed: positive on
// the side where c lies.
double SideOf(const VECTOR_D &a, const VECTOR_D &b, const VECTOR_D &c, double px, double py) {
    const double nx = -(b.y - a.y), ny = b.x - a.x, length = std::hypot(nx, ny);
    const double s = ((px - a.x) * nx + (py - a.y) * ny) / length;
    return (c.x - a.x) * nx + (c.y - a.y) * ny < 0 ? -s : s;
}

// Lighting off, untextured, the vertices in the colour.
void DrawTriangle(const VECTOR corners[3], uint32_t color) {
    VERTEX3D v[3] = {};
    for (int i = 0; i < 3; i++) {
        v[i].pos = corners[i];
        v[i].norm = VECTOR{0, 0, -1};
        v[i].dif = COLOR_U8{(unsigned char)(color & 0xFF), (unsigned char)(color >> 8 & 0xFF),
                            (unsigned char)(color >> 16), 255};
    }
    SetLightingEnable(FALSE);
    DrawPolygon3D(v, 1, -1, FALSE);
    SetLightingEnable(TRUE);
}

// A screen point of the plane z = 0, which the default camera shows pixel
// for pixel with y up.
VECTOR OnScreenPlane(double x, double y) {
    return VECTOR{(float)x, (float)(kHeight - y), 0.0f};
}

// A rectangle facing the camera at depth 300, as two triangles.
const float kRectLeft = -184.6f, kRectRight = 372.9f, kRectBottom = 78.1f, kRectTop = 285.3f,
            kRectDepth = 300.0f;
constexpr uint32_t kRectColor = 0x14FA78;
// A slanted triangle on the screen plane. Its corners lie off the pixel
// grid: no edge passes within a twentieth of a pixel of a pixel centre,
// across or down.
const double kSlanted[3][2] = {{139.12, 77.96}, {170.91, 82.48}, {150.04, 110.33}};
constexpr uint32_t kSlantedColor = 0xF0C828;

void DrawScene3D() {
    const VECTOR tl{kRectLeft, kRectTop, kRectDepth}, tr{kRectRight, kRectTop, kRectDepth},
        bl{kRectLeft, kRectBottom, kRectDepth}, br{kRectRight, kRectBottom, kRectDepth};
    const VECTOR first[3] = {tl, tr, bl}, second[3] = {bl, tr, br};
    DrawTriangle(first, kRectColor);
    DrawTriangle(second, kRectColor);
    VECTOR slanted[3];
    for (int i = 0; i < 3; i++)
        slanted[i] = OnScreenPlane(kSlanted[i][0], kSlanted[i][1]);
    DrawTriangle(slanted, kSlantedColor);
}

// Texel (x, y) of the pictures drawn: up to 32 by 32, each of its own
// colour, neighbours 8 apart in red or green.
uint32_t RampTexel(int x, int y) {
    return (uint32_t)(x * 8 + 4) << 16 | (uint32_t)(y * 8 + 4) << 8 | (uint32_t)(200 - 2 * x - 3 * y);
}

int MakeRamp(int width, int height) {
    BASEIMAGE image;
    if (CreateXRGB8BaseImage(width, height, &image) != 0) return -1;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            const uint32_t c = RampTexel(x, y);
            SetPixelBaseImage(&image, x, y, (int)(c >> 16), (int)(c >> 8 & 0xFF), (int)(c & 0xFF), 255);
        }
    const int graph = CreateGraphFromBaseImage(&image, nullptr, 0);
    ReleaseBaseImage(&image);
    return graph;
}

// The picture on a 32 by 32 square of the screen plane at (left, top), texel
// for texel, in two triangles.
constexpr int kSquareLeft = 8, kSquareTop = 82;

void DrawPictureSquare(int picture) {
    auto corner = [](int x, int y, float u, float v) {
        VERTEX3D vertex = {};
        vertex.pos = OnScreenPlane(x, y);
        vertex.norm = VECTOR{0, 0, -1};
        vertex.dif = COLOR_U8{255, 255, 255, 255};
        vertex.u = u;
        vertex.v = v;
        return vertex;
    };
    const int l = kSquareLeft, t = kSquareTop;
    const VERTEX3D v[6] = {corner(l, t, 0, 0),      corner(l + 32, t, 1, 0), corner(l, t + 32, 0, 1),
                           corner(l, t + 32, 0, 1), corner(l + 32, t, 1, 0), corner(l + 32, t + 32, 1, 1)};
    SetLightingEnable(FALSE);
    DrawPolygon3D(v, 2, picture, FALSE);
    SetLightingEnable(TRUE);
}

// The expectation of the 3D scene, from the engine's own projection (the
// front end's, the same for every device): a pixel is inside when its
// centre is. *nearest is how close any pixel centre comes to an edge.
std::vector<Expected> ProjectScene3D(double *nearest) {
    std::vector<Expected> expected((size_t)kWidth * kHeight);
    *nearest = 1.0;
    auto clearance = [](double edge) { return std::fabs(edge - 0.5 - std::floor(edge)); };
    VECTOR_D a, b;
    EXPECT_EQ(TransformWorldToScreenD(&a, kRectLeft, kRectTop, kRectDepth), 0);
    EXPECT_EQ(TransformWorldToScreenD(&b, kRectRight, kRectBottom, kRectDepth), 0);
    for (double edge : {a.x, a.y, b.x, b.y})
        *nearest = std::min(*nearest, clearance(edge));
    VECTOR_D p[3];
    for (int i = 0; i < 3; i++) {
        const VECTOR w = OnScreenPlane(kSlanted[i][0], kSlanted[i][1]);
        EXPECT_EQ(TransformWorldToScreenD(&p[i], w.x, w.y, w.z), 0);
    }
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++) {
            const double cx = x + 0.5, cy = y + 0.5;
            Expected &e = expected[(size_t)y * kWidth + x];
            if (cx > a.x && cx < b.x && cy > a.y && cy < b.y) e.Color = kRectColor, e.Part = "the rectangle";
            double inside = 1e9;
            for (int k = 0; k < 3; k++) {
                const VECTOR_D &from = p[k], &to = p[(k + 1) % 3];
                const double side = SideOf(from, to, p[(k + 2) % 3], cx, cy);
                inside = std::min(inside, side);
                // Across and down: the distances that count where an edge is
                // moved by a fraction of a pixel one way (the slanted edges
                // are neither level nor upright).
                const double length = std::hypot(to.x - from.x, to.y - from.y);
                if (cy >= std::min(from.y, to.y) && cy <= std::max(from.y, to.y))
                    *nearest = std::min(*nearest, std::fabs(side * length / (to.y - from.y)));
                if (cx >= std::min(from.x, to.x) && cx <= std::max(from.x, to.x))
                    *nearest = std::min(*nearest, std::fabs(side * length / (to.x - from.x)));
            }
            if (inside > 0) e.Color = kSlantedColor, e.Part = "the slanted triangle";
        }
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++)
            expected[(size_t)(kSquareTop + y) * kWidth + kSquareLeft + x] =
                Expected{true, RampTexel(x, y), 0, "the picture on a square"};
    return expected;
}

TEST(DevicePlacement, PolygonsIn3DCoverThePixelsTheProjectionPutsInside) {
    if (OtherSuiteRun()) GTEST_SKIP();
    std::vector<Expected> expected;
    double nearest = 0;
    std::vector<Drawn> drawn;
    for (Device device : kDevices)
        drawn.push_back(DrawOn(device, [&]() {
            expected = ProjectScene3D(&nearest);
            DrawScene3D();
            DrawPictureSquare(MakeRamp(32, 32));
        }));
    ASSERT_GT(nearest, 0.05) << "an edge of the scene passes by a pixel centre";
    for (size_t d = 0; d < drawn.size(); d++) {
        const std::string name = DeviceName(kDevices[d]);
        int painted = 0;
        ExpectPicture(drawn[d].Direct, expected, (name + " on the back screen").c_str(), &painted);
        EXPECT_GT(painted, 32 * 32 + 3000) << name << " drew the scene";
        ExpectPicture(drawn[d].ThroughGraph, expected, (name + " in a graph").c_str(), &painted);
    }
}

// ---- Pictures on four corners ----

constexpr int kNearest = DX_DRAWMODE_NEAREST, kBilinear = DX_DRAWMODE_BILINEAR;

struct QuadCase {
    const char *Name;
    int PictureWidth, PictureHeight;
    // Top-left, top-right, bottom-right, bottom-left, as DrawGraphToQuadF
    // takes them; the case's cell is 48 by 64 pixels.
    double X[4], Y[4];
    int Filter;
};

// The texture coordinates (in texels) that the map puts at a point, and
// how many texels they change by per pixel across and down; false outside
// the shape.
using QuadMap = std::function<bool(double x, double y, double *u, double *v, double gu[2], double gv[2])>;

// A parallelogram maps the picture affinely from its top-left, top-right
// and bottom-left corners, each edge a sixteenth of a texel inward (the
// engine's inset, so that no edge samples the texel beyond it).
QuadMap ParallelogramMap(const QuadCase &c) {
    return [c](double x, double y, double *u, double *v, double gu[2], double gv[2]) {
        const double ex = c.X[1] - c.X[0], ey = c.Y[1] - c.Y[0], fx = c.X[3] - c.X[0], fy = c.Y[3] - c.Y[0];
        const double det = ex * fy - ey * fx, dx = x - c.X[0], dy = y - c.Y[0];
        const double s = (dx * fy - dy * fx) / det, t = (ex * dy - ey * dx) / det;
        const double w = c.PictureWidth - 1.0 / 8, h = c.PictureHeight - 1.0 / 8;
        *u = 1.0 / 16 + s * w;
        *v = 1.0 / 16 + t * h;
        gu[0] = fy / det * w, gu[1] = -fx / det * w;
        gv[0] = -ey / det * h, gv[1] = ex / det * h;
        return s >= 0 && s < 1 && t >= 0 && t < 1;
    };
}

// Any other quad: 7 by 7 cells between the corners, each cut into two
// triangles along its diagonal from top-left to bottom-right, the picture
// mapped affinely on each; the texture runs edge to edge.
QuadMap GridMap(const QuadCase &c) {
    return [c](double x, double y, double *u, double *v, double gu[2], double gv[2]) {
        constexpr int N = 8;
        auto point = [&](int col, int row, double *px, double *py) {
            const double t = (double)row / (N - 1), s = (double)col / (N - 1);
            const double lx = c.X[0] + t * (c.X[3] - c.X[0]), ly = c.Y[0] + t * (c.Y[3] - c.Y[0]);
            const double rx = c.X[1] + t * (c.X[2] - c.X[1]), ry = c.Y[1] + t * (c.Y[2] - c.Y[1]);
            *px = lx + s * (rx - lx);
            *py = ly + s * (ry - ly);
        };
        for (int row = 0; row + 1 < N; row++)
            for (int col = 0; col + 1 < N; col++)
                for (int half = 0; half < 2; half++) {
                    // (col, row + 1), (col, row), (col + 1, row + 1) and
                    // (col, row), (col + 1, row + 1), (col + 1, row).
                    const int corner[2][3][2] = {{{0, 1}, {0, 0}, {1, 1}}, {{0, 0}, {1, 1}, {1, 0}}};
                    double px[3], py[3], tu[3], tv[3];
                    for (int k = 0; k < 3; k++) {
                        const int cc = col + corner[half][k][0], rr = row + corner[half][k][1];
                        point(cc, rr, &px[k], &py[k]);
                        tu[k] = (double)cc / (N - 1) * c.PictureWidth;
                        tv[k] = (double)rr / (N - 1) * c.PictureHeight;
                    }
                    const double det = (px[1] - px[0]) * (py[2] - py[0]) - (px[2] - px[0]) * (py[1] - py[0]);
                    const double b1 = ((x - px[0]) * (py[2] - py[0]) - (px[2] - px[0]) * (y - py[0])) / det;
                    const double b2 = ((px[1] - px[0]) * (y - py[0]) - (x - px[0]) * (py[1] - py[0])) / det;
                    if (b1 < -1e-9 || b2 < -1e-9 || b1 + b2 > 1 + 1e-9) continue;
                    *u = tu[0] + b1 * (tu[1] - tu[0]) + b2 * (tu[2] - tu[0]);
                    *v = tv[0] + b1 * (tv[1] - tv[0]) + b2 * (tv[2] - tv[0]);
                    // d(b1)/dx, d(b1)/dy, d(b2)/dx, d(b2)/dy.
                    const double b1x = (py[2] - py[0]) / det, b1y = -(px[2] - px[0]) / det;
                    const double b2x = -(py[1] - py[0]) / det, b2y = (px[1] - px[0]) / det;
                    gu[0] = b1x * (tu[1] - tu[0]) + b2x * (tu[2] - tu[0]);
                    gu[1] = b1y * (tu[1] - tu[0]) + b2y * (tu[2] - tu[0]);
                    gv[0] = b1x * (tv[1] - tv[0]) + b2x * (tv[2] - tv[0]);
                    gv[1] = b1y * (tv[1] - tv[0]) + b2y * (tv[2] - tv[0]);
                    return true;
                }
        return false;
    };
}

// How far (in pixels) a point lies from the shape's outline.
double OutlineDistance(const QuadCase &c, double x, double y) {
    double d = 1e9;
    for (int k = 0; k < 4; k++) {
        const double ax = c.X[k], ay = c.Y[k], bx = c.X[(k + 1) % 4], by = c.Y[(k + 1) % 4];
        const double length = std::hypot(bx - ax, by - ay);
        d = std::min(d, std::fabs((x - ax) * (by - ay) - (y - ay) * (bx - ax)) / length);
    }
    return d;
}

// The texel a picture shows at texel coordinates (u, v): nearest, or mixed
// from the four around by the distances to their centres, edges clamped.
uint32_t SampleRamp(const QuadCase &c, double u, double v) {
    auto at = [&](int x, int y) {
        return RampTexel(std::clamp(x, 0, c.PictureWidth - 1), std::clamp(y, 0, c.PictureHeight - 1));
    };
    if (c.Filter == kNearest) return at((int)std::floor(u), (int)std::floor(v));
    const double a = u - 0.5, b = v - 0.5;
    const int i = (int)std::floor(a), j = (int)std::floor(b);
    const double wa = a - i, wb = b - j;
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        auto ch = [&](int x, int y) { return (double)(at(x, y) >> shift & 0xFF); };
        const double value = (ch(i, j) * (1 - wa) + ch(i + 1, j) * wa) * (1 - wb) +
                             (ch(i, j + 1) * (1 - wa) + ch(i + 1, j + 1) * wa) * wb;
        out |= (uint32_t)std::lround(value) << shift;
    }
    return out;
}

// A point on a texel edge takes the texel that starts there; a point within
// 1/512 of a pixel of an edge is left unchecked, as either texel may come of
// the arithmetic.
bool NearAnEdge(double coordinate, const double gradient[2], double *onEdge) {
    const double edge = std::round(coordinate);
    *onEdge = std::fabs(coordinate - edge) < 1e-9 ? edge : coordinate;
    return *onEdge == coordinate &&
           std::fabs(coordinate - edge) / std::hypot(gradient[0], gradient[1]) < 1.0 / 512;
}

const QuadCase kQuadCases[] = {
    // Whole-pixel corners: along the slanted sides texel edges pass within a
    // thousandth of a texel of pixel centres.
    {"parallelogram from whole pixels", 32, 32, {0, 32, 40, 8}, {2, 2, 38, 38}, kNearest},
    {"parallelogram slanted both ways", 32, 32, {2.3, 39.6, 44.2, 6.9}, {5.1, 9.7, 61.3, 56.7}, kNearest},
    {"the same, filtered", 32, 32, {2.3, 39.6, 44.2, 6.9}, {5.1, 9.7, 61.3, 56.7}, kBilinear},
    {"mirrored parallelogram", 32, 32, {41.2, 6.2, 2.7, 37.7}, {3.6, 8.1, 58.4, 53.9}, kNearest},
    {"20 by 12 texels on a parallelogram", 20, 12, {3.4, 43.1, 41.5, 1.8}, {4.6, 8.2, 52.9, 49.3}, kNearest},
    {"general quad", 32, 32, {12.3, 35.8, 45.1, 3.4}, {3.2, 5.6, 60.7, 52.2}, kNearest},
    {"general quad, filtered", 32, 32, {12.3, 35.8, 45.1, 3.4}, {3.2, 5.6, 60.7, 52.2}, kBilinear},
    // Four texels stretched over 40 by 56 pixels, placed so that column 24
    // and row 31 sample 0.0003 texel (0.003 pixel) short of the middle texel
    // edges.
    {"4 by 4 texels magnified",
     4,
     4,
     {4.5031, 44.5031, 44.5031, 4.5031},
     {3.50433, 3.50433, 59.50433, 59.50433},
     kNearest},
};

QuadCase Placed(const QuadCase &c, int cell) {
    QuadCase placed = c;
    for (int k = 0; k < 4; k++) {
        placed.X[k] += cell % 4 * 48;
        placed.Y[k] += cell / 4 * 64;
    }
    return placed;
}

TEST(DevicePlacement, PicturesOnFourCornersFollowTheMapOfTheCorners) {
    if (OtherSuiteRun()) GTEST_SKIP();
    std::vector<Expected> expected((size_t)kWidth * kHeight);
    int checked = 0, covered = 0;
    for (int cell = 0; cell < (int)(sizeof kQuadCases / sizeof kQuadCases[0]); cell++) {
        const QuadCase c = Placed(kQuadCases[cell], cell);
        const bool parallelogram = std::fabs((c.X[1] - c.X[0]) - (c.X[2] - c.X[3])) < 1e-9 &&
                                   std::fabs((c.Y[1] - c.Y[0]) - (c.Y[2] - c.Y[3])) < 1e-9;
        const QuadMap map = parallelogram ? ParallelogramMap(c) : GridMap(c);
        for (int y = cell / 4 * 64; y < cell / 4 * 64 + 64; y++)
            for (int x = cell % 4 * 48; x < cell % 4 * 48 + 48; x++) {
                Expected &e = expected[(size_t)y * kWidth + x];
                e.Part = c.Name;
                const double cx = x + 0.5, cy = y + 0.5;
                double u, v, gu[2], gv[2];
                const bool inside = map(cx, cy, &u, &v, gu, gv);
                if (OutlineDistance(c, cx, cy) < 1.0 / 64) {
                    e.Checked = false;
                    continue;
                }
                if (!inside) continue;
                covered++;
                if (c.Filter == kNearest && (NearAnEdge(u, gu, &u) || NearAnEdge(v, gv, &v))) {
                    e.Checked = false;
                    continue;
                }
                checked++;
                e.Color = SampleRamp(c, u, v);
                e.Tolerance = c.Filter == kNearest ? 0 : 2;
            }
    }
    // Few pixels lie so close to an edge that the test cannot tell.
    EXPECT_GT(checked, covered * 99 / 100);
    std::vector<Drawn> drawn;
    for (Device device : kDevices)
        drawn.push_back(DrawOn(device, [&]() {
            for (int cell = 0; cell < (int)(sizeof kQuadCases / sizeof kQuadCases[0]); cell++) {
                const QuadCase c = Placed(kQuadCases[cell], cell);
                SetDrawFilterMode(c.Filter);
                DrawGraphToQuadF((float)c.X[0], (float)c.Y[0], (float)c.X[1], (float)c.Y[1], (float)c.X[2],
                                 (float)c.Y[2], (float)c.X[3], (float)c.Y[3],
                                 MakeRamp(c.PictureWidth, c.PictureHeight), FALSE);
            }
            SetDrawFilterMode(DX_DRAWMODE_NEAREST);
        }));
    for (size_t d = 0; d < drawn.size(); d++) {
        const std::string name = DeviceName(kDevices[d]);
        int painted = 0;
        ExpectPicture(drawn[d].Direct, expected, (name + " on the back screen").c_str(), &painted);
        EXPECT_EQ(painted, checked) << name;
        ExpectPicture(drawn[d].ThroughGraph, expected, (name + " in a graph").c_str(), &painted);
        if (d > 0) {
            ExpectAlike(drawn[0].Direct, drawn[d].Direct, expected, 2, name + " against Direct3D 11");
            ExpectAlike(drawn[0].ThroughGraph, drawn[d].ThroughGraph, expected, 2,
                        name + " against Direct3D 11 in a graph");
        }
    }
}

} // namespace

} // namespace device_placement_test
