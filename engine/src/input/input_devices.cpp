// The device layer: XInput and DirectInput (7, else 8) with the mouse, the
// keyboard and up to 16 joypads, or the multimedia joysticks without
// DirectInput; activation changes and the release of everything.
#include "input/input.h"

#include "core/log.h"
#include "system/system_fatal.h"
#include "system/system_startup.h"
#include "core/winapi.h"
#include "window/window.h"
#include "derav/core.h"
#include "win/mmsystem.h"
#include "win/objbase.h"
#include "win/winbase.h"

#include <cstring>
#include <string>

namespace {

// Brings up and tears down the input devices kept in the shared INPUT record; kXInputPadName is
// the name given to every XInput pad. Input_SetupDevices clears INPUT except the settings and
// key-assignment table, loads an XInput library when allowed, creates DirectInput (version 7, else
// 8), then lists joypads and creates the mouse and the keyboard. When DirectInput does not come up
// it lists the multimedia joysticks and stores INPUT_NO_DIRECTINPUT instead. Joypad slots fill in
// order: XInput users first, then DirectInput devices through the enumeration callback.
// Input_ReleaseDevices undoes either path, and Input_ReacquireDevices resets cooperative levels
// when activation changes.
const char16_t kXInputPadName[] = u"Controller (XBOX 360 For Windows)";

IDirectInput7W *DirectInput7(void) {
    return static_cast<IDirectInput7W *>(INPUT.DirectInput);
}
IDirectInput8W *DirectInput8(void) {
    return static_cast<IDirectInput8W *>(INPUT.DirectInput);
}
// True only for a real DirectInput object. Null (not set up) and INPUT_NO_DIRECTINPUT (multimedia
// path) both count as absent, so the joypad and reacquire calls return early on the multimedia
// path.
bool HasDirectInput(void) {
    return INPUT.DirectInput && INPUT.DirectInput != INPUT_NO_DIRECTINPUT;
}

// *out is cleared first so it is null after any failure. Without a loaded CoCreateInstance pointer
// it reports REGDB_E_CLASSNOTREG, which CreateDirectInput treats like any failed creation.
HRESULT CreateInstance(REFCLSID clsid, REFIID iid, void **out) {
    *out = nullptr;
    if (!WinAPI.CoCreateInstanceFunc) return REGDB_E_CLASSNOTREG;
    return WinAPI.CoCreateInstanceFunc(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, out);
}

// The module handle given to DirectInput's Initialize: through the WinAPI table when that pointer
// is loaded, else the direct import.
HINSTANCE ProgramModule(void) {
    return WinAPI.GetModuleHandleWFunc ? (HINSTANCE)WinAPI.GetModuleHandleWFunc(nullptr)
                                       : (HINSTANCE)GetModuleHandleW(nullptr);
}

HWND CooperativeWindow(void) {
    return WINDOW.MainWindow;
}

// Creates a device of the running DirectInput version.
HRESULT CreateDevice(REFGUID guid, IDirectInputDevice2W **out) {
    *out = nullptr;
    // A version 8 device is handed back through the IDirectInputDevice2W pointer all callers use.
    // The version 7 path asks CreateDeviceEx for the version 7 device interface.
    if (INPUT.DirectInputVersion8) {
        IDirectInputDevice8W *device = nullptr;
        HRESULT hr = DirectInput8()->CreateDevice(guid, &device, nullptr);
        if (SUCCEEDED(hr)) *out = device;
        return hr;
    }
    void *device = nullptr;
    HRESULT hr = DirectInput7()->CreateDeviceEx(guid, IID_IDirectInputDevice7W, &device, nullptr);
    if (SUCCEEDED(hr)) *out = static_cast<IDirectInputDevice7W *>(device);
    return hr;
}

// Copies at most 259 units and always terminates, so out must hold 260 units, as InstanceName and
// ProductName do. For a 300-unit name, units 0 to 258 are copied and out[259] becomes 0.
void CopyName(DR_WCHAR *out, const DR_WCHAR *name) {
    int i = 0;
    for (; name[i] && i < 259; i++)
        out[i] = name[i];
    out[i] = 0;
}

// Power 10000 is full strength on the 0 to 10000 scale. All flags and times are zeroed so nothing
// plays; the Effect pointers are left as they are.
void ResetVibration(JOYPAD_STATE &pad) {
    for (JOYPAD_VIBRATION &v : pad.Vibration) {
        v.PlayFlag = 0;
        v.Power = 10000;
        v.PlayTime = 0;
        v.ElapsedTime = 0;
        v.LastTick = 0;
        v.AppliedPlayFlag = 0;
        v.AppliedPower = 0;
    }
}

// The memset also zeroes Device, Event and the effect pointers without releasing them, so a live
// pad must be released first. The index value -1 marks a pad that is neither an XInput nor a
// multimedia pad.
void ClearPad(JOYPAD_STATE &pad) {
    std::memset(&pad, 0, sizeof(pad));
    pad.XInputIndex = -1;
    pad.MultimediaId = -1;
    pad.DeadZone = INPUT_JOYPAD_DEAD_ZONE;
    ResetVibration(pad);
    std::memset(&pad.State, 0, sizeof(pad.State));
}

// Tries the names in order and keeps the first library that loads. On failure both function
// pointers stay null, which makes Input_CreateJoypads skip the XInput users.
void LoadXInput(void) {
    Log_WriteUTF16(u"XInput DLL の読み込み中... ");
    static const char16_t *const kNames[] = {u"xinput1_4.dll", u"xinput1_3.dll", u"xinput9_1_0.dll"};
    for (const char16_t *name : kNames) {
        INPUT.XInputDLL = LoadLibraryW(name);
        if (INPUT.XInputDLL) break;
    }
    if (!INPUT.XInputDLL) {
        Log_WriteUTF16(u"失敗、XInputは使用しません\n");
        return;
    }
    Log_WriteUTF16(u"成功\n");
    INPUT.XInputGetStateFunc = reinterpret_cast<XINPUT_GETSTATE_FUNC>(
        reinterpret_cast<void *>(GetProcAddress(INPUT.XInputDLL, "XInputGetState")));
    INPUT.XInputSetStateFunc = reinterpret_cast<XINPUT_SETSTATE_FUNC>(
        reinterpret_cast<void *>(GetProcAddress(INPUT.XInputDLL, "XInputSetState")));
}

// Clears the pointers even when nothing was loaded, so it can follow either outcome of LoadXInput.
void FreeXInput(void) {
    if (INPUT.XInputDLL) FreeLibrary(INPUT.XInputDLL);
    INPUT.XInputDLL = nullptr;
    INPUT.XInputGetStateFunc = nullptr;
    INPUT.XInputSetStateFunc = nullptr;
}

// Version 7 first; version 8 when 7 does not come up.
bool CreateDirectInput(void) {
    Log_WriteUTF16(u"DirectInput7 の取得中... ");
    void *object = nullptr;
    HRESULT hr = CreateInstance(CLSID_DirectInput, IID_IDirectInput7W, &object);
    if (FAILED(hr)) {
        Log_WriteUTF16(u"取得に失敗。\n");
        Log_PrintfUTF16(u"エラーコード 0x%x", (unsigned)hr);
    } else {
        IDirectInput7W *di = static_cast<IDirectInput7W *>(object);
        Log_WriteUTF16(u"成功\n");
        Log_IncreaseIndent();
        Log_WriteUTF16(u"引き続き初期化処理... ");
        // On a failed Initialize the object is released and INPUT.DirectInput stays unset, so
        // version 8 is tried next.
        bool ok = SUCCEEDED(di->Initialize(ProgramModule(), 0x700));
        if (ok) {
            Log_WriteUTF16(u"初期化成功\n");
            INPUT.DirectInput = di;
            INPUT.DirectInputVersion8 = 0;
        } else {
            Log_WriteUTF16(u"初期化に失敗。");
            di->Release();
        }
        Log_DecreaseIndent();
        // Returns early only when version 7 initialised; a failed creation or a failed
        // initialisation falls through to version 8, reusing hr and object.
        if (ok) return true;
    }

    Log_WriteUTF16(u"DirectInput8 の取得を試みます...");
    hr = CreateInstance(CLSID_DirectInput8, IID_IDirectInput8W, &object);
    if (FAILED(hr)) {
        Log_WriteUTF16(u"取得に失敗。");
        return false;
    }
    IDirectInput8W *di = static_cast<IDirectInput8W *>(object);
    Log_WriteUTF16(u"成功\n");
    Log_IncreaseIndent();
    Log_WriteUTF16(u"引き続き初期化処理... ");
    bool ok = SUCCEEDED(di->Initialize(ProgramModule(), 0x800));
    if (ok) {
        Log_WriteUTF16(u"初期化成功\n");
        INPUT.DirectInput = di;
        INPUT.DirectInputVersion8 = 1;
    } else {
        Log_WriteUTF16(u"初期化に失敗。");
        di->Release();
    }
    Log_DecreaseIndent();
    return ok;
}

// Creation, the c_dfDIMouse2 format and the non-exclusive background level must all succeed. The
// && chain skips later steps after a failure, and a partly set-up device is released, leaving
// INPUT.Mouse null. Unlike the keyboard, this is not fatal.
void SetupMouse(void) {
    Log_WriteUTF16(u"マウスデバイスの初期化... ");
    IDirectInputDevice2W *mouse = nullptr;
    bool ok =
        SUCCEEDED(CreateDevice(GUID_SysMouse, &mouse)) && SUCCEEDED(mouse->SetDataFormat(&c_dfDIMouse2)) &&
        SUCCEEDED(mouse->SetCooperativeLevel(CooperativeWindow(), DISCL_NONEXCLUSIVE | DISCL_BACKGROUND));
    if (!ok) {
        if (mouse) mouse->Release();
        Log_WriteUTF16(u"マウスデバイスの取得に失敗しました\n");
        return;
    }
    INPUT.Mouse = mouse;
    Log_WriteUTF16(u"初期化成功\n");
}

// Releases the mouse, the keyboard and the DirectInput object and clears their pointers before
// System_FatalErrorUTF16, which is declared not to return.
[[noreturn]] void KeyboardFatal(const char16_t *text) {
    if (INPUT.Mouse) INPUT.Mouse->Release();
    if (INPUT.Keyboard) INPUT.Keyboard->Release();
    if (HasDirectInput()) INPUT.DirectInput->Release();
    INPUT.Mouse = INPUT.Keyboard = nullptr;
    INPUT.DirectInput = nullptr;
    System_FatalErrorUTF16(text);
}

int SetupKeyboard(void) {
    Log_WriteUTF16(u"キーボードデバイスの初期化... ");
    IDirectInputDevice2W *keyboard = nullptr;
    // Most keyboard failures end the program. INPUT.Keyboard is set just after creation, so
    // KeyboardFatal also releases the device on the later failures.
    if (FAILED(CreateDevice(GUID_SysKeyboard, &keyboard)))
        KeyboardFatal(u"キーボードデバイスの取得に失敗しました");
    INPUT.Keyboard = keyboard;
    if (FAILED(keyboard->SetDataFormat(&c_dfDIKeyboard)))
        KeyboardFatal(u"キーボードデバイスのデータ形式の設定に失敗しました");
    DWORD level = INPUT.ExclusiveKeyboard ? (DISCL_EXCLUSIVE | DISCL_FOREGROUND)
                                          : (DISCL_NONEXCLUSIVE | DISCL_BACKGROUND);
    if (FAILED(keyboard->SetCooperativeLevel(CooperativeWindow(), level)))
        KeyboardFatal(u"キーボードデバイスの協調レベルの設定に失敗しました");
    // Asks for a buffer of 100 entries of buffered keyboard data; a failure is only logged.
    DIPROPDWORD buffer{};
    buffer.diph.dwSize = sizeof(buffer);
    buffer.diph.dwHeaderSize = sizeof(DIPROPHEADER);
    buffer.diph.dwHow = DIPH_DEVICE;
    buffer.dwData = 100;
    if (FAILED(keyboard->SetProperty(DIPROP_BUFFERSIZE, &buffer.diph)))
        Log_WriteUTF16(u"キーボードのプロパティ設定に失敗しました\n");
    // A manual-reset event, initially unsignalled. DI_POLLEDDEVICE is accepted alongside DI_OK.
    INPUT.KeyboardEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HRESULT hr = keyboard->SetEventNotification(INPUT.KeyboardEvent);
    // This failure returns -1, which makes Input_SetupDevices end with -1; INPUT.Keyboard and the
    // event stay set.
    if (hr != DI_OK && hr != DI_POLLEDDEVICE) {
        Log_WriteUTF16(u"キーボードイベントのセットアップが失敗しました\n");
        return -1;
    }
    // Acquire is tried a second time before the failure is fatal.
    if (FAILED(keyboard->Acquire()) && FAILED(keyboard->Acquire()))
        KeyboardFatal(u"キーボードデバイスの取得に失敗しました");
    Log_WriteUTF16(u"初期化成功\n");
    INPUT.LastRefreshTick = GetMillisecondCount();
    return 0;
}

// Without DirectInput, asks joyGetDevCapsW for ids 0, 1, 2… and stops at the first error or at 16
// pads, so ids after a gap are not listed. Each pad's MultimediaId equals its slot index. A pad
// has a second stick only when it reports both Z and R axes.
void SetupMultimediaJoypads(void) {
    typedef MMRESULT(WINAPI * CAPS_FUNC)(UINT_PTR, JOYCAPSW *, UINT);
    CAPS_FUNC getCaps = reinterpret_cast<CAPS_FUNC>(reinterpret_cast<void *>(WinAPI.joyGetDevCapsWFunc));
    INPUT.JoypadNum = 0;
    while (getCaps && INPUT.JoypadNum < INPUT_JOYPAD_MAX) {
        JOYCAPSW caps;
        if (getCaps((UINT_PTR)INPUT.JoypadNum, &caps, sizeof(caps)) != JOYERR_NOERROR) break;
        JOYPAD_STATE &pad = INPUT.Joypad[INPUT.JoypadNum];
        ClearPad(pad);
        pad.MultimediaId = INPUT.JoypadNum;
        pad.SecondStickFlag = (caps.wCaps & JOYCAPS_HASZ) && (caps.wCaps & JOYCAPS_HASR);
        CopyName(pad.ProductName, caps.szPname);
        CopyName(pad.InstanceName, caps.szPname);
        INPUT.JoypadNum++;
    }
    Log_PrintfUTF16(u"パッドの数は %d 個です", INPUT.JoypadNum);
}

// ---- Joypad creation through DirectInput

void SetAxisProperties(IDirectInputDevice2W *device) {
    // Every pad gets a range of -1000 to 1000 on six axes, and only X and Y failures are logged.
    // The dead zone is 3499 on DirectInput's 0 to 10000 scale, about 35 %.
    static const DWORD kOffsets[] = {DIJOFS_X, DIJOFS_Y, DIJOFS_Z, DIJOFS_RX, DIJOFS_RY, DIJOFS_RZ};
    for (DWORD offset : kOffsets) {
        DIPROPRANGE range{};
        range.diph.dwSize = sizeof(range);
        range.diph.dwHeaderSize = sizeof(DIPROPHEADER);
        range.diph.dwObj = offset;
        range.diph.dwHow = DIPH_BYOFFSET;
        range.lMin = -1000;
        range.lMax = 1000;
        if (FAILED(device->SetProperty(DIPROP_RANGE, &range.diph))) {
            if (offset == DIJOFS_X) Log_WriteUTF16(u"ジョイパッドデバイスのＸ軸関係の設定に失敗しました\n");
            if (offset == DIJOFS_Y) Log_WriteUTF16(u"ジョイパッドデバイスのＹ軸関係の設定に失敗しました\n");
        }
    }
    for (DWORD offset : kOffsets) {
        DIPROPDWORD zone{};
        zone.diph.dwSize = sizeof(zone);
        zone.diph.dwHeaderSize = sizeof(DIPROPHEADER);
        zone.diph.dwObj = offset;
        zone.diph.dwHow = DIPH_BYOFFSET;
        zone.dwData = 3499;
        if (FAILED(device->SetProperty(DIPROP_DEADZONE, &zone.diph))) {
            if (offset == DIJOFS_X)
                Log_WriteUTF16(u"ジョイパッドデバイスのＸ軸の無効ゾーンの設定に失敗しました\n");
            if (offset == DIJOFS_Y)
                Log_WriteUTF16(u"ジョイパッドデバイスのＹ軸の無効ゾーンの設定に失敗しました\n");
        }
    }
}

// Slot 1 gets a sine effect and slot 0 a constant force, both on X and Y, endless and at gain
// 10000. The envelope has attack level 0 over 500000 µs and fade level 0 over 1000000 µs. The sine
// has magnitude 10000 and a period of 1500000 µs, or 1.5 s. A failed creation leaves its slot
// null.
void CreateEffects(IDirectInputDevice2W *device, JOYPAD_STATE &pad) {
    DWORD axes[2] = {DIJOFS_X, DIJOFS_Y};
    LONG directions[2] = {0, 0};

    DIENVELOPE envelope{sizeof(DIENVELOPE), 0, 500000, 0, 1000000};
    DIPERIODIC periodic{10000, 0, 0, 1500000};
    DIEFFECT effect{};
    effect.dwSize = sizeof(effect);
    effect.dwFlags = DIEFF_POLAR | DIEFF_OBJECTOFFSETS;
    effect.dwDuration = INFINITE;
    effect.dwGain = 10000;
    effect.dwTriggerButton = DIEB_NOTRIGGER;
    effect.cAxes = 2;
    effect.rgdwAxes = axes;
    effect.rglDirection = directions;
    effect.lpEnvelope = &envelope;
    effect.cbTypeSpecificParams = sizeof(periodic);
    effect.lpvTypeSpecificParams = &periodic;
    if (FAILED(device->CreateEffect(GUID_Sine, &effect, &pad.Vibration[1].Effect, nullptr)))
        pad.Vibration[1].Effect = nullptr;

    // The same DIEFFECT is reused for the constant force, switched to cartesian directions with no
    // envelope.
    DICONSTANTFORCE constant{10000};
    effect.dwFlags = DIEFF_CARTESIAN | DIEFF_OBJECTOFFSETS;
    effect.lpEnvelope = nullptr;
    effect.cbTypeSpecificParams = sizeof(constant);
    effect.lpvTypeSpecificParams = &constant;
    if (FAILED(device->CreateEffect(GUID_ConstantForce, &effect, &pad.Vibration[0].Effect, nullptr))) {
        pad.Vibration[0].Effect = nullptr;
        Log_WriteUTF16(u"周期的エフェクトの作成に失敗しました。\n");
    }
}

// Null slots are skipped, so this also runs on pads whose effects failed or were never made; each
// effect is stopped and unloaded before its release.
void ReleaseEffects(JOYPAD_STATE &pad) {
    for (JOYPAD_VIBRATION &v : pad.Vibration) {
        if (!v.Effect) continue;
        v.Effect->Stop();
        v.Effect->Unload();
        v.Effect->Release();
        v.Effect = nullptr;
    }
}

// Fills slot INPUT.JoypadNum but counts it only once the device is ready. A skipped device leaves
// the slot to be cleared and reused by the next candidate. Enumeration stops once 16 pads are
// listed.
BOOL CALLBACK EnumJoypad(const DIDEVICEINSTANCEW *info, LPVOID) {
    if (INPUT.JoypadNum >= INPUT_JOYPAD_MAX) return DIENUM_STOP;
    JOYPAD_STATE &pad = INPUT.Joypad[INPUT.JoypadNum];
    ClearPad(pad);
    IDirectInputDevice2W *device = nullptr;
    if (FAILED(CreateDevice(info->guidInstance, &device))) {
        Log_WriteUTF16(u"入力装置の取得に失敗しました\n");
        return DIENUM_CONTINUE;
    }
    DIDEVICEINSTANCEW instance{};
    instance.dwSize = sizeof(instance);
    device->GetDeviceInfo(&instance);
    // A device named as an XBOX 360 pad is dropped when any earlier slot holds an XInput pad, so
    // the same controller is not listed twice. If no XInput pad was listed (no library, or none
    // answered), it is added as a DirectInput pad.
    if (std::u16string(instance.tszInstanceName).find(u"XBOX 360 For Windows") != std::u16string::npos) {
        for (int i = 0; i < INPUT.JoypadNum; i++) {
            if (INPUT.Joypad[i].XInputIndex >= 0) {
                device->Release();
                return INPUT.JoypadNum < INPUT_JOYPAD_MAX ? DIENUM_CONTINUE : DIENUM_STOP;
            }
        }
    }
    Log_WriteUTF16(u"入力装置を見つけました\n");
    CopyName(pad.InstanceName, instance.tszInstanceName);
    CopyName(pad.ProductName, instance.tszProductName);
    Log_IncreaseIndent();
    Log_PrintfUTF16(u"Device Instance Name : %s", pad.InstanceName);
    Log_PrintfUTF16(u"Device Product Name  : %s", pad.ProductName);
    Log_DecreaseIndent();
    // A device that refuses the joystick data format is not taken as a joypad.
    if (FAILED(device->SetDataFormat(&c_dfDIJoystick))) {
        device->Release();
        Log_WriteUTF16(u"ジョイパッドデバイスではありませんでした、又は設定に失敗しました\n");
        return DIENUM_CONTINUE;
    }
    // The exclusive foreground level may fail; that is only logged and the pad is still added.
    if (FAILED(device->SetCooperativeLevel(CooperativeWindow(), DISCL_EXCLUSIVE | DISCL_FOREGROUND)))
        Log_WriteUTF16(u"ジョイパッドデバイスの協調レベルの設定に失敗しました\n");
    SetAxisProperties(device);
    pad.DeadZone = INPUT_JOYPAD_DEAD_ZONE;
    if (!INPUT.NoForceFeedback) CreateEffects(device, pad);
    for (JOYPAD_VIBRATION &v : pad.Vibration) {
        v.PlayFlag = 0;
        v.Power = 10000;
    }
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HRESULT hr = device->SetEventNotification(event);
    if (hr != DI_OK && hr != DI_POLLEDDEVICE) {
        Log_WriteUTF16(u"ジョイパッドイベントのセットアップが失敗しました\n");
        // The pad is not added: what was made for it goes again.
        ReleaseEffects(pad);
        device->Release();
        if (event) CloseHandle(event);
        ClearPad(pad);
        return DIENUM_CONTINUE;
    }
    // The Acquire result is not checked; the pad is counted regardless.
    device->Acquire();
    pad.Device = device;
    pad.Event = event;
    std::memset(&pad.State, 0, sizeof(pad.State));
    INPUT.JoypadNum++;
    Log_WriteUTF16(u"ジョイパッドの追加は正常に終了しました\n");
    return INPUT.JoypadNum < INPUT_JOYPAD_MAX ? DIENUM_CONTINUE : DIENUM_STOP;
}

} // namespace

