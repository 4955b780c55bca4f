// Joypads: reading their state and the vibration slots with their per-frame
// timers.
#include "input/input.h"

#include "core/winapi.h"
#include "window/window.h"
#include "derav/core.h"
#include "win/mmsystem.h"
#include "win/winbase.h"

#include <cstring>

namespace {

// DirectInput is usable only when the pointer is set and is not the INPUT_NO_DIRECTINPUT marker;
// without it no vibration is applied at all.
bool HasDirectInput(void) {
    return INPUT.DirectInput && INPUT.DirectInput != INPUT_NO_DIRECTINPUT;
}

// An XInput pad has both slots. A DirectInput pad has a slot only if that slot has an effect
// object. A pad with neither, such as a multimedia-only pad, has none.
bool HasSlot(const JOYPAD_STATE &pad, int slot) {
    return pad.XInputIndex >= 0 || (pad.Device && pad.Vibration[slot].Effect);
}

// The pad behind a public number (from 1, the 0x1000 bit ignored), or null.
JOYPAD_STATE *PadOfNumber(int padNumber) {
    // For example, 1 and 0x1001 both give index 0, while 0 gives -1 and is refused.
    int index = (padNumber & ~0x1000) - 1;
    if (index < 0 || index >= INPUT.JoypadNum) return nullptr;
    return &INPUT.Joypad[index];
}

// A centred value -32768..32767 with a dead zone of deadZone / 65536 of the
// full range around the centre, onto -1000..1000.
int StickValue(int raw, int deadZone) {
    // Worked case with deadZone 6554 and raw 16384: zone = 32767*6554/65536 = 3276, then v =
    // (16384-3276)*1000/(32767-3276) = 444.
    int magnitude = raw < 0 ? -raw : raw;
    // The negative half is 32768 wide so that -32768 maps to exactly -1000.
    int half = raw < 0 ? 32768 : 32767;
    int zone = (int)((int64_t)half * deadZone / 65536);
    // When deadZone reaches 65536 the zone covers the whole half, so this early return also keeps
    // the division below from seeing zero.
    if (magnitude <= zone) return 0;
    int v = (int)((int64_t)(magnitude - zone) * 1000 / (half - zone));
    return raw < 0 ? -v : v;
}

// The result is hundredths of a degree clockwise from up, with all ones meaning centred. Opposite
// directions held together cancel, so up, down and left together give 27000.
unsigned PovOfDirections(bool up, bool down, bool left, bool right) {
    static const unsigned kPov[3][3] = {
        {31500, 0, 4500}, // up: left, none, right
        {27000, 0xFFFFFFFFu, 9000},
        {22500, 18000, 13500}, // down
    };
    int row = up == down ? 1 : up ? 0 : 2;
    int column = left == right ? 1 : left ? 0 : 2;
    return kPov[row][column];
}

// Fills the pad's DIJOYSTATE from XInput so callers see one layout. It returns -1 when the
// function was not loaded or the pad does not answer.
int ReadXInputPad(JOYPAD_STATE &pad) {
    XINPUT_STATE x;
    if (!INPUT.XInputGetStateFunc || INPUT.XInputGetStateFunc((DWORD)pad.XInputIndex, &x) != ERROR_SUCCESS)
        return -1;
    const XINPUT_GAMEPAD &g = x.Gamepad;
    DIJOYSTATE &s = pad.State;
    s.lX = StickValue(g.sThumbLX, pad.DeadZone);
    // Negated so that pushing up gives a negative Y, as on the multimedia path, where Y grows
    // downward.
    s.lY = -StickValue(g.sThumbLY, pad.DeadZone);
    s.lRx = StickValue(g.sThumbRX, pad.DeadZone);
    s.lRy = -StickValue(g.sThumbRY, pad.DeadZone);
    // Both triggers share Z: the left trigger pushes toward +1000 and the right toward -1000. Full
    // left alone gives 255*1000/255 = 1000, and equal pulls cancel to 0.
    s.lZ = ((int)g.bLeftTrigger - (int)g.bRightTrigger) * 1000 / 255;
    s.rgdwPOV[0] =
        PovOfDirections(g.wButtons & XINPUT_GAMEPAD_DPAD_UP, g.wButtons & XINPUT_GAMEPAD_DPAD_DOWN,
                        g.wButtons & XINPUT_GAMEPAD_DPAD_LEFT, g.wButtons & XINPUT_GAMEPAD_DPAD_RIGHT);
    // XInput has one hat, so the other three report centred.
    for (int i = 1; i < 4; i++)
        s.rgdwPOV[i] = 0xFFFFFFFFu;
    // In the order the platform's DirectInput view numbers these buttons.
    static const WORD kButtons[] = {
        XINPUT_GAMEPAD_A,
        XINPUT_GAMEPAD_B,
        XINPUT_GAMEPAD_X,
        XINPUT_GAMEPAD_Y,
        XINPUT_GAMEPAD_LEFT_SHOULDER,
        XINPUT_GAMEPAD_RIGHT_SHOULDER,
        XINPUT_GAMEPAD_BACK,
        XINPUT_GAMEPAD_START,
        XINPUT_GAMEPAD_LEFT_THUMB,
        XINPUT_GAMEPAD_RIGHT_THUMB,
    };
    for (int i = 0; i < (int)(sizeof(kButtons) / sizeof(kButtons[0])); i++)
        s.rgbButtons[i] = (g.wButtons & kButtons[i]) ? 0x80 : 0;
    return 0;
}

// Polls and reads first. If the read fails, the device is acquired once and read again before
// giving up with -1.
int ReadDirectInputPad(JOYPAD_STATE &pad) {
    pad.Device->Poll();
    if (SUCCEEDED(pad.Device->GetDeviceState(sizeof(pad.State), &pad.State))) return 0;
    pad.Device->Acquire();
    pad.Device->Poll();
    return SUCCEEDED(pad.Device->GetDeviceState(sizeof(pad.State), &pad.State)) ? 0 : -1;
}

int ReadMultimediaPad(JOYPAD_STATE &pad) {
    typedef MMRESULT(WINAPI * POS_FUNC)(UINT, JOYINFOEX *);
    // The multimedia joystick call is reached through a loaded pointer cast to its prototype. A
    // missing pointer or any error code yields -1.
    POS_FUNC getPos = reinterpret_cast<POS_FUNC>(reinterpret_cast<void *>(WinAPI.joyGetPosExFunc));
    JOYINFOEX info{};
    info.dwSize = sizeof(info);
    info.dwFlags = JOY_RETURNALL;
    if (!getPos || getPos((UINT)pad.MultimediaId, &info) != JOYERR_NOERROR) return -1;
    DIJOYSTATE &s = pad.State;
    // Positions run 0..65535 around 32768 and are shifted into the signed range StickValue
    // expects; 65535 becomes 32767, which gives 1000.
    s.lX = StickValue((int)info.dwXpos - 32768, pad.DeadZone);
    s.lY = StickValue((int)info.dwYpos - 32768, pad.DeadZone);
    s.lZ = StickValue((int)info.dwZpos - 32768, pad.DeadZone);
    s.lRx = StickValue((int)info.dwRpos - 32768, pad.DeadZone);
    s.lRy = StickValue((int)info.dwUpos - 32768, pad.DeadZone);
    s.lRz = StickValue((int)info.dwVpos - 32768, pad.DeadZone);
    // Other POV values are already hundredths of a degree, so only the centred code needs
    // translating.
    s.rgdwPOV[0] = info.dwPOV == JOY_POVCENTERED ? 0xFFFFFFFFu : info.dwPOV;
    for (int i = 1; i < 4; i++)
        s.rgdwPOV[i] = 0xFFFFFFFFu;
    // Each of the 32 bits of dwButtons becomes one button byte, set to 0x80 when pressed.
    for (int b = 0; b < 32; b++)
        s.rgbButtons[b] = (info.dwButtons >> b & 1) ? 0x80 : 0;
    return 0;
}

// Axes and buttons are zeroed, but hats are set to centred, because 0 would read as pointing up.
void ClearState(DIJOYSTATE &s) {
    std::memset(&s, 0, sizeof(s));
    for (DWORD &pov : s.rgdwPOV)
        pov = 0xFFFFFFFFu;
}

void StopSlot(JOYPAD_VIBRATION &v) {
    // The power goes back to 10000, the top of the internal 0..10000 scale.
    v.PlayFlag = 0;
    v.Power = 10000;
}

// Used while the window is inactive. Zeroing the Applied fields makes the next apply while active
// resend any slot still flagged to play.
void StopAllOutput(void) {
    for (int i = 0; i < INPUT.JoypadNum; i++) {
        JOYPAD_STATE &pad = INPUT.Joypad[i];
        if (pad.XInputIndex >= 0 && INPUT.XInputSetStateFunc) {
            XINPUT_VIBRATION off{0, 0};
            INPUT.XInputSetStateFunc((DWORD)pad.XInputIndex, &off);
        }
        for (JOYPAD_VIBRATION &v : pad.Vibration) {
            if (v.Effect) v.Effect->Stop();
            v.AppliedPlayFlag = 0;
            v.AppliedPower = 0;
        }
    }
}

void ApplyDirectInputSlot(JOYPAD_VIBRATION &v) {
    // A slot that is not playing counts as power 0, so stopping and zero power take the same path.
    int power = v.PlayFlag ? v.Power : 0;
    int playing = power > 0;
    // Nothing is sent when both power and playing state match what was last applied.
    if (power == v.AppliedPower && playing == v.AppliedPlayFlag) return;
    bool powerChanged = power != v.AppliedPower;
    DWORD axes[2] = {DIJOFS_X, DIJOFS_Y};
    LONG directions[2] = {0, 0};
    LONG magnitude = power;
    DIEFFECT e{};
    e.dwSize = sizeof(e);
    e.dwFlags = DIEFF_CARTESIAN | DIEFF_OBJECTOFFSETS;
    e.cAxes = 2;
    e.rgdwAxes = axes;
    e.rglDirection = directions;
    // The type-specific parameters are a single 4-byte LONG magnitude.
    e.cbTypeSpecificParams = 4;
    e.lpvTypeSpecificParams = &magnitude;
    // Three cases. Dropping to zero stops a playing effect. An effect already playing only gets
    // its new magnitude. An idle effect gets its magnitude, if changed, and then starts with
    // infinite iterations.
    if (power == 0) {
        if (v.AppliedPlayFlag) v.Effect->Stop();
        if (powerChanged) v.Effect->SetParameters(&e, DIEP_TYPESPECIFICPARAMS);
    } else if (v.AppliedPlayFlag) {
        if (powerChanged) v.Effect->SetParameters(&e, DIEP_TYPESPECIFICPARAMS | DIEP_START);
    } else {
        if (powerChanged) v.Effect->SetParameters(&e, DIEP_TYPESPECIFICPARAMS);
        v.Effect->Start(INFINITE, 0);
    }
    // Recording what was sent lets unchanged frames return at the top.
    v.AppliedPower = power;
    v.AppliedPlayFlag = playing;
}

} // namespace

