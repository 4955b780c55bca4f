// Input method interfaces of the stand-in over SDL's text editing events:
// the composition SDL reports is what ImmGetCompositionStringW answers.
#pragma once

#include "win/winuser.h"

struct HIMC__;
typedef HIMC__ *HIMC;

#define GCS_COMPSTR 0x0008
#define GCS_CURSORPOS 0x0080
#define GCS_RESULTSTR 0x0800
#define IMN_SETOPENSTATUS 0x0008
#define NI_COMPOSITIONSTR 0x0015
#define CPS_CANCEL 0x0004

HIMC ImmGetContext(HWND hWnd);
BOOL ImmReleaseContext(HWND hWnd, HIMC hIMC);
BOOL ImmGetOpenStatus(HIMC hIMC);
BOOL ImmSetOpenStatus(HIMC hIMC, BOOL fOpen);
BOOL ImmGetConversionStatus(HIMC hIMC, DWORD *lpfdwConversion, DWORD *lpfdwSentence);
BOOL ImmNotifyIME(HIMC hIMC, DWORD dwAction, DWORD dwIndex, DWORD dwValue);
// Bytes for the string forms, the cursor position (in units) for GCS_CURSORPOS.
LONG ImmGetCompositionStringW(HIMC hIMC, DWORD dwIndex, LPVOID lpBuf, DWORD dwBufLen);
