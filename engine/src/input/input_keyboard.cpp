// The key table, mouse buttons, pointer and touch, and input's start and end.
#include "input/input.h"

#include "core/log.h"
#include "system/system_fatal.h"
#include "system/system_startup.h"
#include "core/system_time.h"
#include "window/window.h"
#include "derav/core.h"
#include "win/winbase.h"

#include <cstring>

// The one shared input state, which the joypad functions also read and write.
INPUT_STATE INPUT;

namespace {

// Virtual key -> DirectInput key code, in the order the system path copies
// them. The punctuation keys follow the Japanese layout; Enter sets both the
// main and the keypad code.
const INPUT_KEY_MAP_ENTRY kKeyMap[] = {
    {0x41, 0x1E}, {0x42, 0x30}, {0x43, 0x2E}, {0x44, 0x20}, {0x45, 0x12}, {0x46, 0x21}, {0x47, 0x22},
    {0x48, 0x23}, {0x49, 0x17}, {0x4A, 0x24}, {0x4B, 0x25}, {0x4C, 0x26}, {0x4D, 0x32}, {0x4E, 0x31},
    {0x4F, 0x18}, {0x50, 0x19}, {0x51, 0x10}, {0x52, 0x13}, {0x53, 0x1F}, {0x54, 0x14}, {0x55, 0x16},
    {0x56, 0x2F}, {0x57, 0x11}, {0x58, 0x2D}, {0x59, 0x15}, {0x5A, 0x2C}, {0x30, 0x0B}, {0x31, 0x02},
    {0x32, 0x03}, {0x33, 0x04}, {0x34, 0x05}, {0x35, 0x06}, {0x36, 0x07}, {0x37, 0x08}, {0x38, 0x09},
    {0x39, 0x0A}, {0x25, 0xCB}, {0x26, 0xC8}, {0x27, 0xCD}, {0x28, 0xD0}, {0xBB, 0x27}, {0xBA, 0x92},
    {0xDB, 0x1A}, {0xDD, 0x1B}, {0xC0, 0x91}, {0xE2, 0x2B}, {0xBC, 0x33}, {0xDE, 0x90}, {0xBD, 0x0C},
    {0xDC, 0x7D}, {0xBE, 0x34}, {0xBF, 0x35}, {0x2E, 0xD3}, {0x1B, 0x01}, {0x20, 0x39}, {0x08, 0x0E},
    {0x09, 0x0F}, {0x0D, 0x1C}, {0x90, 0x45}, {0x60, 0x52}, {0x61, 0x4F}, {0x62, 0x50}, {0x63, 0x51},
    {0x64, 0x4B}, {0x65, 0x4C}, {0x66, 0x4D}, {0x67, 0x47}, {0x68, 0x48}, {0x69, 0x49}, {0x6A, 0x37},
    {0x6B, 0x4E}, {0x6D, 0x4A}, {0x6E, 0x53}, {0x6F, 0xB5}, {0x0D, 0x9C}, {0xA0, 0x2A}, {0xA1, 0x36},
    {0xA2, 0x1D}, {0xA3, 0x9D}, {0x21, 0xC9}, {0x22, 0xD1}, {0x23, 0xCF}, {0x24, 0xC7}, {0x2D, 0xD2},
    {0xA4, 0x38}, {0xA5, 0xB8}, {0x91, 0x46}, {0x5D, 0xDD}, {0x14, 0x3A}, {0x2C, 0xB7}, {0x13, 0xC5},
    {0x5B, 0xDB}, {0x5C, 0xDC}, {0xF4, 0x94}, {0x1C, 0x79}, {0x1D, 0x7B}, {0xF2, 0x70}, {0x70, 0x3B},
    {0x71, 0x3C}, {0x72, 0x3D}, {0x73, 0x3E}, {0x74, 0x3F}, {0x75, 0x40}, {0x76, 0x41}, {0x77, 0x42},
    {0x78, 0x43}, {0x79, 0x44}, {0x7A, 0x57}, {0x7B, 0x58},
};
static_assert(sizeof(kKeyMap) / sizeof(kKeyMap[0]) == 109, "the key map has 109 entries");

// Cleared on each successful start, so a later failure is logged again.
int g_startFailureLogged = 0;

bool DirectInputRunning(void) {
    // Like the joypad check, but this also honours the NoDirectInput switch.
    return INPUT.DirectInput && INPUT.DirectInput != INPUT_NO_DIRECTINPUT && !INPUT.NoDirectInput;
}

bool DirectInputPreferred(void) {
    // DirectInput keyboard and mouse are used only before Vista unless forced. Otherwise the
    // system's key state is used.
    return SYSTEMINFO.OSVersionCode < OSVERSION_VISTA || INPUT.ForceDirectInput;
}

// Reads a DirectInput device's state, acquiring it once when the read fails.
bool ReadDeviceState(IDirectInputDevice2W *device, DWORD size, void *out) {
    if (SUCCEEDED(device->GetDeviceState(size, out))) return true;
    device->Acquire();
    return SUCCEEDED(device->GetDeviceState(size, out));
}

// Returns 1 only when the table was reread. Repeated calls within one millisecond reuse the table,
// unless the DirectInput keyboard event is signalled.
int RefreshKeyTable(int pumpFlag) {
    int now = GetMillisecondCount();
    if (Input_UsesDirectInputKeyboard()) {
        bool signalled = INPUT.KeyboardEvent && WaitForSingleObject(INPUT.KeyboardEvent, 0) == WAIT_OBJECT_0;
        if (now == INPUT.LastRefreshTick && !signalled) return 0;
        // A nonzero result from message processing abandons this refresh.
        if (pumpFlag && System_ProcessMessages() != 0) return 0;
        if (!ReadDeviceState(INPUT.Keyboard, 256, INPUT.KeyTable)) return 0;
        // The tick is stored only after a good read, so a failed read is retried on the next call.
        // The system path below stores it before pumping.
        INPUT.LastRefreshTick = now;
        if (signalled) ResetEvent(INPUT.KeyboardEvent);
        // Entry 0x36 is taken from the system's right-shift state rather than from the device
        // data.
        INPUT.KeyTable[0x36] = (GetKeyState(VK_RSHIFT) & 0x8000) ? 0x80 : 0;
        return 1;
    }
    // GetKeyboardState reports the calling thread's key state, so only the main thread reads it.
    if (!System_IsMainThread() || now == INPUT.LastRefreshTick) return 0;
    INPUT.LastRefreshTick = now;
    if (pumpFlag && System_ProcessMessages() != 0) return 0;
    BYTE keys[256];
    if (!GetKeyboardState(keys)) return 0;
    // Codes absent from the map stay 0.
    std::memset(INPUT.KeyTable, 0, sizeof(INPUT.KeyTable));
    for (const INPUT_KEY_MAP_ENTRY &e : kKeyMap)
        INPUT.KeyTable[e.KeyCode] = keys[e.VirtualKey];
    // The mouse buttons come from the same snapshot, for GetMouseButtonState to use.
    INPUT.SystemMouseButtons[0] = (keys[VK_LBUTTON] & 0x80) ? 1 : 0;
    INPUT.SystemMouseButtons[1] = (keys[VK_RBUTTON] & 0x80) ? 1 : 0;
    INPUT.SystemMouseButtons[2] = (keys[VK_MBUTTON] & 0x80) ? 1 : 0;
    INPUT.SystemMouseButtonsValid = 1;
    return 1;
}

// A nested call made while a refresh is running returns 0 and leaves the table as it is.
int GuardedRefresh(int pumpFlag) {
    if (INPUT.KeyboardRefreshGuard) return 0;
    INPUT.KeyboardRefreshGuard = 1;
    int result = RefreshKeyTable(pumpFlag);
    INPUT.KeyboardRefreshGuard = 0;
    return result;
}

bool TouchTracked(void) {
    // A touch counts only while the latest sample has points and the tracked index lies among
    // them.
    return INPUT.LatestTouch.PointNum > 0 && INPUT.TrackedTouchId >= 0 && INPUT.TrackedTouchIndex >= 0 &&
           INPUT.TrackedTouchIndex < INPUT.LatestTouch.PointNum;
}

} // namespace

