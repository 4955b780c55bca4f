/*
 * Implements the window calls on top of SDL. Each window is a USER_WINDOW record in the shared
 * USER.Windows table, keyed by handle and guarded by USER.Lock; every window except a message-only
 * one has an SDL window behind it. Calls take the lock to read or change a record, copy out what
 * they need, and release it before calling SDL or the window procedure through User_CallProc, so a
 * procedure that calls back into these functions does not find the mutex already held. A record
 * stores the client area in screen coordinates, and the outer rectangle is rebuilt from
 * User_FrameInsets when asked for. The active and focused windows are single values in USER, and a
 * show request for another thread's window is queued to that thread.
 */
#include "user/sdl_window_map.h"
#include "gpu/gl/gpu_core.h"
#include "user/user_internal.h"
#include "win/winbase.h"

#include <SDL.h>

#include <unistd.h>

namespace {

// What FindWindowW answers for a window that lives in another process.
char g_foreignWindow;

// Client-area position and size in screen coordinates, the same form kept in USER_WINDOW's X, Y,
// Width and Height.
struct WINDOW_GEOMETRY {
    int X, Y, Width, Height; // client
};

// Turns an outer, frame-inclusive rectangle into the client rectangle: the origin moves in by the
// left and top insets, and each size shrinks by both insets on its axis. Sizes are clamped at
// zero, so with left and right insets of 8 a requested width of 10 gives -6, which becomes 0.
WINDOW_GEOMETRY ClientFromOuter(DWORD style, DWORD exStyle, int x, int y, int w, int h) {
    RECT in = User_FrameInsets(style, exStyle, FALSE);
    WINDOW_GEOMETRY g;
    g.X = x + in.left;
    g.Y = y + in.top;
    g.Width = w - in.left - in.right;
    g.Height = h - in.top - in.bottom;
    if (g.Width < 0) g.Width = 0;
    if (g.Height < 0) g.Height = 0;
    return g;
}

// Inverse of ClientFromOuter: grows the stored client rectangle by the frame insets to give the
// outer rectangle in screen coordinates. The caller must hold USER.Lock because this reads the
// record's fields.
RECT OuterRectLocked(const USER_WINDOW *w) {
    RECT in = User_FrameInsets(w->Style, w->ExStyle, FALSE);
    return RECT{w->X - in.left, w->Y - in.top, w->X + w->Width + in.right, w->Y + w->Height + in.bottom};
}

// Runs on the window's own thread; other threads fail as the platform does
// for calls it cannot marshal.
USER_WINDOW *OwnWindowLocked(HWND hwnd) {
    USER_WINDOW *w = User_FindWindowLocked(hwnd);
    if (!w) {
        // Setting the error here lets every caller simply return FALSE or 0 on a null result.
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return w;
}

// Mirrors on a live SDL window the only two style bits SDL can change: a caption means a bordered
// window, and WS_EX_TOPMOST keeps it above others. A null SDL window, as a message-only window
// has, is skipped.
void ApplySdlStyle(SDL_Window *sdl, DWORD style, DWORD exStyle) {
    if (!sdl) return;
    SDL_SetWindowBordered(sdl, (style & WS_CAPTION) ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowAlwaysOnTop(sdl, (exStyle & WS_EX_TOPMOST) ? SDL_TRUE : SDL_FALSE);
}

} // namespace

// Creation runs in stages: copy the class data under the lock, create the SDL window with the lock
// released, insert the record, send WM_NCCREATE and WM_CREATE, then WM_SIZE and WM_MOVE, and show
// the window if WS_VISIBLE was asked for. The record is inserted before the first message so the
// procedure can already pass the handle to the other calls here.
HWND CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int X, int Y,
                     int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                     LPVOID lpParam) {
    WNDPROC proc;
    std::u16string className;
    HICON icon;
    {
        // The class data is copied out so that the lock is not held while the SDL window is
        // created.
        std::lock_guard<std::mutex> lock(USER.Lock);
        const USER_CLASS *c = User_FindClassLocked(lpClassName);
        if (!c) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        proc = c->Info.lpfnWndProc;
        className = c->Name;
        // The large icon is preferred; the small one is used when the class has only that.
        icon = c->Info.hIcon ? c->Info.hIcon : c->Info.hIconSm;
    }
    // A message-only window only receives messages: it needs no video and
    // has nothing on screen.
    bool messageOnly = hWndParent == HWND_MESSAGE;
    // Clearing WS_VISIBLE also keeps the final ShowWindow from running for a window that has no
    // SDL window.
    if (messageOnly) dwStyle &= ~(DWORD)WS_VISIBLE;
    if (!messageOnly && !User_EnsureVideo()) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    WINDOW_GEOMETRY g{};
    SDL_Window *sdl = nullptr;
    if (!messageOnly) {
        // Default desktop rectangle, set before display 0's bounds are read.
        SDL_Rect desk{0, 0, 1024, 768};
        SDL_GetDisplayBounds(0, &desk);
        // CW_USEDEFAULT in X also sets Y, and in nWidth also sets nHeight. With a 1920x1080
        // desktop at the origin, the default outer window is at (64,64) and sized 960x540.
        if (X == CW_USEDEFAULT) X = desk.x + 64, Y = desk.y + 64;
        if (nWidth == CW_USEDEFAULT) nWidth = desk.w / 2, nHeight = desk.h / 2;
        g = ClientFromOuter(dwStyle, dwExStyle, X, Y, nWidth, nHeight);

        std::string title = Utf_ToUtf8(lpWindowName ? lpWindowName : u"");
        // A window is made for GL when a device may draw into it: a window
        // that only ever shows GDI pictures has no use for the GL driver.
        Uint32 flags = SDL_WINDOW_HIDDEN | (GpuCore_MayBeUsed() ? (Uint32)SDL_WINDOW_OPENGL : 0u);
        if (!(dwStyle & WS_CAPTION)) flags |= SDL_WINDOW_BORDERLESS;
        if (dwExStyle & WS_EX_TOPMOST) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
        // SDL is never asked for a zero size: a client area clamped to 0 is created 1 pixel wide
        // or high, while the record keeps 0.
        int sw = g.Width > 0 ? g.Width : 1, sh = g.Height > 0 ? g.Height : 1;
        // Up to three attempts: first after GpuCore_SetWindowAttributes(true), then after
        // GpuCore_SetWindowAttributes(false), then without SDL_WINDOW_OPENGL. A window is still
        // made when GL cannot meet the first attributes.
        GpuCore_SetWindowAttributes(true);
        sdl = SDL_CreateWindow(title.c_str(), g.X, g.Y, sw, sh, flags);
        if (!sdl) {
            GpuCore_SetWindowAttributes(false);
            sdl = SDL_CreateWindow(title.c_str(), g.X, g.Y, sw, sh, flags);
        }
        if (!sdl) sdl = SDL_CreateWindow(title.c_str(), g.X, g.Y, sw, sh, flags & ~(Uint32)SDL_WINDOW_OPENGL);
        if (!sdl) {
            // Every creation attempt failed, and the failure is reported as lack of memory.
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
    }

    HWND hwnd;
    {
        std::lock_guard<std::mutex> lock(USER.Lock);
        auto w = std::make_unique<USER_WINDOW>();
        // Handles come from a counter stepped by 2, so each new window gets a value the counter
        // has not given before.
        hwnd = (HWND)USER.NextHandle;
        USER.NextHandle += 2;
        w->Handle = hwnd;
        w->ClassName = className;
        w->Proc = proc;
        w->Instance = hInstance;
        w->Text = lpWindowName ? lpWindowName : u"";
        // The stored style never carries WS_VISIBLE; visibility lives in Visible, and
        // GetWindowLongPtrW adds the bit back.
        w->Style = dwStyle & ~(DWORD)WS_VISIBLE;
        w->ExStyle = dwExStyle;
        w->X = g.X;
        w->Y = g.Y;
        w->Width = g.Width;
        w->Height = g.Height;
        w->Sdl = sdl;
        w->SdlId = sdl ? SDL_GetWindowID(sdl) : 0;
        w->ThreadId = User_ThreadId();
        w->AcceptFiles = (dwExStyle & WS_EX_ACCEPTFILES) != 0;
        w->Id = (LONG_PTR)hMenu;
        // Message-only windows hold no class lock and store -1. Other windows take the per-class
        // lock that User_ClassLockHeldElsewhere, used by FindWindowW, tests for.
        w->ClassLockFd = messageOnly ? -1 : User_ClassLockAcquire(className);
        // Only top-level windows with an SDL window are counted through User_CountEndWindow.
        // DestroyWindow subtracts by the same flag, so each window is counted once each way.
        w->CountedForEnd = sdl && !(dwStyle & WS_CHILD);
        if (w->CountedForEnd) User_CountEndWindow(1);
        USER.Windows[hwnd] = std::move(w);
    }
    // The SDL-side setup runs after the lock is released.
    if (sdl) {
        Platform_BindSDLWindow(hwnd, sdl);
        User_ShowIcon(hwnd, icon);
        User_SetSdlTitle(sdl, lpWindowName ? lpWindowName : u"");
        User_KeepWindowContents(sdl);
    }

    CREATESTRUCTW cs{};
    cs.lpCreateParams = lpParam;
    cs.hInstance = hInstance;
    cs.hMenu = hMenu;
    cs.hwndParent = hWndParent;
    cs.cx = nWidth;
    cs.cy = nHeight;
    cs.x = X;
    cs.y = Y;
    cs.style = (LONG)dwStyle;
    cs.lpszName = lpWindowName;
    cs.lpszClass = lpClassName;
    cs.dwExStyle = dwExStyle;
    // WM_NCCREATE returning 0 or WM_CREATE returning -1 abandons the window: it is destroyed and
    // creation returns null.
    if (!User_CallProc(hwnd, WM_NCCREATE, 0, (LPARAM)&cs) ||
        User_CallProc(hwnd, WM_CREATE, 0, (LPARAM)&cs) == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    // The procedure may destroy the window itself during creation; in that case no further
    // messages are sent and null is returned.
    if (!IsWindow(hwnd)) return nullptr;
    // The first WM_SIZE and WM_MOVE carry the client size and position; MAKELPARAM keeps only the
    // low 16 bits of each value.
    User_CallProc(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(g.Width, g.Height));
    User_CallProc(hwnd, WM_MOVE, 0, MAKELPARAM(g.X, g.Y));
    if (dwStyle & WS_VISIBLE) ShowWindow(hwnd, SW_SHOW);
    return hwnd;
}

// Marks the window Destroying under the lock, hides it, and sends WM_DESTROY and WM_NCDESTROY
// while the record still exists. It then removes the record, its timers and its queued posts, and
// only then, outside the lock, releases the class lock, the end count and the SDL window.
BOOL DestroyWindow(HWND hWnd) {
    {
        std::lock_guard<std::mutex> lock(USER.Lock);
        USER_WINDOW *w = OwnWindowLocked(hWnd);
        if (!w) return FALSE;
        // Only the thread that created the window may destroy it.
        if (w->ThreadId != User_ThreadId()) {
            SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
            return FALSE;
        }
        // A nested call, for example from inside WM_DESTROY, sees the flag and succeeds without
        // doing the work twice.
        if (w->Destroying) return TRUE;
        w->Destroying = true;
        if (USER.ActiveWindow == hWnd) USER.ActiveWindow = nullptr;
        if (USER.FocusWindow == hWnd) USER.FocusWindow = nullptr;
        if (w->Sdl) SDL_HideWindow(w->Sdl);
        w->Visible = false;
    }
    User_CallProc(hWnd, WM_DESTROY, 0, 0);
    User_CallProc(hWnd, WM_NCDESTROY, 0, 0);
    // The record is moved out so it outlives the erase and its SDL window can be destroyed after
    // the lock is dropped.
    std::unique_ptr<USER_WINDOW> gone;
    {
        std::lock_guard<std::mutex> lock(USER.Lock);
        auto it = USER.Windows.find(hWnd);
        if (it != USER.Windows.end()) {
            gone = std::move(it->second);
            USER.Windows.erase(it);
        }
        User_RemoveWindowTimersLocked(hWnd);
        // Messages still queued for the window are dropped with it.
        for (auto &q : USER.Queues) {
            auto &posted = q.second.Posted;
            for (auto m = posted.begin(); m != posted.end();) {
                if (m->hwnd == hWnd)
                    m = posted.erase(m);
                else
                    ++m;
            }
        }
    }
    Platform_UnbindSDLWindow(hWnd);
    if (gone) {
        User_ClassLockRelease(gone->ClassLockFd);
        if (gone->CountedForEnd) User_CountEndWindow(-1);
        if (gone->Sdl) SDL_DestroyWindow(gone->Sdl);
    }
    return TRUE;
}

BOOL IsWindow(HWND hWnd) {
    std::lock_guard<std::mutex> lock(USER.Lock);
    return User_FindWindowLocked(hWnd) ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hWnd) {
    std::lock_guard<std::mutex> lock(USER.Lock);
    USER_WINDOW *w = User_FindWindowLocked(hWnd);
    return w && w->Visible ? TRUE : FALSE;
}

BOOL IsIconic(HWND hWnd) {
    std::lock_guard<std::mutex> lock(USER.Lock);
    USER_WINDOW *w = User_FindWindowLocked(hWnd);
    return w && w->Minimized ? TRUE : FALSE;
}

BOOL IsZoomed(HWND hWnd) {
    std::lock_guard<std::mutex> lock(USER.Lock);
    USER_WINDOW *w = User_FindWindowLocked(hWnd);
    return w && w->Maximized ? TRUE : FALSE;
}

// Makes hwnd the active and focused window and tells both the old and the new window. With post,
// the messages are queued as notifications for the window threads. Without post, they are sent at
// once in this order: WM_ACTIVATE (inactive) to the old window, WM_ACTIVATEAPP if no window was
// active, WM_ACTIVATE (active), then WM_SETFOCUS. Activating the window that is already active
// does nothing.
void User_Activate(HWND hwnd, bool post) {
    HWND old;
    {
        std::lock_guard<std::mutex> lock(USER.Lock);
        USER_WINDOW *w = User_FindWindowLocked(hwnd);
        if (!w || USER.ActiveWindow == hwnd) return;
        old = USER.ActiveWindow;
        USER.ActiveWindow = hwnd;
        USER.FocusWindow = hwnd;
        if (post) {
            // Focus changes from the desktop arrive as the system sends them:
            // inside the window thread's next look at its queue.
            USER_WINDOW *o = User_FindWindowLocked(old);
            if (o) User_SendNotifyLocked(o, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, o->Minimized), (LPARAM)hwnd);
            // WM_ACTIVATEAPP goes out only when the application had no active window before.
            if (!old) User_SendNotifyLocked(w, WM_ACTIVATEAPP, TRUE, 0);
            User_SendNotifyLocked(w, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, w->Minimized), (LPARAM)old);
            return;
        }
    }
    // The lock is released by this point, so IsIconic can take it again to read the minimized
    // flag.
    if (old) User_CallProc(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, IsIconic(old)), (LPARAM)hwnd);
    if (!old) User_CallProc(hwnd, WM_ACTIVATEAPP, TRUE, 0);
    User_CallProc(hwnd, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, IsIconic(hwnd)), (LPARAM)old);
    User_CallProc(hwnd, WM_SETFOCUS, (WPARAM)old, 0);
}

