// Floating-point text. The text is built as single-byte characters in a work
// area of 1024 characters, then written in the output format. The digits are
// those of the exact binary value, rounded once at the last printed place with
// an exact half rounding to even, as the C library rounds, so every %.17g text
// reads back to its double and a carry (DBL_MAX rounded up) simply lengthens
// the text or raises the exponent.
#include "text/floattext.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

constexpr int kWorkSize = 1024;

struct FLOAT_TEXT {
    char Text[kWorkSize];
    int Length = 0;
    void Add(char c) {
        if (Length < kWorkSize) Text[Length++] = c;
    }
    void Add(const char *s) {
        while (*s)
            Add(*s++);
    }
};

// The exact decimal value of a finite double x >= 0: x = m * 2^e is m * 5^-e / 10^-e for e < 0, so the
// digits are those of the integer m * 5^-e (or m * 2^e) with the point set back. Digits[0] is the most
// significant, trailing zeros are dropped, and the value is 0.Digits * 10^Point (Point is 1 for 0).
// The largest case, the smallest subnormal, has 751 digits.
struct DECIMAL {
    char Digits[800];
    int Count = 0;
    int Point = 1;
    int At(int i) const { return i >= 0 && i < Count ? Digits[i] - '0' : 0; }
};

void Float_Decimal(double x, DECIMAL &d) {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    int biased = (int)((bits >> 52) & 0x7FF);
    uint64_t m = bits & ((1ull << 52) - 1);
    int e;
    if (biased == 0) {
        e = -1074;
    } else {
        m |= 1ull << 52;
        e = biased - 1075;
    }
    d.Count = 0;
    d.Point = 1;
    if (m == 0) return;
    // The integer in limbs of nine decimal digits, least significant first.
    uint32_t limb[100];
    int limbs = 0;
    for (uint64_t v = m; v; v /= 1000000000)
        limb[limbs++] = (uint32_t)(v % 1000000000);
    auto multiply = [&](uint32_t factor) {
        uint64_t carry = 0;
        for (int i = 0; i < limbs; i++) {
            uint64_t t = (uint64_t)limb[i] * factor + carry;
            limb[i] = (uint32_t)(t % 1000000000);
            carry = t / 1000000000;
        }
        while (carry) {
            limb[limbs++] = (uint32_t)(carry % 1000000000);
            carry /= 1000000000;
        }
    };
    int shift = 0; // decimal places to set the point back by
    if (e >= 0) {
        for (int left = e; left > 0; left -= 29)
            multiply(1u << (left < 29 ? left : 29));
    } else {
        shift = -e;
        for (int left = -e; left > 0; left -= 13) {
            uint32_t f = 1;
            for (int k = 0; k < (left < 13 ? left : 13); k++)
                f *= 5;
            multiply(f);
        }
    }
    char text[9 * 100 + 1];
    int n = 0;
    for (int i = limbs - 1; i >= 0; i--) {
        char group[10];
        int g = 0;
        for (uint32_t v = limb[i]; g < 9 && (v || i != limbs - 1); v /= 10)
            group[g++] = (char)('0' + v % 10);
        if (i != limbs - 1)
            while (g < 9)
                group[g++] = '0';
        while (g > 0)
            text[n++] = group[--g];
    }
    while (n > 0 && text[n - 1] == '0') {
        n--;
        shift--;
    }
    // n significant digits, shift of them (when positive) behind the point.
    std::memcpy(d.Digits, text, (size_t)n);
    d.Count = n;
    d.Point = n - shift;
}

// The first keep digits of d, rounded to nearest: up when what is cut off is more than half a unit of the
// last kept place, and at exactly half only when the last kept digit is odd (nothing kept counts as even).
// A carry past the first digit adds a digit in front. keep may be 0 or negative (everything is cut off).
DECIMAL Float_Round(const DECIMAL &d, int keep) {
    DECIMAL r;
    r.Point = d.Point;
    if (keep >= d.Count) {
        r = d;
        return r;
    }
    bool up = false;
    if (keep >= 0) {
        int next = d.At(keep);
        const bool odd = keep > 0 && d.At(keep - 1) % 2 == 1;
        up = next > 5 || (next == 5 && (d.Count > keep + 1 || odd));
    }
    if (keep < 0) keep = 0;
    std::memcpy(r.Digits, d.Digits, (size_t)keep);
    r.Count = keep;
    if (up) {
        int i = keep - 1;
        while (i >= 0 && r.Digits[i] == '9')
            r.Digits[i--] = '0';
        if (i >= 0) {
            r.Digits[i]++;
        } else {
            // All nines (or nothing kept): the value becomes 1 at the next place up.
            std::memmove(r.Digits + 1, r.Digits, (size_t)keep);
            r.Digits[0] = '1';
            r.Count = keep + 1;
            r.Point = d.Point + 1;
        }
    }
    while (r.Count > 0 && r.Digits[r.Count - 1] == '0')
        r.Count--;
    if (r.Count == 0) r.Point = 1;
    return r;
}

