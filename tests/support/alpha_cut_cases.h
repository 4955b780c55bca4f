// The pictures, draws and background with which each device path's test
// checks texel copies cut to the alpha map against the same draws made whole.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "DeRav.h"
#include "engine_child.h"
#include "striped_background.h"

namespace alpha_cut_cases {

constexpr int kWidth = 64, kHeight = 48;

// The kinds of a map's blocks, row by row: mixed or unknown '.', clear 'c',
// opaque 'o'; "none" without a map.
template <class ENTRY> std::string Kinds(const ENTRY *e) {
    if (!e) return "none";
    std::string s;
    for (int by = 0; by < e->BlocksHigh; by++) {
        if (by) s += '/';
        for (int bx = 0; bx < e->BlocksWide; bx++)
            s += ".co"[e->Kind(bx, by)];
    }
    return s;
}

// 32 x 16: blocks transparent, opaque, mixed, transparent over opaque,
// transparent, mixed, opaque; every texel of another colour.
inline int MakePicture() {
    const char *layout[2] = {"comc", "ocmo"};
    BASEIMAGE image;
    if (CreateARGB8BaseImage(32, 16, &image) != 0) return -1;
    for (int y = 0; y < 16; y++) {
        for (int x = 0; x < 32; x++) {
            const char kind = layout[y / 8][x / 8];
            const int alpha = kind == 'c' ? 0 : kind == 'o' ? 255 : (x + y) % 3 * 120;
            SetPixelBaseImage(&image, x, y, 7 * x + 5, 15 * y, 255 - 7 * x, alpha);
        }
    }
    const int graph = CreateGraphFromBaseImage(&image, nullptr, 0);
    ReleaseBaseImage(&image);
    return graph;
}

// 16 x 16, opaque all over.
inline int MakeOpaquePicture() {
    BASEIMAGE solid;
    if (CreateARGB8BaseImage(16, 16, &solid) != 0) return -1;
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++)
            SetPixelBaseImage(&solid, x, y, 200 - 12 * y, 14 * x, 90, 255);
    const int graph = CreateGraphFromBaseImage(&solid, nullptr, 0);
    ReleaseBaseImage(&solid);
    return graph;
}

// A background that differs from pixel to pixel, alpha included, so that any
// change of what a draw keeps of it shows.
inline void DrawBackground() {
    DrawStripedBackground(16, 4, kHeight, 15, 10);
    GetPixel(0, 0); // the background's batch is drawn before the case's
}

struct CutCase {
    const char *Name;
    int BlendMode, BlendParam;
    bool Opaque; // the all-opaque picture, else the one of every kind of block
    int Kind;    // 0 DrawGraph, 1 a part not on block edges, 2 overlapping parts, 3 off the screen's corner,
                 // 4 drawn twice as large, 5 DrawGraph with the picture's alpha ignored
    bool ExpectCut;
};

constexpr CutCase kCases[] = {
    {"no blend mode: alpha blended as the picture has alpha", DX_BLENDMODE_NOBLEND, 0, false, 0, true},
    {"a part that cuts blocks", DX_BLENDMODE_ALPHA, 255, false, 1, true},
    {"added: transparent blocks add nothing", DX_BLENDMODE_ADD, 255, false, 0, true},
    {"overlapping parts keep their order", DX_BLENDMODE_ALPHA, 255, false, 2, true},
    {"off the screen's corner", DX_BLENDMODE_ALPHA, 255, false, 3, true},
    {"half alpha: no texel copy", DX_BLENDMODE_ALPHA, 128, false, 0, false},
    {"multiplied: a transparent texel darkens", DX_BLENDMODE_MUL, 255, false, 0, false},
    {"twice as large: no texel copy", DX_BLENDMODE_ALPHA, 255, false, 4, false},
    {"opaque picture, alpha blended: drawn without blending", DX_BLENDMODE_NOBLEND, 0, true, 0, true},
    {"opaque part", DX_BLENDMODE_ALPHA, 255, true, 1, true},
    {"opaque picture added: blending stays", DX_BLENDMODE_ADD, 255, true, 0, false},
};

inline void DrawCase(const CutCase &c, int picture, int opaque) {
    SetDrawBlendMode(c.BlendMode, c.BlendParam);
    const int graph = c.Opaque ? opaque : picture;
    if (c.Kind == 0) DrawGraph(5, 7, graph, 1);
    if (c.Kind == 1) DrawRectGraph(9, 4, 3, 2, 12, 11, graph, 1, 0);
    if (c.Kind == 2) {
        // The opaque block, a mixed one over it, the opaque one again: the
        // batch's order must stay.
        DrawRectGraph(10, 10, 8, 0, 8, 8, graph, 1, 0);
        DrawRectGraph(13, 12, 16, 0, 8, 8, graph, 1, 0);
        DrawRectGraph(15, 14, 8, 0, 8, 8, graph, 1, 0);
        DrawRectGraph(30, 20, 0, 0, 32, 16, graph, 1, 0);
    }
    if (c.Kind == 3) DrawGraph(-3, -2, graph, 1);
    if (c.Kind == 4) DrawExtendGraph(4, 4, 68, 36, graph, 1);
    if (c.Kind == 5) DrawGraph(5, 7, graph, 0);
}

