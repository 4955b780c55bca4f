// Graph filters and blends through pixel shaders on Direct3D 9. Each pass
// draws one quad from the pass source through a shader of the back end's
// filter archive; the last one straight into the caller's destination where
// it can, else into a work target of the engine's own that is then copied
// into the destination. The shaders are those of Direct3D 11
// (shaders/filter/), made for this device by the packer: they read texels
// exactly and compute in the integer steps of the processor's routines, so
// both give the same bytes. A request whose shader the archive lacks runs on
// the processor, and so does one whose shader the device cannot make.
#include "d3d9/d3d9_filter.h"

#include "core/log.h"
#include "d3d9/d3d9_blend.h"
#include "d3d9/d3d9_device.h"
#include "d3d9/d3d9_device_state.h"
#include "d3d9/d3d9_draw_setting.h"
#include "d3d9/d3d9_graph_texture.h"
#include "d3d9/d3d9_setup.h"
#include "d3d9/d3d9_shader.h"
#include "d3d9/d3d9_shader_constants.h"
#include "d3d9/d3d9_shader_names.h"
#include "d3d9/d3d9_shadowmap.h"
#include "derav/shader.h"
#include "filter/filter_shader_plan.h"
#include "graphics/graphics.h"
#include "graphics/graphics_hardware.h"
#include "text/charcode.h"

#include <cstring>

