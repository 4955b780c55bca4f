/*
 * Keeps the window class registry in USER.Classes, guarded by USER.Lock. Registration stores a
 * copy of the caller's WNDCLASSEXW under the class name, a window finds its class by that name,
 * and icon and cursor fields changed through one window apply to every window of its class. Stock
 * cursor handles are also handed out here.
 */
#include "user/user_internal.h"
#include "win/winbase.h"

namespace {
// Atoms count up from 0xC000 and are only returned to the caller; classes are always looked up by
// name.
WORD g_nextAtom = 0xC000;
// Stock cursors: distinct non-null handles that nothing dereferences.
char g_stockCursors[8];
} // namespace

WORD RegisterClassExW(const WNDCLASSEXW *lpwcx) {
    // Rejects integer-atom names, a missing procedure and a wrong cbSize. A duplicate name fails
    // with ERROR_CLASS_ALREADY_EXISTS.
    if (!lpwcx || !lpwcx->lpszClassName || IS_INTRESOURCE(lpwcx->lpszClassName) || !lpwcx->lpfnWndProc ||
        lpwcx->cbSize != sizeof(WNDCLASSEXW)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard<std::mutex> lock(USER.Lock);
    if (User_FindClassLocked(lpwcx->lpszClassName)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    USER_CLASS c;
    c.Name = lpwcx->lpszClassName;
    c.Info = *lpwcx;
    // The name is kept in c.Name; the caller's string pointers are cleared because those strings
    // need not outlive the call.
    c.Info.lpszClassName = nullptr;
    c.Info.lpszMenuName = nullptr;
    USER.Classes.push_back(c);
    return g_nextAtom++;
}

BOOL UnregisterClassW(LPCWSTR lpClassName, HINSTANCE) {
    std::lock_guard<std::mutex> lock(USER.Lock);
    for (auto it = USER.Classes.begin(); it != USER.Classes.end(); ++it) {
        if (!User_SameName(it->Name, lpClassName)) continue;
        // Fails while any window still has the class, including one that is being destroyed.
        for (auto &w : USER.Windows) {
            if (User_SameName(w.second->ClassName, lpClassName)) {
                SetLastError(ERROR_CLASS_HAS_WINDOWS);
                return FALSE;
            }
        }
        USER.Classes.erase(it);
        return TRUE;
    }
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
}

BOOL GetClassInfoExW(HINSTANCE, LPCWSTR lpszClass, WNDCLASSEXW *lpwcx) {
    std::lock_guard<std::mutex> lock(USER.Lock);
    const USER_CLASS *c = User_FindClassLocked(lpszClass);
    if (!c || !lpwcx) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    *lpwcx = c->Info;
    // The stored copy has no name pointer, so the caller's own string is put back.
    lpwcx->lpszClassName = lpszClass;
    return TRUE;
}

// Finds the window's class by exact equality of the stored names.
static USER_CLASS *ClassOfWindowLocked(HWND hwnd) {
    USER_WINDOW *w = User_FindWindowLocked(hwnd);
    if (!w) return nullptr;
    for (USER_CLASS &c : USER.Classes) {
        if (c.Name == w->ClassName) return &c;
    }
    return nullptr;
}

static ULONG_PTR SetClassLongPtrLocked(HWND hWnd, int nIndex, LONG_PTR dwNewLong) {
    USER_CLASS *c = ClassOfWindowLocked(hWnd);
    if (!c) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    ULONG_PTR old = 0;
    switch (nIndex) {
    case GCLP_HICON:
        old = (ULONG_PTR)c->Info.hIcon;
        c->Info.hIcon = (HICON)dwNewLong;
        break;
    case GCLP_HICONSM:
        old = (ULONG_PTR)c->Info.hIconSm;
        c->Info.hIconSm = (HICON)dwNewLong;
        break;
    case GCLP_HCURSOR:
        old = (ULONG_PTR)c->Info.hCursor;
        c->Info.hCursor = (HCURSOR)dwNewLong;
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return old;
}

ULONG_PTR SetClassLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong) {
    ULONG_PTR old;
    std::vector<HWND> shown;
    {
        std::lock_guard<std::mutex> lock(USER.Lock);
        old = SetClassLongPtrLocked(hWnd, nIndex, dwNewLong);
        // Every window of the class shows its new icon at once.
        if (nIndex == GCLP_HICON && User_FindWindowLocked(hWnd)) {
            const std::u16string className = User_FindWindowLocked(hWnd)->ClassName;
            for (auto &w : USER.Windows) {
                if (w.second->ClassName == className) shown.push_back(w.first);
            }
        }
    }
    for (HWND w : shown)
        User_ShowIcon(w, (HICON)dwNewLong);
    return old;
}

ULONG_PTR GetClassLongPtrW(HWND hWnd, int nIndex) {
    std::lock_guard<std::mutex> lock(USER.Lock);
    USER_CLASS *c = ClassOfWindowLocked(hWnd);
    if (!c) return 0;
    switch (nIndex) {
    case GCLP_HICON:
        return (ULONG_PTR)c->Info.hIcon;
    case GCLP_HICONSM:
        return (ULONG_PTR)c->Info.hIconSm;
    case GCLP_HCURSOR:
        return (ULONG_PTR)c->Info.hCursor;
    default:
        return 0;
    }
}

DWORD SetClassLongW(HWND hWnd, int nIndex, LONG dwNewLong) {
    return (DWORD)SetClassLongPtrW(hWnd, nIndex, (LONG_PTR)dwNewLong);
}

HCURSOR LoadCursorW(HINSTANCE hInstance, LPCWSTR lpCursorName) {
    // Only stock ids with no module are known: 32512 to 32519 map to slots 0 to 7, and 32649
    // shares slot 7.
    if (!hInstance && IS_INTRESOURCE(lpCursorName)) {
        WORD id = (WORD)(ULONG_PTR)lpCursorName;
        if (id >= 32512 && id < 32520) return (HCURSOR)&g_stockCursors[id - 32512];
        if (id == 32649) return (HCURSOR)&g_stockCursors[7];
    }
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}
