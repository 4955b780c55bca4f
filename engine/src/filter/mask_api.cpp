// The program's calls around the mask screen: making and deleting it,
// writing its values, the masks kept by handles, the reverse mode and the
// value graph. The mask module underneath does the drawing work.
#include "DeRav.h"

#include "core/handle.h"
#include "core/log.h"
#include "core/matrix.h"
#include "core/memory.h"
#include "derav/filter.h"
#include "filter/mask.h"
#include "graphics/graphics.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// The largest side MakeMask takes; a mask of 8192 x 8192 holds 64 MiB of values.
constexpr int kMaxMaskSize = 8192;

bool HaveScreen(const char16_t *call) {
    // A screen counts only when masks are started, a screen was made, and its value buffer exists
    // (a released screen has none until it is recreated).
    if (MASK.InitializedFlag && MASK.CreatedFlag && MASK.ValueBuffer) return true;
    Log_PrintfUTF16(u"%s: マスクスクリーンがありません", call);
    return false;
}

bool ValidValue(int value, const char16_t *call) {
    if (value >= 0 && value <= 255) return true;
    Log_PrintfUTF16(u"%s: マスクの値 %d は 0 から 255 の範囲外です", call, value);
    return false;
}

// The record of a live Mask handle, or null (with a log line).
MASK_HANDLE_DATA *MaskData(int handle, const char16_t *call) {
    HANDLE_HEADER *header = nullptr;
    // The handle's type bits must name the Mask type before the handle table is asked, so a graph
    // or any other handle is refused without being looked up as a mask.
    if (handle < 0 || (handle & DR_HANDLE_TYPEBITS_MASK) != (DR_HANDLE_TYPE_MASK << DR_HANDLE_TYPE_SHIFT) ||
        !Handle_CheckValid(handle, &header) || !header) {
        Log_PrintfUTF16(u"%s: マスクハンドル %08x は無効です", call, handle);
        return nullptr;
    }
    return reinterpret_cast<MASK_HANDLE_DATA *>(header);
}

// Brings a changed rectangle of values to the device's copy.
void ValuesChanged(RECT r) {
    // The software merge reads ValueBuffer directly; only the device keeps a copy that must be
    // refreshed.
    if (GRAPHICS.HardwareInUse) Mask_Hardware_UpdateMaskImage(&r);
}

RECT ClipToScreen(RECT r) {
    // Clips to the values' extent, which can differ from the draw area after a growth.
    const RECT all = {0, 0, MASK.ScreenWidth, MASK.ScreenHeight};
    ClipRectByRect(&r, &all);
    return r;
}

} // namespace

int CreateMaskScreen(void) {
    if (!MASK.InitializedFlag) {
        Log_PrintfUTF16(u"CreateMaskScreen: グラフィックスが初期化されていません");
        return -1;
    }
    // Making the screen twice is harmless. CreatedFlag is set before the buffers are made because
    // Mask_SetUseFlag reads it for ActiveFlag.
    if (MASK.CreatedFlag && MASK.ValueBuffer) return 0;
    MASK.CreatedFlag = 1;
    if (Mask_CreateOrResizeScreen(1, GRAPHICS.DrawSizeX, GRAPHICS.DrawSizeY) < 0) {
        // Nothing half made stays behind; the use flag is the program's.
        const int use = MASK.UseRequestFlag;
        Mask_DestroyScreen();
        MASK.UseRequestFlag = use;
        Log_PrintfUTF16(u"CreateMaskScreen: マスクスクリーンを作成できませんでした");
        return -1;
    }
    // A use request kept across DeleteMaskScreen takes effect again with the new screen.
    Mask_SetUseFlag(MASK.UseRequestFlag);
    return 0;
}

int DeleteMaskScreen(void) {
    if (!HaveScreen(u"DeleteMaskScreen")) return -1;
    // Mask_DestroyScreen clears the use request; it is put back so that a later CreateMaskScreen
    // masks again.
    const int use = MASK.UseRequestFlag;
    Mask_DestroyScreen();
    MASK.UseRequestFlag = use;
    return 0;
}

