// Texel copies cut to the alpha map (see the header).
#include "graphics/common/graphics_alpha_cut.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// A rectangle of texels, edges in texel units.
struct GRAPHICS_TEXEL_RECT {
    float X0, Y0, X1, Y1;
};

void Graphics_ReadPair(const uint8_t *at, float out[2]) {
    std::memcpy(out, at, 2 * sizeof(float));
}

// The rectangle two triangles (six vertices) cover when they make one: the
// corner of every vertex (bit 0 right, bit 1 bottom) and the edges.
bool Graphics_QuadCorners(const uint8_t *v, int stride, float *edges, int *corner) {
    float x[6], y[6];
    for (int k = 0; k < 6; k++) {
        float p[2];
        Graphics_ReadPair(v + (size_t)k * stride, p);
        x[k] = p[0], y[k] = p[1];
    }
    edges[0] = *std::min_element(x, x + 6), edges[2] = *std::max_element(x, x + 6);
    edges[1] = *std::min_element(y, y + 6), edges[3] = *std::max_element(y, y + 6);
    if (!(edges[0] < edges[2]) || !(edges[1] < edges[3])) return false;
    int missing[2];
    for (int t = 0; t < 2; t++) {
        int seen = 0;
        for (int k = 3 * t; k < 3 * t + 3; k++) {
            if ((x[k] != edges[0] && x[k] != edges[2]) || (y[k] != edges[1] && y[k] != edges[3]))
                return false;
            corner[k] = (x[k] == edges[2] ? 1 : 0) | (y[k] == edges[3] ? 2 : 0);
            seen |= 1 << corner[k];
        }
        if (__builtin_popcount((unsigned)seen) != 3) return false;
        missing[t] = __builtin_ctz((unsigned)(~seen & 15));
    }
    // Each triangle leaves out one corner; together they cover the
    // rectangle only when those corners are opposite.
    return (missing[0] ^ missing[1]) == 3;
}

// The parts of the texel rectangle whose blocks `pick` takes (by their
// kind), as few rectangles as rows of equal block runs allow.
template <class Pick>
void Graphics_BlockParts(const GRAPHICS_ALPHA_MAP_ENTRY &e, const GRAPHICS_TEXEL_RECT &r, Pick pick,
                         std::vector<GRAPHICS_TEXEL_RECT> *parts) {
    const int B = GRAPHICS_ALPHA_BLOCK;
    const int bx0 = (int)std::floor(r.X0 / B), bx1 = (int)std::ceil(r.X1 / B);
    const int by0 = (int)std::floor(r.Y0 / B), by1 = (int)std::ceil(r.Y1 / B);
    std::vector<GRAPHICS_TEXEL_RECT> open, next;
    parts->clear();
    for (int by = by0; by < by1; by++) {
        const float top = std::max(r.Y0, (float)(by * B)), bottom = std::min(r.Y1, (float)((by + 1) * B));
        next.clear();
        for (int bx = bx0; bx < bx1;) {
            if (!pick(e.Kind(bx, by))) {
                bx++;
                continue;
            }
            int end = bx;
            while (end < bx1 && pick(e.Kind(end, by)))
                end++;
            const float left = std::max(r.X0, (float)(bx * B)), right = std::min(r.X1, (float)(end * B));
            auto same = std::find_if(open.begin(), open.end(), [&](const GRAPHICS_TEXEL_RECT &o) {
                return o.X0 == left && o.X1 == right && o.Y1 == top;
            });
            if (same != open.end()) {
                GRAPHICS_TEXEL_RECT grown = *same;
                grown.Y1 = bottom;
                open.erase(same);
                next.push_back(grown);
            } else {
                next.push_back({left, top, right, bottom});
            }
            bx = end;
        }
        parts->insert(parts->end(), open.begin(), open.end());
        open.swap(next);
    }
    parts->insert(parts->end(), open.begin(), open.end());
}

