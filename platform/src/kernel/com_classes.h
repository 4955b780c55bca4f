// The COM classes that the stand-in implements, looked up by CoCreateInstance.
#pragma once

#include "win/windef.h"

#ifndef CLASS_E_NOAGGREGATION
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110)
#endif

struct PLATFORM_COM_CLASS {
    const CLSID *ClassId; // null ends the table
    HRESULT (*Create)(REFIID riid, void **out);
};

extern const PLATFORM_COM_CLASS g_PlatformComClasses[];
