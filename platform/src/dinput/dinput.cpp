// The DirectInput objects (versions 7 and 8), their identifiers and data
// formats, and their registration as COM classes.
#include "dinput/dinput_device.h"
#include "joystick/sdl_pads.h"
#include "kernel/com_classes.h"
#include "common/utf.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

// QueryInterface and the create functions below compare these identifiers exactly.
const GUID CLSID_DirectInput = {0x25E609E0, 0xB259, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const GUID CLSID_DirectInput8 = {
    0x25E609E4, 0xB259, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const GUID IID_IDirectInput7W = {
    0x9A4CB685, 0x236D, 0x11D3, {0x8E, 0x9D, 0x00, 0xC0, 0x4F, 0x68, 0x44, 0xAE}};
const GUID IID_IDirectInput8W = {
    0xBF798031, 0x483A, 0x4DA2, {0xAA, 0x99, 0x5D, 0x64, 0xED, 0x36, 0x97, 0x00}};
const GUID IID_IDirectInputDevice7W = {
    0x57D7C6BD, 0x2356, 0x11D3, {0x8E, 0x9D, 0x00, 0xC0, 0x4F, 0x68, 0x44, 0xAE}};
const GUID IID_IDirectInputDevice8W = {
    0x54D41081, 0xDC15, 0x4833, {0xA4, 0x1B, 0x74, 0x8F, 0x73, 0xA3, 0x81, 0x79}};
const GUID GUID_SysMouse = {0x6F1D2B60, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const GUID GUID_SysKeyboard = {0x6F1D2B61, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const GUID GUID_ConstantForce = {
    0x13541C20, 0x8E33, 0x11D0, {0x9A, 0xD0, 0x00, 0xA0, 0xC9, 0xA0, 0x6E, 0x35}};
const GUID GUID_Sine = {0x13541C23, 0x8E33, 0x11D0, {0x9A, 0xD0, 0x00, 0xA0, 0xC9, 0xA0, 0x6E, 0x35}};

// The device reads its data as the record of the format's size; the object
// lists are not needed for that.
const DIDATAFORMAT c_dfDIMouse2 = {sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), 2, 20, 0, nullptr};
// dwDataSize is the only field that SetDataFormat checks, against DataSizeOf for the device kind.
const DIDATAFORMAT c_dfDIKeyboard = {sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), 2, 256, 0, nullptr};
const DIDATAFORMAT c_dfDIJoystick = {sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), 1, 80, 0, nullptr};

namespace {

// Reported in place of SDL's name for slots with Controller set.
const char16_t kXInputInstanceName[] = u"Controller (XBOX 360 For Windows)";

// Copies at most MAX_PATH-1 units and always terminates, so the destination must hold MAX_PATH
// units.
void CopyName(WCHAR *out, const std::u16string &name) {
    size_t units = name.size() < MAX_PATH - 1 ? name.size() : MAX_PATH - 1;
    std::memcpy(out, name.data(), units * sizeof(WCHAR));
    out[units] = 0;
}

// One class for both versions: the interface type and the version number
// that Initialize accepts differ.
template <class I> class DirectInputObject : public I {
public:
    // m_version chooses which interface QueryInterface grants and which versions Initialize
    // accepts.
    explicit DirectInputObject(DWORD version) : m_version(version) {}

    HRESULT QueryInterface(REFIID riid, void **ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid != OwnIid()) return E_NOINTERFACE;
        AddRef();
        *ppv = static_cast<I *>(this);
        return S_OK;
    }
    ULONG AddRef() override { return ++m_refs; }
    // Objects start with the one reference their creator owns.
    ULONG Release() override {
        ULONG n = --m_refs;
        if (n == 0) delete this;
        return n;
    }

    // Must succeed before EnumDevices or device creation. Example: a version 7 object accepts
    // 0x500 but refuses 0x800.
    HRESULT Initialize(HINSTANCE hinst, DWORD dwVersion) override {
        if (!hinst) return DIERR_INVALIDPARAM;
        // Version 8 accepts only itself; version 7 also the versions before it.
        if (m_version == 0x800 ? dwVersion != 0x800 : (dwVersion > 0x700 || dwVersion < 0x300))
            return DIERR_INVALIDPARAM;
        m_initialized = true;
        return DI_OK;
    }

    HRESULT EnumDevices(DWORD dwDevType, LPDIENUMDEVICESCALLBACKW lpCallback, LPVOID pvRef, DWORD) override {
        if (!m_initialized) return DIERR_NOTINITIALIZED;
        if (!lpCallback) return DIERR_INVALIDPARAM;
        // Only game controllers are offered by type; the system mouse and
        // keyboard are created by their fixed GUIDs.
        if ((dwDevType & 0xFF) != DIDEVTYPE_JOYSTICK) return DI_OK;
        // The refresh lists pads plugged in since the last call.
        Pads_Refresh();
        for (int i = 0; i < PADS_MAX; i++) {
            DIDEVICEINSTANCEW info;
            // Empty slots are skipped.
            if (!DInput_DescribePad(i, &info)) continue;
            if (lpCallback(&info, pvRef) == DIENUM_STOP) break;
        }
        return DI_OK;
    }

protected:
    // version8 chooses which device interface DInput_CreateDevice builds.
    HRESULT CreateFor(REFGUID rguid, int version8, void **out) {
        if (!out) return DIERR_INVALIDPARAM;
        *out = nullptr;
        if (!m_initialized) return DIERR_NOTINITIALIZED;
        return DInput_CreateDevice(rguid, version8, out);
    }

private:
    const GUID &OwnIid() const { return m_version == 0x800 ? IID_IDirectInput8W : IID_IDirectInput7W; }

    std::atomic<ULONG> m_refs{1};
    DWORD m_version;
    bool m_initialized = false;
};

class DirectInput7 final : public DirectInputObject<IDirectInput7W> {
public:
    DirectInput7() : DirectInputObject(0x700) {}
    HRESULT CreateDeviceEx(REFGUID rguid, REFIID riid, LPVOID *pvOut, IUnknown *punkOuter) override {
        if (punkOuter) return CLASS_E_NOAGGREGATION;
        if (riid != IID_IDirectInputDevice7W) {
            if (pvOut) *pvOut = nullptr;
            return E_NOINTERFACE;
        }
        return CreateFor(rguid, 0, pvOut);
    }
};

class DirectInput8 final : public DirectInputObject<IDirectInput8W> {
public:
    DirectInput8() : DirectInputObject(0x800) {}
    // There is no interface argument, so the device is always version 8.
    HRESULT CreateDevice(REFGUID rguid, IDirectInputDevice8W **out, IUnknown *punkOuter) override {
        if (punkOuter) return CLASS_E_NOAGGREGATION;
        return CreateFor(rguid, 1, reinterpret_cast<void **>(out));
    }
};

// A variable is on only when it parses to a nonzero integer; empty or non-numeric text counts as
// off.
bool EnvSwitch(const char *name) {
    const char *v = std::getenv(name);
    return v && std::atoi(v) != 0;
}

// The general switch hides both classes, while the version 7 switch hides only this one.
bool DirectInput7Available(void) {
    return !EnvSwitch("DERAV_PLATFORM_NO_DIRECTINPUT") && !EnvSwitch("DERAV_PLATFORM_NO_DIRECTINPUT7");
}
bool DirectInput8Available(void) {
    return !EnvSwitch("DERAV_PLATFORM_NO_DIRECTINPUT");
}

// ppv must not be null. The new object carries the caller's single reference.
HRESULT CreateDirectInput7(REFIID riid, void **ppv) {
    if (riid != IID_IDirectInput7W) return E_NOINTERFACE;
    *ppv = static_cast<IDirectInput7W *>(new DirectInput7());
    return S_OK;
}
HRESULT CreateDirectInput8(REFIID riid, void **ppv) {
    if (riid != IID_IDirectInput8W) return E_NOINTERFACE;
    *ppv = static_cast<IDirectInput8W *>(new DirectInput8());
    return S_OK;
}

} // namespace