namespace {

// Work targets: two for the passes, a shadow map for a shadow map's blur,
// then one for each graph a request reads that lies in several textures
// (source, second graph, destination).
constexpr int kShadowWork = 2, kFirstCopyTarget = 3, kWorkTargets = 6;

struct FILTER_D3D9_STATE {
    IDirect3DPixelShader9 *Shader[FILTER_SLOT_COUNT];
    IDirect3DPixelShader9 *Mix[D3D9_SHADER_FILTER_MIX_COUNT]; // the numbered filter shaders
    int Work[kWorkTargets];
    int Passes;
    bool Ready;
};
FILTER_D3D9_STATE FD3D9;

void EnsureState() {
    if (FD3D9.Ready) return;
    std::memset(FD3D9.Shader, 0, sizeof FD3D9.Shader);
    std::memset(FD3D9.Mix, 0, sizeof FD3D9.Mix);
    for (int &work : FD3D9.Work)
        work = -1;
    FD3D9.Ready = true;
}

// The member of the filter archive, or false when the archive lacks it.
bool Member(int slot, const char **code, uint64_t *size) {
    const char *name = GraphFilter_ShaderFile(slot);
    D3D9_SHADER_STATE &s = D3D9SHADER;
    uint64_t offset = 0;
    if (!name || !s.Expanded ||
        DRA_GetMemberPosition(&s.FilterArchive, CHARCODE_ASCII, name, &offset, size) != 0 || *size == 0)
        return false;
    const char *image = (const char *)DRA_WaitAndGetMemImage(&s.FilterArchive);
    if (!image) return false;
    *code = image + offset;
    return true;
}

// The slot's shader, made from the filter archive on first use; null with a
// log line when it cannot be made (the slot stays empty, so a later request
// tries again).
IDirect3DPixelShader9 *FilterShader(int slot) {
    EnsureState();
    IDirect3DPixelShader9 *&shader = FD3D9.Shader[slot];
    if (shader) return shader;
    const char *code = nullptr;
    uint64_t size = 0;
    // The device reads the code up to its terminating zero.
    if (!Member(slot, &code, &size) || code[size - 1] != '\0' ||
        FAILED(D3D9DEV.Device->CreatePixelShader(reinterpret_cast<const DWORD *>(code), &shader))) {
        shader = nullptr;
        const char *name = GraphFilter_ShaderFile(slot);
        char16_t wide[64] = {};
        for (int i = 0; name && name[i] && i < 63; i++)
            wide[i] = (char16_t)(unsigned char)name[i];
        Log_PrintfUTF16(u"フィルター用シェーダーの作成に失敗しました %s", wide);
        return nullptr;
    }
    return shader;
}

// A channel mix that reads one graph: its numbered shader, and whether the
// graph is the blend graph (selectors 4 to 7 all); null for a mix of both
// graphs, or when the numbered shader is missing or refused (logged), which
// leaves the mix to "RGBAMix_Base.pso".
IDirect3DPixelShader9 *MixShader(const FILTER_PARAM *param, bool *fromBlend) {
    const int index = GraphFilter_MixOneGraphIndex(param, fromBlend);
    if (index < 0) return nullptr;
    EnsureState();
    IDirect3DPixelShader9 *&shader = FD3D9.Mix[index];
    const D3D9_FILTER_SHADER_CODE &code = D3D9SHADER.FilterCode[index];
    if (shader || !D3D9SHADER.Expanded || !code.Code || code.Size == 0) return shader;
    const char *text = static_cast<const char *>(code.Code);
    if (text[code.Size - 1] != '\0' ||
        FAILED(D3D9DEV.Device->CreatePixelShader(reinterpret_cast<const DWORD *>(text), &shader))) {
        shader = nullptr;
        Log_WriteUTF16(u"RGBAMixS フィルター用シェーダーの作成に失敗しました\n");
    }
    return shader;
}

// A texture a pass reads or writes: its level-0 surface when it can be
// drawn into (single-sampled render targets only), and its size.
struct PASS_IMAGE {
    IDirect3DTexture9 *Texture;
    IDirect3DSurface9 *Surface;
    int TextureWidth, TextureHeight;
    bool MultiSample; // the texture holds the pixels only once resolved
};

bool TileImage(const GRAPH_HANDLE_DATA *graph, int i, PASS_IMAGE *out) {
    std::memset(out, 0, sizeof *out);
    const GRAPH_ORIG_TILE *tile = graph->DrawTile[i].Tile;
    const D3D9_GRAPH_TEXTURE *texture =
        tile ? static_cast<const D3D9_GRAPH_TEXTURE *>(tile->Texture.D3D9) : nullptr;
    if (!texture || !texture->Texture || graph->OrigImage->FormatDesc.CubeMapFlag) return false;
    out->Texture = static_cast<IDirect3DTexture9 *>(texture->Texture);
    out->MultiSample = texture->MultiSampleSurface != nullptr;
    if (graph->OrigImage->FormatDesc.DrawValidFlag && !out->MultiSample) out->Surface = texture->Surface[0];
    out->TextureWidth = tile->TextureWidth;
    out->TextureHeight = tile->TextureHeight;
    return out->TextureWidth > 0 && out->TextureHeight > 0;
}

// A graph in one texture piece.
bool GraphImage(int handle, PASS_IMAGE *out) {
    int x = 0, y = 0;
    if (!GraphFilter_ShaderGraphOrigin(handle, &x, &y)) return false;
    return TileImage(Graphics_GetGraphData(handle, 0), 0, out);
}

// A shadow map: its float texture, drawn into through its level 0.
bool ShadowMapImage(int handle, PASS_IMAGE *out) {
    std::memset(out, 0, sizeof *out);
    SHADOWMAP_HANDLE_DATA *map = Graphics_GetShadowMapData(handle, 0);
    const D3D9_SHADOWMAP_RECORD *record = map ? D3D9_ShadowMapRecord(map) : nullptr;
    if (!record || !record->Texture || !record->Surface) return false;
    out->Texture = record->Texture;
    out->Surface = record->Surface;
    out->TextureWidth = map->Width;
    out->TextureHeight = map->Height;
    return true;
}

// A graph the shaders can read: held in single-sampled textures, and when
// in several pieces small enough for one work target.
bool Readable(int handle) {
    GRAPH_HANDLE_DATA *graph = Graphics_GetGraphData(handle, 0);
    if (!graph || !Graphics_IsTextureGraph(graph) || graph->DrawTileNum < 1) return false;
    if (graph->DrawTileNum > 1 &&
        (graph->Width > GRAPHICS.MaxTextureSize || graph->Height > GRAPHICS.MaxTextureSize))
        return false;
    PASS_IMAGE image;
    for (int i = 0; i < graph->DrawTileNum; i++)
        if (!TileImage(graph, i, &image) || image.MultiSample) return false;
    return true;
}

// Work target i, at least width by height, made again when too small or
// gone; the pass writes it from its corner.
bool WorkImage(int i, int width, int height, PASS_IMAGE *out) {
    EnsureState();
    return GraphFilter_WorkGraph(&FD3D9.Work[i], width, height) && GraphImage(FD3D9.Work[i], out) &&
           out->Surface;
}

// The work target of a shadow map's blur: a map of its own, of the same
// float format, made again when too small or gone.
bool ShadowWorkImage(int width, int height, PASS_IMAGE *out) {
    EnsureState();
    int &handle = FD3D9.Work[kShadowWork];
    SHADOWMAP_HANDLE_DATA *map = Graphics_GetShadowMapData(handle, 0);
    if (map && (map->Width < width || map->Height < height)) {
        DeleteShadowMap(handle);
        map = nullptr;
    }
    if (!map) {
        handle = MakeShadowMap(width, height);
        if (handle < 0) return false;
    }
    return ShadowMapImage(handle, out);
}

struct FILTER_VERTEX {
    float X, Y, Z, Rhw;
    DWORD Diffuse, Specular;
    float U0, V0, U1, V1;
};
static_assert(sizeof(FILTER_VERTEX) == 40, "the stride of the pass quad");
constexpr DWORD kFilterVertexFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2;
constexpr int kConstantRegisters = FILTER_SHADER_CONSTANTS / 4;

// One pass: the source rectangle (texels of the source's texture) through
// the shader onto the target's rectangle of the same size at (x, y), the
// second texture on stage 1 over its rectangle. The constants are pixel float
// registers of constant set 1 for the pass alone; the draw target, the
// viewport and the draw state are the front end's again afterwards.
void Pass(IDirect3DPixelShader9 *shader, const float *constants, const PASS_IMAGE &source,
          const RECT &sourceRect, const PASS_IMAGE &target, int x, int y, int width, int height,
          const PASS_IMAGE *second = nullptr, const RECT *secondRect = nullptr) {
    FD3D9.Passes++;
    IDirect3DSurface9 *savedTarget = D3D9STATE.RenderTarget[0];
    const int zEnable = D3D9STATE.ZEnable;
    const unsigned savedSets = D3D9SHADERCONST.UseMask;

    Graphics_FlushPendingDraw();
    Graphics_D3D9_DeviceState_SetRenderTarget(target.Surface, 0);
    // The target may be the front end's draw target already, its viewport
    // then still the draw area.
    Graphics_D3D9_DeviceState_SetViewportRect(0, 0, target.TextureWidth, target.TextureHeight);
    Graphics_D3D9_BeginScene();
    Graphics_D3D9_DeviceState_SetZEnable(0);
    Graphics_D3D9_DeviceState_SetVertexShader(nullptr, 0);
    Graphics_D3D9_DeviceState_SetVertexBuffer(nullptr, 0);
    Graphics_D3D9_DeviceState_SetIndexBuffer(nullptr);

    // No test, no blending: the shader's output is the pixel.
    D3D9_BLEND_INFO info;
    std::memset(&info, 0, sizeof info);
    info.TextureFactor = 0xFFFFFFFF;
    info.SrcBlend = info.DestBlend = info.BlendOp = -1;
    info.SrcBlendAlpha = info.DestBlendAlpha = info.BlendOpAlpha = -1;
    info.TextureNum = 3;
    info.Entry[0].Texture = source.Texture;
    info.Entry[0].Stage = {0, 0, D3DTA_TEXTURE, -1, D3DTOP_SELECTARG1, D3DTA_TEXTURE, -1, D3DTOP_SELECTARG1};
    info.Entry[1].Texture = second ? second->Texture : nullptr;
    info.Entry[1].Stage = {1, 0, D3DTA_CURRENT, -1, D3DTOP_SELECTARG1, D3DTA_CURRENT, -1, D3DTOP_SELECTARG1};
    info.Entry[2].Texture = nullptr;
    info.Entry[2].Stage = {
        0, 0, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_DISABLE};
    Graphics_D3D9_DeviceState_SetBlendInfo(&info, 0, 0, 0);
    // Point sampling on both stages: the shaders sample the texels a pass
    // reads one to one at their own coordinates, where point sampling gives
    // the texel itself and the draw mode's bilinear filter would mix in its
    // neighbours. Set per sampler, it leaves the draw mode unknown to the
    // state cache, so the next draw sets its own filters again.
    for (int i = 0; i < 2; i++)
        for (int kind : {D3DSAMP_MAGFILTER, D3DSAMP_MINFILTER, D3DSAMP_MIPFILTER})
            Graphics_D3D9_DeviceState_SetSamplerFilter(i, kind, D3DTEXF_POINT);

    Graphics_D3D9_ShaderConstant_SetUseSets(&D3D9SHADERCONST, savedSets | 3);
    if (constants)
        Graphics_D3D9_ShaderConstant_Set(&D3D9SHADERCONST, 3, 1, 0, constants, kConstantRegisters, 1);
    Graphics_D3D9_DeviceState_SetPixelShader(shader, 0);

    const float sw = (float)source.TextureWidth, sh = (float)source.TextureHeight;
    const float bw = second ? (float)second->TextureWidth : 1.0f,
                bh = second ? (float)second->TextureHeight : 1.0f;
    const RECT b = secondRect ? *secondRect : RECT{0, 0, 0, 0};
    FILTER_VERTEX v[4];
    for (int i = 0; i < 4; i++) {
        const bool right = (i & 1) != 0, bottom = (i & 2) != 0;
        v[i] = {(float)(right ? x + width : x) - 0.5f,
                (float)(bottom ? y + height : y) - 0.5f,
                0.0f,
                1.0f,
                0xFFFFFFFF,
                0,
                (float)(right ? sourceRect.right : sourceRect.left) / sw,
                (float)(bottom ? sourceRect.bottom : sourceRect.top) / sh,
                (float)(right ? b.right : b.left) / bw,
                (float)(bottom ? b.bottom : b.top) / bh};
    }
    Graphics_D3D9_DeviceState_SetFVF(kFilterVertexFVF);
    Direct3DDevice9_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(FILTER_VERTEX));

