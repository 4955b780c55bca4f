#include "filter/graph_filter.h"

#include "graphics/graphics.h"
#include "image/baseimage.h"

#include <cstring>
#include <vector>

namespace {

struct FILTER_SCRATCH {
    std::vector<uint8_t> Block[FILTER_SCRATCH_NUM];
};
FILTER_SCRATCH SCRATCH;

// What a slot may keep between requests.
constexpr size_t kScratchKeep = (size_t)16 << 20;

void Release(BASEIMAGE *image, int *borrowed) {
    if (image->GraphData && !*borrowed) ReleaseBaseImage(image);
    image->GraphData = nullptr;
    *borrowed = 0;
}

void Release(BASEIMAGE *image) {
    int owned = 0;
    Release(image, &owned);
}

// An ARGB8 image over a scratch slot, cleared when asked; its pixels are
// borrowed.
int ScratchImage(int slot, int width, int height, bool clear, BASEIMAGE *image) {
    std::memset(image, 0, sizeof *image);
    const size_t pitch = (size_t)width * 4;
    uint8_t *pixels = GraphFilter_Scratch(slot, pitch * height);
    if (!pixels) return -1;
    CreateARGB8ColorData(&image->ColorData);
    image->Width = width, image->Height = height, image->Pitch = (int)pitch;
    image->GraphData = pixels;
    image->MipMapCount = 0, image->GraphDataCount = 0;
    if (clear) std::memset(pixels, 0, pitch * height);
    return 0;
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

// Reads the rectangle of the graph into *image, made beforehand at its size
// (cleared where tiles might leave pixels out).
int ReadInto(GRAPH_HANDLE_DATA *data, const RECT &r, BASEIMAGE *image) {
    Graphics_FlushPendingDraw();
    if (!Graphics_IsTextureGraph(data) || data->DrawTileNum <= 1) {
        // One piece: the lock reads the graph at its place, also a graph
        // derived from a part of another.
        return CopyLocked(r, 0, 0, data, -1, image) ? 0 : -1;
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
        if (!CopyLocked(area, gx - r.left, gy - r.top, data, tileIndex, image)) return -1;
    }
    return 0;
}

bool WholeRead(const GRAPH_HANDLE_DATA *data) {
    return !Graphics_IsTextureGraph(data) || data->DrawTileNum <= 1;
}

// On the software renderer a graph kept as ARGB8 is read where it lies,
// without a copy; false for every other graph.
bool ViewInPlace(int graph, const RECT &r, BASEIMAGE *image) {
    if (GRAPHICS.HardwareInUse) return false;
    GRAPH_HANDLE_DATA *data = Graphics_GetGraphData(graph, 0);
    if (!data || !WholeRead(data)) return false;
    Graphics_FlushPendingDraw();
    BASEIMAGE locked;
    std::memset(&locked, 0, sizeof locked);
    if (Graphics_Screen_LockDrawScreen(&r, &locked, graph, 0, 1, 0) != 0) return false;
    const bool ok = locked.GraphData && ColorData_IsARGB8(&locked.ColorData) &&
                    locked.Width == r.right - r.left && locked.Height == r.bottom - r.top;
    if (ok) *image = locked;
    // The software lock hands out the graph's own memory, which stays.
    Graphics_Screen_UnlockDrawScreen();
    return ok;
}

// The request's read of a graph's rectangle: in place where it can be, else
// a copy into the slot's kept memory.
int ReadWork(int graph, const RECT &r, int slot, BASEIMAGE *image, int *borrowed) {
    *borrowed = 1;
    if (ViewInPlace(graph, r, image)) return 0;
    GRAPH_HANDLE_DATA *data = Graphics_GetGraphData(graph, 0);
    if (!data) return -1;
    if (ScratchImage(slot, r.right - r.left, r.bottom - r.top, !WholeRead(data), image) != 0) return -1;
    return ReadInto(data, r, image);
}

} // namespace

uint8_t *GraphFilter_Scratch(int slot, size_t bytes) {
    std::vector<uint8_t> &block = SCRATCH.Block[slot];
    if (block.size() < bytes) {
        try {
            block.clear();
            block.shrink_to_fit();
            block.resize(bytes);
        } catch (const std::bad_alloc &) {
            return nullptr;
        }
    }
    return block.data();
}

void GraphFilter_TrimScratch(void) {
    for (std::vector<uint8_t> &block : SCRATCH.Block)
        if (block.size() > kScratchKeep) std::vector<uint8_t>().swap(block);
}

int GraphFilter_Soft_ReadGraphRect(int graph, BASEIMAGE *image, const RECT *rect) {
    GRAPH_HANDLE_DATA *data = Graphics_GetGraphData(graph, 0);
    if (!data || !image) return -1;
    const RECT r = rect ? *rect : RECT{0, 0, data->Width, data->Height};
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0) return -1;
    if (CreateCleared(w, h, image) != 0) return -1;
    if (ReadInto(data, r, image) != 0) return Release(image), -1;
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
    request->SourceBorrowed = request->BlendBorrowed = request->DestBorrowed = 0;
    const RECT source{request->SourceX1, request->SourceY1, request->SourceX2, request->SourceY2};
    // An in-place down-scale clears its source before it reads it: that
    // source must be a copy.
    const bool clearsSource =
        request->ClearSourceAfterFirstPass && request->CallerSource == request->CallerDest;
    bool ok;
    if (clearsSource) {
        ok = GraphFilter_Soft_ReadGraphRect(request->SourceHandle, &request->SourceImage, &source) == 0;
    } else {
        ok = ReadWork(request->SourceHandle, source, FILTER_SCRATCH_SOURCE, &request->SourceImage,
                      &request->SourceBorrowed) == 0;
    }
    if (ok && request->IsBlend) {
        GRAPH_HANDLE_DATA *blend = Graphics_GetGraphData(request->BlendHandle, 0);
        // The blend graph must cover the rectangle: pixels it lacks would be
        // made up.
        ok = blend && blend->Width >= source.right && blend->Height >= source.bottom &&
             ReadWork(request->BlendHandle, source, FILTER_SCRATCH_BLEND, &request->BlendImage,
                      &request->BlendBorrowed) == 0;
    }
    if (ok) {
        if (width <= 0 || height <= 0) {
            ok = false;
        } else if (newDest) {
            ok = ScratchImage(FILTER_SCRATCH_DEST, width, height, newDest == 1, &request->DestImage) == 0;
            request->DestBorrowed = 1;
        } else {
            const RECT dest{request->DestX, request->DestY, request->DestX + width, request->DestY + height};
            GRAPH_HANDLE_DATA *data = Graphics_GetGraphData(request->DestHandle, 0);
            request->DestBorrowed = 1;
            ok = data &&
                 ScratchImage(FILTER_SCRATCH_DEST, width, height, !WholeRead(data), &request->DestImage) ==
                     0 &&
                 ReadInto(data, dest, &request->DestImage) == 0;
        }
    }
    if (!ok) {
        GraphFilter_Soft_DropWork(request);
        return -1;
    }
    return 0;
}

void GraphFilter_Soft_DropWork(FILTER_REQUEST *request) {
    Release(&request->SourceImage, &request->SourceBorrowed);
    Release(&request->BlendImage, &request->BlendBorrowed);
    Release(&request->DestImage, &request->DestBorrowed);
}

int GraphFilter_Soft_EndWork(FILTER_REQUEST *request) {
    Release(&request->SourceImage, &request->SourceBorrowed);
    Release(&request->BlendImage, &request->BlendBorrowed);
    int result = 0;
    if (request->DestImage.GraphData) {
        const RECT all{0, 0, request->WorkWidth, request->WorkHeight};
        result = Graphics_Image_BltBaseImageToGraph(&all, request->DestX, request->DestY, request->DestHandle,
                                                    &request->DestImage, nullptr, 0, 0, 0, nullptr);
        Release(&request->DestImage, &request->DestBorrowed);
    }
    return result < 0 ? -1 : 0;
}
