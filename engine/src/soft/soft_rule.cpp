// Per-call set-up shared by every software drawing routine: the rule chosen
// from the draw settings, the source's pixel access, the area that may be
// written, and the two ways of applying the bright colour to a solid colour.
#include "core/matrix.h"
#include "soft/soft.h"
#include "soft/soft_pixel.h"

// Holds the shared software state and a 1024-byte palette work buffer, and turns the global draw
// settings into a SoftRule. Soft_SetupRule checks and clamps the mode and parameter, prepares the
// blend tables before reading rows from them, and sets flags by routine and source. The remaining
// helpers describe a source's pixel access, limit the draw area to the image, test images before
// use, and scale a solid colour by DrawBright either by multiply-and-shift or through the multiply
// table.
SOFT_STATE SOFT = {1};
uint8_t MemImg_PaletteWork[1024];

bool Soft_SetupRule(SoftRule *rule, SoftRoutine routine, const MEMIMG *source, bool blend, int transFlag) {
    const MEMIMG_DRAW_STATE &st = MEMIMG_DRAW;
    *rule = SoftRule();
    int mode = st.BlendMode;
    // The unsigned cast also rejects negative modes, so only 0 to 4 and 10 to 11 pass.
    if ((unsigned)mode > 11 || (mode >= 5 && mode <= 9)) return false;
    // Clamped into 0..255, so 300 becomes 255 and -4 becomes 0.
    int p = st.BlendParam < 0 ? 0 : st.BlendParam > 255 ? 255 : st.BlendParam;
    bool palette = source && source->Base->PaletteFlag;
    switch (mode) {
    case 1:
        // Parameter 0 rejects the call; parameter 255 is drawn as mode 0.
        if (p == 0) return false;
        if (p == 255) mode = 0;
        break;
    case 2:
        if (p == 0) return false;
        break;
    case 3:
        // A palette source still runs at parameter 0 and rewrites its pixels.
        if (p == 0 && !palette) return false;
        break;
    default:
        break;
    }
    // Must run before the table rows below are taken.
    MemImg_SetupBlendTables();
    rule->Rule = mode;
    rule->Param = p;
    rule->ParamRow = MemImg_Mul255Table[p];
    rule->SignedRow = MemImg_ParamMulTable[p] + 255;
    // p >> 2 picks one of 64 rows, so 255 selects row 63.
    rule->Lerp = &MemImg_Lerp63Table[p >> 2][0][0];
    bool image = routine != SOFT_ROUTINE_SOLID;
    rule->HasBright = image && !Soft_BrightIsNone(st.DrawBright);
    // One multiply row for each of DrawBright's low three bytes, lowest first.
    rule->Bright[0] = MemImg_Mul255Table[st.DrawBright & 0xFF];
    rule->Bright[1] = MemImg_Mul255Table[(st.DrawBright >> 8) & 0xFF];
    rule->Bright[2] = MemImg_Mul255Table[(st.DrawBright >> 16) & 0xFF];
    rule->HasBlend = image && blend;
    rule->HasAlpha = image && source && !palette && source->Base->AlphaFlag;
    rule->Trans = image && transFlag != 0;
    rule->TransColor = source ? source->Base->TransColor : 0;
    rule->AlphaZeroDraws = routine == SOFT_ROUTINE_TRIANGLE && (mode == 4 || mode == 10 || mode == 11);
    rule->FineGreen =
        (routine == SOFT_ROUTINE_SCALED || routine == SOFT_ROUTINE_TRIANGLE) && !rule->HasBright;
    rule->Mmx = SOFT.MmxFlag != 0;
    return true;
}

SoftSource Soft_SourceOf(const MEMIMG *source) {
    SoftSource s;
    const MEMIMG_BASE *b = source->Base;
    s.Palette = b->PaletteFlag ? (const uint8_t *)b->Palette : nullptr;
    s.Bytes = MemImg_BytesPerPixel(b);
    s.AlphaPixel = !b->PaletteFlag && b->AlphaFlag;
    return s;
}

// The result is empty when the draw area lies wholly outside the image.
RECT Soft_ClipArea(const MEMIMG *dest) {
    RECT area = MEMIMG_DRAW.DrawArea;
    RECT image = {0, 0, dest->Width, dest->Height};
    ClipRectByRect(&area, &image);
    return area;
}

// Zero width or height passes, so callers check sizes themselves.
bool Soft_ImageUsable(const MEMIMG *image) {
    return image && image->Signature == kMemImgSignature && image->Base && image->UseImage &&
           image->Width >= 0 && image->Height >= 0;
}

bool Soft_BlendImageCovers(const MEMIMG *blend, int width, int height) {
    return Soft_ImageUsable(blend) && blend->Width >= width && blend->Height >= height;
}

uint32_t Soft_BrightShift(uint32_t color, int is16) {
    uint32_t bright = MEMIMG_DRAW.DrawBright;
    if (Soft_BrightIsNone(bright)) return color;
    uint32_t bb = bright & 0xFF, bg = (bright >> 8) & 0xFF, br = (bright >> 16) & 0xFF;
    if (is16) {
        // Each 5-6-5 field is multiplied and shifted down by 8, so full bright 255 on red 31 gives
        // 31 * 255 >> 8 = 30.
        uint32_t r = ((color >> 11) & 0x1F) * br >> 8, g = ((color >> 5) & 0x3F) * bg >> 8,
                 b = (color & 0x1F) * bb >> 8;
        return (r << 11) | (g << 5) | b;
    }
    uint32_t b = (color & 0xFF) * bb >> 8, g = ((color >> 8) & 0xFF) * bg >> 8,
             r = ((color >> 16) & 0xFF) * br >> 8;
    return (color & 0xFF000000) | (r << 16) | (g << 8) | b;
}

// Unlike Soft_BrightShift, there is no check for a none bright, and each channel goes through its
// table row.
uint32_t Soft_BrightTable(uint32_t color, int is16) {
    uint32_t bright = MEMIMG_DRAW.DrawBright;
    const int32_t *tb = MemImg_Mul255Table[bright & 0xFF], *tg = MemImg_Mul255Table[(bright >> 8) & 0xFF],
                  *tr = MemImg_Mul255Table[(bright >> 16) & 0xFF];
    if (is16)
        return ((uint32_t)tr[(color >> 11) & 0x1F] << 11) | ((uint32_t)tg[(color >> 5) & 0x3F] << 5) |
               (uint32_t)tb[color & 0x1F];
    return (color & 0xFF000000) | ((uint32_t)tr[(color >> 16) & 0xFF] << 16) |
           ((uint32_t)tg[(color >> 8) & 0xFF] << 8) | (uint32_t)tb[color & 0xFF];
}
