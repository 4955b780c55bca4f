#include "d3d9/d3d9.h"

int Graphics_D3D9_Initialize(void) {
    // No Direct3D 9 back end exists yet.
    return -1;
}
