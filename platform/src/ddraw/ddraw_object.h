// The DirectDraw class registered with the COM stand-in.
#pragma once

#include "win/windef.h"

HRESULT DDraw_CreateObject(REFIID riid, void **out);
