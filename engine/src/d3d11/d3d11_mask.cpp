// The mask screen on Direct3D 11. While the mask is active, render target 0
// is the mask screen texture: the begin of an area copies the real target's
// pixels of the area into it, the drawing call draws over them, and the end
// copies the area back through the mask shader, which lets a pixel through
// where its mask value (or the value graph's channel) allows.
#include "d3d11/d3d11_mask.h"
#include "d3d11/d3d11_entry.h"

#include "core/log.h"
#include "core/matrix.h"
#include "d3d11/d3d11_device_state.h"
#include "d3d11/d3d11_draw.h"
#include "d3d11/d3d11_interface.h"
#include "d3d11/d3d11_texture.h"
#include "filter/mask.h"
#include "graphics/graphics.h"
#include "graphics/graphics_hardware.h"
#include "model/model.h"
#include "system/system_fatal.h"

// MASK_D3D11 holds the mask screen texture with its views, an R8 image texture that mirrors
// MASK.ValueBuffer, the previous screen surfaces kept across a resize, and the real target
// remembered between the begin and end of an area. Surfaces are built at power-of-two sizes. A
// resize has to run Mask_D3D11_StartResize, Mask_D3D11_CreateScreenSurfaces and
// Mask_D3D11_FinishResize in that order, since the last one copies the old screen into the new one
// before freeing it. Mask_D3D11_BeginDrawArea and Mask_D3D11_EndDrawArea come in pairs around each
// masked draw, because end writes to the target that begin stored.
MASK_D3D11_STATE MASK_D3D11;

namespace {

// Smallest power of two not below size; for example 800 gives 1024, 512 gives 512, and 0 or 1 give
// 1.
UINT PowerOfTwoAtLeast(int size) {
    UINT t = 1;
    while (t < (UINT)size)
        t <<= 1;
    return t;
}

// The real draw target: its texture and view as the back end chose them, and
// where the draw target's pixel (0, 0) lies in the texture (a graph derived
// from a larger one shares its texture).
struct RealTarget {
    ID3D11Texture2D *Texture = nullptr;
    ID3D11RenderTargetView *RTV = nullptr;
    int OriginX = 0, OriginY = 0;
};

// The origin comes from the first draw tile of screen 0's graph. With no graph or no tile it stays
// at (0, 0).
RealTarget FindRealTarget(void) {
    RealTarget t;
    Graphics_D3D11_GetDrawTarget(&t.Texture, &t.RTV);
    if (GRAPH_HANDLE_DATA *graph = Graphics_GetGraphData(GRAPHICS.TargetScreen[0], 0)) {
        if (graph->DrawTileNum > 0) {
            t.OriginX = graph->DrawTile[0].TextureX;
            t.OriginY = graph->DrawTile[0].TextureY;
        }
    }
    return t;
}

// The view to read the target through; one made for this use when the target
// has none (then *made is set and the caller releases it).
ID3D11ShaderResourceView *ReadViewOf(ID3D11Texture2D *texture, bool *made) {
    *made = false;
    // Reuse comes first: the sub back buffer's view, then the view of the target graph's first
    // tile when it wraps this very texture. A new view is made only when neither applies.
    if (texture == D3D11_SUB_BACK.Texture && D3D11_SUB_BACK.SRV) return D3D11_SUB_BACK.SRV;
    if (GRAPH_HANDLE_DATA *graph = Graphics_GetGraphData(GRAPHICS.TargetScreen[0], 0)) {
        if (graph->DrawTileNum > 0 && graph->DrawTile[0].Tile) {
            const D3D11_GRAPH_TEXTURE *r = graph->DrawTile[0].Tile->Texture.D3D11;
            if (r && r->Texture == texture && r->SRV) return r->SRV;
        }
    }
    ID3D11ShaderResourceView *view = nullptr;
    // A null description views the whole texture. On failure null comes back with *made still
    // false, so the caller has nothing to release.
    if (D3D11Device_CreateShaderResourceView(texture, nullptr, &view) != S_OK) return nullptr;
    *made = true;
    return view;
}

// Shifts a rectangle by (x, y); for example {10, 20, 110, 70} shifted by (256, 0) gives {266, 20,
// 366, 70}.
RECT Offset(const RECT &r, int x, int y) {
    return RECT{r.left + x, r.top + y, r.right + x, r.bottom + y};
}

// Releases through the counting wrapper only when set, and nulls the field either way, so repeated
// calls release nothing twice and later null checks see it gone.
template <typename T> void ReleaseInto(T **object, ULONG (*release)(T *)) {
    if (*object) release(*object);
    *object = nullptr;
}

// Render target 0 and the viewport after the mask was switched on or off.
void BindTargetAndArea(void) {
    ID3D11Texture2D *texture;
    ID3D11RenderTargetView *view;
    Graphics_D3D11_GetDrawTarget(&texture, &view);
    // While redirected, drawing goes to the mask screen instead of the real target.
    if (Mask_D3D11_IsRedirected()) {
        texture = MASK_D3D11.ScreenTexture;
        view = MASK_D3D11.ScreenRTV;
    }
    // The target is bound only when both texture and view exist; otherwise slot 0 keeps its old
    // binding.
    if (texture && view) Graphics_D3D11_DeviceState_SetRenderTarget(texture, view, 0);
    Graphics_SetupDepthStencilSurface();
    const RECT &a = GRAPHICS.DrawArea;
    // The area is reapplied with ForceFlag raised because the bound target changed while the
    // area's values did not. The flag is dropped right after so other calls are not affected.
    D3D11_STATE.ForceFlag = 1;
    Graphics_D3D11_ApplyDrawArea(a.left, a.top, a.right, a.bottom);
    D3D11_STATE.ForceFlag = 0;
}

} // namespace

