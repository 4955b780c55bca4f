// DirectInput devices: the system mouse and keyboard from SDL's state, game
// controllers and joysticks from the pad slots, and the two effects a pad
// with rumble offers (constant force on the low-frequency motor, sine on the
// high-frequency one).
#include "dinput/dinput_device.h"
#include "joystick/sdl_pads.h"
#include "win/winbase.h"

#include <SDL.h>

#include <atomic>
#include <cstring>

namespace {

// ---- Keyboard: SDL scan codes to DirectInput key codes, with the key
// positions of the Japanese layout that the user stand-in also reports.

struct SCAN_DIK {
    SDL_Scancode Scan;
    uint8_t Dik;
};
// Some codes are shared: backslash with the non-US hash, and non-US backslash with INTERNATIONAL1,
// so either key of a pair sets that code.
const SCAN_DIK kScanToDik[] = {
    {SDL_SCANCODE_ESCAPE, 0x01},
    {SDL_SCANCODE_1, 0x02},
    {SDL_SCANCODE_2, 0x03},
    {SDL_SCANCODE_3, 0x04},
    {SDL_SCANCODE_4, 0x05},
    {SDL_SCANCODE_5, 0x06},
    {SDL_SCANCODE_6, 0x07},
    {SDL_SCANCODE_7, 0x08},
    {SDL_SCANCODE_8, 0x09},
    {SDL_SCANCODE_9, 0x0A},
    {SDL_SCANCODE_0, 0x0B},
    {SDL_SCANCODE_MINUS, 0x0C},
    {SDL_SCANCODE_EQUALS, 0x90},
    {SDL_SCANCODE_BACKSPACE, 0x0E},
    {SDL_SCANCODE_TAB, 0x0F},
    {SDL_SCANCODE_Q, 0x10},
    {SDL_SCANCODE_W, 0x11},
    {SDL_SCANCODE_E, 0x12},
    {SDL_SCANCODE_R, 0x13},
    {SDL_SCANCODE_T, 0x14},
    {SDL_SCANCODE_Y, 0x15},
    {SDL_SCANCODE_U, 0x16},
    {SDL_SCANCODE_I, 0x17},
    {SDL_SCANCODE_O, 0x18},
    {SDL_SCANCODE_P, 0x19},
    {SDL_SCANCODE_LEFTBRACKET, 0x91},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1A},
    {SDL_SCANCODE_RETURN, 0x1C},
    {SDL_SCANCODE_LCTRL, 0x1D},
    {SDL_SCANCODE_A, 0x1E},
    {SDL_SCANCODE_S, 0x1F},
    {SDL_SCANCODE_D, 0x20},
    {SDL_SCANCODE_F, 0x21},
    {SDL_SCANCODE_G, 0x22},
    {SDL_SCANCODE_H, 0x23},
    {SDL_SCANCODE_J, 0x24},
    {SDL_SCANCODE_K, 0x25},
    {SDL_SCANCODE_L, 0x26},
    {SDL_SCANCODE_SEMICOLON, 0x27},
    {SDL_SCANCODE_APOSTROPHE, 0x92},
    {SDL_SCANCODE_GRAVE, 0x94},
    {SDL_SCANCODE_LSHIFT, 0x2A},
    {SDL_SCANCODE_BACKSLASH, 0x1B},
    {SDL_SCANCODE_NONUSHASH, 0x1B},
    {SDL_SCANCODE_Z, 0x2C},
    {SDL_SCANCODE_X, 0x2D},
    {SDL_SCANCODE_C, 0x2E},
    {SDL_SCANCODE_V, 0x2F},
    {SDL_SCANCODE_B, 0x30},
    {SDL_SCANCODE_N, 0x31},
    {SDL_SCANCODE_M, 0x32},
    {SDL_SCANCODE_COMMA, 0x33},
    {SDL_SCANCODE_PERIOD, 0x34},
    {SDL_SCANCODE_SLASH, 0x35},
    {SDL_SCANCODE_RSHIFT, 0x36},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37},
    {SDL_SCANCODE_LALT, 0x38},
    {SDL_SCANCODE_SPACE, 0x39},
    {SDL_SCANCODE_CAPSLOCK, 0x3A},
    {SDL_SCANCODE_F1, 0x3B},
    {SDL_SCANCODE_F2, 0x3C},
    {SDL_SCANCODE_F3, 0x3D},
    {SDL_SCANCODE_F4, 0x3E},
    {SDL_SCANCODE_F5, 0x3F},
    {SDL_SCANCODE_F6, 0x40},
    {SDL_SCANCODE_F7, 0x41},
    {SDL_SCANCODE_F8, 0x42},
    {SDL_SCANCODE_F9, 0x43},
    {SDL_SCANCODE_F10, 0x44},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x45},
    {SDL_SCANCODE_SCROLLLOCK, 0x46},
    {SDL_SCANCODE_KP_7, 0x47},
    {SDL_SCANCODE_KP_8, 0x48},
    {SDL_SCANCODE_KP_9, 0x49},
    {SDL_SCANCODE_KP_MINUS, 0x4A},
    {SDL_SCANCODE_KP_4, 0x4B},
    {SDL_SCANCODE_KP_5, 0x4C},
    {SDL_SCANCODE_KP_6, 0x4D},
    {SDL_SCANCODE_KP_PLUS, 0x4E},
    {SDL_SCANCODE_KP_1, 0x4F},
    {SDL_SCANCODE_KP_2, 0x50},
    {SDL_SCANCODE_KP_3, 0x51},
    {SDL_SCANCODE_KP_0, 0x52},
    {SDL_SCANCODE_KP_PERIOD, 0x53},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x73},
    {SDL_SCANCODE_F11, 0x57},
    {SDL_SCANCODE_F12, 0x58},
    {SDL_SCANCODE_INTERNATIONAL2, 0x70},
    {SDL_SCANCODE_INTERNATIONAL1, 0x73},
    {SDL_SCANCODE_INTERNATIONAL4, 0x79},
    {SDL_SCANCODE_INTERNATIONAL5, 0x7B},
    {SDL_SCANCODE_INTERNATIONAL3, 0x7D},
    {SDL_SCANCODE_KP_ENTER, 0x9C},
    {SDL_SCANCODE_RCTRL, 0x9D},
    {SDL_SCANCODE_KP_DIVIDE, 0xB5},
    {SDL_SCANCODE_PRINTSCREEN, 0xB7},
    {SDL_SCANCODE_RALT, 0xB8},
    {SDL_SCANCODE_PAUSE, 0xC5},
    {SDL_SCANCODE_HOME, 0xC7},
    {SDL_SCANCODE_UP, 0xC8},
    {SDL_SCANCODE_PAGEUP, 0xC9},
    {SDL_SCANCODE_LEFT, 0xCB},
    {SDL_SCANCODE_RIGHT, 0xCD},
    {SDL_SCANCODE_END, 0xCF},
    {SDL_SCANCODE_DOWN, 0xD0},
    {SDL_SCANCODE_PAGEDOWN, 0xD1},
    {SDL_SCANCODE_INSERT, 0xD2},
    {SDL_SCANCODE_DELETE, 0xD3},
    {SDL_SCANCODE_LGUI, 0xDB},
    {SDL_SCANCODE_RGUI, 0xDC},
    {SDL_SCANCODE_APPLICATION, 0xDD},
};

