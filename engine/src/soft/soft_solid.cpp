/*
 * Prepares one fill colour for a format 0 or 1 destination: masked to 16 bits for format 0,
 * brightened by table or shift, then stored as an alpha-255 texel whose raw, key and split
 * channels the solid runs read.
 */
#include "soft/soft_solid.h"

bool Soft_SetupSolid(SoftSolid *solid, const MEMIMG *dest, uint32_t color, SoftBrightRule brightRule) {
    int format = dest->Base->Format;
    if (format != 0 && format != 1) return false;
    solid->Is16 = format == 0;
    if (solid->Is16) color &= 0xFFFF;
    if (brightRule == SOFT_BRIGHT_TABLE)
        color = Soft_BrightTable(color, solid->Is16);
    else
        color = Soft_BrightShift(color, solid->Is16);
    if (!Soft_SetupRule(&solid->Rule, SOFT_ROUTINE_SOLID, nullptr, false, 0)) return false;
    SoftTexel &t = solid->Texel;
    t.Raw = color;
    t.Key = color;
    t.A = 255;
    if (solid->Is16)
        SoftFmt16::Split(color, t.C);
    else
        SoftFmt32::Split(color, t.C);
    return true;
}
