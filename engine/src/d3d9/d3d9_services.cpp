#include "d3d9/d3d9.h"

void *Graphics_DirectDraw_GetObject(void) {
    return nullptr;
}
