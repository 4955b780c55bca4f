// Pre-transformed draws from memory that are made only of rectangles on whole
// pixels, each putting its textures on the target texel for texel. For them
// the vertex stage leaves out the sub-pixel step that gives edges through
// pixel centres Direct3D's owner, and the fixed-function pixel stage reads
// the texel alone where the stages would multiply it by white: llvmpipe then
// draws them on its fast path for screen-aligned quads.
//
// Why the pixels stay the same: a rectangle's own edges lie between pixel
// centres, so moving them by the step covers no other pixel. Only the
// rectangle's diagonal passes through centres, and both of its triangles
// give such a pixel the same colours and the same texel. The step moves
// where attributes are sampled by a 256th of a pixel; colours that do not
// change over the rectangle, and point samples near a texel's centre, do not
// notice.
#include <cmath>
#include <cstring>
#include <vector>

#include "gpu/d3d9/d3d9_draw.h"
#include "gpu/d3d9_hooks.h"

namespace {

// Main thread only, as every device call.
bool g_allowed = true;
int g_drawCount = 0;

float ReadFloat(const uint8_t *at) {
    float f;
    std::memcpy(&f, at, 4);
    return f;
}

uint32_t ReadColor(const uint8_t *at) {
    uint32_t c;
    std::memcpy(&c, at, 4);
    return c;
}

bool Whole(float f) {
    return std::isfinite(f) && f == std::floor(f);
}

// The corner (bit 0: right, bit 1: bottom) of each vertex of a triangle pair,
// or false when the pair is not an axis-aligned rectangle split along one
// diagonal with its corners on whole pixels.
bool RectangleCorners(const uint8_t *v, UINT stride, int corner[6]) {
    float x[6], y[6];
    const float rhw = ReadFloat(v + 12);
    for (int i = 0; i < 6; i++) {
        const uint8_t *p = v + (size_t)i * stride;
        x[i] = ReadFloat(p) + 0.5f, y[i] = ReadFloat(p + 4) + 0.5f;
        if (!Whole(x[i]) || !Whole(y[i]) || ReadFloat(p + 12) != rhw) return false;
    }
    float left = x[0], top = y[0], right = x[0], bottom = y[0];
    for (int i = 1; i < 6; i++) {
        left = std::fmin(left, x[i]), right = std::fmax(right, x[i]);
        top = std::fmin(top, y[i]), bottom = std::fmax(bottom, y[i]);
    }
    if (left == right || top == bottom) return false;
    for (int i = 0; i < 6; i++) {
        if ((x[i] != left && x[i] != right) || (y[i] != top && y[i] != bottom)) return false;
        corner[i] = (x[i] == right ? 1 : 0) | (y[i] == bottom ? 2 : 0);
    }
    // Each triangle has three different corners, and the one each leaves out
    // is opposite the other's: they meet on a diagonal and cover the rectangle once.
    int missing[2];
    for (int t = 0; t < 2; t++) {
        const int *c = corner + 3 * t;
        if (c[0] == c[1] || c[1] == c[2] || c[0] == c[2]) return false;
        missing[t] = 6 - c[0] - c[1] - c[2];
    }
    return (missing[0] ^ missing[1]) == 3;
}

// A stage's texture as the whole-pixel test sees it.
struct SAMPLED {
    int Set;
    float Width, Height;
};

// Where the colours and coordinate sets lie in a vertex, and what the
// sampled stages read.
struct QUAD_LAYOUT {
    int Diffuse, Specular;
    int SetOffset[8];
    SAMPLED Sampled[D3D9_MAX_STAGES];
    int SampledCount;
    bool Flat;
};

// Whether every triangle pair is a rectangle on whole pixels with colours
// that do not change over it and textures put on it texel for texel;
// *white: those colours are opaque white.
bool PairsOnWholePixels(const uint8_t *v, UINT count, UINT stride, const QUAD_LAYOUT &l, bool *white) {
    *white = true;
    for (UINT pair = 0; pair < count / 2; pair++, v += (size_t)6 * stride) {
        int corner[6];
        if (!RectangleCorners(v, stride, corner)) return false;
        // Colours the same over the rectangle: every vertex's when they are
        // interpolated, each triangle's first when they are flat.
        for (int at : {l.Diffuse, l.Specular}) {
            if (at < 0) continue;
            const uint32_t first = ReadColor(v + at);
            for (int i = 1; i < 6; i++)
                if ((!l.Flat || i == 3) && ReadColor(v + (size_t)i * stride + at) != first) return false;
            if (at == l.Diffuse && first != 0xFFFFFFFFu) *white = false;
        }
        // Texel for texel: each corner's texel position lies the same whole
        // number of texels from its pixel position.
        for (int k = 0; k < l.SampledCount; k++) {
            const SAMPLED &t = l.Sampled[k];
            float du = 0, dv = 0;
            for (int i = 0; i < 6; i++) {
                const uint8_t *p = v + (size_t)i * stride;
                const float u = ReadFloat(p + l.SetOffset[t.Set]) * t.Width - (ReadFloat(p) + 0.5f);
                const float w = ReadFloat(p + l.SetOffset[t.Set] + 4) * t.Height - (ReadFloat(p + 4) + 0.5f);
                if (i == 0) {
                    du = u, dv = w;
                    if (!Whole(du) || !Whole(dv)) return false;
                } else if (u != du || w != dv) {
                    return false;
                }
            }
        }
    }
    return true;
}

// Rectangles whose corners lie on pixel centres, with each texel's centre on
// a pixel's, cover the same pixels as the rectangles half a pixel up and to
// the left, whose edges lie between centres: Direct3D's fill rule gives an
// edge through centres the pixels right of and below it. Moving every
// coordinate set half a texel the same way keeps each pixel's sample on its
// texel's centre. Writes the moved vertices to *out; false when a set is
// read from textures of different sizes, which no one move suits.
bool MoveHalfAPixel(const uint8_t *v, UINT vertices, UINT stride, const QUAD_LAYOUT &l,
                    std::vector<uint8_t> *out) {
    float halfU[8] = {}, halfV[8] = {};
    for (int k = 0; k < l.SampledCount; k++) {
        const SAMPLED &t = l.Sampled[k];
        const float hu = 0.5f / t.Width, hv = 0.5f / t.Height;
        if ((halfU[t.Set] != 0 && halfU[t.Set] != hu) || (halfV[t.Set] != 0 && halfV[t.Set] != hv))
            return false;
        halfU[t.Set] = hu, halfV[t.Set] = hv;
    }
    out->assign(v, v + (size_t)vertices * stride);
    uint8_t *p = out->data();
    auto add = [](uint8_t *at, float d) {
        float f;
        std::memcpy(&f, at, 4);
        f -= d;
        std::memcpy(at, &f, 4);
    };
    for (UINT i = 0; i < vertices; i++, p += stride) {
        add(p, 0.5f);
        add(p + 4, 0.5f);
        for (int k = 0; k < l.SampledCount; k++) {
            const int set = l.Sampled[k].Set;
            bool earlier = false; // a set read twice moves once
            for (int j = 0; j < k; j++)
                earlier |= l.Sampled[j].Set == set;
            if (earlier) continue;
            add(p + l.SetOffset[set], halfU[set]);
            add(p + l.SetOffset[set] + 4, halfV[set]);
        }
    }
    return true;
}

} // namespace

