// The software renderer and each device path (Direct3D 11, Direct3D 9) draw
// the same scene alike: the engine is started on each path in turn, draws
// every kind of call into a cell of its own, and each device's picture is
// compared with the software one cell by cell.
#include "other_suite_run.h"
#include "engine_child.h"

#include "DeRav.h"
#include "graphics/graphics.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

// A folder's test files compile together in batches: this file's names stay in its own namespace.
namespace path_agreement_test {

namespace {

constexpr int kWidth = 320, kHeight = 240;
constexpr int kCell = 40; // the scene is a grid of 8 by 6 cells
constexpr int kShrunkColumn = 7, kShrunkRow = 4;

struct SceneCell {
    const char *Name;
    int Column, Row;
    // How far a channel may stray, and how many pixels of the cell may stray
    // further: edges of circles and turned pictures are rasterised by each
    // path's own rules.
    int Tolerance;
    int EdgePixels;
    // The software rotated blit gives each pixel the texel under its top-left
    // corner, Direct3D 11 the one under its centre: where the texels run from
    // right to left on the screen (a quarter turn, a mirrored picture) they
    // land one column further right on the software path.
    int SoftwareShiftX;
    // picture: without alpha; alpha: the same picture with alpha.
    std::function<void(int x, int y, int picture, int alpha)> Draw;
    // What Direct3D 11 draws in place of Draw where Direct3D 9 draws the
    // call, by a rule of its own, as Direct3D 11 draws this.
    std::function<void(int x, int y, int picture, int alpha)> Direct3D11Draw = nullptr;
};

// A 32 by 32 picture in memory: a colour ramp, with alpha 255 and 128 in a
// pattern when withAlpha is set, else 24 bits without alpha. The software
// renderer mixes a picture's alpha in even without the transparency flag
// (scaled, turned and quad draws, and any draw under a bright colour), where
// Direct3D 11 draws it opaque; the cells that draw without that flag
// therefore take the picture without alpha.
std::vector<uint8_t> TgaBytes(bool withAlpha) {
    const int size = 32;
    std::vector<uint8_t> file = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, size, 0, size, 0};
    file.push_back(withAlpha ? 32 : 24);
    file.push_back(withAlpha ? 0x28 : 0x20);
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            file.push_back((uint8_t)(255 - y * 8));
            file.push_back((uint8_t)(y * 8));
            file.push_back((uint8_t)(x * 8));
            if (withAlpha) file.push_back((x + y) % 3 == 0 ? 255 : 128);
        }
    return file;
}

