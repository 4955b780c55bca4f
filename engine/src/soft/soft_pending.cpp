// Routines not yet drawn by the software renderer: they refuse every draw.
#include "soft/soft.h"

int MemImg_DrawImageRotated(MEMIMG *, const MEMIMG *, int, int, float, float, int, int, const MEMIMG *) {
    return 0;
}