int Input_ApplyJoypadVibration(void) {
    if (!HasDirectInput()) return 0;
    // While the window is inactive, all output is silenced instead of applied.
    if (!Window_GetActiveFlag()) {
        StopAllOutput();
        return 0;
    }
    for (int i = 0; i < INPUT.JoypadNum; i++) {
        JOYPAD_STATE &pad = INPUT.Joypad[i];
        // An XInput pad takes both slots in one call: slot 0 sets the first motor speed and slot 1
        // the second. Only power is compared, and a change in either slot resends both.
        if (pad.XInputIndex >= 0) {
            int power[2];
            bool changed = false;
            for (int s = 0; s < 2; s++) {
                power[s] = pad.Vibration[s].PlayFlag ? pad.Vibration[s].Power : 0;
                changed = changed || power[s] != pad.Vibration[s].AppliedPower;
            }
            if (!changed) continue;
            // Power 0..10000 scales to 0..65535; for example, 5000*65535/10000 = 32767.
            XINPUT_VIBRATION speeds{(WORD)(power[0] * 65535 / 10000), (WORD)(power[1] * 65535 / 10000)};
            if (INPUT.XInputSetStateFunc) INPUT.XInputSetStateFunc((DWORD)pad.XInputIndex, &speeds);
            for (int s = 0; s < 2; s++) {
                pad.Vibration[s].AppliedPower = power[s];
                pad.Vibration[s].AppliedPlayFlag = power[s] > 0;
            }
            continue;
        }
        // Pads without a device, such as multimedia-only ones, cannot vibrate.
        if (!pad.Device) continue;
        for (JOYPAD_VIBRATION &v : pad.Vibration) {
            if (v.Effect) ApplyDirectInputSlot(v);
        }
    }
    return 0;
}