const std::vector<SceneCell> &Scene() {
    static const std::vector<SceneCell> cells = {
        {"fill box", 0, 0, 0, 0, 0,
         [](int x, int y, int, int) { DrawFillBox(x + 5, y + 5, x + 35, y + 30, GetColor(200, 30, 90)); }},
        {"line box", 1, 0, 0, 0, 0,
         [](int x, int y, int, int) { DrawLineBox(x + 5, y + 5, x + 35, y + 30, GetColor(10, 220, 90)); }},
        {"straight lines", 2, 0, 0, 0, 0,
         [](int x, int y, int, int) {
             DrawLine(x + 2, y + 10, x + 38, y + 10, GetColor(255, 255, 0));
             DrawLine(x + 20, y + 2, x + 20, y + 38, GetColor(0, 255, 255));
         }},
        {"pixels", 3, 0, 0, 0, 0,
         [](int x, int y, int, int) {
             for (int i = 0; i < 10; i++)
                 DrawPixel(x + 3 + i * 3, y + 3 + i * 2, GetColor(255, i * 25, 0));
         }},
        {"filled circle", 4, 0, 0, 0, 0,
         [](int x, int y, int, int) { DrawCircle(x + 20, y + 20, 14, GetColor(90, 90, 250), 1, 1); }},
        {"picture", 5, 0, 0, 0, 0,
         [](int x, int y, int picture, int) { DrawGraph(x + 4, y + 4, picture, 0); }},
        {"picture with alpha", 6, 0, 2, 0, 0,
         [](int x, int y, int, int alpha) { DrawGraph(x + 4, y + 4, alpha, 1); }},
        {"picture at float position", 7, 0, 0, 0, 0,
         [](int x, int y, int picture, int) { DrawGraphF((float)x + 4, (float)y + 4, picture, 0); }},
        {"stretched picture", 0, 1, 0, 0, 0,
         [](int x, int y, int picture, int) { DrawExtendGraph(x + 2, y + 2, x + 34, y + 34, picture, 0); }},
        {"mirrored picture", 1, 1, 0, 0, 0,
         [](int x, int y, int picture, int) { DrawGraphMirrored(x + 4, y + 4, picture, 0); }},
        {"picture cell", 2, 1, 0, 0, 0,
         [](int x, int y, int picture, int) {
             DrawGraphRectF((float)x + 4, (float)y + 4, 4, 2, 8, 8, picture, 0, 0);
         }},
        {"quarter turn", 3, 1, 0, 0, 1,
         [](int x, int y, int picture, int) {
             DrawRotatedGraphF((float)x + 20, (float)y + 20, 1.0, 3.14159265358979 / 2, picture, 0, 0);
         }},
        {"alpha blend", 4, 1, 2, 0, 0,
         [](int x, int y, int, int) {
             SetDrawBlendMode(DX_BLENDMODE_ALPHA, 128);
             DrawFillBox(x + 5, y + 5, x + 35, y + 35, GetColor(255, 255, 255));
         }},
        {"additive blend", 5, 1, 2, 0, 0,
         [](int x, int y, int, int) {
             SetDrawBlendMode(DX_BLENDMODE_ADD, 200);
             DrawFillBox(x + 5, y + 5, x + 35, y + 35, GetColor(120, 60, 30));
         }},
        {"subtractive blend", 6, 1, 2, 0, 0,
         [](int x, int y, int, int) {
             SetDrawBlendMode(DX_BLENDMODE_SUB, 255);
             DrawFillBox(x + 5, y + 5, x + 35, y + 35, GetColor(10, 30, 50));
         }},
        {"bright", 7, 1, 2, 0, 0,
         [](int x, int y, int picture, int) {
             SetDrawBright(255, 128, 64);
             DrawGraph(x + 4, y + 4, picture, 0);
         }},
        {"alpha picture with bright", 0, 2, 2, 0, 0,
         [](int x, int y, int, int alpha) {
             SetDrawBlendMode(DX_BLENDMODE_ALPHA, 200);
             SetDrawBright(128, 255, 255);
             DrawGraph(x + 4, y + 4, alpha, 1);
         }},
        {"clipped by the draw area", 1, 2, 0, 0, 0,
         [](int x, int y, int, int) {
             SetDrawArea(x + 10, y + 10, x + 30, y + 25);
             DrawFillBox(x, y, x + kCell, y + kCell, GetColor(250, 250, 250));
         }},
        {"unturned rotation call", 3, 2, 0, 0, 0,
         [](int x, int y, int picture, int) {
             DrawRotatedGraphF((float)x + 20, (float)y + 20, 1.0, 0.0, picture, 0, 0);
         }},
        {"picture in the quad", 2, 2, 0, 0, 0,
         [](int x, int y, int picture, int) {
             DrawGraphToQuadF((float)x + 4, (float)y + 4, (float)x + 36, (float)y + 4, (float)x + 36,
                              (float)y + 36, (float)x + 4, (float)y + 36, picture, 0);
         }},
        // A stretched picture with one corner far outside the draw area: the
        // part inside shows the texels that the whole stretch puts there.
        {"stretched far across the top edge", 4, 2, 0, 0, 0,
         [](int x, int y, int picture, int) {
             SetDrawArea(x, y, x + kCell, y + kCell);
             DrawExtendGraph(x + 4, y - 5000, x + 36, y + 30, picture, 0);
         }},
        {"stretched far across the right edge", 5, 2, 0, 0, 0,
         [](int x, int y, int picture, int) {
             SetDrawArea(x, y, x + kCell, y + kCell);
             DrawExtendGraph(x + 10, y + 4, x + 5000, y + 36, picture, 0);
         }},
        {"stretched far across the bottom edge", 6, 2, 0, 0, 0,
         [](int x, int y, int picture, int) {
             SetDrawArea(x, y, x + kCell, y + kCell);
             DrawExtendGraph(x + 4, y + 10, x + 36, y + 5000, picture, 0);
         }},
        {"stretched far across the left edge", 7, 2, 0, 0, 0,
         [](int x, int y, int picture, int) {
             SetDrawArea(x, y, x + kCell, y + kCell);
             DrawExtendGraph(x - 5000, y + 4, x + 30, y + 36, picture, 0);
         }},
        // Corners far out on both sides: the middle texels must land inside.
        {"stretched far across the left and right edges", 0, 3, 0, 0, 0,
         [](int x, int y, int picture, int) {
             SetDrawArea(x, y, x + kCell, y + kCell);
             DrawExtendGraph(x - 5000, y + 4, x + 5000, y + 36, picture, 0);
         }},
        {"stretched far across the top and bottom edges", 1, 3, 0, 0, 0,
         [](int x, int y, int picture, int) {
             SetDrawArea(x, y, x + kCell, y + kCell);
             DrawExtendGraph(x + 4, y - 3000, x + 36, y + 7000, picture, 0);
         }},
        // Drawing through a mask screen: a pattern of values written by
        // rectangles and by a mask handle, in normal and reverse mode.
        {"picture through a mask", 2, 3, 0, 0, 0,
         [](int x, int y, int picture, int) {
             CreateMaskScreen();
             FillMaskScreen(255);
             for (int i = 0; i < 8; i++)
                 FillMaskScreenRect(x + 4 + i * 4, y + 4 + (i % 3) * 3, x + 6 + i * 4, y + 34, 0);
             DrawGraph(x + 4, y + 4, picture, 0);
             DeleteMaskScreen();
         }},
        {"reversed mask under an alpha blend", 3, 3, 2, 0, 0,
         [](int x, int y, int, int) {
             CreateMaskScreen();
             const int mask = MakeMask(5, 5);
             const unsigned char ring[25] = {0, 9, 9, 9, 0, 9, 0, 0, 0, 9, 9, 0, 0,
                                             0, 9, 9, 0, 0, 0, 9, 0, 9, 9, 9, 0};
             SetDataToMask(5, 5, ring, mask);
             for (int i = 0; i < 6; i++)
                 DrawMask(x + 3 + i * 6, y + 3 + i * 5, mask, DX_MASKTRANS_NONE);
             DeleteMask(mask);
             SetMaskReverseEffectFlag(1);
             SetDrawBlendMode(DX_BLENDMODE_ALPHA, 160);
             DrawCircle(x + 20, y + 20, 17, GetColor(240, 200, 40), 1, 1);
             SetMaskReverseEffectFlag(0);
             DeleteMaskScreen();
         }},
        {"picture blended through a value graph", 4, 3, 2, 0, 0,
         [](int x, int y, int picture, int) {
             // Alpha rising to the right, red falling downwards.
             BASEIMAGE image;
             CreateARGB8BaseImage(kWidth, kHeight, &image);
             for (int py = 0; py < kHeight; py++)
                 for (int px = 0; px < kWidth; px++)
                     SetPixelBaseImage(&image, px, py, (255 - (py - y) * 6) & 0xFF, 0, 0,
                                       ((px - x) * 6) & 0xFF);
             const int values = CreateGraphFromBaseImage(&image, nullptr, 0);
             ReleaseBaseImage(&image);
             CreateMaskScreen();
             SetMaskScreenGraph(values);
             DrawGraph(x + 4, y + 4, picture, 0);
             SetMaskScreenGraphUseChannel(DX_MASKGRAPH_CH_R);
             SetMaskReverseEffectFlag(1);
             DrawFillBox(x + 20, y + 20, x + 38, y + 38, GetColor(250, 250, 250));
             SetMaskReverseEffectFlag(0);
             SetMaskScreenGraphUseChannel(DX_MASKGRAPH_CH_A);
             SetMaskScreenGraph(0);
             DeleteMaskScreen();
             DeleteGraph(values);
         }},
        // ---- Issue "three drawing paths, one picture": rotated, blended and
        // scaled draws the outside check found apart ----
        // The software path draws a turned picture between its corners cut to
        // whole pixels, each pixel taking the texel under its top-left corner:
        // the mirror image, its texels running from right to left, lies one
        // column right of Direct3D 11's.
        {"turned rotation call", 5, 3, 0, 0, 1,
         [](int x, int y, int picture, int) {
             DrawRotatedGraphF((float)x + 20, (float)y + 20, 1.0, 0.0, picture, 0, 1);
         }},
        {"multiplied picture", 6, 3, 2, 0, 0,
         [](int x, int y, int picture, int) {
             DrawFillBox(x + 2, y + 2, x + 38, y + 38, GetColor(200, 160, 120));
             SetDrawBlendMode(DX_BLENDMODE_MUL, 255);
             DrawGraph(x + 4, y + 4, picture, 0);
         }},
        // A picture with straight alpha stretched twice over under an alpha
        // blend; the nearest texel on every path (the software renderer
        // never filters, so bilinear scaling has no software counterpart).
        {"picture with alpha stretched under a blend", 7, 3, 2, 0, 0,
         [](int x, int y, int, int alpha) {
             SetDrawArea(x, y, x + kCell, y + kCell);
             DrawFillBox(x, y, x + kCell, y + kCell, GetColor(40, 160, 220));
             SetDrawBlendMode(DX_BLENDMODE_ALPHA, 200);
             DrawExtendGraph(x - 12, y - 12, x + 52, y + 52, alpha, 1);
         }},
        // A trapezoid bends the picture across the whole quad on every path.
        // Its corners lie off the pixel grid, so that no texel boundary falls
        // on a pixel centre, where each path's interpolation rounds its own
        // way; a near miss may still land on the other texel.
        {"picture on a trapezoid", 0, 4, 0, 2, 0,
         [](int x, int y, int picture, int) {
             DrawGraphToQuadF((float)x + 12.3f, (float)y + 2.3f, (float)x + 27.3f, (float)y + 2.3f,
                              (float)x + 38.3f, (float)y + 37.3f, (float)x + 1.3f, (float)y + 37.3f, picture, 0);
         }},
    };
    return cells;
}

