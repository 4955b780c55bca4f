// Listing a directory of an archive with a wildcard pattern.
#include "file/archive.h"

#include "text/charcode.h"
#include "core/memory.h"
#include "core/system_time.h"
#include "win/fileapi.h"

#include <cstring>

namespace {

// The entry's name (own case, or upper-cased) up to its terminating character.
size_t Archive_NameBytes(const DRARCHIVE *archive, const uint8_t *name, size_t limit) {
    size_t bytes = 0;
    // DRA_CharBytes receives the remaining length, so no character is read past limit. The result
    // excludes the terminating character: in UTF-16, "AB" followed by a zero unit gives 4.
    while (bytes < limit) {
        uint32_t code;
        const size_t step = DRA_CharBytes(name + bytes, limit - bytes, archive->CodePage, &code);
        if (code == 0) break;
        bytes += step;
    }
    return bytes;
}

void Archive_ToLocalDateTime(uint64_t fileTime, LOCAL_DATE_TIME *out) {
    FILETIME time;
    // The stored 64-bit time is split into the FILETIME low and high halves.
    time.dwLowDateTime = (DWORD)fileTime;
    time.dwHighDateTime = (DWORD)(fileTime >> 32);
    System_FileTimeToLocalDateTime(&time, out);
}

void Archive_ReportDots(const char16_t *name, FILE_FINDINFO *info) {
    if (!info) return;
    // "." and ".." are reported as directories, with size and times left at zero.
    std::memset((void *)info, 0, sizeof *info);
    for (size_t i = 0; name[i]; i++)
        info->Name[i] = name[i];
    info->DirFlag = 1;
}

void Archive_ReportEntry(const DRARCHIVE *archive, const DRARCHIVE_ENTRY &entry, FILE_FINDINFO *info) {
    if (!info) return;
    std::memset((void *)info, 0, sizeof *info);
    // A name entry holds a unit count read through DRA_Load, then the upper-cased name from byte
    // 4, then the own-case name units × 4 bytes after that. For example, with 3 units the own-case
    // name starts at byte 16.
    const uint8_t *nameEntry = archive->HeaderBlock + entry.Name;
    const size_t units = (size_t)DRA_Load(nameEntry, 2);
    const uint8_t *own = nameEntry + 4 + units * 4;
    // The name with a terminator of the widest unit, converted to UTF-16.
    uint8_t name[1024 + 4] = {};
    // The name is cut to 1024 bytes. The zero-filled buffer leaves 4 zero bytes after it, whatever
    // the code unit.
    const size_t bytes = Archive_NameBytes(archive, own, units * 4 < 1024 ? units * 4 : 1024);
    std::memcpy(name, own, bytes);
    if (CharCode_ConvertString(name, (CHAR_CODE_FORMAT)archive->CodePage, info->Name, sizeof info->Name,
                               CHARCODE_UTF16LE) <= 0)
        info->Name[0] = 0;
    info->DirFlag = (entry.Attributes & DRA_ATTRIBUTE_DIRECTORY) ? 1 : 0;
    info->Size = info->DirFlag ? 0 : entry.Size;
    Archive_ToLocalDateTime(entry.CreationTime, &info->CreationTime);
    Archive_ToLocalDateTime(entry.WriteTime, &info->LastWriteTime);
}

bool Archive_IsSplitChar(uint32_t code) {
    // ':' splits too, so "A:*.TXT" lists directory A.
    return code == '\\' || code == '/' || code == ':';
}

} // namespace

bool DRA_MatchWildcard(const uint8_t *name, size_t nameBytes, const uint8_t *pattern, size_t patternBytes,
                       uint32_t codePage) {
    // Compares character by character in the code page, byte for byte. A run of '*' counts as one,
    // and a trailing '*' matches whatever is left. '?' matches one character of any width. For
    // example, "*.PNG" against "A.PNG": '*' skips 'A', then ".PNG" matches, giving true.
    size_t n = 0, p = 0;
    while (n < nameBytes && p < patternBytes) {
        uint32_t pc, nc;
        size_t pStep = DRA_CharBytes(pattern + p, patternBytes - p, codePage, &pc);
        if (pc == '*') {
            while (p < patternBytes && pc == '*') {
                p += pStep;
                // After the run of stars, pStep and pc describe the pattern character that follows
                // it.
                if (p < patternBytes) pStep = DRA_CharBytes(pattern + p, patternBytes - p, codePage, &pc);
            }
            if (p >= patternBytes) return true;
            // Skip to the first occurrence of the next pattern character.
            for (;;) {
                if (n >= nameBytes) return false;
                const size_t nStep = DRA_CharBytes(name + n, nameBytes - n, codePage, &nc);
                // The break leaves n on the matching character; the comparison below accepts it
                // and steps past it in both strings.
                if (nStep == pStep && std::memcmp(name + n, pattern + p, pStep) == 0) break;
                n += nStep;
            }
        }
        const size_t nStep = DRA_CharBytes(name + n, nameBytes - n, codePage, &nc);
        if (pc != '?' && !(nStep == pStep && std::memcmp(name + n, pattern + p, pStep) == 0)) return false;
        n += nStep;
        p += pStep;
    }
    return true;
}

