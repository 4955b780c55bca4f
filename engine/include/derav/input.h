// Input: keys, the mouse (a touch screen stands in for it), joypads with
// vibration, and text entry with the input method. Poll these once per frame,
// after ProcessWindowMessages. A null pointer where a call writes its answer
// or reads a text is refused with -1 before anything is read or changed,
// unless the call says that the pointer may be null.
#pragma once

#include "derav/types.h"

// ---- Keyboard and mouse ------------------------------------------------------
// Keys are named by DirectInput key codes everywhere: Esc 0x01, Enter 0x1C,
// Z 0x2C, X 0x2D, left Shift 0x2A, right Shift 0x36, Space 0x39, Up 0xC8,
// Left 0xCB, Right 0xCD, Down 0xD0.

// 1 while the key is held, 0 otherwise; 0 also for a code outside 0 to 255 and
// whenever no key state can be read (input could not start).
int CheckKeyDown(int keyCode);
// Bit 0 left, bit 1 right, bit 2 middle, bits 3 to 7 further buttons; a
// finger on a touch screen holds bit 0.
int GetMouseButtonState(void);
// The pointer in draw-screen coordinates (or the tracked finger); either
// pointer may be null. 0.
int GetMousePosition(int *x, int *y);

// ---- Joypads -------------------------------------------------------------------
// Pads are numbered from 1: XInput controllers first, then the other game
// controllers. Axes run from -1000 to 1000 (right and down positive) with a
// dead zone around the centre.

struct JOYPAD_INPUT {
    int X, Y, Z;    // left stick; Z: the triggers of an XInput pad (left positive)
    int Rx, Ry, Rz; // right stick on an XInput pad
    int Slider[2];
    unsigned int POV[4];       // hundredths of a degree clockwise from up; 0xFFFFFFFF centred
    unsigned char Buttons[32]; // 0x80 while held
};

// The number of pads found when input started (0 to 16).
int GetJoypadCount(void);
// Reads pad number padNumber (from 1) into *out: 0, or -1 for a pad number
// that names no pad or a pad that was unplugged (*out is then all released
// and centred).
int GetJoypadInput(int padNumber, JOYPAD_INPUT *out);
// Starts vibration slot 0 (the left, strong motor) or 1 (the right, weak
// motor), or both with -1, at power 0 to 1000, for timeMs milliseconds (-1:
// until stopped). 0, or -1 for a bad pad number, slot or a pad without that
// motor.
int StartJoypadVibration(int padNumber, int power, int timeMs, int slot);
// Stops the slot (-1: both). 0, or -1 for a bad pad number.
int StopJoypadVibration(int padNumber, int slot);

// ---- Text entry ------------------------------------------------------------------
// A text input collects what is typed (input-method results included) while it
// is the active one: Left, Right, Home and End move the cursor (with Shift
// they select), Backspace and Delete erase, Ctrl+C, Ctrl+X and Ctrl+V copy,
// cut and paste through the clipboard, Enter ends the input and Esc cancels it
// when allowed. Lengths are in UTF-16 units.

// A new text input of at most maxLength units (1 to 65535), or -1 when the
// arguments are bad or 256 inputs exist. The limits refuse characters:
// singleByteOnly all that take two bytes in the system's code page,
// doubleByteOnly all that take one, digitsOnly all but '0' to '9', '-' at the
// start and one '.'.
int CreateTextInput(int maxLength, int escAllowed, int singleByteOnly, int digitsOnly, int doubleByteOnly);
// 0, or -1 for a handle that is not a live text input.
int DeleteTextInput(int handle);
// Makes the input the one that typing goes to (-1: none). 0 or -1.
int SetActiveTextInput(int handle);
// 0 while the input is open, 1 once it ended with Enter, 2 once cancelled
// with Esc; -1 for a handle that is not a live text input.
int GetTextInputState(int handle);
// Copies the text with its terminating zero into buffer (bufferUnits units):
// the length in units, or -1 for a bad handle or a buffer too small for the
// text and its terminator (then an empty string is written when
// bufferUnits > 0, never more).
int GetTextInputString(int handle, DR_WCHAR *buffer, int bufferUnits);
// Replaces the text and puts the cursor at its end: 0, or -1 for a bad handle
// or a text longer than the input's maximum (nothing changes then).
int SetTextInputString(int handle, const DR_WCHAR *text);
// The cursor in units; selection start and end (-1, -1 without a selection)
// through the pointers that are not null. -1 for a bad handle.
int GetTextInputCursor(int handle, int *selectStart, int *selectEnd);
// 1 lets the window use the input method, 0 keeps it off (the default).
int SetUseIME(int flag);
// The input method's composition in progress: copies it (cut to fit, with a
// terminating zero) and its cursor in characters; its length in units, 0 when
// nothing is being composed. Either pointer may be null: a null buffer (its
// size is then not looked at) asks for the length alone.
int GetIMEComposition(DR_WCHAR *buffer, int bufferUnits, int *cursor);
