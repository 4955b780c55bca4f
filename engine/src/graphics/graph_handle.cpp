// Graph handles: validation, the handle type's callbacks, the draw tiles of a
// texture-backed graph and the small per-graph queries and setters.
#include "core/log.h"
#include "core/memory.h"
#include "window/window.h"
#include "graphics/graphics.h"

#include <cstring>

namespace {

// The original image is shared and reference counted. A graph without a texture first drops its
// own sub-image. The texture or software image and the block itself are freed only when the last
// reference goes, and the graph's pointer is cleared either way.
void ReleaseOrigImage(GRAPH_HANDLE_DATA *graph) {
    GRAPH_ORIG_IMAGE *orig = graph->OrigImage;
    if (!orig) return;
    if (!orig->FormatDesc.TextureFlag) MemImg_Release(&graph->SoftImage);
    if (--orig->RefCount <= 0) {
        if (orig->FormatDesc.TextureFlag)
            Graphics_Hardware_GraphTexture_Release(orig);
        else
            MemImg_Release(&orig->SoftImage);
        DR_FREE(orig);
    }
    graph->OrigImage = nullptr;
}

} // namespace

// A handle is valid only if its type bits match the graph type, its index is below MaxNum, its
// slot is filled and its check number matches. With allowLoading 0, a graph whose asynchronous
// load is still running is also rejected.
GRAPH_HANDLE_DATA *Graphics_GetGraphData(int handle, int allowLoading) {
    const HANDLE_TYPE_RECORD &type = HandleManageArray[DR_HANDLE_TYPE_GRAPH];
    if (!type.InitializeFlag || handle < 0) return nullptr;
    if ((handle & DR_HANDLE_TYPEBITS_MASK) != type.HandleTypeMask) return nullptr;
    int index = handle & DR_HANDLE_INDEXBITS_MASK;
    if (index >= type.MaxNum) return nullptr;
    HANDLE_HEADER *header = type.Handle[index];
    if (!header || (header->CheckNumber << DR_HANDLE_CHECK_SHIFT) != (handle & DR_HANDLE_CHECKBITS_MASK))
        return nullptr;
    if (!allowLoading && header->ASyncLoadCount != 0) return nullptr;
    return reinterpret_cast<GRAPH_HANDLE_DATA *>(header);
}

int Graphics_GraphHandle_Init(HANDLE_HEADER *header) {
    reinterpret_cast<GRAPH_HANDLE_DATA *>(header)->MovieHandle = -1;
    return 0;
}

int Graphics_GraphHandle_Delete(HANDLE_HEADER *header) {
    GRAPH_HANDLE_DATA *graph = reinterpret_cast<GRAPH_HANDLE_DATA *>(header);
    int handle = header->Handle;
    if (graph->MovieHandle != -1) Handle_Delete(graph->MovieHandle);
    // At least slot 0 is always checked, and the count is clamped to the array size. Slot 0 falls
    // back to the front screen. Other slots are cleared only when the hardware render target is
    // actually unset.
    int targets = GRAPHICS.RenderTargetNum > 0 ? GRAPHICS.RenderTargetNum : 1;
    if (targets > GRAPHICS_MAX_RENDER_TARGETS) targets = GRAPHICS_MAX_RENDER_TARGETS;
    for (int i = 0; i < targets; i++) {
        if (GRAPHICS.TargetScreen[i] != handle) continue;
        if (i == 0) {
            SetDrawScreen(DR_SCREEN_FRONT);
        } else if (GRAPHICS.HardwareInUse && Graphics_Hardware_SetRenderTarget(i, -1, 0) == 0) {
            GRAPHICS.TargetScreen[i] = -1;
            GRAPHICS.TargetScreenSurface[i] = 0;
            Graphics_Hardware_UpdateDrawTargetAlphaFlag();
        }
    }
    // -2 is what the z-buffer setting becomes when the deleted graph was the z-buffer and the
    // hardware check on -2 returns 0.
    if (GRAPHICS.ZBufferGraph == handle && GRAPHICS.Initialized) {
        Window_WaitUntilActive();
        if (Graphics_Hardware_CheckZBufferGraph(-2) == 0) {
            GRAPHICS.ZBufferGraph = -2;
            Graphics_Hardware_SetupDepthStencil();
        }
    }
    if (GRAPHICS.BlendGraph == handle) {
        GRAPHICS.BlendGraph = -1;
        GRAPHICS.SoftBlendImage = nullptr;
    }
    ReleaseOrigImage(graph);
    for (void *&block : graph->WorkBlock) {
        if (block) DR_FREE(block);
        block = nullptr;
    }
    Graphics_ReleaseRestoreInfo(&graph->RestoreInfo);
    // Lets the owner of a flag set through SetGraphDeletedFlagPointer see that the graph is gone.
    if (graph->DeletedFlagPointer) *graph->DeletedFlagPointer = 1;
    return 0;
}

