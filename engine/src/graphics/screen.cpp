// Screen size, colour depth and the change of screen mode at run time; direct
// access to the draw screen's pixels; the flip and the software present.
#include "core/async_load.h"
#include "core/log.h"
#include "core/matrix.h"
#include "core/memory.h"
#include "system/system_fatal.h"
#include "system/system_startup.h"
#include "window/window.h"
#include "filter/mask.h"
#include "graphics/graphics.h"
#include "image/baseimage.h"
#include "derav/window.h"
#include "model/model.h"
#include "font/font.h"
#include "derav/font.h"
#include "win/wingdi.h"
#include "win/winuser.h"

#include <cstring>

namespace {

// Raised by Graphics_Screen_ChangeMode just before it tears graphics down and lowered once
// graphics has started again, so Graphics_KeepGraphsOnTerminate reads 1 only during that restart.
int g_keepGraphs = 0;

// One start attempt of the graphics system; Graphics_Screen_ChangeMode treats any non-zero result
// as a failure and moves on to its next fallback mode.
int TryStart() {
    return Graphics_Initialize();
}

} // namespace

// Returns the flag Graphics_Screen_ChangeMode raises around its restart: 1 from the teardown until
// graphics has started again, 0 at any other time.
int Graphics_KeepGraphsOnTerminate(void) {
    return g_keepGraphs;
}

// ScreenWidth and ScreenHeight keep the requested values, even 0, while the window size falls back
// to 640x480 for a zero dimension; e.g. (0, 720) gives a window size of 640x720, and the
// projection is set from the window size, not the stored screen size.
int Graphics_Screen_SetSizeValues(int width, int height) {
    GRAPHICS.ScreenWidth = width;
    GRAPHICS.ScreenHeight = height;
    GRAPHICS.WindowScreenWidth = width ? width : 640;
    GRAPHICS.WindowScreenHeight = height ? height : 480;
    SetProjectionScreenSize(GRAPHICS.WindowScreenWidth, GRAPHICS.WindowScreenHeight);
    return 0;
}

// Before the system is up this only records the mode and returns 0. Afterwards it asks
// Graphics_Screen_ChangeMode and reads back what was actually set: 0 when the requested size took
// effect, -2 when the mode moved but landed on the 640x480 16-bit fallback, and -1 otherwise,
// including bad arguments or a change that fell back to the previous mode.
int SetScreenMode(int width, int height, int colorBits, int refreshRate) {
    // A colour depth of 0 means 16 bits.
    if (colorBits == 0) colorBits = 16;
    // A doubled screen is always 320x240 whatever was asked, so the size check is skipped for it.
    if (GRAPHICS.ScreenDoubled) {
        width = 320;
        height = 240;
    } else if (width < 1 || height < 1) {
        return -1;
    }
    if (colorBits != 8 && colorBits != 16 && colorBits != 32) return -1;
    // With no device yet there is nothing to change: the values are stored for the start to use,
    // and the memory images' default pixel format follows whether the depth is 32 bits.
    if (!SYSTEM.Initialized) {
        Graphics_Screen_SetSizeValues(width, height);
        GRAPHICS.ScreenRefreshRate = refreshRate;
        GRAPHICS.ScreenColorBits = colorBits;
        MemImg_SetDefaultFormat(colorBits == 32);
        return 0;
    }
    // Snapshot taken so the result can tell a mode that moved to a fallback from one that stayed
    // where it was.
    const int oldW = GRAPHICS.ScreenWidth, oldH = GRAPHICS.ScreenHeight, oldBits = GRAPHICS.ScreenColorBits,
              oldRate = GRAPHICS.ScreenRefreshRate;
    // force is 0, so a request equal to the current mode returns early inside ChangeMode without a
    // restart.
    Graphics_Screen_ChangeMode(width, height, colorBits, 0, refreshRate);
    const bool full = Graphics_IsFullScreen() != 0;
    // Success means the requested size is now set; in full screen only the size has to match,
    // while a window also needs the same depth and refresh rate.
    if (GRAPHICS.ScreenWidth == width && GRAPHICS.ScreenHeight == height &&
        (full || (GRAPHICS.ScreenColorBits == colorBits && GRAPHICS.ScreenRefreshRate == refreshRate)))
        return 0;
    // e.g. asking 1024x768x32 from a 800x600x32 mode and ending at 640x480, 16 bits, rate 0 after
    // the earlier starts failed makes changed true and returns -2.
    const bool changed = GRAPHICS.ScreenWidth != oldW || GRAPHICS.ScreenHeight != oldH ||
                         GRAPHICS.ScreenColorBits != oldBits || GRAPHICS.ScreenRefreshRate != oldRate;
    if (changed && GRAPHICS.ScreenWidth == 640 && GRAPHICS.ScreenHeight == 480 &&
        (full || (GRAPHICS.ScreenColorBits == 16 && GRAPHICS.ScreenRefreshRate == 0)))
        return -2;
    return -1;
}

