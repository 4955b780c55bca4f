// Box fill: one colour over a rectangle, clipped to the draw area.
#include "core/matrix.h"
#include "soft/soft.h"
#include "soft/soft_solid.h"

// Fills the rectangle with one colour under the draw settings; a null rect means the whole image,
// and the result is always 0, whether or not anything was drawn.
int MemImg_FillBox(MEMIMG *dest, const RECT *rect, uint32_t color) {
    if (!Soft_ImageUsable(dest)) return 0;
    MEMIMG_BASE *base = dest->Base;
    if (base->PaletteFlag || base->AlphaFlag) return 0;
    RECT box;
    if (!rect) {
        box = {0, 0, dest->Width, dest->Height};
    } else {
        // Corners may come in either order and are sorted first, so left 10, top 8, right 2,
        // bottom 5 fills columns 2 to 9 and rows 5 to 7.
        box.left = rect->left < rect->right ? rect->left : rect->right;
        box.right = rect->left < rect->right ? rect->right : rect->left;
        box.top = rect->top < rect->bottom ? rect->top : rect->bottom;
        box.bottom = rect->top < rect->bottom ? rect->bottom : rect->top;
    }
    RECT area = Soft_ClipArea(dest);
    ClipRectByRect(&box, &area);
    int w = box.right - box.left, h = box.bottom - box.top;
    if (w <= 0 || h <= 0) return 0;
    SoftSolid solid;
    // When the setup refuses the colour or the mode, the call returns before anything is touched,
    // so the run table stays valid.
    if (!Soft_SetupSolid(&solid, dest, color, SOFT_BRIGHT_SHIFT)) return 0;
    // The pixels are about to change, so the run table no longer describes them.
    base->RunTableValidFlag = 0;
    Soft_DispatchSolid(solid, [&](auto f, auto rule) {
        using F = decltype(f);
        uint8_t *row = dest->UseImage + (ptrdiff_t)box.top * base->Pitch + (ptrdiff_t)box.left * F::kBytes;
        for (int y = 0; y < h; y++, row += base->Pitch)
            Soft_SolidRun<F, decltype(rule)::value>(row, w, F::kBytes, solid);
    });
    return 0;
}
