// XInput over SDL game controllers, and the modules that carry it.
#include "joystick/sdl_pads.h"
#include "kernel/modules.h"
#include "win/winbase.h"
#include "win/xinput.h"

#include <cstdlib>
#include <cstring>

namespace {

// Emulates the XInput state, vibration and capability calls on top of SDL game controllers, and
// offers them under two DLL names. Each entry point validates the user index and pointer, then
// refreshes the pad list and looks up the slot for that index. Live controller input is turned
// into an XINPUT_GAMEPAD by mapping each button to its flag and scaling the trigger and stick
// axes. Per-user records remember the last pad and the slot serial seen at each index, so the
// packet number advances only when the state changes or a different pad takes the index.
struct XINPUT_USER {
    uint32_t Serial; // the pad last reported at this index
    XINPUT_GAMEPAD Last;
    DWORD Packet;
};
// Indexed by XInput user index; static storage starts every record zeroed, so packet numbers begin
// at zero.
XINPUT_USER g_users[XUSER_MAX_COUNT];

SHORT Stick(SDL_GameController *c, SDL_GameControllerAxis axis, bool invert) {
    int v = SDL_GameControllerGetAxis(c, axis);
    // Up is positive here and negative in SDL; -(-32768) does not fit.
    if (invert) v = v == -32768 ? 32767 : -v;
    return (SHORT)v;
}

BYTE Trigger(SDL_GameController *c, SDL_GameControllerAxis axis) {
    int v = SDL_GameControllerGetAxis(c, axis);
    // Negative readings clamp to zero and 0..32767 scales to 0..255; for example 16384 * 255 /
    // 32767 truncates to 127.
    return (BYTE)(v <= 0 ? 0 : v * 255 / 32767);
}

XINPUT_GAMEPAD ReadPad(SDL_GameController *c) {
    static const struct {
        SDL_GameControllerButton Button;
        WORD Bit;
    } kButtons[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_UP, XINPUT_GAMEPAD_DPAD_UP},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, XINPUT_GAMEPAD_DPAD_DOWN},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, XINPUT_GAMEPAD_DPAD_LEFT},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, XINPUT_GAMEPAD_DPAD_RIGHT},
        {SDL_CONTROLLER_BUTTON_START, XINPUT_GAMEPAD_START},
        {SDL_CONTROLLER_BUTTON_BACK, XINPUT_GAMEPAD_BACK},
        {SDL_CONTROLLER_BUTTON_LEFTSTICK, XINPUT_GAMEPAD_LEFT_THUMB},
        {SDL_CONTROLLER_BUTTON_RIGHTSTICK, XINPUT_GAMEPAD_RIGHT_THUMB},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, XINPUT_GAMEPAD_LEFT_SHOULDER},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, XINPUT_GAMEPAD_RIGHT_SHOULDER},
        {SDL_CONTROLLER_BUTTON_A, XINPUT_GAMEPAD_A},
        {SDL_CONTROLLER_BUTTON_B, XINPUT_GAMEPAD_B},
        {SDL_CONTROLLER_BUTTON_X, XINPUT_GAMEPAD_X},
        {SDL_CONTROLLER_BUTTON_Y, XINPUT_GAMEPAD_Y},
    };
    // Starts zeroed, so any button not pressed leaves its flag clear while pressed buttons are
    // ORed in.
    XINPUT_GAMEPAD pad{};
    for (const auto &b : kButtons) {
        if (SDL_GameControllerGetButton(c, b.Button)) pad.wButtons |= b.Bit;
    }
    pad.bLeftTrigger = Trigger(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT);
    pad.bRightTrigger = Trigger(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
    pad.sThumbLX = Stick(c, SDL_CONTROLLER_AXIS_LEFTX, false);
    pad.sThumbLY = Stick(c, SDL_CONTROLLER_AXIS_LEFTY, true);
    pad.sThumbRX = Stick(c, SDL_CONTROLLER_AXIS_RIGHTX, false);
    pad.sThumbRY = Stick(c, SDL_CONTROLLER_AXIS_RIGHTY, true);
    return pad;
}

// Returns null for an out-of-range index without touching the pads; otherwise the list is
// refreshed on every call, so a pad plugged in or removed is seen at once.
PAD_SLOT *Connected(DWORD userIndex) {
    if (userIndex >= XUSER_MAX_COUNT) return nullptr;
    Pads_Refresh();
    return Pads_FindXInput((int)userIndex);
}

bool XInputAvailable(void) {
    const char *off = std::getenv("DERAV_PLATFORM_NO_XINPUT");
    // XInput stays on when the variable is unset or reads as zero; atoi gives zero for non-numeric
    // text, so only a nonzero number turns it off.
    return !off || std::atoi(off) == 0;
}

} // namespace

