/*
 * Maps Windows paths onto the Linux file system and back. FilePath_FromWindows first runs
 * FilePath_Lexical, which turns a UTF-16 path into an absolute UTF-8 path with separators unified
 * and "." and ".." folded out. It then runs FilePath_Resolve, which walks that path one component
 * at a time and, where the exact name is missing, takes the directory entry that matches after
 * case folding. FilePath_FoldCase folds one code point at a time, and equality and wildcard
 * matching are built on it. FilePath_ToWindows and FilePath_CopyOut carry Linux paths back out to
 * callers' buffers.
 */
#include "kernel/file_path.h"

#include "common/utf.h"

#include "win/fileapi.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace {

// Decodes UTF-8 into code points and folds each one, so two names are equal without regard to case
// exactly when their folded sequences are equal. Reserving the byte count is enough because each
// code point takes at least one byte.
std::u32string FilePath_FoldedCodePoints(const std::string &text) {
    std::u32string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();)
        out.push_back(FilePath_FoldCase(Utf_DecodeUtf8(text.data(), text.size(), &i)));
    return out;
}

// p..pEnd is the pattern and n..nEnd the name, both already folded. After a mismatch that follows
// a '*', the star takes one more name character and matching resumes after it. For "a*c" against
// "abbc", 'a' matches, the star records its place, 'c' fails against each 'b' in turn, and then it
// matches the final 'c'.
bool FilePath_MatchFolded(const char32_t *p, const char32_t *pEnd, const char32_t *n, const char32_t *nEnd) {
    // Greedy with one backtrack point: the classic linear wildcard match.
    const char32_t *starP = nullptr, *starN = nullptr;
    while (n < nEnd) {
        if (p < pEnd && (*p == U'?' || *p == *n)) {
            p++;
            n++;
        } else if (p < pEnd && *p == U'*') {
            starP = ++p;
            starN = n;
        } else if (starP) {
            p = starP;
            n = ++starN;
        } else {
            return false;
        }
    }
    // Trailing stars match an empty rest, so "abc*" matches "abc".
    while (p < pEnd && *p == U'*')
        p++;
    return p == pEnd;
}

bool FilePath_IsDirectory(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FilePath_Exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The first name in byte order in the directory that equals `name` without
// regard to case; empty when none does.
std::string FilePath_FindNoCase(const std::string &directory, const std::string &name) {
    // An empty directory means the root, which is how FilePath_Resolve passes it for the first
    // component.
    DIR *dir = opendir(directory.empty() ? "/" : directory.c_str());
    if (!dir) return std::string();
    const std::u32string wanted = FilePath_FoldedCodePoints(name);
    std::string best;
    while (struct dirent *entry = readdir(dir)) {
        const std::string candidate = entry->d_name;
        if (candidate == "." || candidate == "..") continue;
        // A name at or above the current best in byte order cannot replace it, so it is skipped
        // before the costly folding.
        if (!best.empty() && candidate >= best) continue;
        if (FilePath_FoldedCodePoints(candidate) == wanted) best = candidate;
    }
    closedir(dir);
    return best;
}

} // namespace

