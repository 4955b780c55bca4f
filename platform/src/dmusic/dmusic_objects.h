// Creators of the DirectMusic classes, registered with CoCreateInstance.
#pragma once

#include "win/windef.h"

HRESULT DirectMusicLoader_CreateInstance(REFIID riid, void **out);
HRESULT DirectMusicPerformance_CreateInstance(REFIID riid, void **out);
HRESULT DirectMusic_CreateInstance(REFIID riid, void **out);

// False under DERAV_PLATFORM_NO_DIRECTMUSIC=1: the three classes then answer
// as on a system without DirectMusic, so that a program's fallback runs.
bool DirectMusic_IsAvailable(void);
