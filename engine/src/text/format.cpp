// The formatter: a walk over the format string turned into 32-bit codes, with
// every conversion written under one room rule: a character is written only
// when the terminator still fits after it.
#include "text/format.h"

#include "text/floattext.h"
#include "core/memory.h"
#include "text/string_functions.h"

#include <climits>
#include <cstdint>
#include <cstring>

namespace {

// Stack room for the format string as 32-bit codes. When the string plus 64 spare bytes needs
// more, a block from Memory_AllocZeroed is used instead. The spare zeroed codes let the directive
// parser peek one or two codes past the end, as in a trailing "%I64", and read zeros there.
constexpr size_t kWorkAreaBytes = 4096;
// Stack room for a %s argument converted to the output format; a longer conversion gets a heap
// block that is freed once the string is written.
constexpr int kConvertAreaBytes = 512;

// Output state shared by every writer. Length grows only by whole characters or units, and each
// write leaves Terminator bytes free, so the closing terminator always fits at Buffer + Length.
struct FMT_OUT {
    uint8_t *Buffer;
    // count times the unit size. A UTF-16 sprintf gives 0x7FFFFFFF * 2, which is why this is
    // 64-bit.
    int64_t Room;   // bytes
    int64_t Length; // bytes written
    int Terminator; // bytes of the terminator
    CHAR_CODE_FORMAT Format;
};

// Clamped because the character-code calls take an int room, while Room can pass INT_MAX.
inline int Fmt_RoomLeft(const FMT_OUT &o) {
    int64_t left = o.Room - o.Length;
    return left > INT_MAX ? INT_MAX : (int)left;
}

// Writes one character when it and the terminator fit.
bool Fmt_Put(FMT_OUT &o, uint32_t code) {
    // Measures the character first with a null target, then writes only if it fits with the
    // terminator after it. Example: 3 bytes left, a 2-byte UTF-16 character and a 2-byte
    // terminator give 3 < 4, so nothing is written.
    int left = Fmt_RoomLeft(o);
    int n = CharCode_PutCharCode(code, o.Format, nullptr, left);
    if (n == 0 || left < n + o.Terminator) return false;
    CharCode_PutCharCode(code, o.Format, o.Buffer + o.Length, left);
    o.Length += n;
    return true;
}

// Stops at the first refused character, so later parts of a directive are never written after a
// gap; a count of 0 or below writes nothing.
bool Fmt_PutRun(FMT_OUT &o, uint32_t code, int64_t count) {
    for (int64_t i = 0; i < count; i++)
        if (!Fmt_Put(o, code)) return false;
    return true;
}

// Each byte goes through Fmt_Put as a code, so ASCII signs, prefixes and digits are encoded in the
// output format.
bool Fmt_PutAscii(FMT_OUT &o, const char *text, int length) {
    for (int i = 0; i < length; i++)
        if (!Fmt_Put(o, (uint8_t)text[i])) return false;
    return true;
}

// Copies string units as they are (a cut can fall inside a character).
bool Fmt_PutUnits(FMT_OUT &o, const uint8_t *units, int64_t count, int unit) {
    for (int64_t i = 0; i < count; i++) {
        if (Fmt_RoomLeft(o) < unit + o.Terminator) return false;
        std::memcpy(o.Buffer + o.Length, units + i * unit, (size_t)unit);
        o.Length += unit;
    }
    return true;
}

// H reads an int and keeps 16 bits; 64 reads a long long; NONE reads an int.
enum FMT_SIZE { FMT_SIZE_NONE, FMT_SIZE_H, FMT_SIZE_64 };

struct FMT_SPEC {
    bool Alternate = false, ZeroPad = false, Left = false, Plus = false, Space = false;
    int Width = -1;     // negative: absent
    int Precision = -1; // negative: absent
    bool PrecisionRead = false;
    FMT_SIZE Size = FMT_SIZE_NONE;
};

// Writes, in order: leading spaces, sign, prefix, zero padding, precision zeros, digits, trailing
// spaces. Zero padding is used only without '-' and without a precision, and a sign only for d and
// i.
void Fmt_Integer(FMT_OUT &o, const FMT_SPEC &spec, uint32_t letter, bool negative, uint64_t magnitude) {
    int width = spec.Width < 0 ? 0 : spec.Width;
    bool precisionGiven = spec.Precision >= 0;
    int precision = precisionGiven ? spec.Precision : 1;
    bool zeroPad = spec.ZeroPad && !spec.Left && !precisionGiven;

    char sign = 0;
    if (letter == 'd' || letter == 'i') sign = negative ? '-' : spec.Plus ? '+' : spec.Space ? ' ' : 0;

    const char *digitSet = letter == 'X' || letter == 'p' ? "0123456789ABCDEF" : "0123456789abcdef";
    unsigned base = letter == 'o' ? 8 : letter == 'x' || letter == 'X' || letter == 'p' ? 16 : 10;
    char digits[24];
    int digitCount = 0;
    // A zero value with the default precision 1 gets its "0" from the precision zeros below. With
    // an explicit precision of 0 it gets one digit here, so "%.0d" of 0 prints "0".
    if (magnitude == 0) {
        if (precision == 0) digits[digitCount++] = '0';
    } else {
        char reversed[24];
        int n = 0;
        while (magnitude) {
            reversed[n++] = digitSet[magnitude % base];
            magnitude /= base;
        }
        while (n)
            digits[digitCount++] = reversed[--n];
    }
    // Example: "%.5d" of 42 has 2 digits, so 3 zeros give "00042".
    int64_t zeros = precision > digitCount ? precision - digitCount : 0;

    const char *prefix = "";
    if (spec.Alternate)
        prefix = letter == 'o' ? "0" : letter == 'x' ? "0x" : letter == 'X' || letter == 'p' ? "0X" : "";
    int prefixLength = (int)std::strlen(prefix);
    // Example: "%#8x" of 255 has prefix "0x", digits "ff" and pad 4, giving "    0xff"; with
    // "%#08x" the pad goes after the prefix, giving "0x0000ff".
    int64_t pad = (int64_t)width - prefixLength - (sign ? 1 : 0) - zeros - digitCount;
    if (pad < 0) pad = 0;

    bool ok = true;
    if (!spec.Left && !zeroPad) ok = Fmt_PutRun(o, ' ', pad);
    if (ok && sign) ok = Fmt_Put(o, (uint8_t)sign);
    if (ok) ok = Fmt_PutAscii(o, prefix, prefixLength);
    if (ok && zeroPad) ok = Fmt_PutRun(o, '0', pad);
    if (ok) ok = Fmt_PutRun(o, '0', zeros);
    if (ok) ok = Fmt_PutAscii(o, digits, digitCount);
    if (ok && spec.Left) Fmt_PutRun(o, ' ', pad);
}

// value arrives promoted to int, so it is masked to the argument format's unit. A char of -23
// arrives as 0xFFFFFFE9 and becomes 0xE9 for a 1-byte unit.
void Fmt_Char(FMT_OUT &o, const FMT_SPEC &spec, uint32_t value, CHAR_CODE_FORMAT argFormat) {
    int unit = CharCode_GetUnitSize(argFormat);
    uint32_t code = unit == 1 ? value & 0xFF : unit == 2 ? value & 0xFFFF : value;
    if (argFormat != o.Format) code = CharCode_ConvertChar(code, argFormat, o.Format);
    int64_t pad = spec.Width > 1 ? spec.Width - 1 : 0;
    uint32_t padChar = spec.ZeroPad ? '0' : ' ';
    if (spec.Left) {
        if (Fmt_Put(o, code)) Fmt_PutRun(o, ' ', pad);
    } else {
        if (Fmt_PutRun(o, padChar, pad)) Fmt_Put(o, code);
    }
}

// The argument is converted to the output format first, so length, precision and width count units
// of the output format, not characters.
void Fmt_String(FMT_OUT &o, const FMT_SPEC &spec, const void *text, CHAR_CODE_FORMAT argFormat) {
    if (!text) return;
    uint8_t area[kConvertAreaBytes];
    void *block = nullptr;
    const uint8_t *units = (const uint8_t *)text;
    if (argFormat != o.Format) {
        // A null target with INT_MAX room only measures the bytes needed; 0 or less means the
        // conversion failed and nothing is printed.
        int need = CharCode_ConvertString(text, argFormat, nullptr, INT_MAX, o.Format);
        if (need <= 0) return;
        uint8_t *target = area;
        if (need > kConvertAreaBytes) {
            block = Memory_Alloc((size_t)need, "DrChar", __LINE__);
            if (!block) return;
            target = (uint8_t *)block;
        }
        CharCode_ConvertString(text, argFormat, target, need, o.Format);
        units = target;
    }
    int unit = CharCode_GetUnitSize(o.Format);
    int64_t length = CharCode_strlen(o.Format, units);
    if (spec.Precision >= 0 && length > spec.Precision) length = spec.Precision;
    int64_t pad = spec.Width >= 0 ? spec.Width - length : 0;
    if (pad < 0) pad = 0;
    if (spec.Left) {
        if (Fmt_PutUnits(o, units, length, unit)) Fmt_PutRun(o, ' ', pad);
    } else {
        if (Fmt_PutRun(o, spec.ZeroPad ? '0' : ' ', pad)) Fmt_PutUnits(o, units, length, unit);
    }
    // Every path after the allocation reaches this line; the earlier returns happen before
    // anything is allocated.
    if (block) Memory_Free(block);
}

bool Fmt_IsDigit(uint32_t c) {
    return c >= '0' && c <= '9';
}

// Reads a run of digits in 32-bit arithmetic.
int Fmt_ReadNumber(const uint32_t *codes, size_t &j) {
    uint32_t v = 0;
    while (Fmt_IsDigit(codes[j]))
        v = v * 10 + (codes[j++] - '0');
    return (int)v;
}

// Arguments points at the one va_list copy, so every directive takes its arguments in order from
// the same list; Wide picks which default format %s and %c use.
struct FMT_CONTEXT {
    int Wide;
    CHAR_CODE_FORMAT CharFormat, WCharFormat;
    va_list *Arguments;
};

// Reads and runs one printf directive whose '%' is at codes[i]; returns the
// index where the walk resumes.
size_t Fmt_Directive(FMT_OUT &o, const uint32_t *codes, size_t i, FMT_CONTEXT &ctx) {
    // W: the width phase has begun, so flags end the directive. P: a '.' was read. S: a size
    // prefix was read, so digits and '*' end the directive. Example: "%-5.2f" reads flag '-',
    // width 5 (W), '.' (P), precision 2, then 'f'.
    FMT_SPEC spec;
    bool W = false, P = false, S = false;
    size_t j = i + 1;
    va_list &args = *ctx.Arguments;
    for (;;) {
        uint32_t c = codes[j];
        switch (c) {
        case ' ':
        case '#':
        case '+':
        case '-':
            // A flag after the width drops the directive and the flag is read again as text:
            // "%5-d" prints "-d".
            if (W) return j;
            if (c == ' ') spec.Space = true;
            if (c == '#') spec.Alternate = true;
            if (c == '+') spec.Plus = true;
            if (c == '-') spec.Left = true;
            j++;
            continue;
        case '*': {
            if (S) return j;
            // A negative width from '*' is kept as is and later gives no padding; it does not set
            // Left.
            int v = va_arg(args, int);
            if (P)
                spec.Precision = v < 0 ? -1 : v;
            else
                spec.Width = v;
            j++;
            continue;
        }
        case '.':
            if (P) return j;
            W = P = true;
            // Precision starts at 0, so "%.f" means precision 0.
            spec.Precision = 0;
            j++;
            continue;
        case 'I':
            if (codes[j + 1] == '3' && codes[j + 2] == '2')
                spec.Size = FMT_SIZE_NONE, j += 3;
            else if (codes[j + 1] == '6' && codes[j + 2] == '4')
                spec.Size = FMT_SIZE_64, j += 3;
            else
                spec.Size = FMT_SIZE_NONE, j += 1;
            W = P = S = true;
            continue;
        case 'h':
            spec.Size = FMT_SIZE_H;
            W = P = S = true;
            j++;
            continue;
        case 'l':
            if (codes[j + 1] == 'l')
                spec.Size = FMT_SIZE_64, j += 2;
            else
                spec.Size = FMT_SIZE_NONE, j += 1;
            W = P = S = true;
            continue;
        case 'w':
            spec.Size = FMT_SIZE_NONE;
            W = P = S = true;
            j++;
            continue;
        default:
            break;
        }
        // A '0' before any width is the zero-pad flag; other digits, or a '0' once W is set, read
        // the width as a full number.
        if (Fmt_IsDigit(c)) {
            if (S) return j;
            if (P) {
                spec.Precision = Fmt_ReadNumber(codes, j);
            } else if (c == '0' && !W) {
                spec.ZeroPad = true;
                j++;
            } else {
                spec.Width = Fmt_ReadNumber(codes, j);
                W = true;
            }
            continue;
        }
        break;
    }

    // When the directive runs into the terminator, letter is 0, the default case returns j, and
    // the walk stops there.
    uint32_t letter = codes[j];
    CHAR_CODE_FORMAT own = ctx.Wide ? ctx.WCharFormat : ctx.CharFormat;
    CHAR_CODE_FORMAT other = ctx.Wide ? ctx.CharFormat : ctx.WCharFormat;
    switch (letter) {
    case 'c':
    case 'C':
        Fmt_Char(o, spec, (uint32_t)va_arg(args, int), letter == 'c' ? own : other);
        break;
    case 'd':
    case 'i': {
        int64_t v;
        if (spec.Size == FMT_SIZE_64)
            v = va_arg(args, long long);
        else if (spec.Size == FMT_SIZE_H)
            v = (int16_t)(uint16_t)va_arg(args, int);
        else
            v = va_arg(args, int);
        // The magnitude is taken in unsigned arithmetic, so INT64_MIN gives 2^63 without signed
        // overflow.
        Fmt_Integer(o, spec, letter, v < 0, v < 0 ? 0ull - (uint64_t)v : (uint64_t)v);
        break;
    }
    case 'o':
    case 'u':
    case 'x':
    case 'X': {
        uint64_t v;
        if (spec.Size == FMT_SIZE_64)
            v = va_arg(args, unsigned long long);
        else if (spec.Size == FMT_SIZE_H)
            v = (uint16_t)va_arg(args, unsigned int);
        else
            v = va_arg(args, unsigned int);
        Fmt_Integer(o, spec, letter, false, v);
        break;
    }
    case 'p': {
        // The address takes all the digits a pointer has.
        spec.Precision = (int)(2 * sizeof(void *));
        Fmt_Integer(o, spec, 'p', false, (uint64_t)(uintptr_t)va_arg(args, void *));
        break;
    }
    case 's':
    case 'S':
        Fmt_String(o, spec, va_arg(args, const void *), letter == 's' ? own : other);
        break;
    case 'e':
    case 'E':
    case 'f':
    case 'g':
    case 'G':
    case 'a':
    case 'A': {
        double v = va_arg(args, double);
        // The float writer writes straight at the current end with the room left and keeps the
        // terminator's room itself; Length moves by the bytes it reports.
        o.Length += CharCode_FormatFloat(v, (int)letter, spec.Alternate, spec.ZeroPad, spec.Left, spec.Plus,
                                         spec.Space, spec.Width, spec.Precision, o.Buffer + o.Length,
                                         Fmt_RoomLeft(o), o.Format);
        break;
    }
    case 'n':
    case 'Z':
        break;
    default:
        // Not a conversion: the directive is dropped and this character
        // is read again as ordinary text.
        return j;
    }
    return j + 1;
}

} // namespace