    // Ordinary draws run without a pixel shader of ours; the textures are
    // unbound so that no stage keeps a work target the next pass draws into.
    Graphics_D3D9_DeviceState_SetPixelShader(nullptr, 0);
    info.Entry[0].Texture = info.Entry[1].Texture = nullptr;
    Graphics_D3D9_DeviceState_SetBlendInfo(&info, 1, 0, 0);
    if (constants) Graphics_D3D9_ShaderConstant_ReleaseArea(&D3D9SHADERCONST, 3, 1, 0, kConstantRegisters);
    Graphics_D3D9_ShaderConstant_SetUseSets(&D3D9SHADERCONST, savedSets);
    Graphics_D3D9_DeviceState_SetZEnable(zEnable);
    Graphics_D3D9_DeviceState_SetRenderTarget(savedTarget, 0);
    const int force = D3D9DRAW.ForceFlag;
    D3D9DRAW.ForceFlag = 1;
    Graphics_D3D9_ApplyDrawArea();
    D3D9DRAW.ForceFlag = force;
}

// Copies the last pass's output (width by height at the work target's
// corner) into the caller's destination.
int FinalCopy(FILTER_REQUEST *request, int work, const PASS_IMAGE &from, int width, int height) {
    const RECT all{0, 0, width, height};
    PASS_IMAGE dest;
    int dx = 0, dy = 0;
    if (GraphImage(request->CallerDest, &dest) && dest.Surface &&
        GraphFilter_ShaderGraphOrigin(request->CallerDest, &dx, &dy)) {
        const RECT at{request->DestX + dx, request->DestY + dy, request->DestX + dx + width,
                      request->DestY + dy + height};
        return Direct3DDevice9_StretchRect(from.Surface, &all, dest.Surface, &at, D3DTEXF_NONE) == 0 ? 0 : -1;
    }
    // A destination that cannot be drawn into gets the pixels through memory.
    BASEIMAGE locked{}, copy{};
    if (CreateARGB8BaseImage(width, height, &copy) != 0) return -1;
    int result = -1;
    if (Graphics_Screen_LockDrawScreen(&all, &locked, FD3D9.Work[work], 0, 1, 0) == 0) {
        result = locked.GraphData && BltBaseImage(0, 0, width, height, 0, 0, &locked, &copy) == 0 ? 0 : -1;
        Graphics_Screen_UnlockDrawScreen();
    }
    if (result == 0)
        result = Graphics_Image_BltBaseImageToGraph(&all, request->DestX, request->DestY, request->CallerDest,
                                                    &copy, nullptr, 0, 0, 0, nullptr) < 0
                     ? -1
                     : 0;
    ReleaseBaseImage(&copy);
    return result;
}

