// Odd arguments to the 2D drawing calls and to graph making, on every path:
// sizes of zero and below, reversed corners, coordinates at the ends of int
// and at +-1e9, NaN and infinite floats, degenerate quads, null and empty
// vertex lists, unknown blend and filter modes. Each path runs the whole
// table in a process of its own (a call that crashed would end only that
// run), writing each call's result and the picture it left; the parent
// compares them between the paths. Where a path keeps a rule of its own
// (graphics.h names it), the row says so, and the rule itself is checked.
#include "engine_child.h"
#include "other_suite_run.h"

#include "DeRav.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace odd_arguments_test {

namespace {

// The back screen each child draws on. Every picture read back is 160 by 120, which is 19200
// pixels, and kScreen is that count: a row that covers the whole screen expects all of them
// painted.
constexpr int kWidth = 160, kHeight = 120;
// MakeTestGraph fills only 3 by 3 blocks at multiples of 20, so kSide and the block size must
// change together or some texels stay unfilled.
constexpr int kSide = 60; // the test graph: 3 by 3 blocks of 20 texels
// Painted counts every pixel that is not this value. It differs from every block colour, whose
// blue is 0xA0, and from the red the box rows draw, so any drawn pixel is counted.
constexpr uint32_t kBackground = 0x102030;
// Float NaN and infinity for the float calls; the double rows use NAN and INFINITY from cmath
// instead.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// What a path may do with a row: all three agree, or the software renderer
// draws nothing and returns 0 (graphics.h: the device-only calls) while the
// two devices agree with each other.
enum class Rule { Agree, DevicesOnly };

// Marks a Result or Painted the row leaves open. No row expects INT_MIN as a result or a count, so
// it cannot clash with a real expectation.
constexpr int kAny = INT_MIN;
constexpr int kScreen = kWidth * kHeight;

// One row of the table. A row that gives no Result or Painted keeps kAny for them and is then
// checked only by comparing the paths with each other.
struct Case {
    const char *Name;
    Rule Kind;
    // The call, given the test graph; its result. Graph making answers 1
    // for a handle (whose value may differ between paths), else its result.
    std::function<int(int graph)> Call;
    // What every path must answer, and how many pixels it must paint, where
    // the rule fixes them.
    int Result = kAny;
    int Painted = kAny;
};

// A block of the test graph: every texel of block (bx, by) has one colour,
// so that a far draw showing the graph's middle texel shows the middle
// block on every path, whichever rounding each makes.
uint32_t BlockColour(int bx, int by) {
    // Alpha 255, blue 0xA0, and red and green in steps of 80. For example, block (1, 2) gives red
    // 40 + 80 = 120 and green 40 + 160 = 200, which is 0xFF78C8A0. Steps of 80 keep neighbouring
    // blocks far outside the 2-step tolerance of Alike.
    return 0xFF000000u | (uint32_t)(40 + 80 * bx) << 16 | (uint32_t)(40 + 80 * by) << 8 | 0xA0;
}

// Returns -1 when the base image cannot be made, else whatever CreateGraphFromBaseImage returns;
// the child asserts that this is 0 or more.
int MakeTestGraph() {
    BASEIMAGE image;
    if (CreateARGB8BaseImage(kSide, kSide, &image) != 0) return -1;
    for (int by = 0; by < 3; by++)
        for (int bx = 0; bx < 3; bx++) {
            const uint32_t c = BlockColour(bx, by);
            // The packed colour is split back into red, green and blue, with alpha 255, for
            // FillRectBaseImage.
            FillRectBaseImage(&image, bx * 20, by * 20, 20, 20, (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF,
                              255);
        }
    const int graph = CreateGraphFromBaseImage(&image, nullptr, 0);
    // The graph has been made from the image by now; the same graph serves every row of the run.
    ReleaseBaseImage(&image);
    return graph;
}

// Makes graph making comparable across paths. A negative result passes through unchanged. A handle
// is deleted at once and reported as 1, so handles that differ between paths still compare equal,
// and no made graph stays behind to affect later rows.
int Made(int handle) {
    if (handle < 0) return handle;
    DeleteGraph(handle);
    return 1;
}

// A vertex at z 0 with rhw 1 and one opaque colour (200, 100, 50, 255), used for every triangle in
// the DrawPrimitive2D rows.
VERTEX2D Vertex(float x, float y) {
    VERTEX2D v{};
    v.pos = VECTOR{x, y, 0.0f};
    v.rhw = 1.0f;
    v.dif = COLOR_U8{200, 100, 50, 255};
    return v;
}

// Built once, on first use, as a function-local static. Child and parent both index it, so record
// i in a child's file belongs to row i here; reordering rows changes nothing as long as both sides
// use this one list.
const std::vector<Case> &Cases() {
    static const std::vector<Case> cases = {
        // Rectangles of graphs.
        {"DrawExtendGraph over the whole of int", Rule::Agree,
         [](int g) { return DrawExtendGraph(INT_MIN, INT_MIN, INT_MAX, INT_MAX, g, 0); }, 0, kScreen},
        {"DrawExtendGraph of width 0", Rule::Agree,
         [](int g) { return DrawExtendGraph(10, 10, 10, 50, g, 0); }, -1, 0},
        {"DrawExtendGraph of height 0", Rule::Agree,
         [](int g) { return DrawExtendGraph(10, 10, 50, 10, g, 0); }, -1, 0},
        {"DrawExtendGraph with reversed corners", Rule::Agree,
         [](int g) { return DrawExtendGraph(80, 70, 20, 10, g, 0); }},
        {"DrawExtendGraph beyond the end of int", Rule::Agree,
         [](int g) { return DrawExtendGraph(INT_MAX - 5, INT_MAX - 5, INT_MAX, INT_MAX, g, 0); }, 0, 0},
        {"DrawGraphToRectF with infinite corners", Rule::Agree,
         [](int g) { return DrawGraphToRectF(-kInf, -kInf, kInf, kInf, g, 0); }, -1, 0},
        {"DrawGraphToRectF with a NaN corner", Rule::Agree,
         [](int g) { return DrawGraphToRectF(kNaN, 0, 100, 100, g, 0); }, -1, 0},
        {"DrawGraphToRectF at +-1e9", Rule::Agree,
         [](int g) { return DrawGraphToRectF(-1e9f, -1e9f, 1e9f, 1e9f, g, 0); }, 0, kScreen},
        {"DrawGraphToRectF beyond int", Rule::Agree,
         [](int g) { return DrawGraphToRectF(-1e10f, -1e10f, 1e10f, 1e10f, g, 0); }, -1, 0},
        {"DrawGraphToRectF of width under a pixel", Rule::Agree,
         [](int g) { return DrawGraphToRectF(10.2f, 10, 10.7f, 50, g, 0); }, -1, 0},
        // Graphs at a place.
        {"DrawGraph at the end of int", Rule::Agree, [](int g) { return DrawGraph(INT_MAX, INT_MAX, g, 0); },
         0, 0},
        {"DrawGraph at the start of int", Rule::Agree,
         [](int g) { return DrawGraph(INT_MIN, INT_MIN, g, 0); }, 0, 0},
        {"DrawGraph with a bad handle", Rule::Agree, [](int) { return DrawGraph(0, 0, 12345, 0); }, -1, 0},
        {"DrawGraphF at NaN", Rule::Agree, [](int g) { return DrawGraphF(kNaN, 10, g, 0); }, -1, 0},
        {"DrawGraphF at infinity", Rule::Agree, [](int g) { return DrawGraphF(10, -kInf, g, 0); }, -1, 0},
        {"DrawGraphF beyond int", Rule::Agree, [](int g) { return DrawGraphF(3e9f, 10, g, 0); }, -1, 0},
        {"DrawGraphF at -2^31", Rule::Agree, [](int g) { return DrawGraphF(-2147483648.0f, 10, g, 0); }, 0,
         0},
        {"DrawGraphMirrored at the end of int", Rule::Agree,
         [](int g) { return DrawGraphMirrored(INT_MAX - 10, 0, g, 0); }, 0, 0},
        {"DrawRectGraph at the end of int", Rule::Agree,
         [](int g) { return DrawRectGraph(INT_MAX, 0, 0, 0, 10, 10, g, 0, 0); }, 0, 0},
        {"DrawRectGraph from a source far before int", Rule::Agree,
         [](int g) { return DrawRectGraph(10, 10, INT_MAX, INT_MAX, 10, 10, g, 0, 1); }},
        {"DrawRectGraph of width 0", Rule::Agree,
         [](int g) { return DrawRectGraph(10, 10, 0, 0, 0, 10, g, 0, 0); }, -1, 0},
        {"DrawGraphRectToRectF of height -1", Rule::Agree,
         [](int g) { return DrawGraphRectToRectF(0, 0, 50, 50, 0, 0, 10, -1, g, 0); }, -1, 0},
        // Turned graphs.
        {"DrawRotaGraph at scale 0", Rule::Agree,
         [](int g) { return DrawRotaGraph(80, 60, 0.0, 0.5, g, 0, 0); }, -1, 0},
        {"DrawRotaGraph at scale 1e9", Rule::Agree,
         [](int g) { return DrawRotaGraph(80, 60, 1e9, 0.0, g, 0, 0); }, 0, kScreen},
        {"DrawRotaGraph at scale 1e9, turned and mirrored", Rule::Agree,
         [](int g) { return DrawRotaGraph(80, 60, 1e9, 3.14159265358979, g, 0, 1); }, 0, kScreen},
        {"DrawRotaGraph at scale 1e6", Rule::Agree,
         [](int g) { return DrawRotaGraph(80, 60, 1e6, 0.0, g, 0, 0); }, 0, kScreen},
        {"DrawRotaGraph at scale 1e7", Rule::Agree,
         [](int g) { return DrawRotaGraph(80, 60, 1e7, 0.0, g, 0, 0); }, 0, kScreen},
        {"DrawRotaGraph at scale 1e8", Rule::Agree,
         [](int g) { return DrawRotaGraph(80, 60, 1e8, 0.0, g, 0, 0); }, 0, kScreen},
        {"DrawRotaGraph at scale 1e7, turned", Rule::Agree,
         [](int g) { return DrawRotaGraph(80, 60, 1e7, 0.7, g, 0, 1); }, 0, kScreen},
        {"DrawRotaGraph at scale -1e9", Rule::Agree,
         [](int g) { return DrawRotaGraph(80, 60, -1e9, 0.0, g, 0, 0); }, 0, kScreen},
        {"DrawRotaGraph at scale 1e20", Rule::Agree,
         [](int g) { return DrawRotaGraph(80, 60, 1e20, 0.0, g, 0, 0); }, -1, 0},
        {"DrawRotaGraph at NaN scale", Rule::Agree,
         [](int g) { return DrawRotaGraph(80, 60, NAN, 0.0, g, 0, 0); }, -1, 0},
        {"DrawRotaGraph at infinite angle", Rule::Agree,
         [](int g) { return DrawRotaGraph(80, 60, 1.0, INFINITY, g, 0, 0); }, -1, 0},
        {"DrawRotaGraph at the start of int", Rule::Agree,
         [](int g) { return DrawRotaGraph(INT_MIN, INT_MIN, 1.0, 0.3, g, 0, 0); }, 0, 0},
        {"DrawRotaGraph at the end of int", Rule::Agree,
         [](int g) { return DrawRotaGraph(INT_MAX, INT_MAX, 1.0, 0.3, g, 0, 1); }, 0, 0},
        {"DrawRotatedGraphF at NaN", Rule::Agree,
         [](int g) { return DrawRotatedGraphF(kNaN, 60, 1.0, 0.0, g, 0, 0); }, -1, 0},
        // Quads.
        {"DrawGraphToQuadF at +-1e8", Rule::Agree,
         [](int g) { return DrawGraphToQuadF(-1e8f, -1e8f, 1e8f, -1e8f, 1e8f, 1e8f, -1e8f, 1e8f, g, 0); }, 0,
         kScreen},
        {"DrawGraphToQuadF at +-1e9, turned a quarter", Rule::Agree,
         [](int g) { return DrawGraphToQuadF(1e9f, -1e9f, 1e9f, 1e9f, -1e9f, 1e9f, -1e9f, -1e9f, g, 0); }, 0,
         kScreen},
        {"DrawGraphToQuadF, a far trapezoid", Rule::Agree,
         [](int g) { return DrawGraphToQuadF(-1e8f, -1e8f, 1e8f, -1e8f, 2e8f, 1e8f, -2e8f, 1e8f, g, 0); }, 0,
         kScreen},
        {"DrawGraphToQuadF with a NaN corner", Rule::Agree,
         [](int g) { return DrawGraphToQuadF(0, 0, 50, 0, 50, kNaN, 0, 50, g, 0); }, -1, 0},
        {"DrawGraphToQuadF with an infinite corner", Rule::Agree,
         [](int g) { return DrawGraphToQuadF(0, 0, kInf, 0, 50, 50, 0, 50, g, 0); }, -1, 0},
        {"DrawGraphToQuadF with its corners on one point", Rule::Agree,
         [](int g) { return DrawGraphToQuadF(50, 50, 50, 50, 50, 50, 50, 50, g, 0); }, 0, 0},
        {"DrawGraphToQuadF with its corners on one line", Rule::Agree,
         [](int g) { return DrawGraphToQuadF(10, 10, 30, 30, 50, 50, 70, 70, g, 0); }, 0, 0},
        {"DrawQuadGraph with no parameters", Rule::Agree, [](int) { return DrawQuadGraph(nullptr); }, -1, 0},
        {"DrawQuadGraph", Rule::DevicesOnly,
         [](int g) {
             // The parameter starts zeroed; only its Vertex rows and graph handle are set below.
             GRAPH_QUAD_PARAM p{};
             const float q[4][4] = {{10, 10, 0, 0}, {70, 10, 1, 0}, {10, 70, 0, 1}, {70, 70, 1, 1}};
             // Copies the four rows of four floats element by element into the parameter's Vertex
             // array.
             for (int i = 0; i < 4; i++)
                 for (int k = 0; k < 4; k++)
                     p.Vertex[i][k] = q[i][k];
             p.GraphHandle = g;
             return DrawQuadGraph(&p);
         }},
        // Vertex lists.
        {"DrawPrimitive2D with no vertices", Rule::Agree,
         [](int) { return DrawPrimitive2D(nullptr, 3, DX_PRIMTYPE_TRIANGLELIST, -5, 0); }, -1, 0},
        {"DrawPrimitive2D with a count of 0", Rule::Agree,
         [](int) {
             // A valid triangle with a count of 0, so only the count can be the reason for
             // refusing the call.
             const VERTEX2D v[3] = {Vertex(10, 10), Vertex(90, 10), Vertex(10, 90)};
             return DrawPrimitive2D(v, 0, DX_PRIMTYPE_TRIANGLELIST, -5, 0);
         },
         -1, 0},
        {"DrawPrimitive2D with a count of -3", Rule::Agree,
         [](int) {
             // The same triangle with a negative count, which must be refused just as 0 is.
             const VERTEX2D v[3] = {Vertex(10, 10), Vertex(90, 10), Vertex(10, 90)};
             return DrawPrimitive2D(v, -3, DX_PRIMTYPE_TRIANGLELIST, -5, 0);
         },
         -1, 0},
        {"DrawPrimitive2D", Rule::DevicesOnly,
         [](int) {
             // The same triangle with its real count. Under DevicesOnly the software path must
             // return 0 and paint nothing, while both devices paint.
             const VERTEX2D v[3] = {Vertex(10, 10), Vertex(90, 10), Vertex(10, 90)};
             return DrawPrimitive2D(v, 3, DX_PRIMTYPE_TRIANGLELIST, -5, 0);
         }},
        // Boxes, lines and pixels.
        {"DrawFillBox over the whole of int", Rule::Agree,
         [](int) { return DrawFillBox(INT_MIN, INT_MIN, INT_MAX, INT_MAX, GetColor(200, 40, 40)); }, 0,
         kScreen},
        {"DrawFillBox with reversed corners", Rule::Agree,
         [](int) { return DrawFillBox(90, 80, 20, 10, GetColor(200, 40, 40)); }, 0, 4900},
        {"DrawFillBox of width 0", Rule::Agree,
         [](int) { return DrawFillBox(20, 10, 20, 80, GetColor(200, 40, 40)); }, 0, 0},
        {"DrawLineBox over the whole of int", Rule::Agree,
         [](int) { return DrawLineBox(INT_MIN, INT_MIN, INT_MAX, INT_MAX, GetColor(200, 40, 40)); }, 0, 0},
        {"DrawLineBox with edges across the screen", Rule::Agree,
         [](int) { return DrawLineBox(INT_MIN, 20, INT_MAX, 100, GetColor(200, 40, 40)); }, 0, 320},
        {"DrawLineBox with reversed corners", Rule::Agree,
         [](int) { return DrawLineBox(90, 80, 20, 10, GetColor(200, 40, 40)); }, 0, 276},
        {"DrawBox outline of 1 by 1", Rule::Agree,
         [](int) { return DrawBox(10, 10, 11, 11, GetColor(200, 40, 40), 0); }, 0, 1},
        {"DrawBox outline of 1 by 1, reversed", Rule::Agree,
         [](int) { return DrawBox(11, 11, 10, 10, GetColor(200, 40, 40), 0); }, 0, 1},
        {"DrawBox outline of height 0", Rule::Agree,
         [](int) { return DrawBox(10, 50, 210, 50, GetColor(200, 40, 40), 0); }, 0, 0},
        {"DrawBox outline of height 1", Rule::Agree,
         [](int) { return DrawBox(10, 50, 150, 51, GetColor(200, 40, 40), 0); }, 0, 140},
        {"DrawBox outline of width 1, translucent", Rule::Agree,
         [](int) {
             // The row leaves the translucent blend set. The child resets the blend mode after the
             // call and again before the next row, so it does not carry over.
             SetDrawBlendMode(DX_BLENDMODE_ALPHA, 128);
             return DrawBox(40, 10, 41, 100, GetColor(200, 40, 40), 0);
         },
         0, 90},
        {"DrawBox outline of 2 by 2", Rule::Agree,
         [](int) { return DrawBox(10, 10, 12, 12, GetColor(200, 40, 40), 0); }, 0, 4},
        {"DrawPixel at the end of int", Rule::Agree,
         [](int) { return DrawPixel(INT_MAX, 5, GetColor(200, 40, 40)); }, 0, 0},
        {"DrawPixel before the screen", Rule::Agree,
         [](int) { return DrawPixel(-1, -1, GetColor(200, 40, 40)); }, 0, 0},
        {"DrawLine across the whole of int", Rule::Agree,
         [](int) { return DrawLine(INT_MIN, 60, INT_MAX, 60, GetColor(200, 40, 40)); }, 0, 160},
        {"DrawLine from corner to corner of int", Rule::Agree,
         [](int) { return DrawLine(INT_MIN, INT_MIN, INT_MAX, INT_MAX, GetColor(200, 40, 40)); }},
        // Unknown modes.
        {"DrawFillBox in blend mode 99", Rule::Agree,
         [](int) {
             // An unknown blend mode: the expected result is 0 with nothing painted.
             SetDrawBlendMode(99, 128);
             return DrawFillBox(20, 20, 60, 60, GetColor(200, 40, 40));
         },
         0, 0},
        {"DrawGraph in blend mode -1", Rule::Agree,
         [](int g) {
             // A negative blend mode with a real graph: again 0 is expected and nothing painted.
             SetDrawBlendMode(-1, 255);
             return DrawGraph(10, 10, g, 0);
         },
         0, 0},
        {"DrawExtendGraph in filter mode 99", Rule::Agree,
         [](int g) {
             // Refused: the nearest filter stays.
             const int refused = SetDrawFilterMode(99);
             // Packs two results into one number. A refusal of -1 gives -1 * 1000 + 0 = -1000. The
             // draw from 10 to 130 is clipped to the 160 by 120 screen, giving 120 by 110 = 13200
             // pixels.
             return refused * 1000 + DrawExtendGraph(10, 10, 130, 130, g, 0);
         },
         -1000, 13200},
        // Graph making.
        {"MakeGraph 0 by 10", Rule::Agree, [](int) { return Made(MakeGraph(0, 10, 0)); }, -1, 0},
        {"MakeGraph 10 by 0", Rule::Agree, [](int) { return Made(MakeGraph(10, 0, 0)); }, -1, 0},
        {"MakeGraph -1 by -1", Rule::Agree, [](int) { return Made(MakeGraph(-1, -1, 0)); }, -1, 0},
        {"MakeGraph INT_MIN by 5", Rule::Agree, [](int) { return Made(MakeGraph(INT_MIN, 5, 0)); }, -1, 0},
        {"MakeScreen 0 by 0", Rule::Agree, [](int) { return Made(MakeScreen(0, 0, 0)); }, -1, 0},
        {"MakeScreen -5 by 10", Rule::Agree, [](int) { return Made(MakeScreen(-5, 10, 0)); }, -1, 0},
        {"DerivationGraph of 0 by 0", Rule::Agree, [](int g) { return Made(DerivationGraph(0, 0, 0, 0, g)); },
         -1, 0},
        {"DerivationGraph of width -1", Rule::Agree,
         [](int g) { return Made(DerivationGraph(0, 0, -1, 5, g)); }, -1, 0},
        {"DerivationGraph before the graph", Rule::Agree,
         [](int g) { return Made(DerivationGraph(-1, -1, 10, 10, g)); }, -1, 0},
        {"DerivationGraph past the graph", Rule::Agree,
         [](int g) { return Made(DerivationGraph(50, 50, 20, 20, g)); }, kAny, 0},
        {"DerivationGraph at the end of int", Rule::Agree,
         [](int g) { return Made(DerivationGraph(INT_MAX, INT_MAX, 2, 2, g)); }, -1, 0},
        {"DerivationGraph of a bad handle", Rule::Agree,
         [](int) { return Made(DerivationGraph(0, 0, 5, 5, 777)); }, -1, 0},
    };
    // The reference stays valid for the whole process because the vector is static.
    return cases;
}

// One row's record as read back: the call's result and the whole screen it left.
struct Outcome {
    int Result = 0;
    std::vector<uint32_t> Pixels;
};

// What a child wrote: per case its result and picture; fewer cases than the
// table when it ended early.
std::vector<Outcome> ReadOutcomes(const std::string &path) {
    // The file is a flat run of 32-bit words. Each row has one result word followed by kWidth *
    // kHeight pixel words, in the table's order.
    const std::vector<uint32_t> data = EngineChild_ReadFile(path);
    std::vector<Outcome> out;
    // per is 1 + 19200 = 19201 words. The loop takes only complete records, so an incomplete tail
    // in the file is dropped rather than read as a row.
    const size_t per = 1 + (size_t)kWidth * kHeight;
    for (size_t at = 0; at + per <= data.size(); at += per) {
        Outcome o;
        // The result was stored as an unsigned word; casting it back turns 0xFFFFFFFF into -1
        // again.
        o.Result = (int)data[at];
        o.Pixels.assign(data.begin() + (long)at + 1, data.begin() + (long)(at + per));
        out.push_back(std::move(o));
    }
    return out;
}

// Whether two pixels show the same colour: the paths round a graph's
// colours their own way by a step or two, which no placement makes.
bool Alike(uint32_t a, uint32_t b) {
    // Only the three low bytes are compared, so alpha is ignored. Each channel may differ by up to
    // 2: 0x78 against 0x7A is alike, against 0x7B it is not.
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs((int)((a >> shift) & 0xFF) - (int)((b >> shift) & 0xFF)) > 2) return false;
    return true;
}

// Pixels that differ, and where the first is, for a message.
std::string Difference(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b, int *count) {
    *count = 0;
    // Counts every differing pixel but formats only the first. Comparison stops at the shorter
    // picture.
    std::string first;
    for (size_t i = 0; i < a.size() && i < b.size(); i++)
        if (!Alike(a[i], b[i]) && (*count)++ == 0) {
            char text[96];
            // The index is turned back into x, y. For example, index 325 is 325 % 160 = 5 and 325
            // / 160 = 2.
            std::snprintf(text, sizeof text, " (first at %d,%d: %06X against %06X)", (int)(i % kWidth),
                          (int)(i / kWidth), (unsigned)a[i], (unsigned)b[i]);
            first = text;
        }
    return first;
}

// Compares whole 32-bit words against kBackground, so a pixel counts as unpainted only when the
// word read back equals it exactly.
int Painted(const std::vector<uint32_t> &pixels) {
    int n = 0;
    for (uint32_t p : pixels)
        n += p != kBackground;
    return n;
}

} // namespace

