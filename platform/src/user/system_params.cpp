// System parameters, metrics, display settings, and the device contexts of
// windows and of the desktop.
#include "user/sdl_window_map.h"
#include "user/user_internal.h"
#include "win/winbase.h"

#include <SDL.h>

#include <cstring>
#include <vector>

namespace {

// The object behind every HDC handed out here: Window is the GetDC window (null for the desktop),
// and Display is set only for DCs from CreateDCW.
struct USER_DC {
    uint32_t Magic;
    HWND Window;
    int Display; // a display's DC (CreateDCW), else -1
};
// Written into each DC when it is made and zeroed before it is freed; ReleaseDC,
// Platform_DeleteDisplayDC and Platform_WindowOfDC refuse handles without it.
const uint32_t kDcMagic = 0x55534443;

bool DisplayBounds(int index, SDL_Rect *r) {
    if (!User_EnsureVideo()) return false;
    return SDL_GetDisplayBounds(index, r) == 0;
}

int BitsOf(Uint32 format) {
    // 32-bit layouts with padding (XRGB8888) count as 32 bits, as the
    // platform reports them.
    int bytes = SDL_BYTESPERPIXEL(format);
    // For example, a 2-byte format such as RGB565 gives 16 and a 3-byte one gives 24.
    return bytes >= 4 ? 32 : bytes * 8;
}

void CopyName(WCHAR *dst, size_t count, const std::u16string &src) {
    // Copies at most count - 1 characters and always terminates, so count must be at least 1; a
    // 40-character name into 32 slots keeps 31 characters and the terminator.
    size_t n = src.size() < count - 1 ? src.size() : count - 1;
    for (size_t i = 0; i < n; i++)
        dst[i] = src[i];
    dst[n] = 0;
}

int DisplayIndexOfName(LPCWSTR name) {
    // Returns a zero-based index: null means display 0, a name without DISPLAY gives -1, and the
    // digits after it are one-based, so \\.\DISPLAY2 gives 1. With no digits n stays 0 and the
    // result is -1.
    if (!name) return 0;
    // "\\.\DISPLAYn", n from 1.
    std::u16string s = name;
    size_t at = s.find(u"DISPLAY");
    if (at == std::u16string::npos) return -1;
    int n = 0;
    for (size_t i = at + 7; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; i++)
        n = n * 10 + (s[i] - u'0');
    return n - 1;
}

void FillDevMode(DEVMODEW *dm, const SDL_DisplayMode &mode, const SDL_Rect &bounds) {
    // The caller's dmSize, or sizeof(DEVMODEW) when it was 0, survives the clear; only the fields
    // named in dmFields are filled.
    WORD size = dm->dmSize ? dm->dmSize : (WORD)sizeof(DEVMODEW);
    std::memset(dm, 0, sizeof(DEVMODEW));
    dm->dmSize = size;
    dm->dmSpecVersion = 0x0401;
    dm->dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY | DM_POSITION;
    dm->dmBitsPerPel = (DWORD)BitsOf(mode.format);
    dm->dmPelsWidth = (DWORD)mode.w;
    dm->dmPelsHeight = (DWORD)mode.h;
    // SDL reports 0 for an unknown rate; it is given as 60, as GetDeviceCaps and
    // ChangeDisplaySettingsExW also count it.
    dm->dmDisplayFrequency = (DWORD)(mode.refresh_rate ? mode.refresh_rate : 60);
    dm->dmPosition.x = bounds.x;
    dm->dmPosition.y = bounds.y;
    dm->dmLogPixels = 96;
}

// The modes a display offers: SDL's list without its placeholder entries (a
// driver without mode switching, such as offscreen, lists one of size 0), or
// the desktop mode alone when nothing else is left.
std::vector<SDL_DisplayMode> DisplayModes(int display) {
    std::vector<SDL_DisplayMode> modes;
    for (int i = 0; i < SDL_GetNumDisplayModes(display); i++) {
        SDL_DisplayMode mode;
        // Modes whose query fails, or with zero size or zero bytes per pixel, are dropped.
        if (SDL_GetDisplayMode(display, i, &mode) == 0 && mode.w > 0 && mode.h > 0 &&
            SDL_BYTESPERPIXEL(mode.format) > 0)
            modes.push_back(mode);
    }
    SDL_DisplayMode desktop;
    if (modes.empty() && SDL_GetDesktopDisplayMode(display, &desktop) == 0) modes.push_back(desktop);
    return modes;
}

} // namespace

