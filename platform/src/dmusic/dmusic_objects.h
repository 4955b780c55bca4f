// Creators of the DirectMusic classes, registered with CoCreateInstance.
#pragma once

#include "win/windef.h"

HRESULT DirectMusicLoader_CreateInstance(REFIID riid, void **out);
HRESULT DirectMusicPerformance_CreateInstance(REFIID riid, void **out);
HRESULT DirectMusic_CreateInstance(REFIID riid, void **out);
