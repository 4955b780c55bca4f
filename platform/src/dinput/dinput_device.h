// The objects behind the DirectInput interfaces: one device record shared by
// the version-7 and version-8 device objects and by the effects made on it.
#pragma once

#include "win/dinput.h"

#include <cstdint>
#include <memory>

enum DINPUT_KIND {
    DINPUT_KIND_MOUSE,
    DINPUT_KIND_KEYBOARD,
    DINPUT_KIND_JOYSTICK,
};

struct DINPUT_DEVICE {
    DINPUT_KIND Kind;
    uint32_t PadSerial; // joystick: the pad slot's serial
    DWORD DataSize;     // of the data format set; 0 before one is set
    bool Acquired;
    HANDLE Event;
    DWORD CooperativeLevel;
    LONG RangeMin[6], RangeMax[6];
    DWORD DeadZone[6]; // 0 to 10000 of each half axis
    DWORD BufferSize;
    DWORD Motor[2]; // effect output: 0 low frequency (constant force), 1 high frequency (sine)
};

// Makes a device object answering the version-7 or the version-8 interface.
HRESULT DInput_CreateDevice(REFGUID instance, int version8, void **out);
// Fills the instance information of pad slot index; false when it is empty.
bool DInput_DescribePad(int slotIndex, DIDEVICEINSTANCEW *out);
// The instance GUID under which a pad with this serial is enumerated.
GUID DInput_PadGuid(uint32_t serial);
