// The graphs' device objects across a re-creation of the device: released
// before it, made again after it, and the pixels of graphs that keep no
// source carried over while the old device can still be read.
#include "core/handle.h"
#include "core/memory.h"
#include "graphics/graphics.h"
#include "image/baseimage.h"

namespace {

struct GRAPH_PIXELS {
    GRAPH_ORIG_IMAGE *Orig;
    int Handle; // a graph that shows the image
    BASEIMAGE Image;
};

struct GRAPH_PIXEL_STORE {
    GRAPH_PIXELS *Items;
    int Num;
};
GRAPH_PIXEL_STORE KEPT;

template <class F> void ForEachTextureGraph(F f) {
    HANDLE_TYPE_RECORD &type = HandleManageArray[DR_HANDLE_TYPE_GRAPH];
    if (!type.InitializeFlag) return;
    for (int i = type.AreaMin; i <= type.AreaMax; i++) {
        GRAPH_HANDLE_DATA *g = reinterpret_cast<GRAPH_HANDLE_DATA *>(type.Handle[i]);
        if (g && g->OrigImage && g->OrigImage->FormatDesc.TextureFlag) f(g);
    }
}

bool Graphics_IsOrigKept(const GRAPH_ORIG_IMAGE *orig) {
    for (int k = 0; k < KEPT.Num; k++)
        if (KEPT.Items[k].Orig == orig) return true;
    return false;
}

} // namespace

int Graphics_KeepGraphPixels(void) {
    Graphics_DiscardKeptGraphPixels();
    HANDLE_TYPE_RECORD &type = HandleManageArray[DR_HANDLE_TYPE_GRAPH];
    if (!type.InitializeFlag || !GRAPHICS.HardwareInUse || type.Num <= 0) return 0;
    KEPT.Items = (GRAPH_PIXELS *)DR_CALLOC(sizeof(GRAPH_PIXELS) * (size_t)type.Num);
    if (!KEPT.Items) return -1;
    // A graph with restore information is filled again from its source; the
    // others are read back now, once per original image.
    ForEachTextureGraph([](GRAPH_HANDLE_DATA *g) {
        if (g->RestoreInfo || Graphics_IsOrigKept(g->OrigImage) ||
            KEPT.Num >= HandleManageArray[DR_HANDLE_TYPE_GRAPH].Num)
            return;
        GRAPH_ORIG_IMAGE *orig = g->OrigImage;
        GRAPH_PIXELS &s = KEPT.Items[KEPT.Num];
        if (CreateARGB8BaseImage(orig->Width, orig->Height, &s.Image) != 0) return;
        for (int t = 0; t < orig->TileNum; t++) {
            const GRAPH_ORIG_TILE &tile = orig->Tiles[t];
            RECT r{0, 0, tile.UsedWidth, tile.UsedHeight};
            BASEIMAGE locked{};
            if (Graphics_Hardware_LockDrawScreenBuffer(&r, &locked, g->HandleInfo.Handle, g, 0, 1, t) != 0) {
                ReleaseBaseImage(&s.Image);
                return;
            }
            BltBaseImage(0, 0, tile.UsedWidth, tile.UsedHeight, tile.X, tile.Y, &locked, &s.Image);
            Graphics_Hardware_UnlockDrawScreenBuffer();
        }
        s.Orig = orig;
        s.Handle = g->HandleInfo.Handle;
        KEPT.Num++;
    });
    return 0;
}

int Graphics_PutBackGraphPixels(void) {
    for (int k = 0; k < KEPT.Num; k++) {
        GRAPH_PIXELS &s = KEPT.Items[k];
        // The graph may have gone meanwhile (a graph that may not be restored).
        GRAPH_HANDLE_DATA *g = Graphics_GetGraphData(s.Handle, 1);
        if (g && g->OrigImage == s.Orig) {
            RECT all{0, 0, s.Image.Width, s.Image.Height};
            Graphics_Image_BltBaseImageToGraph(&all, 0, 0, s.Handle, &s.Image, nullptr, 0, 0, 1, nullptr);
        }
    }
    Graphics_DiscardKeptGraphPixels();
    return 0;
}

void Graphics_DiscardKeptGraphPixels(void) {
    for (int k = 0; k < KEPT.Num; k++)
        ReleaseBaseImage(&KEPT.Items[k].Image);
    if (KEPT.Items) DR_FREE(KEPT.Items);
    KEPT.Items = nullptr;
    KEPT.Num = 0;
}

int Graphics_ReleaseAllGraphTextures(void) {
    ForEachTextureGraph([](GRAPH_HANDLE_DATA *g) {
        Handle_WaitLoadEnd(g->HandleInfo.Handle);
        if (g->MovieHandle != -1) Movie_InvalidateDecodeSurface(g->MovieHandle);
        Graphics_Hardware_GraphTexture_Release(g->OrigImage);
    });
    return 0;
}

int Graphics_CreateAllGraphTextures(void) {
    int result = 0;
    // Divided cells and derived graphs share their parent's original image:
    // its textures are made once, by the first graph met.
    ForEachTextureGraph([&result](GRAPH_HANDLE_DATA *g) {
        if (Graphics_Hardware_GraphTexture_Create(g->OrigImage, 0) != 0) result = -1;
    });
    return result;
}