int GetScreenColorBits(void) {
    // Zero, meaning no mode has been set yet, reads as 16 bits, the same default SetScreenMode
    // applies.
    return GRAPHICS.ScreenColorBits ? GRAPHICS.ScreenColorBits : 16;
}

// Any null pointer is skipped; the values are the raw stored ones, so all 0 before a mode is set.
int GetScreenSizeAndBits(int *width, int *height, int *colorBits) {
    if (width) *width = GRAPHICS.ScreenWidth;
    if (height) *height = GRAPHICS.ScreenHeight;
    if (colorBits) *colorBits = GRAPHICS.ScreenColorBits;
    return 0;
}

int Graphics_GetMainScreenSize(int *width, int *height) {
    // Unlike GetScreenSizeAndBits this reports the window size, with the same 640x480 fallback for
    // a zero dimension as Graphics_Screen_SetSizeValues.
    if (width) *width = GRAPHICS.WindowScreenWidth ? GRAPHICS.WindowScreenWidth : 640;
    if (height) *height = GRAPHICS.WindowScreenHeight ? GRAPHICS.WindowScreenHeight : 480;
    return 0;
}

int Graphics_IsFullScreen(void) {
    // Full screen is window mode 0; any non-zero window mode counts as windowed.
    return WINDOW.WindowMode == 0;
}

int Graphics_GetNoHalfPixelOffsetFlag(void) {
    return GRAPHICS.NoHalfPixelOffset;
}

int Graphics_SetupDepthStencilSurface(void) {
    return Graphics_Hardware_SetupDepthStencil();
}

