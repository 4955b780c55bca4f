#include "filter/mask.h"

#include "core/matrix.h"
#include "core/log.h"
#include "core/memory.h"
#include "system/system_fatal.h"
#include "graphics/graphics.h"

#include <cstring>

MASK_SCREEN_STATE MASK;

namespace {

int HandleInit(HANDLE_HEADER *) {
    return 0;
}

// The real draw target of the software path.
MEMIMG *RealTarget() {
    if (GRAPH_HANDLE_DATA *graph = Graphics_GetGraphData(GRAPHICS.TargetScreen[0], 0))
        return &graph->SoftImage;
    return &GRAPHICS.MainScreenImage;
}

RECT ClipToDrawArea(RECT rect) {
    ClipRectByRect(&rect, &GRAPHICS.DrawArea);
    return rect;
}

template <typename Pixel> void Merge(MEMIMG *dest, const RECT &r, bool reverse) {
    const MEMIMG &src = MASK.WorkImage;
    for (LONG y = r.top; y < r.bottom; y++) {
        const uint8_t *mask = MASK.ValueBuffer + (size_t)y * MASK.ValueBufferPitch + r.left;
        Pixel *d = (Pixel *)(dest->UseImage + (size_t)y * dest->Base->Pitch) + r.left;
        const Pixel *s = (const Pixel *)(src.UseImage + (size_t)y * src.Base->Pitch) + r.left;
        for (LONG x = r.left; x < r.right; x++, mask++, d++, s++)
            if ((*mask == 0) != reverse) *d = *s;
    }
}

} // namespace

int Mask_Initialize(void) {
    if (MASK.InitializedFlag) return -1;
    Handle_InitializeType(DR_HANDLE_TYPE_MASK, sizeof(MASK_HANDLE_DATA), 512, HandleInit,
                          Mask_HandleDeleteCallback, u"Mask");
    MASK.InitializedFlag = 1;
    return 0;
}

int Mask_Terminate(void) {
    if (!MASK.InitializedFlag) return -1;
    Mask_DestroyScreen();
    Handle_DeleteAll(DR_HANDLE_TYPE_MASK, nullptr);
    MASK.InitializedFlag = 0;
    Handle_TerminateType(DR_HANDLE_TYPE_MASK);
    return 0;
}

int Mask_HandleDeleteCallback(HANDLE_HEADER *header) {
    MASK_HANDLE_DATA *data = reinterpret_cast<MASK_HANDLE_DATA *>(header);
    if (data->ImageData) DR_FREE(data->ImageData);
    data->ImageData = nullptr;
    return 0;
}

int Mask_GetUseFlag(void) {
    return MASK.UseRequestFlag;
}

int Mask_ClosePendingArea(void) {
    if (!MASK.PendingAreaFlag) return 0;
    if (MASK.ActiveFlag) Mask_EndDrawArea(GRAPHICS.DrawArea);
    MASK.PendingAreaFlag = 0;
    return 0;
}

int Mask_SetUseFlag(int use) {
    if (!MASK.InitializedFlag || !MASK.ValueBuffer) return -1;
    Mask_ClosePendingArea();
    MASK.UseRequestFlag = use;
    MASK.ActiveFlag = use != 0 && MASK.CreatedFlag != 0;
    if (GRAPHICS.HardwareInUse)
        Mask_Hardware_ApplyUseFlag();
    else
        GRAPHICS.SoftDrawTarget = MASK.ActiveFlag ? &MASK.WorkImage : RealTarget();
    return 0;
}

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
        int result = Mask_Hardware_CreateScreenSurfaces(width, height);
        // Even after a failure the surfaces set aside for the growth are let
        // go: the mask then has no effect on this device.
        if (grew && Mask_Hardware_FinishResize(oldWidth, oldHeight) < 0) result = -1;
        return result < 0 ? -1 : 0;
    } else if (!MemImg_IsInitialized(&MASK.WorkImage)) {
        if (MemImg_CreateWithDefaultFormat(&MASK.WorkImage, width, height, -1) != 0)
            System_FatalErrorUTF16(u"マスク用 MEMIMG の作成に失敗しました");
        MASK.WorkImageCreatedFlag = 1;
    }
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
    Mask_CreateOrResizeScreen(MASK.CreatedFlag, GRAPHICS.DrawSizeX, GRAPHICS.DrawSizeY);
    if (MASK.UseRequestFlag) Mask_SetUseFlag(1);
    return 0;
}

int Mask_BeginDrawArea(RECT rect) {
    Mask_ClosePendingArea();
    if (++MASK.NestCount != 1) return 0;
    rect = ClipToDrawArea(rect);
    if (GRAPHICS.HardwareInUse) return Mask_Hardware_BeginDrawArea(&rect), 0;
    if (!MASK.ActiveFlag) return 0;
    MemImg_BltRect(&MASK.WorkImage, RealTarget(), &rect, rect.left, rect.top);
    return 0;
}

int Mask_EndDrawArea(RECT rect) {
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
    if (bytes == 2)
        Merge<uint16_t>(dest, rect, MASK.ReverseFlag == 1);
    else if (bytes == 4)
        Merge<uint32_t>(dest, rect, MASK.ReverseFlag == 1);
    return 0;
}