const INPUT_KEY_MAP_ENTRY *Input_GetKeyMap(int *count) {
    // count may be null.
    if (count) *count = (int)(sizeof(kKeyMap) / sizeof(kKeyMap[0]));
    return kKeyMap;
}

int Input_UsesDirectInputKeyboard(void) {
    return DirectInputRunning() && !INPUT.NoDirectInputKeyboard && INPUT.Keyboard && DirectInputPreferred();
}

int Input_UsesDirectInputMouse(void) {
    return DirectInputRunning() && INPUT.Mouse && DirectInputPreferred();
}

// Returns 0 only when input was already started. It waits for an active window first and refuses
// to start while the window is closing.
int Input_EnsureReady(void) {
    if (!Window_GetActiveFlag()) Window_WaitUntilActive();
    if (INPUT.Initialized) return 0;
    if (Window_GetClosingFlag()) return -1;
    if (Input_Initialize() == -1) {
        // Reported once: a program that polls keys every frame would
        // otherwise fill the log.
        if (!g_startFailureLogged) Log_WriteUTF16(u"入力関連の初期化に失敗したためキー入力は読めません\n");
        g_startFailureLogged = 1;
        return -1;
    }
    // Started just now: the table has not been read yet.
    return -1;
}

int CheckKeyDown(int keyCode) {
    // Codes outside 0..255 and input that is not ready both read as not pressed.
    if (keyCode < 0 || keyCode > 255) return 0;
    if (Input_EnsureReady() < 0) return 0;
    GuardedRefresh(1);
    return (INPUT.KeyTable[keyCode] & 0x80) ? 1 : 0;
}