// Flushes pending draws, fills -1 arguments from the current mode and returns early when nothing
// changes unless forced; otherwise saves the default font, tears graphics down keeping the graphs'
// pixels, records the new mode, restarts with fallbacks, then rebuilds textures and resources and
// puts the pixels back. ScreenModeChanging is 1 throughout and cleared before each return.
int Graphics_Screen_ChangeMode(int width, int height, int colorBits, int force, int refreshRate) {
    // The flushes come before any state changes, so batched vertices and deferred model draws are
    // issued under the old mode.
    GRAPHICS.ScreenModeChanging = 1;
    Graphics_Hardware_FlushVertexBatch(0);
    MDL_FlushDeferredModelDraw();
    // -1 for an argument keeps its current value; Graphics_Screen_RestoreMode passes -1 for all
    // four with force 1 to restart in the same mode.
    if (width == -1) width = GRAPHICS.ScreenWidth;
    if (height == -1) height = GRAPHICS.ScreenHeight;
    if (colorBits == -1) colorBits = GRAPHICS.ScreenColorBits;
    if (refreshRate == -1) refreshRate = GRAPHICS.ScreenRefreshRate;
    // Without force an identical mode is a no-op returning 0.
    if (!force && width == GRAPHICS.ScreenWidth && height == GRAPHICS.ScreenHeight &&
        colorBits == GRAPHICS.ScreenColorBits && refreshRate == GRAPHICS.ScreenRefreshRate) {
        GRAPHICS.ScreenModeChanging = 0;
        return 0;
    }
    Log_WriteUTF16(u"画面モード変更処理を開始します\n");
    Log_IncreaseIndent();
    // The default font is made again by the restart: it keeps the settings
    // the program gave it.
    struct {
        // Set only when the font's information was read back successfully; the struct is
        // zero-initialised, so nothing is restored when there was no valid default font.
        int Saved;
        char16_t Face[256];
        int Size, Thickness, Type, CharSet, EdgeSize, Italic, Spacing;
    } font{};
    // Read before the teardown, while the handle is still valid.
    const int defaultFont = GetDefaultFontHandle();
    if (GRAPHICS.Initialized && Font_IsValidHandle(defaultFont)) {
        font.Saved = Font_GetHandleInfo(font.Face, &font.Size, &font.Thickness, defaultFont, &font.Type,
                                        &font.CharSet, &font.EdgeSize, &font.Italic) == 0;
        font.Spacing = Font_GetCharSpacing(defaultFont);
    }
    const int oldW = GRAPHICS.ScreenWidth, oldH = GRAPHICS.ScreenHeight, oldBits = GRAPHICS.ScreenColorBits,
              oldRate = GRAPHICS.ScreenRefreshRate;
    // Only records a mode: sizes, refresh rate, depth and memory-image format.
    // FullScreenResolutionMode goes back to 0 so Graphics_Screen_SelectFullScreenMode chooses the
    // display mode afresh.
    auto setMode = [](int w, int h, int bits, int rate) {
        Graphics_Screen_SetSizeValues(w, h);
        GRAPHICS.FullScreenResolutionMode = 0;
        GRAPHICS.ScreenRefreshRate = rate;
        GRAPHICS.ScreenColorBits = bits;
        MemImg_SetDefaultFormat(bits == 32);
    };
    // Neither initialised nor initialising means no device exists, so the values are simply
    // recorded.
    if (!SYSTEM.Initialized && !SYSTEM.Initializing) {
        setMode(width, height, colorBits, refreshRate);
        Log_DecreaseIndent();
        GRAPHICS.ScreenModeChanging = 0;
        return 0;
    }
    // The graphs outlive the restart: their pixels are taken along.
    g_keepGraphs = 1;
    // Order matters: draws are flushed first so the kept pixels include them, and the pixels are
    // taken before the textures holding them are released.
    if (GRAPHICS.Initialized) {
        Graphics_FlushPendingDraw();
        Graphics_KeepGraphPixels();
        Graphics_ReleaseAllGraphTextures();
        Graphics_Terminate();
    }
    setMode(width, height, colorBits, refreshRate);
    // The saved parameters are set before the restart so the new default font is made with them.
    if (font.Saved) {
        SetDefaultFontParameters(font.Face, font.Size, font.Thickness, font.Type, font.CharSet, font.EdgeSize,
                                 font.Italic);
        SetDefaultFontCharSpacing(font.Spacing);
    }
    // Fallback order after a failed start: for 320x240, a doubled 640x480; then the mode in force
    // before the call; then 640x480 at 16 bits; then 640x480 at 32 bits. If every attempt fails
    // the error is fatal.
    if (TryStart() != 0) {
        bool started = false;
        // A 320x240 request is retried with the sizes set to 640x480; ScreenDoubled is set only
        // when the system is not yet initialised, and SetScreenMode then records 320x240 again.
        if (width == 320 && height == 240) {
            Graphics_Screen_SetSizeValues(640, 480);
            if (!SYSTEM.Initialized) {
                GRAPHICS.ScreenDoubled = 1;
                SetScreenMode(320, 240, colorBits, refreshRate);
            }
            started = TryStart() == 0;
        }
        if (!started) {
            setMode(oldW, oldH, oldBits, oldRate);
            started = TryStart() == 0;
        }
        if (!started) {
            setMode(640, 480, 16, 0);
            started = TryStart() == 0;
        }
        if (!started) {
            setMode(640, 480, 32, 0);
            started = TryStart() == 0;
        }
        if (!started) System_FatalErrorUTF16(u"予期せぬ画面モード変更不能現象が起きました2\n");
    }
    // The graphs no longer need keeping. They are rebuilt in order: textures first, then the other
    // resources, then the saved pixels once the textures exist again.
    g_keepGraphs = 0;
    Graphics_CreateAllGraphTextures();
    Graphics_RestoreAllResources();
    Graphics_PutBackGraphPixels();
    // Windowed with a main window, the window style is applied again after the restart.
    if (WINDOW.WindowMode && WINDOW.MainWindow) Window_ApplyStyleForMode(0);
    Log_DecreaseIndent();
    Log_WriteUTF16(u"画面モード変更処理は正常に終了しました\n");
    if (WINDOW.MainWindow) Window_UpdatePlacement();
    System_ProcessMessages();
    // With surface 0 of the target, SetDrawScreen is called again on the current target so the
    // draw state is set up after the restart.
    if (GRAPHICS.TargetScreenSurface[0] == 0) SetDrawScreen(GRAPHICS.TargetScreen[0]);
    Window_ApplyDragAcceptFiles();
    GRAPHICS.ScreenModeChanging = 0;
    return 0;
}