// What a block of the texture gets in a cut batch.
enum GRAPHICS_CUT_TREATMENT { GRAPHICS_CUT_LEFT_OUT, GRAPHICS_CUT_SOLID, GRAPHICS_CUT_SETUP };

} // namespace

bool Graphics_CopiesTexels(const GRAPHICS_TEXEL_QUADS &q) {
    if (q.Count % 3 != 0) return false;
    for (int i = 0; i < q.Count; i += 3) {
        float offset[2] = {0, 0};
        for (int k = 0; k < 3; k++) {
            const uint8_t *v = q.Vertices + (size_t)(i + k) * q.Stride;
            float position[2], uv[2];
            Graphics_ReadPair(v, position);
            Graphics_ReadPair(v + q.UVOffset, uv);
            const float dx = uv[0] * q.Width - (position[0] + q.PositionShift);
            const float dy = uv[1] * q.Height - (position[1] + q.PositionShift);
            if (k == 0) {
                offset[0] = dx, offset[1] = dy;
                if (!std::isfinite(dx) || !std::isfinite(dy) || dx != std::floor(dx) || dy != std::floor(dy))
                    return false;
            } else if (dx != offset[0] || dy != offset[1]) {
                return false;
            }
        }
    }
    return true;
}

namespace {

// Runs past which a cut costs more in draws and state changes than it saves:
// a batch of many small sprites, each opaque in its middle only, would
// otherwise go as two runs a sprite.
constexpr size_t kMostSplitRuns = 16;

// The cut; with splitQuads a quad's all-opaque blocks go to solid runs of
// their own, without it only a quad opaque all over goes to a solid run.
bool Graphics_Cut(const GRAPHICS_TEXEL_QUADS &q, const GRAPHICS_ALPHA_MAP_ENTRY &e, bool skipClear,
                  bool solidParts, bool splitQuads, GRAPHICS_CUT_BATCH *cut) {
    const int B = GRAPHICS_ALPHA_BLOCK, stride = q.Stride;
    const float shift = q.PositionShift;
    bool solidQuad = false; // the quad under way is opaque all over
    auto treatment = [&](uint8_t kind) {
        if (kind == GRAPHICS_ALPHA_CLEAR && skipClear) return GRAPHICS_CUT_LEFT_OUT;
        return kind == GRAPHICS_ALPHA_SOLID && solidParts && (splitQuads || solidQuad) ? GRAPHICS_CUT_SOLID
                                                                                       : GRAPHICS_CUT_SETUP;
    };
    cut->Vertices.clear();
    cut->Runs.clear();
    bool changed = false;
    std::vector<GRAPHICS_TEXEL_RECT> parts;
    for (int at = 0; at < q.Count; at += 6) {
        const uint8_t *v = q.Vertices + (size_t)at * stride;
        float edges[4], uv[2];
        int corner[6];
        if (!Graphics_QuadCorners(v, stride, edges, corner)) return false;
        for (float &edge : edges)
            edge += shift;
        // Every vertex of the quad is moved from its texel by the same offset.
        Graphics_ReadPair(v + q.UVOffset, uv);
        const float dx = uv[0] * q.Width - (corner[0] & 1 ? edges[2] : edges[0]);
        const float dy = uv[1] * q.Height - (corner[0] & 2 ? edges[3] : edges[1]);
        for (int k = 1; k < 6; k++) {
            float p[2], t[2];
            Graphics_ReadPair(v + (size_t)k * stride, p);
            Graphics_ReadPair(v + (size_t)k * stride + q.UVOffset, t);
            if (t[0] * q.Width - (p[0] + shift) != dx || t[1] * q.Height - (p[1] + shift) != dy) return false;
        }
        const GRAPHICS_TEXEL_RECT texels = {edges[0] + dx, edges[1] + dy, edges[2] + dx, edges[3] + dy};
        if (!(texels.X0 >= 0) || !(texels.Y0 >= 0) || !(texels.X1 <= (float)e.Width) ||
            !(texels.Y1 <= (float)e.Height))
            return false;
        // Only a cut that keeps quads whole asks whether one is opaque all over.
        solidQuad = !splitQuads;
        for (int by = (int)std::floor(texels.Y0 / B); solidQuad && by < (int)std::ceil(texels.Y1 / B); by++)
            for (int bx = (int)std::floor(texels.X0 / B); solidQuad && bx < (int)std::ceil(texels.X1 / B);
                 bx++)
                solidQuad = e.Kind(bx, by) == GRAPHICS_ALPHA_SOLID;
        // The blocks the quad touches, by what they get.
        bool seen[3] = {false, false, false};
        for (int by = (int)std::floor(texels.Y0 / B); by < (int)std::ceil(texels.Y1 / B); by++)
            for (int bx = (int)std::floor(texels.X0 / B); bx < (int)std::ceil(texels.X1 / B); bx++)
                seen[treatment(e.Kind(bx, by))] = true;
        if (seen[GRAPHICS_CUT_LEFT_OUT] || seen[GRAPHICS_CUT_SOLID]) changed = true;
        // The parts of one quad do not overlap, so they may go in either
        // order: the kind of the run under way first. Quads keep the
        // batch's order.
        const bool solidFirst = !cut->Runs.empty() && cut->Runs.back().Solid;
        for (const GRAPHICS_CUT_TREATMENT kind : {solidFirst ? GRAPHICS_CUT_SOLID : GRAPHICS_CUT_SETUP,
                                                  solidFirst ? GRAPHICS_CUT_SETUP : GRAPHICS_CUT_SOLID}) {
            if (!seen[kind]) continue;
            const bool whole = !seen[GRAPHICS_CUT_LEFT_OUT] &&
                               !seen[kind == GRAPHICS_CUT_SOLID ? GRAPHICS_CUT_SETUP : GRAPHICS_CUT_SOLID];
            if (whole)
                parts.assign(1, texels);
            else
                Graphics_BlockParts(
                    e, texels, [&](uint8_t k) { return treatment(k) == kind; }, &parts);
            const bool solid = kind == GRAPHICS_CUT_SOLID;
            if (cut->Runs.empty() || cut->Runs.back().Solid != solid)
                cut->Runs.push_back({(int)(cut->Vertices.size() / (size_t)stride), 0, solid});
            for (const GRAPHICS_TEXEL_RECT &part : parts) {
                const size_t first = cut->Vertices.size();
                cut->Vertices.insert(cut->Vertices.end(), v, v + (size_t)6 * stride);
                cut->Runs.back().Count += 6;
                if (whole) continue; // the quad's own vertices
                for (int k = 0; k < 6; k++) {
                    const float tx = corner[k] & 1 ? part.X1 : part.X0,
                                ty = corner[k] & 2 ? part.Y1 : part.Y0;
                    const float position[2] = {tx - dx - shift, ty - dy - shift},
                                texel[2] = {tx / q.Width, ty / q.Height};
                    std::memcpy(&cut->Vertices[first + (size_t)k * stride], position, sizeof position);
                    std::memcpy(&cut->Vertices[first + (size_t)k * stride + q.UVOffset], texel, sizeof texel);
                }
            }
        }
    }
    return changed;
}

} // namespace

bool Graphics_CutTexelQuads(const GRAPHICS_TEXEL_QUADS &q, const GRAPHICS_ALPHA_MAP_ENTRY &e, bool skipClear,
                            bool solidParts, GRAPHICS_CUT_BATCH *cut) {
    if (q.Count % 6 != 0 || q.Width != (float)e.Width || q.Height != (float)e.Height) return false;
    if (!Graphics_Cut(q, e, skipClear, solidParts, true, cut)) return false;
    if (cut->Runs.size() <= kMostSplitRuns) return true;
    return Graphics_Cut(q, e, skipClear, solidParts, false, cut);
}