// The caller's destination when the last pass can draw its result straight
// into it, and where: a single-sampled drawable graph in one texture that the
// pass does not read. The copy through a work target would put the same bytes
// at the same place, for one more full-size copy on the device.
bool DirectTarget(const FILTER_REQUEST *request, const PASS_IMAGE *read, const PASS_IMAGE *alsoRead,
                  PASS_IMAGE *dest, int *x, int *y) {
    int dx = 0, dy = 0;
    if (!GraphImage(request->CallerDest, dest) || !dest->Surface ||
        !GraphFilter_ShaderGraphOrigin(request->CallerDest, &dx, &dy))
        return false;
    if ((read && read->Texture == dest->Texture) || (alsoRead && alsoRead->Texture == dest->Texture))
        return false;
    *x = request->DestX + dx, *y = request->DestY + dy;
    return true;
}

// The graph a request reads beside its source, -1 for none.
int SecondGraph(const FILTER_REQUEST *request, const FILTER_PARAM *param) {
    if (request->IsBlend) return request->BlendHandle;
    switch (request->Type) {
    case FILTER_GRADIENT_MAP:
        return param->GradientGraph;
    case FILTER_Y2UV1_TO_RGB:
        return param->UVGraph;
    case FILTER_BRIGHT_CLIP:
        return param->ClipFillFlag ? -1 : request->DestHandle;
    }
    return -1;
}

