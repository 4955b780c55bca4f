// Main window start-up, end, mode and placement.
#include "window/window.h"

#include "core/async_load.h"
#include "core/log.h"
#include "core/random.h"
#include "system/system_startup.h"
#include "core/system_time.h"
#include "core/winapi.h"
#include "derav/window.h"
#include "file/fileaccess.h"
#include "graphics/graphics.h"
#include "input/input.h"
#include "win/winbase.h"

#include <cstring>

// Zero at load: full-screen mode until the program asks for a window.
WINDOW_STATE WINDOW;

namespace {

// The window-mode style has a caption with a system menu and a minimise button, but no sizing
// border and no maximise box.
const DWORD kWindowStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
const DWORD kWindowExStyle = WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE;
const DWORD kFullScreenStyle = WS_POPUP;
// Full screen uses a borderless popup that stays above other windows.
const DWORD kFullScreenExStyle = WS_EX_TOPMOST;

DWORD WindowStyle(void) {
    // Creation and Window_ApplyStyleForMode both take their style from here. So WS_VISIBLE is in
    // the style only once WindowModeSet is on.
    return kWindowStyle | (WINDOW.WindowModeSet ? WS_VISIBLE : 0);
}

// Copies at most units - 1 units and always writes a terminator inside units.
void CopyText(DR_WCHAR *dst, const DR_WCHAR *src, int units) {
    int i = 0;
    for (; i < units - 1 && src[i]; i++)
        dst[i] = src[i];
    dst[i] = 0;
}

void LogMemoryReport(void) {
    // Only on Windows 2000 or later. GlobalMemoryStatusEx is looked up at run time rather than
    // linked.
    if (SYSTEMINFO.OSVersionCode < OSVERSION_2000) return;
    HMODULE kernel = LoadLibraryW(u"Kernel32.dll");
    if (!kernel) return;
    typedef BOOL(WINAPI * STATUS_FUNC)(MEMORYSTATUSEX *);
    STATUS_FUNC status = reinterpret_cast<STATUS_FUNC>(
        reinterpret_cast<void *>(GetProcAddress(kernel, "GlobalMemoryStatusEx")));
    if (status) {
        MEMORYSTATUSEX ms{};
        ms.dwLength = sizeof(ms);
        // Nothing is logged when the call fails or reports no physical memory. The sizes are
        // divided by 1048576 to give megabytes.
        if (status(&ms) && ms.ullTotalPhys)
            Log_PrintfUTF16(u"メモリ総量:%.2fMB  空きメモリ領域:%.2fMB ", (double)ms.ullTotalPhys / 1048576.0,
                            (double)ms.ullAvailPhys / 1048576.0);
    }
    // The module is released whether or not the function was found.
    FreeLibrary(kernel);
}

// Chooses the clock of the microsecond counter: the one that changes more
// often over one run of at most a second.
void SetupTimers(void) {
    LARGE_INTEGER frequency;
    frequency.QuadPart = 0;
    QueryPerformanceFrequency(&frequency);
    // A zero frequency means there is no performance counter, and UsePerformanceCounter starts
    // off.
    SYSTEMINFO.PerformanceFrequency = frequency.QuadPart;
    SYSTEMINFO.UsePerformanceCounter = frequency.QuadPart != 0;
    WINDOW.TimerPeriod = 0;
    TIMECAPS caps{};
    // Sets the multimedia timer to its finest period. TimerPeriod records that period so
    // Window_Terminate can end the same one.
    if (WinAPI.timeGetDevCapsFunc && WinAPI.timeGetDevCapsFunc(&caps, sizeof(caps)) == 0 &&
        WinAPI.timeBeginPeriodFunc) {
        WinAPI.timeBeginPeriodFunc(caps.wPeriodMin);
        WINDOW.TimerPeriod = caps.wPeriodMin;
    }
    // Without both clocks there is nothing to compare, and the choice made above stands.
    if (!SYSTEMINFO.UsePerformanceCounter || !WinAPI.timeGetTimeFunc) return;
    Log_WriteUTF16(u"タイマーの精度を検査します\n");
    DWORD startTime = WinAPI.timeGetTimeFunc(), lastTime = startTime;
    LARGE_INTEGER lastCounter;
    QueryPerformanceCounter(&lastCounter);
    int timeChanges = 0, counterChanges = 0;
    // Busy-waits until either clock has changed 60 times, or until a second has passed on the
    // multimedia clock.
    while (timeChanges < 60 && counterChanges < 60) {
        DWORD now = WinAPI.timeGetTimeFunc();
        // The unsigned subtraction still gives the elapsed milliseconds if timeGetTime wraps
        // around.
        if (now - startTime >= 1000) break;
        if (now != lastTime) {
            timeChanges++;
            lastTime = now;
        }
        LARGE_INTEGER counter;
        QueryPerformanceCounter(&counter);
        if (counter.QuadPart != lastCounter.QuadPart) {
            counterChanges++;
            lastCounter = counter;
        }
    }
    Log_PrintfUTF16(u"精度結果 更新回数 マルチメディアタイマー：%d  パフォーマンスカウンター：%d",
                    timeChanges, counterChanges);
    Log_PrintfUTF16(u" ");
    // The multimedia timer is chosen only when it changed strictly more often, so a tie keeps the
    // performance counter. For example, 60 counter changes against 16 timer changes keeps the
    // counter.
    if (timeChanges > counterChanges) {
        Log_PrintfUTF16(u"Multi Media Timer を使用します Timer 精度 : %d.00 ms ", (int)WINDOW.TimerPeriod);
        SYSTEMINFO.UsePerformanceCounter = 0;
    } else {
        Log_PrintfUTF16(u"パフォーマンスカウンターを使用します タイマー精度 : %lf KHz ",
                        (double)SYSTEMINFO.PerformanceFrequency / 1000.0);
    }
    Log_PrintfUTF16(u" ");
}

void EnableIME(BOOL enable) {
    // Does nothing before the window exists or when the function was not found.
    if (!WinAPI.WINNLSEnableIMEFunc || !WINDOW.MainWindow) return;
    typedef BOOL(WINAPI * ENABLE_FUNC)(HWND, BOOL);
    reinterpret_cast<ENABLE_FUNC>(reinterpret_cast<void *>(WinAPI.WINNLSEnableIMEFunc))(WINDOW.MainWindow,
                                                                                        enable);
}

// The outer position that centres an outer rectangle on display 0.
void CentredPosition(const RECT &adjusted, int *x, int *y) {
    int dw, dh, dl, dt;
    Window_GetDisplayInfo(&dw, &dh, nullptr, nullptr, &dl, &dt);
    // Example: a display 1920 wide at left 0 and an outer rectangle from -3 to 646 (649 wide) give
    // x = 0 + 635 - 3 = 632.
    int ow = adjusted.right - adjusted.left, oh = adjusted.bottom - adjusted.top;
    *x = dl + (dw - ow) / 2 + adjusted.left;
    *y = dt + (dh - oh) / 2 + adjusted.top;
}

// ClientRect is the client origin mapped to desktop coordinates, plus the client size.
void ReadClientRectOnScreen(void) {
    RECT client;
    GetClientRect(WINDOW.MainWindow, &client);
    POINT origin{0, 0};
    ClientToScreen(WINDOW.MainWindow, &origin);
    WINDOW.ClientRect = RECT{origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
}

} // namespace

int Window_GetWindowClientSize(int *width, int *height) {
    int w, h;
    if (WINDOW.WindowMode) {
        Graphics_GetMainScreenSize(&w, &h);
        // With a doubled screen, the window's client area is fixed at 640 by 480 whatever the main
        // screen size.
        if (GRAPHICS.ScreenDoubled) {
            w = 640;
            h = 480;
        }
    } else {
        // The display mode that shows the screen: the desktop mode of display 0.
        Window_GetDisplayInfo(&w, &h, nullptr, nullptr, nullptr, nullptr);
    }
    if (width) *width = w;
    if (height) *height = h;
    return 0;
}

int Window_GetDisplayInfo(int *width, int *height, int *bits, int *refreshRate, int *left, int *top) {
    int w = 640, h = 480, b = 32, r = 60, l = 0, t = 0;
    // Takes its values from display 0 once Graphics_SetupDisplayInfo has filled the table. If that
    // fails, the defaults of 640 by 480, 32 bits and 60 Hz at the origin stand.
    if (GRAPHICS.DisplayInfo || Graphics_SetupDisplayInfo() == 0) {
        const DISPLAYINFO &d = GRAPHICS.DisplayInfo[0];
        w = d.Width;
        h = d.Height;
        b = d.ColorBitDepth;
        r = d.RefreshRate;
        l = d.Rect.left;
        t = d.Rect.top;
    }
    // Each output is optional, and a null pointer skips it.
    if (width) *width = w;
    if (height) *height = h;
    if (bits) *bits = b;
    if (refreshRate) *refreshRate = r;
    if (left) *left = l;
    if (top) *top = t;
    return 0;
}

double Window_GetZoomRate(double *x, double *y) {
    // A zero or negative zoom, such as the one the zeroed state leaves, is stored as 1.
    if (WINDOW.ZoomX <= 0) WINDOW.ZoomX = 1;
    if (WINDOW.ZoomY <= 0) WINDOW.ZoomY = 1;
    double zx = WINDOW.ZoomX, zy = WINDOW.ZoomY;
    // Full screen never zooms.
    if (!WINDOW.WindowMode) {
        zx = zy = 1;
    } else if (WINDOW.Maximized) {
        int sw, sh;
        Graphics_GetMainScreenSize(&sw, &sh);
        // When maximised, one factor is used for both axes: the smaller of the two fits. For
        // example, a maximised client of 1281 by 721 with a 640 by 480 screen gives ax 2.0 and ay
        // 1.5, so the zoom is 1.5.
        double ax = (double)(WINDOW.MaximizedClientRect.right - WINDOW.MaximizedClientRect.left - 1) / sw;
        double ay = (double)(WINDOW.MaximizedClientRect.bottom - WINDOW.MaximizedClientRect.top - 1) / sh;
        zx = zy = ax < ay ? ax : ay;
    }
    if (x) *x = zx;
    if (y) *y = zy;
    // Also returns the horizontal factor, for callers that need only one.
    return zx;
}

int Window_SetWindowModeFlag(int flag) {
    // Only records the flag. ChangeWindowMode applies it to an existing window through
    // Window_ApplyStyleForMode.
    WINDOW.WindowMode = flag;
    Log_WriteUTF16(flag ? u"ウインドウモードフラグが立てられました\n"
                        : u"ウインドウモードフラグが倒されました\n");
    return 0;
}

int Window_Initialize(void) {
    // Everything starts from zero except what was set before start-up and the
    // facts gathered earlier in the engine start-up.
    {
        // The whole state is copied first because memset clears it. Only the fields copied back
        // survive.
        WINDOW_STATE keep = WINDOW;
        std::memset(&WINDOW, 0, sizeof(WINDOW));
        WINDOW.WindowMode = keep.WindowMode;
        WINDOW.RunInBackground = keep.RunInBackground;
        WINDOW.IconId = keep.IconId;
        std::memcpy(WINDOW.Caption, keep.Caption, sizeof(WINDOW.Caption));
        WINDOW.CaptionSet = keep.CaptionSet;
        std::memcpy(WINDOW.ClassName, keep.ClassName, sizeof(WINDOW.ClassName));
        WINDOW.UserPositionX = keep.UserPositionX;
        WINDOW.UserPositionY = keep.UserPositionY;
        WINDOW.UserPositionSet = keep.UserPositionSet;
        WINDOW.ZoomX = keep.ZoomX;
        WINDOW.ZoomY = keep.ZoomY;
        std::memcpy(WINDOW.StartDirectory, keep.StartDirectory, sizeof(WINDOW.StartDirectory));
        // MainWindow survives as well, and a new window replaces it only when creation succeeds.
        WINDOW.MainWindow = keep.MainWindow;
    }

    // Prefers the function looked up at run time. A null name gives the module of the running
    // process.
    WINDOW.Instance =
        WinAPI.GetModuleHandleWFunc ? WinAPI.GetModuleHandleWFunc(nullptr) : GetModuleHandleW(nullptr);
    WINDOW.MainThreadId = (int)GetCurrentThreadId();
    ASyncLoad_Initialize(WINDOW.MainThreadId);
    File_Initialize();

    // A class name set before start-up comes first, then the caption set before start-up, then a
    // fixed name. The duplicate-start check below looks for this name.
    if (WINDOW.ClassName[0] == 0)
        CopyText(WINDOW.ClassName, WINDOW.CaptionSet ? WINDOW.Caption : u"D123987X", 256);

    LogMemoryReport();

    int clientW, clientH;
    // Taken now and used below to size the window.
    Window_GetWindowClientSize(&clientW, &clientH);
    SetupTimers();

    // The seed comes from the millisecond clock at start-up.
    Random_Seed((uint32_t)GetMillisecondCount());
    // Turns the screen saver off for the run, and Window_Terminate turns it back on.
    SystemParametersInfoW(SPI_SETSCREENSAVEACTIVE, FALSE, nullptr, SPIF_SENDCHANGE);

    Log_WriteUTF16(u"ソフトの二重起動検査... ");
    // Any existing window with this class name counts as a running copy. Start-up then requests
    // the end and returns -1.
    if (FindWindowW(WINDOW.ClassName, nullptr)) {
        Log_WriteUTF16(u"二重起動されています、ソフトを終了します\n");
        WINDOW.QuitRequested = 1;
        System_SetEndRequestFlag();
        return -1;
    }
    Log_WriteUTF16(u"二重起動はされていませんでした\n");

    WINDOW.Creating = 1;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = Window_Procedure;
    wc.hInstance = WINDOW.Instance;
    wc.hIcon = LoadIconW(WINDOW.IconId ? WINDOW.Instance : nullptr,
                         WINDOW.IconId ? MAKEINTRESOURCEW(WINDOW.IconId) : IDI_APPLICATION);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = (HBRUSH)GetStockObject(NULL_BRUSH);
    wc.lpszClassName = WINDOW.ClassName;
    Log_WriteUTF16(u"ウインドウクラスを登録します... ");
    // A failed registration requests the end but does not return, so start-up goes on to the
    // create below.
    if (RegisterClassExW(&wc)) {
        Log_WriteUTF16(u"登録に成功しました\n");
    } else {
        WINDOW.QuitRequested = 1;
        System_SetEndRequestFlag();
    }
    // The default caption is set only after the class name was chosen, so it never becomes the
    // class name.
    if (!WINDOW.CaptionSet) CopyText(WINDOW.Caption, u"DeRav", 256);

    typedef HWND(WINAPI * CREATE_FUNC)(DWORD, LPCWSTR, LPCWSTR, DWORD, int, int, int, int, HWND, HMENU,
                                       HINSTANCE, LPVOID);
    // Prefers the CreateWindowExW that was looked up at run time.
    CREATE_FUNC create =
        WinAPI.CreateWindowExWFunc
            ? reinterpret_cast<CREATE_FUNC>(reinterpret_cast<void *>(WinAPI.CreateWindowExWFunc))
            : CreateWindowExW;
    HWND window;
    if (WINDOW.WindowMode) {
        Log_WriteUTF16(u"ウインドウモード起動用のウインドウを作成します\n");
        WINDOW.CursorVisibleSetting = 1;
        double zx, zy;
        Window_GetZoomRate(&zx, &zy);
        // The client size is scaled by the zoom and then grown to the outer size for the style.
        // After the adjustment, -r.top is the height of the caption and the top border.
        RECT r{0, 0, (LONG)(clientW * zx), (LONG)(clientH * zy)};
        AdjustWindowRectEx(&r, WindowStyle(), FALSE, kWindowExStyle);
        WINDOW.CaptionHeight = -r.top;
        int x, y;
        CentredPosition(r, &x, &y);
        // A position set before start-up replaces centring, and it is cleared once creation is
        // done.
        if (WINDOW.UserPositionSet) {
            x = WINDOW.UserPositionX;
            y = WINDOW.UserPositionY;
        }
        window = create(kWindowExStyle, WINDOW.ClassName, WINDOW.Caption, WindowStyle(), x, y,
                        r.right - r.left, r.bottom - r.top, nullptr, nullptr, WINDOW.Instance, nullptr);
    } else {
        Log_WriteUTF16(u"フルスクリーンモード用のウインドウを作成します\n");
        WINDOW.CursorVisibleSetting = 0;
        int left, top;
        // The full-screen window sits at display 0's desktop position and takes the size gathered
        // above.
        Window_GetDisplayInfo(nullptr, nullptr, nullptr, nullptr, &left, &top);
        window = create(kFullScreenExStyle, WINDOW.ClassName, WINDOW.Caption, kFullScreenStyle, left, top,
                        clientW, clientH, nullptr, nullptr, WINDOW.Instance, nullptr);
    }
    if (!window) {
        WINDOW.QuitRequested = 1;
        System_SetEndRequestFlag();
        Log_WriteUTF16(u"ウインドウの作成に失敗しました\n");
        return -1;
    }
    WINDOW.MainWindow = window;
    Log_WriteUTF16(u"ウインドウの作成に成功しました\n");
    Log_WriteUTF16(u"ウインドウを表示します\n");
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    // Registers for touch input only when the function was found.
    if (WinAPI.RegisterTouchWindowFunc) {
        typedef BOOL(WINAPI * TOUCH_FUNC)(HWND, ULONG);
        reinterpret_cast<TOUCH_FUNC>(reinterpret_cast<void *>(WinAPI.RegisterTouchWindowFunc))(window, 0);
    }

    WINDOW.Closing = 0;
    WINDOW.Destroyed = 0;
    WINDOW.Active = 1;
    if (!WINDOW.WindowMode) {
        Log_WriteUTF16(u"カーソルを不可視にしました\n");
        SetCursor(nullptr);
    }
    Log_WriteUTF16(u"ＩＭＥを無効にしました\n");
    // The IME follows INPUTSTRING.UseIMEFlag.
    EnableIME(INPUTSTRING.UseIMEFlag ? TRUE : FALSE);

    // In full screen, ClientRect stays zero here. Window_UpdatePlacement below then adds the
    // client size to that origin.
    if (WINDOW.WindowMode) ReadClientRectOnScreen();
    SetCursorVisibility(WINDOW.CursorVisibleSetting);
    WINDOW.Ending = 0;
    BringWindowToTop(window);
    // In window mode with WindowModeSet still off, this placement also restyles the window once
    // and turns WindowModeSet on.
    Window_UpdatePlacement();
    WINDOW.Creating = 0;
    // Cleared after placement, so a position set before start-up is used only for this start.
    WINDOW.UserPositionSet = 0;

    // One call with the processor count. If it fails, start-up ends after the window already
    // exists.
    if (ASyncLoad_StartThreads(SYSTEMINFO.ProcessorCount) < 0) {
        Log_WriteUTF16(u"非同期読み込み処理を行うスレッドの立ち上げに失敗しました\n");
        WINDOW.QuitRequested = 1;
        System_SetEndRequestFlag();
        return -1;
    }
    return 0;
}

int Window_Terminate(void) {
    // Nothing to undo when no window was made.
    if (!WINDOW.MainWindow) return 0;
    SystemParametersInfoW(SPI_SETSCREENSAVEACTIVE, TRUE, nullptr, SPIF_SENDCHANGE);
    EnableIME(TRUE);
    SetCursorVisibility(1);
    // No window region or tool bar is ever made, so there is none to remove.

    if (!WINDOW.Closing) {
        // Closing records that WM_CLOSE is on its way, so it is posted only once.
        WINDOW.Closing = 1;
        PostMessageW(WINDOW.MainWindow, WM_CLOSE, 0, 0);
    }
    // Pumps messages until the window is reported destroyed or System_ProcessMessages returns
    // non-zero. A class cannot be unregistered while a window of it still exists.
    while (System_ProcessMessages() == 0 && !WINDOW.Destroyed) {
    }
    UnregisterClassW(WINDOW.ClassName, WINDOW.Instance);

    InputString_DeleteAllTextInput();

    ASyncLoad_Terminate();
    File_Terminate();
    // The lock is deleted last, after ASyncLoad_Terminate and File_Terminate.
    ASyncLoad_DeleteLock();

    // Ends the same period that SetupTimers began.
    if (WINDOW.TimerPeriod && WinAPI.timeEndPeriodFunc) WinAPI.timeEndPeriodFunc(WINDOW.TimerPeriod);
    WINDOW.TimerPeriod = 0;
    return 0;
}

int ChangeWindowMode(int flag) {
    Log_WriteUTF16(u"ChangeWindowMode実行 \n");
    // An unchanged mode does nothing and leaves WindowModeSet as it is.
    if (flag == WINDOW.WindowMode) return 0;
    // Set before restyling, so the window-mode style includes WS_VISIBLE.
    WINDOW.WindowModeSet = 1;
    Window_SetWindowModeFlag(flag);
    // Before the window exists, only the flag is recorded, and Window_Initialize uses it.
    if (!WINDOW.MainWindow) return 0;
    WINDOW.ModeChanging = 1;
    Window_ApplyStyleForMode(1);
    int result = Graphics_Screen_ChangeMode(-1, -1, -1, 1, -1);
    WINDOW.ModeChanging = 0;
    return result;
}

int Window_ApplyStyleForMode(int centre) {
    HWND window = WINDOW.MainWindow;
    if (!window) return 0;
    RECT windowRect, clientRect;
    GetWindowRect(window, &windowRect);
    GetClientRect(window, &clientRect);
    int cw, ch;
    // The client size for the mode just set.
    Window_GetWindowClientSize(&cw, &ch);
    if (WINDOW.WindowMode) {
        Log_WriteUTF16(u"ウインドウスタイルをウインドウモード用に変更します... ");
        SetWindowLongW(window, GWL_EXSTYLE, (LONG)kWindowExStyle);
        SetWindowLongW(window, GWL_STYLE, (LONG)WindowStyle());
        double zx, zy;
        Window_GetZoomRate(&zx, &zy);
        RECT r{0, 0, (LONG)(cw * zx), (LONG)(ch * zy)};
        AdjustWindowRectEx(&r, WindowStyle(), FALSE, kWindowExStyle);
        // Without centring, the window keeps its current top-left corner.
        int x = windowRect.left, y = windowRect.top;
        if (centre) CentredPosition(r, &x, &y);
        if (WINDOW.UserPositionSet) {
            x = WINDOW.UserPositionX;
            y = WINDOW.UserPositionY;
        }
        int ow = r.right - r.left, oh = r.bottom - r.top;
        // HWND_NOTOPMOST first removes the topmost flag that full screen set. HWND_TOP then brings
        // the window to the front of the non-topmost windows.
        SetWindowPos(window, HWND_NOTOPMOST, x, y, ow, oh, 0);
        SetWindowPos(window, HWND_TOP, x, y, ow, oh, 0);
        ReadClientRectOnScreen();
        // The client area must start on the desktop.
        int dx = WINDOW.ClientRect.left < 0 ? -WINDOW.ClientRect.left : 0;
        int dy = WINDOW.ClientRect.top < 0 ? -WINDOW.ClientRect.top : 0;
        if (dx || dy) {
            x += dx;
            y += dy;
            WINDOW.ClientRect.left += dx;
            WINDOW.ClientRect.right += dx;
            WINDOW.ClientRect.top += dy;
            WINDOW.ClientRect.bottom += dy;
            SetWindowPos(window, HWND_TOP, x, y, ow, oh, 0);
        }
        SetCursorVisibility(1);
    } else {
        Log_WriteUTF16(u"ウインドウスタイルをフルスクリーンモード用に変更します... ");
        SetWindowLongW(window, GWL_EXSTYLE, (LONG)kFullScreenExStyle);
        SetWindowLongW(window, GWL_STYLE, (LONG)kFullScreenStyle);
        // In full screen, the client area is the whole window at the origin.
        WINDOW.ClientRect = RECT{0, 0, cw, ch};
        ShowWindow(window, SW_SHOW);
        UpdateWindow(window);
        SetWindowPos(window, HWND_TOPMOST, 0, 0, cw, ch, SWP_NOREDRAW);
        SetCursorVisibility(0);
    }
    Log_WriteUTF16(u"完了\n");
    SetActiveWindow(window);
    // Posts WM_SETCURSOR to the window itself, so the cursor is set again through the window
    // procedure.
    PostMessageW(window, WM_SETCURSOR, (WPARAM)window, 0);
    return 0;
}

int Window_UpdatePlacement(void) {
    HWND window = WINDOW.MainWindow;
    if (!window) return 0;
    int cw, ch;
    Window_GetWindowClientSize(&cw, &ch);
    double zx, zy;
    Window_GetZoomRate(&zx, &zy);
    // The target client size in pixels after the zoom.
    cw = (int)(cw * zx);
    ch = (int)(ch * zy);
    RECT windowRect, clientRect;
    GetWindowRect(window, &windowRect);
    if (!GetClientRect(window, &clientRect)) return 0;
    // Keeps ClientRect's origin and takes the size from the current client area.
    WINDOW.ClientRect.right = WINDOW.ClientRect.left + clientRect.right;
    WINDOW.ClientRect.bottom = WINDOW.ClientRect.top + clientRect.bottom;
    // Grows the outer rectangle by the gap between the target and the current client size, keeping
    // the frame. For example, a client 640 wide with a target of 1280 moves the right edge out by
    // 640.
    RECT outer{windowRect.left, windowRect.top, windowRect.right + (cw - clientRect.right),
               windowRect.bottom + (ch - clientRect.bottom)};
    if (WINDOW.UserPositionSet) {
        int w = outer.right - outer.left, h = outer.bottom - outer.top;
        outer = RECT{WINDOW.UserPositionX, WINDOW.UserPositionY, WINDOW.UserPositionX + w,
                     WINDOW.UserPositionY + h};
        // The user position stays set during system start-up or a screen mode change, so the next
        // placement uses it again. Otherwise it is used once.
        if (!SYSTEM.Initializing && !GRAPHICS.ScreenModeChanging) WINDOW.UserPositionSet = 0;
    } else if (WINDOW.Maximized) {
        // When maximised, the stored maximised outer rectangle is used whole.
        outer = WINDOW.MaximizedWindowRect;
    }
    MoveWindow(window, outer.left, outer.top, outer.right - outer.left, outer.bottom - outer.top, TRUE);
    // The first placement in window mode applies the window-mode style once, now with WS_VISIBLE.
    if (WINDOW.WindowMode && !WINDOW.WindowModeSet) {
        WINDOW.WindowModeSet = 1;
        Window_ApplyStyleForMode(1);
    }
    return 0;
}

int Window_SetForeground(HWND window, int topmost) {
    HWND foreground = GetForegroundWindow();
    DWORD mine = GetWindowThreadProcessId(window, nullptr);
    DWORD theirs = foreground ? GetWindowThreadProcessId(foreground, nullptr) : 0;
    // Attaches this thread's input to the foreground thread and zeroes the foreground lock timeout
    // around SetForegroundWindow. The old timeout is put back afterwards.
    if (theirs) AttachThreadInput(mine, theirs, TRUE);
    DWORD timeout = 0;
    SystemParametersInfoW(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &timeout, 0);
    SystemParametersInfoW(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, (LPVOID)(uintptr_t)0, 0);
    SetForegroundWindow(window);
    SystemParametersInfoW(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, (LPVOID)(uintptr_t)timeout, 0);
    if (theirs) AttachThreadInput(mine, theirs, FALSE);
    // topmost acts on WINDOW.MainWindow, not on the window argument.
    if (topmost)
        SetWindowPos(WINDOW.MainWindow, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOREDRAW);
    return 0;
}

int Window_ProcessFrame(void) {
    // Window mode needs nothing each frame.
    if (WINDOW.WindowMode) return 0;
    // Only a window menu would need the cursor or GDI drawing back near the
    // top of the screen; none is ever made, so the setting is re-applied only.
    int x = 0, y = 0;
    GetMousePosition(&x, &y);
    // Below the top 60 pixels, the cursor setting is re-applied with -1.
    if (y > 60) SetCursorVisibility(-1);
    return 0;
}