// Does something only when hwnd is the active window. The minimized argument becomes WM_ACTIVATE's
// high word. Without post, WM_KILLFOCUS is sent before WM_ACTIVATE and WM_ACTIVATEAPP.
void User_Deactivate(HWND hwnd, bool minimized, bool post) {
    {
        std::lock_guard<std::mutex> lock(USER.Lock);
        USER_WINDOW *w = User_FindWindowLocked(hwnd);
        if (!w || USER.ActiveWindow != hwnd) return;
        USER.ActiveWindow = nullptr;
        if (USER.FocusWindow == hwnd) USER.FocusWindow = nullptr;
        if (post) {
            User_SendNotifyLocked(w, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, minimized), 0);
            User_SendNotifyLocked(w, WM_ACTIVATEAPP, FALSE, 0);
            return;
        }
    }
    User_CallProc(hwnd, WM_KILLFOCUS, 0, 0);
    User_CallProc(hwnd, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, minimized), 0);
    User_CallProc(hwnd, WM_ACTIVATEAPP, FALSE, 0);
}

// Carries out a show command on the calling thread: it takes a snapshot of the state under the
// lock, then makes the SDL calls and sends the messages with the lock released. It returns whether
// the window was visible before. setFlags looks the window up again each time, because a message
// handler may have destroyed it in between.
BOOL User_ShowWindowNow(HWND hwnd, int command) {
    SDL_Window *sdl;
    bool wasVisible, wasMinimized;
    int width, height;
    {
        std::lock_guard<std::mutex> lock(USER.Lock);
        USER_WINDOW *w = OwnWindowLocked(hwnd);
        if (!w) return FALSE;
        sdl = w->Sdl;
        wasVisible = w->Visible;
        wasMinimized = w->Minimized;
        width = w->Width;
        height = w->Height;
    }
    auto setFlags = [&](bool visible, bool minimized, bool maximized) {
        std::lock_guard<std::mutex> lock(USER.Lock);
        USER_WINDOW *w = User_FindWindowLocked(hwnd);
        if (!w) return;
        w->Visible = visible;
        w->Minimized = minimized;
        w->Maximized = maximized;
        // A window that becomes visible needs painting, which UpdateWindow delivers.
        if (visible && !wasVisible) w->PaintPending = true;
    };
    switch (command) {
    case SW_HIDE:
        // Hiding a hidden window does nothing and returns FALSE. The minimized flag is kept so
        // that a later show returns to that state.
        if (!wasVisible) return FALSE;
        SDL_HideWindow(sdl);
        setFlags(false, wasMinimized, false);
        User_CallProc(hwnd, WM_SHOWWINDOW, FALSE, 0);
        User_Deactivate(hwnd, false, false);
        return TRUE;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE:
        if (!wasVisible) {
            SDL_ShowWindow(sdl);
            User_CallProc(hwnd, WM_SHOWWINDOW, TRUE, 0);
        }
        SDL_MinimizeWindow(sdl);
        setFlags(true, true, false);
        // WM_SIZE with SIZE_MINIMIZED and a zero size is sent only on the change into the
        // minimized state.
        if (!wasMinimized) User_CallProc(hwnd, WM_SIZE, SIZE_MINIMIZED, 0);
        User_Deactivate(hwnd, true, false);
        return wasVisible ? TRUE : FALSE;
    default:
        break;
    }
    if (!wasVisible) {
        SDL_ShowWindow(sdl);
        setFlags(true, wasMinimized, false);
        User_CallProc(hwnd, WM_SHOWWINDOW, TRUE, 0);
    }
    // Maximizing reports the client size captured before SDL_MaximizeWindow ran.
    if (command == SW_MAXIMIZE) {
        SDL_MaximizeWindow(sdl);
        setFlags(true, false, true);
        User_CallProc(hwnd, WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(width, height));
    } else if (wasMinimized && (command == SW_RESTORE || command == SW_SHOWNORMAL || command == SW_SHOW)) {
        SDL_RestoreWindow(sdl);
        setFlags(true, false, false);
        User_CallProc(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(width, height));
    }
    // Each command that reaches this point, except SW_SHOWNA and SW_SHOWNOACTIVATE, raises and
    // activates the window.
    if (command != SW_SHOWNA && command != SW_SHOWNOACTIVATE) {
        SDL_RaiseWindow(sdl);
        User_Activate(hwnd, false);
    }
    return wasVisible ? TRUE : FALSE;
}