// Advances each playing slot's timer by the milliseconds elapsed, stops slots whose time is up,
// and then applies the result. A PlayTime below 0 means the slot plays until it is stopped.
int Input_UpdateJoypadVibration(void) {
    if (!INPUT.Initialized) return 0;
    int now = GetMillisecondCount();
    for (int i = 0; i < INPUT.JoypadNum; i++) {
        JOYPAD_STATE &pad = INPUT.Joypad[i];
        for (int s = 0; s < 2; s++) {
            JOYPAD_VIBRATION &v = pad.Vibration[s];
            if (!HasSlot(pad, s) || !v.PlayFlag || v.PlayTime < 0) continue;
            if (now != v.LastTick) {
                // If the counter went backwards, LastTick is clamped so this call adds nothing
                // instead of a negative amount.
                if (v.LastTick > now) v.LastTick = now;
                v.ElapsedTime += now - v.LastTick;
                v.LastTick = now;
            }
            // For example, PlayTime 500 started at tick 1000 is stopped on the first update at or
            // after tick 1500.
            if (v.ElapsedTime >= v.PlayTime) StopSlot(v);
        }
    }
    return Input_ApplyJoypadVibration();
}

int Input_RefreshJoypadEffects(void) {
    if (INPUT.Initialized) Input_ApplyJoypadVibration();
    return 0;
}