// Fixed notation of x >= 0 with p fraction digits.
void Float_Fixed(const DECIMAL &exact, int p, bool alternate, FLOAT_TEXT &out) {
    DECIMAL r = Float_Round(exact, exact.Point + p);
    if (r.Point <= 0) {
        out.Add('0');
    } else {
        for (int i = 0; i < r.Point; i++)
            out.Add((char)('0' + r.At(i)));
    }
    if (p > 0 || alternate) {
        out.Add('.');
        for (int k = 0; k < p; k++)
            out.Add((char)('0' + r.At(r.Point + k)));
    }
}

// Exponential digits of x >= 0: the first digit, p more, and the exponent.
struct FLOAT_EXP {
    int First;
    char Digits[FLOATTEXT_MAX_PRECISION];
    int Exponent;
};

void Float_ExpDigits(const DECIMAL &exact, int p, FLOAT_EXP &r) {
    DECIMAL rounded = Float_Round(exact, p + 1);
    r.First = rounded.At(0);
    for (int k = 0; k < p; k++)
        r.Digits[k] = (char)('0' + rounded.At(k + 1));
    r.Exponent = rounded.Count == 0 ? 0 : rounded.Point - 1;
}

void Float_AddExponent(FLOAT_TEXT &out, char letter, int exponent) {
    out.Add(letter);
    out.Add(exponent < 0 ? '-' : '+');
    int e = exponent < 0 ? -exponent : exponent;
    out.Add((char)('0' + e / 100 % 10));
    out.Add((char)('0' + e / 10 % 10));
    out.Add((char)('0' + e % 10));
}

void Float_Exponential(const DECIMAL &exact, int p, bool alternate, char letter, FLOAT_TEXT &out) {
    FLOAT_EXP r;
    Float_ExpDigits(exact, p, r);
    out.Add((char)('0' + r.First));
    if (p > 0 || alternate) out.Add('.');
    for (int k = 0; k < p; k++)
        out.Add(r.Digits[k]);
    Float_AddExponent(out, letter, r.Exponent);
}

void Float_General(const DECIMAL &exact, int precision, bool alternate, char letter, FLOAT_TEXT &out) {
    int P = precision < 0 ? 6 : precision == 0 ? 1 : precision;
    FLOAT_EXP r;
    Float_ExpDigits(exact, P - 1, r);
    int lastNonZero = -1;
    for (int k = 0; k < P - 1; k++)
        if (r.Digits[k] != '0') lastNonZero = k;
    if (r.Exponent >= -4 && r.Exponent < P) {
        int fracDigits = alternate ? P - 1 - r.Exponent : lastNonZero + 1 - r.Exponent;
        if (fracDigits < 0) fracDigits = 0;
        if (fracDigits > FLOATTEXT_MAX_PRECISION) fracDigits = FLOATTEXT_MAX_PRECISION;
        Float_Fixed(exact, fracDigits, alternate, out);
        return;
    }
    out.Add((char)('0' + r.First));
    int shown = alternate ? P - 1 : lastNonZero + 1;
    if (alternate || lastNonZero >= 0) out.Add('.');
    for (int k = 0; k < shown; k++)
        out.Add(r.Digits[k]);
    Float_AddExponent(out, letter, r.Exponent);
}

// Hexadecimal: the 53-bit significand is exact in 13 hexadecimal digits after the first, so only a
// precision below 13 rounds; a carry out of the first digit moves to the next binary exponent.
void Float_Hex(double x, int p, bool alternate, bool upper, FLOAT_TEXT &out) {
    static const char lowerDigits[] = "0123456789abcdef", upperDigits[] = "0123456789ABCDEF";
    const char *digits = upper ? upperDigits : lowerDigits;
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    int biased = (int)((bits >> 52) & 0x7FF);
    uint64_t frac = bits & ((1ull << 52) - 1);
    int first = 0, exponent = 0;
    if (biased != 0) {
        first = 1;
        exponent = biased - 1023;
    } else if (frac != 0) {
        // Subnormal: shift until the leading one stands in front of the point.
        first = 1;
        exponent = -1022;
        while (!(frac & (1ull << 52))) {
            frac <<= 1;
            exponent--;
        }
        frac &= (1ull << 52) - 1;
    }
    if (p < 13) {
        int cut = 52 - 4 * p;
        uint64_t kept = frac >> cut, rest = frac & ((1ull << cut) - 1), half = 1ull << (cut - 1);
        // An exact half goes to the even digit; at precision 0 the kept digit is the first one.
        const bool odd = p == 0 ? (first & 1) != 0 : (kept & 1) != 0;
        if (rest > half || (rest == half && odd)) kept++;
        if (kept >> (4 * p)) {
            kept = 0;
            exponent++; // 2.000... is 1.000... at the next exponent
        }
        frac = kept << cut;
    }
    out.Add("0x");
    out.Add(digits[first]);
    if (p > 0 || alternate) out.Add('.');
    for (int k = 0; k < p; k++)
        out.Add(k < 13 ? digits[(frac >> (48 - 4 * k)) & 15] : '0');
    out.Add(upper ? 'P' : 'p');
    out.Add(exponent < 0 ? '-' : '+');
    char num[8];
    int n = 0, e = exponent < 0 ? -exponent : exponent;
    do {
        num[n++] = (char)('0' + e % 10);
        e /= 10;
    } while (e);
    while (n > 0)
        out.Add(num[--n]);
}

