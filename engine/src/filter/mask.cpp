/*
 * Holds the one mask screen state, MASK, and does the screen's software-side work: it starts and
 * stops the Mask handle type, makes, grows and frees the value buffer and the work image, and
 * switches the soft draw target between the real target and the work image. Between
 * Mask_BeginDrawArea and Mask_EndDrawArea, drawing lands in the work image. Opening an area copies
 * the real target's rectangle into the work image, and closing it merges the rectangle back pixel
 * by pixel, weighted either by the 0/nonzero mask values or by one channel of a value graph. Areas
 * nest through NestCount, and only the outermost pair does any work; while a hardware device is in
 * use, both steps go to the Mask_Hardware_ calls instead.
 */
#include "filter/mask.h"

#include "core/matrix.h"
#include "core/log.h"
#include "core/memory.h"
#include "system/system_fatal.h"
#include "graphics/graphics.h"

#include <cstdint>
#include <cstring>

// The state shared by this file, the program's calls and the drawing code; as a global it starts
// zeroed, so every flag begins off and no buffer exists.
MASK_SCREEN_STATE MASK;

namespace {

// Mask records need no setup at creation: MakeMask fills ImageData and the size right after
// Handle_Create.
int HandleInit(HANDLE_HEADER *) {
    return 0;
}

// The real draw target of the software path.
MEMIMG *RealTarget() {
    // The software image of the first target screen when that resolves to graph data, and the main
    // screen image otherwise.
    if (GRAPH_HANDLE_DATA *graph = Graphics_GetGraphData(GRAPHICS.TargetScreen[0], 0))
        return &graph->SoftImage;
    return &GRAPHICS.MainScreenImage;
}

// The result can come out empty (left >= right), so callers test it before merging.
RECT ClipToDrawArea(RECT rect) {
    ClipRectByRect(&rect, &GRAPHICS.DrawArea);
    return rect;
}

// The merge by mask values: a pixel takes the work image's pixel where its value is 0 (where it is
// nonzero when reverse is set) and otherwise keeps the target's. The work image and the target
// share coordinates, and Pixel must match both pixel sizes.
template <typename Pixel> void Merge(MEMIMG *dest, const RECT &r, bool reverse) {
    const MEMIMG &src = MASK.WorkImage;
    for (LONG y = r.top; y < r.bottom; y++) {
        // One byte of mask value per screen pixel, with rows ValueBufferPitch bytes apart.
        const uint8_t *mask = MASK.ValueBuffer + (size_t)y * MASK.ValueBufferPitch + r.left;
        Pixel *d = (Pixel *)(dest->UseImage + (size_t)y * dest->Base->Pitch) + r.left;
        const Pixel *s = (const Pixel *)(src.UseImage + (size_t)y * src.Base->Pitch) + r.left;
        for (LONG x = r.left; x < r.right; x++, mask++, d++, s++)
            if ((*mask == 0) != reverse) *d = *s;
    }
}

// One channel of a pixel, scaled to 0-255; a channel the format lacks reads
// as 255, as a texture without it samples 1.0.
inline int Channel(uint32_t pixel, uint32_t mask, int loc, int width) {
    if (width == 0) return 255;
    const uint32_t raw = (pixel & mask) >> loc;
    // A 5-bit value of 16 gives 16 * 255 / 31 = 131 (truncated), and 31 gives 255; 8-bit values
    // pass through unchanged.
    return width == 8 ? (int)raw : (int)(raw * 255 / ((1u << width) - 1));
}

inline uint32_t ReadPixel(const uint8_t *p, int bytes) {
    // Any size other than 2 reads 4 bytes; every caller has checked for 2 or 4 beforehand.
    return bytes == 2 ? *(const uint16_t *)p : *(const uint32_t *)p;
}

// The merge by a value graph: each pixel is the drawn one over the old one
// with weight 1 - v (reverse: v), v the chosen channel of the graph's pixel
// at the same place (the graph's edge pixels stand for what lies beyond it).
void MergeByGraph(MEMIMG *dest, const RECT &r, const MEMIMG *graph, int channel, bool reverse) {
    const COLORDATA *dc = dest->Base->ColorData, *gc = graph->Base->ColorData;
    const int bytes = dc->PixelByte, graphBytes = gc->PixelByte;
    // A graph of another pixel size, or an empty one, leaves the target as it was, so what was
    // drawn stays only in the work image.
    if ((graphBytes != 2 && graphBytes != 4) || graph->Width < 1 || graph->Height < 1) return;
    uint32_t mask;
    int loc, width;
    // Channel 1, 2 and 3 pick red, green and blue; any other value picks alpha.
    switch (channel) {
    case 1:
        mask = gc->RedMask, loc = gc->RedLoc, width = gc->RedWidth;
        break;
    case 2:
        mask = gc->GreenMask, loc = gc->GreenLoc, width = gc->GreenWidth;
        break;
    case 3:
        mask = gc->BlueMask, loc = gc->BlueLoc, width = gc->BlueWidth;
        break;
    default:
        mask = gc->AlphaMask, loc = gc->AlphaLoc, width = gc->AlphaWidth;
        break;
    }
    const struct {
        uint32_t Mask;
        int Loc, Width;
    } parts[3] = {{dc->RedMask, dc->RedLoc, dc->RedWidth},
                  {dc->GreenMask, dc->GreenLoc, dc->GreenWidth},
                  {dc->BlueMask, dc->BlueLoc, dc->BlueWidth}};
    const MEMIMG &src = MASK.WorkImage;
    for (LONG y = r.top; y < r.bottom; y++) {
        // Rows and columns past the graph's size clamp to its last row or column.
        const LONG gy = y < graph->Height ? y : graph->Height - 1;
        const uint8_t *grow = graph->UseImage + (size_t)gy * graph->Base->Pitch;
        uint8_t *d = dest->UseImage + (size_t)y * dest->Base->Pitch + (size_t)r.left * bytes;
        const uint8_t *s = src.UseImage + (size_t)y * src.Base->Pitch + (size_t)r.left * bytes;
        for (LONG x = r.left; x < r.right; x++, d += bytes, s += bytes) {
            const LONG gx = x < graph->Width ? x : graph->Width - 1;
            // Example: a graph value of 255 gives the drawn pixel weight 0 without reverse, so the
            // old pixel stays, while 0 takes the drawn pixel whole.
            int v = Channel(ReadPixel(grow + (size_t)gx * graphBytes, graphBytes), mask, loc, width);
            if (!reverse) v = 255 - v; // the weight of the drawn pixel
            const uint32_t sp = ReadPixel(s, bytes), dp = ReadPixel(d, bytes);
            // Starts from the old pixel with only its color fields cleared, so the bits outside
            // them (alpha, padding) keep the old value.
            uint32_t out = dp & ~(parts[0].Mask | parts[1].Mask | parts[2].Mask);
            for (const auto &part : parts) {
                if (part.Width == 0) continue;
                const uint32_t top = (1u << part.Width) - 1;
                const uint32_t a = (sp & part.Mask) >> part.Loc, b = (dp & part.Mask) >> part.Loc;
                // Rounded weighted mean per field: a = 31, b = 0, v = 128 gives (3968 + 127) / 255
                // = 16. The clamp keeps the result inside the field's width before it is shifted
                // into place.
                const uint32_t mixed = (a * (uint32_t)v + b * (uint32_t)(255 - v) + 127) / 255;
                out |= (mixed > top ? top : mixed) << part.Loc;
            }
            if (bytes == 2)
                *(uint16_t *)d = (uint16_t)out;
            else
                *(uint32_t *)d = out;
        }
    }
}

} // namespace

