// Files and archives.
//
// Every file the engine reads may come from an archive of its own format: a
// file named like a directory on the path plus the archive extension (the
// directory Data as Data.bin beside it). Set the extension and the key string
// before the first file is opened.
#pragma once

#include "derav/types.h"

// The archive extension without the dot, fewer than 64 characters; null or
// empty restores the default "DRA". Returns 0.
int SetArchiveExtension(const DR_WCHAR *extension);
// The key string archives opened from now on are read with (its first 12
// bytes in code page 932; a character that code page lacks reads as '?'); a
// null key string is an empty one. Returns 0. The key only obscures an archive's contents.
int SetArchiveKeyString(const DR_WCHAR *keyString);