int Graphics_IsGraphKeptOnDeleteAll(HANDLE_HEADER *header) {
    return reinterpret_cast<GRAPH_HANDLE_DATA *>(header)->KeepOnDeleteAll;
}

int Graphics_SetupDrawTiles(GRAPH_HANDLE_DATA *graph) {
    GRAPH_ORIG_IMAGE *orig = graph->OrigImage;
    if (!orig->FormatDesc.TextureFlag) {
        MemImg_Release(&graph->SoftImage);
        MemImg_DeriveSubImage(&graph->SoftImage, &orig->SoftImage, graph->OrigX, graph->OrigY, graph->Width,
                              graph->Height);
        return MemImg_IsInitialized(&graph->SoftImage) ? 0 : -1;
    }
    const int gx = graph->OrigX, gy = graph->OrigY, gw = graph->Width, gh = graph->Height;
    // Tile edges are exclusive. A tile that only touches the graph's border does not overlap it
    // and gets no draw tile.
    auto overlaps = [&](const GRAPH_ORIG_TILE &t) {
        return t.X < gx + gw && gx < t.X + t.UsedWidth && t.Y < gy + gh && gy < t.Y + t.UsedHeight;
    };
    int count = 0;
    for (int i = 0; i < orig->TileNum; i++)
        if (overlaps(orig->Tiles[i])) count++;
    if (count == 0) {
        Log_WriteUTF16(u"テクスチャ描画情報の作成に失敗しました\n");
        return -1;
    }
    // More tiles than the inline array holds need a larger handle block. After the resize the
    // graph is looked up again by handle, and every later write goes through the pointer returned
    // by that lookup.
    if (count > GRAPH_INLINE_DRAW_TILES) {
        int handle = graph->HandleInfo.Handle;
        int size =
            (int)(sizeof(GRAPH_HANDLE_DATA) + sizeof(GRAPH_DRAW_TILE) * (count - GRAPH_INLINE_DRAW_TILES));
        if (Handle_ResizeData(handle, size) != 0) {
            Log_WriteUTF16(u"画像描画情報格納用メモリの確保に失敗しました\n");
            return -1;
        }
        graph = Graphics_GetGraphData(handle, 1);
        if (!graph) return -1;
    }
    const float w = (float)gw, h = (float)gh;
    int n = 0;
    for (int i = 0; i < orig->TileNum; i++) {
        GRAPH_ORIG_TILE &t = orig->Tiles[i];
        if (!overlaps(t)) continue;
        GRAPH_DRAW_TILE &d = graph->DrawTile[n++];
        // Draw positions are relative to the graph, and texture positions are relative to the
        // tile. Width and height are the overlap clipped to both rectangles.
        d.X = t.X > gx ? t.X - gx : 0;
        d.Y = t.Y > gy ? t.Y - gy : 0;
        d.TextureX = gx > t.X ? gx - t.X : 0;
        d.TextureY = gy > t.Y ? gy - t.Y : 0;
        int right = t.X + t.UsedWidth < gx + gw ? t.X + t.UsedWidth : gx + gw;
        int bottom = t.Y + t.UsedHeight < gy + gh ? t.Y + t.UsedHeight : gy + gh;
        d.Width = right - (gx + d.X);
        d.Height = bottom - (gy + d.Y);
        const float x[2] = {(float)d.X, (float)(d.X + d.Width)};
        const float y[2] = {(float)d.Y, (float)(d.Y + d.Height)};
        const float u[2] = {(float)d.TextureX / t.TextureWidth,
                            (float)(d.TextureX + d.Width) / t.TextureWidth};
        const float v[2] = {(float)d.TextureY / t.TextureHeight,
                            (float)(d.TextureY + d.Height) / t.TextureHeight};
        for (int c = 0; c < 4; c++) {
            int cx = c & 1, cy = c >> 1;
            d.Vertex[c][0] = x[cx];
            d.Vertex[c][1] = y[cy];
            d.Vertex[c][2] = u[cx];
            d.Vertex[c][3] = v[cy];
            // Marks corners on or above the line from the graph's bottom-left corner to its
            // top-right corner. With w = h = 100, corner (0,0) gives 0 <= 100, so the flag is 1;
            // corner (100,100) gives 100 <= 0, so the flag is 0.
            d.VertexFlag[c] = y[cy] <= h - x[cx] * (h / w) ? 1 : 0;
        }
        d.Tile = &t;
    }
    graph->DrawTileNum = n;
    return 0;
}