// The same serial always gives the same GUID. A GUID from EnumDevices therefore finds its slot
// again in DInput_CreateDevice.
GUID DInput_PadGuid(uint32_t serial) {
    // A fixed family with the slot serial in the first field.
    return GUID{serial, 0xD7A5, 0x11F0, {0x80, 0x00, 0x44, 0x45, 0x52, 0x41, 0x56, 0x4A}};
}

// Returns false for an empty slot. The product GUID's first field holds the product id above the
// vendor id.
bool DInput_DescribePad(int slotIndex, DIDEVICEINSTANCEW *out) {
    PAD_SLOT *slot = Pads_Slot(slotIndex);
    if (!slot) return false;
    std::memset(out, 0, sizeof(*out));
    out->dwSize = sizeof(*out);
    out->guidInstance = DInput_PadGuid(slot->Serial);
    out->guidProduct =
        GUID{(uint32_t)SDL_JoystickGetProduct(slot->Joystick) << 16 | SDL_JoystickGetVendor(slot->Joystick),
             0x0000,
             0x0000,
             {0x00, 0x00, 0x50, 0x49, 0x44, 0x56, 0x49, 0x44}};
    out->dwDevType = DIDEVTYPE_JOYSTICK;
    const char *name = SDL_JoystickName(slot->Joystick);
    std::u16string product = Utf_ToUtf16(name ? name : "");
    // A pad that XInput serves shows under the name the platform gives such
    // pads, so that a program can skip its second view.
    CopyName(out->tszInstanceName, slot->Controller ? std::u16string(kXInputInstanceName) : product);
    CopyName(out->tszProductName, slot->Controller ? std::u16string(kXInputInstanceName) : product);
    // HID generic desktop page, with usage 5 for Controller slots and 4 for the others.
    out->wUsagePage = 1;
    out->wUsage = slot->Controller ? 5 : 4;
    return true;
}

// The availability callbacks let environment switches hide each class.
extern const PLATFORM_CLASS g_DirectInputClass = {&CLSID_DirectInput, CreateDirectInput7,
                                                  DirectInput7Available};
extern const PLATFORM_CLASS g_DirectInput8Class = {&CLSID_DirectInput8, CreateDirectInput8,
                                                   DirectInput8Available};