BOOL ShowWindow(HWND hWnd, int nCmdShow) {
    DWORD owner;
    bool wasVisible;
    {
        std::lock_guard<std::mutex> lock(USER.Lock);
        USER_WINDOW *w = OwnWindowLocked(hWnd);
        if (!w) return FALSE;
        owner = w->ThreadId;
        wasVisible = w->Visible;
        if (owner != User_ThreadId()) {
            // Another thread's window changes state on its own thread, the
            // next time that thread looks at its queue.
            auto request = std::make_shared<USER_SENT>();
            request->Window = hWnd;
            // Message 0 with ShowRequest set marks the entry as a show command, carried in WParam,
            // rather than a sent message.
            request->Message = 0;
            request->WParam = (WPARAM)nCmdShow;
            request->LParam = 0;
            request->ShowRequest = true;
            User_QueueLocked(owner).Sent.push_back(request);
            User_WakeLocked();
            // Returns the visibility from before the request, since the change happens later on
            // the owning thread.
            return wasVisible ? TRUE : FALSE;
        }
    }
    return User_ShowWindowNow(hWnd, nCmdShow);
}

// Sends WM_PAINT directly only when a paint is pending and the window is visible. PaintPending is
// not cleared here; ValidateRect clears it.
BOOL UpdateWindow(HWND hWnd) {
    bool paint;
    {
        std::lock_guard<std::mutex> lock(USER.Lock);
        USER_WINDOW *w = OwnWindowLocked(hWnd);
        if (!w) return FALSE;
        paint = w->PaintPending && w->Visible;
    }
    if (paint) User_CallProc(hWnd, WM_PAINT, 0, 0);
    return TRUE;
}