// Builds the 256-byte state from SDL's current key array on each call, with 0x80 for a pressed
// key. Scan codes not in the table stay 0, and the count check keeps indexes inside SDL's array.
void ReadKeyboard(BYTE *out) {
    std::memset(out, 0, 256);
    int count = 0;
    const Uint8 *keys = SDL_GetKeyboardState(&count);
    if (!keys) return;
    for (const SCAN_DIK &k : kScanToDik) {
        if ((int)k.Scan < count && keys[k.Scan]) out[k.Dik] = 0x80;
    }
}

// ---- Mouse: the wheel has no state in SDL, so its notches are summed from
// the events as they are queued.

std::atomic<int> g_wheel{0};
// Makes sure the watch is added once, whatever the number of mouse devices.
std::atomic<bool> g_wheelWatch{false};

// Runs as each event is queued and adds 120 per notch; the atomic total is shared by all mouse
// devices.
int WheelWatch(void *, SDL_Event *e) {
    if (e->type == SDL_MOUSEWHEEL) g_wheel += e->wheel.y * 120;
    return 0;
}

// Motion is relative to the previous read or to Acquire. exchange takes the wheel total and resets
// it in one step, so notches queued in between are kept. Buttons follow the order left, right,
// middle, X1, X2.
void ReadMouse(DIMOUSESTATE2 *out) {
    std::memset(out, 0, sizeof(*out));
    int dx = 0, dy = 0;
    Uint32 buttons = SDL_GetRelativeMouseState(&dx, &dy);
    out->lX = dx;
    out->lY = dy;
    out->lZ = g_wheel.exchange(0);
    const Uint32 order[] = {SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE, SDL_BUTTON_X1,
                            SDL_BUTTON_X2};
    for (int i = 0; i < 5; i++)
        out->rgbButtons[i] = (buttons & SDL_BUTTON(order[i])) ? 0x80 : 0;
}

