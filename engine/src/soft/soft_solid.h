// Solid-colour drawing shared by the box fill, lines, circles and the flat
// triangle: the colour is prepared once, then each primitive walks its pixels
// through the same rule as an opaque source pixel without blend image.
#pragma once

#include "soft/soft_pixel.h"

struct SoftSolid {
    SoftRule Rule;
    SoftTexel Texel;
    bool Is16;
};

enum SoftBrightRule { SOFT_BRIGHT_SHIFT, SOFT_BRIGHT_TABLE };

// Prepares colour for dest (format 0 or 1). Returns false when nothing is to
// be drawn: another format, or a blend mode or parameter that draws nothing.
bool Soft_SetupSolid(SoftSolid *solid, const MEMIMG *dest, uint32_t color, SoftBrightRule brightRule);

// Calls fn(format, rule) with both as compile-time constants.
template <class Fn> inline void Soft_DispatchSolid(const SoftSolid &solid, Fn &&fn) {
    Soft_Dispatch(solid.Is16, false, solid.Rule.Rule, false,
                  [&](auto f, auto, auto rule, auto) { fn(f, rule); });
}

// n pixels from p, stepping by step bytes.
template <class F, int RULE>
inline void Soft_SolidRun(uint8_t *p, int n, ptrdiff_t step, const SoftSolid &s) {
    if (RULE == SOFT_RULE_COPY) {
        for (int i = 0; i < n; i++, p += step)
            F::Store(p, s.Texel.Raw);
        return;
    }
    for (int i = 0; i < n; i++, p += step)
        Soft_Apply<F, RULE, false>(p, s.Texel, 0, false, s.Rule);
}
