// Turns the run-time choice of format, source kind, rule and blend image
// into compile-time constants, so that every combination has its own loop.
#pragma once

#include <type_traits>

// An int carried as a type, so a generic lambda can read it back as a constant through
// decltype(rule)::value.
template <int N> using SoftInt = std::integral_constant<int, N>;

template <class Fn, class F, class PAL, class BLEND>
inline void Soft_DispatchRule(int rule, Fn &&fn, F f, PAL pal, BLEND blend) {
    // Each case builds fn for one rule; a rule number not listed here calls nothing, so the draw
    // leaves the destination unchanged.
    switch (rule) {
    case SOFT_RULE_COPY:
        fn(f, pal, SoftInt<SOFT_RULE_COPY>(), blend);
        break;
    case SOFT_RULE_MIX:
        fn(f, pal, SoftInt<SOFT_RULE_MIX>(), blend);
        break;
    case SOFT_RULE_ADD:
        fn(f, pal, SoftInt<SOFT_RULE_ADD>(), blend);
        break;
    case SOFT_RULE_SUB:
        fn(f, pal, SoftInt<SOFT_RULE_SUB>(), blend);
        break;
    case SOFT_RULE_MUL:
        fn(f, pal, SoftInt<SOFT_RULE_MUL>(), blend);
        break;
    case SOFT_RULE_INVMIX:
        fn(f, pal, SoftInt<SOFT_RULE_INVMIX>(), blend);
        break;
    case SOFT_RULE_MULMIX:
        fn(f, pal, SoftInt<SOFT_RULE_MULMIX>(), blend);
        break;
    case SOFT_RULE_HALF:
        fn(f, pal, SoftInt<SOFT_RULE_HALF>(), blend);
        break;
    case SOFT_RULE_LERP63:
        fn(f, pal, SoftInt<SOFT_RULE_LERP63>(), blend);
        break;
    case SOFT_RULE_ADDSAT:
        fn(f, pal, SoftInt<SOFT_RULE_ADDSAT>(), blend);
        break;
    case SOFT_RULE_SUBSAT:
        fn(f, pal, SoftInt<SOFT_RULE_SUBSAT>(), blend);
        break;
    default:
        break;
    }
}

// Three nested run-time choices become types: the format as SoftFmt16 or SoftFmt32, palette and
// blend as true_type or false_type, and the rule as SoftInt, and fn runs at most once. For
// example, is16 true, palette false, rule SOFT_RULE_ADD and blend true call fn(SoftFmt16,
// false_type, SoftInt<2>, true_type).
template <class Fn> inline void Soft_Dispatch(bool is16, bool palette, int rule, bool blend, Fn &&fn) {
    // The innermost choice is declared first because each lambda must exist before the one that
    // calls it.
    auto withBlend = [&](auto f, auto pal) {
        if (blend)
            Soft_DispatchRule(rule, fn, f, pal, std::true_type());
        else
            Soft_DispatchRule(rule, fn, f, pal, std::false_type());
    };
    auto withPal = [&](auto f) {
        if (palette)
            withBlend(f, std::true_type());
        else
            withBlend(f, std::false_type());
    };
    if (is16)
        withPal(SoftFmt16());
    else
        withPal(SoftFmt32());
}
