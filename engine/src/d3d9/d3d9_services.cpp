#include "d3d9/d3d9.h"

void *Graphics_D3D9_DirectDraw_GetObject(void) {
    return nullptr;
}