int SetUseMaskScreenFlag(int useFlag) {
    if (!HaveScreen(u"SetUseMaskScreenFlag")) return -1;
    // Any nonzero flag is stored as 1.
    return Mask_SetUseFlag(useFlag != 0);
}

int GetUseMaskScreenFlag(void) {
    return Mask_GetUseFlag();
}

int SetMaskReverseEffectFlag(int reverseFlag) {
    if (reverseFlag != 0 && reverseFlag != 1) {
        Log_PrintfUTF16(u"SetMaskReverseEffectFlag: %d は 0 でも 1 でもありません", reverseFlag);
        return -1;
    }
    MASK.ReverseFlag = reverseFlag;
    return 0;
}

int FillMaskScreen(int value) {
    if (!HaveScreen(u"FillMaskScreen") || !ValidValue(value, u"FillMaskScreen")) return -1;
    return FillMaskScreenRect(0, 0, MASK.ScreenWidth, MASK.ScreenHeight, value);
}

int FillMaskScreenRect(int x1, int y1, int x2, int y2, int value) {
    if (!HaveScreen(u"FillMaskScreenRect") || !ValidValue(value, u"FillMaskScreenRect")) return -1;
    const RECT r = ClipToScreen(RECT{x1, y1, x2, y2});
    // Clipping can leave nothing, e.g. x1 == x2 or a rectangle off the screen; that succeeds with
    // no change.
    if (r.left >= r.right || r.top >= r.bottom) return 0;
    for (LONG y = r.top; y < r.bottom; y++)
        std::memset(MASK.ValueBuffer + (size_t)y * MASK.ValueBufferPitch + r.left, value,
                    (size_t)(r.right - r.left));
    ValuesChanged(r);
    return 0;
}

int GetMaskScreenValue(int x, int y) {
    // -1 both without a screen and outside it; stored values lie in 0 to 255, so -1 never stands
    // for a value.
    if (!MASK.InitializedFlag || !MASK.CreatedFlag || !MASK.ValueBuffer) return -1;
    if (x < 0 || y < 0 || x >= MASK.ScreenWidth || y >= MASK.ScreenHeight) return -1;
    return MASK.ValueBuffer[(size_t)y * MASK.ValueBufferPitch + x];
}

int MakeMask(int width, int height) {
    if (!MASK.InitializedFlag) {
        Log_PrintfUTF16(u"MakeMask: グラフィックスが初期化されていません");
        return -1;
    }
    // The cap keeps width * height at most 64 MiB.
    if (width < 1 || height < 1 || width > kMaxMaskSize || height > kMaxMaskSize) {
        Log_PrintfUTF16(u"MakeMask: サイズ %dx%d は使えません", width, height);
        return -1;
    }
    // Zeroed, so a new mask holds 0 everywhere until SetDataToMask.
    uint8_t *image = (uint8_t *)DR_CALLOC((size_t)width * height);
    if (!image) {
        Log_PrintfUTF16(u"MakeMask: %dx%d のマスク用メモリを確保できませんでした", width, height);
        return -1;
    }
    const int handle = Handle_Create(DR_HANDLE_TYPE_MASK, 0, -1);
    // When no handle can be had, the memory is freed here, since the delete callback never sees
    // it.
    HANDLE_HEADER *header = handle >= 0 ? Handle_GetHeaderNoLock(handle) : nullptr;
    if (!header) {
        DR_FREE(image);
        Log_PrintfUTF16(u"MakeMask: マスクハンドルを作成できませんでした");
        return -1;
    }
    MASK_HANDLE_DATA *data = reinterpret_cast<MASK_HANDLE_DATA *>(header);
    data->ImageData = image;
    data->Width = width;
    data->Height = height;
    return handle;
}

int DeleteMask(int maskHandle) {
    if (!MaskData(maskHandle, u"DeleteMask")) return -1;
    // The delete callback frees the values.
    return Handle_Delete(maskHandle);
}