// The set-up's shader takes alpha from the vertices when the picture's alpha
// is ignored: the simple transfer, which writes the texel's, may draw only
// its opaque blocks.
constexpr CutCase kIgnoredAlphaCases[] = {
    {"alpha ignored: opaque blocks cut out", DX_BLENDMODE_NOBLEND, 0, false, 5, true},
    {"alpha ignored, alpha blended: opaque blocks without blending", DX_BLENDMODE_ALPHA, 255, false, 5, true},
    {"alpha ignored, added", DX_BLENDMODE_ADD, 255, false, 5, true},
    {"alpha ignored, half alpha: no texel copy", DX_BLENDMODE_ALPHA, 128, false, 5, false},
};

// The ignored-alpha cases on the screen, then into a graph that keeps alpha,
// read with it (a texel copied with its own alpha would show only there),
// cut and then whole (afterDraw(whole) follows each draw).
template <class CUT_MATCHES_WHOLE, class AFTER_DRAW>
void RunIgnoredAlphaCases(int picture, int opaque, CUT_MATCHES_WHOLE cutMatchesWhole, AFTER_DRAW afterDraw) {
    for (const CutCase &c : kIgnoredAlphaCases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(cutMatchesWhole(c), c.ExpectCut);
    }
    const int target = MakeScreen(kWidth, kHeight, 1);
    ASSERT_GE(target, 0);
    for (const CutCase &c : kIgnoredAlphaCases) {
        SCOPED_TRACE(std::string("into a graph with alpha: ") + c.Name);
        std::vector<uint32_t> read[2];
        for (bool whole : {false, true}) {
            SetDrawScreen(target);
            SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
            FillGraph(target, 20, 40, 60, 90);
            DrawCase(c, picture, opaque);
            afterDraw(whole);
            read[whole].resize((size_t)kWidth * kHeight);
            ASSERT_EQ(ReadDrawScreenPixels(0, 0, kWidth, kHeight, read[whole].data(), kWidth * 4), 0);
        }
        for (int i = 0; i < kWidth * kHeight; i++)
            ASSERT_EQ(read[0][i], read[1][i]) << "pixel " << i % kWidth << "," << i / kWidth;
    }
    SetDrawScreen(DX_SCREEN_BACK);
    DeleteGraph(target);
}

// Every case as the path's cutMatchesWhole(c) draws it cut and whole (true
// when the cut was taken), then the pictures' cases again once its pixels
// were replaced from the opaque screen, which the map must measure anew.
template <class CUT_MATCHES_WHOLE> void RunCases(int picture, CUT_MATCHES_WHOLE cutMatchesWhole) {
    for (const CutCase &c : kCases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(cutMatchesWhole(c), c.ExpectCut);
    }
    DrawBackground();
    ASSERT_EQ(GetDrawScreenGraph(0, 0, 32, 16, picture), 0);
    for (const CutCase &c : kCases) {
        if (c.Opaque) continue;
        SCOPED_TRACE(std::string("after the screen's pixels: ") + c.Name);
        cutMatchesWhole(c);
    }
}

// The pictures drawn into a drawable graph, whose alpha the blend writes
// too, cut and then whole (afterDraw(whole) follows each draw), and the graph
// put onto the screen with its alpha: both screens must be the same.
template <class AFTER_DRAW> void DrawIntoGraphBothWays(int picture, int opaque, AFTER_DRAW afterDraw) {
    const int target = MakeScreen(kWidth, kHeight, 1);
    ASSERT_GE(target, 0);
    std::vector<uint32_t> first;
    for (bool whole : {false, true}) {
        SCOPED_TRACE(whole ? "whole into a graph" : "cut into a graph");
        SetDrawScreen(target);
        SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
        FillGraph(target, 20, 40, 60, 90);
        DrawGraph(3, 3, opaque, 1);
        afterDraw(whole);
        DrawGraph(30, 20, picture, 1);
        afterDraw(whole);
        SetDrawScreen(DX_SCREEN_BACK);
        DrawBackground();
        DrawGraph(0, 0, target, 1);
        if (!whole)
            first = EngineChild_ReadScreen(kWidth, kHeight);
        else
            EXPECT_EQ(EngineChild_ReadScreen(kWidth, kHeight), first);
    }
}

} // namespace alpha_cut_cases