// Returns 0 at once when DirectInput is up or setup is already running, for example on re-entry
// during System_ProcessMessages. On the multimedia path HasDirectInput is false, so a second call
// runs the whole setup again.
int Input_SetupDevices(void) {
    if (HasDirectInput() || INPUT.SetupInProgress) return 0;

    // Settings, the initialised flag and the key-assignment table survive.
    static uint8_t keyAssign[INPUT_KEY_ASSIGN_TABLE_SIZE];
    std::memcpy(keyAssign, INPUT.KeyAssignTable, sizeof(keyAssign));
    INPUT_STATE kept = {};
    kept.Initialized = INPUT.Initialized;
    kept.NoDirectInput = INPUT.NoDirectInput;
    kept.NoXInput = INPUT.NoXInput;
    kept.NoDirectInputKeyboard = INPUT.NoDirectInputKeyboard;
    kept.ExclusiveKeyboard = INPUT.ExclusiveKeyboard;
    kept.ForceDirectInput = INPUT.ForceDirectInput;
    kept.NoForceFeedback = INPUT.NoForceFeedback;
    std::memset(&INPUT, 0, sizeof(INPUT));
    INPUT.Initialized = kept.Initialized;
    INPUT.NoDirectInput = kept.NoDirectInput;
    INPUT.NoXInput = kept.NoXInput;
    INPUT.NoDirectInputKeyboard = kept.NoDirectInputKeyboard;
    INPUT.ExclusiveKeyboard = kept.ExclusiveKeyboard;
    INPUT.ForceDirectInput = kept.ForceDirectInput;
    INPUT.NoForceFeedback = kept.NoForceFeedback;
    std::memcpy(INPUT.KeyAssignTable, keyAssign, sizeof(keyAssign));
    // -1 means no touch is tracked.
    INPUT.TrackedTouchDevice = INPUT.TrackedTouchId = INPUT.TrackedTouchIndex = -1;
    for (JOYPAD_STATE &pad : INPUT.Joypad)
        ClearPad(pad);
    // Guards against re-entry until both paths below are done; every return from here on clears
    // it.
    INPUT.SetupInProgress = 1;

    if (!INPUT.NoDirectInput) {
        Log_WriteUTF16(u"DirectInput関係初期化処理\n");
        Log_IncreaseIndent();
        // XInput is loaded only when DirectInput is attempted.
        if (!INPUT.NoXInput) LoadXInput();
        // On failure, XInput is freed and NoDirectInput is set to 1, so the multimedia path below
        // is taken and later setups skip DirectInput too.
        if (!CreateDirectInput()) {
            Log_WriteUTF16(u"DirectInput を使用しません。\n");
            FreeXInput();
            INPUT.DirectInput = nullptr;
            INPUT.NoDirectInput = 1;
            Log_DecreaseIndent();
        } else {
            System_ProcessMessages();
            // Input_SetupJoypads needs Initialized; when it is clear, no joypads are made and
            // setup goes on.
            Input_SetupJoypads();
            SetupMouse();
            INPUT.LastRefreshTick = GetMillisecondCount();
            // Only a failed keyboard event notification yields -1 here; SetupKeyboard's other
            // failures end the program.
            if (!INPUT.NoDirectInputKeyboard && SetupKeyboard() == -1) {
                INPUT.SetupInProgress = 0;
                Log_DecreaseIndent();
                return -1;
            }
            Log_DecreaseIndent();
            Log_WriteUTF16(u"DirectInput 関連の初期化は正常に終了しました\n");
        }
    }
    // Reached also when NoDirectInput was set beforehand.
    if (!HasDirectInput()) {
        SetupMultimediaJoypads();
        INPUT.DirectInput = INPUT_NO_DIRECTINPUT;
        Log_WriteUTF16(u"入力関連の初期化をしました\n");
    }
    INPUT.SetupInProgress = 0;
    return 0;
}