// The graphs one request reads, each from its own texture piece or, when
// it lies in several or holds plain channels that the pass reads as the
// processor receives them, from a work target it was gathered into.
struct READ_IMAGE {
    int Graph;
    PASS_IMAGE Image;
    int X, Y;
    bool PlainChannels; // channel 0 in red, as the graph holds it
};
READ_IMAGE READ[kWorkTargets - kFirstCopyTarget];
int READ_NUM;
bool READ_PLAIN; // this request's passes read plain channels as they are

// The channels of a graph of plain 8-bit channels (kept channel 0 in red,
// channel 1 in green); 0 for a colour graph.
int ChannelGraph(int handle) {
    GRAPH_HANDLE_DATA *graph = Graphics_GetGraphData(handle, 0);
    return graph && graph->OrigImage ? graph->OrigImage->PlainChannelNum : 0;
}

bool ReadImage(int handle, PASS_IMAGE *image, int *x, int *y, bool *plain = nullptr) {
    for (int i = 0; i < READ_NUM; i++)
        if (READ[i].Graph == handle) {
            *image = READ[i].Image, *x = READ[i].X, *y = READ[i].Y;
            if (plain) *plain = READ[i].PlainChannels;
            return true;
        }
    const int channels = ChannelGraph(handle);
    if (plain) *plain = channels != 0 && READ_PLAIN;
    if ((!channels || READ_PLAIN) && GraphFilter_ShaderGraphOrigin(handle, x, y))
        return GraphImage(handle, image);
    GRAPH_HANDLE_DATA *graph = Graphics_GetGraphData(handle, 0);
    // Plain channels are gathered into the layout the processor reads them
    // in (the lock hands them out so on every path).
    IDirect3DPixelShader9 *copy = FilterShader(FILTER_SLOT_GATHER);
    float c[FILTER_SHADER_CONSTANTS] = {};
    c[0] = READ_PLAIN ? 0.0f : (float)channels;
    if (!graph || !Readable(handle) || READ_NUM == kWorkTargets - kFirstCopyTarget || !copy ||
        !WorkImage(kFirstCopyTarget + READ_NUM, graph->Width, graph->Height, image))
        return false;
    for (int i = 0; i < graph->DrawTileNum; i++) {
        const GRAPH_DRAW_TILE &piece = graph->DrawTile[i];
        PASS_IMAGE tile;
        if (!TileImage(graph, i, &tile)) return false;
        const RECT from{piece.TextureX, piece.TextureY, piece.TextureX + piece.Width,
                        piece.TextureY + piece.Height};
        Pass(copy, c, tile, from, *image, piece.X, piece.Y, piece.Width, piece.Height);
    }
    READ[READ_NUM++] = {handle, *image, 0, 0, channels != 0 && READ_PLAIN};
    *x = *y = 0;
    return true;
}

bool ReadOrigin(int handle, int *x, int *y) {
    PASS_IMAGE image;
    return ReadImage(handle, &image, x, y);
}

bool ReadPlainChannels(int handle) {
    PASS_IMAGE image;
    int x = 0, y = 0;
    bool plain = false;
    return ReadImage(handle, &image, &x, &y, &plain) && plain;
}

} // namespace

