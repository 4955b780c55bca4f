// DirectInput 7 and 8 of the stand-in: the system keyboard and mouse from
// SDL's state, game controllers and joysticks from SDL's joystick layer, and
// force feedback as SDL rumble. Reached through CoCreateInstance of
// CLSID_DirectInput (IID_IDirectInput7W) or CLSID_DirectInput8
// (IID_IDirectInput8W).
//
// Where the platform takes a property name as a GUID reference that is
// really a small integer, these declarations take a pointer: DIPROP_RANGE and
// its kin are such pointers and are never dereferenced.
#pragma once

#include "win/windef.h"

// DI_POLLEDDEVICE is positive, so SUCCEEDED counts it as success, but a caller that compares a
// result with DI_OK alone will treat it as a failure.
#define DI_OK S_OK
#define DI_NOEFFECT S_FALSE
#define DI_POLLEDDEVICE ((HRESULT)2)
#define DIERR_INVALIDPARAM E_INVALIDARG
#define DIERR_UNSUPPORTED E_NOTIMPL
#define DIERR_OUTOFMEMORY E_OUTOFMEMORY
#define DIERR_DEVICENOTREG REGDB_E_CLASSNOTREG
#define DIERR_NOTINITIALIZED ((HRESULT)0x80070015)
#define DIERR_NOTACQUIRED ((HRESULT)0x8007000C)
#define DIERR_INPUTLOST ((HRESULT)0x8007001E)
#define DIERR_ACQUIRED ((HRESULT)0x800700AA)
#define DIERR_UNPLUGGED ((HRESULT)0x80040209)

// These are separate bits that are combined with OR into the flags of SetCooperativeLevel.
#define DISCL_EXCLUSIVE 0x01u
#define DISCL_NONEXCLUSIVE 0x02u
#define DISCL_FOREGROUND 0x04u
#define DISCL_BACKGROUND 0x08u

// DI8DEVCLASS_GAMECTRL and DIDEVTYPE_JOYSTICK are both 4, so either value passed to EnumDevices
// selects the same devices.
#define DIDEVTYPE_MOUSE 2u
#define DIDEVTYPE_KEYBOARD 3u
#define DIDEVTYPE_JOYSTICK 4u
#define DI8DEVCLASS_GAMECTRL 4u
#define DIEDFL_ATTACHEDONLY 0x1u
// Returned by the enumeration callback: DIENUM_STOP ends the enumeration early, and
// DIENUM_CONTINUE asks for the next device.
#define DIENUM_STOP 0
#define DIENUM_CONTINUE 1

// These values go in DIPROPHEADER::dwHow. With DIPH_DEVICE, dwObj is 0 and the property covers the
// whole device; with DIPH_BYOFFSET, dwObj is a data-format offset such as DIJOFS_X.
#define DIPH_DEVICE 0u
#define DIPH_BYOFFSET 1u
#define DIPROP_BUFFERSIZE ((const GUID *)(uintptr_t)1)
#define DIPROP_RANGE ((const GUID *)(uintptr_t)4)
#define DIPROP_DEADZONE ((const GUID *)(uintptr_t)5)

// These are byte offsets into DIJOYSTATE, four bytes per LONG: lRz is the sixth LONG, so its
// offset is 5 × 4 = 20.
#define DIJOFS_X 0u
#define DIJOFS_Y 4u
#define DIJOFS_Z 8u
#define DIJOFS_RX 12u
#define DIJOFS_RY 16u
#define DIJOFS_RZ 20u

// This is full scale for effect magnitudes and dwGain, so a dwGain of 5000 is half strength.
#define DI_FFNOMINALMAX 10000
#define DIEFF_OBJECTOFFSETS 0x02u
#define DIEFF_CARTESIAN 0x10u
#define DIEFF_POLAR 0x20u
// Put this in dwTriggerButton when no button should fire the effect.
#define DIEB_NOTRIGGER 0xFFFFFFFFu
// These are flags for SetParameters. DIEP_TYPESPECIFICPARAMS updates only the block at
// lpvTypeSpecificParams, and DIEP_START also starts the effect.
#define DIEP_TYPESPECIFICPARAMS 0x00000100u
#define DIEP_START 0x20000000u
#ifndef INFINITE
#define INFINITE 0xFFFFFFFFu
#endif