DWORD WINAPI XInputGetState(DWORD dwUserIndex, XINPUT_STATE *pState) {
    if (dwUserIndex >= XUSER_MAX_COUNT || !pState) return ERROR_BAD_ARGUMENTS;
    PAD_SLOT *slot = Connected(dwUserIndex);
    if (!slot) return ERROR_DEVICE_NOT_CONNECTED;
    XINPUT_USER &u = g_users[dwUserIndex];
    XINPUT_GAMEPAD pad = ReadPad(slot->Controller);
    // A new serial means a different pad now holds this index, which counts as a change even if
    // the input matches; repeated reads of unchanged input return the same packet number.
    if (u.Serial != slot->Serial || std::memcmp(&pad, &u.Last, sizeof(pad)) != 0) {
        u.Serial = slot->Serial;
        u.Last = pad;
        u.Packet++;
    }
    pState->dwPacketNumber = u.Packet;
    pState->Gamepad = pad;
    return ERROR_SUCCESS;
}

DWORD WINAPI XInputSetState(DWORD dwUserIndex, XINPUT_VIBRATION *pVibration) {
    if (dwUserIndex >= XUSER_MAX_COUNT || !pVibration) return ERROR_BAD_ARGUMENTS;
    PAD_SLOT *slot = Connected(dwUserIndex);
    if (!slot) return ERROR_DEVICE_NOT_CONNECTED;
    // A pad without motors takes the request and does nothing, as a wired
    // pad without rumble does.
    Pads_Rumble(slot, pVibration->wLeftMotorSpeed, pVibration->wRightMotorSpeed);
    return ERROR_SUCCESS;
}

DWORD WINAPI XInputGetCapabilities(DWORD dwUserIndex, DWORD dwFlags, XINPUT_CAPABILITIES *pCapabilities) {
    // dwFlags may be zero or XINPUT_FLAG_GAMEPAD; any other bit is rejected.
    if (dwUserIndex >= XUSER_MAX_COUNT || !pCapabilities || (dwFlags & ~XINPUT_FLAG_GAMEPAD))
        return ERROR_BAD_ARGUMENTS;
    PAD_SLOT *slot = Connected(dwUserIndex);
    if (!slot) return ERROR_DEVICE_NOT_CONNECTED;
    // Zeroing first leaves both vibration fields at zero for a pad without motors.
    std::memset(pCapabilities, 0, sizeof(*pCapabilities));
    pCapabilities->Type = XINPUT_DEVTYPE_GAMEPAD;
    pCapabilities->SubType = XINPUT_DEVSUBTYPE_GAMEPAD;
    // Every control the pad has reports its full resolution.
    pCapabilities->Gamepad.wButtons = 0xF3FF;
    pCapabilities->Gamepad.bLeftTrigger = pCapabilities->Gamepad.bRightTrigger = 0xFF;
    pCapabilities->Gamepad.sThumbLX = pCapabilities->Gamepad.sThumbLY = (SHORT)0xFFC0;
    pCapabilities->Gamepad.sThumbRX = pCapabilities->Gamepad.sThumbRY = (SHORT)0xFFC0;
    if (Pads_HasRumble(slot)) {
        pCapabilities->Vibration.wLeftMotorSpeed = 0xFFFF;
        pCapabilities->Vibration.wRightMotorSpeed = 0xFFFF;
    }
    return ERROR_SUCCESS;
}

namespace {
// Both modules below share this one table, and its entry count is taken from the array size.
const PLATFORM_PROC kXInputProcs[] = {
    {"XInputGetState", Platform_ProcAddress(&XInputGetState)},
    {"XInputSetState", Platform_ProcAddress(&XInputSetState)},
    {"XInputGetCapabilities", Platform_ProcAddress(&XInputGetCapabilities)},
};
} // namespace

// The names under which the platform ships XInput today; DERAV_PLATFORM_NO_XINPUT=1
// makes both absent.
extern const PLATFORM_MODULE g_XInput14Module = {
    "xinput1_4.dll", kXInputProcs, (int)(sizeof(kXInputProcs) / sizeof(kXInputProcs[0])), XInputAvailable};
// Uses the same functions and the same availability check as xinput1_4.dll, so either name
// resolves to identical code.
extern const PLATFORM_MODULE g_XInput910Module = {
    "xinput9_1_0.dll", kXInputProcs, (int)(sizeof(kXInputProcs) / sizeof(kXInputProcs[0])), XInputAvailable};
