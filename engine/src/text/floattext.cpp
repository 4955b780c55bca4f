// Floating-point text. The text is built as single-byte characters in a work
// area of 1024 characters, then written in the output format. The digits come
// from floating-point steps (fmod, truncation), not an exact decimal
// conversion, so the last digit can differ from the runtime library's.
#include "text/floattext.h"

#include <cmath>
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

inline int Float_Digit(double v) {
    return (int)std::trunc(v);
} // v is in [0, 16)

// Fixed notation of x >= 0 with p fraction digits.
void Float_Fixed(double x, int p, bool alternate, FLOAT_TEXT &out) {
    char intDigits[400];
    char fracDigits[FLOATTEXT_MAX_PRECISION];
    int intCount = 0;
    double frac = 0, unit = 1;
    auto run = [&](double v) {
        frac = std::fmod(v, 1.0);
        double whole = v - frac;
        intCount = 0;
        if (v < 1) {
            intDigits[intCount++] = '0';
        } else {
            do {
                int d = Float_Digit(std::fmod(whole, 10.0));
                intDigits[intCount++] = (char)('0' + d);
                whole = (whole - d) / 10;
            } while (whole >= 1 && intCount < (int)sizeof intDigits);
        }
        unit = 1;
        for (int k = 0; k < p; k++) {
            unit /= 10;
            frac *= 10;
            int d = Float_Digit(std::fmod(frac, 10.0));
            fracDigits[k] = (char)('0' + d);
            frac -= d;
        }
    };
    run(x);
    if (std::fmod(frac * 10, 10.0) > 5.0) run(x + unit);
    while (intCount > 0)
        out.Add(intDigits[--intCount]);
    if (p > 0 || alternate) {
        out.Add('.');
        for (int k = 0; k < p; k++)
            out.Add(fracDigits[k]);
    }
}

// Exponential digits of x >= 0: the first digit, p more, and the exponent.
struct FLOAT_EXP {
    int First;
    char Digits[FLOATTEXT_MAX_PRECISION];
    int Exponent;
};

void Float_ExpDigits(double x, int p, FLOAT_EXP &r) {
    double m = 0, scale = 1, frac = 0;
    auto run = [&](double v) {
        m = v;
        r.Exponent = 0;
        scale = 1;
        if (v != 0 && v < 1) {
            while (m < 1) {
                m *= 10;
                r.Exponent--;
                scale /= 10;
            }
        } else if (v >= 10) {
            while (m >= 10) {
                m /= 10;
                r.Exponent++;
                scale *= 10;
            }
        }
        frac = std::fmod(m, 1.0);
        for (int k = 0; k < p; k++) {
            scale /= 10;
            frac *= 10;
            int d = Float_Digit(std::fmod(frac, 10.0));
            r.Digits[k] = (char)('0' + d);
            frac -= d;
        }
        r.First = Float_Digit(m);
    };
    run(x);
    if (std::fmod(frac * 10, 10.0) > 5.0) run(x + scale);
}

void Float_AddExponent(FLOAT_TEXT &out, char letter, int exponent) {
    out.Add(letter);
    out.Add(exponent < 0 ? '-' : '+');
    int e = exponent < 0 ? -exponent : exponent;
    out.Add((char)('0' + e / 100 % 10));
    out.Add((char)('0' + e / 10 % 10));
    out.Add((char)('0' + e % 10));
}

void Float_Exponential(double x, int p, bool alternate, char letter, FLOAT_TEXT &out) {
    FLOAT_EXP r;
    Float_ExpDigits(x, p, r);
    out.Add((char)('0' + r.First));
    if (p > 0 || alternate) out.Add('.');
    for (int k = 0; k < p; k++)
        out.Add(r.Digits[k]);
    Float_AddExponent(out, letter, r.Exponent);
}

void Float_General(double x, int precision, bool alternate, char letter, FLOAT_TEXT &out) {
    int P = precision < 0 ? 6 : precision == 0 ? 1 : precision;
    FLOAT_EXP r;
    Float_ExpDigits(x, P - 1, r);
    int lastNonZero = -1;
    for (int k = 0; k < P - 1; k++)
        if (r.Digits[k] != '0') lastNonZero = k;
    if (r.Exponent >= -4 && r.Exponent < P) {
        int fracDigits = alternate ? P - 1 - r.Exponent : lastNonZero + 1 - r.Exponent;
        if (fracDigits < 0) fracDigits = 0;
        if (fracDigits > FLOATTEXT_MAX_PRECISION) fracDigits = FLOATTEXT_MAX_PRECISION;
        Float_Fixed(x, fracDigits, alternate, out);
        return;
    }
    out.Add((char)('0' + r.First));
    int shown = alternate ? P - 1 : lastNonZero + 1;
    if (alternate || lastNonZero >= 0) out.Add('.');
    for (int k = 0; k < shown; k++)
        out.Add(r.Digits[k]);
    Float_AddExponent(out, letter, r.Exponent);
}

void Float_Hex(double x, int p, bool alternate, bool upper, FLOAT_TEXT &out) {
    static const char lowerDigits[] = "0123456789abcdef", upperDigits[] = "0123456789ABCDEF";
    const char *digits = upper ? upperDigits : lowerDigits;
    char fracDigits[FLOATTEXT_MAX_PRECISION];
    double m = 0, scale = 1, frac = 0;
    int exponent = 0;
    auto run = [&](double v) {
        m = v;
        exponent = 0;
        scale = 1;
        if (v != 0 && v < 1) {
            while (m < 1) {
                m *= 2;
                exponent--;
                scale *= 0.5;
            }
        } else if (v >= 2) {
            while (m >= 2) {
                m *= 0.5;
                exponent++;
                scale *= 2;
            }
        }
        frac = std::fmod(m, 1.0);
        for (int k = 0; k < p; k++) {
            frac *= 16;
            scale *= 0.0625;
            int d = Float_Digit(std::fmod(frac, 16.0));
            fracDigits[k] = digits[d];
            frac -= d;
        }
    };
    run(x);
    if (std::fmod(frac * 16, 16.0) > 8.0) run(x + scale);
    out.Add("0x");
    out.Add(digits[Float_Digit(m)]);
    if (p > 0 || alternate) out.Add('.');
    for (int k = 0; k < p; k++)
        out.Add(fracDigits[k]);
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
        switch (letter) {
        case 'f':
            Float_Fixed(x, p, alternate != 0, text);
            break;
        case 'e':
        case 'E':
            Float_Exponential(x, p, alternate != 0, (char)letter, text);
            break;
        case 'g':
        case 'G':
            Float_General(x, precision, alternate != 0, letter == 'G' ? 'E' : 'e', text);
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