DRARCHIVE_FIND *DRA_FindFirst(DRARCHIVE *archive, const void *pattern, FILE_FINDINFO *info) {
    const uint8_t *text = (const uint8_t *)pattern;
    // The directory part and the pattern are both upper-cased with DRA_UpperName and compared with
    // upper-cased entry names. For example, "IMG\*.PNG" lists IMG with "*.PNG", while "\*" has its
    // split at 0 and lists the root.
    const size_t bytes = DRA_StringBytes(text, archive->CodePage);
    // Split at the last '\', '/' or ':'.
    size_t split = 0, namePart = 0;
    bool hasSplit = false;
    for (size_t i = 0; i < bytes;) {
        uint32_t code;
        const size_t step = DRA_CharBytes(text + i, bytes - i, archive->CodePage, &code);
        if (Archive_IsSplitChar(code)) {
            split = i;
            namePart = i + step;
            hasSplit = true;
        }
        i += step;
    }
    // Leaves room for a 4-byte terminator; DR_CALLOC has already zeroed the bytes after the
    // pattern.
    if (bytes - namePart >= sizeof(((DRARCHIVE_FIND *)nullptr)->Pattern) - 4) return nullptr;
    DRARCHIVE_FIND *find = (DRARCHIVE_FIND *)DR_CALLOC(sizeof(DRARCHIVE_FIND));
    if (!find) return nullptr;
    find->Archive = archive;
    find->Directory = 0;
    if (hasSplit && split > 0) {
        uint8_t directory[1536];
        if (split >= sizeof directory) {
            DR_FREE(find);
            return nullptr;
        }
        std::memcpy(directory, text, split);
        DRA_UpperName(directory, split, archive->CodePage);
        if (!Archive_EnterPath(archive, 0, directory, split, &find->Directory)) {
            DR_FREE(find);
            return nullptr;
        }
    }
    find->PatternBytes = bytes - namePart;
    std::memcpy(find->Pattern, text + namePart, find->PatternBytes);
    DRA_UpperName(find->Pattern, find->PatternBytes, archive->CodePage);
    // Fills in the first result at once. With no match, the search is freed and null is returned.
    if (DRA_FindNext(find, info) < 0) {
        DR_FREE(find);
        return nullptr;
    }
    return find;
}

int DRA_FindNext(DRARCHIVE_FIND *find, FILE_FINDINFO *info) {
    const DRARCHIVE *archive = find->Archive;
    uint64_t parent, count, first;
    Archive_ReadDirectory(archive, find->Directory, &parent, &count, &first);
    // The root's parent field is all ones (32 bits wide for 32-bit tables), so the root lists no
    // "..".
    const bool hasParent = parent != (archive->Tables32 ? 0xFFFFFFFFull : ~0ull);
    const uint64_t entrySize = DRA_FileEntrySize(archive->Head.Version);
    // The dots are matched in the archive's code page.
    uint8_t dots[8] = {};
    // Next runs through "." (0), ".." (1), then the entries. It is raised before each return, so
    // the next call resumes after the reported item. At the end it stays at count + 2, so further
    // calls keep returning -1.
    for (; (uint64_t)find->Next < count + 2; find->Next++) {
        const int index = find->Next;
        if (index < 2) {
            if (index == 1 && !hasParent) continue;
            const char16_t *wide = index == 0 ? u"." : u"..";
            // The dots are converted to the code page so that they match the pattern byte for
            // byte, as names do.
            const int made = CharCode_ConvertString(wide, CHARCODE_UTF16LE, dots, sizeof dots,
                                                    (CHAR_CODE_FORMAT)archive->CodePage);
            if (made <= 0) continue;
            if (!DRA_MatchWildcard(dots, DRA_StringBytes(dots, archive->CodePage), find->Pattern,
                                   find->PatternBytes, archive->CodePage))
                continue;
            Archive_ReportDots(wide, info);
            find->Next++;
            return 0;
        }
        DRARCHIVE_ENTRY entry;
        // Entries are fixed-size for the version: index 2 is the first entry, and index 5 lies at
        // first + 3 × entrySize.
        Archive_ReadEntry(archive, first + (uint64_t)(index - 2) * entrySize, &entry);
        const uint8_t *nameEntry = archive->HeaderBlock + entry.Name;
        const size_t units = (size_t)DRA_Load(nameEntry, 2);
        const size_t nameBytes = Archive_NameBytes(archive, nameEntry + 4, units * 4);
        // The upper-cased name at byte 4 is matched, so the listing ignores case as far as
        // DRA_UpperName folds it.
        if (!DRA_MatchWildcard(nameEntry + 4, nameBytes, find->Pattern, find->PatternBytes,
                               archive->CodePage))
            continue;
        Archive_ReportEntry(archive, entry, info);
        find->Next++;
        return 0;
    }
    return -1;
}

int DRA_FindClose(DRARCHIVE_FIND *find) {
    // Only the search is freed. The archive's count belongs to the caller, which drops it in
    // DRA_DIR_FindCloseFile.
    DR_FREE(find);
    return 0;
}