// Converts the format string to codes, then copies ordinary codes and hands each directive to
// Fmt_Directive until the terminator or until no more than the terminator's room is left.
int CharCode_vsnprintf(CHAR_CODE_FORMAT format, int wide, CHAR_CODE_FORMAT charFormat,
                       CHAR_CODE_FORMAT wcharFormat, void *buffer, int count, const void *formatString,
                       va_list arguments) {
    uint32_t area[kWorkAreaBytes / 4];
    uint32_t *codes = area;
    void *block = nullptr;
    size_t bytes = (size_t)CharCode_StringToCodeArray(formatString, format, nullptr);
    if (bytes + 64 <= kWorkAreaBytes) {
        std::memset(area, 0, sizeof area);
    } else {
        block = Memory_AllocZeroed(bytes + 64, "DrChar", __LINE__);
        if (!block) return -1;
        codes = (uint32_t *)block;
    }
    CharCode_StringToCodeArray(formatString, format, codes);

    int unit = CharCode_GetUnitSize(format);
    // Example: count 10 in UTF-16 gives Room 20 bytes; a count of 0 or below gives Room 0, and the
    // terminator measure below then finds no room.
    FMT_OUT o{(uint8_t *)buffer, count > 0 && unit > 0 ? (int64_t)count * unit : 0, 0, 0, format};
    o.Terminator = CharCode_PutCharCode(0, format, nullptr, Fmt_RoomLeft(o));
    if (o.Terminator > 0) {
        va_list args;
        // The directives read from a copy, so the caller's va_list is left unread.
        va_copy(args, arguments);
        FMT_CONTEXT ctx{wide, charFormat, wcharFormat, &args};
        size_t i = 0;
        while (codes[i] && Fmt_RoomLeft(o) > o.Terminator) {
            // "%%" is written as one '%' and both codes are skipped; a '%' before anything else
            // starts a directive.
            if (codes[i] == '%' && codes[i + 1] != '%') {
                i = Fmt_Directive(o, codes, i, ctx);
                continue;
            }
            if (!Fmt_Put(o, codes[i])) break;
            i += codes[i] == '%' ? 2 : 1;
        }
        va_end(args);
        // This always fits, because every write above left Terminator bytes free.
        CharCode_PutCharCode(0, format, o.Buffer + o.Length, Fmt_RoomLeft(o));
    }
    if (block) Memory_Free(block);
    return 0;
}