char32_t FilePath_FoldCase(char32_t c) {
    if (c < 0x80) return (c >= U'A' && c <= U'Z') ? c + 0x20 : c;
    // Latin-1 capitals lie 0x20 below their lower case, with the one excluded point left alone.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
    if (c >= 0x100 && c <= 0x17F) {
        if (c == 0x178) return 0xFF;
        // In Latin Extended-A the capitals sit on even code points in some runs and on odd ones in
        // others, hence the two parity tests. Each capital maps to the code point after it.
        if ((c <= 0x12F || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) && c % 2 == 0)
            return c + 1;
        if (((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) && c % 2 == 1) return c + 1;
        return c;
    }
    if (c >= 0x370 && c <= 0x3FF) {
        if ((c >= 0x391 && c <= 0x3A1) || (c >= 0x3A3 && c <= 0x3AB)) return c + 0x20;
        if (c == 0x3C2) return 0x3C3; // final sigma folds to sigma
        if (c == 0x386) return 0x3AC;
        if (c >= 0x388 && c <= 0x38A) return c + 37;
        if (c == 0x38C) return 0x3CC;
        if (c == 0x38E || c == 0x38F) return c + 63;
        return c;
    }
    // Cyrillic capitals 0x400-0x40F lie 0x50 below their lower case, and the basic capitals
    // 0x410-0x42F lie 0x20 below theirs.
    if (c >= 0x400 && c <= 0x40F) return c + 0x50;
    if (c >= 0x410 && c <= 0x42F) return c + 0x20;
    if (c >= 0xFF21 && c <= 0xFF3A) return c + 0x20;
    return c;
}

bool FilePath_EqualNoCase(const std::string &a, const std::string &b) {
    // The byte comparison comes first and skips decoding when the spellings already agree.
    return a == b || FilePath_FoldedCodePoints(a) == FilePath_FoldedCodePoints(b);
}

bool FilePath_MatchWildcard(const std::string &pattern, const std::string &name) {
    // "*.*" matches every name, including names without a dot, which the general matcher would
    // reject.
    if (pattern == "*.*") return true;
    const std::u32string p = FilePath_FoldedCodePoints(pattern);
    const std::u32string n = FilePath_FoldedCodePoints(name);
    return FilePath_MatchFolded(p.data(), p.data() + p.size(), n.data(), n.data() + n.size());
}

DWORD FilePath_Lexical(LPCWSTR path, std::string *out) {
    if (!path || !path[0]) return ERROR_PATH_NOT_FOUND;
    size_t length = 0;
    while (path[length])
        length++;
    std::string text;
    // Unpaired surrogates are refused rather than replaced, so such a name fails with
    // ERROR_INVALID_NAME.
    if (!Utf_ToUtf8(path, length, UTF_UNPAIRED_REJECT, &text)) return ERROR_INVALID_NAME;
    std::replace(text.begin(), text.end(), '\\', '/');

    std::string base;
    size_t start = 0;
    // The test runs after backslashes became slashes, so "\\server\share" is refused as well.
    if (text.size() >= 2 && text[0] == '/' && text[1] == '/') return ERROR_PATH_NOT_FOUND; // network name
    // The drive letter must be Z or z, so "C:\x" fails. "Z:foo", with no slash after the colon, is
    // taken relative to the working directory.
    if (text.size() >= 2 && text[1] == ':') {
        if (text[0] != 'Z' && text[0] != 'z') return ERROR_PATH_NOT_FOUND;
        start = 2;
    }
    if (start < text.size() && text[start] == '/') {
        base = "/";
    } else {
        // A working directory longer than this buffer makes getcwd fail, and with it the whole
        // call.
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd)) return ERROR_PATH_NOT_FOUND;
        base = cwd;
    }

    std::vector<std::string> parts;
    // Splits s on '/' starting at index from, drops empty and "." parts, and pops one part for
    // each ".." (a ".." at the root is ignored). i runs up to s.size() inclusive so that the part
    // after the last slash is also taken.
    auto split = [&parts](const std::string &s, size_t from) {
        size_t i = from;
        while (i <= s.size()) {
            size_t j = s.find('/', i);
            if (j == std::string::npos) j = s.size();
            std::string part = s.substr(i, j - i);
            if (part == "..") {
                if (!parts.empty()) parts.pop_back();
            } else if (!part.empty() && part != ".") {
                parts.push_back(part);
            }
            i = j + 1;
        }
    };
    // The base goes in first so that ".." in the caller's path can climb out of it. With working
    // directory "/home/u", "..\x" gives "/home/x", and "z:\a\..\b" gives "/b".
    split(base, 0);
    split(text, start);

    out->clear();
    for (const std::string &part : parts)
        *out += "/" + part;
    // When no part is left, as for "Z:\" or "Z:\..", the result is the root.
    if (out->empty()) *out = "/";
    return ERROR_SUCCESS;
}

DWORD FilePath_Resolve(const std::string &lexical, std::string *out) {
    // If the path exists as spelled, no directory is read at all.
    if (FilePath_Exists(lexical)) {
        *out = lexical;
        return ERROR_SUCCESS;
    }
    std::string resolved;
    // Starts just after the leading '/'. resolved holds the real prefix built so far and is empty
    // while only the root is covered.
    size_t i = 1;
    while (i <= lexical.size()) {
        size_t j = lexical.find('/', i);
        if (j == std::string::npos) j = lexical.size();
        const std::string part = lexical.substr(i, j - i);
        const bool last = j == lexical.size();
        i = j + 1;
        if (part.empty()) continue;
        std::string candidate = resolved + "/" + part;
        if (!FilePath_Exists(candidate)) {
            // Example with only "/data" present: "/Data" is missing, so the root listing yields
            // "data", which is a directory. "/data/Save.txt" then matches under no case, so out
            // becomes "/data/Save.txt" and the result is ERROR_FILE_NOT_FOUND.
            const std::string found = FilePath_FindNoCase(resolved, part);
            if (found.empty()) {
                if (!last) return ERROR_PATH_NOT_FOUND;
                *out = candidate;
                return ERROR_FILE_NOT_FOUND;
            }
            candidate = resolved + "/" + found;
        }
        // A file in the middle of a path, as in "/etc/passwd/x", makes the whole path not found.
        if (!last && !FilePath_IsDirectory(candidate)) return ERROR_PATH_NOT_FOUND;
        resolved = candidate;
    }
    *out = resolved.empty() ? std::string("/") : resolved;
    return ERROR_SUCCESS;
}

DWORD FilePath_FromWindows(LPCWSTR path, std::string *out) {
    std::string lexical;
    const DWORD error = FilePath_Lexical(path, &lexical);
    if (error != ERROR_SUCCESS) return error;
    return FilePath_Resolve(lexical, out);
}

std::u16string FilePath_ToWindows(const std::string &linuxPath) {
    std::u16string out = u"Z:";
    out += Utf_ToUtf16(linuxPath);
    std::replace(out.begin(), out.end(), u'/', u'\\');
    // An empty Linux path would leave a bare "Z:". The root "/" already becomes "Z:\" through the
    // replace.
    if (out.size() == 2) out.push_back(u'\\');
    return out;
}

DWORD FilePath_CopyOut(const std::u16string &text, WCHAR *buffer, DWORD size) {
    // For text of 5 units, a size of 6 copies the text and returns 5, while a size of 5 copies
    // nothing and returns 6. A null buffer also returns the size needed.
    if (!buffer || text.size() + 1 > size) return (DWORD)text.size() + 1;
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = 0;
    return (DWORD)text.size();
}
