// The creator of the filter graph manager, registered with CoCreateInstance.
#pragma once

#include "win/windef.h"

HRESULT FilterGraph_CreateInstance(REFIID riid, void **out);
// False when DERAV_PLATFORM_NO_DSHOW=1 takes DirectShow away.
bool FilterGraph_IsAvailable(void);
