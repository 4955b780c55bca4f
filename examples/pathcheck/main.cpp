// Draws one sheet of cases through the public interface on each drawing path
// (Direct3D 11, Direct3D 9 and the software renderer), each in a child
// process of its own, and compares the three pictures case by case, with
// Direct3D 11 as the reference. A case passes when no channel of any pixel of
// its cell lies more than 2 from the reference, unless a path has a rule of
// its own for that draw; each such rule is written beside its case below.
//
// Usage: example_pathcheck [--keep DIR] (the three pictures stay in DIR as
// raw BGRA files and PNG files). Exit status 0 when every case agrees, 1 when
// one does not, 2 for bad usage. A child is the same program started with
// --draw PATH --out FILE.
#include "DeRav.h"
#include "../example_png.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kWidth = 640, kHeight = 480;
constexpr int kCell = 48; // 13 cells across, 10 down
constexpr int kColumns = kWidth / kCell;
constexpr int kTolerance = 2;
constexpr uint32_t kBackground = 0x142840; // ClearDrawScreen's colour, 0xRRGGBB

enum Path { kD3D11, kD3D9, kSoftware, kPathCount };
const char *const kPathNames[kPathCount] = {"d3d11", "d3d9", "software"};

// What the cases draw with.
struct Pictures {
    int Opaque;   // 32 x 32 colour ramp without alpha
    int Straight; // 32 x 32 ball with straight (unassociated) alpha
};

// How a path may differ from the reference in one case, by a rule of its own.
struct PathRule {
    bool Skip = false;  // the path draws nothing, or something of its own, for this call
    int ShiftX = 0;     // the path's picture lies this many columns right
    int ShiftY = 0;     // ... and this many rows down
    int EdgePixels = 0; // pixels that may differ
    int Tolerance = kTolerance;
    bool Neighbours = false; // a pixel may show what the reference shows one pixel left or up
    // A difference that is a fault of that path still open: reported, not
    // counted. Remove the mark once the path is mended.
    bool Open = false;
};

using CaseDraw = std::function<void(int x, int y, const Pictures &)>;

struct Case {
    const char *Name;
    CaseDraw Draw;
    PathRule Rules[kPathCount];
    // What the reference path draws in place of Draw where another path's
    // rule is to draw the call as the reference draws this; empty: Draw.
    CaseDraw Reference = nullptr;
};

PathRule Skip() {
    PathRule r;
    r.Skip = true;
    return r;
}
PathRule Shift(int x, int y = 0, int edgePixels = 0) {
    PathRule r;
    r.ShiftX = x;
    r.ShiftY = y;
    r.EdgePixels = edgePixels;
    return r;
}
PathRule Tolerance(int t) {
    PathRule r;
    r.Tolerance = t;
    return r;
}
PathRule Neighbours(int edgePixels = 0) {
    PathRule r;
    r.Neighbours = true;
    r.EdgePixels = edgePixels;
    return r;
}
PathRule Edges(int pixels) {
    PathRule r;
    r.EdgePixels = pixels;
    return r;
}
// A Direct3D 9 difference left to the work on that back end.
[[maybe_unused]] PathRule OpenDirect3D9() {
    PathRule r;
    r.Open = true;
    return r;
}
int MakePicture(bool alpha) {
    BASEIMAGE image;
    if ((alpha ? CreateARGB8BaseImage(32, 32, &image) : CreateXRGB8BaseImage(32, 32, &image)) != 0) return -1;
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++) {
            if (!alpha) {
                SetPixelBaseImage(&image, x, y, x * 8, y * 8, 255 - y * 8, 255);
                continue;
            }
            // A ball with a soft rim: alpha falls from 255 to 0 across four
            // pixels; the colours stay bright where alpha is 0.
            const double dx = x - 15.5, dy = y - 15.5, d = std::sqrt(dx * dx + dy * dy);
            const int a = d < 11 ? 255 : d < 15 ? (int)((15 - d) / 4 * 255) : 0;
            SetPixelBaseImage(&image, x, y, 250 - x * 4, 120 + y * 4, 60 + x * 6, a);
        }
    const int graph = CreateGraphFromBaseImage(&image, nullptr, 1);
    ReleaseBaseImage(&image);
    return graph;
}

