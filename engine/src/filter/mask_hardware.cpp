// The mask's device work, dispatched by the drawing path: the Direct3D 11
// bodies for kind 2; every other kind (the software path, and Direct3D 9,
// whose mask bodies are not built yet) does nothing and answers 0.
#include "filter/mask.h"

#include "d3d11/d3d11_mask.h"
#include "graphics/graphics.h"

namespace {
constexpr int kD3D11 = 2;
inline bool IsD3D11() {
    return GraphicsApiKind == kD3D11;
}
} // namespace

int Mask_Hardware_StartResize(void) {
    return IsD3D11() ? Mask_D3D11_StartResize() : 0;
}
int Mask_Hardware_CreateScreenSurfaces(int width, int height) {
    return IsD3D11() ? Mask_D3D11_CreateScreenSurfaces(width, height) : 0;
}
int Mask_Hardware_FinishResize(int oldWidth, int oldHeight) {
    return IsD3D11() ? Mask_D3D11_FinishResize(oldWidth, oldHeight) : 0;
}
int Mask_Hardware_BeginDrawArea(const RECT *rect) {
    return IsD3D11() ? Mask_D3D11_BeginDrawArea(rect) : 0;
}
int Mask_Hardware_EndDrawArea(const RECT *rect) {
    return IsD3D11() ? Mask_D3D11_EndDrawArea(rect) : 0;
}
int Mask_Hardware_ReleaseScreenSurfaces(void) {
    return IsD3D11() ? Mask_D3D11_ReleaseScreenSurfaces() : 0;
}
int Mask_Hardware_ApplyUseFlag(void) {
    return IsD3D11() ? Mask_D3D11_ApplyUseFlag() : 0;
}
int Mask_Hardware_UpdateMaskImage(const RECT *rect) {
    return IsD3D11() ? Mask_D3D11_UpdateMaskImageTexture(rect) : 0;
}
