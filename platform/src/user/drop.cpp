/*
 * A drop handle is the address of a heap record holding a point and a list of file names.
 * User_MakeDrop creates the record, DragQueryFileW and DragQueryPoint read it, and DragFinish
 * frees it. Each call first checks the record's tag, so a null handle or one without the tag gives
 * 0 or FALSE.
 */
#include "user/user_internal.h"
#include "win/shellapi.h"

namespace {
struct USER_DROP {
    uint32_t Magic;
    POINT Point;
    std::vector<std::u16string> Files;
};
const uint32_t kDropMagic = 0x44524F50;

// Accepts a handle only when it is non-null and carries kDropMagic.
USER_DROP *DropOf(HDROP h) {
    USER_DROP *d = (USER_DROP *)h;
    return d && d->Magic == kDropMagic ? d : nullptr;
}
} // namespace

HDROP User_MakeDrop(const std::vector<std::u16string> &files, POINT pt) {
    return (HDROP) new USER_DROP{kDropMagic, pt, files};
}

void DragAcceptFiles(HWND hWnd, BOOL fAccept) {
    LONG ex = GetWindowLongW(hWnd, GWL_EXSTYLE);
    SetWindowLongW(hWnd, GWL_EXSTYLE, fAccept ? (ex | WS_EX_ACCEPTFILES) : (ex & ~WS_EX_ACCEPTFILES));
}

UINT DragQueryFileW(HDROP hDrop, UINT iFile, LPWSTR lpszFile, UINT cch) {
    USER_DROP *d = DropOf(hDrop);
    if (!d) return 0;
    // An index of 0xFFFFFFFF asks for the number of files, not for a name.
    if (iFile == 0xFFFFFFFF) return (UINT)d->Files.size();
    if (iFile >= d->Files.size()) return 0;
    const std::u16string &f = d->Files[iFile];
    if (!lpszFile) return (UINT)f.size();
    if (!cch) return 0;
    // Copies at most cch - 1 units and returns the count copied, terminator excluded: a 10-unit
    // name with cch 4 copies 3 units and returns 3.
    UINT n = (UINT)f.size() < cch - 1 ? (UINT)f.size() : cch - 1;
    for (UINT i = 0; i < n; i++)
        lpszFile[i] = f[i];
    lpszFile[n] = 0;
    return n;
}

BOOL DragQueryPoint(HDROP hDrop, POINT *ppt) {
    USER_DROP *d = DropOf(hDrop);
    if (!d || !ppt) return FALSE;
    *ppt = d->Point;
    return TRUE;
}

void DragFinish(HDROP hDrop) {
    USER_DROP *d = DropOf(hDrop);
    if (!d) return;
    d->Magic = 0;
    delete d;
}
