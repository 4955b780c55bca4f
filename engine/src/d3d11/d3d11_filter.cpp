// Graph filters and blends through pixel shaders on Direct3D 11. Each pass
// draws one quad from the pass source; the last one straight into the
// caller's destination where it can, else into a work target of the engine's
// own that is then copied into the destination. What each
// pass hands its shader is the shared plan's (filter/filter_shader_plan.h);
// this file makes the shaders, finds the textures and draws. The shaders
// (engine/shaders/filter/, packed into the filter archive) read texels
// exactly and compute in the integer steps of the processor's routines, so
// both give the same bytes.
#include "d3d11/d3d11_filter.h"

#include "filter/filter_shader_plan.h"

#include "core/handle.h"
#include "core/log.h"
#include "d3d11/d3d11_device_state.h"
#include "d3d11/d3d11_draw.h"
#include "d3d11/d3d11_interface.h"
#include "d3d11/d3d11_shader_code.h"
#include "d3d11/d3d11_texture.h"
#include "d3d11/d3d11_user.h"
#include "derav/shader.h"
#include "graphics/graphics.h"
#include "text/charcode.h"

#include <cstring>

namespace {

// Work targets: two for the passes, a shadow map for a shadow map's blur,
// then one for each graph a request reads that lies in several textures or
// holds plain channels (source, second graph, destination).
constexpr int kShadowWork = 2, kFirstCopyTarget = 3, kWorkTargets = 6;

struct FILTER_D3D11_STATE {
    int Shader[FILTER_SLOT_COUNT];
    int Mix[D3D11_FILTERCODE_COUNT]; // the one-graph channel mixes of the code table
    int Work[kWorkTargets];
    int Passes;
    bool Ready;
};
FILTER_D3D11_STATE FD3D;

void EnsureState() {
    if (FD3D.Ready) return;
    for (int &s : FD3D.Shader)
        s = -1;
    for (int &s : FD3D.Mix)
        s = -1;
    for (int &w : FD3D.Work)
        w = -1;
    FD3D.Ready = true;
}

// The slot's shader, created from the filter archive on first use; -1 with
// a log line when the file is missing or does not compile (the slot stays
// empty, so a later request tries again).
int FilterShader(int slot) {
    EnsureState();
    int &handle = FD3D.Shader[slot];
    if (handle >= 0 && Graphics_GetShaderData(handle)) return handle;
    handle = -1;
    const char *name = GraphFilter_ShaderFile(slot);
    D3D11_SHADER_CODE_STATE &code = D3D11_SHADER_CODE;
    uint64_t offset = 0, size = 0;
    void *image = nullptr;
    int made = -1;
    if (name && code.BaseDone.load(std::memory_order_acquire) &&
        DRA_GetMemberPosition(&code.Archive, CHARCODE_ASCII, name, &offset, &size) == 0 &&
        (image = DRA_WaitAndGetMemImage(&code.Archive)) != nullptr)
        made = CreatePixelShaderFromMem((const char *)image + offset, (int)size);
    if (made < 0) {
        char16_t wide[64] = {};
        for (int i = 0; name && name[i] && i < 63; i++)
            wide[i] = (char16_t)(unsigned char)name[i];
        Log_PrintfUTF16(u"フィルター用シェーダーの作成に失敗しました %s", wide);
        return -1;
    }
    handle = made;
    Handle_SetDeleteFlagPointer(handle, &handle);
    return handle;
}

// A channel mix that reads one graph: its shader from the back end's code
// table, and whether the graph is the blend graph (selectors 4 to 7 all);
// -1 for a mix of both graphs, or when the table's shader cannot be made
// (logged), which leaves the mix to "RGBAMix_Base.pso".
int MixShader(const FILTER_PARAM *param, bool *fromBlend) {
    const int index = GraphFilter_MixOneGraphIndex(param, fromBlend);
    if (index < 0) return -1;
    EnsureState();
    int &handle = FD3D.Mix[index];
    if (handle >= 0 && Graphics_GetShaderData(handle)) return handle;
    handle = -1;
    const D3D11_SHADER_CODE_ENTRY &code = D3D11_SHADER_CODE.Filter[index];
    if (!code.Code || code.Size == 0) return -1;
    handle = CreatePixelShaderFromMem(code.Code, (int)code.Size);
    if (handle < 0) {
        Log_WriteUTF16(u"RGBAMixS フィルター用シェーダーの作成に失敗しました\n");
        return -1;
    }
    Handle_SetDeleteFlagPointer(handle, &handle);
    return handle;
}

// A texture a pass reads or writes: the texture, its views, and where the
// graph's pixels start in it.
struct PASS_IMAGE {
    ID3D11Texture2D *Texture;
    ID3D11ShaderResourceView *SRV;
    ID3D11RenderTargetView *RTV;
    int X, Y;
};

bool TileImage(const GRAPH_HANDLE_DATA *graph, int i, PASS_IMAGE *out) {
    std::memset(out, 0, sizeof *out);
    const GRAPH_ORIG_TILE *tile = graph->DrawTile[i].Tile;
    D3D11_GRAPH_TEXTURE *texture = tile ? tile->Texture.D3D11 : nullptr;
    if (!texture || !texture->Texture || !texture->SRV) return false;
    out->Texture = texture->Texture;
    out->SRV = texture->SRV;
    out->RTV = texture->MSTexture ? nullptr : texture->RTV[0];
    out->X = graph->DrawTile[i].TextureX;
    out->Y = graph->DrawTile[i].TextureY;
    return true;
}

// A graph in one texture piece, or a shadow map.
bool GraphImage(int handle, PASS_IMAGE *out) {
    std::memset(out, 0, sizeof *out);
    if (GRAPH_HANDLE_DATA *graph = Graphics_GetGraphData(handle, 0)) {
        if (!Graphics_IsTextureGraph(graph) || graph->DrawTileNum != 1) return false;
        return TileImage(graph, 0, out);
    }
    if (SHADOWMAP_HANDLE_DATA *map = Graphics_GetShadowMapData(handle, 0)) {
        D3D11_SHADOWMAP_RECORD *record = D3D11_ShadowMapRecord(map);
        if (!record || !record->Texture || !record->SRV) return false;
        out->Texture = record->Texture;
        out->SRV = record->SRV;
        out->RTV = record->RTV;
        return true;
    }
    return false;
}

// The channels of a graph of plain channels (one or two of 8 bits), held in
// a texture of its own channels, channel 0 in red; 0 for a colour graph.
int ChannelGraph(int handle) {
    GRAPH_HANDLE_DATA *graph = Graphics_GetGraphData(handle, 0);
    return graph && graph->OrigImage ? graph->OrigImage->FormatDesc.ChannelNum : 0;
}

// A graph the shaders can read: every piece in a texture, and when in
// several pieces, small enough for one work target.
bool Readable(int handle) {
    GRAPH_HANDLE_DATA *graph = Graphics_GetGraphData(handle, 0);
    if (!graph || !Graphics_IsTextureGraph(graph) || graph->DrawTileNum < 1) return false;
    // Plain channels of 16 bits or floats are left to the processor: the
    // shaders work in 8-bit steps.
    const GRAPH_FORMAT_DESC &format = graph->OrigImage->FormatDesc;
    if (format.ChannelNum != 0 && (format.ChannelBitDepth != 8 || format.FloatTypeFlag)) return false;
    if (graph->DrawTileNum > 1 &&
        (graph->Width > GRAPHICS.MaxTextureSize || graph->Height > GRAPHICS.MaxTextureSize))
        return false;
    PASS_IMAGE image;
    for (int i = 0; i < graph->DrawTileNum; i++)
        if (!TileImage(graph, i, &image)) return false;
    return true;
}

// Work target i, at least width by height, made again when too small or
// gone.
bool WorkImage(int i, int width, int height, PASS_IMAGE *out) {
    EnsureState();
    return GraphFilter_WorkGraph(&FD3D.Work[i], width, height) && GraphImage(FD3D.Work[i], out) && out->RTV;
}

// The work target of a shadow map's blur: a map of its own, of the same
// format, made again when too small or gone.
bool ShadowWorkImage(int width, int height, PASS_IMAGE *out) {
    EnsureState();
    int &handle = FD3D.Work[kShadowWork];
    SHADOWMAP_HANDLE_DATA *map = Graphics_GetShadowMapData(handle, 0);
    if (map && (map->Width < width || map->Height < height)) {
        DeleteShadowMap(handle);
        map = nullptr;
    }
    if (!map) {
        handle = MakeShadowMap(width, height);
        if (handle < 0) return false;
    }
    return GraphImage(handle, out) && out->RTV;
}

void SetConstants(const float *values) {
    D3D11_CONSTANT_BUFFER *buffer = D3D11_CBUFFERS.Standard[D3D11_CBUFFER_FILTER];
    if (!buffer) return;
    std::memcpy(buffer->Data, values, sizeof(float) * FILTER_SHADER_CONSTANTS);
    buffer->Changed = 1;
    Graphics_D3D11_ConstantBuffer_Update(buffer);
    D3D11DeviceContext_PSSetConstantBuffers(3, 1, &buffer->Buffer);
}

// One pass: the source rectangle through the shader onto the target's
// rectangle, the second texture beside it over its rectangle.
int Pass(int shader, const float *constants, const PASS_IMAGE &source, const RECT &sourceRect,
         const PASS_IMAGE &target, const RECT &targetRect, const PASS_IMAGE *second = nullptr,
         const RECT *secondRect = nullptr) {
    SHADER_HANDLE_DATA *data = Graphics_GetShaderData(shader);
    if (!data) return -1;
    if (constants) SetConstants(constants);
    FD3D.Passes++;
    return Graphics_D3D11_StretchRect(source.Texture, source.SRV, &sourceRect, target.Texture, target.RTV,
                                      &targetRect, 0, 0, nullptr, D3D11_ShaderRecord(data)->PixelShader,
                                      second ? second->Texture : nullptr, second ? second->SRV : nullptr,
                                      secondRect);
}

// The graphs one request reads, each from its own texture piece or, when
// it lies in several or holds plain channels that the pass reads as the
// processor receives them, from a work target it was gathered into.
struct READ_IMAGE {
    int Graph;
    PASS_IMAGE Image;
    bool PlainChannels; // channel 0 in red, as the graph holds it
};
READ_IMAGE READ[kWorkTargets - kFirstCopyTarget];
int READ_NUM;
bool READ_PLAIN; // this request's passes read plain channels as they are

bool ReadImage(int handle, PASS_IMAGE *image, bool *plain = nullptr) {
    for (int i = 0; i < READ_NUM; i++)
        if (READ[i].Graph == handle) {
            *image = READ[i].Image;
            if (plain) *plain = READ[i].PlainChannels;
            return true;
        }
    const int channels = ChannelGraph(handle);
    if (plain) *plain = channels != 0 && READ_PLAIN;
    if ((!channels || READ_PLAIN) && GraphImage(handle, image)) return true;
    GRAPH_HANDLE_DATA *graph = Graphics_GetGraphData(handle, 0);
    const int copy = FilterShader(FILTER_SLOT_GATHER);
    if (!graph || !Readable(handle) || READ_NUM == kWorkTargets - kFirstCopyTarget || copy < 0 ||
        !WorkImage(kFirstCopyTarget + READ_NUM, graph->Width, graph->Height, image))
        return false;
    float c[FILTER_SHADER_CONSTANTS] = {};
    c[0] = READ_PLAIN ? 0.0f : (float)channels;
    for (int i = 0; i < graph->DrawTileNum; i++) {
        const GRAPH_DRAW_TILE &piece = graph->DrawTile[i];
        PASS_IMAGE tile;
        if (!TileImage(graph, i, &tile)) return false;
        const RECT from{piece.TextureX, piece.TextureY, piece.TextureX + piece.Width,
                        piece.TextureY + piece.Height};
        const RECT to{piece.X, piece.Y, piece.X + piece.Width, piece.Y + piece.Height};
        if (Pass(copy, c, tile, from, *image, to) < 0) return false;
    }
    image->X = image->Y = 0;
    READ[READ_NUM++] = {handle, *image, channels != 0 && READ_PLAIN};
    return true;
}

bool ReadOrigin(int handle, int *x, int *y) {
    PASS_IMAGE image;
    if (!ReadImage(handle, &image)) return false;
    *x = image.X, *y = image.Y;
    return true;
}

bool ReadPlainChannels(int handle) {
    PASS_IMAGE image;
    bool plain = false;
    return ReadImage(handle, &image, &plain) && plain;
}

// Copies the last pass's output (width by height at the work target's
// corner) into the caller's destination.
int FinalCopy(FILTER_REQUEST *request, int work, const PASS_IMAGE &from, int width, int height) {
    PASS_IMAGE dest;
    const RECT all{0, 0, width, height};
    // A destination of plain channels takes the pixels as the processor
    // writes them, through memory.
    if (!ChannelGraph(request->CallerDest) && GraphImage(request->CallerDest, &dest) && dest.RTV) {
        const RECT at{request->DestX + dest.X, request->DestY + dest.Y, request->DestX + dest.X + width,
                      request->DestY + dest.Y + height};
        return Graphics_D3D11_StretchRect(from.Texture, from.SRV, &all, dest.Texture, dest.RTV, &at, 0, 0,
                                          nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    // A destination that cannot be drawn into gets the pixels through memory.
    BASEIMAGE locked{}, copy{};
    if (CreateARGB8BaseImage(width, height, &copy) != 0) return -1;
    int result = -1;
    if (Graphics_Screen_LockDrawScreen(&all, &locked, FD3D.Work[work], 0, 1, 0) == 0) {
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
// into it, at its place there: a drawable colour graph in one texture that
// the pass does not read (a texture bound for output reads as nothing). The
// copy through a work target would put the same bytes at the same place, for
// one more full-size pass on the device.
bool DirectTarget(const FILTER_REQUEST *request, int width, int height, const PASS_IMAGE *read,
                  const PASS_IMAGE *alsoRead, PASS_IMAGE *dest, RECT *at) {
    if (ChannelGraph(request->CallerDest) || !GraphImage(request->CallerDest, dest) || !dest->RTV)
        return false;
    if ((read && read->Texture == dest->Texture) || (alsoRead && alsoRead->Texture == dest->Texture))
        return false;
    *at = {request->DestX + dest->X, request->DestY + dest->Y, request->DestX + dest->X + width,
           request->DestY + dest->Y + height};
    return true;
}

// The graph a filter reads beside its source, -1 for none.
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

// The Gaussian blur in two passes: across into work target 0, then down.
// A shadow map's depths stay floats: across into a float map of the
// engine's own, then down into the destination map.
int Gauss(FILTER_REQUEST *request, const FILTER_PARAM *param, const PASS_IMAGE &source) {
    const int w = request->SourceX2 - request->SourceX1, h = request->SourceY2 - request->SourceY1;
    const RECT sourceRect{request->SourceX1 + source.X, request->SourceY1 + source.Y,
                          request->SourceX2 + source.X, request->SourceY2 + source.Y};
    const RECT all{0, 0, w, h};
    float c[FILTER_SHADER_CONSTANTS] = {};
    const int shader = FilterShader(GraphFilter_GaussShaderSetup(param, c));
    if (shader < 0) return -1;
    const bool floats = Graphics_GetShadowMapData(request->SourceHandle, 0) != nullptr;
    PASS_IMAGE across, down;
    if (floats ? !ShadowWorkImage(w, h, &across) || !GraphImage(request->DestHandle, &down)
               : !WorkImage(0, w, h, &across))
        return -1;
    GraphFilter_GaussPassConstants(0, sourceRect, floats, c);
    if (Pass(shader, c, source, sourceRect, across, all) < 0) return -1;
    GraphFilter_GaussPassConstants(1, all, floats, c);
    if (!floats) {
        // The second pass reads only the first one's target, so it may write
        // even into the source.
        PASS_IMAGE dest;
        RECT at;
        if (DirectTarget(request, w, h, &across, nullptr, &dest, &at))
            return Pass(shader, c, across, all, dest, at);
        if (!WorkImage(1, w, h, &down) || Pass(shader, c, across, all, down, all) < 0) return -1;
        return FinalCopy(request, 1, down, w, h);
    }
    const RECT at{request->DestX, request->DestY, request->DestX + w, request->DestY + h};
    return Pass(shader, c, across, all, down, at);
}

} // namespace

int GraphFilter_D3D11_Serves(const FILTER_REQUEST *request, const FILTER_PARAM *param) {
    if (GRAPH_FILTER_SOFTWARE_ONLY || GraphicsApiKind != 2 || !GRAPHICS.UseShaders ||
        !D3D11_SHADER_CODE.BaseDone.load(std::memory_order_acquire) ||
        !D3D11_CBUFFERS.Standard[D3D11_CBUFFER_FILTER])
        return 0;
    const bool gauss = !request->IsBlend && request->Type == FILTER_GAUSS;
    if (GraphFilter_ShaderSlot(request, param) < 0) return 0;
    PASS_IMAGE image;
    // Shadow maps hold depths in floats: only the blur takes them, in floats
    // from one map into another (or itself). The processor refuses them.
    const bool sourceMap = Graphics_GetShadowMapData(request->SourceHandle, 0) != nullptr;
    const bool destMap = Graphics_GetShadowMapData(request->DestHandle, 0) != nullptr;
    if (sourceMap || destMap)
        return gauss && sourceMap && destMap && GraphImage(request->SourceHandle, &image) &&
                       GraphImage(request->DestHandle, &image) && image.RTV
                   ? 1
                   : 0;
    if (!Graphics_GetGraphData(request->SourceHandle, 0) || !Graphics_GetGraphData(request->DestHandle, 0))
        return 0;
    const int second = SecondGraph(request, param);
    return Readable(request->SourceHandle) && (second < 0 || Readable(second)) ? 1 : 0;
}

int GraphFilter_D3D11_Execute(FILTER_REQUEST *request, const FILTER_PARAM *param) {
    Graphics_FlushPendingDraw();
    READ_NUM = 0;
    READ_PLAIN = GraphFilter_ShaderReadsPlainChannels(request);
    PASS_IMAGE source, work;
    if (!ReadImage(request->SourceHandle, &source)) return -1;
    if (!request->IsBlend && request->Type == FILTER_GAUSS) return Gauss(request, param, source);

    const int w = request->SourceX2 - request->SourceX1, h = request->SourceY2 - request->SourceY1;
    bool fromBlend = false;
    const int mix =
        request->IsBlend && request->Type == BLENDFILTER_RGBA_SELECT_MIX ? MixShader(param, &fromBlend) : -1;
    if (mix >= 0) {
        // One graph's channels, read 1:1 from where the request reads it.
        PASS_IMAGE blend;
        RECT from{request->SourceX1 + source.X, request->SourceY1 + source.Y, request->SourceX2 + source.X,
                  request->SourceY2 + source.Y};
        if (fromBlend) {
            if (!ReadImage(request->BlendHandle, &blend)) return -1;
            from = {request->BlendX + blend.X, request->BlendY + blend.Y, request->BlendX + blend.X + w,
                    request->BlendY + blend.Y + h};
        }
        const float none[FILTER_SHADER_CONSTANTS] = {};
        const PASS_IMAGE &read = fromBlend ? blend : source;
        PASS_IMAGE dest;
        RECT at;
        if (DirectTarget(request, w, h, &read, nullptr, &dest, &at))
            return Pass(mix, none, read, from, dest, at);
        if (!WorkImage(0, w, h, &work)) return -1;
        if (Pass(mix, none, read, from, work, RECT{0, 0, w, h}) < 0) return -1;
        return FinalCopy(request, 0, work, w, h);
    }

    bool exchange = false;
    const int pairSlot = request->IsBlend && request->Type == BLENDFILTER_RGBA_SELECT_MIX
                             ? GraphFilter_MixPairSlot(param, &exchange)
                             : -1;
    const int pair = pairSlot >= 0 ? FilterShader(pairSlot) : -1;
    if (pair >= 0) {
        // One graph's colour and the other's alpha, both read 1:1; the graph
        // the colour comes from is the pass source.
        PASS_IMAGE blend;
        if (!ReadImage(request->BlendHandle, &blend)) return -1;
        const RECT sourceRect{request->SourceX1 + source.X, request->SourceY1 + source.Y,
                              request->SourceX2 + source.X, request->SourceY2 + source.Y};
        const RECT blendRect{request->BlendX + blend.X, request->BlendY + blend.Y,
                             request->BlendX + blend.X + w, request->BlendY + blend.Y + h};
        const float none[FILTER_SHADER_CONSTANTS] = {};
        PASS_IMAGE dest;
        RECT at;
        const bool direct = DirectTarget(request, w, h, &source, &blend, &dest, &at);
        if (!direct && !WorkImage(0, w, h, &work)) return -1;
        if (Pass(pair, none, exchange ? blend : source, exchange ? blendRect : sourceRect,
                 direct ? dest : work, direct ? at : RECT{0, 0, w, h}, exchange ? &source : &blend,
                 exchange ? &sourceRect : &blendRect) < 0)
            return -1;
        return direct ? 0 : FinalCopy(request, 0, work, w, h);
    }

    FILTER_SHADER_PASS pass;
    if (GraphFilter_ShaderPassSetup(request, param, FILTER_SHADER_READER{ReadOrigin, ReadPlainChannels},
                                    &pass) < 0)
        return -1;
    if (pass.OutWidth <= 0 || pass.OutHeight <= 0) return 0;
    const int shader = FilterShader(pass.Slot);
    if (shader < 0) return -1;
    PASS_IMAGE second;
    if (pass.Second >= 0 && !ReadImage(pass.Second, &second)) return -1;
    PASS_IMAGE dest;
    RECT at;
    const bool direct = DirectTarget(request, pass.OutWidth, pass.OutHeight, &source,
                                     pass.Second >= 0 ? &second : nullptr, &dest, &at);
    if (!direct && !WorkImage(0, pass.OutWidth, pass.OutHeight, &work)) return -1;
    if (Pass(shader, pass.C, source, pass.Source, direct ? dest : work,
             direct ? at : RECT{0, 0, pass.OutWidth, pass.OutHeight}, pass.Second >= 0 ? &second : nullptr,
             pass.Second >= 0 ? &pass.SecondRect : nullptr) < 0)
        return -1;
    if (direct) return 0;
    GraphFilter_ClearSourceForDownScale(request);
    return FinalCopy(request, 0, work, pass.OutWidth, pass.OutHeight);
}

int GraphFilter_D3D11_PassCount(void) {
    return FD3D.Passes;
}

int GraphFilter_D3D11_SoftwareAdapter(void) {
    DXGI_ADAPTER_DESC1 desc;
    std::memset(&desc, 0, sizeof desc);
    return D3D11.Adapter && DXGIAdapter_GetDesc1(D3D11.Adapter, &desc) == S_OK &&
                   (desc.Flags & DXGI_ADAPTER_FLAG_SOFTWARE)
               ? 1
               : 0;
}