// The rectangle and the erase flag are ignored: any invalidation marks the whole window for
// painting and wakes the waiting message loop.
BOOL InvalidateRect(HWND hWnd, const RECT *, BOOL) {
    std::lock_guard<std::mutex> lock(USER.Lock);
    USER_WINDOW *w = OwnWindowLocked(hWnd);
    if (!w) return FALSE;
    w->PaintPending = true;
    User_WakeLocked();
    return TRUE;
}

BOOL ValidateRect(HWND hWnd, const RECT *) {
    std::lock_guard<std::mutex> lock(USER.Lock);
    USER_WINDOW *w = OwnWindowLocked(hWnd);
    if (!w) return FALSE;
    w->PaintPending = false;
    return TRUE;
}

// A null string is stored and shown as empty text.
BOOL SetWindowTextW(HWND hWnd, LPCWSTR lpString) {
    SDL_Window *sdl;
    {
        std::lock_guard<std::mutex> lock(USER.Lock);
        USER_WINDOW *w = OwnWindowLocked(hWnd);
        if (!w) return FALSE;
        w->Text = lpString ? lpString : u"";
        sdl = w->Sdl;
    }
    if (sdl) User_SetSdlTitle(sdl, lpString ? lpString : u"");
    return TRUE;
}

// Copies at most nMaxCount-1 UTF-16 units and always writes a terminator. With nMaxCount 5 and the
// text "Hello world", four units are copied and 4 is returned. Nothing is written when the buffer
// is null or the count is not positive.
int GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount) {
    std::lock_guard<std::mutex> lock(USER.Lock);
    USER_WINDOW *w = OwnWindowLocked(hWnd);
    if (!w || !lpString || nMaxCount <= 0) return 0;
    int n = (int)w->Text.size();
    if (n > nMaxCount - 1) n = nMaxCount - 1;
    for (int i = 0; i < n; i++)
        lpString[i] = w->Text[i];
    lpString[n] = 0;
    return n;
}

