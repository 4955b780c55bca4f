// "user32.dll" and "imm32.dll" as the engine loads them by name. The touch
// functions and UpdateLayeredWindow are absent, so callers take their
// fallbacks.
#include "kernel/modules.h"
#include "win/imm.h"
#include "win/winuser.h"

namespace {
// Through void* so that the entry points keep their own types without a
// function-type cast warning.
template <typename F> FARPROC Proc(F *function) {
    return reinterpret_cast<FARPROC>(reinterpret_cast<void *>(function));
}

const PLATFORM_PROC kUser32Procs[] = {
    {"WINNLSEnableIME", Proc(&WINNLSEnableIME)},
    {"CreateWindowExW", Proc(&CreateWindowExW)},
    {"EnumDisplayDevicesW", Proc(&EnumDisplayDevicesW)},
};
const PLATFORM_PROC kImm32Procs[] = {
    {"ImmGetContext", Proc(&ImmGetContext)},
    {"ImmReleaseContext", Proc(&ImmReleaseContext)},
    {"ImmGetOpenStatus", Proc(&ImmGetOpenStatus)},
    {"ImmGetConversionStatus", Proc(&ImmGetConversionStatus)},
    {"ImmNotifyIME", Proc(&ImmNotifyIME)},
    {"ImmSetOpenStatus", Proc(&ImmSetOpenStatus)},
    {"ImmGetCompositionStringW", Proc(&ImmGetCompositionStringW)},
    {"ImmSetCompositionStringW", Proc(&ImmSetCompositionStringW)},
    {"ImmGetCandidateListW", Proc(&ImmGetCandidateListW)},
};
} // namespace

extern const PLATFORM_MODULE g_User32Module = {
    "user32.dll", kUser32Procs, (int)(sizeof(kUser32Procs) / sizeof(kUser32Procs[0])), nullptr};
extern const PLATFORM_MODULE g_Imm32Module = {"imm32.dll", kImm32Procs,
                                              (int)(sizeof(kImm32Procs) / sizeof(kImm32Procs[0])), nullptr};
