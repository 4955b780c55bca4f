// drapack: packs a directory into an archive of the engine's format, or lists
// an archive.
#include "archive_writer.h"
#include "output_file.h"
#include "tool.h"

#include "text/charcode.h"
#include "file/archive.h"
#include "file/archive_dir.h"
#include "file/fileaccess.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>

namespace {

// The tool name and usage text, passed to every Tool_* reporting call and printed by --help.
const TOOL_INFO kTool = {
    "drapack",
    "usage: drapack [--version N] [--key KEY] [--store|--compress] [--codepage CP] SRC_DIR OUT_FILE\n"
    "       drapack --list [--key KEY] FILE\n"
    "\n"
    "Packs the files and directories below SRC_DIR into the archive OUT_FILE, or\n"
    "lists the members of an archive.\n"
    "\n"
    "  --version N    archive version, 1 to 6 (default 6)\n"
    "  --key KEY      key string, taken as the engine's SetArchiveKeyString takes\n"
    "                 it (in code page 932, its first 12 bytes count); without it\n"
    "                 the format's default key is used\n"
    "  --store        store every member as it is (version 1 always does)\n"
    "  --compress     compress members with LZ where that makes them smaller\n"
    "                 (the default from version 2; refused with --version 1)\n"
    "  --codepage CP  code page of the names for versions 4 to 6 (default 65001,\n"
    "                 UTF-8); versions 1 to 3 always use 932\n"
    "  --list         list FILE: size, stored size and path of every member\n"
    "  --help         show this text\n"
    "\n"
    "The key only obscures the contents; it is no protection.\n"};

// Runtime failures; the message goes in as a %s argument, so a % in a file name is printed as it
// is.
int Fail(const std::string &message) {
    return Tool_Fail(kTool, "%s", message.c_str());
}

// Command-line errors, reported through Tool_UsageError in the same %s form.
int BadArgument(const std::string &message) {
    return Tool_UsageError(kTool, "%s", message.c_str());
}

// Accepts only a whole decimal number in [low, high]. errno catches overflow, end == text catches
// no digits, and *end catches trailing characters. With a range of 1 to 6, "6" passes while "6x"
// and "7" fail.
bool ParseNumber(const char *text, long low, long high, long *out) {
    char *end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno || !end || *end || end == text || value < low || value > high) return false;
    *out = value;
    return true;
}

// Converts UTF-8 to UTF-16LE. The buffer holds two units per input byte plus two more, and its
// size is passed in bytes. A conversion result of zero or less gives an empty string, which
// callers treat as failure; the result ends at the first zero unit.
std::u16string Widen(const std::string &utf8) {
    std::vector<char16_t> out(utf8.size() * 2 + 2);
    if (CharCode_ConvertString(utf8.c_str(), CHARCODE_UTF8, out.data(), (int)(out.size() * 2),
                               CHARCODE_UTF16LE) <= 0)
        return std::u16string();
    return std::u16string(out.data());
}

// A key string from the command line (UTF-8) in the bytes the engine makes of the same string.
std::string EngineKey(const std::string &utf8) {
    // The buffer has room for 12 key bytes and a terminator; the returned string stops at the
    // first zero byte.
    char key[13];
    DRA_DIR_ConvertKeyString((const WCHAR *)Widen(utf8).c_str(), key);
    return key;
}

// Reads the name record at entry.Name. It skips the 2-byte count, the following 2 bytes and the
// first copy (units*4 bytes), and takes the second copy, the name as written. Four zero bytes are
// appended so the text ends. The result is converted from the archive's code page to UTF-8 and
// escaped for printing, or becomes "?" if conversion fails.
std::string NameOf(const DRARCHIVE &archive, const DRARCHIVE_ENTRY &entry) {
    const uint8_t *nameEntry = archive.HeaderBlock + entry.Name;
    const size_t units = (size_t)DRA_Load(nameEntry, 2);
    std::vector<uint8_t> own(nameEntry + 4 + units * 4, nameEntry + 4 + units * 8);
    own.resize(own.size() + 4, 0);
    std::vector<char> utf8(own.size() * 4 + 4);
    if (CharCode_ConvertString(own.data(), (CHAR_CODE_FORMAT)archive.CodePage, utf8.data(), (int)utf8.size(),
                               CHARCODE_UTF8) <= 0)
        return "?";
    return Pack_PrintableName(utf8.data());
}

