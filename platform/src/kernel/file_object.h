// Helpers shared by the file functions of the stand-in.
#pragma once

#include "win/fileapi.h"

#include <string>

// Windows attributes of a Linux path: FILE_ATTRIBUTE_DIRECTORY or
// FILE_ATTRIBUTE_ARCHIVE, plus FILE_ATTRIBUTE_READONLY when it cannot be
// written; INVALID_FILE_ATTRIBUTES with the last error when it does not exist.
DWORD FileObject_Attributes(const std::string &path);

// Fills a search result from a Linux path and the name to report; false when
// the entry has vanished or its name does not fit cFileName.
bool FileObject_FillFindData(const std::string &path, const std::string &name, WIN32_FIND_DATAW *data);