int CharCode_vsprintf(CHAR_CODE_FORMAT format, int wide, CHAR_CODE_FORMAT charFormat,
                      CHAR_CODE_FORMAT wcharFormat, void *buffer, const void *formatString,
                      va_list arguments) {
    // 0x7FFFFFFF stands for an unbounded count; the room is clamped to INT_MAX bytes at each
    // write.
    return CharCode_vsnprintf(format, wide, charFormat, wcharFormat, buffer, 0x7FFFFFFF, formatString,
                              arguments);
}

int CharCode_snprintf(CHAR_CODE_FORMAT format, int wide, CHAR_CODE_FORMAT charFormat,
                      CHAR_CODE_FORMAT wcharFormat, void *buffer, int count, const void *formatString, ...) {
    va_list args;
    va_start(args, formatString);
    int r = CharCode_vsnprintf(format, wide, charFormat, wcharFormat, buffer, count, formatString, args);
    va_end(args);
    return r;
}

int CharCode_sprintf(CHAR_CODE_FORMAT format, int wide, CHAR_CODE_FORMAT charFormat,
                     CHAR_CODE_FORMAT wcharFormat, void *buffer, const void *formatString, ...) {
    va_list args;
    va_start(args, formatString);
    int r = CharCode_vsprintf(format, wide, charFormat, wcharFormat, buffer, formatString, args);
    va_end(args);
    return r;
}

