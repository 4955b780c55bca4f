// Small services around the main window: caption, icon, cursor, clipboard,
// composition and read-only accessors. Settings made before start-up are
// stored and applied when the window is created.
#include "window/window.h"

#include "core/system_time.h"
#include "core/winapi.h"
#include "derav/window.h"
#include "graphics/graphics.h"

#include <cstring>

int SetMainWindowText(const DR_WCHAR *text) {
    int n = 0;
    if (text) {
        // At most 255 units are copied, so the caption buffer holds 256 with the terminator. A
        // 300-unit text keeps its first 255 units, and a null text gives an empty caption.
        for (; n < 255 && text[n]; n++)
            WINDOW.Caption[n] = text[n];
    }
    WINDOW.Caption[n] = 0;
    WINDOW.CaptionSet = 1;
    // Before the window exists the caption is only stored.
    if (WINDOW.MainWindow) SetWindowTextW(WINDOW.MainWindow, WINDOW.Caption);
    return 0;
}

int SetMainWindowIcon(int iconId) {
    WINDOW.IconId = iconId;
    if (WINDOW.MainWindow) {
        // Icon id 0 loads the system application icon; any other id loads from the instance's
        // resources.
        HICON icon = LoadIconW(iconId ? WINDOW.Instance : nullptr,
                               iconId ? MAKEINTRESOURCEW(iconId) : IDI_APPLICATION);
        SetClassLongPtrW(WINDOW.MainWindow, GCLP_HICON, (LONG_PTR)icon);
    }
    return 0;
}

int SetCursorVisibility(int flag) {
    // -1 keeps the stored setting and re-applies it even when the cursor already matches it; only
    // a setting of 1 shows the cursor.
    if (flag != -1) WINDOW.CursorVisibleSetting = flag;
    int show = WINDOW.CursorVisibleSetting == 1;
    if (flag != -1 && show == WINDOW.CursorShown) return 0;
    if (show) {
        // The ShowCursor counter is moved step by step until it reaches the sign that shows or
        // hides the cursor.
        while (ShowCursor(TRUE) < 0) {
        }
    } else {
        while (ShowCursor(FALSE) >= 0) {
        }
    }
    // The message is posted, not sent, so by the time the procedure handles it CursorShown already
    // holds the new state.
    if (WINDOW.MainWindow) PostMessageW(WINDOW.MainWindow, WM_SETCURSOR, (WPARAM)WINDOW.MainWindow, 0);
    WINDOW.CursorShown = show;
    return 0;
}

int Window_GetCursorPosition(int *x, int *y) {
    POINT p{0, 0};
    GetCursorPos(&p);
    // GetCursorPos gives desktop coordinates, which are then converted as a client position.
    return Window_ClientToScreenPosition(p.x, p.y, x, y);
}

int Window_ClientToScreenPosition(int x, int y, int *outX, int *outY) {
    int sx = x, sy = y;
    if (WINDOW.WindowMode) {
        double zx, zy;
        Window_GetZoomRate(&zx, &zy);
        // Window mode subtracts the client origin and divides by the zoom rate: a client left edge
        // of 100, x of 400 and zoom of 2 give 150.
        sx = (int)((x - WINDOW.ClientRect.left) / zx);
        sy = (int)((y - WINDOW.ClientRect.top) / zy);
    } else {
        int fx, fy;
        // If the graphics conversion fails, the input coordinates pass through unchanged.
        if (Graphics_Screen_ClientPosToScreenPos(x, y, &fx, &fy) == 0) {
            sx = fx;
            sy = fy;
        }
    }
    if (outX) *outX = sx;
    if (outY) *outY = sy;
    return 0;
}

int SetMainWindowPosition(int x, int y) {
    WINDOW.UserPositionX = x;
    WINDOW.UserPositionY = y;
    WINDOW.UserPositionSet = 1;
    return Window_UpdatePlacement();
}

int Window_SetDwmComposition(int flag) {
    // Nothing is done when the requested state is already set: flag 1 with CompositionOff 0
    // returns at once.
    if (WINDOW.CompositionOff == !flag) return 0;
    if (WinAPI.DwmEnableCompositionFunc) {
        typedef HRESULT(WINAPI * DWM_FUNC)(UINT);
        reinterpret_cast<DWM_FUNC>(reinterpret_cast<void *>(WinAPI.DwmEnableCompositionFunc))((UINT)flag);
        // The state changes only when the DWM function is available.
        WINDOW.CompositionOff = !flag;
    }
    return 0;
}

int Window_GetClipboardText(DR_WCHAR *buffer, int bufferBytes) {
    if (!OpenClipboard(WINDOW.MainWindow)) return -1;
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    if (!data) {
        CloseClipboard();
        return -1;
    }
    int result = 0;
    const DR_WCHAR *text = (const DR_WCHAR *)GlobalLock(data);
    if (!buffer) {
        // With no buffer, the block's size in bytes plus one is returned as a size query.
        result = (int)GlobalSize(data) + 1;
    } else if (bufferBytes >= 2 && text) {
        // The clipboard may have grown since the caller measured it: copy no
        // more than the buffer holds.
        int units = bufferBytes / 2 - 1;
        int blockUnits = (int)(GlobalSize(data) / 2);
        int i = 0;
        for (; i < units && i < blockUnits && text[i]; i++)
            buffer[i] = text[i];
        buffer[i] = 0;
    }
    GlobalUnlock(data);
    CloseClipboard();
    return result;
}

int Window_SetClipboardText(const DR_WCHAR *text) {
    size_t length = 0;
    // A null text is treated as empty.
    while (text && text[length])
        length++;
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, 2 * (length + 1));
    if (!memory) return -1;
    DR_WCHAR *dst = (DR_WCHAR *)GlobalLock(memory);
    if (length) std::memcpy(dst, text, 2 * length);
    dst[length] = 0;
    GlobalUnlock(memory);
    if (!OpenClipboard(WINDOW.MainWindow)) {
        // When the clipboard cannot be opened, the block is freed and 0 is still returned.
        GlobalFree(memory);
        return 0;
    }
    EmptyClipboard();
    // Once handed to the clipboard, the block belongs to the system and is not freed here.
    SetClipboardData(CF_UNICODETEXT, memory);
    CloseClipboard();
    return 0;
}

HWND GetMainWindowHandle(void) {
    return WINDOW.MainWindow;
}
HWND Window_GetDisplayWindowHandle(void) {
    return WINDOW.MainWindow;
}
int Window_GetActiveFlag(void) {
    return WINDOW.Active;
}
int Window_GetRunInBackgroundFlag(void) {
    return WINDOW.RunInBackground;
}
int Window_GetClosingFlag(void) {
    return WINDOW.Closing;
}
int Window_GetWindowModeFlag(void) {
    return WINDOW.WindowMode;
}
int Window_GetMMXFlag(void) {
    return SYSTEMINFO.MMXAvailable;
}

int Window_ApplyDragAcceptFiles(void) {
    // The accept-dropped-files setting is off in this system.
    return 0;
}

int Window_UpdateLayeredWindow(void) {
    // No layered (transparent) window mode is ever switched on.
    return 0;
}
