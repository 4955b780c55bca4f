/*
 * Returns the same fixed, non-null handle as the desktop window.
 */
#include "win/winuser.h"

#include <cstdint>

HWND WINAPI GetDesktopWindow(void) {
    return (HWND)(uintptr_t)0x10010;
}
