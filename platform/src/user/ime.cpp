/*
 * Keeps one composition string and cursor, shared by every window; User_SetComposition fills them
 * and the Imm calls read them. Every window gets the same context, the address of g_context, and
 * the calls check only that it is non-null. Closing the IME or cancelling the composition clears
 * the string, and the conversion status always reads zero.
 */
#include "user/user_internal.h"
#include "win/imm.h"

#include <SDL.h>

#include <cstring>

namespace {
std::mutex g_imeLock;
std::u16string g_composition;
int g_cursor = 0;
bool g_open = true;
char g_context;
} // namespace

// Replaces the composition whole and stores the cursor without checking it.
void User_SetComposition(const std::u16string &text, int cursor) {
    std::lock_guard<std::mutex> lock(g_imeLock);
    g_composition = text;
    g_cursor = cursor;
}

HIMC ImmGetContext(HWND hWnd) {
    return IsWindow(hWnd) ? (HIMC)&g_context : nullptr;
}
BOOL ImmReleaseContext(HWND, HIMC hIMC) {
    return hIMC ? TRUE : FALSE;
}

BOOL ImmGetOpenStatus(HIMC hIMC) {
    std::lock_guard<std::mutex> lock(g_imeLock);
    return hIMC && g_open ? TRUE : FALSE;
}

BOOL ImmSetOpenStatus(HIMC hIMC, BOOL fOpen) {
    if (!hIMC) return FALSE;
    std::lock_guard<std::mutex> lock(g_imeLock);
    g_open = fOpen != FALSE;
    if (!g_open) g_composition.clear();
    return TRUE;
}

BOOL ImmGetConversionStatus(HIMC hIMC, DWORD *lpfdwConversion, DWORD *lpfdwSentence) {
    if (!hIMC) return FALSE;
    if (lpfdwConversion) *lpfdwConversion = 0;
    if (lpfdwSentence) *lpfdwSentence = 0;
    return TRUE;
}

BOOL ImmNotifyIME(HIMC hIMC, DWORD dwAction, DWORD dwIndex, DWORD) {
    if (!hIMC) return FALSE;
    if (dwAction == NI_COMPOSITIONSTR && dwIndex == CPS_CANCEL) {
        std::lock_guard<std::mutex> lock(g_imeLock);
        g_composition.clear();
    }
    return TRUE;
}

LONG ImmGetCompositionStringW(HIMC hIMC, DWORD dwIndex, LPVOID lpBuf, DWORD dwBufLen) {
    if (!hIMC) return -1;
    std::lock_guard<std::mutex> lock(g_imeLock);
    if (dwIndex == GCS_CURSORPOS) return g_cursor;
    if (dwIndex != GCS_COMPSTR) return 0; // results arrive as WM_CHAR
    // The size is in bytes, two per UTF-16 unit; a null buffer or zero length asks only for this
    // size.
    LONG bytes = (LONG)(g_composition.size() * sizeof(char16_t));
    if (!lpBuf || !dwBufLen) return bytes;
    // A short buffer takes whole units only: 8 bytes into a 5-byte buffer copies 4.
    if ((DWORD)bytes > dwBufLen) bytes = (LONG)(dwBufLen & ~1u);
    std::memcpy(lpBuf, g_composition.data(), (size_t)bytes);
    return bytes;
}

BOOL ImmSetCompositionStringW(HIMC, DWORD, LPVOID, DWORD, LPVOID, DWORD) {
    return FALSE;
}

DWORD ImmGetCandidateListW(HIMC, DWORD, CANDIDATELIST *, DWORD) {
    return 0;
}