// One path's run of the table: each case on a cleared back screen with the
// draw settings at their defaults, its result and picture appended to the
// file named by DERAV_ODD_OUT as soon as it is done.
TEST(OddArgumentsChild, DISABLED_RunTable) {
    // Prepares the child process for the table's screen size. For the software path, the hardware
    // draw flag is set to 0 before the library starts.
    ASSERT_TRUE(EngineChild_Prepare(kWidth, kHeight));
    if (std::getenv("DERAV_TEST_CHILD_SOFTWARE")) SetHardwareDrawFlag(0);
    ASSERT_EQ(InitializeLibrary(), 0);
    // The parent names the output file through the environment; without it the run stops here.
    const char *out = std::getenv("DERAV_ODD_OUT");
    ASSERT_NE(out, nullptr);
    const int graph = MakeTestGraph();
    ASSERT_GE(graph, 0);
    // Holds every record so far. The whole of it is written out again after each row, so a crash
    // in a later row still leaves the earlier rows' records on disk for the parent.
    std::vector<uint32_t> all;
    for (const Case &c : Cases()) {
        // Every row starts from the same state: back screen, full draw area, no blend, nearest
        // filter and a freshly cleared background, so a setting changed by one row never reaches
        // the next.
        SetDrawScreen(DX_SCREEN_BACK);
        SetDrawArea(0, 0, kWidth, kHeight);
        SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
        SetDrawFilterMode(DX_DRAWMODE_NEAREST);
        SetBackgroundColor((kBackground >> 16) & 0xFF, (kBackground >> 8) & 0xFF, kBackground & 0xFF);
        ClearDrawScreen(nullptr);
        // Negative results are kept as their unsigned bit pattern; ReadOutcomes casts them back.
        all.push_back((uint32_t)c.Call(graph));
        // Rows that change the blend or filter mode leave it set; it is reset before the screen is
        // read back as well as at the start of the next row.
        SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
        SetDrawFilterMode(DX_DRAWMODE_NEAREST);
        const std::vector<uint32_t> screen = EngineChild_ReadScreen(kWidth, kHeight);
        all.insert(all.end(), screen.begin(), screen.end());
        ASSERT_TRUE(EngineChild_WriteFile(out, all));
    }
    EXPECT_EQ(EndLibrary(), 0);
}