int Mask_Initialize(void) {
    // A second call returns -1 without registering the type again.
    if (MASK.InitializedFlag) return -1;
    Handle_InitializeType(DR_HANDLE_TYPE_MASK, sizeof(MASK_HANDLE_DATA), 512, HandleInit,
                          Mask_HandleDeleteCallback, u"Mask");
    MASK.InitializedFlag = 1;
    return 0;
}

int Mask_Terminate(void) {
    if (!MASK.InitializedFlag) return -1;
    // The screen goes first, while InitializedFlag still holds (Mask_DestroyScreen does nothing
    // without it); then every Mask handle is deleted through the callback, and only after that is
    // the type torn down.
    Mask_DestroyScreen();
    Handle_DeleteAll(DR_HANDLE_TYPE_MASK, nullptr);
    MASK.InitializedFlag = 0;
    Handle_TerminateType(DR_HANDLE_TYPE_MASK);
    return 0;
}

int Mask_HandleDeleteCallback(HANDLE_HEADER *header) {
    MASK_HANDLE_DATA *data = reinterpret_cast<MASK_HANDLE_DATA *>(header);
    // Frees the values MakeMask allocated; nulling the pointer makes a repeated call harmless.
    if (data->ImageData) DR_FREE(data->ImageData);
    data->ImageData = nullptr;
    return 0;
}

int Mask_GetUseFlag(void) {
    // The program's request, which can be 1 while ActiveFlag is 0 because no screen is made.
    return MASK.UseRequestFlag;
}