extern const GUID CLSID_DirectInput;
extern const GUID CLSID_DirectInput8;
extern const GUID IID_IDirectInput7W;
extern const GUID IID_IDirectInput8W;
extern const GUID IID_IDirectInputDevice7W;
extern const GUID IID_IDirectInputDevice8W;
extern const GUID GUID_SysMouse;
extern const GUID GUID_SysKeyboard;
extern const GUID GUID_ConstantForce;
extern const GUID GUID_Sine;

// dwSize is the size of the whole property struct and dwHeaderSize is sizeof(DIPROPHEADER). For
// example, a DIPROPRANGE gives a dwSize of 16 + 8 = 24 and a dwHeaderSize of 16.
struct DIPROPHEADER {
    DWORD dwSize;
    DWORD dwHeaderSize;
    DWORD dwObj;
    DWORD dwHow;
};
struct DIPROPDWORD {
    DIPROPHEADER diph;
    DWORD dwData;
};
struct DIPROPRANGE {
    DIPROPHEADER diph;
    LONG lMin;
    LONG lMax;
};

struct DIDEVICEINSTANCEW {
    DWORD dwSize;
    GUID guidInstance;
    GUID guidProduct;
    DWORD dwDevType;
    WCHAR tszInstanceName[MAX_PATH];
    WCHAR tszProductName[MAX_PATH];
    GUID guidFFDriver;
    WORD wUsagePage;
    WORD wUsage;
};

struct DIOBJECTDATAFORMAT {
    const GUID *pguid;
    DWORD dwOfs;
    DWORD dwType;
    DWORD dwFlags;
};
struct DIDATAFORMAT {
    DWORD dwSize;
    DWORD dwObjSize;
    DWORD dwFlags;
    DWORD dwDataSize; // 20 mouse, 256 keyboard, 80 joystick
    DWORD dwNumObjs;
    DIOBJECTDATAFORMAT *rgodf;
};
extern const DIDATAFORMAT c_dfDIMouse2;
extern const DIDATAFORMAT c_dfDIKeyboard;
extern const DIDATAFORMAT c_dfDIJoystick;

// The three LONGs take 12 bytes and the buttons take 8, which gives the 20 that both the assert
// and c_dfDIMouse2's dwDataSize depend on.
struct DIMOUSESTATE2 {
    LONG lX, lY, lZ;
    BYTE rgbButtons[8];
};
static_assert(sizeof(DIMOUSESTATE2) == 20, "DIMOUSESTATE2 layout");

// The size is six axis LONGs (24 bytes), plus 8 for the sliders, 16 for the POVs and 32 for the
// buttons, for 80 in total.
struct DIJOYSTATE {
    LONG lX, lY, lZ;
    LONG lRx, lRy, lRz;
    LONG rglSlider[2];
    DWORD rgdwPOV[4]; // hundredths of a degree clockwise from up; 0xFFFFFFFF centred
    BYTE rgbButtons[32];
};
static_assert(sizeof(DIJOYSTATE) == 80, "DIJOYSTATE layout");

