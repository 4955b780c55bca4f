/*
 * Keeps two process-wide tables keyed by window handle, one from a handle to its SDL window and
 * one to a repaint callback with its owner pointer, both guarded by one mutex. Unbinding drops
 * both entries. A callback is set by passing a non-null function and cleared only by the owner
 * that set it, and a repaint copies the entry out so that the callback runs with the lock
 * released.
 */
#include "user/sdl_window_map.h"

#include <mutex>
#include <unordered_map>

namespace {
std::mutex g_mapLock;
std::unordered_map<HWND, SDL_Window *> g_map;
struct REPAINT {
    PLATFORM_REPAINT Repaint;
    void *Owner;
};
std::unordered_map<HWND, REPAINT> g_repaints;
} // namespace

void Platform_BindSDLWindow(HWND hwnd, SDL_Window *window) {
    std::lock_guard<std::mutex> lock(g_mapLock);
    g_map[hwnd] = window;
}

void Platform_UnbindSDLWindow(HWND hwnd) {
    std::lock_guard<std::mutex> lock(g_mapLock);
    g_map.erase(hwnd);
    // A later window given the same handle starts with nothing to repaint.
    g_repaints.erase(hwnd);
}

SDL_Window *Platform_GetSDLWindow(HWND hwnd) {
    std::lock_guard<std::mutex> lock(g_mapLock);
    auto it = g_map.find(hwnd);
    return it == g_map.end() ? nullptr : it->second;
}

// A non-null repaint replaces any entry; a null one removes the entry only when its owner matches,
// so clearing with another owner leaves a later owner's callback in place.
void Platform_SetWindowRepaint(HWND hwnd, PLATFORM_REPAINT repaint, void *owner) {
    std::lock_guard<std::mutex> lock(g_mapLock);
    if (repaint) {
        g_repaints[hwnd] = REPAINT{repaint, owner};
        return;
    }
    auto it = g_repaints.find(hwnd);
    if (it != g_repaints.end() && it->second.Owner == owner) g_repaints.erase(it);
}

bool Platform_RepaintWindow(HWND hwnd) {
    REPAINT r;
    {
        std::lock_guard<std::mutex> lock(g_mapLock);
        auto it = g_repaints.find(hwnd);
        if (it == g_repaints.end()) return false;
        r = it->second;
    }
    // Called with the lock released, so the callback may itself call these functions without
    // deadlocking on the non-recursive mutex.
    r.Repaint(r.Owner);
    return true;
}
