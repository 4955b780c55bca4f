// DirectDraw 7, as far as the engine uses it: an object made through
// CoCreateInstance that waits for vertical blanks and reports the scan line,
// for frame pacing on the Direct3D 9 and software paths.
#pragma once

#include "win/windef.h"
#include "win/winerror.h"

// {3C305196-50DB-11D3-9CFE-00C04FD930C5}
constexpr CLSID CLSID_DirectDraw7 = {
    0x3C305196, 0x50DB, 0x11D3, {0x9C, 0xFE, 0x00, 0xC0, 0x4F, 0xD9, 0x30, 0xC5}};
// {15E65EC0-3B9C-11D2-B92F-00609797EA5B}
constexpr IID IID_IDirectDraw7 = {
    0x15E65EC0, 0x3B9C, 0x11D2, {0xB9, 0x2F, 0x00, 0x60, 0x97, 0x97, 0xEA, 0x5B}};

#define DDSCL_FULLSCREEN 0x00000001u
#define DDSCL_NORMAL 0x00000008u
#define DDSCL_EXCLUSIVE 0x00000010u
#define DDSCL_FPUPRESERVE 0x00001000u

#define DDWAITVB_BLOCKBEGIN 0x00000001u
#define DDWAITVB_BLOCKBEGINEVENT 0x00000002u
#define DDWAITVB_BLOCKEND 0x00000004u

#define DD_OK ((HRESULT)0)
#define DDERR_INVALIDPARAMS E_INVALIDARG
#define DDERR_UNSUPPORTED E_NOTIMPL
#define DDERR_NOTINITIALIZED ((HRESULT)0x800401F0)
#define DDERR_ALREADYINITIALIZED ((HRESULT)0x88760005)
#define DDERR_VERTICALBLANKINPROGRESS ((HRESULT)0x88760219)

struct IDirectDraw7 : IUnknown {
    virtual HRESULT Initialize(GUID *driverGuid) = 0;
    virtual HRESULT SetCooperativeLevel(HWND window, DWORD flags) = 0;
    virtual HRESULT WaitForVerticalBlank(DWORD flags, HANDLE event) = 0;
    virtual HRESULT GetScanLine(DWORD *scanLine) = 0;
    virtual HRESULT GetVerticalBlankStatus(BOOL *inBlank) = 0;
};
