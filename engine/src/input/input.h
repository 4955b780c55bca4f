// Input: the key table, mouse and touch (input_keyboard.cpp), the DirectInput
// and XInput devices with joypads and vibration (input_devices.cpp,
// input_joypad.cpp), and text entry with the input method: the character ring
// and IME messages (inputstring_ime.cpp) and the text-input handles
// (inputstring_edit.cpp). The engine core calls the entry points below; the
// public functions are in derav/input.h.
#pragma once

#include "derav/input.h"
#include "derav/types.h"
#include "win/dinput.h"
#include "win/winuser.h"
#include "win/xinput.h"

#include <cstdint>

// ---- Key table, mouse and touch ----------------------------------------------

struct TOUCH_POINT {
    int Device;
    int ID;
    int PositionX;
    int PositionY;
};

struct TOUCH_SAMPLE {
    int64_t Time;
    int PointNum;
    TOUCH_POINT Point[16];
};

// One pair of the system path's key map.
struct INPUT_KEY_MAP_ENTRY {
    uint8_t VirtualKey;
    uint8_t KeyCode;
};

constexpr int INPUT_JOYPAD_MAX = 16;
constexpr int INPUT_JOYPAD_DEAD_ZONE = 22937; // 35 % of 65536
constexpr int INPUT_KEY_ASSIGN_TABLE_SIZE = 8192;

struct JOYPAD_VIBRATION {
    int PlayFlag;
    int Power;    // 0 to 10000
    int PlayTime; // milliseconds; negative: endless
    int ElapsedTime;
    int LastTick;
    int AppliedPlayFlag;
    int AppliedPower;
    IDirectInputEffect *Effect;
};

struct JOYPAD_STATE {
    JOYPAD_VIBRATION Vibration[2]; // 0 constant force / left motor, 1 sine / right motor
    int DeadZone;
    DIJOYSTATE State;
    int XInputIndex; // 0 to 3, or -1
    IDirectInputDevice2W *Device;
    HANDLE Event;
    int SecondStickFlag;
    int MultimediaId; // joystick id on the path without DirectInput, else -1
    DR_WCHAR InstanceName[260];
    DR_WCHAR ProductName[260];
};

typedef DWORD(WINAPI *XINPUT_GETSTATE_FUNC)(DWORD, XINPUT_STATE *);
typedef DWORD(WINAPI *XINPUT_SETSTATE_FUNC)(DWORD, XINPUT_VIBRATION *);

// The value of INPUT_STATE.DirectInput once input started without DirectInput.
#define INPUT_NO_DIRECTINPUT ((IUnknown *)(intptr_t)-1)

struct INPUT_STATE {
    int Initialized;
    uint8_t KeyTable[256]; // by DirectInput key code; bit 7 while down
    int KeyboardRefreshGuard;
    int LastRefreshTick;
    uint8_t SystemMouseButtons[3]; // left, right, middle
    int SystemMouseButtonsValid;
    int WheelTotal;
    TOUCH_SAMPLE LatestTouch;
    int TrackedTouchDevice;
    int TrackedTouchId;
    int TrackedTouchIndex;

    // Settings: all 0 by default and never changed by the engine.
    int NoDirectInput;
    int NoXInput;
    int NoDirectInputKeyboard;
    int ExclusiveKeyboard;
    int ForceDirectInput; // keyboard and mouse through DirectInput also on Vista and later
    int NoForceFeedback;

    // Devices.
    IUnknown *DirectInput; // IDirectInput7W or IDirectInput8W, INPUT_NO_DIRECTINPUT, or null
    int DirectInputVersion8;
    IDirectInputDevice2W *Mouse;
    IDirectInputDevice2W *Keyboard;
    HANDLE KeyboardEvent;
    HMODULE XInputDLL;
    XINPUT_GETSTATE_FUNC XInputGetStateFunc;
    XINPUT_SETSTATE_FUNC XInputSetStateFunc;
    int SetupInProgress;
    int JoypadNum;
    JOYPAD_STATE Joypad[INPUT_JOYPAD_MAX];
    uint8_t KeyAssignTable[INPUT_KEY_ASSIGN_TABLE_SIZE];
};

extern INPUT_STATE INPUT;

// The system path's map from virtual keys to DirectInput key codes, in table
// order (Enter appears twice).
const INPUT_KEY_MAP_ENTRY *Input_GetKeyMap(int *count);