// Only five actions are handled; any other sets ERROR_INVALID_PARAMETER and fails. The stored
// values live in USER under its lock.
BOOL SystemParametersInfoW(UINT uiAction, UINT uiParam, LPVOID pvParam, UINT) {
    switch (uiAction) {
    case SPI_GETSCREENSAVEACTIVE: {
        if (!pvParam) return FALSE;
        std::lock_guard<std::mutex> lock(USER.Lock);
        *(BOOL *)pvParam = USER.ScreenSaverActive ? TRUE : FALSE;
        return TRUE;
    }
    case SPI_SETSCREENSAVEACTIVE: {
        // Per process: SDL inhibits the screen saver only while this program
        // runs, so a crash leaves the desktop's setting untouched.
        bool video;
        {
            std::lock_guard<std::mutex> lock(USER.Lock);
            USER.ScreenSaverActive = uiParam != 0;
            video = USER.VideoReady;
        }
        // Before video is up only the flag is stored; User_EnsureVideo applies it to SDL when it
        // starts video. SDL is called after the lock is released.
        if (video) {
            if (uiParam)
                SDL_EnableScreenSaver();
            else
                SDL_DisableScreenSaver();
        }
        return TRUE;
    }
    case SPI_GETFOREGROUNDLOCKTIMEOUT: {
        if (!pvParam) return FALSE;
        std::lock_guard<std::mutex> lock(USER.Lock);
        *(DWORD *)pvParam = USER.ForegroundLockTimeout;
        return TRUE;
    }
    case SPI_SETFOREGROUNDLOCKTIMEOUT: {
        std::lock_guard<std::mutex> lock(USER.Lock);
        // The timeout comes in the pointer argument itself, not through it, and is narrowed to a
        // UINT.
        USER.ForegroundLockTimeout = (UINT)(uintptr_t)pvParam;
        return TRUE;
    }
    case SPI_GETWORKAREA: {
        SDL_Rect r;
        // Only the primary display's usable area, turned from x, y, w, h into edges: a 1920x1040
        // area at 0,0 gives {0, 0, 1920, 1040}.
        if (!pvParam || !User_EnsureVideo() || SDL_GetDisplayUsableBounds(0, &r) != 0) return FALSE;
        *(RECT *)pvParam = RECT{r.x, r.y, r.x + r.w, r.y + r.h};
        return TRUE;
    }
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
}

int GetSystemMetrics(int nIndex) {
    // Screen sizes are the primary display's, 0 when video cannot start; the frame sizes are fixed
    // and agree with User_FrameInsets (caption 23, thick frame 4, dialog frame 3, border 1, client
    // edge 2). Unknown indices give 0.
    SDL_Rect r{0, 0, 0, 0};
    switch (nIndex) {
    case SM_CXSCREEN:
        return DisplayBounds(0, &r) ? r.w : 0;
    case SM_CYSCREEN:
        return DisplayBounds(0, &r) ? r.h : 0;
    case SM_CYCAPTION:
        return 23;
    case SM_CXBORDER:
    case SM_CYBORDER:
        return 1;
    case SM_CXFIXEDFRAME:
    case SM_CYFIXEDFRAME:
        return 3;
    case SM_CXFRAME:
    case SM_CYFRAME:
        return 4;
    case SM_CXEDGE:
    case SM_CYEDGE:
        return 2;
    case SM_CXVSCROLL:
        return 17;
    case SM_CMONITORS:
        return User_EnsureVideo() ? SDL_GetNumVideoDisplays() : 0;
    default:
        return 0;
    }
}

BOOL EnumDisplayDevicesW(LPCWSTR lpDevice, DWORD iDevNum, DISPLAY_DEVICEW *lpDisplayDevice, DWORD) {
    // Only the top-level list (lpDevice null) is answered. iDevNum is zero-based while the name is
    // one-based: device 0 is \\.\DISPLAY1 and the only one flagged primary.
    if (lpDevice || !lpDisplayDevice || !User_EnsureVideo()) return FALSE;
    if ((int)iDevNum >= SDL_GetNumVideoDisplays()) return FALSE;
    // cb is kept across the clear as the caller set it.
    DWORD cb = lpDisplayDevice->cb;
    std::memset(lpDisplayDevice, 0, sizeof(DISPLAY_DEVICEW));
    lpDisplayDevice->cb = cb;
    CopyName(lpDisplayDevice->DeviceName, 32,
             u"\\\\.\\DISPLAY" + Utf_ToUtf16(std::to_string(iDevNum + 1).c_str()));
    const char *name = SDL_GetDisplayName((int)iDevNum);
    // SDL may have no name for the display; "Display" is used then.
    CopyName(lpDisplayDevice->DeviceString, 128, Utf_ToUtf16(name ? name : "Display"));
    lpDisplayDevice->StateFlags =
        DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | (iDevNum == 0 ? DISPLAY_DEVICE_PRIMARY_DEVICE : 0);
    return TRUE;
}

BOOL EnumDisplaySettingsW(LPCWSTR lpszDeviceName, DWORD iModeNum, DEVMODEW *lpDevMode) {
    if (!lpDevMode || !User_EnsureVideo()) return FALSE;
    int display = DisplayIndexOfName(lpszDeviceName);
    if (display < 0 || display >= SDL_GetNumVideoDisplays()) return FALSE;
    SDL_Rect bounds{0, 0, 0, 0};
    // If the bounds query fails they stay zero, so the reported position is 0,0.
    SDL_GetDisplayBounds(display, &bounds);
    SDL_DisplayMode mode;
    // Current and registry settings both read as the desktop mode; any other number indexes the
    // filtered list of DisplayModes, and the first index past its end ends the enumeration with
    // FALSE.
    if (iModeNum == ENUM_CURRENT_SETTINGS || iModeNum == ENUM_REGISTRY_SETTINGS) {
        if (SDL_GetDesktopDisplayMode(display, &mode) != 0) return FALSE;
    } else {
        const std::vector<SDL_DisplayMode> modes = DisplayModes(display);
        if (iModeNum >= modes.size()) return FALSE;
        mode = modes[iModeNum];
    }
    FillDevMode(lpDevMode, mode, bounds);
    return TRUE;
}

// The HDC and clip rectangle are ignored: each display is passed to the callback in index order,
// and a FALSE from it stops the walk, with TRUE still returned.
BOOL EnumDisplayMonitors(HDC, const RECT *, MONITORENUMPROC lpfnEnum, LPARAM dwData) {
    if (!lpfnEnum || !User_EnsureVideo()) return FALSE;
    const int count = SDL_GetNumVideoDisplays();
    for (int i = 0; i < count; i++) {
        SDL_Rect r{0, 0, 0, 0};
        SDL_GetDisplayBounds(i, &r);
        RECT rect{r.x, r.y, r.x + r.w, r.y + r.h};
        // A monitor handle is the display index plus one, so no monitor is the null handle;
        // GetMonitorInfoW takes the one off again.
        if (!lpfnEnum((HMONITOR)(intptr_t)(i + 1), nullptr, &rect, dwData)) break;
    }
    return TRUE;
}

BOOL GetMonitorInfoW(HMONITOR hMonitor, MONITORINFO *lpmi) {
    const int display = (int)(intptr_t)hMonitor - 1;
    // Only these two sizes are accepted; the extended one also gets the device name, in the same
    // form as EnumDisplayDevicesW.
    if (!lpmi || (lpmi->cbSize != sizeof(MONITORINFO) && lpmi->cbSize != sizeof(MONITORINFOEXW)))
        return FALSE;
    // A null or unknown handle gives an index below 0 and fails before video is started.
    if (display < 0 || !User_EnsureVideo() || display >= SDL_GetNumVideoDisplays()) return FALSE;
    SDL_Rect r{0, 0, 0, 0}, work{0, 0, 0, 0};
    SDL_GetDisplayBounds(display, &r);
    // Without a usable area the work area is the whole monitor.
    if (SDL_GetDisplayUsableBounds(display, &work) != 0) work = r;
    lpmi->rcMonitor = RECT{r.x, r.y, r.x + r.w, r.y + r.h};
    lpmi->rcWork = RECT{work.x, work.y, work.x + work.w, work.y + work.h};
    lpmi->dwFlags = display == 0 ? MONITORINFOF_PRIMARY : 0;
    if (lpmi->cbSize == sizeof(MONITORINFOEXW))
        CopyName(((MONITORINFOEXW *)lpmi)->szDevice, CCHDEVICENAME,
                 u"\\\\.\\DISPLAY" + Utf_ToUtf16(std::to_string(display + 1).c_str()));
    return TRUE;
}

// A request is accepted if one listed mode matches every field that dmFields names; unnamed fields
// match anything, and an unknown SDL refresh rate counts as 60. A request naming only 800x600
// succeeds if any mode is 800x600, whatever its depth. The window, flags and last argument are
// ignored.
LONG ChangeDisplaySettingsExW(LPCWSTR lpszDeviceName, DEVMODEW *lpDevMode, HWND, DWORD, LPVOID) {
    // Full-screen windows change the mode themselves through SDL; here a
    // request is only checked against the display's modes.
    if (!lpDevMode) return DISP_CHANGE_SUCCESSFUL;
    int display = DisplayIndexOfName(lpszDeviceName);
    // A name that does not parse fails before video is started.
    if (display < 0 || !User_EnsureVideo()) return DISP_CHANGE_FAILED;
    for (const SDL_DisplayMode &mode : DisplayModes(display)) {
        if ((!(lpDevMode->dmFields & DM_PELSWIDTH) || (DWORD)mode.w == lpDevMode->dmPelsWidth) &&
            (!(lpDevMode->dmFields & DM_PELSHEIGHT) || (DWORD)mode.h == lpDevMode->dmPelsHeight) &&
            (!(lpDevMode->dmFields & DM_BITSPERPEL) ||
             (DWORD)BitsOf(mode.format) == lpDevMode->dmBitsPerPel) &&
            (!(lpDevMode->dmFields & DM_DISPLAYFREQUENCY) ||
             (DWORD)(mode.refresh_rate ? mode.refresh_rate : 60) == lpDevMode->dmDisplayFrequency))
            return DISP_CHANGE_SUCCESSFUL;
    }
    return DISP_CHANGE_BADMODE;
}

LONG ChangeDisplaySettingsW(DEVMODEW *lpDevMode, DWORD dwFlags) {
    return ChangeDisplaySettingsExW(nullptr, lpDevMode, nullptr, dwFlags, nullptr);
}

// ---------------------------------------------------------------- device contexts

HDC GetDC(HWND hWnd) {
    // A null window gets a DC for the desktop; a handle that is not a live window gets none. Each
    // call allocates a new DC that ReleaseDC frees.
    if (hWnd && !IsWindow(hWnd)) return nullptr;
    USER_DC *dc = new USER_DC{kDcMagic, hWnd, -1};
    return (HDC)dc;
}

HWND Platform_WindowOfDC(HDC hdc) {
    const USER_DC *dc = (const USER_DC *)hdc;
    // Null for anything without the magic; a display DC from CreateDCW also gives null, as its
    // Window is null.
    return dc && dc->Magic == kDcMagic ? dc->Window : nullptr;
}

int ReleaseDC(HWND, HDC hDC) {
    USER_DC *dc = (USER_DC *)hDC;
    // Display DCs are refused here and go through Platform_DeleteDisplayDC instead; 0 means
    // nothing was freed.
    if (!dc || dc->Magic != kDcMagic || dc->Display >= 0) return 0;
    dc->Magic = 0;
    delete dc;
    return 1;
}

HDC BeginPaint(HWND hWnd, PAINTSTRUCT *lpPaint) {
    if (!lpPaint) return nullptr;
    // If GetClientRect fails, the structure stays zeroed and null is returned.
    std::memset(lpPaint, 0, sizeof(*lpPaint));
    RECT client;
    if (!GetClientRect(hWnd, &client)) return nullptr;
    // The whole window is validated and the whole client area is reported as the area to paint,
    // with erasing asked.
    ValidateRect(hWnd, nullptr);
    lpPaint->rcPaint = client;
    lpPaint->fErase = TRUE;
    lpPaint->hdc = GetDC(hWnd);
    return lpPaint->hdc;
}

BOOL EndPaint(HWND hWnd, const PAINTSTRUCT *lpPaint) {
    // Always succeeds; releases only the DC that BeginPaint stored.
    if (lpPaint && lpPaint->hdc) ReleaseDC(hWnd, lpPaint->hdc);
    return TRUE;
}

int FillRect(HDC hDC, const RECT *lprc, HBRUSH) {
    // The picture of a window is drawn by its swap chain or DIB blits; the
    // background fill has nothing of its own to paint.
    return hDC && lprc ? 1 : 0;
}

HGDIOBJ GetStockObject(int i) {
    static char stock[20];
    // Each index 0 to 19 is a distinct, fixed address in a static array, so the same index always
    // gives the same non-null handle; nothing is stored there, and other indices give null.
    return (i >= 0 && i < 20) ? (HGDIOBJ)&stock[i] : nullptr;
}

HDC CreateDCW(LPCWSTR pwszDriver, LPCWSTR pwszDevice, LPCWSTR, const DEVMODEW *) {
    // The device name wins over the driver name. The bare name DISPLAY means the primary display,
    // otherwise the \\.\DISPLAYn form is parsed.
    const LPCWSTR name = pwszDevice ? pwszDevice : pwszDriver;
    if (!name) return nullptr;
    int display = std::u16string(name) == u"DISPLAY" ? 0 : DisplayIndexOfName(name);
    if (display < 0 || !User_EnsureVideo() || display >= SDL_GetNumVideoDisplays()) return nullptr;
    // This DC has no window and must be freed with Platform_DeleteDisplayDC, as ReleaseDC refuses
    // it.
    return (HDC) new USER_DC{kDcMagic, nullptr, display};
}

BOOL Platform_DeleteDisplayDC(HDC hdc) {
    USER_DC *dc = (USER_DC *)hdc;
    // Only display DCs are freed here; window DCs are left to ReleaseDC.
    if (!dc || dc->Magic != kDcMagic || dc->Display < 0) return FALSE;
    dc->Magic = 0;
    delete dc;
    return TRUE;
}

int GetDeviceCaps(HDC hdc, int index) {
    if (!hdc) return 0;
    // A window's or a memory DC answers for the main display.
    const USER_DC *dc = (const USER_DC *)hdc;
    const int display = dc->Magic == kDcMagic && dc->Display >= 0 ? dc->Display : 0;
    // Answers when video cannot start: 1024x768 at 60 Hz, in a 4-byte format that BitsOf reports
    // as 32.
    SDL_DisplayMode mode{SDL_PIXELFORMAT_RGB888, 1024, 768, 60, nullptr};
    if (User_EnsureVideo()) SDL_GetDesktopDisplayMode(display, &mode);
    switch (index) {
    case BITSPIXEL:
        return BitsOf(mode.format);
    case PLANES:
        return 1;
    case HORZRES:
        return mode.w;
    case VERTRES:
        return mode.h;
    case VREFRESH:
        // An unknown rate of 0 is reported as 60.
        return mode.refresh_rate ? mode.refresh_rate : 60;
    case LOGPIXELSX:
    case LOGPIXELSY:
        return 96;
    default:
        return 0;
    }
}
