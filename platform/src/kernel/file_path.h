// The Windows view of Linux paths behind the file functions: drive Z: is the
// root, both separators work, and a component that does not exist under its
// exact name is found without regard to case.
#pragma once

#include "win/windef.h"

#include <string>

// Folds one code point for case-insensitive comparison: ASCII, Latin-1,
// Latin Extended-A, Greek, Cyrillic and the full-width Latin letters.
char32_t FilePath_FoldCase(char32_t c);
// Whether two UTF-8 names are equal without regard to case.
bool FilePath_EqualNoCase(const std::string &a, const std::string &b);
// Whether a UTF-8 name matches a pattern of '*' and '?' without regard to case.
bool FilePath_MatchWildcard(const std::string &pattern, const std::string &name);

// The absolute Linux path a Windows path names, with "." and ".." folded out
// and the caller's spelling kept: ERROR_SUCCESS, ERROR_PATH_NOT_FOUND (empty
// path, another drive, a network name) or ERROR_INVALID_NAME (bad UTF-16).
DWORD FilePath_Lexical(LPCWSTR path, std::string *out);

// Looks every component of an absolute Linux path up, exact name first, else
// without regard to case. ERROR_SUCCESS with the real path; ERROR_FILE_NOT_FOUND
// when only the last component is missing (out then holds the real parent
// with the caller's last component, where a new file would go);
// ERROR_PATH_NOT_FOUND when a directory on the way is missing.
DWORD FilePath_Resolve(const std::string &lexical, std::string *out);

// Both steps: the real Linux path of a Windows path.
DWORD FilePath_FromWindows(LPCWSTR path, std::string *out);

// "Z:" followed by the Linux path with backslashes ("Z:\" for the root).
std::u16string FilePath_ToWindows(const std::string &linuxPath);

// Copies text and its terminator into a caller's buffer of `size` units when
// it fits: the length without terminator; else the size needed with it.
DWORD FilePath_CopyOut(const std::u16string &text, WCHAR *buffer, DWORD size);