// A 32 by 32 square of two triangles at (x + 4, y + 4) on the screen,
// drawn as a 3D polygon with lighting off; split along one diagonal or the
// other.
void DrawPictureOnPolygon(int x, int y, int graph, bool otherDiagonal) {
    SetLightingEnable(FALSE);
    auto corner = [](float px, float py, float u, float v) {
        VERTEX3D vertex = {};
        vertex.pos = VECTOR{px, (float)kHeight - py, 0};
        vertex.norm = VECTOR{0, 0, -1};
        vertex.dif = COLOR_U8{255, 255, 255, 255};
        vertex.spc = COLOR_U8{0, 0, 0, 0};
        vertex.u = u;
        vertex.v = v;
        return vertex;
    };
    const float l = (float)x + 4, t = (float)y + 4, r = l + 32, b = t + 32;
    const VERTEX3D tl = corner(l, t, 0, 0), tr = corner(r, t, 1, 0), bl = corner(l, b, 0, 1),
                   br = corner(r, b, 1, 1);
    const VERTEX3D one[6] = {tl, tr, bl, bl, tr, br}, other[6] = {tl, tr, bl, tr, br, bl};
    DrawPolygon3D(otherDiagonal ? other : one, 2, graph, FALSE);
    SetLightingEnable(TRUE);
}