int SetDataToMask(int width, int height, const void *data, int maskHandle) {
    MASK_HANDLE_DATA *mask = MaskData(maskHandle, u"SetDataToMask");
    if (!mask) return -1;
    // The data must be exactly the mask's size: rows of width bytes with no padding between them.
    if (!data || width != mask->Width || height != mask->Height) {
        Log_PrintfUTF16(u"SetDataToMask: %dx%d のデータはマスクの大きさ %dx%d と合いません", width, height,
                        mask->Width, mask->Height);
        return -1;
    }
    std::memcpy(mask->ImageData, data, (size_t)width * height);
    return 0;
}

int GetMaskSize(int *width, int *height, int maskHandle) {
    MASK_HANDLE_DATA *mask = MaskData(maskHandle, u"GetMaskSize");
    if (!mask) return -1;
    if (width) *width = mask->Width;
    if (height) *height = mask->Height;
    return 0;
}

int DrawMask(int x, int y, int maskHandle, int transMode) {
    MASK_HANDLE_DATA *mask = MaskData(maskHandle, u"DrawMask");
    if (!mask || !HaveScreen(u"DrawMask")) return -1;
    // DX_MASKTRANS_BLACK skips source values of 0 and DX_MASKTRANS_WHITE skips nonzero ones; any
    // other mode in the range copies every value.
    if (transMode < DX_MASKTRANS_NONE || transMode > DX_MASKTRANS_WHITE) {
        Log_PrintfUTF16(u"DrawMask: 透過モード %d は使えません", transMode);
        return -1;
    }
    // Computed in 64 bits: a position far outside must not wrap inside.
    const int64_t left = std::max<int64_t>(x, 0), top = std::max<int64_t>(y, 0);
    // Example: x = -10 with a width of 50 on a 640-wide screen copies screen columns 0 to 39 from
    // mask column 10 on.
    const int64_t right = std::min<int64_t>((int64_t)x + mask->Width, MASK.ScreenWidth);
    const int64_t bottom = std::min<int64_t>((int64_t)y + mask->Height, MASK.ScreenHeight);
    if (left >= right || top >= bottom) return 0;
    const uint8_t *source = (const uint8_t *)mask->ImageData;
    for (int64_t row = top; row < bottom; row++) {
        // Mask rows are Width bytes apart, while the screen's rows are ValueBufferPitch bytes
        // apart.
        const uint8_t *s = source + (size_t)(row - y) * mask->Width + (size_t)(left - x);
        uint8_t *d = MASK.ValueBuffer + (size_t)row * MASK.ValueBufferPitch + (size_t)left;
        for (int64_t col = left; col < right; col++, s++, d++) {
            if (transMode == DX_MASKTRANS_BLACK && *s == 0) continue;
            if (transMode == DX_MASKTRANS_WHITE && *s != 0) continue;
            *d = *s;
        }
    }
    // The rectangle fits in LONG because it lies inside the screen.
    ValuesChanged(RECT{(LONG)left, (LONG)top, (LONG)right, (LONG)bottom});
    return 0;
}

int SetMaskScreenGraph(int graphHandle) {
    if (!MASK.InitializedFlag) return -1;
    // 0 turns the value graph off, so closing an area merges by the mask values again.
    if (graphHandle == 0) {
        MASK.ValueGraphHandle = 0;
        return 0;
    }
    // Only the graph's existence is checked here; if it is deleted later, Mask_EndDrawArea drops
    // it when an area closes.
    if (!Graphics_GetGraphData(graphHandle, 0)) {
        Log_PrintfUTF16(u"SetMaskScreenGraph: グラフィックハンドル %08x は無効です", graphHandle);
        return -1;
    }
    MASK.ValueGraphHandle = graphHandle;
    return 0;
}

int SetMaskScreenGraphUseChannel(int channel) {
    // Only channels from DX_MASKGRAPH_CH_A to DX_MASKGRAPH_CH_B are taken.
    if (channel < DX_MASKGRAPH_CH_A || channel > DX_MASKGRAPH_CH_B) {
        Log_PrintfUTF16(u"SetMaskScreenGraphUseChannel: チャンネル %d は使えません", channel);
        return -1;
    }
    MASK.ValueGraphChannel = channel;
    return 0;
}