int Input_SetupJoypads(void) {
    if (!INPUT.Initialized || Input_CreateJoypads() == -1) return -1;
    Log_WriteUTF16(u"ジョイパッドの初期化は正常に終了しました\n");
    return 0;
}

// Releases existing pads first. XInput users that answer XInputGetState take the first slots in
// user order, and silent users are skipped so slots stay contiguous. For example, with users 0 and
// 2 connected, slots 0 and 1 get XInputIndex 0 and 2, and DirectInput pads start at slot 2.
int Input_CreateJoypads(void) {
    if (!HasDirectInput()) return -1;
    Input_ReleaseJoypads();
    Log_WriteUTF16(u"ジョイパッドの初期化... \n");
    INPUT.JoypadNum = 0;
    if (INPUT.XInputGetStateFunc) {
        for (int user = 0; user < XUSER_MAX_COUNT && INPUT.JoypadNum < INPUT_JOYPAD_MAX; user++) {
            XINPUT_STATE state;
            if (INPUT.XInputGetStateFunc((DWORD)user, &state) != ERROR_SUCCESS) continue;
            JOYPAD_STATE &pad = INPUT.Joypad[INPUT.JoypadNum];
            ClearPad(pad);
            pad.XInputIndex = user;
            CopyName(pad.InstanceName, kXInputPadName);
            CopyName(pad.ProductName, kXInputPadName);
            Log_PrintfUTF16(u"ジョイパッドナンバー %d は Xbox360 Controller です", INPUT.JoypadNum);
            INPUT.JoypadNum++;
        }
    }
    // Version 8 enumerates the game-controller class and version 7 the joystick type, attached
    // devices only.
    if (INPUT.DirectInputVersion8)
        DirectInput8()->EnumDevices(DI8DEVCLASS_GAMECTRL, EnumJoypad, nullptr, DIEDFL_ATTACHEDONLY);
    else
        DirectInput7()->EnumDevices(DIDEVTYPE_JOYSTICK, EnumJoypad, nullptr, DIEDFL_ATTACHEDONLY);
    return 0;
}