// A triangle at (x, y) of the screen drawn in 3D, lighting off. Its corners
// lie off the pixel grid, so that no edge passes within a twentieth of a
// pixel of a pixel centre, where each device settles a tie its own way.
void DrawTriangle3D(float x, float y) {
    SetLightingEnable(FALSE);
    VERTEX3D v[3] = {};
    const float at[3][2] = {{5.12f, 1.96f}, {36.91f, 6.48f}, {16.04f, 34.33f}};
    for (int i = 0; i < 3; i++) {
        v[i].pos = VECTOR{x + at[i][0], (float)kHeight - y - at[i][1], 0};
        v[i].norm = VECTOR{0, 0, -1};
        v[i].dif = COLOR_U8{40, 200, 240, 255};
        v[i].spc = COLOR_U8{0, 0, 0, 0};
    }
    DrawPolygon3D(v, 1, -1, FALSE);
    SetLightingEnable(TRUE);
}

// Cells the software path draws nothing for (3D polygons and vertex lists
// are drawn by the devices only) or picks its texels for by a rule of its
// own: the two device paths are compared with each other there, on cells of
// their own after the scene's.
const std::vector<SceneCell> &DeviceScene() {
    static const std::vector<SceneCell> cells = {
        // Pictures on 3D polygons, lighting off, facing the default camera
        // on the plane where world units are pixels (y up): texels meet
        // pixels one to one on both devices.
        {"picture on a 3D polygon", 1, 4, 0, 0, 0,
         [](int x, int y, int picture, int) { DrawPictureOnPolygon(x, y, picture, false); }},
        {"picture on a 3D polygon split the other way", 2, 4, 0, 0, 0,
         [](int x, int y, int picture, int) { DrawPictureOnPolygon(x, y, picture, true); }},
        {"picture with alpha on a 3D polygon", 3, 4, 0, 0, 0,
         [](int x, int y, int, int alpha) { DrawPictureOnPolygon(x, y, alpha, false); }},
        {"picture with alpha on a 3D polygon split the other way", 4, 4, 0, 0, 0,
         [](int x, int y, int, int alpha) { DrawPictureOnPolygon(x, y, alpha, true); }},
        // A textured triangle whose corners lie on pixel corners, in the
        // vertex list's coordinates (pixel centres at +0.5).
        {"picture on a triangle from a vertex list", 5, 4, 0, 0, 0,
         [](int x, int y, int picture, int) {
             auto corner = [](float px, float py, float u, float v) {
                 VERTEX2D vertex = {};
                 vertex.pos = VECTOR{px, py, 0};
                 vertex.rhw = 1.0f;
                 vertex.dif = COLOR_U8{255, 255, 255, 255};
                 vertex.u = u;
                 vertex.v = v;
                 return vertex;
             };
             const float l = (float)x + 4, t = (float)y + 4;
             const VERTEX2D triangle[3] = {corner(l, t, 0, 0), corner(l + 32, t, 1, 0),
                                           corner(l, t + 32, 0, 1)};
             DrawPrimitive2D(triangle, 3, DX_PRIMTYPE_TRIANGLELIST, picture, FALSE);
         }},
        // Both devices cover the pixels whose centres the projection puts
        // inside the triangle.
        {"3D triangle", 6, 4, 0, 0, 0, [](int x, int y, int, int) { DrawTriangle3D((float)x, (float)y); }},
        // Pixel centres that fall on texel edges, where an interpolated
        // coordinate a hair either side would take the other texel; the
        // software scaled blit picks texels from pixel corners instead.
        // Halved: every pixel centre lies on an edge (see ExpectShrunkCellShowsOddTexels).
        {"shrunk picture", kShrunkColumn, kShrunkRow, 0, 0, 0,
         [](int x, int y, int picture, int) { DrawExtendGraph(x + 4, y + 4, x + 20, y + 20, picture, 0); }},
        // 16 texels on 36 pixels: every ninth pixel centre lies on an edge.
        {"picture rectangle stretched", 0, 5, 0, 0, 0,
         [](int x, int y, int picture, int) {
             DrawGraphRectToRectF((float)x + 2, (float)y + 2, (float)x + 38, (float)y + 38, 8, 8, 16, 16,
                                  picture, 0);
         }},
        // A texel edge lies within a thousandth of a texel of pixel centres
        // along the slanted sides.
        {"picture on a parallelogram", 1, 5, 0, 0, 0,
         [](int x, int y, int picture, int) {
             DrawGraphToQuadF((float)x, (float)y + 2, (float)x + 32, (float)y + 2, (float)x + 40,
                              (float)y + 38, (float)x + 8, (float)y + 38, picture, 0);
         }},
    };
    return cells;
}