// ---- Joysticks

LONG ScaleAxis(int raw, LONG lo, LONG hi, DWORD deadZone) {
    // Within the dead zone the axis reads as its centre; outside it the rest
    // of the half axis is stretched over the whole half range.
    int64_t magnitude = raw < 0 ? -(int64_t)raw : raw;
    // SDL axes run from -32768 to 32767, so each half has its own length. Example: raw 16384, dead
    // zone 1000, range 0..65535 gives zone 3276, 4444 ten-thousandths, and then 47329.
    int64_t half = raw < 0 ? 32768 : 32767;
    int64_t zone = half * deadZone / 10000;
    int64_t centredTenThousandths = 0;
    if (magnitude > zone)
        centredTenThousandths = (magnitude - zone) * 10000 / (half - zone > 0 ? half - zone : 1);
    if (raw < 0) centredTenThousandths = -centredTenThousandths;
    // -10000 .. 10000 onto lo .. hi.
    return (LONG)(lo + ((int64_t)hi - lo) * (centredTenThousandths + 10000) / 20000);
}

// Axes the device lacks read as centre, hats it lacks read 0xFFFFFFFF, and only the first 32
// buttons are reported.
void ReadJoystick(const DINPUT_DEVICE &d, SDL_Joystick *j, DIJOYSTATE *out) {
    std::memset(out, 0, sizeof(*out));
    // The axis order matches SetProperty's DIPH_BYOFFSET index dwObj/4.
    LONG *axes[] = {&out->lX, &out->lY, &out->lZ, &out->lRx, &out->lRy, &out->lRz};
    int axisCount = SDL_JoystickNumAxes(j);
    for (int a = 0; a < 6; a++) {
        int raw = a < axisCount ? SDL_JoystickGetAxis(j, a) : 0;
        *axes[a] = ScaleAxis(raw, d.RangeMin[a], d.RangeMax[a], d.DeadZone[a]);
    }
    int hats = SDL_JoystickNumHats(j);
    for (int h = 0; h < 4; h++)
        out->rgdwPOV[h] = h < hats ? Pads_HatToPov(SDL_JoystickGetHat(j, h)) : 0xFFFFFFFFu;
    int buttons = SDL_JoystickNumButtons(j);
    for (int b = 0; b < buttons && b < 32; b++)
        out->rgbButtons[b] = SDL_JoystickGetButton(j, b) ? 0x80 : 0;
}

// A pad unplugged since creation gives null, and so does every mouse or keyboard.
PAD_SLOT *PadOf(const DINPUT_DEVICE &d) {
    if (d.Kind != DINPUT_KIND_JOYSTICK) return nullptr;
    Pads_Refresh();
    return Pads_FindSerial(d.PadSerial);
}

