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
//
// Beside them, flat-shaded triangle lists whose colours agree at every vertex
// of each triangle: drawn interpolated, with the same colours.
#include <cmath>
#include <cstring>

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

// A texel offset that is a whole number of texels up to the rounding of a
// texture coordinate made by dividing a texel edge by the texture's size
// (120 / 800 has no float that gives 120 back): a sample stays that close
// to its texel's centre.
constexpr float kTexelSlack = 1.0f / 256.0f;
bool NearlyWhole(float f) {
    return std::isfinite(f) && std::fabs(f - std::nearbyint(f)) <= kTexelSlack;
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

} // namespace

D3D9_WHOLE_QUADS D3D9Device::WholeQuads(D3DPRIMITIVETYPE type, UINT count, const void *data,
                                        UINT stride) const {
    D3D9_WHOLE_QUADS none = {false, false};
    const DWORD fvf = m_fvf;
    if (!g_allowed || type != D3DPT_TRIANGLELIST || count == 0 || count % 2 != 0 || m_decl || m_vs ||
        (fvf & D3DFVF_POSITION_MASK) != D3DFVF_XYZRHW || (fvf & (D3DFVF_NORMAL | D3DFVF_PSIZE)))
        return none;
    // Where the colours and texture coordinates lie in a vertex.
    UINT offset = 16;
    int diffuse = -1, specular = -1;
    if (fvf & D3DFVF_DIFFUSE) diffuse = (int)offset, offset += 4;
    if (fvf & D3DFVF_SPECULAR) specular = (int)offset, offset += 4;
    const UINT sets = std::min<UINT>(8, (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
    int setOffset[8] = {};
    for (UINT i = 0; i < sets; i++) {
        // Only two-component sets are read as plain coordinates here.
        if (((fvf >> (16 + 2 * i)) & 3) != D3DFVF_TEXTUREFORMAT2) return none;
        setOffset[i] = (int)offset;
        offset += 8;
    }
    if (stride < offset) return none;
    // The sampled stages: each reads a set of its own, untransformed, point
    // sampled; every set is read by such a stage.
    struct SAMPLED {
        int Set;
        float Width, Height;
    } sampled[D3D9_MAX_STAGES];
    int sampledCount = 0;
    unsigned setsRead = 0;
    for (int s = 0; s < D3D9_MAX_STAGES; s++) {
        if (!m_ps && m_tss[s][D3DTSS_COLOROP] == D3DTOP_DISABLE) break;
        const D3D9Texture *tex = dynamic_cast<const D3D9Texture *>(m_textures[s]);
        if (!tex || tex->Cube || !tex->Name) continue;
        const DWORD tci = m_tss[s][D3DTSS_TEXCOORDINDEX];
        if (tci >= sets || m_tss[s][D3DTSS_TEXTURETRANSFORMFLAGS] != D3DTTFF_DISABLE ||
            m_samp[s][D3DSAMP_MAGFILTER] != D3DTEXF_POINT || m_samp[s][D3DSAMP_MINFILTER] != D3DTEXF_POINT)
            return none;
        sampled[sampledCount++] = {(int)tci, (float)tex->Width, (float)tex->Height};
        setsRead |= 1u << tci;
    }
    if (setsRead != (1u << sets) - 1) return none;
    const bool flat = m_rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
    const uint8_t *v = static_cast<const uint8_t *>(data);
    bool white = true;
    for (UINT pair = 0; pair < count / 2; pair++, v += (size_t)6 * stride) {
        int corner[6];
        if (!RectangleCorners(v, stride, corner)) return none;
        // Colours the same over the rectangle: every vertex's when they are
        // interpolated, each triangle's first when they are flat.
        for (int at : {diffuse, specular}) {
            if (at < 0) continue;
            const uint32_t first = ReadColor(v + at);
            for (int i = 1; i < 6; i++)
                if ((!flat || i == 3) && ReadColor(v + (size_t)i * stride + at) != first) return none;
            if (at == diffuse && first != 0xFFFFFFFFu) white = false;
        }
        // Texel for texel: each corner's texel position lies the same whole
        // number of texels from its pixel position.
        for (int k = 0; k < sampledCount; k++) {
            const SAMPLED &t = sampled[k];
            float du = 0, dv = 0;
            for (int i = 0; i < 6; i++) {
                const uint8_t *p = v + (size_t)i * stride;
                const float u = ReadFloat(p + setOffset[t.Set]) * t.Width - (ReadFloat(p) + 0.5f);
                const float w = ReadFloat(p + setOffset[t.Set] + 4) * t.Height - (ReadFloat(p + 4) + 0.5f);
                if (i == 0) {
                    if (!NearlyWhole(u) || !NearlyWhole(w)) return none;
                    du = std::nearbyint(u), dv = std::nearbyint(w);
                } else if (std::fabs(u - du) > kTexelSlack || std::fabs(w - dv) > kTexelSlack) {
                    return none;
                }
            }
        }
    }
    g_drawCount++;
    return {true, white};
}

bool D3D9Device::EvenColours(D3DPRIMITIVETYPE type, UINT count, const void *data, UINT stride) const {
    const DWORD fvf = m_fvf, position = fvf & D3DFVF_POSITION_MASK;
    // Colours reach the pixels as the vertices hold them only from the
    // fixed-function vertex stage with nothing lit.
    if (m_rs[D3DRS_SHADEMODE] != D3DSHADE_FLAT || type != D3DPT_TRIANGLELIST || count == 0 || m_decl ||
        m_vs || (position != D3DFVF_XYZRHW && (position != D3DFVF_XYZ || m_rs[D3DRS_LIGHTING])))
        return false;
    UINT offset = position == D3DFVF_XYZRHW ? 16 : 12;
    if (fvf & D3DFVF_NORMAL) offset += 12;
    if (fvf & D3DFVF_PSIZE) offset += 4;
    int at[2], colours = 0;
    if (fvf & D3DFVF_DIFFUSE) at[colours++] = (int)offset, offset += 4;
    if (fvf & D3DFVF_SPECULAR) at[colours++] = (int)offset, offset += 4;
    if (stride < offset) return false;
    const uint8_t *v = static_cast<const uint8_t *>(data);
    for (UINT t = 0; t < count; t++, v += (size_t)3 * stride)
        for (int c = 0; c < colours; c++) {
            const uint32_t first = ReadColor(v + at[c]);
            if (ReadColor(v + stride + at[c]) != first || ReadColor(v + 2 * (size_t)stride + at[c]) != first)
                return false;
        }
    return true;
}

int D3D9_WholeQuadDrawCount(void) {
    return g_drawCount;
}

void D3D9_SetWholeQuadsAllowed(bool allowed) {
    g_allowed = allowed;
}
