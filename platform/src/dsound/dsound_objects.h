// The creator of the DirectSound class, registered with CoCreateInstance.
#pragma once

#include "win/windef.h"

HRESULT DirectSound_CreateInstance(REFIID riid, void **out);