// Both motor levels are sent together, so a change to one effect resends the other's current
// level.
void ApplyMotors(const DINPUT_DEVICE &d) {
    PAD_SLOT *slot = PadOf(d);
    if (slot) Pads_Rumble(slot, (uint16_t)d.Motor[0], (uint16_t)d.Motor[1]);
}

// Drives one rumble motor. The shared DINPUT_DEVICE keeps the motor levels for as long as an
// effect or device holds it.
class Effect final : public IDirectInputEffect {
public:
    Effect(std::shared_ptr<DINPUT_DEVICE> device, int motor) : m_device(std::move(device)), m_motor(motor) {}

    HRESULT QueryInterface(REFIID, void **ppv) override {
        if (ppv) *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        ULONG n = --m_refs;
        // Stopping first zeroes this effect's motor, so a released effect leaves the pad still.
        if (n == 0) {
            Stop();
            delete this;
        }
        return n;
    }

    // Only the magnitude is read from the type-specific block; other flags are accepted and
    // ignored. A playing effect is output again at once.
    HRESULT SetParameters(const DIEFFECT *peff, DWORD dwFlags) override {
        if (!peff) return DIERR_INVALIDPARAM;
        if (dwFlags & DIEP_TYPESPECIFICPARAMS) {
            // Both kinds begin with their magnitude: the constant force's
            // signed one, the periodic effect's unsigned one.
            if (!peff->lpvTypeSpecificParams || peff->cbTypeSpecificParams < 4) return DIERR_INVALIDPARAM;
            LONG magnitude;
            std::memcpy(&magnitude, peff->lpvTypeSpecificParams, 4);
            // Only the strength counts, so a negative constant force rumbles as hard as a positive
            // one.
            if (magnitude < 0) magnitude = -magnitude;
            m_magnitude = magnitude > DI_FFNOMINALMAX ? DI_FFNOMINALMAX : magnitude;
        }
        // Start also outputs, so the re-output below is skipped.
        if (dwFlags & DIEP_START) return Start(1, 0);
        if (m_playing) Output();
        return DI_OK;
    }
    // Iterations and flags are ignored, and the effect plays until it is stopped.
    HRESULT Start(DWORD, DWORD) override {
        m_playing = true;
        Output();
        return DI_OK;
    }
    HRESULT Stop() override {
        m_playing = false;
        Output();
        return DI_OK;
    }
    HRESULT Unload() override { return Stop(); }

    // Gain is set only here, at creation.
    void SetInitial(const DIEFFECT *peff) {
        m_gain = peff->dwGain > DI_FFNOMINALMAX ? DI_FFNOMINALMAX : peff->dwGain;
        SetParameters(peff, DIEP_TYPESPECIFICPARAMS);
    }

private:
    void Output() {
        // 100000000 is the square of the nominal maximum 10000, which maps magnitude times gain
        // onto 0..65535. Example: magnitude 10000 at gain 5000 gives 32767.
        m_device->Motor[m_motor] = m_playing ? (DWORD)((int64_t)m_magnitude * m_gain * 65535 / 100000000) : 0;
        ApplyMotors(*m_device);
    }

    std::atomic<ULONG> m_refs{1};
    std::shared_ptr<DINPUT_DEVICE> m_device;
    int m_motor;
    LONG m_magnitude = 0;
    DWORD m_gain = DI_FFNOMINALMAX;
    bool m_playing = false;
};

// Record sizes for the mouse state, the 256 keys and the joystick state.
DWORD DataSizeOf(DINPUT_KIND kind) {
    return kind == DINPUT_KIND_MOUSE ? 20 : kind == DINPUT_KIND_KEYBOARD ? 256 : 80;
}

