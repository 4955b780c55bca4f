// Shell interfaces of the stand-in: files dropped on a window (SDL drop
// events), delivered as WM_DROPFILES to windows that accept them.
#pragma once

#include "win/winuser.h"

void DragAcceptFiles(HWND hWnd, BOOL fAccept);
// iFile 0xFFFFFFFF gives the count; a null buffer gives the length in units
// without the terminator; otherwise copies at most cch - 1 units plus 0.
UINT DragQueryFileW(HDROP hDrop, UINT iFile, LPWSTR lpszFile, UINT cch);
BOOL DragQueryPoint(HDROP hDrop, POINT *ppt);
void DragFinish(HDROP hDrop);