// Slot -1 stops both slots, and 0 or 1 stops one. Unknown pads or slots return -1, and input is
// started on demand after the window becomes active.
int Input_StopJoypadVibration(int padNumber, int slot) {
    if (!Window_GetActiveFlag()) Window_WaitUntilActive();
    if (!INPUT.Initialized && (Window_GetClosingFlag() || Input_Initialize() == -1)) return -1;
    JOYPAD_STATE *pad = PadOfNumber(padNumber);
    if (!pad || slot < -1 || slot > 1) return -1;
    for (int s = 0; s < 2; s++) {
        if ((slot == -1 || slot == s) && HasSlot(*pad, s) && pad->Vibration[s].PlayFlag)
            StopSlot(pad->Vibration[s]);
    }
    Input_ApplyJoypadVibration();
    return 0;
}

// Public power is 0..1000 and is clamped, then stored times ten; 1500 becomes 1000, which is
// stored as 10000. A negative timeMs plays without limit.
int Input_StartJoypadVibration(int padNumber, int power, int timeMs, int slot) {
    if (!Window_GetActiveFlag()) Window_WaitUntilActive();
    if (!INPUT.Initialized && (Window_GetClosingFlag() || Input_Initialize() == -1)) return -1;
    JOYPAD_STATE *pad = PadOfNumber(padNumber);
    if (!pad || slot < -1 || slot > 1) return -1;
    if (slot >= 0 && !HasSlot(*pad, slot)) return -1;
    if (slot == -1 && !HasSlot(*pad, 0) && !HasSlot(*pad, 1)) return -1;
    if (power < 0) power = 0;
    if (power > 1000) power = 1000;
    int now = GetMillisecondCount();
    for (int s = 0; s < 2; s++) {
        // With slot -1, only the slots the pad has are started.
        if ((slot != -1 && slot != s) || !HasSlot(*pad, s)) continue;
        JOYPAD_VIBRATION &v = pad->Vibration[s];
        v.PlayFlag = 1;
        v.Power = power * 10;
        v.PlayTime = timeMs < 0 ? -1 : timeMs;
        v.ElapsedTime = 0;
        v.LastTick = now;
    }
    Input_ApplyJoypadVibration();
    return 0;
}

// This index counts from 0, unlike the public pad number. Backends are tried in the order XInput,
// DirectInput, multimedia, and a failed read clears the state so old values are not reported.
int Input_ReadJoypad(int index) {
    if (index < 0 || index >= INPUT.JoypadNum) return -1;
    JOYPAD_STATE &pad = INPUT.Joypad[index];
    int result = -1;
    if (pad.XInputIndex >= 0)
        result = ReadXInputPad(pad);
    else if (pad.Device)
        result = ReadDirectInputPad(pad);
    else if (pad.MultimediaId >= 0)
        result = ReadMultimediaPad(pad);
    if (result < 0) ClearState(pad.State);
    return result;
}

int GetJoypadCount(void) {
    return INPUT.Initialized ? INPUT.JoypadNum : 0;
}

// Always fills out. When input is not started or the pad cannot be read, out gets zero axes and
// centred hats and the call returns -1. It never starts input itself.
int GetJoypadInput(int padNumber, JOYPAD_INPUT *out) {
    if (!out) return -1;
    DIJOYSTATE state;
    ClearState(state);
    int result = -1;
    JOYPAD_STATE *pad = INPUT.Initialized ? PadOfNumber(padNumber) : nullptr;
    // The pointer difference gives the 0-based index that Input_ReadJoypad expects.
    if (pad && Input_ReadJoypad((int)(pad - INPUT.Joypad)) == 0) {
        state = pad->State;
        result = 0;
    }
    out->X = state.lX;
    out->Y = state.lY;
    out->Z = state.lZ;
    out->Rx = state.lRx;
    out->Ry = state.lRy;
    out->Rz = state.lRz;
    out->Slider[0] = state.rglSlider[0];
    out->Slider[1] = state.rglSlider[1];
    for (int i = 0; i < 4; i++)
        out->POV[i] = state.rgdwPOV[i];
    std::memcpy(out->Buttons, state.rgbButtons, sizeof(out->Buttons));
    return result;
}

int StartJoypadVibration(int padNumber, int power, int timeMs, int slot) {
    return Input_StartJoypadVibration(padNumber, power, timeMs, slot);
}

int StopJoypadVibration(int padNumber, int slot) {
    return Input_StopJoypadVibration(padNumber, slot);
}