int Mask_ClosePendingArea(void) {
    // The open area is closed over the whole current draw area, and only while the mask is active;
    // the flag is cleared either way.
    if (!MASK.PendingAreaFlag) return 0;
    if (MASK.ActiveFlag) Mask_EndDrawArea(GRAPHICS.DrawArea);
    MASK.PendingAreaFlag = 0;
    return 0;
}

int Mask_SetUseFlag(int use) {
    if (!MASK.InitializedFlag || !MASK.ValueBuffer) return -1;
    // Any pending area is merged under the old setting before the draw target changes.
    Mask_ClosePendingArea();
    MASK.UseRequestFlag = use;
    // Active only when the use is requested and a screen is made.
    MASK.ActiveFlag = use != 0 && MASK.CreatedFlag != 0;
    if (GRAPHICS.HardwareInUse)
        Mask_Hardware_ApplyUseFlag();
    else
        GRAPHICS.SoftDrawTarget = MASK.ActiveFlag ? &MASK.WorkImage : RealTarget();
    return 0;
}

// createFlag 0 does nothing and succeeds. An existing screen only grows: asking 800x600 of a
// 1024x768 screen keeps 1024x768, while asking 1280x600 grows it to 1280x768.
int Mask_CreateOrResizeScreen(int createFlag, int width, int height) {
    if (!createFlag) return 0;
    uint8_t *oldBuffer = nullptr;
    int oldPitch = 0, oldWidth = 0, oldHeight = 0;
    MEMIMG oldImage{};
    bool grew = false;
    if (MASK.ValueBuffer) {
        if (width < MASK.ScreenWidth) width = MASK.ScreenWidth;
        if (height < MASK.ScreenHeight) height = MASK.ScreenHeight;
        if (width > MASK.ScreenWidth || height > MASK.ScreenHeight) {
            grew = true;
            oldBuffer = MASK.ValueBuffer;
            oldPitch = MASK.ValueBufferPitch;
            oldWidth = MASK.ScreenWidth;
            oldHeight = MASK.ScreenHeight;
        }
    }
    if (!MASK.ValueBuffer || grew) {
        // Without memory for the values nothing changes: the old screen, if
        // any, stays as it was.
        const int pitch = (width + 3) / 4 * 4;
        uint8_t *buffer = (uint8_t *)DR_CALLOC((size_t)pitch * height);
        if (!buffer) {
            Log_WriteUTF16(u"マスク用の値バッファを確保できませんでした\n");
            return -1;
        }
        if (grew) {
            // The old work image is moved aside and its slot cleared, so that a fresh one of the
            // new size is made below; its pixels are copied back at the end.
            oldImage = MASK.WorkImage;
            std::memset(&MASK.WorkImage, 0, sizeof MASK.WorkImage);
            MASK.WorkImageCreatedFlag = 0;
            if (GRAPHICS.HardwareInUse) Mask_Hardware_StartResize();
        }
        MASK.ValueBuffer = buffer;
        MASK.ValueBufferPitch = pitch;
    }
    MASK.ScreenWidth = width;
    MASK.ScreenHeight = height;
    if (grew) {
        // The old values stay at the top left; the new parts hold 0.
        for (int y = 0; y < oldHeight; y++)
            std::memcpy(MASK.ValueBuffer + (size_t)y * MASK.ValueBufferPitch,
                        oldBuffer + (size_t)y * oldPitch, (size_t)oldWidth);
        DR_FREE(oldBuffer);
    }
    if (GRAPHICS.HardwareInUse) {
        // On a device the surfaces take the place of the work image, so the device path returns
        // here.
        int result = Mask_Hardware_CreateScreenSurfaces(width, height);
        // Even after a failure the surfaces set aside for the growth are let
        // go: the mask then has no effect on this device.
        if (grew && Mask_Hardware_FinishResize(oldWidth, oldHeight) < 0) result = -1;
        return result < 0 ? -1 : 0;
    } else if (!MemImg_IsInitialized(&MASK.WorkImage)) {
        // The work image is made only when missing, so an unchanged screen keeps its own; failing
        // to make it ends the program.
        if (MemImg_CreateWithDefaultFormat(&MASK.WorkImage, width, height, -1) != 0)
            System_FatalErrorUTF16(u"マスク用 MEMIMG の作成に失敗しました");
        MASK.WorkImageCreatedFlag = 1;
    }
    // After growth, the old work image's pixels return at the top left of the larger one.
    if (grew && MemImg_IsInitialized(&oldImage)) {
        // A plain copy: the current blend mode has no say in it.
        RECT all{0, 0, oldImage.Width, oldImage.Height};
        MemImg_BltRect(&MASK.WorkImage, &oldImage, &all, 0, 0);
        MemImg_Release(&oldImage);
    }
    return 0;
}