int Mask_D3D11_IsRedirected(void) {
    // Between Mask_D3D11_StartResize and Mask_D3D11_CreateScreenSurfaces the screen pointers are
    // null, so drawing then goes to the real target even with the mask on.
    return MASK.ActiveFlag && MASK_D3D11.ScreenTexture && MASK_D3D11.ScreenRTV;
}

int Mask_D3D11_StartResize(void) {
    MASK_D3D11_STATE &s = MASK_D3D11;
    // The old screen is kept, not released, so Mask_D3D11_FinishResize can copy its pixels and
    // move any render-target binding that still points at it.
    s.OldScreenTexture = s.ScreenTexture;
    s.OldScreenSRV = s.ScreenSRV;
    s.OldScreenRTV = s.ScreenRTV;
    s.ScreenTexture = nullptr;
    s.ScreenSRV = nullptr;
    s.ScreenRTV = nullptr;
    // The new image texture is filled from the grown value buffer.
    ReleaseInto(&s.ImageSRV, D3D11ShaderResourceView_Release);
    ReleaseInto(&s.ImageTexture, D3D11Texture2D_Release);
    return 0;
}

int Mask_D3D11_CreateScreenSurfaces(int width, int height) {
    MASK_D3D11_STATE &s = MASK_D3D11;
    // Both textures share these sizes; an 800 by 600 screen gets 1024 by 1024 textures.
    const UINT tw = PowerOfTwoAtLeast(width), th = PowerOfTwoAtLeast(height);
    // Each surface is made only while its pointer is null, so calling again without a release or
    // resize creates nothing.
    if (!s.ImageTexture) {
        D3D11_TEXTURE2D_DESC d = {
            tw, th, 1, 1, DXGI_FORMAT_R8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE,
            0,  0};
        if (D3D11Device_CreateTexture2D_ASync(&d, nullptr, &s.ImageTexture, 0) < 0)
            System_FatalErrorUTF16(u"マスクイメージ用テクスチャの作成に失敗しました");
        D3D11_SHADER_RESOURCE_VIEW_DESC v = {};
        v.Format = d.Format;
        v.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
        v.Texture2D.MostDetailedMip = 0;
        v.Texture2D.MipLevels = 1;
        if (D3D11Device_CreateShaderResourceView_ASync(s.ImageTexture, &v, &s.ImageSRV, 0) < 0)
            System_FatalErrorUTF16(u"マスクイメージテクスチャ用シェーダーリソースビューの作成に失敗しました");
        // Only ScreenWidth by ScreenHeight of the larger power-of-two texture is written, one byte
        // per texel, with rows ValueBufferPitch bytes apart.
        if (MASK.ValueBuffer) {
            const D3D11_BOX box = {0, 0, 0, (UINT)MASK.ScreenWidth, (UINT)MASK.ScreenHeight, 1};
            D3D11DeviceContext_UpdateSubresource_ASync(s.ImageTexture, 0, &box, MASK.ValueBuffer,
                                                       (UINT)MASK.ValueBufferPitch, 0, 0);
        }
    }
    if (!s.ScreenTexture) {
        D3D11_TEXTURE2D_DESC d = {tw,
                                  th,
                                  1,
                                  1,
                                  DXGI_FORMAT_R8G8B8A8_UNORM,
                                  {1, 0},
                                  D3D11_USAGE_DEFAULT,
                                  D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET,
                                  0,
                                  0};
        // Unlike the other failures here, which stop the program, this one logs and returns -1.
        // ScreenTexture is reset to null so redirection stays off.
        if (D3D11Device_CreateTexture2D_ASync(&d, nullptr, &s.ScreenTexture, 0) < 0) {
            s.ScreenTexture = nullptr;
            Log_WriteUTF16(u"マスク用スクリーンテクスチャの作成に失敗しました\n");
            return -1;
        }
        D3D11_SHADER_RESOURCE_VIEW_DESC v = {};
        v.Format = d.Format;
        v.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
        v.Texture2D.MostDetailedMip = 0;
        v.Texture2D.MipLevels = 1;
        if (D3D11Device_CreateShaderResourceView_ASync(s.ScreenTexture, &v, &s.ScreenSRV, 0) < 0)
            System_FatalErrorUTF16(
                u"マスクスクリーンテクスチャ用シェーダーリソースビューの作成に失敗しました");
        D3D11_RENDER_TARGET_VIEW_DESC r = {};
        r.Format = d.Format;
        r.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
        r.Texture2D.MipSlice = 0;
        if (D3D11Device_CreateRenderTargetView_ASync(s.ScreenTexture, &r, &s.ScreenRTV, 0) < 0)
            System_FatalErrorUTF16(
                u"マスクスクリーンテクスチャ用レンダーターゲットビューの作成に失敗しました");
    }
    return 0;
}