struct DIENVELOPE {
    DWORD dwSize;
    DWORD dwAttackLevel;
    DWORD dwAttackTime;
    DWORD dwFadeLevel;
    DWORD dwFadeTime;
};
struct DIPERIODIC {
    DWORD dwMagnitude;
    LONG lOffset;
    DWORD dwPhase;
    DWORD dwPeriod;
};
struct DICONSTANTFORCE {
    LONG lMagnitude;
};
// cAxes is the length of both rgdwAxes and rglDirection. DIEFF_OBJECTOFFSETS makes rgdwAxes hold
// DIJOFS_ offsets, and DIEFF_CARTESIAN or DIEFF_POLAR decides how rglDirection is read.
// cbTypeSpecificParams is the size of the DICONSTANTFORCE or DIPERIODIC at lpvTypeSpecificParams.
struct DIEFFECT {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwDuration;
    DWORD dwSamplePeriod;
    DWORD dwGain;
    DWORD dwTriggerButton;
    DWORD dwTriggerRepeatInterval;
    DWORD cAxes;
    DWORD *rgdwAxes;
    LONG *rglDirection;
    DIENVELOPE *lpEnvelope;
    DWORD cbTypeSpecificParams;
    LPVOID lpvTypeSpecificParams;
    DWORD dwStartDelay;
};

// pvRef is passed through unchanged from EnumDevices, and the callback's return value decides
// whether enumeration goes on.
typedef BOOL(CALLBACK *LPDIENUMDEVICESCALLBACKW)(const DIDEVICEINSTANCEW *lpddi, LPVOID pvRef);

struct IDirectInputEffect : IUnknown {
    virtual HRESULT SetParameters(const DIEFFECT *peff, DWORD dwFlags) = 0;
    virtual HRESULT Start(DWORD dwIterations, DWORD dwFlags) = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT Unload() = 0;
};

// The methods that the version-7 and version-8 device interfaces share, in
// the same order in both.
struct IDirectInputDevice2W : IUnknown {
    virtual HRESULT SetProperty(const GUID *rguidProp, const DIPROPHEADER *pdiph) = 0;
    virtual HRESULT Acquire() = 0;
    virtual HRESULT Unacquire() = 0;
    // Call this after SetDataFormat and Acquire. cbData is the state size that the format names,
    // for example 80 for a DIJOYSTATE.
    virtual HRESULT GetDeviceState(DWORD cbData, LPVOID lpvData) = 0;
    virtual HRESULT SetDataFormat(const DIDATAFORMAT *lpdf) = 0;
    virtual HRESULT SetEventNotification(HANDLE hEvent) = 0;
    virtual HRESULT SetCooperativeLevel(HWND hwnd, DWORD dwFlags) = 0;
    virtual HRESULT GetDeviceInfo(DIDEVICEINSTANCEW *pdidi) = 0;
    virtual HRESULT CreateEffect(REFGUID rguid, const DIEFFECT *lpeff, IDirectInputEffect **ppdeff,
                                 IUnknown *punkOuter) = 0;
    virtual HRESULT Poll() = 0;
};
// Both versions share one vtable layout, so only the interface ID tells them apart.
struct IDirectInputDevice7W : IDirectInputDevice2W {};
struct IDirectInputDevice8W : IDirectInputDevice2W {};

struct IDirectInput7W : IUnknown {
    virtual HRESULT Initialize(HINSTANCE hinst, DWORD dwVersion) = 0;
    virtual HRESULT EnumDevices(DWORD dwDevType, LPDIENUMDEVICESCALLBACKW lpCallback, LPVOID pvRef,
                                DWORD dwFlags) = 0;
    // rguid is GUID_SysMouse, GUID_SysKeyboard, or a guidInstance reported by EnumDevices.
    virtual HRESULT CreateDeviceEx(REFGUID rguid, REFIID riid, LPVOID *pvOut, IUnknown *punkOuter) = 0;
};

struct IDirectInput8W : IUnknown {
    virtual HRESULT Initialize(HINSTANCE hinst, DWORD dwVersion) = 0;
    virtual HRESULT EnumDevices(DWORD dwDevType, LPDIENUMDEVICESCALLBACKW lpCallback, LPVOID pvRef,
                                DWORD dwFlags) = 0;
    virtual HRESULT CreateDevice(REFGUID rguid, IDirectInputDevice8W **lplpDirectInputDevice,
                                 IUnknown *pUnkOuter) = 0;
};
