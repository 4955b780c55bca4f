#include "user/user_internal.h"

#include <SDL.h>

#include <atomic>

namespace {

std::mutex g_cursorLock;
int g_showCount = 0; // the display counter: visible while it is 0 or more
HCURSOR g_cursor = nullptr;
bool g_cursorSet = false; // before any SetCursor the class arrow is current
std::atomic<int> g_cursorX{0}, g_cursorY{0};

} // namespace

void User_ApplyCursor(void) {
    bool visible;
    {
        std::lock_guard<std::mutex> lock(g_cursorLock);
        visible = g_showCount >= 0 && (g_cursor || !g_cursorSet);
    }
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

void User_TrackCursor(int screenX, int screenY) {
    g_cursorX = screenX;
    g_cursorY = screenY;
}

int ShowCursor(BOOL bShow) {
    int count;
    {
        std::lock_guard<std::mutex> lock(g_cursorLock);
        g_showCount += bShow ? 1 : -1;
        count = g_showCount;
    }
    User_ApplyCursor();
    return count;
}

HCURSOR SetCursor(HCURSOR hCursor) {
    HCURSOR old;
    {
        std::lock_guard<std::mutex> lock(g_cursorLock);
        old = g_cursor;
        g_cursor = hCursor;
        g_cursorSet = true;
    }
    User_ApplyCursor();
    return old;
}

HCURSOR GetCursor(void) {
    std::lock_guard<std::mutex> lock(g_cursorLock);
    return g_cursor;
}

BOOL GetCursorPos(POINT *lpPoint) {
    if (!lpPoint) return FALSE;
    // Positions come from the mouse events the windows received, in the same
    // desktop coordinates as the window rectangles.
    lpPoint->x = g_cursorX;
    lpPoint->y = g_cursorY;
    return TRUE;
}

BOOL SetCursorPos(int X, int Y) {
    User_TrackCursor(X, Y);
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_WarpMouseGlobal(X, Y);
    return TRUE;
}