BOOL GetWindowRect(HWND hWnd, RECT *lpRect) {
    std::lock_guard<std::mutex> lock(USER.Lock);
    USER_WINDOW *w = OwnWindowLocked(hWnd);
    if (!w || !lpRect) return FALSE;
    *lpRect = OuterRectLocked(w);
    return TRUE;
}

BOOL GetClientRect(HWND hWnd, RECT *lpRect) {
    std::lock_guard<std::mutex> lock(USER.Lock);
    USER_WINDOW *w = OwnWindowLocked(hWnd);
    if (!w || !lpRect) return FALSE;
    *lpRect = RECT{0, 0, w->Minimized ? 0 : w->Width, w->Minimized ? 0 : w->Height};
    return TRUE;
}

BOOL ClientToScreen(HWND hWnd, POINT *lpPoint) {
    std::lock_guard<std::mutex> lock(USER.Lock);
    USER_WINDOW *w = OwnWindowLocked(hWnd);
    if (!w || !lpPoint) return FALSE;
    // Client and screen coordinates differ only by the stored client origin; no parent offset is
    // applied.
    lpPoint->x += w->X;
    lpPoint->y += w->Y;
    return TRUE;
}

BOOL ScreenToClient(HWND hWnd, POINT *lpPoint) {
    std::lock_guard<std::mutex> lock(USER.Lock);
    USER_WINDOW *w = OwnWindowLocked(hWnd);
    if (!w || !lpPoint) return FALSE;
    lpPoint->x -= w->X;
    lpPoint->y -= w->Y;
    return TRUE;
}