// Every pending asynchronous load is drained first, running their main-thread parts and yielding
// the thread, so none is outstanding while the device or its timing is reset. With hardware the
// back end does the whole change; without it only the software timing restarts, and change 1 also
// stores the new size, depth and rate.
int Graphics_Screen_ResetMode(int change, int width, int height, int colorBits, int refreshRate) {
    while (GetPendingLoadCount() > 0) {
        ASyncLoad_ProcessMainThread();
        Thread_Sleep(0);
    }
    if (GRAPHICS.HardwareInUse)
        return Graphics_Hardware_ChangeScreenMode(change, width, height, colorBits, refreshRate);
    Graphics_Hardware_EndTimingWithoutDevice();
    if (change == 1) {
        Graphics_Screen_SetSizeValues(width, height);
        GRAPHICS.ScreenColorBits = colorBits;
        GRAPHICS.ScreenRefreshRate = refreshRate;
    }
    // On either path the display mode is chosen again on the next full-screen selection.
    GRAPHICS.FullScreenResolutionMode = 0;
    return Graphics_Hardware_StartTimingWithoutDevice();
}

// Always returns 0; a failed reset is handled by the restart below rather than reported to the
// caller.
int Graphics_Screen_RestoreMode(void) {
    // A device that cannot be made again would leave every later call without
    // one: graphics restarts instead, through the same fallbacks as a mode
    // change, with the graphs kept.
    if (Graphics_Screen_ResetMode(0, 0, 0, 0, 0) != 0 && GRAPHICS.Initialized) {
        Graphics_Screen_ChangeMode(-1, -1, -1, 1, -1);
        // The program was told the device went away: it hears of its return
        // once the restart brought it back.
        Graphics_RunDeviceRestoreCallback();
    }
    return 0;
}

// Fills missing values with 640x480 and 16 bits, then picks the display mode. In resolution mode 0
// the first display's current mode is used when it is at least the screen size. Otherwise mode 2
// is set and the largest-area mode of the first display is chosen, preferring one with the
// screen's colour depth when it is as large as the overall largest.
int Graphics_Screen_SelectFullScreenMode(void) {
    if (GRAPHICS.ScreenWidth == 0 || GRAPHICS.ScreenHeight == 0) Graphics_Screen_SetSizeValues(640, 480);
    if (GRAPHICS.ScreenColorBits == 0) {
        GRAPHICS.ScreenColorBits = 16;
        MemImg_SetDefaultFormat(0);
    }
    if (GRAPHICS.FullScreenResolutionMode == 0) {
        if ((GRAPHICS.DisplayInfo || Graphics_SetupDisplayInfo() == 0) && GRAPHICS.DisplayNum > 0) {
            const DISPLAYINFO &d = GRAPHICS.DisplayInfo[0];
            if (d.Width >= GRAPHICS.ScreenWidth && d.Height >= GRAPHICS.ScreenHeight) {
                GRAPHICS.DisplayModeWidth = d.Width;
                GRAPHICS.DisplayModeHeight = d.Height;
                GRAPHICS.DisplayModeColorBits = d.ColorBitDepth;
                GRAPHICS.DisplayModeRefreshRate = d.RefreshRate;
                return 0;
            }
        }
    }
    GRAPHICS.FullScreenResolutionMode = 2;
    // A width of -1 marks none found yet; with no displays or no modes the chosen mode stays all
    // -1.
    DISPLAYMODEDATA best{-1, -1, -1, -1}, bestDepth{-1, -1, -1, -1};
    if (GRAPHICS.DisplayNum > 0) {
        const DISPLAYINFO &d = GRAPHICS.DisplayInfo[0];
        for (int i = 0; i < d.ModeCount; i++) {
            const DISPLAYMODEDATA &m = d.ModeData[i];
            // Only a strictly larger area replaces the current pick, so among equal areas the
            // first listed wins. E.g. 1920x1080x32 listed before 1920x1080x16 with screen depth
            // 16: best is the 32-bit mode and bestDepth the 16-bit one, the areas are equal, so
            // the 16-bit mode is chosen.
            if (best.Width < 0 || m.Width * m.Height > best.Width * best.Height) best = m;
            if (m.ColorBitDepth == GRAPHICS.ScreenColorBits &&
                (bestDepth.Width < 0 || m.Width * m.Height > bestDepth.Width * bestDepth.Height))
                bestDepth = m;
        }
    }
    const DISPLAYMODEDATA &chosen =
        bestDepth.Width >= 0 && bestDepth.Width * bestDepth.Height >= best.Width * best.Height ? bestDepth
                                                                                               : best;
    GRAPHICS.DisplayModeWidth = chosen.Width;
    GRAPHICS.DisplayModeHeight = chosen.Height;
    GRAPHICS.DisplayModeColorBits = chosen.ColorBitDepth;
    GRAPHICS.DisplayModeRefreshRate = chosen.RefreshRate;
    return 0;
}