// Lists depth-first. A subdirectory prints dashes and a trailing backslash, then its contents
// under path plus a backslash. A file prints its size, its stored size and a z when compressed,
// and adds to the totals.
void ListDirectory(const DRARCHIVE &archive, uint64_t directory, const std::string &prefix, uint64_t *files,
                   uint64_t *bytes) {
    uint64_t parent, count, first;
    Archive_ReadDirectory(&archive, directory, &parent, &count, &first);
    // A directory's children are contiguous, so child i sits at first + i entry sizes.
    const uint64_t size = DRA_FileEntrySize(archive.Head.Version);
    for (uint64_t i = 0; i < count; i++) {
        DRARCHIVE_ENTRY entry;
        Archive_ReadEntry(&archive, first + i * size, &entry);
        const std::string path = prefix + NameOf(archive, entry);
        if (entry.Attributes & DRA_ATTRIBUTE_DIRECTORY) {
            std::printf("%12s %12s  %s\\\n", "-", "-", path.c_str());
            // For a directory, the data field holds the directory-table offset of its own entry,
            // which becomes the next directory to list.
            ListDirectory(archive, entry.Data, path + "\\", files, bytes);
        } else {
            std::printf("%12llu %12llu%s %s\n", (unsigned long long)entry.Size,
                        (unsigned long long)entry.PackedSize, entry.Compressed ? "z" : " ", path.c_str());
            ++*files;
            *bytes += entry.Size;
        }
    }
}

// Returns 0 after listing, or a Tool_* status. The checks run in this order: a UTF-8 name,
// Tool_CheckInputFile, an fopen probe so an unreadable file reports its errno text, then the
// engine's open with the key.
int List(const std::string &file, const char *key) {
    DRARCHIVE archive;
    DRA_ClearContext(&archive);
    // File names reach the engine's file access as UTF-16: a name that is
    // not UTF-8 names no file there.
    if (!Pack_NameIsUtf8(file))
        return Tool_InputError(kTool, Pack_PrintableName(file).c_str(), "the name is not UTF-8 text");
    bool onDisk = false;
    if (const int status = Tool_CheckInputFile(kTool, file.c_str(), "an archive", &onDisk)) return status;
    if (FILE *probe = std::fopen(file.c_str(), "rb")) {
        std::fclose(probe);
    } else {
        return Tool_InputError(kTool, file.c_str(), std::strerror(errno));
    }
    const std::u16string path = Widen(file);
    // An empty path means Widen failed. A failed open gives one message, because a wrong key and
    // an unreadable file are not told apart here.
    if (path.empty() || DRA_OpenFromFile(&archive, path.c_str(), key) < 0)
        return Fail(file + " is not an archive that this key opens (or cannot be read)");
    std::printf("%s: version %d, code page %u\n", file.c_str(), archive.Head.Version, archive.CodePage);
    std::printf("%12s %12s  %s\n", "size", "stored", "path");
    uint64_t files = 0, bytes = 0;
    // Directory offset 0 is the root, where the writer puts it.
    ListDirectory(archive, 0, "", &files, &bytes);
    std::printf("%llu files, %llu bytes\n", (unsigned long long)files, (unsigned long long)bytes);
    DRA_Close(&archive);
    return 0;
}

} // namespace

