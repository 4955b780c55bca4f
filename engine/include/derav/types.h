// Records and values shared by the engine's public functions.
#pragma once

#include <cstdint>

// Text is UTF-16 everywhere in the engine's interface.
typedef char16_t DR_WCHAR;