// A lit backdrop for the blend cases: half grey, half coloured.
void Backdrop(int x, int y) {
    DrawFillBox(x, y, x + kCell / 2, y + kCell, GetColor(128, 128, 128));
    DrawFillBox(x + kCell / 2, y, x + kCell, y + kCell, GetColor(40, 160, 220));
}

void BlendedSprite(int x, int y, const Pictures &p, int mode, int param) {
    Backdrop(x, y);
    SetDrawBlendMode(mode, param);
    DrawGraph(x + 8, y + 8, p.Straight, 1);
}

void BlendedBox(int x, int y, int mode, int param) {
    Backdrop(x, y);
    SetDrawBlendMode(mode, param);
    DrawFillBox(x + 6, y + 6, x + 42, y + 42, GetColor(200, 120, 40));
}

// A triangle at (x, y) of the screen, drawn in 3D with lighting off: the
// default camera shows the plane z = 0 pixel for pixel, y up.
void Triangle3D(float x, float y) {
    VERTEX3D v[3] = {};
    // Corners off the pixel grid: no edge passes within a twentieth of a
    // pixel of a pixel centre, where each face settles ties its own way.
    const float at[3][2] = {{9.12f, 7.96f}, {40.91f, 12.48f}, {20.04f, 40.33f}};
    for (int i = 0; i < 3; i++) {
        v[i].pos = VECTOR{x + at[i][0], (float)kHeight - y - at[i][1], 0.0f};
        v[i].norm = VECTOR{0, 0, -1};
        v[i].dif = COLOR_U8{40, 200, 240, 255};
        v[i].spc = COLOR_U8{0, 0, 0, 0};
    }
    SetLightingEnable(0);
    DrawPolygon3D(v, 1, -1, 0);
    SetLightingEnable(1);
}

const double kQuarter = 3.14159265358979 / 2;