// Output and format string in the default char format, wide 0, so %s takes char text and %S wchar
// text.
int Char_vsnprintf(char *buffer, int count, const char *formatString, va_list arguments) {
    CHAR_CODE_FORMAT c = CharCode_GetDefaultCharFormat(), w = CharCode_GetDefaultWCharFormat();
    return CharCode_vsnprintf(c, 0, c, w, buffer, count, formatString, arguments);
}

int Char_snprintf(char *buffer, int count, const char *formatString, ...) {
    va_list args;
    va_start(args, formatString);
    int r = Char_vsnprintf(buffer, count, formatString, args);
    va_end(args);
    return r;
}

// Output in the default wchar format, wide 1, so %s takes wchar text.
int WChar_vsnprintf(char16_t *buffer, int count, const char16_t *formatString, va_list arguments) {
    CHAR_CODE_FORMAT c = CharCode_GetDefaultCharFormat(), w = CharCode_GetDefaultWCharFormat();
    return CharCode_vsnprintf(w, 1, c, w, buffer, count, formatString, arguments);
}

int WChar_snprintf(char16_t *buffer, int count, const char16_t *formatString, ...) {
    va_list args;
    va_start(args, formatString);
    int r = WChar_vsnprintf(buffer, count, formatString, args);
    va_end(args);
    return r;
}

int WChar_sprintf(char16_t *buffer, const char16_t *formatString, ...) {
    va_list args;
    va_start(args, formatString);
    int r = WChar_vsnprintf(buffer, 0x7FFFFFFF, formatString, args);
    va_end(args);
    return r;
}
