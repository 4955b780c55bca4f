// Input method interfaces of the stand-in over SDL's text editing events:
// the composition SDL reports is what ImmGetCompositionStringW answers.
#pragma once

#include "win/winuser.h"

struct HIMC__;
typedef HIMC__ *HIMC;

#define GCS_COMPATTR 0x0010
#define GCS_COMPCLAUSE 0x0020
#define GCS_COMPSTR 0x0008
#define GCS_CURSORPOS 0x0080
#define GCS_RESULTSTR 0x0800
#define IMN_CHANGECANDIDATE 0x0003
#define IMN_CLOSECANDIDATE 0x0004
#define IMN_OPENCANDIDATE 0x0005
#define IMN_SETOPENSTATUS 0x0008
#define IMN_SETCANDIDATEPOS 0x0009
#define IMR_RECONVERTSTRING 0x0004
#define NI_COMPOSITIONSTR 0x0015
#define CPS_CANCEL 0x0004
#define SCS_SETSTR 0x0009
#define SCS_SETRECONVERTSTRING 0x00010000
#define SCS_QUERYRECONVERTSTRING 0x00020000

struct CANDIDATELIST {
    DWORD dwSize;
    DWORD dwStyle;
    DWORD dwCount;
    DWORD dwSelection;
    DWORD dwPageStart;
    DWORD dwPageSize;
    DWORD dwOffset[1];
};

struct RECONVERTSTRING {
    DWORD dwSize;
    DWORD dwVersion;
    DWORD dwStrLen;
    DWORD dwStrOffset;
    DWORD dwCompStrLen;
    DWORD dwCompStrOffset;
    DWORD dwTargetStrLen;
    DWORD dwTargetStrOffset;
};

HIMC ImmGetContext(HWND hWnd);
BOOL ImmReleaseContext(HWND hWnd, HIMC hIMC);
BOOL ImmGetOpenStatus(HIMC hIMC);
BOOL ImmSetOpenStatus(HIMC hIMC, BOOL fOpen);
BOOL ImmGetConversionStatus(HIMC hIMC, DWORD *lpfdwConversion, DWORD *lpfdwSentence);
BOOL ImmNotifyIME(HIMC hIMC, DWORD dwAction, DWORD dwIndex, DWORD dwValue);
// Bytes for the string forms, the cursor position (in units) for GCS_CURSORPOS.
// SDL reports neither clauses nor attributes: those forms answer 0 bytes.
LONG ImmGetCompositionStringW(HIMC hIMC, DWORD dwIndex, LPVOID lpBuf, DWORD dwBufLen);
// SDL cannot set the system input method's composition nor reconvert text:
// FALSE.
BOOL ImmSetCompositionStringW(HIMC hIMC, DWORD dwIndex, LPVOID lpComp, DWORD dwCompLen, LPVOID lpRead,
                              DWORD dwReadLen);
// SDL shows its candidates itself and does not report them: 0 bytes.
DWORD ImmGetCandidateListW(HIMC hIMC, DWORD deIndex, CANDIDATELIST *lpCandList, DWORD dwBufLen);