int GraphFilter_D3D9_Serves(const FILTER_REQUEST *request, const FILTER_PARAM *param) {
    if (GRAPH_FILTER_SOFTWARE_ONLY || GraphicsApiKind != 1 || !GRAPHICS.UseShaders || !D3D9DEV.Device ||
        !D3D9SHADER.Expanded)
        return 0;
    const int slot = GraphFilter_ShaderSlot(request, param);
    const char *code = nullptr;
    uint64_t size = 0;
    if (slot < 0 || !Member(slot, &code, &size)) return 0;
    // Shadow maps hold depths in floats: only the blur takes them, in floats
    // from one map into another (or itself). The processor refuses them.
    const bool sourceMap = Graphics_GetShadowMapData(request->SourceHandle, 0) != nullptr;
    const bool destMap = Graphics_GetShadowMapData(request->DestHandle, 0) != nullptr;
    if (sourceMap || destMap) {
        PASS_IMAGE image;
        return !request->IsBlend && request->Type == FILTER_GAUSS && sourceMap && destMap &&
                       ShadowMapImage(request->SourceHandle, &image) &&
                       ShadowMapImage(request->DestHandle, &image) && FilterShader(slot)
                   ? 1
                   : 0;
    }
    if (!Graphics_GetGraphData(request->SourceHandle, 0) || !Graphics_GetGraphData(request->DestHandle, 0))
        return 0;
    const int second = SecondGraph(request, param);
    if (!Readable(request->SourceHandle) || (second >= 0 && !Readable(second))) return 0;
    // A shader the device refuses (logged) leaves the request to the
    // processor, which gives the same bytes.
    return FilterShader(slot) ? 1 : 0;
}