// Takes an outer rectangle and stores the client rectangle derived from it. For SWP_NOMOVE or
// SWP_NOSIZE, the missing values are taken from the current outer rectangle, so only the requested
// part changes. SDL and the procedure hear only of real changes, with WM_SIZE sent before WM_MOVE,
// followed by any show or hide flag.
BOOL SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags) {
    SDL_Window *sdl;
    bool moved = false, sized = false, maximized;
    WINDOW_GEOMETRY g;
    DWORD style, exStyle;
    {
        std::lock_guard<std::mutex> lock(USER.Lock);
        USER_WINDOW *w = OwnWindowLocked(hWnd);
        if (!w) return FALSE;
        sdl = w->Sdl;
        if (!(uFlags & SWP_NOZORDER)) {
            // Only HWND_TOPMOST and HWND_NOTOPMOST change the stored style; HWND_TOP matters only
            // for the raise below.
            if (hWndInsertAfter == HWND_TOPMOST) w->ExStyle |= WS_EX_TOPMOST;
            if (hWndInsertAfter == HWND_NOTOPMOST) w->ExStyle &= ~(DWORD)WS_EX_TOPMOST;
        }
        RECT outer = OuterRectLocked(w);
        if (uFlags & SWP_NOMOVE) X = outer.left, Y = outer.top;
        if (uFlags & SWP_NOSIZE) cx = outer.right - outer.left, cy = outer.bottom - outer.top;
        g = ClientFromOuter(w->Style, w->ExStyle, X, Y, cx, cy);
        moved = g.X != w->X || g.Y != w->Y;
        sized = g.Width != w->Width || g.Height != w->Height;
        w->X = g.X;
        w->Y = g.Y;
        w->Width = g.Width;
        w->Height = g.Height;
        // A size change marks the window for painting unless SWP_NOREDRAW is given.
        if (!(uFlags & SWP_NOREDRAW) && sized) w->PaintPending = true;
        maximized = w->Maximized;
        style = w->Style;
        exStyle = w->ExStyle;
    }
    if (!(uFlags & SWP_NOZORDER)) {
        ApplySdlStyle(sdl, style, exStyle);
        if (hWndInsertAfter == HWND_TOP || hWndInsertAfter == HWND_TOPMOST) SDL_RaiseWindow(sdl);
    }
    // Runs even when the z-order branch already applied the style; ApplySdlStyle only sets SDL
    // state, so running it twice has the same outcome.
    if (uFlags & SWP_FRAMECHANGED) ApplySdlStyle(sdl, style, exStyle);
    if (moved) SDL_SetWindowPosition(sdl, g.X, g.Y);
    // SDL gets at least 1x1, as at creation.
    if (sized) SDL_SetWindowSize(sdl, g.Width > 0 ? g.Width : 1, g.Height > 0 ? g.Height : 1);
    if (sized)
        User_CallProc(hWnd, WM_SIZE, maximized ? SIZE_MAXIMIZED : SIZE_RESTORED,
                      MAKELPARAM(g.Width, g.Height));
    if (moved) User_CallProc(hWnd, WM_MOVE, 0, MAKELPARAM(g.X, g.Y));
    if (uFlags & SWP_SHOWWINDOW) ShowWindow(hWnd, (uFlags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    if (uFlags & SWP_HIDEWINDOW) ShowWindow(hWnd, SW_HIDE);
    return TRUE;
}

BOOL MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint) {
    // A SetWindowPos with no z-order change; bRepaint FALSE adds SWP_NOREDRAW, so a size change
    // does not mark the window for painting.
    return SetWindowPos(hWnd, nullptr, X, Y, nWidth, nHeight, SWP_NOZORDER | (bRepaint ? 0 : SWP_NOREDRAW));
}

LONG_PTR GetWindowLongPtrW(HWND hWnd, int nIndex) {
    std::lock_guard<std::mutex> lock(USER.Lock);
    USER_WINDOW *w = OwnWindowLocked(hWnd);
    if (!w) return 0;
    switch (nIndex) {
    case GWL_STYLE:
        // Rebuilds WS_VISIBLE and WS_MINIMIZE from the record's state flags, because the stored
        // Style never holds them.
        return (LONG_PTR)(LONG)(w->Style | (w->Visible ? WS_VISIBLE : 0) | (w->Minimized ? WS_MINIMIZE : 0));
    case GWL_EXSTYLE:
        return (LONG_PTR)(LONG)w->ExStyle;
    case GWLP_WNDPROC:
        return (LONG_PTR)w->Proc;
    case GWLP_HINSTANCE:
        return (LONG_PTR)w->Instance;
    case GWLP_USERDATA:
        return w->UserData;
    case GWLP_ID:
        return w->Id;
    default:
        // A 0 returned for an unknown index can be told apart from a stored 0 only through
        // GetLastError.
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
}

LONG_PTR SetWindowLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong) {
    // The old value is read first under its own lock; the change below takes the lock again.
    LONG_PTR old = GetWindowLongPtrW(hWnd, nIndex);
    SDL_Window *sdl;
    DWORD style, exStyle;
    bool show = false, hide = false;
    {
        std::lock_guard<std::mutex> lock(USER.Lock);
        USER_WINDOW *w = OwnWindowLocked(hWnd);
        if (!w) return 0;
        switch (nIndex) {
        case GWL_STYLE:
            // The visibility bits are split back out: WS_VISIBLE drives Visible and the SDL show
            // or hide below, and WS_MINIMIZE is dropped.
            w->Style = (DWORD)dwNewLong & ~(DWORD)(WS_VISIBLE | WS_MINIMIZE);
            show = (dwNewLong & WS_VISIBLE) && !w->Visible;
            hide = !(dwNewLong & WS_VISIBLE) && w->Visible;
            w->Visible = (dwNewLong & WS_VISIBLE) != 0;
            break;
        case GWL_EXSTYLE:
            w->ExStyle = (DWORD)dwNewLong;
            w->AcceptFiles = (w->ExStyle & WS_EX_ACCEPTFILES) != 0;
            break;
        case GWLP_WNDPROC:
            w->Proc = (WNDPROC)dwNewLong;
            // Indices that have no SDL side return here, before SDL is touched.
            return old;
        case GWLP_USERDATA:
            w->UserData = dwNewLong;
            return old;
        case GWLP_ID:
            w->Id = dwNewLong;
            return old;
        default:
            // GWLP_HINSTANCE and unknown indices change nothing and return 0.
            return 0;
        }
        sdl = w->Sdl;
        style = w->Style;
        exStyle = w->ExStyle;
    }
    // The style bits change the window without sending messages, as on the platform.
    ApplySdlStyle(sdl, style, exStyle);
    if (show) SDL_ShowWindow(sdl);
    if (hide) SDL_HideWindow(sdl);
    return old;
}

LONG GetWindowLongW(HWND hWnd, int nIndex) {
    return (LONG)GetWindowLongPtrW(hWnd, nIndex);
}
LONG SetWindowLongW(HWND hWnd, int nIndex, LONG dwNewLong) {
    // The 32-bit value is zero-extended, so a style with its top bit set does not turn into a
    // negative 64-bit LONG_PTR.
    return (LONG)SetWindowLongPtrW(hWnd, nIndex, (LONG_PTR)(uint32_t)dwNewLong);
}

// Grows a client rectangle to the outer one with User_FrameInsets, the insets ClientFromOuter
// removes, with bMenu passed through (ClientFromOuter passes FALSE).
BOOL AdjustWindowRectEx(RECT *lpRect, DWORD dwStyle, BOOL bMenu, DWORD dwExStyle) {
    if (!lpRect) return FALSE;
    RECT in = User_FrameInsets(dwStyle, dwExStyle, bMenu);
    lpRect->left -= in.left;
    lpRect->top -= in.top;
    lpRect->right += in.right;
    lpRect->bottom += in.bottom;
    return TRUE;
}

// Returns the first live window whose class and title both match, where a null argument matches
// anything. If nothing matches here and only a string class name was given, a class lock held
// elsewhere makes the call return the address of g_foreignWindow, a non-null value that no record
// in the table has as its handle.
HWND FindWindowW(LPCWSTR lpClassName, LPCWSTR lpWindowName) {
    {
        std::lock_guard<std::mutex> lock(USER.Lock);
        for (auto &entry : USER.Windows) {
            USER_WINDOW *w = entry.second.get();
            if (w->Destroying) continue;
            if (lpClassName && !User_SameName(w->ClassName, lpClassName)) continue;
            if (lpWindowName && w->Text != lpWindowName) continue;
            return w->Handle;
        }
    }
    if (lpClassName && !IS_INTRESOURCE(lpClassName) && !lpWindowName &&
        User_ClassLockHeldElsewhere(lpClassName))
        return (HWND)&g_foreignWindow;
    return nullptr;
}

BOOL BringWindowToTop(HWND hWnd) {
    SDL_Window *sdl;
    {
        std::lock_guard<std::mutex> lock(USER.Lock);
        USER_WINDOW *w = OwnWindowLocked(hWnd);
        if (!w) return FALSE;
        sdl = w->Sdl;
    }
    SDL_RaiseWindow(sdl);
    return TRUE;
}

// Returns the window that was active before, then activates hWnd with its messages sent directly.
HWND SetActiveWindow(HWND hWnd) {
    HWND old;
    {
        std::lock_guard<std::mutex> lock(USER.Lock);
        if (!User_FindWindowLocked(hWnd)) return nullptr;
        old = USER.ActiveWindow;
    }
    User_Activate(hWnd, false);
    return old;
}

HWND GetActiveWindow(void) {
    std::lock_guard<std::mutex> lock(USER.Lock);
    return USER.ActiveWindow;
}

// Raises the window, then activates it; it fails only when hWnd is not a window of this thread's
// table.
BOOL SetForegroundWindow(HWND hWnd) {
    if (!BringWindowToTop(hWnd)) return FALSE;
    User_Activate(hWnd, false);
    return TRUE;
}

HWND GetForegroundWindow(void) {
    return GetActiveWindow();
}

// Changes only USER.FocusWindow, sending neither WM_SETFOCUS nor WM_KILLFOCUS. A null handle
// clears focus; an unknown handle leaves focus as it was and returns null.
HWND SetFocus(HWND hWnd) {
    std::lock_guard<std::mutex> lock(USER.Lock);
    HWND old = USER.FocusWindow;
    if (hWnd && !User_FindWindowLocked(hWnd)) return nullptr;
    USER.FocusWindow = hWnd;
    return old;
}

HWND GetFocus(void) {
    std::lock_guard<std::mutex> lock(USER.Lock);
    return USER.FocusWindow;
}

DWORD GetWindowThreadProcessId(HWND hWnd, DWORD *lpdwProcessId) {
    std::lock_guard<std::mutex> lock(USER.Lock);
    USER_WINDOW *w = User_FindWindowLocked(hWnd);
    if (!w) return 0;
    // Every window in the table belongs to this process, so the process id is always that of
    // getpid.
    if (lpdwProcessId) *lpdwProcessId = (DWORD)getpid();
    return w->ThreadId;
}

// Accepted without effect; the active and focus windows are single values in USER, shared by all
// threads.
BOOL AttachThreadInput(DWORD, DWORD, BOOL) {
    return TRUE;
}

BOOL WINNLSEnableIME(HWND hWnd, BOOL bEnable) {
    std::lock_guard<std::mutex> lock(USER.Lock);
    USER_WINDOW *w = User_FindWindowLocked(hWnd);
    if (!w) return FALSE;
    BOOL old = w->ImeEnabled ? TRUE : FALSE;
    // Typed characters keep arriving as WM_CHAR; only compositions stop.
    w->ImeEnabled = bEnable != FALSE;
    return old;
}

BOOL EnableWindow(HWND hWnd, BOOL bEnable) {
    std::lock_guard<std::mutex> lock(USER.Lock);
    USER_WINDOW *w = User_FindWindowLocked(hWnd);
    if (!w) return FALSE;
    // Only WS_DISABLED in the stored style changes. The result says whether the window was
    // disabled before, not whether the call succeeded.
    BOOL wasDisabled = (w->Style & WS_DISABLED) ? TRUE : FALSE;
    if (bEnable)
        w->Style &= ~(DWORD)WS_DISABLED;
    else
        w->Style |= WS_DISABLED;
    return wasDisabled;
}