// Fits the screen into the display keeping its aspect ratio and centres it: the width follows from
// the full display height, and if that is too wide the height follows from the full width. E.g.
// 640x480 on 1920x1080: w = 1080*640/480 = 1440, below 1920, so the rect runs from 240,0 to
// 1680,1080. Mode 1 leaves the rect as it is.
int Graphics_Screen_UpdateScaleRect(void) {
    int dw, dh;
    if (GRAPHICS.FullScreenResolutionMode == 2) {
        dw = GRAPHICS.DisplayModeWidth;
        dh = GRAPHICS.DisplayModeHeight;
    } else if (GRAPHICS.FullScreenResolutionMode == 0) {
        if (!GRAPHICS.DisplayInfo || GRAPHICS.DisplayNum < 1) return -1;
        dw = GRAPHICS.DisplayInfo[0].Width;
        dh = GRAPHICS.DisplayInfo[0].Height;
    } else {
        return 0;
    }
    if (GRAPHICS.ScreenWidth <= 0 || GRAPHICS.ScreenHeight <= 0) return -1;
    int w = dh * GRAPHICS.ScreenWidth / GRAPHICS.ScreenHeight, h = dh;
    // Equality also takes this branch: a 1920x1080 screen on a 1920x1080 display gives w 1920,
    // then h = 1920*1080/1920 = 1080.
    if (w >= dw) {
        w = dw;
        h = dw * GRAPHICS.ScreenHeight / GRAPHICS.ScreenWidth;
    }
    GRAPHICS.ScaleRect.left = (dw - w) / 2;
    GRAPHICS.ScaleRect.top = (dh - h) / 2;
    GRAPHICS.ScaleRect.right = GRAPHICS.ScaleRect.left + w;
    GRAPHICS.ScaleRect.bottom = GRAPHICS.ScaleRect.top + h;
    return 0;
}

// Removes the display origin and the rect's offset, then scales by screen size over rect size.
// With the rect above and origin 0, x 960 gives (960-240)*640/1440 = 320. Positions outside the
// rect map outside the screen, including negatives; the result is not clamped.
int Graphics_Screen_ClientPosToScreenPos(int x, int y, int *screenX, int *screenY) {
    if (Graphics_Screen_UpdateScaleRect() != 0) return -1;
    const RECT &r = GRAPHICS.ScaleRect;
    // An empty rect would divide by zero below.
    if (r.right == r.left || r.bottom == r.top) return -1;
    if (screenX)
        *screenX = (x - GRAPHICS.DisplayOrigin.x - r.left) * GRAPHICS.ScreenWidth / (r.right - r.left);
    if (screenY)
        *screenY = (y - GRAPHICS.DisplayOrigin.y - r.top) * GRAPHICS.ScreenHeight / (r.bottom - r.top);
    return 0;
}

namespace {

// The channel copy of the open lock (Graphics_Screen_ViewLockedGraph).
struct SCREEN_LOCK_VIEW {
    // Owns the converted pixels handed out by the last read-only lock of a channel graph; freed on
    // unlock or before the next view replaces it.
    void *Pixels;
};
SCREEN_LOCK_VIEW LOCKVIEW;

// Frees and clears the pointer, so a second call or a call with no view does nothing.
void DropLockView() {
    if (LOCKVIEW.Pixels) DR_FREE(LOCKVIEW.Pixels);
    LOCKVIEW.Pixels = nullptr;
}

} // namespace

// Acts only when the graph's original image has plain channels and the locked image is a packed
// layout (ChannelNum 0, Kind 0). It then converts the locked pixels into a copy of channels bytes
// per pixel and replaces *image with it. Returns 0 when nothing was needed or it succeeded, -1 on
// failure with *image left unchanged.
int Graphics_Screen_ViewLockedGraph(const GRAPH_HANDLE_DATA *graph, BASEIMAGE *image) {
    const int channels = graph && graph->OrigImage ? graph->OrigImage->PlainChannelNum : 0;
    if (channels == 0 || !image->GraphData || image->ColorData.ChannelNum != 0 || image->ColorData.Kind != 0)
        return 0;
    DropLockView();
    BASEIMAGE view;
    std::memset(&view, 0, sizeof view);
    CreateColorData(&view.ColorData, channels * 8, 0, 0, 0, 0, channels, 8, 0);
    // One byte per channel, so the pitch is width times channels; e.g. width 100 with 2 channels
    // gives pitch 200.
    view.Width = image->Width, view.Height = image->Height, view.Pitch = image->Width * channels;
    if (view.Width <= 0 || view.Height <= 0) return -1;
    view.GraphData = DR_ALLOC((size_t)view.Pitch * view.Height);
    if (!view.GraphData) return -1;
    // Channel 0 is kept in red and channel 1 in green.
    const RECT all{0, 0, view.Width, view.Height};
    if (ConvertPixelFormatBlt(view.GraphData, view.Pitch, &view.ColorData, image->GraphData, image->Pitch,
                              &image->ColorData, nullptr, 0, nullptr, 0, 0, &all, 0, 0, 0, 0, 0, 0, 0,
                              0) < 0) {
        DR_FREE(view.GraphData);
        return -1;
    }
    // The previous view was dropped above, so only one copy is owned at a time.
    LOCKVIEW.Pixels = view.GraphData;
    *image = view;
    return 0;
}