enum class Path { Software, Direct3D11, Direct3D9 };

// ---- Issue "three drawing paths, one picture": what the read-back calls
// answer, the same on every path ----

// One pixel of a graph as 0xAARRGGBB, through the engine's read-only lock (a
// graph with alpha cannot be the software renderer's draw screen).
uint32_t GraphPixel(int graph, int x, int y) {
    uint32_t argb = 0;
    const RECT one{x, y, x + 1, y + 1};
    BASEIMAGE locked{}, out{};
    CreateARGB8ColorData(&out.ColorData);
    out.Width = out.Height = 1, out.Pitch = 4, out.GraphData = &argb;
    if (Graphics_Screen_LockDrawScreen(&one, &locked, graph, 0, 1, 0) != 0) return 0xDEADBEEF;
    EXPECT_EQ(BltBaseImage(0, 0, 1, 1, 0, 0, &locked, &out), 0);
    Graphics_Screen_UnlockDrawScreen();
    return argb;
}

// Reads back on the back screen, cleared to (20, 40, 60) at (0, 0), and on
// graphs made for the purpose; picture is a graph without alpha, blurred
// here in place.
void CheckReadBacks(const char *path, int picture) {
    SCOPED_TRACE(path);
    // Opaque on every path: the screen holds no alpha.
    EXPECT_EQ((uint32_t)GetPixel(0, 0), 0xFF14283Cu);
    uint32_t bgra = 0;
    EXPECT_EQ(ReadDrawScreenPixels(0, 0, 1, 1, &bgra, 4), 0);
    EXPECT_EQ(bgra, 0xFF14283Cu);
    // A drawable graph with alpha takes the whole fill, alpha included.
    const int screen = MakeScreen(8, 8, 1);
    ASSERT_GE(screen, 0);
    EXPECT_EQ(FillGraph(screen, 17, 34, 51, 68), 0);
    EXPECT_EQ(GraphPixel(screen, 3, 5), 0x44112233u);
    DeleteGraph(screen);
    // A blur's weights add up to a hair under one; a graph without alpha
    // still reads as opaque after it.
    EXPECT_EQ(ApplyGraphFilter(picture, FILTER_GAUSS, 16, 400), 0);
    EXPECT_EQ(GraphPixel(picture, 16, 16) >> 24, 0xFFu);
}