std::vector<Case> Cases() {
    std::vector<Case> cases = {
        {"fill box",
         [](int x, int y, const Pictures &) {
             DrawFillBox(x + 5, y + 5, x + 40, y + 30, GetColor(200, 30, 90));
         },
         {}},
        {"line box",
         [](int x, int y, const Pictures &) {
             DrawLineBox(x + 5, y + 5, x + 40, y + 30, GetColor(10, 220, 90));
         },
         {}},
        {"box outline",
         [](int x, int y, const Pictures &) {
             DrawBox(x + 8, y + 8, x + 36, y + 40, GetColor(250, 200, 0), 0);
         },
         {}},
        {"straight lines",
         [](int x, int y, const Pictures &) {
             DrawLine(x + 2, y + 10, x + 44, y + 10, GetColor(255, 255, 0));
             DrawLine(x + 24, y + 2, x + 24, y + 44, GetColor(0, 255, 255));
         },
         {}},
        // Every path lights the software line's pixels: the first, not the
        // end, and half-way between two pixels the one towards the end.
        {"fan of lines",
         [](int x, int y, const Pictures &) {
             const int ends[][2] = {{20, 0}, {20, 7}, {20, 10}, {20, 20}, {10, 20}, {7, 20}, {0, 20}};
             for (const auto &e : ends)
                 for (int sx = -1; sx <= 1; sx += 2)
                     for (int sy = -1; sy <= 1; sy += 2) {
                         const int ex = x + 24 + sx * e[0], ey = y + 24 + sy * e[1];
                         DrawLine(x + 24, y + 24, ex, ey, GetColor(255, 255, 255));
                         DrawLine(ex, ey, x + 24, y + 24, GetColor(255, 255, 255));
                     }
         },
         {}},
        {"pixels",
         [](int x, int y, const Pictures &) {
             for (int i = 0; i < 12; i++)
                 DrawPixel(x + 3 + i * 3, y + 3 + i * 3, GetColor(255, i * 20, 0));
         },
         {}},
        {"filled circle",
         [](int x, int y, const Pictures &) { DrawCircle(x + 24, y + 24, 16, GetColor(90, 90, 250), 1, 1); },
         {}},
        {"circle outline",
         [](int x, int y, const Pictures &) { DrawCircle(x + 24, y + 24, 16, GetColor(250, 250, 90), 0, 1); },
         {}},
        {"thick circle",
         [](int x, int y, const Pictures &) { DrawCircle(x + 24, y + 24, 15, GetColor(250, 90, 160), 0, 4); },
         {}},
        {"sprite", [](int x, int y, const Pictures &p) { DrawGraph(x + 8, y + 8, p.Opaque, 0); }, {}},
        {"sprite with alpha",
         [](int x, int y, const Pictures &p) { DrawGraph(x + 8, y + 8, p.Straight, 1); },
         {}},
        {"sprite at a float position",
         [](int x, int y, const Pictures &p) { DrawGraphF((float)x + 8, (float)y + 8, p.Opaque, 0); },
         {}},
        {"sprite, no blend",
         [](int x, int y, const Pictures &p) { BlendedSprite(x, y, p, DX_BLENDMODE_NOBLEND, 0); },
         {}},
        {"sprite, alpha blend",
         [](int x, int y, const Pictures &p) { BlendedSprite(x, y, p, DX_BLENDMODE_ALPHA, 160); },
         {}},
        {"sprite, additive",
         [](int x, int y, const Pictures &p) { BlendedSprite(x, y, p, DX_BLENDMODE_ADD, 200); },
         {}},
        // The software renderer forms the amount a translucent texel takes
        // away in its own fixed-point steps (a few steps from the devices').
        {"sprite, subtractive",
         [](int x, int y, const Pictures &p) { BlendedSprite(x, y, p, DX_BLENDMODE_SUB, 255); },
         {{}, {}, Tolerance(4)}},
        {"sprite, multiply",
         [](int x, int y, const Pictures &p) {
             Backdrop(x, y);
             SetDrawBlendMode(DX_BLENDMODE_MUL, 255);
             DrawGraph(x + 8, y + 8, p.Opaque, 0);
         },
         {}},
        // The software multiply weighs a texel by its alpha, so that alpha 0
        // gives black; the devices multiply by the colour alone.
        {"alpha sprite, multiply",
         [](int x, int y, const Pictures &p) { BlendedSprite(x, y, p, DX_BLENDMODE_MUL, 255); },
         {{}, {}, Skip()}},
        {"box, alpha blend",
         [](int x, int y, const Pictures &) { BlendedBox(x, y, DX_BLENDMODE_ALPHA, 128); },
         {}},
        {"box, additive",
         [](int x, int y, const Pictures &) { BlendedBox(x, y, DX_BLENDMODE_ADD, 200); },
         {}},
        {"box, subtractive",
         [](int x, int y, const Pictures &) { BlendedBox(x, y, DX_BLENDMODE_SUB, 255); },
         {}},
        {"box, multiply",
         [](int x, int y, const Pictures &) { BlendedBox(x, y, DX_BLENDMODE_MUL, 255); },
         {}},
        {"sprite under a bright colour",
         [](int x, int y, const Pictures &p) {
             SetDrawBright(255, 128, 64);
             DrawGraph(x + 8, y + 8, p.Opaque, 0);
         },
         {}},
        {"alpha sprite, blend and bright",
         [](int x, int y, const Pictures &p) {
             Backdrop(x, y);
             SetDrawBlendMode(DX_BLENDMODE_ALPHA, 200);
             SetDrawBright(128, 255, 255);
             DrawGraph(x + 8, y + 8, p.Straight, 1);
         },
         {}},
        // The software scaled blit picks each pixel's texel from the pixel's
        // left and top edges, the devices from its centre: a texel may start
        // one pixel earlier on the software path.
        {"stretched",
         [](int x, int y, const Pictures &p) { DrawExtendGraph(x + 2, y + 2, x + 46, y + 46, p.Opaque, 0); },
         {{}, {}, Neighbours()}},
        // Shrunk, that edge rule picks other texels altogether (0, 2, 4 where
        // the devices take 1, 3, 5).
        {"shrunk",
         [](int x, int y, const Pictures &p) { DrawExtendGraph(x + 8, y + 8, x + 24, y + 24, p.Opaque, 0); },
         {{}, {}, Skip()}},
        {"mirrored",
         [](int x, int y, const Pictures &p) { DrawGraphMirrored(x + 8, y + 8, p.Opaque, 0); },
         {}},
        {"picture rectangle",
         [](int x, int y, const Pictures &p) { DrawGraphRect(x + 8, y + 8, 4, 6, 20, 18, p.Opaque, 0, 0); },
         {}},
        {"picture rectangle, turned",
         [](int x, int y, const Pictures &p) { DrawGraphRect(x + 8, y + 8, 4, 6, 20, 18, p.Opaque, 0, 1); },
         {}},
        {"picture rectangle at a float position",
         [](int x, int y, const Pictures &p) {
             DrawGraphRectF((float)x + 8, (float)y + 8, 4, 6, 20, 18, p.Opaque, 0, 0);
         },
         {}},
        // The scaled blit's edge rule, as for "stretched".
        {"picture rectangle stretched",
         [](int x, int y, const Pictures &p) {
             DrawGraphRectToRectF((float)x + 4, (float)y + 4, (float)x + 44, (float)y + 40, 8, 8, 16, 16,
                                  p.Opaque, 0);
         },
         {{}, {}, Neighbours()}},
        {"rotation call, unturned",
         [](int x, int y, const Pictures &p) { DrawRotaGraph(x + 24, y + 24, 1.0, 0.0, p.Opaque, 0, 0); },
         {}},
        // The software rotated blit gives each pixel the texel under its
        // top-left corner, the devices the one under its centre: where the
        // texels run from right to left (bottom to top) on the screen, each
        // lands one pixel further right (down) on the software path. A
        // quarter turn: one column right.
        {"quarter turn",
         [](int x, int y, const Pictures &p) {
             DrawRotaGraph(x + 24, y + 24, 1.0, kQuarter, p.Opaque, 0, 0);
         },
         {{}, {}, Shift(1)}},
        // The same rule at a half turn: one column right, one row down.
        {"half turn",
         [](int x, int y, const Pictures &p) {
             DrawRotaGraph(x + 24, y + 24, 1.0, 2 * kQuarter, p.Opaque, 0, 0);
         },
         {{}, {}, Shift(1, 1)}},
        // The software path draws a turned picture between its corners cut
        // to whole pixels, each pixel taking the texel under its top-left
        // corner as above: mirrored, one column right.
        {"rotation call, turned",
         [](int x, int y, const Pictures &p) { DrawRotaGraph(x + 24, y + 24, 1.0, 0.0, p.Opaque, 0, 1); },
         {{}, {}, Shift(1)}},
        // Turned half a turn (mirrored top to bottom): one row down, and the
        // bottom row, which falls on the bottom corner's row, is not drawn.
        {"half turn, turned",
         [](int x, int y, const Pictures &p) {
             DrawRotaGraph(x + 24, y + 24, 1.0, 2 * kQuarter, p.Opaque, 0, 1);
         },
         {{}, {}, Shift(0, 1, 32)}},
        // The software path's two triangles of a turned picture both draw
        // the diagonal where they meet (32 pixels less the one outside the
        // texture), which an alpha blend therefore blends twice.
        {"turned under an alpha blend",
         [](int x, int y, const Pictures &p) {
             SetDrawBlendMode(DX_BLENDMODE_ALPHA, 128);
             DrawRotaGraph(x + 24, y + 24, 1.0, 0.0, p.Opaque, 0, 1);
         },
         {{}, {}, Shift(1, 0, 31)}},
        {"quad on a rectangle",
         [](int x, int y, const Pictures &p) {
             DrawGraphToQuadF((float)x + 8, (float)y + 8, (float)x + 40, (float)y + 8, (float)x + 40,
                              (float)y + 40, (float)x + 8, (float)y + 40, p.Opaque, 0);
         },
         {}},
        // The software renderer draws a parallelogram as two triangles from
        // corners cut to whole pixels, reading texels at pixel corners (half
        // a texel off along both slanted axes), and a span reaches one column
        // further right where the texture does.
        {"quad on a parallelogram",
         [](int x, int y, const Pictures &p) {
             DrawGraphToQuadF((float)x + 4, (float)y + 6, (float)x + 36, (float)y + 6, (float)x + 44,
                              (float)y + 42, (float)x + 12, (float)y + 42, p.Opaque, 0);
         },
         {{}, {}, Neighbours(12)}},
        // Every path bends the picture across a trapezoid through the same
        // grid; a texel boundary within a hair of a pixel centre may still
        // round either way.
        {"quad on a trapezoid",
         [](int x, int y, const Pictures &p) {
             // Corners off the pixel grid: no texel boundary falls exactly
             // on a pixel centre, where each path's interpolation would
             // round its own way.
             DrawGraphToQuadF((float)x + 14.3f, (float)y + 4.3f, (float)x + 35.3f, (float)y + 4.3f,
                              (float)x + 46.3f, (float)y + 44.3f, (float)x + 2.3f, (float)y + 44.3f, p.Opaque,
                              0);
         },
         {{}, Edges(2), Edges(2)}},
        // The software renderer draws no vertex lists of the program's own.
        {"primitive triangles",
         [](int x, int y, const Pictures &) {
             VERTEX2D v[3] = {};
             const float at[3][2] = {{8, 6}, {42, 14}, {16, 42}};
             for (int i = 0; i < 3; i++) {
                 v[i].pos = VECTOR{(float)x + at[i][0], (float)y + at[i][1], 0.0f};
                 v[i].rhw = 1.0f;
                 v[i].dif = COLOR_U8{(unsigned char)(60 * i), 200, (unsigned char)(250 - 90 * i), 255};
             }
             DrawPrimitive2D(v, 3, DX_PRIMTYPE_TRIANGLELIST, -5, 0);
         },
         {{}, {}, Skip()}},
        {"quad graph",
         [](int x, int y, const Pictures &p) {
             GRAPH_QUAD_PARAM q = {{{(float)x + 8, (float)y + 8, 0, 0},
                                    {(float)x + 40, (float)y + 8, 1, 0},
                                    {(float)x + 8, (float)y + 40, 0, 1},
                                    {(float)x + 40, (float)y + 40, 1, 1}},
                                   p.Opaque,
                                   0};
             DrawQuadGraph(&q);
         },
         {{}, {}, Skip()}},
        // The software renderer draws no 3D polygons.
        {"3D polygon",
         [](int x, int y, const Pictures &) { Triangle3D((float)x, (float)y); },
         {{}, Tolerance(0), Skip()}},
        // The software renderer takes the nearest texel at every filter mode.
        {"bilinear 2x, opaque",
         [](int x, int y, const Pictures &p) {
             SetDrawFilterMode(DX_DRAWMODE_BILINEAR);
             DrawExtendGraph(x - 8, y - 8, x + 56, y + 56, p.Opaque, 0);
             SetDrawFilterMode(DX_DRAWMODE_NEAREST);
         },
         {{}, {}, Skip()}},
        {"bilinear 2x, straight alpha",
         [](int x, int y, const Pictures &p) {
             Backdrop(x, y);
             SetDrawBlendMode(DX_BLENDMODE_ALPHA, 255);
             SetDrawFilterMode(DX_DRAWMODE_BILINEAR);
             DrawExtendGraph(x - 8, y - 8, x + 56, y + 56, p.Straight, 1);
             SetDrawFilterMode(DX_DRAWMODE_NEAREST);
         },
         {{}, {}, Skip()}},
        {"nearest 2x, straight alpha",
         [](int x, int y, const Pictures &p) {
             Backdrop(x, y);
             SetDrawBlendMode(DX_BLENDMODE_ALPHA, 255);
             DrawExtendGraph(x - 8, y - 8, x + 56, y + 56, p.Straight, 1);
         },
         {}},
        {"clipped by the draw area",
         [](int x, int y, const Pictures &p) {
             SetDrawArea(x + 10, y + 10, x + 36, y + 30);
             DrawFillBox(x, y, x + kCell, y + kCell, GetColor(250, 250, 250));
             DrawGraph(x + 4, y + 14, p.Opaque, 0);
         },
         {}},
    };
    return cases;
}