D3D9_WHOLE_QUADS D3D9Device::WholeQuads(D3DPRIMITIVETYPE type, UINT count, const void *data, UINT stride) {
    D3D9_WHOLE_QUADS none = {false, false, data};
    const DWORD fvf = m_fvf;
    if (!g_allowed || type != D3DPT_TRIANGLELIST || count == 0 || count % 2 != 0 || m_decl || m_vs ||
        (fvf & D3DFVF_POSITION_MASK) != D3DFVF_XYZRHW || (fvf & (D3DFVF_NORMAL | D3DFVF_PSIZE)))
        return none;
    QUAD_LAYOUT l = {};
    l.Diffuse = l.Specular = -1;
    UINT offset = 16;
    if (fvf & D3DFVF_DIFFUSE) l.Diffuse = (int)offset, offset += 4;
    if (fvf & D3DFVF_SPECULAR) l.Specular = (int)offset, offset += 4;
    const UINT sets = std::min<UINT>(8, (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
    for (UINT i = 0; i < sets; i++) {
        // Only two-component sets are read as plain coordinates here.
        if (((fvf >> (16 + 2 * i)) & 3) != D3DFVF_TEXTUREFORMAT2) return none;
        l.SetOffset[i] = (int)offset;
        offset += 8;
    }
    if (stride < offset) return none;
    // The sampled stages: each reads a set of its own, untransformed, point
    // sampled; every set is read by such a stage.
    unsigned setsRead = 0;
    for (int s = 0; s < D3D9_MAX_STAGES; s++) {
        if (!m_ps && m_tss[s][D3DTSS_COLOROP] == D3DTOP_DISABLE) break;
        const D3D9Texture *tex = dynamic_cast<const D3D9Texture *>(m_textures[s]);
        if (!tex || tex->Cube || !tex->Name) continue;
        const DWORD tci = m_tss[s][D3DTSS_TEXCOORDINDEX];
        if (tci >= sets || m_tss[s][D3DTSS_TEXTURETRANSFORMFLAGS] != D3DTTFF_DISABLE ||
            m_samp[s][D3DSAMP_MAGFILTER] != D3DTEXF_POINT || m_samp[s][D3DSAMP_MINFILTER] != D3DTEXF_POINT)
            return none;
        l.Sampled[l.SampledCount++] = {(int)tci, (float)tex->Width, (float)tex->Height};
        setsRead |= 1u << tci;
    }
    if (setsRead != (1u << sets) - 1) return none;
    l.Flat = m_rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
    const uint8_t *v = static_cast<const uint8_t *>(data);
    bool white = true;
    if (PairsOnWholePixels(v, count, stride, l, &white)) {
        g_drawCount++;
        return {true, white, data};
    }
    // Only a first corner on a pixel centre is worth the copy.
    if (!Whole(ReadFloat(v)) || !Whole(ReadFloat(v + 4))) return none;
    if (!MoveHalfAPixel(v, count * 3, stride, l, &m_movedQuads) ||
        !PairsOnWholePixels(m_movedQuads.data(), count, stride, l, &white))
        return none;
    g_drawCount++;
    return {true, white, m_movedQuads.data()};
}

int D3D9_WholeQuadDrawCount(void) {
    return g_drawCount;
}

void D3D9_SetWholeQuadsAllowed(bool allowed) {
    g_allowed = allowed;
}