// Runs the table once per path, each in its own child process, then checks every row's fixed
// expectations and compares the paths' results and pictures.
TEST(OddArguments, EveryPathAnswersAndDrawsAlike) {
    // Skipped when OtherSuiteRun says this run belongs to another suite.
    if (OtherSuiteRun()) GTEST_SKIP();
    // Software is chosen by DERAV_TEST_CHILD_SOFTWARE and Direct3D 9 by DERAV_PLATFORM_NO_D3D11;
    // Direct3D 11 runs with no added variable.
    struct Path {
        const char *Name;
        std::vector<std::string> Environment;
        std::vector<Outcome> Outcomes;
    } paths[] = {{"software", {"DERAV_TEST_CHILD_SOFTWARE=1"}, {}},
                 {"Direct3D 11", {}, {}},
                 {"Direct3D 9", {"DERAV_PLATFORM_NO_D3D11=1"}, {}}};
    for (Path &p : paths) {
        // Each child gets a directory of its own, passed as DERAV_TEST_DIR, with its records
        // written inside it. The directory is removed once the records are read.
        const std::string dir = EngineChild_MakeDir();
        ASSERT_FALSE(dir.empty());
        std::vector<std::string> env = p.Environment;
        env.push_back("DERAV_TEST_DIR=" + dir);
        env.push_back("DERAV_ODD_OUT=" + dir + "/outcomes.bin");
        // The child runs the disabled test by name. A non-zero exit is reported, but its records
        // are still read, so rows finished before a crash are still compared.
        EXPECT_EQ(EngineChild_Run("OddArgumentsChild.DISABLED_RunTable", env), 0) << p.Name << " run";
        p.Outcomes = ReadOutcomes(dir + "/outcomes.bin");
        EngineChild_RemoveDir(dir);
        // With fewer records than rows, the row named is the first without a record. For example,
        // 3 records name Cases()[3], the fourth row.
        if (p.Outcomes.size() < Cases().size())
            ADD_FAILURE() << p.Name << " ended at \"" << Cases()[p.Outcomes.size()].Name << "\"";
    }
    const Path &soft = paths[0], &d3d11 = paths[1], &d3d9 = paths[2];
    for (size_t i = 0; i < Cases().size(); i++) {
        const Case &c = Cases()[i];
        // Comparison ends at the first row that any of the three paths lacks, since a row can only
        // be compared when all three recorded it.
        if (i >= soft.Outcomes.size() || i >= d3d11.Outcomes.size() || i >= d3d9.Outcomes.size()) break;
        const Outcome &s = soft.Outcomes[i], &h11 = d3d11.Outcomes[i], &h9 = d3d9.Outcomes[i];
        // Every failure below carries the row's name.
        SCOPED_TRACE(c.Name);
        for (const Path &p : paths) {
            // A row's fixed Result and Painted apply to all three paths; kAny leaves them
            // unchecked.
            if (c.Result != kAny) {
                EXPECT_EQ(p.Outcomes[i].Result, c.Result) << p.Name << " result";
            }
            if (c.Painted != kAny) {
                EXPECT_EQ(Painted(p.Outcomes[i].Pixels), c.Painted) << p.Name << " pixels painted";
            }
        }
        int count = 0;
        std::string first;
        // Direct3D 9 and Direct3D 11 must agree on every row, whatever its rule, in result and in
        // pixels within Alike.
        EXPECT_EQ(h9.Result, h11.Result) << "result, Direct3D 9 against Direct3D 11";
        first = Difference(h9.Pixels, h11.Pixels, &count);
        EXPECT_EQ(count, 0) << "pixels, Direct3D 9 against Direct3D 11" << first;
        // Software is compared against Direct3D 11 only. With Direct3D 9 already held to Direct3D
        // 11, that ties all three paths together.
        if (c.Kind == Rule::Agree) {
            first = Difference(s.Pixels, h11.Pixels, &count);
            EXPECT_EQ(s.Result, h11.Result) << "result, software against Direct3D 11";
            EXPECT_EQ(count, 0) << "pixels, software against Direct3D 11" << first;
        } else {
            // The software renderer's own rule: nothing drawn, 0 returned,
            // where the devices draw.
            EXPECT_EQ(s.Result, 0) << "software result";
            EXPECT_EQ(Painted(s.Pixels), 0) << "software pixels";
            // Only Direct3D 11 is checked for drawing here; Direct3D 9 is held to the same result
            // and pixels by the comparison above.
            EXPECT_EQ(h11.Result, 0) << "Direct3D 11 result";
            EXPECT_GT(Painted(h11.Pixels), 0) << "the devices draw";
        }
    }
}

} // namespace odd_arguments_test