// ---- The child: one path, one picture ----

int DrawSheet(Path path, const std::string &out) {
    if (path == kD3D9) setenv("DERAV_PLATFORM_NO_D3D11", "1", 1);
    ChangeWindowMode(1);
    SetMainWindowText(u"DeRav path check");
    SetScreenMode(kWidth, kHeight, 32, 0);
    SetHardwareDrawFlag(path == kSoftware ? 0 : 1);
    if (InitializeLibrary() != 0) {
        std::fprintf(stderr, "pathcheck: the engine did not start on %s\n", kPathNames[path]);
        return 1;
    }
    // The device paths tell themselves apart by their shader model; a path
    // that fell back to another would compare nothing.
    const int model = GetShaderModelVersion();
    const bool right = path == kSoftware ? model == 0
                       : path == kD3D11  ? model == 500
                                         : model > 0 && model < 500;
    if (!right) {
        std::fprintf(stderr, "pathcheck: %s was asked for but shader model %d started\n", kPathNames[path],
                     model);
        EndLibrary();
        return 1;
    }
    const Pictures pictures{MakePicture(false), MakePicture(true)};
    SetDrawScreen(DX_SCREEN_BACK);
    SetBackgroundColor((kBackground >> 16) & 0xFF, (kBackground >> 8) & 0xFF, kBackground & 0xFF);
    ClearDrawScreen(nullptr);
    const std::vector<Case> cases = Cases();
    for (size_t i = 0; i < cases.size(); i++) {
        const int x = (int)(i % kColumns) * kCell, y = (int)(i / kColumns) * kCell;
        SetDrawArea(x, y, x + kCell, y + kCell);
        (path == kD3D11 && cases[i].Reference ? cases[i].Reference : cases[i].Draw)(x, y, pictures);
        SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
        SetDrawBright(255, 255, 255);
        SetDrawFilterMode(DX_DRAWMODE_NEAREST);
    }
    SetDrawArea(0, 0, kWidth, kHeight);
    std::vector<uint8_t> bgra((size_t)kWidth * kHeight * 4);
    int result = ReadDrawScreenPixels(0, 0, kWidth, kHeight, bgra.data(), kWidth * 4) == 0 ? 0 : 1;
    EndLibrary();
    FILE *file = std::fopen(out.c_str(), "wb");
    if (!file || std::fwrite(bgra.data(), 1, bgra.size(), file) != bgra.size()) result = 1;
    if (file && std::fclose(file) != 0) result = 1;
    return result;
}