// One class serves both interface versions, and m_iid is the only interface QueryInterface grants.
// Each DInput_CreateDevice call gets its own DINPUT_DEVICE, which the device's effects share.
template <class I> class Device final : public I {
public:
    Device(std::shared_ptr<DINPUT_DEVICE> d, const GUID &iid) : m_d(std::move(d)), m_iid(iid) {}

    HRESULT QueryInterface(REFIID riid, void **ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid != m_iid) return E_NOINTERFACE;
        AddRef();
        *ppv = static_cast<I *>(this);
        return S_OK;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        ULONG n = --m_refs;
        if (n == 0) delete this;
        return n;
    }

    HRESULT SetProperty(const GUID *prop, const DIPROPHEADER *h) override {
        if (!h || h->dwHeaderSize != sizeof(DIPROPHEADER)) return DIERR_INVALIDPARAM;
        DINPUT_DEVICE &d = *m_d;
        // The buffer size is only stored, and it can change only while unacquired.
        if (prop == DIPROP_BUFFERSIZE) {
            if (h->dwSize != sizeof(DIPROPDWORD) || h->dwHow != DIPH_DEVICE) return DIERR_INVALIDPARAM;
            if (d.Acquired) return DIERR_ACQUIRED;
            d.BufferSize = reinterpret_cast<const DIPROPDWORD *>(h)->dwData;
            return DI_OK;
        }
        if (prop != DIPROP_RANGE && prop != DIPROP_DEADZONE) return DIERR_UNSUPPORTED;
        if (d.Kind != DINPUT_KIND_JOYSTICK) return DIERR_UNSUPPORTED;
        int first = 0, last = 5;
        // DIPH_BYOFFSET names one axis by its DIJOYSTATE offset, a multiple of 4 up to DIJOFS_RZ.
        // Otherwise the whole device with dwObj 0 is meant, which covers all six axes.
        if (h->dwHow == DIPH_BYOFFSET) {
            if (h->dwObj % 4 != 0 || h->dwObj > DIJOFS_RZ) return DIERR_INVALIDPARAM;
            first = last = (int)(h->dwObj / 4);
        } else if (h->dwHow != DIPH_DEVICE || h->dwObj != 0) {
            return DIERR_INVALIDPARAM;
        }
        if (prop == DIPROP_RANGE) {
            if (h->dwSize != sizeof(DIPROPRANGE)) return DIERR_INVALIDPARAM;
            const DIPROPRANGE *r = reinterpret_cast<const DIPROPRANGE *>(h);
            // Empty or reversed ranges are refused, so ScaleAxis always maps onto a nonempty span.
            if (r->lMin >= r->lMax) return DIERR_INVALIDPARAM;
            for (int a = first; a <= last; a++) {
                d.RangeMin[a] = r->lMin;
                d.RangeMax[a] = r->lMax;
            }
            return DI_OK;
        }
        if (h->dwSize != sizeof(DIPROPDWORD)) return DIERR_INVALIDPARAM;
        DWORD zone = reinterpret_cast<const DIPROPDWORD *>(h)->dwData;
        // The dead zone is in ten-thousandths of each half axis.
        if (zone > 10000) return DIERR_INVALIDPARAM;
        for (int a = first; a <= last; a++)
            d.DeadZone[a] = zone;
        return DI_OK;
    }

    // SetDataFormat must come first and a joystick must still be plugged in. Acquiring again gives
    // S_FALSE.
    HRESULT Acquire() override {
        DINPUT_DEVICE &d = *m_d;
        if (!d.DataSize) return DIERR_INVALIDPARAM;
        if (d.Kind == DINPUT_KIND_JOYSTICK && !PadOf(d)) return DIERR_UNPLUGGED;
        if (d.Acquired) return S_FALSE;
        d.Acquired = true;
        if (d.Kind == DINPUT_KIND_MOUSE) SDL_GetRelativeMouseState(nullptr, nullptr); // moves count from now
        return DI_OK;
    }
    HRESULT Unacquire() override {
        if (!m_d->Acquired) return DI_NOEFFECT;
        m_d->Acquired = false;
        return DI_OK;
    }

    HRESULT GetDeviceState(DWORD cbData, LPVOID lpvData) override {
        DINPUT_DEVICE &d = *m_d;
        // cbData must equal the size SetDataFormat set, which fixes the record layout for the
        // kind.
        if (!lpvData || cbData != d.DataSize) return DIERR_INVALIDPARAM;
        if (!d.Acquired) return DIERR_NOTACQUIRED;
        switch (d.Kind) {
        case DINPUT_KIND_KEYBOARD:
            ReadKeyboard(static_cast<BYTE *>(lpvData));
            return DI_OK;
        case DINPUT_KIND_MOUSE:
            ReadMouse(static_cast<DIMOUSESTATE2 *>(lpvData));
            return DI_OK;
        case DINPUT_KIND_JOYSTICK: {
            PAD_SLOT *slot = PadOf(d);
            // Losing the pad drops the acquisition. Acquire then fails with DIERR_UNPLUGGED until
            // the pad returns.
            if (!slot) {
                d.Acquired = false;
                return DIERR_INPUTLOST;
            }
            ReadJoystick(d, slot->Joystick, static_cast<DIJOYSTATE *>(lpvData));
            return DI_OK;
        }
        }
        return DIERR_INVALIDPARAM;
    }

    HRESULT SetDataFormat(const DIDATAFORMAT *lpdf) override {
        DINPUT_DEVICE &d = *m_d;
        // A format is recognised by its data size alone, and each kind accepts only its own size.
        if (!lpdf || lpdf->dwDataSize != DataSizeOf(d.Kind)) return DIERR_INVALIDPARAM;
        if (d.Acquired) return DIERR_ACQUIRED;
        d.DataSize = lpdf->dwDataSize;
        return DI_OK;
    }

    HRESULT SetEventNotification(HANDLE hEvent) override {
        // The event can change only while unacquired.
        if (m_d->Acquired) return DIERR_ACQUIRED;
        m_d->Event = hEvent;
        // Pads are read by state only; the caller has to poll them.
        return m_d->Kind == DINPUT_KIND_JOYSTICK ? DI_POLLEDDEVICE : DI_OK;
    }

    HRESULT SetCooperativeLevel(HWND, DWORD flags) override {
        bool exclusive = flags & DISCL_EXCLUSIVE, shared = flags & DISCL_NONEXCLUSIVE;
        bool foreground = flags & DISCL_FOREGROUND, background = flags & DISCL_BACKGROUND;
        // Exactly one of exclusive and non-exclusive, and one of foreground and background, must
        // be set. For example, non-exclusive plus foreground passes, but exclusive alone fails.
        if (exclusive == shared || foreground == background) return DIERR_INVALIDPARAM;
        // The platform refuses an exclusive keyboard in the background.
        if (m_d->Kind == DINPUT_KIND_KEYBOARD && exclusive && background) return DIERR_UNSUPPORTED;
        m_d->CooperativeLevel = flags;
        return DI_OK;
    }

    // A pad is described from its live slot, found by serial. Mouse and keyboard names are copied
    // over the zeroed record, which keeps them terminated.
    HRESULT GetDeviceInfo(DIDEVICEINSTANCEW *info) override {
        if (!info || info->dwSize != sizeof(DIDEVICEINSTANCEW)) return DIERR_INVALIDPARAM;
        const DINPUT_DEVICE &d = *m_d;
        if (d.Kind == DINPUT_KIND_JOYSTICK) {
            Pads_Refresh();
            for (int i = 0; i < PADS_MAX; i++) {
                PAD_SLOT *slot = Pads_Slot(i);
                if (slot && slot->Serial == d.PadSerial)
                    return DInput_DescribePad(i, info) ? DI_OK : DIERR_UNPLUGGED;
            }
            return DIERR_UNPLUGGED;
        }
        std::memset(info, 0, sizeof(*info));
        info->dwSize = sizeof(*info);
        bool mouse = d.Kind == DINPUT_KIND_MOUSE;
        info->guidInstance = info->guidProduct = mouse ? GUID_SysMouse : GUID_SysKeyboard;
        info->dwDevType = mouse ? DIDEVTYPE_MOUSE : DIDEVTYPE_KEYBOARD;
        const char16_t *name = mouse ? u"Mouse" : u"Keyboard";
        for (int i = 0; name[i]; i++)
            info->tszInstanceName[i] = info->tszProductName[i] = name[i];
        return DI_OK;
    }

    HRESULT CreateEffect(REFGUID rguid, const DIEFFECT *lpeff, IDirectInputEffect **ppdeff,
                         IUnknown *punkOuter) override {
        if (!ppdeff) return DIERR_INVALIDPARAM;
        *ppdeff = nullptr;
        if (punkOuter) return CLASS_E_NOAGGREGATION;
        // Constant force drives motor 0 and sine drives motor 1; other effect GUIDs are refused.
        int motor = rguid == GUID_ConstantForce ? 0 : rguid == GUID_Sine ? 1 : -1;
        if (motor < 0 || !lpeff || lpeff->dwSize != sizeof(DIEFFECT)) return DIERR_INVALIDPARAM;
        PAD_SLOT *slot = PadOf(*m_d);
        // Mouse and keyboard have no pad, so they get DIERR_UNSUPPORTED; a joystick whose pad has
        // gone gets DIERR_UNPLUGGED.
        if (!slot) return m_d->Kind == DINPUT_KIND_JOYSTICK ? DIERR_UNPLUGGED : DIERR_UNSUPPORTED;
        if (!Pads_HasRumble(slot)) return DIERR_UNSUPPORTED;
        Effect *e = new Effect(m_d, motor);
        // Takes the gain and magnitude but does not start playing.
        e->SetInitial(lpeff);
        *ppdeff = e;
        return DI_OK;
    }

    // Joysticks are read live in GetDeviceState, so Poll only checks that the pad is still there,
    // and drops the acquisition when it is gone.
    HRESULT Poll() override {
        if (m_d->Kind != DINPUT_KIND_JOYSTICK) return DI_NOEFFECT;
        if (!m_d->Acquired) return DIERR_NOTACQUIRED;
        if (!PadOf(*m_d)) {
            m_d->Acquired = false;
            return DIERR_INPUTLOST;
        }
        return DI_OK;
    }