int IsValidGraphHandle(int graph) {
    return Graphics_GetGraphData(graph, 0) ? 1 : 0;
}

int SetGraphDeletedFlagPointer(int graph, int *flag) {
    GRAPH_HANDLE_DATA *data = Graphics_GetGraphData(graph, 0);
    if (!data) return -1;
    data->DeletedFlagPointer = flag;
    // The flag is reset to 0 when it is registered, so a later 1 can only come from deletion.
    if (flag) *flag = 0;
    return 0;
}

int SetGraphNonRestorableFlag(int graph, int flag) {
    GRAPH_HANDLE_DATA *data = Graphics_GetGraphData(graph, 1);
    if (!data) return -1;
    data->NotRestorableFlag = flag != 0 ? 1 : 0;
    return 0;
}

int Graphics_IsMultiSampleGraph(int handle) {
    GRAPH_HANDLE_DATA *data = Graphics_GetGraphData(handle, 0);
    return data && Graphics_IsTextureGraph(data) && data->OrigImage->FormatDesc.MSSamples != 0 ? 1 : 0;
}

int GetGraphSize(int graph, int *width, int *height) {
    int w, h;
    // The two screen constants report the screen size. Other handles are tried as a graph, with
    // loading allowed, and then as a shadow map.
    if (graph == DR_SCREEN_BACK || graph == DR_SCREEN_FRONT) {
        w = GRAPHICS.ScreenWidth;
        h = GRAPHICS.ScreenHeight;
    } else if (GRAPH_HANDLE_DATA *data = Graphics_GetGraphData(graph, 1)) {
        w = data->Width;
        h = data->Height;
    } else if (SHADOWMAP_HANDLE_DATA *map = Graphics_GetShadowMapData(graph, 1)) {
        w = map->Width;
        h = map->Height;
    } else {
        return -1;
    }
    if (width) *width = w;
    if (height) *height = h;
    return 0;
}

int GetGraphTextureSize(int graph, int *width, int *height) {
    int w, h;
    if (GRAPH_HANDLE_DATA *data = Graphics_GetGraphData(graph, 0)) {
        // Texture graphs report the texture size of their first tile. Other graphs report their
        // own size, and loading graphs are rejected.
        if (Graphics_IsTextureGraph(data) && data->OrigImage->TileNum > 0) {
            w = data->OrigImage->Tiles[0].TextureWidth;
            h = data->OrigImage->Tiles[0].TextureHeight;
        } else {
            w = data->Width;
            h = data->Height;
        }
    } else if (SHADOWMAP_HANDLE_DATA *map = Graphics_GetShadowMapData(graph, 0)) {
        w = map->Width;
        h = map->Height;
    } else {
        return -1;
    }
    if (width) *width = w;
    if (height) *height = h;
    return 0;
}

int DeleteGraph(int graph) {
    // A loading graph may be deleted: the handle manager cancels its load.
    if (!Graphics_GetGraphData(graph, 1)) return -1;
    return Handle_Delete(graph);
}

// Graphics_IsGraphKeptOnDeleteAll is passed to Handle_DeleteAll; it returns each graph's
// KeepOnDeleteAll value.
int InitGraph(void) {
    return Handle_DeleteAll(DR_HANDLE_TYPE_GRAPH, Graphics_IsGraphKeptOnDeleteAll);
}