// Options and positional arguments may come in any order; then the tool either lists one archive
// or packs one directory. An option's value is the next argument. A lone "-" is positional, since
// only arguments longer than one character that start with '-' are options.
int main(int argc, char **argv) {
    PACK_ARCHIVE_OPTIONS options;
    bool list = false, storeGiven = false, compressGiven = false;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        // Takes the next argument and moves i past it, or returns nullptr when none is left.
        auto value = [&](const char *name) -> const char * {
            if (i + 1 >= argc) return nullptr;
            (void)name;
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            std::fputs(kTool.Usage, stdout);
            return 0;
        } else if (arg == "--list") {
            list = true;
        } else if (arg == "--store") {
            storeGiven = true;
            options.Compress = false;
        } else if (arg == "--compress") {
            compressGiven = true;
            options.Compress = true;
        } else if (arg == "--version") {
            const char *v = value("--version");
            long n;
            if (!v || !ParseNumber(v, 1, 6, &n)) return BadArgument("--version needs a number from 1 to 6");
            options.Version = (int)n;
        } else if (arg == "--key") {
            const char *v = value("--key");
            if (!v) return BadArgument("--key needs a key string");
            // An empty --key string leaves HasKey false, so the default key is used even though
            // Key holds the converted bytes.
            options.HasKey = v[0] != 0;
            options.Key = EngineKey(v);
        } else if (arg == "--codepage") {
            const char *v = value("--codepage");
            long n;
            // The same test the writer applies: in range, and returned unchanged by
            // DRA_ValidateCodePage.
            if (!v || !ParseNumber(v, 1, 65535, &n) || DRA_ValidateCodePage((uint64_t)n) != (uint32_t)n)
                return BadArgument("--codepage needs one of 932, 936, 949, 950, 1200, 1201, 1252, 32764, "
                                   "32766, 32767, 65001");
            options.CodePage = (uint32_t)n;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return BadArgument("unknown option " + arg);
        } else {
            positional.push_back(arg);
        }
    }
    // Checked after every argument is read, so the order of the two flags does not matter.
    if (storeGiven && compressGiven) return BadArgument("--store and --compress exclude each other");
    if (list) {
        if (positional.size() != 1) return BadArgument("--list takes one archive file");
        return List(positional[0], options.HasKey ? options.Key.c_str() : nullptr);
    }
    if (positional.size() != 2) return BadArgument("give a source directory and an output file");
    // Version 1 with no flag given still works, because the writer never compresses below version
    // 2.
    if (compressGiven && options.Version == 1) return BadArgument("version 1 cannot hold compressed members");

    // An archive whose name is not UTF-8 could be written but never opened
    // again, by the engine or by --list.
    if (!Pack_NameIsUtf8(positional[1]))
        return BadArgument("the output name is not UTF-8 text: the engine could not open the archive");
    // Opened only to report an unreadable source with errno's text before the tree is read.
    if (DIR *source = opendir(positional[0].c_str())) {
        closedir(source);
    } else {
        return Tool_InputError(kTool, positional[0].c_str(), std::strerror(errno));
    }
    // The same choice Pack_WriteArchive makes, needed here because names are converted to this
    // code page while the tree is read.
    const uint32_t codePage = options.Version < 4 ? 932 : options.CodePage ? options.CodePage : 65001;
    PACK_ARCHIVE_ENTRY root;
    std::string error;
    if (const int status = Pack_ReadDirectoryTree(positional[0], codePage, &root, &error))
        return status == 2 ? Tool_BadInput(kTool, "%s", error.c_str()) : Fail(error);
    PACK_ARCHIVE_STATS stats;
    const std::vector<uint8_t> archive = Pack_WriteArchive(root, options, &error, &stats);
    // A successful write always holds at least the header, so an empty result means an error.
    if (archive.empty()) return Fail(error);
    PACK_OUTPUT_FILE out;
    // The archive is complete in memory before the output is begun, so a failed pack never starts
    // the output.
    if (!Pack_BeginOutput(positional[1], &out, &error)) return Fail(error);
    // A short write is handed to Pack_FinishOutput as failure, and that call settles the outcome.
    const bool written = std::fwrite(archive.data(), 1, archive.size(), out.File) == archive.size();
    if (!Pack_FinishOutput(&out, written, &error)) return Fail(error);
    std::printf("%s: version %d, %llu files in %llu directories, %llu bytes (%llu stored, %llu members "
                "compressed), archive %zu bytes\n",
                positional[1].c_str(), options.Version, (unsigned long long)stats.Files,
                (unsigned long long)stats.Directories, (unsigned long long)stats.Bytes,
                (unsigned long long)stats.StoredBytes, (unsigned long long)stats.Compressed, archive.size());
    return 0;
}
