// Placeholders for the Direct3D 11 operations until the back end lands: its
// start-up fails, so the dispatch never reaches the others. The back end
// deletes this file when it defines them.
#include "graphics/graphics_hardware.h"

int Graphics_D3D11_CopyDrawScreenToGraph(GRAPH_HANDLE_DATA *, GRAPH_HANDLE_DATA *, int, int, int, int, int,
                                         int, int, int) {
    return -1;
}
int Graphics_D3D11_SetRenderTarget(int, int, int) {
    return -1;
}
int Graphics_D3D11_SetupDepthStencil(void) {
    return -1;
}
int Graphics_D3D11_SetTextureFilterMode(int) {
    return -1;
}
int Graphics_D3D11_SetFogEnable(int) {
    return -1;
}
int Graphics_D3D11_SetFogMode(int) {
    return -1;
}
int Graphics_D3D11_SetFogColor(unsigned) {
    return -1;
}
int Graphics_D3D11_SetFogStartEnd(float, float) {
    return -1;
}
int Graphics_D3D11_ApplyFogEnable(void) {
    return -1;
}
int Graphics_D3D11_SetTextureTransform(int, const MATRIX *) {
    return -1;
}

// The front end's full-screen display-mode change is still to come; until then
// window mode is all there is. Weak, so the front end's own definition wins.
__attribute__((weak)) int Graphics_Screen_SetDisplayMode(void) {
    return -1;
}