// Only pads with a DirectInput device are released; XInput pads have none and are just cleared.
// Notification is removed before the effects and the device are released and the event closed.
int Input_ReleaseJoypads(void) {
    if (!HasDirectInput()) return -1;
    for (int i = 0; i < INPUT.JoypadNum; i++) {
        JOYPAD_STATE &pad = INPUT.Joypad[i];
        if (pad.Device) {
            pad.Device->Unacquire();
            pad.Device->SetEventNotification(nullptr);
            ReleaseEffects(pad);
            pad.Device->Release();
            if (pad.Event) CloseHandle(pad.Event);
        }
        ClearPad(pad);
    }
    INPUT.JoypadNum = 0;
    return 0;
}

// On the multimedia path only the pads and the INPUT_NO_DIRECTINPUT mark are cleared. Otherwise
// the joypads go first, then the keyboard and its event, the mouse, the DirectInput object and the
// XInput library.
int Input_ReleaseDevices(void) {
    if (INPUT.DirectInput == INPUT_NO_DIRECTINPUT) {
        Log_WriteUTF16(u"入力関連の終了処理... 完了\n");
        INPUT.DirectInput = nullptr;
        for (JOYPAD_STATE &pad : INPUT.Joypad)
            ClearPad(pad);
        INPUT.JoypadNum = 0;
        return 0;
    }
    if (!INPUT.DirectInput) return 0;
    Log_WriteUTF16(u"DirectInput 関連の終了処理... 完了\n");
    Input_ReleaseJoypads();
    if (INPUT.Keyboard) {
        INPUT.Keyboard->SetEventNotification(nullptr);
        INPUT.Keyboard->Unacquire();
        INPUT.Keyboard->Release();
        INPUT.Keyboard = nullptr;
    }
    if (INPUT.KeyboardEvent) CloseHandle(INPUT.KeyboardEvent);
    INPUT.KeyboardEvent = nullptr;
    if (INPUT.Mouse) {
        INPUT.Mouse->Unacquire();
        INPUT.Mouse->Release();
        INPUT.Mouse = nullptr;
    }
    INPUT.DirectInput->Release();
    INPUT.DirectInput = nullptr;
    FreeXInput();
    return 0;
}

// With the window active, pads take exclusive foreground access; otherwise they take non-exclusive
// background access. The cooperative level is set between Unacquire and Acquire. The keyboard is
// only reacquired and keeps the level SetupKeyboard gave it.
int Input_ReacquireDevices(void) {
    if (!HasDirectInput()) return 0;
    DWORD level = Window_GetActiveFlag() ? (DISCL_EXCLUSIVE | DISCL_FOREGROUND)
                                         : (DISCL_NONEXCLUSIVE | DISCL_BACKGROUND);
    for (int i = 0; i < INPUT.JoypadNum; i++) {
        IDirectInputDevice2W *device = INPUT.Joypad[i].Device;
        if (!device) continue;
        device->Unacquire();
        device->SetCooperativeLevel(CooperativeWindow(), level);
        device->Acquire();
    }
    if (INPUT.Keyboard) {
        INPUT.Keyboard->Unacquire();
        INPUT.Keyboard->Acquire();
    }
    return 0;
}