private:
    std::atomic<ULONG> m_refs{1};
    std::shared_ptr<DINPUT_DEVICE> m_d;
    GUID m_iid;
};

} // namespace

// Every device starts with axis ranges 0..65535. A pad is found by the GUID that DInput_PadGuid
// gives its serial, and the device then follows that serial, not the slot index.
HRESULT DInput_CreateDevice(REFGUID instance, int version8, void **out) {
    auto d = std::make_shared<DINPUT_DEVICE>();
    for (int a = 0; a < 6; a++) {
        d->RangeMin[a] = 0;
        d->RangeMax[a] = 65535;
    }
    if (instance == GUID_SysMouse) {
        d->Kind = DINPUT_KIND_MOUSE;
        // Only the first mouse creation adds the wheel watch.
        if (!g_wheelWatch.exchange(true)) SDL_AddEventWatch(WheelWatch, nullptr);
    } else if (instance == GUID_SysKeyboard) {
        d->Kind = DINPUT_KIND_KEYBOARD;
    } else {
        d->Kind = DINPUT_KIND_JOYSTICK;
        Pads_Refresh();
        PAD_SLOT *found = nullptr;
        for (int i = 0; i < PADS_MAX && !found; i++) {
            PAD_SLOT *slot = Pads_Slot(i);
            if (slot && DInput_PadGuid(slot->Serial) == instance) found = slot;
        }
        // An unknown GUID or an unplugged pad fails here, and out stays as the caller left it.
        if (!found) return DIERR_DEVICENOTREG;
        d->PadSerial = found->Serial;
    }
    // The caller's version chooses the interface of the device.
    if (version8)
        *out = static_cast<IDirectInputDevice8W *>(
            new Device<IDirectInputDevice8W>(d, IID_IDirectInputDevice8W));
    else
        *out = static_cast<IDirectInputDevice7W *>(
            new Device<IDirectInputDevice7W>(d, IID_IDirectInputDevice7W));
    return DI_OK;
}