int Input_Initialize(void);
int Input_Terminate(void);
// 1 when the key table was read, else 0.
int Input_RefreshKeyboard(int pumpFlag);
int Input_StoreTouchSample(const TOUCH_SAMPLE *sample);
// The keyboard and mouse go through DirectInput (before Vista, or forced).
int Input_UsesDirectInputKeyboard(void);
int Input_UsesDirectInputMouse(void);

// ---- Devices -------------------------------------------------------------------

int Input_SetupDevices(void);
int Input_SetupJoypads(void);
int Input_CreateJoypads(void);
int Input_ReleaseJoypads(void);
int Input_ReleaseDevices(void);
int Input_UpdateJoypadVibration(void);
int Input_StopJoypadVibration(int padNumber, int slot);
int Input_StartJoypadVibration(int padNumber, int power, int timeMs, int slot);
int Input_RefreshJoypadEffects(void);
int Input_ApplyJoypadVibration(void);
int Input_ReacquireDevices(void);
// Reads pad index (from 0) into its slot's state: 0, or -1 when it cannot be
// read (the state is then cleared).
int Input_ReadJoypad(int index);
// CheckKeyDown's preamble: waits while the window is inactive and starts input
// on demand. 0 when input runs afterwards, -1 when it cannot.
int Input_EnsureReady(void);

// ---- Text entry --------------------------------------------------------------------

constexpr int INPUTSTRING_CHAR_BUFFER_SIZE = 1025;
constexpr int INPUTSTRING_COMPOSITION_SIZE = 512;
constexpr int INPUTSTRING_CLAUSE_BYTES = 4096;
constexpr int INPUTSTRING_ATTRIBUTE_BYTES = 1024;
constexpr int INPUTSTRING_COLOR_COUNT = 23;
constexpr int TEXTINPUT_MAX = 256;
constexpr int TEXTINPUT_HANDLE_TYPE = 9;

struct TEXTINPUT_DATA {
    int UseFlag;
    int CheckNumber;
    int EndFlag;
    int CancelFlag;
    int Length;
    int MaxLength;
    int SelectStart; // -1 without a selection
    int SelectEnd;
    int DisplayStart;
    int Cursor;       // a unit index
    DR_WCHAR *Buffer; // MaxLength + 1 units
    int EscAllowed;
    int SingleByteOnly;
    int DigitsOnly;
    int DoubleByteOnly;
};

struct INPUTSTRING_STATE {
    DR_WCHAR CharBuffer[INPUTSTRING_CHAR_BUFFER_SIZE];
    int CharBufferReadPos;
    int CharBufferWritePos;

    int CompositionFlag;
    DR_WCHAR CompositionString[INPUTSTRING_COMPOSITION_SIZE];
    int CompositionCursor; // in characters
    uint32_t ClauseData[INPUTSTRING_CLAUSE_BYTES / 4];
    int ClauseCount;
    uint8_t AttributeData[INPUTSTRING_ATTRIBUTE_BYTES];
    int AttributeCount;
    void *CandidateList;
    int CandidateListSize;
    int IMEOpenFlag;
    int IMEUsedFlag;
    int LastInputTime;
    int CaretOn;
    int DisplayValue;
    int IMEReopenCount; // the re-open stage, 0 idle
    int UseIMEFlag;     // the enable setting
    int WantIMEFlag;    // a text input wants the input method
    int IMEEnableState; // the state last given to the system
    int OpenStatusChanging;
    int CompositionLimitToRoom;
    int CompositionMaxLength;
    int NoPushOut;
    uint32_t Colors[INPUTSTRING_COLOR_COUNT];

    TEXTINPUT_DATA TextInput[TEXTINPUT_MAX];
    int ActiveHandle; // -1 none
    int CheckCounter;
};

extern INPUTSTRING_STATE INPUTSTRING;

int InputString_Initialize(void);
int InputString_DeleteAllTextInput(void);
// Appends one unit to the ring; -1 when it is full.
int InputString_StockChar(DR_WCHAR ch);
// 1 when the ring cannot take another unit.
int InputString_IsCharBufferFull(void);
// Takes (or, with peek, only looks at) the next character: one unit, or a
// surrogate pair; 0 when the ring is empty or the pair is not complete yet.
int InputString_GetChar(DR_WCHAR out[2], int peek);
LRESULT InputString_HandleIMEMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
int InputString_SetIMEEnable(int force);
int InputString_ProcessFrame(void);
// The record behind a live text-input handle, or null.
TEXTINPUT_DATA *InputString_GetTextInput(int handle);
// The per-frame editing of the active handle; the ring is read until it is
// empty or the handle ends.
int InputString_EditActive(void);
