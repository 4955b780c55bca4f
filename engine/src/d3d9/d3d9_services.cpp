#include "d3d9/d3d9.h"

int Graphics_D3D9_Initialize(void) {
    // No Direct3D 9 back end exists yet.
    return -1;
}

// The timing object of the software path until the DirectDraw stand-in
// arrives: creation succeeds so that the software path starts, and the
// vertical-blank wait returns at once.
int Graphics_DirectDraw_Create(void) {
    return 0;
}
int Graphics_DirectDraw_Release(void) {
    return 0;
}
int Graphics_DirectDraw_MeasureRefreshPeriod(void) {
    return 0;
}
int Graphics_DirectDraw_WaitVSync(void) {
    return 0;
}
void *Graphics_D3D9_DirectDraw_GetObject(void) {
    return nullptr;
}
