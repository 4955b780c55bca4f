// Reading a directory tree into archive entries: names are converted from
// UTF-8 into the archive's code page through the engine's converter, which is
// why this half of the writer lives apart from the format writer (build-time
// generators link the writer without the engine).
#include "archive_writer.h"

#include "common/utf.h"
#include "text/charcode.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

// Gives the time as 100-nanosecond ticks counted from a base 11644473600 seconds before the Unix
// epoch, so tv_sec 0 with tv_nsec 250 gives 116444736000000002; the nanoseconds lose their last
// two digits.
uint64_t Pack_FileTime(const struct timespec &t) {
    return (uint64_t)(t.tv_sec + 11644473600LL) * 10000000ULL + (uint64_t)t.tv_nsec / 100;
}

std::string Pack_Narrow(const std::string &utf8, uint32_t codePage, bool *ok) {
    *ok = true;
    // Code page 65001 takes the UTF-8 bytes unchanged, and so do names of bytes below 0x80 under
    // any code page except the four listed, which still go through the converter.
    if (codePage == 65001) return utf8;
    bool ascii = std::all_of(utf8.begin(), utf8.end(), [](char c) { return (unsigned char)c < 0x80; });
    if (ascii && codePage != 1200 && codePage != 1201 && codePage != 32766 && codePage != 32767) return utf8;
    // Character by character, so that a character without an equivalent is
    // refused instead of ending the name.
    std::vector<uint32_t> codes(utf8.size() + 1);
    CharCode_StringToCodeArray(utf8.c_str(), CHARCODE_UTF8, codes.data());
    std::string out;
    for (size_t i = 0; codes[i]; i++) {
        // A zero from the converter means it found no equivalent; the zero makes bytes 0 below,
        // which refuses the whole name.
        const uint32_t code = CharCode_ConvertChar(codes[i], CHARCODE_UTF8, (CHAR_CODE_FORMAT)codePage);
        char buffer[8];
        const int bytes =
            code ? CharCode_PutCharCode(code, (CHAR_CODE_FORMAT)codePage, buffer, sizeof buffer) : 0;
        if (bytes <= 0) {
            *ok = false;
            return std::string();
        }
        out.append(buffer, (size_t)bytes);
    }
    return out;
}

int Pack_ReadTree(const std::string &directory, uint32_t codePage, int depth, PACK_ARCHIVE_ENTRY *root,
                  std::string *error) {
    // Depth counts from 0 at the top directory and grows by one for each nested directory read.
    if (depth > PACK_MAX_DEPTH) {
        // Also where a symbolic link loops back to a directory above it.
        *error = "directories are nested more than " + std::to_string(PACK_MAX_DEPTH) + " levels deep at " +
                 Pack_PrintableName(directory) + "; the engine refuses such archives";
        return 1;
    }
    DIR *dir = opendir(directory.c_str());
    if (!dir) {
        *error = "cannot read the directory " + Pack_PrintableName(directory) + ": " + std::strerror(errno);
        return 1;
    }
    std::vector<std::string> names;
    while (struct dirent *entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    // Sorted so that the entries keep the same order whatever order readdir returns them in.
    std::sort(names.begin(), names.end());
    root->Directory = true;
    for (const std::string &name : names) {
        const std::string path = directory + "/" + name;
        struct stat st;
        // stat follows symbolic links, so a link is packed as the file or directory it points to.
        if (stat(path.c_str(), &st) != 0) {
            *error = "cannot read " + Pack_PrintableName(path) + ": " + std::strerror(errno);
            return 1;
        }
        // Checked before the name is converted, and returns 2 rather than 1, the status the tools
        // use for an input that cannot be read.
        if (!Pack_NameIsUtf8(name)) {
            *error = "cannot read " + Pack_PrintableName(path) +
                     ": the name is not UTF-8 text, so the engine could not open the member";
            return 2;
        }
        PACK_ARCHIVE_ENTRY child;
        bool ok;
        child.Name = Pack_Narrow(name, codePage, &ok);
        if (!ok) {
            *error = "the name " + Pack_PrintableName(path) + " has characters that code page " +
                     std::to_string(codePage) + " cannot hold";
            return 1;
        }
        // The creation time is also taken from the modification time, since stat gives no creation
        // time here.
        child.CreationTime = Pack_FileTime(st.st_mtim);
        child.AccessTime = Pack_FileTime(st.st_atim);
        child.WriteTime = Pack_FileTime(st.st_mtim);
        if (S_ISDIR(st.st_mode)) {
            // A failing subdirectory returns its status at once, and its partly filled child is
            // never added.
            if (const int status = Pack_ReadTree(path, codePage, depth + 1, &child, error)) return status;
        } else if (S_ISREG(st.st_mode)) {
            std::ifstream in(path, std::ios::binary);
            child.Data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            // Reaching the end sets eof and passes; a file that could not be opened is failed
            // without eof and is refused.
            if (!in.good() && !in.eof()) {
                *error = "cannot read " + Pack_PrintableName(path);
                return 1;
            }
        } else {
            *error = Pack_PrintableName(path) + " is neither a file nor a directory";
            return 1;
        }
        root->Children.push_back(std::move(child));
    }
    return 0;
}

} // namespace

int Pack_ReadDirectoryTree(const std::string &directory, uint32_t codePage, PACK_ARCHIVE_ENTRY *root,
                           std::string *error) {
    return Pack_ReadTree(directory, codePage, 0, root, error);
}

bool Pack_NameIsUtf8(const std::string &name) {
    for (size_t i = 0; i < name.size();) {
        const size_t start = i;
        // A malformed sequence decodes as U+FFFD of one byte; the character
        // itself takes three.
        if (Utf_DecodeUtf8(name.data(), name.size(), &i) == 0xFFFD && i - start == 1) return false;
    }
    return true;
}

std::string Pack_PrintableName(const std::string &name) {
    std::string out;
    for (size_t i = 0; i < name.size();) {
        const size_t start = i;
        const char32_t c = Utf_DecodeUtf8(name.data(), name.size(), &i);
        char escaped[12];
        if ((c == 0xFFFD && i - start == 1) || c < 0x20 || c == 0x7F) {
            std::snprintf(escaped, sizeof escaped, "\\x%02X", (unsigned char)name[start]);
            out += escaped;
        } else if (c >= 0x80 && c <= 0x9F) { // the C1 controls
            std::snprintf(escaped, sizeof escaped, "\\u%04X", (unsigned)c);
            out += escaped;
        } else {
            out.append(name, start, i - start);
        }
    }
    return out;
}