int Mask_DestroyScreen(void) {
    if (!MASK.InitializedFlag) return -1;
    // Switching use off first puts the real target back as the draw target before the work image
    // it points to is released. This clears UseRequestFlag as well, and the callers in mask_api
    // put it back.
    if (MASK.UseRequestFlag) Mask_SetUseFlag(0);
    if (MASK.ValueBuffer) DR_FREE(MASK.ValueBuffer);
    MASK.ValueBuffer = nullptr;
    if (MASK.WorkImageCreatedFlag) {
        MemImg_Release(&MASK.WorkImage);
        MASK.WorkImageCreatedFlag = 0;
    }
    Mask_Hardware_ReleaseScreenSurfaces();
    MASK.CreatedFlag = 0;
    MASK.ActiveFlag = 0;
    return 0;
}

// Frees the buffer, the work image and the surfaces but keeps CreatedFlag, so Mask_RecreateScreen
// makes the screen again at the draw size with every value 0.
int Mask_ReleaseScreenSurfaces(void) {
    if (MASK.ValueBuffer) DR_FREE(MASK.ValueBuffer);
    MASK.ValueBuffer = nullptr;
    if (MASK.WorkImageCreatedFlag) {
        MemImg_Release(&MASK.WorkImage);
        MASK.WorkImageCreatedFlag = 0;
    }
    Mask_Hardware_ReleaseScreenSurfaces();
    return 0;
}

int Mask_RecreateScreen(void) {
    if (!MASK.InitializedFlag) return -1;
    // CreatedFlag 0 makes this do nothing; reapplying the use points the target or the device at
    // the new screen.
    Mask_CreateOrResizeScreen(MASK.CreatedFlag, GRAPHICS.DrawSizeX, GRAPHICS.DrawSizeY);
    if (MASK.UseRequestFlag) Mask_SetUseFlag(1);
    return 0;
}

int Mask_BeginDrawArea(RECT rect) {
    Mask_ClosePendingArea();
    // Only the outermost area acts: NestCount going from 0 to 1 opens it, and inner pairs only
    // count.
    if (++MASK.NestCount != 1) return 0;
    rect = ClipToDrawArea(rect);
    if (GRAPHICS.HardwareInUse) return Mask_Hardware_BeginDrawArea(&rect), 0;
    if (!MASK.ActiveFlag) return 0;
    // Seeds the work image with the target's pixels, so whatever is not drawn merges back
    // unchanged.
    MemImg_BltRect(&MASK.WorkImage, RealTarget(), &rect, rect.left, rect.top);
    return 0;
}

int Mask_EndDrawArea(RECT rect) {
    // Inner closes only count down, and an empty clipped rectangle merges nothing.
    if (--MASK.NestCount != 0) return 0;
    rect = ClipToDrawArea(rect);
    if (rect.left >= rect.right || rect.top >= rect.bottom) return 0;
    if (GRAPHICS.HardwareInUse) return Mask_Hardware_EndDrawArea(&rect), 0;
    if (!MASK.ActiveFlag || !MASK.ValueBuffer) return 0;
    MEMIMG *dest = RealTarget();
    if (!MemImg_IsInitialized(dest) || !MemImg_IsInitialized(&MASK.WorkImage)) return 0;
    // The mask screen image is read with the target's pixel size: the two
    // must agree, or the merge would read past the image's rows.
    const int bytes = dest->Base->ColorData->PixelByte;
    if (MASK.WorkImage.Base->ColorData->PixelByte != bytes) return 0;
    // A value graph, while it exists, replaces the value buffer as the source of weights.
    if (MASK.ValueGraphHandle != 0) {
        const GRAPH_HANDLE_DATA *graph = Graphics_GetGraphData(MASK.ValueGraphHandle, 0);
        if (graph && MemImg_IsInitialized(&graph->SoftImage)) {
            if (bytes == 2 || bytes == 4)
                MergeByGraph(dest, rect, &graph->SoftImage, MASK.ValueGraphChannel, MASK.ReverseFlag != 0);
            return 0;
        }
        // The value graph is gone: the mask values serve again.
        MASK.ValueGraphHandle = 0;
    }
    // ReverseFlag is only ever 0 or 1 (SetMaskReverseEffectFlag refuses anything else), so
    // comparing it with 1 selects the reverse merge.
    if (bytes == 2)
        Merge<uint16_t>(dest, rect, MASK.ReverseFlag == 1);
    else if (bytes == 4)
        Merge<uint32_t>(dest, rect, MASK.ReverseFlag == 1);
    return 0;
}
