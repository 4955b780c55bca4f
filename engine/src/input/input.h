// Input services that the engine core calls: start and end of the devices,
// the per-frame refreshes, and the text-input character ring that the window
// procedure fills. This is the least the core needs until the input
// subsystem arrives; the real one keeps these names.
#pragma once

#include "derav/types.h"
#include "win/winuser.h"

#include <cstdint>

constexpr int INPUTSTRING_CHAR_BUFFER_SIZE = 1025;

struct INPUTSTRING_STATE {
    DR_WCHAR CharBuffer[INPUTSTRING_CHAR_BUFFER_SIZE];
    int CharBufferReadPos;
    int CharBufferWritePos;
    int UseIMEFlag;     // set: the window enables the input method
    int IMEOpenFlag;    // the input method was open
    int IMEReopenCount; // restarted by activation
};

extern INPUTSTRING_STATE INPUTSTRING;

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

int Input_Initialize(void);
int Input_Terminate(void);
int Input_RefreshKeyboard(int flag);
int Input_UpdateJoypadVibration(void);
int Input_ReacquireDevices(void);
int Input_RefreshJoypadEffects(void);
int Input_StoreTouchSample(const TOUCH_SAMPLE *sample);
int GetMousePosition(int *x, int *y);

int InputString_Initialize(void);
int InputString_DeleteAllTextInput(void);
// Appends one unit to the ring; -1 when it is full.
int InputString_StockChar(DR_WCHAR ch);
// 1 when the ring cannot take another unit.
int InputString_IsCharBufferFull(void);
LRESULT InputString_HandleIMEMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
int InputString_ProcessFrame(void);
