// Character-code formats: reading and writing one character, converting one
// character, walking characters, and the process-wide default formats.
#include "text/charcode_internal.h"

#include "win/winbase.h"

#include <mutex>

// Holds the process-wide default character set, char format and wchar format as atomics. Zero
// means not chosen yet.
CHARCODE_STATE CHARCODE;

namespace {

// Reads two bytes as one 16-bit code unit in the given byte order.
inline uint32_t CharCode_Load16(const uint8_t *p, bool bigEndian) {
    return bigEndian ? (uint32_t)p[0] << 8 | p[1] : (uint32_t)p[1] << 8 | p[0];
}

inline uint32_t CharCode_Load32(const uint8_t *p, bool bigEndian) {
    return bigEndian ? (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]
                     : (uint32_t)p[3] << 24 | (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
}

inline void CharCode_Store16(uint8_t *p, uint32_t v, bool bigEndian) {
    p[bigEndian ? 0 : 1] = (uint8_t)(v >> 8);
    p[bigEndian ? 1 : 0] = (uint8_t)v;
}

// Byte i of v, counted from the least significant, goes to p[i] for little-endian or p[3 - i] for
// big-endian.
inline void CharCode_Store32(uint8_t *p, uint32_t v, bool bigEndian) {
    for (int i = 0; i < 4; i++)
        p[bigEndian ? 3 - i : i] = (uint8_t)(v >> (8 * i));
}

// These formats carry Unicode code points directly, so ConvertChar passes codes between them
// unchanged.
bool CharCode_IsUTF(CHAR_CODE_FORMAT f) {
    return f == CHARCODE_UTF16LE || f == CHARCODE_UTF16BE || f == CHARCODE_UTF32LE || f == CHARCODE_UTF32BE ||
           f == CHARCODE_UTF8;
}

} // namespace

// Returns the sequence length (1 to 4) and sets code, or returns -1 and leaves code untouched. A
// continuation check fails on a zero byte, so reading stops at the terminator.
int CharCode_UTF8Sequence(const uint8_t *p, uint32_t *code) {
    uint32_t b = p[0];
    if (b < 0x80) {
        *code = b;
        return 1;
    }
    int n;
    uint32_t c, least;
    // Example: E3 81 82 starts with c = 3, becomes 0xC1 after the first continuation byte and
    // 0x3042 after the second, with n = 3.
    if (b >= 0xC2 && b < 0xE0)
        n = 2, c = b & 0x1F, least = 0x80;
    else if (b >= 0xE0 && b < 0xF0)
        n = 3, c = b & 0x0F, least = 0x800;
    else if (b >= 0xF0 && b < 0xF5)
        n = 4, c = b & 0x07, least = 0x10000;
    else
        return -1; // a continuation byte, C0/C1 (always overlong), or a lead of 5 bytes and more
    for (int i = 1; i < n; i++) {
        if ((p[i] & 0xC0) != 0x80) return -1; // the terminator included
        c = c << 6 | (p[i] & 0x3F);
    }
    // A form longer than needed, or a value no character has, would let a character past a check made on
    // the bytes ("C0 AF" is not "/").
    if (c < least || (c >= 0xD800 && c < 0xE000) || c > 0x10FFFF) return -1;
    *code = c;
    return n;
}

namespace {

// Encodes one character into out (at least 6 bytes); returns its length, 0
// when the format cannot hold it or is unrecognised.
int CharCode_Encode(uint32_t code, CHAR_CODE_FORMAT format, uint8_t *out) {
    switch (format) {
    case CHARCODE_SHIFTJIS:
    case CHARCODE_GB2312:
    case CHARCODE_UHC:
    case CHARCODE_BIG5:
        // For the double-byte formats the lead byte sits in bits 8-15 of the code and the trail
        // byte in bits 0-7. Codes under 256 are written as one byte.
        if (code < 256) {
            out[0] = (uint8_t)code;
            return 1;
        }
        out[0] = (uint8_t)(code >> 8);
        out[1] = (uint8_t)code;
        return 2;
    case CHARCODE_WINDOWS_1252:
    case CHARCODE_LATIN9:
    case CHARCODE_ASCII:
        // Only the low byte of the code is written.
        out[0] = (uint8_t)code;
        return 1;
    case CHARCODE_UTF16LE:
    case CHARCODE_UTF16BE: {
        bool be = format == CHARCODE_UTF16BE;
        if (code > 0x10FFFF) return 0;
        if (code <= 0xFFFF) {
            CharCode_Store16(out, code, be);
            return 2;
        }
        // Example: 0x1F600 less 0x10000 is 0xF600, giving high unit 0xD83D and low unit 0xDE00.
        CharCode_Store16(out, 0xD800 | ((code - 0x10000) >> 10), be);
        CharCode_Store16(out + 2, 0xDC00 | (code & 0x3FF), be);
        return 4;
    }
    case CHARCODE_UTF32LE:
    case CHARCODE_UTF32BE:
        CharCode_Store32(out, code, format == CHARCODE_UTF32BE);
        return 4;
    case CHARCODE_UTF8: {
        int n;
        uint8_t tag;
        // The 5- and 6-byte forms reach 0x7FFFFFFF, which is why out needs 6 bytes. Unlike the
        // decoder, this does not stop at 0x10FFFF.
        if (code <= 0x7F) {
            out[0] = (uint8_t)code;
            return 1;
        } else if (code <= 0x7FF) {
            n = 2, tag = 0xC0;
        } else if (code <= 0xFFFF) {
            n = 3, tag = 0xE0;
        } else if (code <= 0x1FFFFF) {
            n = 4, tag = 0xF0;
        } else if (code <= 0x3FFFFFF) {
            n = 5, tag = 0xF8;
        } else if (code <= 0x7FFFFFFF) {
            n = 6, tag = 0xFC;
        } else {
            return 0;
        }
        // Fills the continuation bytes from the last, 6 bits each, and the lead byte takes what is
        // left. Example: 0x3042 gives 82, then 81, then E3.
        for (int i = n - 1; i > 0; i--) {
            out[i] = (uint8_t)(0x80 | (code & 0x3F));
            code >>= 6;
        }
        out[0] = (uint8_t)(tag | code);
        return n;
    }
    default:
        return 0;
    }
}

} // namespace

// Indexes 0 and 1 both map to Shift-JIS, and any index outside 0 to 6 falls back to it too.
CHAR_CODE_FORMAT CharCode_FormatOfCharSet(CHAR_SET charSet) {
    static const CHAR_CODE_FORMAT formats[7] = {CHARCODE_SHIFTJIS, CHARCODE_SHIFTJIS, CHARCODE_UHC,
                                                CHARCODE_BIG5,     CHARCODE_GB2312,   CHARCODE_WINDOWS_1252,
                                                CHARCODE_LATIN9};
    return charSet >= 0 && charSet <= 6 ? formats[charSet] : CHARCODE_SHIFTJIS;
}

// Returns the bytes per code unit, or -1 for an unknown format. Callers test the sign to reject a
// format.
int CharCode_GetUnitSize(CHAR_CODE_FORMAT format) {
    switch (format) {
    case CHARCODE_SHIFTJIS:
    case CHARCODE_GB2312:
    case CHARCODE_UHC:
    case CHARCODE_BIG5:
    case CHARCODE_WINDOWS_1252:
    case CHARCODE_LATIN9:
    case CHARCODE_ASCII:
    case CHARCODE_UTF8:
        return 1;
    case CHARCODE_UTF16LE:
    case CHARCODE_UTF16BE:
        return 2;
    case CHARCODE_UTF32LE:
    case CHARCODE_UTF32BE:
        return 4;
    default:
        return -1;
    }
}

// Judges the length from the first byte or unit alone. Shift-JIS leads are 81-9F and E0-FC, and
// for UTF-16 only a high surrogate means 4 bytes. Invalid UTF-8 gives -1.
int CharCode_GetCharBytes(const void *text, CHAR_CODE_FORMAT format) {
    const uint8_t *p = (const uint8_t *)text;
    switch (format) {
    case CHARCODE_SHIFTJIS:
        return (p[0] >= 0x81 && p[0] <= 0x9F) || (p[0] >= 0xE0 && p[0] <= 0xFC) ? 2 : 1;
    case CHARCODE_GB2312:
    case CHARCODE_UHC:
    case CHARCODE_BIG5:
        return p[0] & 0x80 ? 2 : 1;
    case CHARCODE_WINDOWS_1252:
    case CHARCODE_LATIN9:
    case CHARCODE_ASCII:
        return 1;
    case CHARCODE_UTF16LE:
    case CHARCODE_UTF16BE:
        return (CharCode_Load16(p, format == CHARCODE_UTF16BE) & 0xFC00) == 0xD800 ? 4 : 2;
    case CHARCODE_UTF32LE:
    case CHARCODE_UTF32BE:
        return 4;
    case CHARCODE_UTF8: {
        uint32_t code;
        return CharCode_UTF8Sequence(p, &code);
    }
    default:
        return -1;
    }
}

// Returns 0 at the terminator, which ends every walk below. An unknown format returns 0 without
// setting bytesOut.
uint32_t CharCode_GetCharCode(const void *text, CHAR_CODE_FORMAT format, int *bytesOut) {
    const uint8_t *p = (const uint8_t *)text;
    int unit = CharCode_GetUnitSize(format);
    if (unit < 0) return 0;
    uint32_t code = 0;
    int bytes = unit;
    switch (format) {
    case CHARCODE_UTF16LE:
    case CHARCODE_UTF16BE: {
        bool be = format == CHARCODE_UTF16BE;
        code = CharCode_Load16(p, be);
        if ((code & 0xFC00) == 0xD800) {
            uint32_t second = CharCode_Load16(p + 2, be);
            if (second) { // a high surrogate right before the terminator stands alone
                code = (((code & 0x3FF) << 10) | (second & 0x3FF)) + 0x10000;
                bytes = 4;
            }
        }
        break;
    }
    case CHARCODE_UTF32LE:
    case CHARCODE_UTF32BE:
        code = CharCode_Load32(p, format == CHARCODE_UTF32BE);
        break;
    case CHARCODE_UTF8: {
        int n = CharCode_UTF8Sequence(p, &code);
        if (n > 0) {
            bytes = n;
            break;
        }
        // Invalid UTF-8 yields U+FFFD. bytes keeps the unit size 1 unless the loop below finds the
        // terminator first.
        code = 0xFFFD;
        // A sequence cut off by the terminator ends there; any other invalid sequence gives up one byte.
        int length = p[0] >= 0xC0 && p[0] < 0xF8 ? (p[0] < 0xE0 ? 2 : p[0] < 0xF0 ? 3 : 4) : 1;
        // Example: E3 81 00 gives bytes 2, so the next read is the terminator. E3 41 gives bytes
        // 1, so 0x41 is read as the next character.
        for (int i = 1; i < length; i++) {
            if (!p[i]) {
                bytes = i;
                break;
            }
            if ((p[i] & 0xC0) != 0x80) break;
        }
        break;
    }
    default: // the single- and double-byte formats
        code = p[0];
        // A lead byte followed by the terminator is returned alone with 1 byte, so the walk ends
        // on the next read.
        if (code && CharCode_GetCharBytes(p, format) == 2 && p[1]) {
            code = code << 8 | p[1];
            bytes = 2;
        }
        break;
    }
    if (bytesOut) *bytesOut = bytes;
    return code;
}

// Encodes into tmp first, so a buffer too small gets nothing written. A null buffer only measures.
// Returns 0 when the code cannot be encoded or does not fit.
int CharCode_PutCharCode(uint32_t code, CHAR_CODE_FORMAT format, void *buffer, int size) {
    uint8_t tmp[8];
    int n = CharCode_Encode(code, format, tmp);
    if (n == 0 || n > size) return 0;
    if (buffer) {
        uint8_t *out = (uint8_t *)buffer;
        for (int i = 0; i < n; i++)
            out[i] = tmp[i];
    }
    return n;
}

// A size of 8 covers the longest encoding of 6 bytes, so only an unencodable code gives 0. The
// caller's buffer must hold the result.
int CharCode_PutCharCodeUnbounded(uint32_t code, CHAR_CODE_FORMAT format, void *buffer) {
    return CharCode_PutCharCode(code, format, buffer, 8);
}

// A code-page source goes to Unicode through its Forward table, then to another page through that
// page's Reverse table. A code at or past Entries gives 0, and ASCII targets keep codes under 256
// without a table.
uint32_t CharCode_ConvertChar(uint32_t code, CHAR_CODE_FORMAT from, CHAR_CODE_FORMAT to) {
    if (from == to) return code;
    if (const CHARCODE_PAGE_TABLE *fromPage = CharCode_GetPage(from)) {
        if (to == CHARCODE_ASCII) return code < 256 ? code : 0;
        if (code >= (uint32_t)fromPage->Entries) return 0;
        uint32_t u = fromPage->Forward[code];
        if (CharCode_IsUTF(to)) return u;
        if (const CHARCODE_PAGE_TABLE *toPage = CharCode_GetPage(to)) return toPage->Reverse[u];
        return 0;
    }
    if (CharCode_IsUTF(from)) {
        if (CharCode_IsUTF(to)) return code;
        // Reverse tables take only the 16-bit range, so codes above 0xFFFF give 0.
        if (const CHARCODE_PAGE_TABLE *toPage = CharCode_GetPage(to))
            return code > 0xFFFF ? 0 : toPage->Reverse[code];
        if (to == CHARCODE_ASCII) return code < 256 ? code : 0;
        return 0;
    }
    if (from == CHARCODE_ASCII) return code;
    return 0;
}

// Steps over index characters. Returns nullptr if the terminator comes first, so an index equal to
// the length also gives nullptr. Index 0 returns text even for an unknown format.
const void *CharCode_GetCharAddress(const void *text, CHAR_CODE_FORMAT format, int index) {
    if (index == 0) return text;
    if (index < 0 || CharCode_GetUnitSize(format) < 0) return nullptr;
    const uint8_t *p = (const uint8_t *)text;
    for (int i = 0; i < index; i++) {
        int bytes;
        if (CharCode_GetCharCode(p, format, &bytes) == 0) return nullptr;
        p += bytes;
    }
    return p;
}

int CharCode_GetCharNum(const void *text, CHAR_CODE_FORMAT format) {
    if (CharCode_GetUnitSize(format) < 0) return 0;
    const uint8_t *p = (const uint8_t *)text;
    int count = 0;
    int bytes;
    while (CharCode_GetCharCode(p, format, &bytes) != 0) {
        p += bytes;
        count++;
    }
    return count;
}

// Returns the bytes the array needs, its zero terminator included: "ab" gives 12. Call with null
// codes to size the array first. An unknown format still writes the terminator and returns 4.
int CharCode_StringToCodeArray(const void *text, CHAR_CODE_FORMAT format, uint32_t *codes) {
    int count = 0;
    if (CharCode_GetUnitSize(format) > 0) {
        const uint8_t *p = (const uint8_t *)text;
        int bytes;
        uint32_t code;
        while ((code = CharCode_GetCharCode(p, format, &bytes)) != 0) {
            if (codes) codes[count] = code;
            count++;
            p += bytes;
        }
    }
    if (codes) codes[count] = 0;
    return 4 * (count + 1);
}

// The mutex makes concurrent first calls choose the formats once. The set is stored after the
// formats, and a nonzero set is what marks setup as done.
void CharCode_SetupDefaultFormats(void) {
    static std::mutex setupLock;
    std::lock_guard<std::mutex> hold(setupLock);
    if (CHARCODE.DefaultCharSet.load() != 0) return;
    CHARCODE.DefaultWCharFormat.store(CHARCODE_UTF16LE);
    CHAR_SET set;
    CHAR_CODE_FORMAT format;
    // Picks the set and format from the OEM code page. Any page not listed falls back to
    // Shift-JIS.
    switch (GetOEMCP()) {
    case 936:
        set = CHARSET_GB2312, format = CHARCODE_GB2312;
        break;
    case 949:
        set = CHARSET_HANGEUL, format = CHARCODE_UHC;
        break;
    case 950:
        set = CHARSET_BIG5, format = CHARCODE_BIG5;
        break;
    case 1252:
        set = CHARSET_WINDOWS_1252, format = CHARCODE_WINDOWS_1252;
        break;
    case 32764:
        set = CHARSET_LATIN9, format = CHARCODE_LATIN9;
        break;
    default:
        set = CHARSET_SHFTJIS, format = CHARCODE_SHIFTJIS;
        break;
    }
    CHARCODE.DefaultCharFormat.store(format);
    CHARCODE.DefaultCharSet.store(set);
}

CHAR_SET CharCode_GetDefaultCharSet(void) {
    return CHARCODE.DefaultCharSet.load();
}
// These setters store as given. The set and the formats are independent, so changing one leaves
// the others as they are.
void CharCode_SetDefaultCharSet(CHAR_SET charSet) {
    CHARCODE.DefaultCharSet.store(charSet);
}
void CharCode_SetDefaultCharFormat(CHAR_CODE_FORMAT format) {
    CHARCODE.DefaultCharFormat.store(format);
}
void CharCode_SetDefaultWCharFormat(CHAR_CODE_FORMAT format) {
    CHARCODE.DefaultWCharFormat.store(format);
}

// A zero format means setup has not run. The first read runs it.
CHAR_CODE_FORMAT CharCode_GetDefaultCharFormat(void) {
    int f = CHARCODE.DefaultCharFormat.load();
    if (f == 0) {
        CharCode_SetupDefaultFormats();
        f = CHARCODE.DefaultCharFormat.load();
    }
    return f;
}

CHAR_CODE_FORMAT CharCode_GetDefaultWCharFormat(void) {
    int f = CHARCODE.DefaultWCharFormat.load();
    if (f == 0) {
        CharCode_SetupDefaultFormats();
        f = CHARCODE.DefaultWCharFormat.load();
    }
    return f;
}
