// Fuzz target: an icon file handed to the platform's resource table, as a
// program does at start. Damaged files must be refused, never read out of
// bounds.
#include "common/resources.h"
#include "win/winbase.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Never loaded, so each registration replaces the last one's picture.
    Platform_AddIconResource(GetModuleHandleW(nullptr), 1, data, size);
    return 0;
}