// Checks the rect against the target's size (the draw size when the target is not a graph), then
// either lets the back end lock the buffer or points image straight into the software image's
// pixels at the rect's corner. The lock stays open until Graphics_Screen_UnlockDrawScreen, which
// each successful lock must be paired with.
int Graphics_Screen_LockDrawScreen(const RECT *rect, BASEIMAGE *image, int target, int surface, int ReadOnly,
                                   int OrigTileIndex) {
    if (!rect || !image) return -1;
    // Target -1 means the current draw target with its current surface; an explicit target with
    // surface -1 means surface 0.
    if (target == -1) {
        target = GRAPHICS.TargetScreen[0];
        surface = GRAPHICS.TargetScreenSurface[0];
    } else if (surface == -1) {
        surface = 0;
    }
    GRAPH_HANDLE_DATA *graph = Graphics_GetGraphData(target, 0);
    const int width = graph ? graph->Width : GRAPHICS.DrawSizeX,
              height = graph ? graph->Height : GRAPHICS.DrawSizeY;
    // The rect must be non-empty and inside 0..width and 0..height, with right and bottom
    // exclusive.
    if (rect->left < 0 || rect->left >= rect->right || rect->right > width || rect->top < 0 ||
        rect->top >= rect->bottom || rect->bottom > height)
        return -1;
    if (GRAPHICS.HardwareInUse) {
        if (Graphics_Hardware_LockDrawScreenBuffer(rect, image, target, graph, surface, ReadOnly,
                                                   OrigTileIndex) != 0)
            return -1;
    } else {
        const MEMIMG *source = graph ? &graph->SoftImage : &GRAPHICS.MainScreenImage;
        if (!MemImg_IsInitialized(source)) return -1;
        std::memset(image, 0, sizeof *image);
        image->ColorData = *source->Base->ColorData;
        image->Pitch = source->Base->Pitch;
        // The data starts at the rect's top-left: e.g. left 10, top 5, 4 bytes per pixel and pitch
        // 2560 give an offset of 40 + 12800. The pitch stays the whole image's, so each row steps
        // over the pixels outside the rect.
        image->GraphData = source->UseImage + (size_t)rect->left * source->Base->ColorData->PixelByte +
                           (size_t)rect->top * source->Base->Pitch;
        image->Width = rect->right - rect->left;
        image->Height = rect->bottom - rect->top;
    }
    GRAPHICS.DrawScreenLocked = 1;
    // A written lock must reach the kept pixels themselves.
    if (ReadOnly && Graphics_Screen_ViewLockedGraph(graph, image) != 0) {
        Graphics_Screen_UnlockDrawScreen();
        return -1;
    }
    // The screens and graphs without an alpha channel hold no alpha, though a
    // device's texture may keep a fourth byte (0 after a clear of the back
    // buffer, 253 after a blur whose weights add up to a hair under one):
    // readers see no alpha there, so such a target reads as opaque on every
    // path.
    const bool targetAlpha = graph && graph->OrigImage && graph->OrigImage->FormatDesc.AlphaChFlag;
    COLORDATA &layout = image->ColorData;
    // The alpha field becomes the unused field with the same location, width and mask; a written
    // lock keeps its alpha description untouched.
    if (ReadOnly && !targetAlpha && layout.ChannelNum == 0 && layout.AlphaWidth != 0) {
        layout.NoneLoc = layout.AlphaLoc;
        layout.NoneWidth = layout.AlphaWidth;
        layout.NoneMask = layout.AlphaMask;
        layout.AlphaLoc = layout.AlphaWidth = 0;
        layout.AlphaMask = 0;
    }
    return 0;
}

int Graphics_Screen_UnlockDrawScreen(void) {
    DropLockView();
    if (GRAPHICS.DrawScreenLocked && GRAPHICS.HardwareInUse) Graphics_Hardware_UnlockDrawScreenBuffer();
    GRAPHICS.DrawScreenLocked = 0;
    return 0;
}

