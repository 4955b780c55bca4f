#include "user/sdl_window_map.h"

#include <mutex>
#include <unordered_map>

namespace {
std::mutex g_mapLock;
std::unordered_map<HWND, SDL_Window *> g_map;
} // namespace

void Platform_BindSDLWindow(HWND hwnd, SDL_Window *window) {
    std::lock_guard<std::mutex> lock(g_mapLock);
    g_map[hwnd] = window;
}

void Platform_UnbindSDLWindow(HWND hwnd) {
    std::lock_guard<std::mutex> lock(g_mapLock);
    g_map.erase(hwnd);
}

SDL_Window *Platform_GetSDLWindow(HWND hwnd) {
    std::lock_guard<std::mutex> lock(g_mapLock);
    auto it = g_map.find(hwnd);
    return it == g_map.end() ? nullptr : it->second;
}
