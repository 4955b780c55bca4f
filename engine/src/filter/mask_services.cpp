#include "filter/mask.h"

namespace {
int g_maskInitialized = 0;
int g_maskUseRequest = 0;
} // namespace

int Mask_Initialize(void) {
    g_maskInitialized = 1;
    return 0;
}

int Mask_Terminate(void) {
    g_maskInitialized = 0;
    return 0;
}

int Mask_GetUseFlag(void) {
    return g_maskUseRequest;
}

int Mask_SetUseFlag(int use) {
    // No mask screen is ever made here, so the request cannot take effect.
    if (!g_maskInitialized) return -1;
    (void)use;
    return -1;
}