int Mask_D3D11_FinishResize(int oldWidth, int oldHeight) {
    MASK_D3D11_STATE &s = MASK_D3D11;
    // Writes the oldWidth by oldHeight part of the value buffer into the image texture.
    if (s.ImageTexture && MASK.ValueBuffer) {
        const D3D11_BOX box = {0, 0, 0, (UINT)oldWidth, (UINT)oldHeight, 1};
        D3D11DeviceContext_UpdateSubresource_ASync(s.ImageTexture, 0, &box, MASK.ValueBuffer,
                                                   (UINT)MASK.ValueBufferPitch, 0, 0);
    }
    const RECT r = {0, 0, oldWidth, oldHeight};
    // Source and destination rectangles are the same, so the old contents keep their place at the
    // top left without scaling.
    if (s.OldScreenTexture && s.OldScreenSRV && s.ScreenTexture)
        Graphics_D3D11_StretchRect(s.OldScreenTexture, s.OldScreenSRV, &r, s.ScreenTexture, s.ScreenRTV, &r,
                                   0, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
    // Every slot still bound to the old screen is rebound to the new one before the old objects
    // are released below.
    for (int slot = 0; slot < D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT; slot++)
        if (s.OldScreenTexture && D3D11_STATE.RenderTarget[slot].Texture == s.OldScreenTexture)
            Graphics_D3D11_DeviceState_SetRenderTarget(s.ScreenTexture, s.ScreenRTV, slot);
    // Views are released before the texture they view.
    ReleaseInto(&s.OldScreenRTV, D3D11RenderTargetView_Release);
    ReleaseInto(&s.OldScreenSRV, D3D11ShaderResourceView_Release);
    ReleaseInto(&s.OldScreenTexture, D3D11Texture2D_Release);
    return 0;
}

int Mask_D3D11_BeginDrawArea(const RECT *rect) {
    MASK_D3D11_STATE &s = MASK_D3D11;
    if (!MASK.ActiveFlag || !s.ScreenTexture) return 0;
    const RealTarget t = FindRealTarget();
    // The target is stored before the empty-rectangle check, so Mask_D3D11_EndDrawArea writes to
    // the target found here even when begin copied nothing.
    s.TargetTexture = t.Texture;
    s.TargetRTV = t.RTV;
    if (!t.Texture || rect->left >= rect->right || rect->top >= rect->bottom) return 0;
    bool made;
    ID3D11ShaderResourceView *view = ReadViewOf(t.Texture, &made);
    if (!view) return 0;
    // rect is in draw-target coordinates: the real texture is read at rect plus origin, and the
    // mask screen is written at rect itself. For example, rect {0, 0, 64, 64} with origin (256, 0)
    // reads {256, 0, 320, 64}.
    const RECT from = Offset(*rect, t.OriginX, t.OriginY);
    Graphics_D3D11_StretchRect(t.Texture, view, &from, s.ScreenTexture, s.ScreenRTV, rect, 0, 0, nullptr,
                               nullptr, nullptr, nullptr, nullptr);
    // Only a view made by ReadViewOf is released; reused views belong to their owners.
    if (made) D3D11ShaderResourceView_Release(view);
    return 0;
}

int Mask_D3D11_EndDrawArea(const RECT *rect) {
    MASK_D3D11_STATE &s = MASK_D3D11;
    if (!MASK.ActiveFlag || !s.ScreenTexture) return 0;
    // Needs the target stored by Mask_D3D11_BeginDrawArea; without it nothing is written back.
    if (!s.TargetTexture || !s.TargetRTV) return 0;
    const D3D11_GRAPH_TEXTURE *valueGraph = nullptr;
    if (MASK.ValueGraphHandle != 0) {
        GRAPH_HANDLE_DATA *graph = Graphics_GetGraphData(MASK.ValueGraphHandle, 0);
        if (graph && graph->DrawTileNum > 0 && graph->DrawTile[0].Tile)
            valueGraph = graph->DrawTile[0].Tile->Texture.D3D11;
        if (!valueGraph || !valueGraph->Texture || !valueGraph->SRV) {
            // The value graph is gone: the mask values serve again.
            MASK.ValueGraphHandle = 0;
            valueGraph = nullptr;
        }
    }
    ID3D11PixelShader *shader;
    ID3D11Texture2D *second;
    ID3D11ShaderResourceView *secondView;
    int blend;
    // Only the low two bits pick the channel, so 5 selects channel 1.
    const int channel = MASK.ValueGraphChannel & 3;
    if (valueGraph) {
        shader =
            MASK.ReverseFlag ? D3D11_SHADERS.MaskChannelReverse[channel] : D3D11_SHADERS.MaskChannel[channel];
        second = valueGraph->Texture;
        secondView = valueGraph->SRV;
        blend = 1;
    } else {
        shader = MASK.ReverseFlag ? D3D11_SHADERS.MaskReverse : D3D11_SHADERS.Mask;
        second = s.ImageTexture;
        secondView = s.ImageSRV;
        blend = 0;
    }
    // When a shader or texture is missing, the drawing stays in the mask screen and the real
    // target is left without it.
    if (!shader || !second || !secondView) return 0;
    // The origin is looked up again here instead of being stored at begin.
    const RealTarget t = FindRealTarget();
    const RECT to = Offset(*rect, t.OriginX, t.OriginY);
    // The reverse of the copy at begin: the mask screen is read at rect and the real target
    // written at rect shifted by its origin.
    Graphics_D3D11_StretchRect(s.ScreenTexture, s.ScreenSRV, rect, s.TargetTexture, s.TargetRTV, &to, 0,
                               blend, nullptr, shader, second, secondView, rect);
    return 0;
}

int Mask_D3D11_ReleaseScreenSurfaces(void) {
    MASK_D3D11_STATE &s = MASK_D3D11;
    ReleaseInto(&s.ScreenRTV, D3D11RenderTargetView_Release);
    ReleaseInto(&s.ScreenSRV, D3D11ShaderResourceView_Release);
    ReleaseInto(&s.ScreenTexture, D3D11Texture2D_Release);
    ReleaseInto(&s.ImageSRV, D3D11ShaderResourceView_Release);
    ReleaseInto(&s.ImageTexture, D3D11Texture2D_Release);
    // With the stored target cleared, a later Mask_D3D11_EndDrawArea returns early until the next
    // begin.
    s.TargetTexture = nullptr;
    s.TargetRTV = nullptr;
    return 0;
}

int Mask_D3D11_ApplyUseFlag(void) {
    if (!D3D11.Device) return 0;
    // Pending batched vertices and deferred model draws are flushed first, so they land on the
    // target bound when they were queued rather than on the one switched to.
    Graphics_Hardware_FlushVertexBatch(0);
    MDL_FlushDeferredModelDraw();
    BindTargetAndArea();
    return 0;
}

int Mask_D3D11_UpdateMaskImageTexture(const RECT *rect) {
    MASK_D3D11_STATE &s = MASK_D3D11;
    if (!s.ImageTexture || !MASK.ValueBuffer) return 0;
    // The dispatcher has clipped the rectangle to the mask screen and drawn the
    // pending batch.
    const RECT r = *rect;
    // The box uses r in mask-screen coordinates, and first points at r's top-left byte in the
    // value buffer. For example, r {16, 8, 48, 24} with a pitch of 1024 starts at byte 8 × 1024 +
    // 16 = 8208.
    const D3D11_BOX box = {(UINT)r.left, (UINT)r.top, 0, (UINT)r.right, (UINT)r.bottom, 1};
    const uint8_t *first = MASK.ValueBuffer + (size_t)r.top * MASK.ValueBufferPitch + r.left;
    D3D11DeviceContext_UpdateSubresource_ASync(s.ImageTexture, 0, &box, first, (UINT)MASK.ValueBufferPitch, 0,
                                               0);
    return 0;
}
