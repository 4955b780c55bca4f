// The vertex batch: 2D vertices gathered in system memory and sent with one
// upload and one draw when the state changes, the batch fills or the frame
// ends.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/async_load.h"
#include "system/system_startup.h"
#include "d3d11/d3d11_alpha_map.h"
#include "d3d11/d3d11_entry.h"
#include "d3d11/d3d11_device_state.h"
#include "d3d11/d3d11_draw.h"
#include "d3d11/d3d11_interface.h"

D3D11_VERTEX_BATCH D3D11_BATCH;

namespace {

// (3D flag, vertex kind) to vertex type; there is no 3D blend-textured type.
const int D3D11_BATCH_TYPES[2][3] = {{D3D11_VERTEX_NOTEX_2D, D3D11_VERTEX_2D, D3D11_VERTEX_BLENDTEX_2D},
                                     {D3D11_VERTEX_NOTEX_3D, D3D11_VERTEX_3D, D3D11_VERTEX_NOTEX_2D}};

int D3D11_FlushMain(ASYNCLOAD_MAINTHREAD_REQUEST *request) {
    return Graphics_D3D11_FlushVertexBatch((int)(intptr_t)request->Arg[0], 0);
}

// A source whose alpha is 0 leaves the target as it is: nothing of its
// colour is added, and the target is kept whole.
bool D3D11_ZeroAlphaKeepsTarget(const D3D11_RENDER_TARGET_BLEND_DESC &b) {
    auto keeps = [](D3D11_BLEND f) { return f == D3D11_BLEND_ONE || f == D3D11_BLEND_INV_SRC_ALPHA; };
    auto adds = [](D3D11_BLEND_OP op) {
        return op == D3D11_BLEND_OP_ADD || op == D3D11_BLEND_OP_REV_SUBTRACT;
    };
    return b.BlendEnable && (b.SrcBlend == D3D11_BLEND_SRC_ALPHA || b.SrcBlend == D3D11_BLEND_ZERO) &&
           keeps(b.DestBlend) && adds(b.BlendOp) && keeps(b.DestBlendAlpha) && adds(b.BlendOpAlpha);
}

// Whether every triangle of the batch puts the texture on the target as it
// is, moved by whole texels: each pixel centre then falls on a texel centre,
// so any filter, and any rasterizer's rounding of a sample position, reads
// that one texel.
bool D3D11_BatchCopiesTexels(const D3D11_VERTEX_BATCH &b, int stride, float width, float height) {
    if (b.Topology != D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST || b.Count % 3 != 0) return false;
    for (int i = 0; i < b.Count; i += 3) {
        float offset[2] = {0, 0};
        for (int k = 0; k < 3; k++) {
            float position[2], uv[2];
            std::memcpy(position, b.Buffer + (size_t)(i + k) * stride, sizeof position);
            std::memcpy(uv, b.Buffer + (size_t)(i + k) * stride + 20, sizeof uv);
            const float dx = uv[0] * width - position[0], dy = uv[1] * height - position[1];
            if (k == 0) {
                offset[0] = dx, offset[1] = dy;
                if (dx != std::floor(dx) || dy != std::floor(dy)) return false;
            } else if (dx != offset[0] || dy != offset[1]) {
                return false;
            }
        }
    }
    return true;
}

// Whether every texel of the texture is known to have alpha 255.
bool D3D11_TextureIsOpaque(ID3D11Texture2D *texture) {
    const D3D11_ALPHA_MAP_ENTRY *map = texture ? D3D11_AlphaMap_Find(texture) : nullptr;
    if (!map) return false;
    for (uint8_t kind : map->Blocks)
        if (kind != D3D11_ALPHA_SOLID) return false;
    return true;
}

// The set-up's textured shader, or the simple-transfer one where that draws
// the same pixels: every vertex white and opaque (colour times 1), texels
// copied whole, and a dropped test that could only have dropped sources that
// change nothing. A set-up shader that takes alpha from the vertices alone
// gives the texel as it is only where the texel is opaque: for a texture
// with an alpha map that is not opaque all over, `opaqueTexelsOnly` says
// that the simple transfer may still draw its opaque blocks.
ID3D11PixelShader *D3D11_BatchPixelShader(const D3D11_VERTEX_BATCH &b, int type, bool *opaqueTexelsOnly) {
    *opaqueTexelsOnly = false;
    ID3D11PixelShader *chosen = b.PlainFor, *plain = D3D11_SHADERS.TransferPS;
    const D3D11_DEVICE_STATE &s = D3D11_STATE;
    if (!chosen || !plain || (s.PixelShader != chosen && s.PixelShader != plain)) return s.PixelShader;
    if (type != D3D11_VERTEX_2D) return chosen;
    if (b.PlainDropsTest) {
        const D3D11_RENDER_TARGET_BLEND_DESC &blend = s.BlendMode >= 0 && s.BlendMode < 23
                                                          ? D3D11_BLEND_MODE_TABLE[s.BlendMode].Desc
                                                          : s.BlendDesc.RenderTarget[0];
        if (s.SamplerDesc[0].Filter != D3D11_FILTER_MIN_MAG_MIP_POINT || !D3D11_ZeroAlphaKeepsTarget(blend))
            return chosen;
    }
    const int stride = D3D11_VertexStride[type];
    for (int i = 0; i < b.Count; i++) {
        uint32_t colour;
        std::memcpy(&colour, b.Buffer + (size_t)i * stride + 16, sizeof colour);
        if (colour != 0xFFFFFFFFu) return chosen;
    }
    if (!D3D11_BatchCopiesTexels(b, stride, b.PlainWidth, b.PlainHeight)) return chosen;
    if (b.PlainNeedsOpaque && !D3D11_TextureIsOpaque(b.PlainTexture)) {
        *opaqueTexelsOnly = D3D11_AlphaMap_Find(b.PlainTexture) != nullptr;
        return chosen;
    }
    return plain;
}

// Whether blending a source whose alpha is 255 writes the source as it is,
// alpha included, so that drawing without blending gives the same pixels.
bool D3D11_FullAlphaCopies(const D3D11_RENDER_TARGET_BLEND_DESC &b) {
    auto src = [](D3D11_BLEND f) { return f == D3D11_BLEND_SRC_ALPHA || f == D3D11_BLEND_ONE; };
    auto dst = [](D3D11_BLEND f) { return f == D3D11_BLEND_INV_SRC_ALPHA || f == D3D11_BLEND_ZERO; };
    return b.BlendEnable && src(b.SrcBlend) && dst(b.DestBlend) && b.BlendOp == D3D11_BLEND_OP_ADD &&
           src(b.SrcBlendAlpha) && dst(b.DestBlendAlpha) && b.BlendOpAlpha == D3D11_BLEND_OP_ADD &&
           b.RenderTargetWriteMask == D3D11_COLOR_WRITE_ENABLE_ALL;
}

// A rectangle of texels, edges in texel units.
struct D3D11_TEXEL_RECT {
    float X0, Y0, X1, Y1;
};

// The batch cut to the alpha map: the vertices to draw, in runs drawn with
// the set-up's blending or (Solid) without it, in the batch's order.
struct D3D11_CUT_RUN {
    int First, Count;
    bool Solid;
};
struct D3D11_CUT_BATCH {
    std::vector<uint8_t> Vertices;
    std::vector<D3D11_CUT_RUN> Runs;
};

// The rectangle two triangles (six vertices) cover when they make one: the
// corner of every vertex (bit 0 right, bit 1 bottom) and the edges.
bool D3D11_QuadCorners(const uint8_t *v, int stride, float *edges, int *corner) {
    float x[6], y[6];
    for (int k = 0; k < 6; k++) {
        std::memcpy(&x[k], v + (size_t)k * stride, sizeof(float));
        std::memcpy(&y[k], v + (size_t)k * stride + 4, sizeof(float));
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
void D3D11_BlockParts(const D3D11_ALPHA_MAP_ENTRY &e, const D3D11_TEXEL_RECT &r, Pick pick,
                      std::vector<D3D11_TEXEL_RECT> *parts) {
    const int B = D3D11_ALPHA_BLOCK;
    const int bx0 = (int)std::floor(r.X0 / B), bx1 = (int)std::ceil(r.X1 / B);
    const int by0 = (int)std::floor(r.Y0 / B), by1 = (int)std::ceil(r.Y1 / B);
    std::vector<D3D11_TEXEL_RECT> open, next;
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
            auto same = std::find_if(open.begin(), open.end(), [&](const D3D11_TEXEL_RECT &o) {
                return o.X0 == left && o.X1 == right && o.Y1 == top;
            });
            if (same != open.end()) {
                D3D11_TEXEL_RECT grown = *same;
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
enum D3D11_CUT_TREATMENT { D3D11_CUT_LEFT_OUT, D3D11_CUT_SOLID, D3D11_CUT_SETUP };

// Cuts a batch of texel copies from a texture with an alpha map: blocks
// that are all transparent are left out where blending keeps the target
// (skipClear), and blocks that are all opaque go to runs of their own
// (solidParts), drawn as the caller says; the rest is drawn as set up.
// False when the batch is not made of whole quads inside the texture, or
// when nothing would change.
bool D3D11_CutBatch(const D3D11_VERTEX_BATCH &b, int stride, const D3D11_ALPHA_MAP_ENTRY &e, bool skipClear,
                    bool solidParts, D3D11_CUT_BATCH *cut) {
    if (b.Count % 6 != 0 || b.PlainWidth != (float)e.Width || b.PlainHeight != (float)e.Height) return false;
    const int B = D3D11_ALPHA_BLOCK;
    auto treatment = [&](uint8_t kind) {
        if (kind == D3D11_ALPHA_CLEAR && skipClear) return D3D11_CUT_LEFT_OUT;
        return kind == D3D11_ALPHA_SOLID && solidParts ? D3D11_CUT_SOLID : D3D11_CUT_SETUP;
    };
    cut->Vertices.clear();
    cut->Runs.clear();
    bool changed = false;
    std::vector<D3D11_TEXEL_RECT> parts;
    for (int q = 0; q < b.Count; q += 6) {
        const uint8_t *v = b.Buffer + (size_t)q * stride;
        float edges[4], uv[2];
        int corner[6];
        if (!D3D11_QuadCorners(v, stride, edges, corner)) return false;
        // Every vertex of the quad is moved from its texel by the same offset.
        std::memcpy(uv, v + 20, sizeof uv);
        const float dx = uv[0] * b.PlainWidth - (corner[0] & 1 ? edges[2] : edges[0]);
        const float dy = uv[1] * b.PlainHeight - (corner[0] & 2 ? edges[3] : edges[1]);
        for (int k = 1; k < 6; k++) {
            float p[2], t[2];
            std::memcpy(p, v + (size_t)k * stride, sizeof p);
            std::memcpy(t, v + (size_t)k * stride + 20, sizeof t);
            if (t[0] * b.PlainWidth - p[0] != dx || t[1] * b.PlainHeight - p[1] != dy) return false;
        }
        const D3D11_TEXEL_RECT texels = {edges[0] + dx, edges[1] + dy, edges[2] + dx, edges[3] + dy};
        if (texels.X0 < 0 || texels.Y0 < 0 || texels.X1 > (float)e.Width || texels.Y1 > (float)e.Height)
            return false;
        // The blocks the quad touches, by what they get.
        bool seen[3] = {false, false, false};
        for (int by = (int)std::floor(texels.Y0 / B); by < (int)std::ceil(texels.Y1 / B); by++)
            for (int bx = (int)std::floor(texels.X0 / B); bx < (int)std::ceil(texels.X1 / B); bx++)
                seen[treatment(e.Kind(bx, by))] = true;
        if (seen[D3D11_CUT_LEFT_OUT] || seen[D3D11_CUT_SOLID]) changed = true;
        // The parts of one quad do not overlap, so they may go in either
        // order: the kind of the run under way first. Quads keep the
        // batch's order.
        const bool solidFirst = !cut->Runs.empty() && cut->Runs.back().Solid;
        for (const D3D11_CUT_TREATMENT kind : {solidFirst ? D3D11_CUT_SOLID : D3D11_CUT_SETUP,
                                               solidFirst ? D3D11_CUT_SETUP : D3D11_CUT_SOLID}) {
            if (!seen[kind]) continue;
            const bool whole = !seen[D3D11_CUT_LEFT_OUT] &&
                               !seen[kind == D3D11_CUT_SOLID ? D3D11_CUT_SETUP : D3D11_CUT_SOLID];
            if (whole)
                parts.assign(1, texels);
            else
                D3D11_BlockParts(
                    e, texels, [&](uint8_t k) { return treatment(k) == kind; }, &parts);
            const bool solid = kind == D3D11_CUT_SOLID;
            if (cut->Runs.empty() || cut->Runs.back().Solid != solid)
                cut->Runs.push_back({(int)(cut->Vertices.size() / (size_t)stride), 0, solid});
            for (const D3D11_TEXEL_RECT &part : parts) {
                const size_t at = cut->Vertices.size();
                cut->Vertices.insert(cut->Vertices.end(), v, v + (size_t)6 * stride);
                cut->Runs.back().Count += 6;
                if (whole) continue; // the quad's own vertices
                for (int k = 0; k < 6; k++) {
                    const float tx = corner[k] & 1 ? part.X1 : part.X0,
                                ty = corner[k] & 2 ? part.Y1 : part.Y0;
                    const float position[2] = {tx - dx, ty - dy},
                                texel[2] = {tx / b.PlainWidth, ty / b.PlainHeight};
                    std::memcpy(&cut->Vertices[at + (size_t)k * stride], position, sizeof position);
                    std::memcpy(&cut->Vertices[at + (size_t)k * stride + 20], texel, sizeof texel);
                }
            }
        }
    }
    return changed;
}

// Draws the batch's texel copies cut to the texture's alpha map, when the
// map and the state allow it; false when the batch is to be drawn as it is.
// With `opaqueTexelsOnly` the set-up's shader takes alpha from the vertices,
// and only the opaque blocks may go through the simple transfer; otherwise
// the whole batch may.
bool D3D11_DrawCutBatch(const D3D11_VERTEX_BATCH &b, int type, bool opaqueTexelsOnly) {
    static D3D11_CUT_BATCH cut;
    D3D11_DEVICE_STATE &s = D3D11_STATE;
    const D3D11_ALPHA_MAP_ENTRY *map = b.PlainTexture ? D3D11_AlphaMap_Find(b.PlainTexture) : nullptr;
    if (!map) return false;
    const D3D11_RENDER_TARGET_BLEND_DESC &blend = s.BlendMode >= 0 && s.BlendMode < 23
                                                      ? D3D11_BLEND_MODE_TABLE[s.BlendMode].Desc
                                                      : s.BlendDesc.RenderTarget[0];
    // Leaving a pixel out also leaves out its depth and stencil writes; a
    // texel whose alpha the shader ignores is drawn whatever its alpha.
    const D3D11_DEPTH_STENCIL_DESC &depth = s.DepthStencilDesc2;
    const bool skipClear = !opaqueTexelsOnly && D3D11_ZeroAlphaKeepsTarget(blend) && !depth.StencilEnable &&
                           !(depth.DepthEnable && depth.DepthWriteMask != D3D11_DEPTH_WRITE_MASK_ZERO);
    // Blending off writes exactly what blending at alpha 255 writes into
    // 8-bit targets; float targets may hold values that blending changes.
    const DXGI_FORMAT target =
        s.RenderTarget[0].Texture ? s.RenderTarget[0].Desc.Format : DXGI_FORMAT_UNKNOWN;
    const bool solidCopies = D3D11_FullAlphaCopies(blend) &&
                             (target == DXGI_FORMAT_R8G8B8A8_UNORM || target == DXGI_FORMAT_B8G8R8A8_UNORM);
    const int stride = D3D11_VertexStride[type];
    if (!skipClear && !solidCopies && !opaqueTexelsOnly) return false;
    if (!D3D11_CutBatch(b, stride, *map, skipClear, solidCopies || opaqueTexelsOnly, &cut)) return false;
    // Opaque blocks: the simple transfer, without blending where that
    // writes the same; the rest: the set-up's shader and blending.
    ID3D11PixelShader *setupShader = s.PixelShader;
    const int savedMode = s.BlendMode, chunk = D3D11_VertexCapacity[type] / 6 * 6;
    bool solidNow = false;
    for (const D3D11_CUT_RUN &run : cut.Runs) {
        if (run.Solid != solidNow) {
            solidNow = run.Solid;
            if (solidCopies) {
                s.BlendMode = solidNow ? 0 : savedMode;
                s.BlendChanged = 1;
            }
            Graphics_D3D11_DeviceState_SetPixelShader(solidNow ? D3D11_SHADERS.TransferPS : setupShader, 1);
        }
        for (int first = run.First; first < run.First + run.Count; first += chunk) {
            const int count = std::min(chunk, run.First + run.Count - first);
            D3D11_BOX box = {0, 0, 0, (UINT)(count * stride), 1, 1};
            D3D11DeviceContext_UpdateSubresource(D3D11_SHADERS.StandardVertexBuffer, 0, &box,
                                                 cut.Vertices.data() + (size_t)first * stride, 0, 0);
            Graphics_D3D11_DeviceState_ApplyPending();
            D3D11DeviceContext_Draw((UINT)count, 0);
        }
    }
    Graphics_D3D11_DeviceState_SetPixelShader(setupShader, 1);
    if (s.BlendMode != savedMode) {
        s.BlendMode = savedMode;
        s.BlendChanged = 1;
        Graphics_D3D11_DeviceState_ApplyBlendState();
    }
    D3D11_BATCH.CutCount++;
    return true;
}

} // namespace

int Graphics_D3D11_VertexBatch_Type(void) {
    int kind = D3D11_BATCH.VertexKind < 0 || D3D11_BATCH.VertexKind > 2 ? 1 : D3D11_BATCH.VertexKind;
    return D3D11_BATCH_TYPES[D3D11_BATCH.Is3D ? 1 : 0][kind];
}

int Graphics_D3D11_FlushVertexBatch(int new3DFlag, int fromLoadingThread) {
    if (fromLoadingThread) {
        ASYNCLOAD_MAINTHREAD_REQUEST request;
        std::memset(&request, 0, sizeof request);
        request.Function = D3D11_FlushMain;
        request.Arg[0] = (uintptr_t)(intptr_t)new3DFlag;
        return ASyncLoad_CallMainThread(&request);
    }
    if (!D3D11.Device) return -1;
    D3D11_VERTEX_BATCH &b = D3D11_BATCH;
    if (b.Count > 0 && !System_GetEndRequestFlag() && !b.SkipFlag) {
        int type = Graphics_D3D11_VertexBatch_Type();
        int stride = D3D11_VertexStride[type];
        Graphics_D3D11_DeviceState_SetPrimitiveTopology(b.Topology);
        Graphics_D3D11_DeviceState_SetInputLayout(D3D11_SHADERS.Layout[type]);
        // The standard 3D shader choice is not built yet: a 3D batch keeps its
        // vertices and reports the failure.
        if (type == D3D11_VERTEX3D) return -1;
        Graphics_D3D11_DeviceState_SetVertexShader(D3D11_SHADERS.VS[type], 1);
        bool opaqueTexelsOnly = false;
        ID3D11PixelShader *pixelShader = D3D11_BatchPixelShader(b, type, &opaqueTexelsOnly);
        if (pixelShader != D3D11_STATE.PixelShader) Graphics_D3D11_DeviceState_SetPixelShader(pixelShader, 1);
        Graphics_D3D11_DeviceState_SetVertexBuffer(D3D11_SHADERS.StandardVertexBuffer, (UINT)stride);
        const bool cuttable = pixelShader == D3D11_SHADERS.TransferPS || opaqueTexelsOnly;
        if (!cuttable || !D3D11_DrawCutBatch(b, type, opaqueTexelsOnly)) {
            D3D11_BOX box = {0, 0, 0, (UINT)(b.Count * stride), 1, 1};
            D3D11DeviceContext_UpdateSubresource(D3D11_SHADERS.StandardVertexBuffer, 0, &box, b.Buffer, 0, 0);
            Graphics_D3D11_DeviceState_ApplyPending();
            D3D11DeviceContext_Draw((UINT)b.Count, 0);
        }
    }
    b.Count = 0;
    b.WritePos = 0;
    if (new3DFlag >= 0) b.Is3D = new3DFlag;
    return 0;
}

void *Graphics_D3D11_VertexBatch_Reserve(int n) {
    D3D11_VERTEX_BATCH &b = D3D11_BATCH;
    int type = D3D11_BATCH_TYPES[0][b.VertexKind < 0 || b.VertexKind > 2 ? 1 : b.VertexKind];
    if (b.Is3D || b.Topology != D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST ||
        b.Count + n >= D3D11_VertexCapacity[type])
        Graphics_D3D11_FlushVertexBatch(0, 0);
    b.Topology = D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
    void *at = b.Buffer + b.WritePos;
    b.WritePos += n * D3D11_VertexStride[type];
    b.Count += n;
    return at;
}