// Starts the engine on one path, draws the scene into the back screen and
// reads it back. Direct3D 9 is had as the engine's own fallback when
// Direct3D 11 is missing; Direct3D 11 is the first choice wherever it exists.
std::vector<uint32_t> DrawScene(Path path) {
    const bool software = path == Path::Software;
    EngineTest_Setup("path agreement");
    SetScreenMode(kWidth, kHeight, 32, 0);
    SetHardwareDrawFlag(software ? 0 : 1);
    if (path == Path::Direct3D9) setenv("DERAV_PLATFORM_NO_D3D11", "1", 1);
    std::vector<uint32_t> pixels;
    const int started = InitializeLibrary();
    if (path == Path::Direct3D9) unsetenv("DERAV_PLATFORM_NO_D3D11");
    if (started != 0) {
        ADD_FAILURE() << "start-up failed";
        return pixels;
    }
    EXPECT_EQ(GRAPHICS.HardwareInUse, software ? 0 : 1);
    if (path == Path::Direct3D9) {
        EXPECT_EQ(GraphicsApiKind, 1);
    }
    SetDrawScreen(DX_SCREEN_BACK);
    SetBackgroundColor(20, 40, 60);
    ClearDrawScreen(nullptr);
    const std::vector<uint8_t> opaque = TgaBytes(false), translucent = TgaBytes(true);
    const int picture = CreateGraphFromMem(opaque.data(), (int)opaque.size(), nullptr, 0, 1, 0);
    const int alpha = CreateGraphFromMem(translucent.data(), (int)translucent.size(), nullptr, 0, 1, 0);
    EXPECT_GE(picture, 0);
    EXPECT_GE(alpha, 0);
    // The device cells are drawn before the scene's last cell, after the
    // masked ones: in that order a driver fast path once took red from blue
    // in the 3D cells, which therefore stay in it.
    std::vector<const SceneCell *> order;
    for (const SceneCell &cell : Scene())
        order.push_back(&cell);
    for (const SceneCell &cell : DeviceScene())
        order.insert(order.end() - 1, &cell);
    for (const SceneCell *each : order) {
        const auto &draw =
            path == Path::Direct3D11 && each->Direct3D11Draw ? each->Direct3D11Draw : each->Draw;
        draw(each->Column * kCell, each->Row * kCell, picture, alpha);
        SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
        SetDrawBright(255, 255, 255);
        SetDrawArea(0, 0, kWidth, kHeight);
    }
    pixels.resize((size_t)kWidth * kHeight);
    EXPECT_EQ(ReadDrawScreenPixels(0, 0, kWidth, kHeight, pixels.data(), kWidth * 4), 0);
    CheckReadBacks(software ? "software" : path == Path::Direct3D11 ? "Direct3D 11" : "Direct3D 9", picture);
    EndLibrary();
    return pixels;
}