// Returns the pixel as 0xAARRGGBB with alpha always 0xFF, or -1 when the lock fails.
int Graphics_Screen_ReadDrawTargetPixel(int x, int y) {
    const RECT r = {x, y, x + 1, y + 1};
    BASEIMAGE image;
    if (Graphics_Screen_LockDrawScreen(&r, &image, GRAPHICS.TargetScreen[0], GRAPHICS.TargetScreenSurface[0],
                                       1, 0) != 0)
        return -1;
    int red = 0, green = 0, blue = 0, alpha = 0;
    const COLORDATA &layout = image.ColorData;
    // Packed 16- or 32-bit pixels are decoded directly through the layout's masks.
    if (layout.ChannelNum == 0 && (layout.PixelByte == 2 || layout.PixelByte == 4)) {
        uint32_t value = 0;
        std::memcpy(&value, image.GraphData, layout.PixelByte);
        GetRGBAByColorData(&layout, value, &red, &green, &blue, &alpha);
    } else {
        // Channel layouts (a graph of plain channels, float formats): through
        // the converter into 8 bits a channel, as every other reader of them.
        COLORDATA argb;
        CreateARGB8ColorData(&argb);
        uint8_t bgra[4] = {};
        const RECT one = {0, 0, 1, 1};
        ConvertPixelFormatBlt(bgra, 4, &argb, image.GraphData, image.Pitch, &layout, nullptr, 0, nullptr, 0,
                              0, &one, 0, 0, 0, 0, 0, 0, 0, 0);
        // The alpha from either branch is not used: the result is always opaque.
        red = bgra[2], green = bgra[1], blue = bgra[0];
    }
    Graphics_Screen_UnlockDrawScreen();
    // e.g. red 255, green 128, blue 0 gives 0xFFFF8000.
    return (int)(0xFF000000u | (uint32_t)red << 16 | (uint32_t)green << 8 | (uint32_t)blue);
}

// Copies the draw screen's rectangle into dest as 4-byte ARGB8 pixels, pitch bytes per row, and
// pitch must hold at least width times 4. Pending draws are flushed first so the read includes
// them. Returns 0 on success, -1 on bad arguments, a failed lock or a failed blit.
int ReadDrawScreenPixels(int x1, int y1, int x2, int y2, void *dest, int pitch) {
    if (!dest || x2 <= x1 || y2 <= y1 || pitch < (x2 - x1) * 4) return -1;
    Graphics_FlushPendingDraw();
    RECT rect{x1, y1, x2, y2};
    BASEIMAGE locked;
    // A read-only lock of the current target, so a channel graph is read through its converted
    // view and a target without alpha reads its fourth byte as unused.
    if (Graphics_Screen_LockDrawScreen(&rect, &locked, -1, 0, 1, 0) != 0) return -1;
    BASEIMAGE out{};
    CreateARGB8ColorData(&out.ColorData);
    out.Width = x2 - x1;
    out.Height = y2 - y1;
    out.Pitch = pitch;
    out.GraphData = dest;
    int result = BltBaseImage(0, 0, out.Width, out.Height, 0, 0, &locked, &out);
    // The screen has no alpha: every pixel read is opaque.
    if (!ColorData_HasAlpha(&locked.ColorData))
        for (int y = 0; y < out.Height; y++)
            for (int x = 0; x < out.Width; x++)
                ((uint8_t *)dest)[(size_t)y * pitch + x * 4 + 3] = 255;
    Graphics_Screen_UnlockDrawScreen();
    return result == 0 ? 0 : -1;
}

// ---- Flip ----

int Graphics_FlushPendingDraw(void) {
    // The vertex batch first, then deferred model draws, the same two steps
    // Graphics_Screen_ChangeMode takes before a mode change.
    Graphics_Hardware_FlushVertexBatch(0);
    MDL_FlushDeferredModelDraw();
    return 0;
}

int FlipScreen(void) {
    return Graphics_Screen_Flip();
}

// With hardware the sub back buffer is set up for full screen before the flip.
int Graphics_Screen_RefreshFlip(void) {
    if (GRAPHICS.HardwareInUse) Graphics_Hardware_SetupSubBackBufferFullScreen();
    return Graphics_Screen_Flip();
}

// Refuses with -1 before system initialisation or once an end is requested; otherwise closes any
// pending mask area and presents. ScreenFlipping is 1 only while this runs.
int Graphics_Screen_Flip(void) {
    GRAPHICS.ScreenFlipping = 1;
    if (!SYSTEM.Initialized || System_GetEndRequestFlag()) {
        GRAPHICS.ScreenFlipping = 0;
        return -1;
    }
    Mask_ClosePendingArea();
    int result = Graphics_Screen_Present();
    GRAPHICS.ScreenFlipping = 0;
    return result;
}

