// The mask's device work, dispatched by the drawing path: the Direct3D 9
// bodies for kind 1, the Direct3D 11 bodies for kind 2; every other kind (the
// software path) does nothing and answers 0.
#include "filter/mask.h"

#include "core/matrix.h"
#include "d3d11/d3d11_mask.h"
#include "d3d9/d3d9_mask.h"
#include "graphics/graphics.h"
#include "graphics/graphics_hardware.h"

namespace {
constexpr int kD3D9 = 1;
constexpr int kD3D11 = 2;
} // namespace

#define MASK_DISPATCH(d3d9, d3d11)                                                                           \
    return GraphicsApiKind == kD3D9 ? (d3d9) : GraphicsApiKind == kD3D11 ? (d3d11) : 0

int Mask_Hardware_StartResize(void) {
    MASK_DISPATCH(Mask_D3D9_StartResize(), Mask_D3D11_StartResize());
}
int Mask_Hardware_CreateScreenSurfaces(int width, int height) {
    MASK_DISPATCH(Mask_D3D9_CreateScreenSurfaces(width, height),
                  Mask_D3D11_CreateScreenSurfaces(width, height));
}
int Mask_Hardware_FinishResize(int oldWidth, int oldHeight) {
    MASK_DISPATCH(Mask_D3D9_FinishResize(oldWidth, oldHeight), Mask_D3D11_FinishResize(oldWidth, oldHeight));
}
int Mask_Hardware_BeginDrawArea(const RECT *rect) {
    MASK_DISPATCH(Mask_D3D9_BeginDrawArea(rect), Mask_D3D11_BeginDrawArea(rect));
}
int Mask_Hardware_EndDrawArea(const RECT *rect) {
    MASK_DISPATCH(Mask_D3D9_EndDrawArea(rect), Mask_D3D11_EndDrawArea(rect));
}
int Mask_Hardware_ReleaseScreenSurfaces(void) {
    MASK_DISPATCH(Mask_D3D9_ReleaseScreenSurfaces(), Mask_D3D11_ReleaseScreenSurfaces());
}
int Mask_Hardware_ApplyUseFlag(void) {
    MASK_DISPATCH(Mask_D3D9_ApplyUseFlag(), Mask_D3D11_ApplyUseFlag());
}
int Mask_Hardware_UpdateMaskImage(const RECT *rect) {
    // Clipped to the mask screen, not the draw area: values written while a
    // smaller target is drawn to must still reach the device's copy. A pending
    // batch may still sample the old values.
    RECT r = *rect;
    const RECT all = {0, 0, MASK.ScreenWidth, MASK.ScreenHeight};
    ClipRectByRect(&r, &all);
    if (r.left >= r.right || r.top >= r.bottom) return 0;
    Graphics_Hardware_FlushVertexBatch(0);
    MASK_DISPATCH(Mask_D3D9_UpdateMaskImageTexture(&r), Mask_D3D11_UpdateMaskImageTexture(&r));
}
