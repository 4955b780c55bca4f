// The run-time library's current directory, with text in the default wchar
// format (the rest of the run-time layer, free of text, is core/clib.h).
#pragma once

// The current directory, text in the default wchar format. CLib_wchdir gives
// 0, or -1 when the path does not fit 1024 UTF-16 units or the system refuses.
int CLib_wchdir(const char16_t *path);
// Writes the current directory into buffer (size bytes); an empty text when
// it does not fit. Returns buffer.
char16_t *CLib_wgetcwd(char16_t *buffer, int size);