// ---- The parent: three children, one comparison ----

bool RunChild(const char *self, Path path, const std::string &out, const std::string &dir) {
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        // Each engine writes its Log.txt into the working folder.
        const std::string folder = dir + "/" + kPathNames[path];
        mkdir(folder.c_str(), 0755);
        if (chdir(folder.c_str()) != 0) _exit(1);
        execl(self, self, "--draw", kPathNames[path], "--out", out.c_str(), (char *)nullptr);
        _exit(127);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool ReadPicture(const std::string &path, std::vector<uint8_t> *bgra) {
    bgra->assign((size_t)kWidth * kHeight * 4, 0);
    FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    const bool ok = std::fread(bgra->data(), 1, bgra->size(), file) == bgra->size();
    std::fclose(file);
    return ok;
}

struct Difference {
    int Pixels = 0; // pixels off by more than the tolerance
    int Worst = 0;  // the largest channel difference
    int WorstX = -1, WorstY = -1;
    uint32_t Expected = 0, Got = 0; // 0xRRGGBB at the worst pixel
    int Painted = 0;                // pixels of the reference that are not background
};

uint32_t Rgb(const std::vector<uint8_t> &p, int x, int y) {
    const uint8_t *q = &p[((size_t)y * kWidth + x) * 4];
    return (uint32_t)q[2] << 16 | (uint32_t)q[1] << 8 | q[0];
}

int ChannelDifference(uint32_t a, uint32_t b) {
    int diff = 0;
    for (int s = 0; s < 24; s += 8) {
        const int c = std::abs((int)((a >> s) & 0xFF) - (int)((b >> s) & 0xFF));
        diff = c > diff ? c : diff;
    }
    return diff;
}

// Compares one cell of a path's picture with the reference under the path's
// rule for the case.
Difference Compare(const std::vector<uint8_t> &reference, const std::vector<uint8_t> &other, int cell,
                   const PathRule &rule) {
    Difference d;
    const int x0 = (cell % kColumns) * kCell, y0 = (cell / kColumns) * kCell;
    auto ref = [&](int x, int y) { return x >= x0 && y >= y0 ? Rgb(reference, x, y) : kBackground; };
    for (int y = y0; y < y0 + kCell; y++)
        for (int x = x0; x < x0 + kCell; x++) {
            const uint32_t a = ref(x, y);
            const int sx = x + rule.ShiftX, sy = y + rule.ShiftY;
            const uint32_t b =
                sx >= x0 && sx < x0 + kCell && sy >= y0 && sy < y0 + kCell ? Rgb(other, sx, sy) : kBackground;
            if (a != kBackground) d.Painted++;
            int diff = ChannelDifference(a, b);
            if (rule.Neighbours)
                for (const uint32_t n : {ref(x - 1, y), ref(x, y - 1), ref(x - 1, y - 1)}) {
                    const int nd = ChannelDifference(n, b);
                    diff = nd < diff ? nd : diff;
                }
            if (diff > rule.Tolerance) d.Pixels++;
            if (diff > d.Worst) {
                d.Worst = diff;
                d.WorstX = x;
                d.WorstY = y;
                d.Expected = a;
                d.Got = b;
            }
        }
    return d;
}

void WritePngOf(const std::string &path, const std::vector<uint8_t> &bgra) {
    std::vector<uint8_t> rgba(bgra.size());
    for (size_t i = 0; i < bgra.size(); i += 4) {
        rgba[i] = bgra[i + 2];
        rgba[i + 1] = bgra[i + 1];
        rgba[i + 2] = bgra[i];
        rgba[i + 3] = 255;
    }
    Example_WritePng(path, kWidth, kHeight, rgba);
}

int CompareAll(const char *self, const std::string &keep) {
    std::string dir = keep;
    if (dir.empty()) {
        char pattern[] = "/tmp/derav-pathcheck-XXXXXX";
        const char *made = mkdtemp(pattern);
        if (!made) return 1;
        dir = made;
    } else {
        mkdir(dir.c_str(), 0755);
    }
    std::vector<uint8_t> pictures[kPathCount];
    for (int p = 0; p < kPathCount; p++) {
        const std::string out = dir + "/" + kPathNames[p] + ".bgra";
        if (!RunChild(self, (Path)p, out, dir) || !ReadPicture(out, &pictures[p])) {
            std::fprintf(stderr, "pathcheck: drawing on %s failed (see %s/%s/Log.txt)\n", kPathNames[p],
                         dir.c_str(), kPathNames[p]);
            return 1;
        }
        if (!keep.empty()) WritePngOf(dir + "/" + kPathNames[p] + ".png", pictures[p]);
    }
    const std::vector<Case> cases = Cases();
    int failed = 0;
    std::printf("%-40s %-9s %8s %6s  %s\n", "case", "path", "pixels", "worst", "at (x,y): d3d11 -> path");
    for (size_t i = 0; i < cases.size(); i++) {
        for (int p = kD3D9; p < kPathCount; p++) {
            const PathRule &rule = cases[i].Rules[p];
            if (rule.Skip) {
                std::printf("%-40s %-9s %8s\n", cases[i].Name, kPathNames[p],
                            "(not compared: a rule of its own)");
                continue;
            }
            const Difference d = Compare(pictures[kD3D11], pictures[p], (int)i, rule);
            const bool differs = d.Pixels > rule.EdgePixels || d.Painted == 0;
            const bool bad = differs && !rule.Open;
            if (bad) failed++;
            std::printf("%-40s %-9s %8d %6d", cases[i].Name, kPathNames[p], d.Pixels, d.Worst);
            if (d.Worst > 0)
                std::printf("  (%d,%d): %06X -> %06X", d.WorstX, d.WorstY, (unsigned)d.Expected,
                            (unsigned)d.Got);
            if (d.Painted == 0) std::printf("  the reference drew nothing");
            if (differs && rule.Open) std::printf("  differs: open fault of %s", kPathNames[p]);
            std::printf("%s\n", bad ? "  DIFFERS" : "");
        }
    }
    if (keep.empty()) std::system(("rm -rf '" + dir + "'").c_str());
    std::printf("%d of %zu comparisons differ\n", failed, cases.size() * 2);
    return failed ? 1 : 0;
}

} // namespace

int main(int argc, char **argv) {
    std::string draw, out, keep;
    for (int i = 1; i < argc; i++) {
        const bool hasValue = i + 1 < argc;
        if (!std::strcmp(argv[i], "--draw") && hasValue)
            draw = argv[++i];
        else if (!std::strcmp(argv[i], "--out") && hasValue)
            out = argv[++i];
        else if (!std::strcmp(argv[i], "--keep") && hasValue)
            keep = argv[++i];
        else {
            std::fprintf(stderr, "usage: %s [--keep DIR]\n", argv[0]);
            return 2;
        }
    }
    if (draw.empty()) return CompareAll("/proc/self/exe", keep);
    for (int p = 0; p < kPathCount; p++)
        if (draw == kPathNames[p] && !out.empty()) return DrawSheet((Path)p, out);
    std::fprintf(stderr, "pathcheck: --draw takes d3d11, d3d9 or software, with --out FILE\n");
    return 2;
}
