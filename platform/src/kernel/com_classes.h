// The COM classes that parts of the stand-in provide. CoCreateInstance looks
// a class up here; a class not listed answers REGDB_E_CLASSNOTREG.
#pragma once

#include "win/windef.h"

struct PLATFORM_CLASS {
    const GUID *Clsid;
    // Makes the object and hands out the asked interface; the COM result.
    HRESULT (*Create)(REFIID riid, void **ppv);
    // Null, or a check run at every creation: false answers as if the class
    // were not registered (environment switches).
    bool (*IsAvailable)(void);
};

// Null-terminated list of every class of the stand-in.
extern const PLATFORM_CLASS *const g_PlatformClasses[];