// Software path: the main screen's memory image goes to the window as a top-down bitfield DIB.
// Windowed, a doubled screen is stretched from 320x240 to 640x480, an unzoomed one is copied 1:1
// and any other is stretched to the zoomed window size; full screen stretches it into the centred
// scale rect. Returns 0 even when nothing was drawn.
int Graphics_Screen_Present(void) {
    if (GRAPHICS.HardwareInUse) return Graphics_Hardware_ScreenFlip();
    const int sw = GRAPHICS.ScreenWidth, sh = GRAPHICS.ScreenHeight;
    int dw = sw, dh = sh;
    if (WINDOW.WindowMode) {
        double zx = 1.0, zy = 1.0;
        Window_GetZoomRate(&zx, &zy);
        // e.g. a 640x480 window at zoom 1.5 gives 960x720, which takes the stretch path.
        dw = (int)(GRAPHICS.WindowScreenWidth * zx);
        dh = (int)(GRAPHICS.WindowScreenHeight * zy);
    }
    const MEMIMG &image = GRAPHICS.MainScreenImage;
    // Nothing is shown until both memory screens exist.
    if (!MemImg_IsInitialized(&image) || !MemImg_IsInitialized(&GRAPHICS.SubScreenImage)) return 0;
    if (!GRAPHICS.NotWaitVSync) Graphics_Hardware_WaitVSyncWithoutDevice();
    struct {
        BITMAPINFOHEADER header;
        DWORD masks[3];
    } info{};
    const COLORDATA *cd = image.Base->ColorData;
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    // The width in pixels comes from the pitch, so each DIB row matches a memory row; e.g. pitch
    // 2560 at 4 bytes per pixel is 640. The negative height makes row 0 the top.
    info.header.biWidth = image.Base->Pitch / cd->PixelByte;
    info.header.biHeight = -sh;
    info.header.biPlanes = 1;
    info.header.biBitCount = cd->ColorBitDepth;
    // BI_BITFIELDS takes the three colour masks right after the header, which is why info lays
    // them out there.
    info.header.biCompression = BI_BITFIELDS;
    info.masks[0] = cd->RedMask;
    info.masks[1] = cd->GreenMask;
    info.masks[2] = cd->BlueMask;
    HWND window = Window_GetDisplayWindowHandle();
    // In a window the picture may go to a window of the program's own; one
    // that is gone sends it back to the main window.
    if (WINDOW.WindowMode && GRAPHICS.FlipTargetWindow) {
        if (IsWindow(GRAPHICS.FlipTargetWindow))
            window = GRAPHICS.FlipTargetWindow;
        else
            GRAPHICS.FlipTargetWindow = nullptr;
    }
    if (!window) return 0;
    HDC dc = GetDC(window);
    if (!dc) return 0;
    const BITMAPINFO *bmi = reinterpret_cast<const BITMAPINFO *>(&info);
    if (WINDOW.WindowMode) {
        if (GRAPHICS.ScreenDoubled)
            StretchDIBits(dc, 0, 0, 640, 480, 0, 0, 320, 240, image.UseImage, bmi, DIB_RGB_COLORS, SRCCOPY);
        else if (dw == sw && dh == sh)
            SetDIBitsToDevice(dc, 0, 0, (DWORD)sw, (DWORD)sh, 0, 0, 0, (UINT)sh, image.UseImage, bmi,
                              DIB_RGB_COLORS);
        else
            StretchDIBits(dc, 0, 0, dw, dh, 0, 0, sw, sh, image.UseImage, bmi, DIB_RGB_COLORS, SRCCOPY);
    } else {
        // The first presents after a display-mode change paint the whole
        // display black, so nothing of the old mode stays around the picture.
        if (GRAPHICS.ClearFramesLeft > 0) {
            GRAPHICS.ClearFramesLeft--;
            SetMainWindowPosition(0, 0);
            RECT whole{0, 0, GRAPHICS.DisplayModeWidth, GRAPHICS.DisplayModeHeight};
            FillRect(dc, &whole, (HBRUSH)GetStockObject(BLACK_BRUSH));
        }
        Graphics_Screen_UpdateScaleRect();
        const RECT &r = GRAPHICS.ScaleRect;
        StretchDIBits(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, 0, 0, sw, sh, image.UseImage,
                      bmi, DIB_RGB_COLORS, SRCCOPY);
    }
    // Every path that got a DC releases it here.
    ReleaseDC(window, dc);
    return 0;
}