// The cells of one picture against those of another: how many pixels of
// each cell stray beyond its tolerance. The picture compared against is
// read shiftX columns further right (the software path's quarter turn).
void CompareCells(const std::vector<SceneCell> &cells, const std::vector<uint32_t> &drawn,
                  const std::vector<uint32_t> &reference, bool shifted) {
    for (const SceneCell &cell : cells) {
        int worst = 0, straying = 0, painted = 0;
        std::string first; // the first pixel that strays, for the message
        for (int y = cell.Row * kCell; y < (cell.Row + 1) * kCell; y++)
            for (int x = cell.Column * kCell; x < (cell.Column + 1) * kCell; x++) {
                const uint32_t a = drawn[(size_t)y * kWidth + x];
                const uint32_t b = reference[(size_t)y * kWidth + x + (shifted ? cell.SoftwareShiftX : 0)];
                if ((a & 0xFFFFFF) != 0x14283C) painted++;
                int diff = 0;
                for (int shift = 0; shift < 24; shift += 8) {
                    const int d = std::abs((int)((a >> shift) & 0xFF) - (int)((b >> shift) & 0xFF));
                    diff = d > diff ? d : diff;
                }
                if (diff > cell.Tolerance && straying++ == 0) {
                    char text[96];
                    std::snprintf(text, sizeof text, " (first at %d,%d: %06X against %06X)", x, y,
                                  (unsigned)(a & 0xFFFFFF), (unsigned)(b & 0xFFFFFF));
                    first = text;
                }
                worst = diff > worst ? diff : worst;
            }
        EXPECT_GT(painted, 0) << cell.Name << " drew nothing";
        EXPECT_LE(straying, cell.EdgePixels)
            << cell.Name << ": " << straying << " pixels differ, up to " << worst << first;
    }
}

// The picture halved at (4, 4) of its cell: pixel i lies over the edge
// between texels 2i and 2i + 1 and shows texel 2i + 1, as Direct3D's sample
// point does, in every row and column alike.
void ExpectShrunkCellShowsOddTexels(const std::vector<uint32_t> &drawn, const char *path) {
    int wrong = 0;
    std::string first;
    for (int j = 0; j < 16; j++)
        for (int i = 0; i < 16; i++) {
            const int tx = 2 * i + 1, ty = 2 * j + 1;
            const uint32_t expected =
                (uint32_t)(tx * 8) << 16 | (uint32_t)(ty * 8) << 8 | (uint32_t)(255 - ty * 8);
            const int x = kShrunkColumn * kCell + 4 + i, y = kShrunkRow * kCell + 4 + j;
            const uint32_t got = drawn[(size_t)y * kWidth + x] & 0xFFFFFF;
            if (got != expected && wrong++ == 0) {
                char text[96];
                std::snprintf(text, sizeof text, " (first at %d,%d: %06X, texel (%d,%d) is %06X)", i, j,
                              (unsigned)got, tx, ty, (unsigned)expected);
                first = text;
            }
        }
    EXPECT_EQ(wrong, 0) << path << ": pixels of the halved picture not on its odd texels" << first;
}

// Draws the scene on the software path and on the given device path and
// compares them cell by cell; on Direct3D 9 the cells only devices draw are
// compared with Direct3D 11's.
void CompareWithSoftware(Path path) {
    const std::string dir = EngineChild_MakeDir();
    ASSERT_FALSE(dir.empty());
    ASSERT_EQ(chdir(dir.c_str()), 0);
    const std::vector<uint32_t> hardware = DrawScene(path);
    const std::vector<uint32_t> software = DrawScene(Path::Software);
    const std::vector<uint32_t> d3d11 = path == Path::Direct3D9 ? DrawScene(Path::Direct3D11) : hardware;
    EngineChild_RemoveDir(dir);
    ASSERT_EQ(hardware.size(), software.size());
    ASSERT_EQ(hardware.size(), d3d11.size());
    ASSERT_FALSE(hardware.empty());
    CompareCells(Scene(), hardware, software, true);
    if (path == Path::Direct3D9) CompareCells(DeviceScene(), hardware, d3d11, false);
    ExpectShrunkCellShowsOddTexels(hardware, path == Path::Direct3D9 ? "Direct3D 9" : "Direct3D 11");
}

TEST(PathAgreement, SoftwareAndDirect3D11DrawTheSceneAlike) {
    if (OtherSuiteRun()) GTEST_SKIP();
    CompareWithSoftware(Path::Direct3D11);
}

TEST(PathAgreement, SoftwareAndDirect3D9DrawTheSceneAlike) {
    if (OtherSuiteRun()) GTEST_SKIP();
    CompareWithSoftware(Path::Direct3D9);
}

} // namespace

} // namespace path_agreement_test