int GraphFilter_D3D9_Execute(FILTER_REQUEST *request, const FILTER_PARAM *param) {
    const int w = request->SourceX2 - request->SourceX1, h = request->SourceY2 - request->SourceY1;
    PASS_IMAGE source, work, work2;
    int sx = 0, sy = 0;
    READ_NUM = 0;
    READ_PLAIN = GraphFilter_ShaderReadsPlainChannels(request);
    const bool floats = Graphics_GetShadowMapData(request->SourceHandle, 0) != nullptr;
    if (floats ? !ShadowMapImage(request->SourceHandle, &source)
               : !ReadImage(request->SourceHandle, &source, &sx, &sy))
        return -1;

    if (!request->IsBlend && request->Type == FILTER_GAUSS) {
        const RECT sourceRect{request->SourceX1 + sx, request->SourceY1 + sy, request->SourceX2 + sx,
                              request->SourceY2 + sy};
        float c[FILTER_SHADER_CONSTANTS] = {};
        IDirect3DPixelShader9 *shader = FilterShader(GraphFilter_GaussShaderSetup(param, c));
        if (!shader) return -1;
        // A shadow map's depths stay floats: across into a float map of the
        // engine's own, then down into the destination map.
        if (floats ? !ShadowWorkImage(w, h, &work) || !ShadowMapImage(request->DestHandle, &work2)
                   : !WorkImage(0, w, h, &work))
            return -1;
        const RECT all{0, 0, w, h};
        GraphFilter_GaussPassConstants(0, sourceRect, floats, c);
        Pass(shader, c, source, sourceRect, work, 0, 0, w, h);
        GraphFilter_GaussPassConstants(1, all, floats, c);
        if (floats) {
            Pass(shader, c, work, all, work2, request->DestX, request->DestY, w, h);
            return 0;
        }
        // The second pass reads only the first one's target, so it may write
        // even into the source.
        int dx = 0, dy = 0;
        if (DirectTarget(request, &work, nullptr, &work2, &dx, &dy)) {
            Pass(shader, c, work, all, work2, dx, dy, w, h);
            return 0;
        }
        if (!WorkImage(1, w, h, &work2)) return -1;
        Pass(shader, c, work, all, work2, 0, 0, w, h);
        return FinalCopy(request, 1, work2, w, h);
    }

    bool fromBlend = false;
    IDirect3DPixelShader9 *mix = request->IsBlend && request->Type == BLENDFILTER_RGBA_SELECT_MIX
                                     ? MixShader(param, &fromBlend)
                                     : nullptr;
    if (mix) {
        // One graph's channels, read 1:1 from where the request reads it.
        int bx = 0, by = 0;
        PASS_IMAGE blend;
        RECT from{request->SourceX1 + sx, request->SourceY1 + sy, request->SourceX2 + sx,
                  request->SourceY2 + sy};
        if (fromBlend) {
            if (!ReadImage(request->BlendHandle, &blend, &bx, &by)) return -1;
            from = {request->BlendX + bx, request->BlendY + by, request->BlendX + bx + w,
                    request->BlendY + by + h};
        }
        const PASS_IMAGE &read = fromBlend ? blend : source;
        int dx = 0, dy = 0;
        if (DirectTarget(request, &read, nullptr, &work, &dx, &dy)) {
            Pass(mix, nullptr, read, from, work, dx, dy, w, h);
            return 0;
        }
        if (!WorkImage(0, w, h, &work)) return -1;
        Pass(mix, nullptr, read, from, work, 0, 0, w, h);
        return FinalCopy(request, 0, work, w, h);
    }

    bool exchange = false;
    const int pairSlot = request->IsBlend && request->Type == BLENDFILTER_RGBA_SELECT_MIX
                             ? GraphFilter_MixPairSlot(param, &exchange)
                             : -1;
    IDirect3DPixelShader9 *pair = pairSlot >= 0 ? FilterShader(pairSlot) : nullptr;
    if (pair) {
        // One graph's colour and the other's alpha, both read 1:1; the graph
        // the colour comes from is the pass source.
        int bx = 0, by = 0;
        PASS_IMAGE blend;
        if (!ReadImage(request->BlendHandle, &blend, &bx, &by)) return -1;
        const RECT sourceRect{request->SourceX1 + sx, request->SourceY1 + sy, request->SourceX2 + sx,
                              request->SourceY2 + sy};
        const RECT blendRect{request->BlendX + bx, request->BlendY + by, request->BlendX + bx + w,
                             request->BlendY + by + h};
        const float none[FILTER_SHADER_CONSTANTS] = {};
        int dx = 0, dy = 0;
        const bool direct = DirectTarget(request, &source, &blend, &work, &dx, &dy);
        if (!direct && !WorkImage(0, w, h, &work)) return -1;
        Pass(pair, none, exchange ? blend : source, exchange ? blendRect : sourceRect, work, dx, dy, w, h,
             exchange ? &source : &blend, exchange ? &sourceRect : &blendRect);
        return direct ? 0 : FinalCopy(request, 0, work, w, h);
    }

    FILTER_SHADER_PASS pass;
    if (GraphFilter_ShaderPassSetup(request, param, FILTER_SHADER_READER{ReadOrigin, ReadPlainChannels},
                                    &pass) < 0)
        return -1;
    if (pass.OutWidth <= 0 || pass.OutHeight <= 0) return 0;
    IDirect3DPixelShader9 *shader = FilterShader(pass.Slot);
    if (!shader) return -1;
    PASS_IMAGE second;
    int bx = 0, by = 0;
    if (pass.Second >= 0 && !ReadImage(pass.Second, &second, &bx, &by)) return -1;
    int dx = 0, dy = 0;
    const bool direct = DirectTarget(request, &source, pass.Second >= 0 ? &second : nullptr, &work, &dx, &dy);
    if (!direct && !WorkImage(0, pass.OutWidth, pass.OutHeight, &work)) return -1;
    Pass(shader, pass.C, source, pass.Source, work, dx, dy, pass.OutWidth, pass.OutHeight,
         pass.Second >= 0 ? &second : nullptr, pass.Second >= 0 ? &pass.SecondRect : nullptr);
    if (direct) return 0;
    GraphFilter_ClearSourceForDownScale(request);
    return FinalCopy(request, 0, work, pass.OutWidth, pass.OutHeight);
}

int GraphFilter_D3D9_PassCount(void) {
    return FD3D9.Passes;
}

int GraphFilter_D3D9_SoftwareAdapter(void) {
    if (!D3D9DEV.Direct3D) return 0;
    D3DADAPTER_IDENTIFIER9 id;
    std::memset(&id, 0, sizeof id);
    return Direct3D9_GetAdapterIdentifier(0, 0, &id) == D3D_OK && id.VendorId == 0x1414 && id.DeviceId == 0x8C
               ? 1
               : 0;
}

void GraphFilter_D3D9_ReleaseShaders(void) {
    EnsureState();
    auto release = [](IDirect3DPixelShader9 *&shader) {
        if (!shader) return;
        if (D3D9STATE.PixelShader == shader) Graphics_D3D9_DeviceState_SetPixelShader(nullptr, 0);
        shader->Release();
        shader = nullptr;
    };
    for (IDirect3DPixelShader9 *&shader : FD3D9.Shader)
        release(shader);
    for (IDirect3DPixelShader9 *&shader : FD3D9.Mix)
        release(shader);
}
