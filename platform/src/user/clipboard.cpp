/*
 * Provides handle-based global memory and a clipboard that holds only CF_UNICODETEXT. GlobalAlloc
 * puts a header with a magic value just before the caller's bytes and hands out their address as
 * the handle, so lock, size and free find the header by stepping back. One thread at a time opens
 * the clipboard, and the calls that read or change it check that the caller is that thread. Text
 * is mirrored to SDL's clipboard while SDL video is up, with a local copy kept for when it is not.
 * g_clipData holds the last block set or handed out, freed when another replaces it or the
 * clipboard is emptied.
 */
#include "user/user_internal.h"
#include "win/winbase.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>

namespace {

// A global memory block: a header in front of the caller's bytes.
struct GLOBAL_BLOCK {
    uint32_t Magic;
    uint32_t Locks;
    size_t Size;
};
// BlockOf accepts a handle only if its header holds this value.
const uint32_t kGlobalMagic = 0x474C4F42;

GLOBAL_BLOCK *BlockOf(HGLOBAL h) {
    if (!h) return nullptr;
    GLOBAL_BLOCK *b = (GLOBAL_BLOCK *)((char *)h - sizeof(GLOBAL_BLOCK));
    return b->Magic == kGlobalMagic ? b : nullptr;
}

std::mutex g_clipLock;
DWORD g_clipOwnerThread = 0;  // the thread that has the clipboard open
HGLOBAL g_clipData = nullptr; // owned by the clipboard once set or handed out
std::u16string g_localText;   // the clipboard when SDL has no video to hold it
bool g_localHasText = false;

void ReleaseClipDataLocked() {
    if (g_clipData) GlobalFree(g_clipData);
    g_clipData = nullptr;
}

} // namespace

HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes) {
    // A zero-byte request still allocates one byte, while Size records the zero asked for.
    GLOBAL_BLOCK *b = (GLOBAL_BLOCK *)std::malloc(sizeof(GLOBAL_BLOCK) + (dwBytes ? dwBytes : 1));
    if (!b) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    b->Magic = kGlobalMagic;
    b->Locks = 0;
    b->Size = dwBytes;
    // Without GMEM_ZEROINIT the bytes are left as malloc returned them; no other flag changes
    // anything.
    if (uFlags & GMEM_ZEROINIT) std::memset(b + 1, 0, dwBytes);
    return (HGLOBAL)(b + 1);
}

HGLOBAL GlobalFree(HGLOBAL hMem) {
    GLOBAL_BLOCK *b = BlockOf(hMem);
    // A handle without the magic comes back unchanged, the platform's sign of failure, and nothing
    // is freed.
    if (!b) return hMem;
    b->Magic = 0;
    std::free(b);
    return nullptr;
}

LPVOID GlobalLock(HGLOBAL hMem) {
    GLOBAL_BLOCK *b = BlockOf(hMem);
    if (!b) return nullptr;
    b->Locks++;
    return hMem;
}

BOOL GlobalUnlock(HGLOBAL hMem) {
    GLOBAL_BLOCK *b = BlockOf(hMem);
    if (!b || !b->Locks) return FALSE;
    // TRUE while locks remain; FALSE once the count reaches zero or when it already was zero.
    return --b->Locks ? TRUE : FALSE;
}

SIZE_T GlobalSize(HGLOBAL hMem) {
    GLOBAL_BLOCK *b = BlockOf(hMem);
    return b ? b->Size : 0;
}

BOOL OpenClipboard(HWND) {
    std::lock_guard<std::mutex> lock(g_clipLock);
    DWORD tid = User_ThreadId();
    // The owning thread may open again; another thread gets FALSE until the owner closes. The
    // window is ignored.
    if (g_clipOwnerThread && g_clipOwnerThread != tid) return FALSE;
    g_clipOwnerThread = tid;
    return TRUE;
}

BOOL CloseClipboard(void) {
    std::lock_guard<std::mutex> lock(g_clipLock);
    if (g_clipOwnerThread != User_ThreadId()) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return FALSE;
    }
    g_clipOwnerThread = 0;
    return TRUE;
}

BOOL EmptyClipboard(void) {
    std::lock_guard<std::mutex> lock(g_clipLock);
    if (g_clipOwnerThread != User_ThreadId()) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return FALSE;
    }
    ReleaseClipDataLocked();
    g_localText.clear();
    g_localHasText = false;
    // SDL's clipboard is touched only while SDL video is up; otherwise only the local copy
    // changes.
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_SetClipboardText("");
    return TRUE;
}

HANDLE SetClipboardData(UINT uFormat, HANDLE hMem) {
    std::lock_guard<std::mutex> lock(g_clipLock);
    if (g_clipOwnerThread != User_ThreadId()) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return nullptr;
    }
    GLOBAL_BLOCK *b = BlockOf(hMem);
    if (uFormat != CF_UNICODETEXT || !b) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::u16string text;
    const char16_t *p = (const char16_t *)hMem;
    // Reading stops at the first zero unit or at the block's size in 16-bit units, whichever comes
    // first.
    for (size_t i = 0; i < b->Size / 2 && p[i]; i++)
        text.push_back(p[i]);
    // Whatever block was held before is freed here.
    ReleaseClipDataLocked();
    g_clipData = hMem; // the clipboard owns the block from now on
    g_localText = text;
    g_localHasText = true;
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_SetClipboardText(Utf_ToUtf8(text.c_str()).c_str());
    return hMem;
}

static bool CurrentText(std::u16string *text) {
    if (SDL_WasInit(SDL_INIT_VIDEO)) {
        // With video up but no SDL text, the local copy still answers.
        if (!SDL_HasClipboardText()) return g_localHasText && (*text = g_localText, true);
        char *utf8 = SDL_GetClipboardText();
        if (!utf8) return false;
        *text = Utf_ToUtf16(utf8);
        SDL_free(utf8);
        return true;
    }
    *text = g_localText;
    return g_localHasText;
}

HANDLE GetClipboardData(UINT uFormat) {
    std::lock_guard<std::mutex> lock(g_clipLock);
    if (g_clipOwnerThread != User_ThreadId()) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return nullptr;
    }
    std::u16string text;
    if (uFormat != CF_UNICODETEXT || !CurrentText(&text)) return nullptr;
    // Each call hands out a fresh copy of the current text, terminator included.
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(char16_t));
    if (!h) return nullptr;
    std::memcpy(h, text.c_str(), (text.size() + 1) * sizeof(char16_t));
    // The block held before, set or handed out earlier, is freed here, so an earlier handle stops
    // being valid.
    if (g_clipData != h) ReleaseClipDataLocked();
    g_clipData = h;
    return h;
}

BOOL IsClipboardFormatAvailable(UINT format) {
    if (format != CF_UNICODETEXT) return FALSE;
    // Unlike the other clipboard calls, this needs no open clipboard.
    std::lock_guard<std::mutex> lock(g_clipLock);
    std::u16string text;
    return CurrentText(&text) ? TRUE : FALSE;
}