int Input_RefreshKeyboard(int pumpFlag) {
    if (!INPUT.Initialized) return 0;
    return GuardedRefresh(pumpFlag);
}

// On the system path, bits 0..2 are left, right and middle; DirectInput can set up to 8 bits.
// Reading through DirectInput also adds wheel motion to WheelTotal, and a tracked touch sets bit
// 0.
int GetMouseButtonState(void) {
    int result = 0;
    if (Input_UsesDirectInputMouse()) {
        DIMOUSESTATE2 state;
        if (!ReadDeviceState(INPUT.Mouse, sizeof(state), &state)) return 0;
        INPUT.WheelTotal += state.lZ;
        for (int i = 0; i < 8; i++) {
            if (state.rgbButtons[i] & 0x80) result |= 1 << i;
        }
    } else {
        GuardedRefresh(1);
        uint8_t buttons[3];
        // Before any system refresh has succeeded, the buttons are read directly instead.
        if (INPUT.SystemMouseButtonsValid) {
            std::memcpy(buttons, INPUT.SystemMouseButtons, 3);
        } else {
            BYTE keys[256];
            std::memset(keys, 0, sizeof(keys));
            GetKeyboardState(keys);
            buttons[0] = (keys[VK_LBUTTON] & 0x80) ? 1 : 0;
            buttons[1] = (keys[VK_RBUTTON] & 0x80) ? 1 : 0;
            buttons[2] = (keys[VK_MBUTTON] & 0x80) ? 1 : 0;
        }
        for (int i = 0; i < 3; i++) {
            if (buttons[i]) result |= 1 << i;
        }
    }
    if (TouchTracked()) result |= 1;
    return result;
}

// A tracked touch takes priority over the cursor. The call always returns 0.
int GetMousePosition(int *x, int *y) {
    if (TouchTracked()) {
        const TOUCH_POINT &p = INPUT.LatestTouch.Point[INPUT.TrackedTouchIndex];
        if (x) *x = p.PositionX;
        if (y) *y = p.PositionY;
        return 0;
    }
    int cx = 0, cy = 0;
    Window_GetCursorPosition(&cx, &cy);
    if (x) *x = cx;
    if (y) *y = cy;
    return 0;
}

// Follows one touch across samples by device and ID. When it disappears, the first point of the
// new sample is tracked instead, and an empty sample clears tracking.
int Input_StoreTouchSample(const TOUCH_SAMPLE *sample) {
    if (!sample) return 0;
    INPUT.LatestTouch = *sample;
    // A sample never holds more points than its array.
    if (INPUT.LatestTouch.PointNum < 0) INPUT.LatestTouch.PointNum = 0;
    if (INPUT.LatestTouch.PointNum > 16) INPUT.LatestTouch.PointNum = 16;
    const TOUCH_SAMPLE &s = INPUT.LatestTouch;
    if (s.PointNum == 0) {
        INPUT.TrackedTouchDevice = INPUT.TrackedTouchId = INPUT.TrackedTouchIndex = -1;
        return 0;
    }
    for (int i = 0; i < s.PointNum; i++) {
        if (s.Point[i].Device == INPUT.TrackedTouchDevice && s.Point[i].ID == INPUT.TrackedTouchId) {
            INPUT.TrackedTouchIndex = i;
            return 0;
        }
    }
    INPUT.TrackedTouchDevice = s.Point[0].Device;
    INPUT.TrackedTouchId = s.Point[0].ID;
    INPUT.TrackedTouchIndex = 0;
    return 0;
}

int Input_Initialize(void) {
    if (INPUT.Initialized) return 0;
    // Rolled back if setup fails, so a later call tries again. Once started, further calls return
    // 0 at once.
    INPUT.Initialized = 1;
    if (Input_SetupDevices() == -1) {
        INPUT.Initialized = 0;
        return -1;
    }
    g_startFailureLogged = 0;
    return 0;
}

int Input_Terminate(void) {
    // Devices are released only if input was started, so a second call does nothing more.
    if (INPUT.Initialized) Input_ReleaseDevices();
    INPUT.Initialized = 0;
    return 0;
}