// The text of NaN or an infinity for a precision of 0 to 5 and above.
const char *Float_SpecialText(bool isNaN, int p, bool alternate) {
    static const char *nanText[] = {"1", "1.$", "1.#R", "1.#QO", "1.#QNB", "1.#QNAN"};
    static const char *infText[] = {"1", "1.$", "1.#J", "1.#IO", "1.#INF", "1.#INF"};
    if (p <= 0) return alternate ? "1." : "1";
    if (p > 5) p = 5;
    return isNaN ? nanText[p] : infText[p];
}

void Float_Special(bool isNaN, int letter, int precision, bool alternate, FLOAT_TEXT &out) {
    int p = precision < 0 ? 6 : precision;
    if (letter == 'g' || letter == 'G') {
        out.Add(Float_SpecialText(isNaN, precision > 0 ? precision - 1 : precision == 0 ? 0 : 5, alternate));
        return;
    }
    bool hex = letter == 'a' || letter == 'A';
    if (hex) out.Add("0x");
    int start = out.Length;
    out.Add(Float_SpecialText(isNaN, p, alternate));
    // Zeros fill the text to p + 2 characters; a precision of 0 adds none.
    if (p > 0)
        while (out.Length - start < p + 2 && out.Length < kWorkSize)
            out.Add('0');
    if (letter == 'e' || letter == 'E') {
        out.Add((char)letter);
        out.Add("+000");
    } else if (hex) {
        out.Add(letter == 'A' ? 'P' : 'p');
        out.Add("+0");
    }
}

} // namespace

int CharCode_FormatFloat(double value, int letter, int alternate, int zeroPad, int left, int plus, int space,
                         int width, int precision, void *output, int room, CHAR_CODE_FORMAT format) {
    int t = CharCode_PutCharCode(0, format, nullptr, room);
    if (t == 0) return 0;
    if (precision > FLOATTEXT_MAX_PRECISION) precision = FLOATTEXT_MAX_PRECISION;

    FLOAT_TEXT text;
    bool negative = false;
    if (std::isnan(value)) {
        Float_Special(true, letter, precision, alternate != 0, text);
    } else if (std::isinf(value)) {
        negative = value < 0;
        Float_Special(false, letter, precision, alternate != 0, text);
    } else {
        negative = value < 0;
        double x = std::fabs(value);
        int p = precision < 0 ? 6 : precision;
        DECIMAL exact;
        if (letter != 'a' && letter != 'A') Float_Decimal(x, exact);
        switch (letter) {
        case 'f':
            Float_Fixed(exact, p, alternate != 0, text);
            break;
        case 'e':
        case 'E':
            Float_Exponential(exact, p, alternate != 0, (char)letter, text);
            break;
        case 'g':
        case 'G':
            Float_General(exact, precision, alternate != 0, letter == 'G' ? 'E' : 'e', text);
            break;
        case 'a':
        case 'A':
            Float_Hex(x, p, alternate != 0, letter == 'A', text);
            break;
        default:
            return 0;
        }
    }

    char sign = negative ? '-' : plus ? '+' : space ? ' ' : 0;
    int pad = width - text.Length - (sign ? 1 : 0);
    if (pad < 0) pad = 0;

    uint8_t *out = (uint8_t *)output;
    int l = 0;
    auto put = [&](char c) {
        int n = CharCode_PutCharCode((uint8_t)c, format, nullptr, room - l);
        if (n == 0 || room - l < n + t) return false;
        CharCode_PutCharCode((uint8_t)c, format, out + l, room - l);
        l += n;
        return true;
    };
    auto putRun = [&](char c, int count) {
        for (int i = 0; i < count; i++)
            if (!put(c)) return false;
        return true;
    };
    auto putText = [&]() {
        for (int i = 0; i < text.Length; i++)
            if (!put(text.Text[i])) return false;
        return true;
    };
    if (left) {
        if ((!sign || put(sign)) && putText()) putRun(' ', pad);
    } else if (zeroPad) {
        if ((!sign || put(sign)) && putRun('0', pad)) putText();
    } else {
        if (putRun(' ', pad) && (!sign || put(sign))) putText();
    }
    return l;
}
