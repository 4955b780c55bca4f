// Routines not yet drawn by the software renderer: they refuse every draw.
#include "soft/soft.h"

int MemImg_DrawCircle(MEMIMG *, int, int, int, uint32_t, int) {
    return 0;
}
int MemImg_DrawLine(MEMIMG *, int, int, int, int, uint32_t) {
    return 0;
}
int MemImg_DrawLineList(MEMIMG *, const MEMIMG_LINE *, int) {
    return 0;
}
int MemImg_DrawImageScaled(MEMIMG *, const MEMIMG *, const RECT *, int, const MEMIMG *) {
    return 0;
}
int MemImg_DrawTexturedTriangle(MEMIMG *, const MEMIMG *, const MEMIMG_TRIANGLE_VERTEX[3], int,
                                const MEMIMG *, uint32_t) {
    return 0;
}
int MemImg_DrawImageQuad(MEMIMG *, const MEMIMG *, const int[8], int, const MEMIMG *) {
    return 0;
}
int MemImg_DrawImageRotated(MEMIMG *, const MEMIMG *, int, int, float, float, int, int, const MEMIMG *) {
    return 0;
}
