#pragma once
// The stand-in's resource section. A Windows program carries its icons in its
// own image, where LoadIconW finds them by module and id; a program here hands
// them over at start instead, as the bytes of an icon file (.ico), before it
// asks for them.
#include "win/windef.h"

#include <cstddef>

// Registers the icon file's best 32 x 32 picture as icon resource id of the
// module (GetModuleHandleW(nullptr) for the program itself). The bytes are
// copied. FALSE, with ERROR_INVALID_DATA, when the file is damaged or holds no
// picture in a form the stand-in reads (uncompressed 32-bit entries); a later
// registration of the same id replaces the earlier one for later loads.
BOOL Platform_AddIconResource(HMODULE module, WORD id, const void *icoFile, size_t size);
