// Records and values shared by the engine's public functions.
#pragma once

#include <cstdint>

// Text is UTF-16 everywhere in the engine's interface.
typedef char16_t DR_WCHAR;

// A local date and time, each field a plain number (month 1 to 12).
struct LOCAL_DATE_TIME {
    int32_t Year;
    int32_t Mon;
    int32_t Day;
    int32_t Hour;
    int32_t Min;
    int32_t Sec;
};
