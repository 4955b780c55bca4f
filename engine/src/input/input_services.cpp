/*
 * A minimal input backend. Start and stop only flip a local flag, and the refresh, vibration and
 * reacquire calls return 0 without doing anything. A touch sample is only copied, and the pointer
 * position comes straight from the window. Text input keeps a ring buffer of characters that
 * InputString_StockChar fills.
 */
#include "input/input.h"
#include "window/window.h"

#include <cstring>

INPUTSTRING_STATE INPUTSTRING;

namespace {
int g_inputInitialized = 0;
TOUCH_SAMPLE g_latestTouch;
} // namespace

int Input_Initialize(void) {
    g_inputInitialized = 1;
    return 0;
}

int Input_Terminate(void) {
    g_inputInitialized = 0;
    return 0;
}

int Input_RefreshKeyboard(int) {
    return 0;
}
int Input_UpdateJoypadVibration(void) {
    return 0;
}
int Input_ReacquireDevices(void) {
    return 0;
}
int Input_RefreshJoypadEffects(void) {
    return 0;
}

int Input_StoreTouchSample(const TOUCH_SAMPLE *sample) {
    if (!sample) return -1;
    g_latestTouch = *sample;
    return 0;
}

int GetMousePosition(int *x, int *y) {
    return Window_GetCursorPosition(x, y);
}

// Resets all text-input state except the IME choice.
int InputString_Initialize(void) {
    int useIME = INPUTSTRING.UseIMEFlag;
    std::memset(&INPUTSTRING, 0, sizeof(INPUTSTRING));
    INPUTSTRING.UseIMEFlag = useIME;
    return 0;
}

int InputString_DeleteAllTextInput(void) {
    return 0;
}

int InputString_IsCharBufferFull(void) {
    const INPUTSTRING_STATE &s = INPUTSTRING;
    // One slot always stays empty, so full means write sits just behind read, including the wrap
    // case. With read 0 and write at SIZE-1, SIZE-1 characters are held.
    return s.CharBufferWritePos + 1 == s.CharBufferReadPos ||
           (s.CharBufferReadPos == 0 && s.CharBufferWritePos == INPUTSTRING_CHAR_BUFFER_SIZE - 1);
}

int InputString_StockChar(DR_WCHAR ch) {
    if (InputString_IsCharBufferFull()) return -1;
    INPUTSTRING.CharBuffer[INPUTSTRING.CharBufferWritePos] = ch;
    // The write position wraps back to 0 after the last slot.
    INPUTSTRING.CharBufferWritePos = (INPUTSTRING.CharBufferWritePos + 1) % INPUTSTRING_CHAR_BUFFER_SIZE;
    return 0;
}

LRESULT InputString_HandleIMEMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // IME messages go straight to default window processing.
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

int InputString_ProcessFrame(void) {
    return 0;
}
