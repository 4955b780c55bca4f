#include "filter/graph_filter.h"

#include "graphics/graphics.h"

#include <cstring>

namespace {

void Release(BASEIMAGE *image) {
    if (image->GraphData) ReleaseBaseImage(image);
    image->GraphData = nullptr;
}

// A zero-filled ARGB8 image: a routine that leaves pixels unwritten hands
// back zeros, never old heap contents.
int CreateCleared(int width, int height, BASEIMAGE *image) {
    std::memset(image, 0, sizeof *image);
    if (CreateARGB8BaseImage(width, height, image) != 0 || !image->GraphData) {
        image->GraphData = nullptr;
        return -1;
    }
    for (int y = 0; y < height; y++)
        std::memset((uint8_t *)image->GraphData + (size_t)y * image->Pitch, 0, (size_t)width * 4);
    return 0;
}

// Copies a locked area into the output at (x, y); false when the lock gave
// no pixels.
bool CopyLocked(const RECT &area, int x, int y, GRAPH_HANDLE_DATA *graph, int tileIndex, BASEIMAGE *out) {
    BASEIMAGE locked;
    std::memset(&locked, 0, sizeof locked);
    int result;
    if (!GRAPHICS.HardwareInUse || tileIndex < 0) {
        result = Graphics_Screen_LockDrawScreen(&area, &locked, graph->HandleInfo.Handle, 0, 1, 0);
    } else {
        result = Graphics_Hardware_LockDrawScreenBuffer(&area, &locked, graph->HandleInfo.Handle, graph, 0, 1,
                                                        tileIndex);
        if (result == 0) {
            GRAPHICS.DrawScreenLocked = 1;
            if (Graphics_Screen_ViewLockedGraph(graph, &locked) != 0) {
                Graphics_Screen_UnlockDrawScreen();
                return false;
            }
        }
    }
    if (result != 0) return false;
    const bool ok =
        locked.GraphData != nullptr &&
        BltBaseImage(0, 0, area.right - area.left, area.bottom - area.top, x, y, &locked, out) == 0;
    Graphics_Screen_UnlockDrawScreen();
    return ok;
}

} // namespace

int GraphFilter_Soft_ReadGraphRect(int graph, BASEIMAGE *image, const RECT *rect) {
    GRAPH_HANDLE_DATA *data = Graphics_GetGraphData(graph, 0);
    if (!data || !image) return -1;
    const RECT r = rect ? *rect : RECT{0, 0, data->Width, data->Height};
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0) return -1;
    if (CreateCleared(w, h, image) != 0) return -1;

    Graphics_FlushPendingDraw();
    if (!Graphics_IsTextureGraph(data) || data->DrawTileNum <= 1) {
        // One piece: the lock reads the graph at its place, also a graph
        // derived from a part of another.
        if (!CopyLocked(r, 0, 0, data, -1, image)) return Release(image), -1;
        return 0;
    }
    for (int i = 0; i < data->DrawTileNum; i++) {
        const GRAPH_DRAW_TILE &tile = data->DrawTile[i];
        int gx = tile.X, gy = tile.Y, tx = tile.TextureX, ty = tile.TextureY;
        int tx2 = tx + tile.Width, ty2 = ty + tile.Height;
        if (gx >= r.right || gx + tile.Width <= r.left || gy >= r.bottom || gy + tile.Height <= r.top)
            continue;
        if (gx < r.left) tx += r.left - gx, gx = r.left;
        if (tile.X + tile.Width > r.right) tx2 -= tile.X + tile.Width - r.right;
        if (gy < r.top) ty += r.top - gy, gy = r.top;
        if (tile.Y + tile.Height > r.bottom) ty2 -= tile.Y + tile.Height - r.bottom;
        const int tileIndex = (int)(tile.Tile - data->OrigImage->Tiles);
        // The device lock places the graph's first piece itself.
        RECT area{tx, ty, tx2, ty2};
        if (data->DrawTile[0].Tile == tile.Tile) {
            area.left -= data->DrawTile[0].TextureX, area.right -= data->DrawTile[0].TextureX;
            area.top -= data->DrawTile[0].TextureY, area.bottom -= data->DrawTile[0].TextureY;
        }
        if (!CopyLocked(area, gx - r.left, gy - r.top, data, tileIndex, image)) return Release(image), -1;
    }
    return 0;
}

int GraphFilter_Soft_BeginWork(FILTER_REQUEST *request, int newDest, int width, int height) {
    if (width < 0 || height < 0) {
        width = request->SourceX2 - request->SourceX1;
        height = request->SourceY2 - request->SourceY1;
    }
    request->WorkWidth = width;
    request->WorkHeight = height;
    request->SourceImage.GraphData = request->BlendImage.GraphData = request->DestImage.GraphData = nullptr;
    const RECT source{request->SourceX1, request->SourceY1, request->SourceX2, request->SourceY2};
    bool ok = GraphFilter_Soft_ReadGraphRect(request->SourceHandle, &request->SourceImage, &source) == 0;
    if (ok && request->IsBlend) {
        GRAPH_HANDLE_DATA *blend = Graphics_GetGraphData(request->BlendHandle, 0);
        // The blend graph must cover the rectangle: pixels it lacks would be
        // made up.
        ok = blend && blend->Width >= source.right && blend->Height >= source.bottom &&
             GraphFilter_Soft_ReadGraphRect(request->BlendHandle, &request->BlendImage, &source) == 0;
    }
    if (ok) {
        if (width <= 0 || height <= 0) {
            ok = false;
        } else if (newDest) {
            ok = CreateCleared(width, height, &request->DestImage) == 0;
        } else {
            const RECT dest{request->DestX, request->DestY, request->DestX + width, request->DestY + height};
            ok = GraphFilter_Soft_ReadGraphRect(request->DestHandle, &request->DestImage, &dest) == 0;
        }
    }
    if (!ok) {
        GraphFilter_Soft_DropWork(request);
        return -1;
    }
    return 0;
}

void GraphFilter_Soft_DropWork(FILTER_REQUEST *request) {
    Release(&request->SourceImage);
    Release(&request->BlendImage);
    Release(&request->DestImage);
}

int GraphFilter_Soft_EndWork(FILTER_REQUEST *request) {
    Release(&request->SourceImage);
    Release(&request->BlendImage);
    int result = 0;
    if (request->DestImage.GraphData) {
        const RECT all{0, 0, request->WorkWidth, request->WorkHeight};
        result = Graphics_Image_BltBaseImageToGraph(&all, request->DestX, request->DestY, request->DestHandle,
                                                    &request->DestImage, nullptr, 0, 0, 0, nullptr);
        Release(&request->DestImage);
    }
    return result < 0 ? -1 : 0;
}
