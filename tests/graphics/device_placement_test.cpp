// Where the device paths put what they draw: each device (Direct3D 11, and
// Direct3D 9 with its shaders and on fixed function) is started in turn and
// draws the same calls, once onto the back screen and once into a drawable
// graph that is then drawn onto it. Every pixel is checked against what the
// test computes itself: the pixels whose centres the projection puts inside
// a 3D polygon.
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

// The engine is started here: the suite's runs on other paths have nothing to add.
bool OtherSuiteRun() {
    for (const char *name : {"DERAV_TEST_SOFTWARE", "DERAV_TEST_D3D9"})
        if (const char *v = std::getenv(name); v && std::string(v) == "1") return true;
    return false;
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

} // namespace

} // namespace device_placement_test
