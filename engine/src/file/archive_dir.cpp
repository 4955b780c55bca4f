// The archive-aware file layer and its archive table.
#include "file/archive_dir.h"

#include "text/charcode.h"
#include "core/memory.h"
#include "derav/file.h"
#include "file/file_log.h"
#include "win/fileapi.h"

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

// The layer's single state: the extension and key settings, the archive and open-file tables, and
// the remembered archive. Opening, closing, resolving and table upkeep run under its Lock.
DRA_DIR_STATE DRA_DIR;

namespace {

// Set to 1 once the critical section exists. It is atomic because DRA_DIR_EnsureInitialized reads
// it without the mutex.
std::atomic<int> g_Initialized{0};
// Serializes creating and deleting the critical section between lazy start, DRA_DIR_Initialize and
// DRA_DIR_Terminate.
std::mutex g_InitializeMutex;

bool IsSeparator(WCHAR c) {
    return c == u'\\' || c == u'/';
}
// Only ASCII letters change, so paths compare without regard to case for ASCII alone. For example
// 'a' (0x61) becomes 'A' (0x41), while other letters keep their case.
WCHAR UpperAscii(WCHAR c) {
    return c >= u'a' && c <= u'z' ? (WCHAR)(c - 32) : c;
}
size_t WideLength(const WCHAR *text) {
    size_t n = 0;
    while (text[n])
        n++;
    return n;
}

// std::atexit takes a function returning nothing, so this wrapper drops DRA_DIR_Terminate's
// result.
void DRA_DIR_AtExit() {
    DRA_DIR_Terminate();
}

// A program that reads through the layer without starting the engine never terminates it: the archives
// it left open (each holding its file) are closed when the program exits. Registered once an archive is
// open, so that it runs before the exit-time teardown of what the open set up (the file handle table).
void DRA_DIR_CloseAtExit() {
    // Registration happens at most once, however many archives are opened.
    static bool registered = false;
    if (!registered) {
        registered = true;
        std::atexit(DRA_DIR_AtExit);
    }
}

// Lets the file calls work before DRA_DIR_Initialize. The acquire load skips the mutex once the
// flag is set, and the second check under the mutex keeps two threads from both creating the
// section.
void DRA_DIR_EnsureInitialized() {
    if (g_Initialized.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> guard(g_InitializeMutex);
    if (g_Initialized.load(std::memory_order_relaxed)) return;
    CriticalSection_Initialize(&DRA_DIR.Lock);
    // The release store comes after the section is created, so any thread that reads 1 also sees a
    // ready section.
    g_Initialized.store(1, std::memory_order_release);
}

void Lock() {
    CRITICALSECTION_LOCK(&DRA_DIR.Lock);
}
void Unlock() {
    CriticalSection_Unlock(&DRA_DIR.Lock);
}

// The open file behind a handle: top four bits set, index in range, slot used.
DRA_DIR_FILE *DRA_DIR_GetFile(DR_FILE_HANDLE handle) {
    // For example, 0xF0000005 passes and names slot 5. A handle of 0, which the open call returns
    // on failure, fails here because its top bits are clear.
    if ((handle & ~(DR_FILE_HANDLE)0x0FFFFFFF) != DRA_DIR_HANDLE_BITS) return nullptr;
    const DR_FILE_HANDLE index = handle & 0x0FFFFFFF;
    if (index >= (DR_FILE_HANDLE)DRA_DIR_MAX_FILES) return nullptr;
    // Null for a free slot.
    return DRA_DIR.Files[index];
}

// A count of zero does not close the archive. It stays in the table, can be found again by path,
// and is closed only by DRA_DIR_ReleaseUnused. The count never goes below zero.
void DRA_DIR_Release(int slot) {
    DRA_DIR_ARCHIVE *archive = DRA_DIR.Archives[slot];
    if (archive && archive->RefCount > 0) archive->RefCount--;
}

// Converts wide text into the code page; false when a character has no
// equivalent there or the result does not fit.
bool DRA_DIR_ToCodePage(const WCHAR *text, uint32_t codePage, uint8_t *out, size_t outBytes) {
    size_t used = 0;
    for (size_t i = 0; text[i];) {
        uint32_t code = text[i];
        size_t step = 1;
        // A surrogate pair becomes one code point. For example, D83D DE00 gives 0x10000 + (0x3D <<
        // 10) + 0x200 = 0x1F600. A lone surrogate is passed on unchanged.
        if (code >= 0xD800 && code < 0xDC00 && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
            step = 2;
        }
        const uint32_t converted = CharCode_ConvertChar(code, CHARCODE_UTF16LE, (CHAR_CODE_FORMAT)codePage);
        // A converted value of 0 means the code page has no equivalent; used >= outBytes means
        // there is no room left.
        if (converted == 0 || used >= outBytes) return false;
        const int bytes =
            CharCode_PutCharCode(converted, (CHAR_CODE_FORMAT)codePage, out + used, (int)(outBytes - used));
        // The writer gets only the remaining room, so a result of zero or less is taken as not
        // fitting.
        if (bytes <= 0) return false;
        used += (size_t)bytes;
        i += step;
    }
    // A terminator of the widest unit.
    if (used + 4 > outBytes) return false;
    std::memset(out + used, 0, 4);
    return true;
}

// Whether a member path was given, judged by the archive's own code unit: the first byte of "a" in
// UTF-16BE or UTF-32 is 0.
bool DRA_DIR_HasMember(int slot, const uint8_t *member) {
    return DRA_StringBytes(member, DRA_DIR.Archives[slot]->Archive.CodePage) > 0;
}

// Null until SetArchiveKeyString has run, so until then archives open without a key.
const char *DRA_DIR_KeyString() {
    return DRA_DIR.KeyStringSet ? DRA_DIR.KeyString : nullptr;
}

} // namespace

int SetArchiveExtension(const DR_WCHAR *extension) {
    const size_t length = extension ? WideLength(extension) : 0;
    // A length of 0 (also a null extension), or of 64 or more, which would not fit Extension's 64
    // units with the terminator, restores the default "DRA". Either case returns 0.
    if (length == 0 || length >= 64) {
        DRA_DIR.Extension[0] = 0;
        DRA_DIR.ExtensionLength = 0;
        return 0;
    }
    std::memcpy(DRA_DIR.Extension, extension, (length + 1) * sizeof(WCHAR));
    DRA_DIR.ExtensionLength = (int)length;
    return 0;
}

size_t DRA_DIR_ConvertKeyString(const WCHAR *keyString, char out[13]) {
    char converted[4096] = {};
    size_t used = 0;
    // Each UTF-16 character, with surrogate pairs joined, becomes one or two code page 932 bytes,
    // or '?' when it has none there. The loop stops with two bytes to spare, so a two-byte
    // character always fits. A null key gives an empty string.
    for (size_t i = 0; keyString && keyString[i] && used + 2 < sizeof converted; i++) {
        uint32_t code = keyString[i];
        if (code >= 0xD800 && code < 0xDC00 && keyString[i + 1] >= 0xDC00 && keyString[i + 1] < 0xE000) {
            code = 0x10000 + ((code - 0xD800) << 10) + (keyString[i + 1] - 0xDC00u);
            i++;
        }
        const uint32_t sjis = CharCode_ConvertChar(code, CHARCODE_UTF16LE, CHARCODE_SHIFTJIS);
        const int bytes = sjis ? CharCode_PutCharCode(sjis, CHARCODE_SHIFTJIS, converted + used, 2) : 0;
        if (bytes > 0)
            used += (size_t)bytes;
        else
            converted[used++] = '?';
    }
    // Only the first 12 bytes are kept: a 20-byte result keeps 12 and returns 12. Because out is
    // zeroed first, the kept bytes are always terminated.
    const size_t kept = used < 12 ? used : 12;
    std::memset(out, 0, 13);
    std::memcpy(out, converted, kept);
    return kept;
}

int SetArchiveKeyString(const DR_WCHAR *keyString) {
    // KeyStringSet is set even for a null or empty key, so later opens receive an empty key string
    // instead of null. Archives already open keep the key they were opened with.
    DRA_DIR_ConvertKeyString(keyString, DRA_DIR.KeyString);
    DRA_DIR.KeyStringSet = 1;
    return 0;
}

int DRA_DIR_Initialize(void) {
    std::lock_guard<std::mutex> guard(g_InitializeMutex);
    // Returns -1 when the layer is already up, including after a file call has started it lazily.
    // The pass below closes any table archives whose count is zero.
    if (g_Initialized.load()) return -1;
    CriticalSection_Initialize(&DRA_DIR.Lock);
    g_Initialized.store(1, std::memory_order_release);
    Lock();
    DRA_DIR_ReleaseUnused();
    Unlock();
    return 0;
}

// Only archives with a count of zero are closed; those still used by open files or searches stay
// in the table. The remembered prefix is cleared so that the next resolution probes afresh.
// Returns -1 when the layer is not initialized.
int DRA_DIR_Terminate(void) {
    std::lock_guard<std::mutex> guard(g_InitializeMutex);
    if (!g_Initialized.load()) return -1;
    Lock();
    DRA_DIR_ReleaseUnused();
    DRA_DIR.CachePrefixLength = 0;
    Unlock();
    CriticalSection_Delete(&DRA_DIR.Lock);
    g_Initialized.store(0);
    return 0;
}

int DRA_DIR_ConvertFullPath(const WCHAR *path, WCHAR *destination, size_t destinationBytes,
                            size_t *floorUnits) {
    WCHAR current[1536];
    // GetCurrentDirectoryW returns 0 on failure, or the size it needs when the buffer is too
    // small; both cases are refused.
    const DWORD currentLength = GetCurrentDirectoryW(1536, current);
    if (currentLength == 0 || currentLength >= 1536) return -1;
    for (DWORD i = 0; i < currentLength; i++)
        current[i] = UpperAscii(current[i]);

    const size_t capacity = destinationBytes / sizeof(WCHAR);
    size_t length = 0;
    bool overflow = false;
    // Upper-cases while copying and keeps the destination terminated. On overflow it writes
    // nothing and sets the flag, which is checked after the loop.
    auto append = [&](const WCHAR *units, size_t count) {
        if (length + count + 1 > capacity) {
            overflow = true;
            return;
        }
        for (size_t k = 0; k < count; k++)
            destination[length + k] = UpperAscii(units[k]);
        length += count;
        destination[length] = 0;
    };
    if (capacity == 0 || !path) return -1;
    destination[0] = 0;

    size_t i = 0, floor = 0;
    // For "\\SERVER\SHARE", one '\' is written here and the loop adds the second before the first
    // component. The floor is 1.
    if (IsSeparator(path[0]) && IsSeparator(path[1])) {
        append(u"\\", 1);
        i = 2;
        floor = 1;
    } else if (IsSeparator(path[0])) {
        append(current, currentLength < 2 ? currentLength : 2);
        floor = length;
    } else if (path[0] && path[1] == u':') {
        append(path, 2);
        i = 2;
        if (path[i] == u'\\') i++;
        floor = length;
    } else {
        // A relative path starts from the current directory without its trailing separator, so a
        // root "C:\" becomes "C:". For example, with C:\GAME and "DATA\A.PNG", the result is
        // "C:\GAME\DATA\A.PNG" with floor 7.
        size_t base = currentLength;
        if (base > 0 && IsSeparator(current[base - 1])) base--;
        append(current, base);
        floor = length;
    }
    while (path[i] && !overflow) {
        while (IsSeparator(path[i]))
            i++;
        const size_t start = i;
        while (path[i] && !IsSeparator(path[i]))
            i++;
        const size_t count = i - start;
        // A count of 0 occurs only when trailing separators end the path.
        if (count == 0) break;
        if (count >= 1536) return -1;
        if (count == 1 && path[start] == u'.') continue;
        // Removes the last component with its separator and stops at ':', so it never climbs above
        // the drive. For example, "C:\GAME" followed by ".." leaves "C:", and the floor drops from
        // 7 to 2.
        if (count == 2 && path[start] == u'.' && path[start + 1] == u'.') {
            while (length > 0) {
                const WCHAR last = destination[length - 1];
                if (last == u':') break;
                length--;
                if (IsSeparator(last)) break;
            }
            destination[length] = 0;
            if (length < floor) floor = length;
            continue;
        }
        if (length > 0) append(u"\\", 1);
        append(path + start, count);
    }
    if (overflow) return -1;
    if (floorUnits) *floorUnits = floor;
    return 0;
}

int DRA_DIR_OpenArchive(const WCHAR *archivePath, int slotHint) {
    // ResolvePath passes the remembered slot as the hint. The path is compared in case the slot
    // now holds another archive. Every successful return raises the count by one for the caller.
    if (slotHint >= 0 && slotHint < DRA_DIR_MAX_ARCHIVES && DRA_DIR.Archives[slotHint] &&
        std::u16string(DRA_DIR.Archives[slotHint]->Path) == archivePath) {
        DRA_DIR.Archives[slotHint]->RefCount++;
        return slotHint;
    }
    int freeSlot = -1;
    // The scan stops once ArchiveCount occupied slots have been seen, so a free slot past the last
    // occupied one may go unrecorded; the scan below then finds the first free slot.
    for (int slot = 0, seen = 0; slot < DRA_DIR_MAX_ARCHIVES && seen < DRA_DIR.ArchiveCount; slot++) {
        DRA_DIR_ARCHIVE *archive = DRA_DIR.Archives[slot];
        if (!archive) {
            freeSlot = slot;
            continue;
        }
        seen++;
        if (std::u16string(archive->Path) == archivePath) {
            archive->RefCount++;
            return slot;
        }
    }
    const size_t pathLength = WideLength(archivePath);
    // Path holds 1536 units, including the terminator.
    if (pathLength >= 1536) return -1;
    // The table is full: close the archives nobody uses, then rescan, since no free slot was
    // recorded.
    if (DRA_DIR.ArchiveCount >= DRA_DIR_MAX_ARCHIVES) {
        DRA_DIR_ReleaseUnused();
        if (DRA_DIR.ArchiveCount >= DRA_DIR_MAX_ARCHIVES) return -1;
        freeSlot = -1;
    }
    // Empty loop body: it stops at the first null slot, which exists because ArchiveCount is below
    // the maximum.
    if (freeSlot < 0)
        for (freeSlot = 0; DRA_DIR.Archives[freeSlot]; freeSlot++) {
        }
    DRA_DIR_ARCHIVE *entry = (DRA_DIR_ARCHIVE *)DR_ALLOC(sizeof(DRA_DIR_ARCHIVE));
    if (!entry) return -1;
    DRA_ClearContext(&entry->Archive);
    // On a failed open the entry is freed and the table is left as it was.
    if (DRA_OpenFromFile(&entry->Archive, archivePath, DRA_DIR_KeyString()) < 0) {
        DR_FREE(entry);
        return -1;
    }
    DRA_DIR_CloseAtExit();
    std::memcpy(entry->Path, archivePath, (pathLength + 1) * sizeof(WCHAR));
    // A count of 1 belongs to the caller that asked.
    entry->RefCount = 1;
    DRA_DIR.Archives[freeSlot] = entry;
    DRA_DIR.ArchiveCount++;
    return freeSlot;
}

int DRA_DIR_ReleaseUnused(void) {
    // ArchiveCount is snapshotted because closing lowers it. Counting seen entries against the
    // snapshot keeps the scan going until every entry present at the start has been visited.
    const int occupied = DRA_DIR.ArchiveCount;
    for (int slot = 0, seen = 0; slot < DRA_DIR_MAX_ARCHIVES && seen < occupied; slot++) {
        DRA_DIR_ARCHIVE *archive = DRA_DIR.Archives[slot];
        if (!archive) continue;
        seen++;
        if (archive->RefCount >= 1) continue;
        DRA_Close(&archive->Archive);
        DR_FREE(archive);
        DRA_DIR.Archives[slot] = nullptr;
        DRA_DIR.ArchiveCount--;
    }
    return 0;
}

int DRA_DIR_ResolvePath(const WCHAR *path, int *slot, void *memberPath, size_t memberBytes) {
    WCHAR full[1536];
    size_t floor = 0;
    if (DRA_DIR_ConvertFullPath(path, full, sizeof full, &floor) < 0) return -1;
    const size_t length = WideLength(full);

    int found = -1;
    size_t memberStart = 0;
    const size_t cached = (size_t)DRA_DIR.CachePrefixLength;
    // The remembered prefix applies only when it lies above the floor and is followed by a
    // separator with more path after it. For example, prefix C:\GAME\DATA (12 units) matches
    // C:\GAME\DATA\X but not C:\GAME\DATABASE\X.
    if (cached != 0 && cached > floor && cached < length && IsSeparator(full[cached]) &&
        std::memcmp(full, DRA_DIR.CachePath, cached * sizeof(WCHAR)) == 0) {
        found = DRA_DIR_OpenArchive(DRA_DIR.CachePath, DRA_DIR.CacheSlot);
        if (found < 0) return -1;
        memberStart = cached + 1;
    } else {
        const WCHAR *extension = DRA_DIR.ExtensionLength ? DRA_DIR.Extension : u"DRA";
        const size_t extensionLength = WideLength(extension);
        size_t i = full[0] == u'\\' && full[1] == u'\\' ? 2 : 0;
        // Probes the directory components from left to right, and the first archive found wins.
        // For example, with floor 7, "C:\GAME\DATA\IMG\A.PNG" tries C:\GAME\DATA.DRA at i = 12,
        // then C:\GAME\DATA\IMG.DRA; "C:" and "GAME" lie at or below the floor and are skipped.
        for (;;) {
            const size_t start = i;
            while (i < length && !IsSeparator(full[i]))
                i++;
            if (i >= length || i == start) return -1; // the file name itself, or an empty component
            // Only directories the path itself names are tried.
            if (i > floor) {
                WCHAR archivePath[1536];
                if (i + 1 + extensionLength >= 1536) return -1;
                std::memcpy(archivePath, full, i * sizeof(WCHAR));
                archivePath[i] = u'.';
                std::memcpy(archivePath + i + 1, extension, (extensionLength + 1) * sizeof(WCHAR));
                found = DRA_DIR_OpenArchive(archivePath, -1);
                if (found >= 0) {
                    // Copies all 1536 units, so the extension's terminator goes with it.
                    std::memcpy(DRA_DIR.CachePath, archivePath, sizeof archivePath);
                    DRA_DIR.CachePrefixLength = (int)i;
                    DRA_DIR.CacheSlot = found;
                    memberStart = i + 1;
                    break;
                }
            }
            i++;
        }
    }
    *slot = found;
    // The member path is everything after the archive's directory and its separator, for example
    // "IMG\A.PNG".
    if (memberPath && !DRA_DIR_ToCodePage(full + memberStart, DRA_DIR.Archives[found]->Archive.CodePage,
                                          (uint8_t *)memberPath, memberBytes)) {
        // A member name the archive cannot spell is not in it.
        std::memset(memberPath, 0, memberBytes < 4 ? memberBytes : 4);
    }
    return 0;
}

DR_FILE_HANDLE DRA_DIR_OpenFile(const WCHAR *path, int useCache, int reserved, int asynchronous) {
    DRA_DIR_EnsureInitialized();
    Lock();
    // The slot scan below terminates because FileCount is below the maximum, so a free slot
    // exists. DR_CALLOC leaves Kind at 0, meaning a plain file.
    if (DRA_DIR.FileCount >= DRA_DIR_MAX_FILES) {
        Unlock();
        File_LogMessage(u"同時に開けるファイルの数が限界を超えました\n");
        return 0;
    }
    int index = 0;
    while (DRA_DIR.Files[index])
        index++;
    DRA_DIR_FILE *file = (DRA_DIR_FILE *)DR_CALLOC(sizeof(DRA_DIR_FILE));
    if (!file) {
        Unlock();
        File_LogMessage(u"ファイルの情報を格納するメモリの確保に失敗しました\n");
        return 0;
    }
    uint8_t member[1536];
    int slot;
    if (DRA_DIR_ResolvePath(path, &slot, member, sizeof member) == 0) {
        // If the member is absent, or the archive cannot spell its name, the count raised by
        // resolution is dropped and the path is tried on disk. So a file missing from the archive
        // can still come from the file system.
        if (DRA_DIR_HasMember(slot, member) &&
            DRA_FILE_Open(&file->Member, &DRA_DIR.Archives[slot]->Archive, member, asynchronous) == 0) {
            file->Kind = 1;
            file->ArchiveSlot = slot;
        } else {
            DRA_DIR_Release(slot);
        }
    }
    if (file->Kind == 0) {
        // The caller's own path is opened, not the upper-cased full path.
        file->File = DirectFile_Open(path, useCache, reserved, asynchronous);
        if (!file->File) {
            DR_FREE(file);
            Unlock();
            return 0;
        }
    }
    DRA_DIR.Files[index] = file;
    DRA_DIR.FileCount++;
    Unlock();
    // Every handle carries the top bits, so a valid handle is never 0. For example, index 5
    // becomes 0xF0000005.
    return (DR_FILE_HANDLE)index | DRA_DIR_HANDLE_BITS;
}

int DRA_DIR_CloseFile(DR_FILE_HANDLE handle) {
    DRA_DIR_EnsureInitialized();
    Lock();
    DRA_DIR_FILE *file = DRA_DIR_GetFile(handle);
    if (!file) {
        Unlock();
        return -1;
    }
    if (file->Kind == 1) {
        // The archive's count drops, but the archive stays open in the table for reuse.
        DRA_DIR_Release(file->ArchiveSlot);
        DRA_FILE_Close(&file->Member);
    } else {
        DirectFile_Close(file->File);
    }
    DR_FREE(file);
    DRA_DIR.Files[handle & 0x0FFFFFFF] = nullptr;
    DRA_DIR.FileCount--;
    Unlock();
    return 0;
}

int64_t DRA_DIR_TellFile(DR_FILE_HANDLE handle) {
    DRA_DIR_FILE *file = DRA_DIR_GetFile(handle);
    if (!file) return -1;
    // Tell, seek, EOF and idle checks dispatch on Kind and give -1 for an unknown handle.
    return file->Kind == 1 ? DRA_FILE_Tell(&file->Member) : DirectFile_Tell(file->File);
}

int DRA_DIR_SeekFile(DR_FILE_HANDLE handle, int64_t offset, int origin) {
    DRA_DIR_FILE *file = DRA_DIR_GetFile(handle);
    if (!file) return -1;
    return file->Kind == 1 ? DRA_FILE_Seek(&file->Member, offset, origin)
                           : DirectFile_Seek(file->File, offset, origin);
}

size_t DRA_DIR_ReadFile(void *buffer, size_t size, size_t count, DR_FILE_HANDLE handle) {
    DRA_DIR_FILE *file = DRA_DIR_GetFile(handle);
    if (!file) return 0;
    if (file->Kind == 0) return DirectFile_Read(buffer, size, count, file->File);
    if (size == 0) return 0;
    // Never ask for more than the member holds, so size * count cannot wrap.
    const uint64_t left =
        file->Member.Entry.Size -
        (file->Member.Position < file->Member.Entry.Size ? file->Member.Position : file->Member.Entry.Size);
    // When count exceeds left / size + 1 the request is capped at left; otherwise size * count is
    // at most left + size. The result is whole items: with size 4 and 10 bytes left, count 1000
    // asks for 10 bytes and returns 2 if all are read.
    uint64_t bytes = (uint64_t)count > left / size + 1 ? left : (uint64_t)size * count;
    bytes = DRA_FILE_Read(&file->Member, buffer, bytes);
    return (size_t)(bytes / size);
}

int DRA_DIR_EofFile(DR_FILE_HANDLE handle) {
    DRA_DIR_FILE *file = DRA_DIR_GetFile(handle);
    if (!file) return -1;
    return file->Kind == 1 ? DRA_FILE_Eof(&file->Member) : DirectFile_Eof(file->File);
}

int DRA_DIR_IdleCheckFile(DR_FILE_HANDLE handle) {
    DRA_DIR_FILE *file = DRA_DIR_GetFile(handle);
    if (!file) return -1;
    return file->Kind == 1 ? DRA_FILE_IdleCheck(&file->Member) : DirectFile_IdleCheck(file->File);
}

int DRA_DIR_ChangeDirectory(const WCHAR *path) {
    // The result of SetCurrentDirectoryW is ignored. Later resolutions read the new directory
    // through GetCurrentDirectoryW.
    SetCurrentDirectoryW(path);
    return 0;
}

int DRA_DIR_GetCurrentDirectory(WCHAR *buffer) {
    return DRA_DIR_GetCurrentDirectorySized(buffer, INT_MAX);
}

int DRA_DIR_GetCurrentDirectorySized(WCHAR *buffer, int bufferBytes) {
    // bufferBytes / 2 units are offered. When the directory does not fit, the returned size is at
    // least that many, and the buffer is emptied. Returns 0 in every case.
    if (GetCurrentDirectoryW((DWORD)(bufferBytes / 2), buffer) >= (DWORD)(bufferBytes / 2) &&
        bufferBytes >= 2)
        buffer[0] = 0;
    return 0;
}

DR_FIND_HANDLE DRA_DIR_FindFirstFile(const WCHAR *pattern, FILE_FINDINFO *info) {
    DRA_DIR_EnsureInitialized();
    DRA_DIR_FIND *find = (DRA_DIR_FIND *)DR_CALLOC(sizeof(DRA_DIR_FIND));
    if (!find) return DR_FIND_NONE;
    uint8_t member[1536];
    int slot;
    Lock();
    // Only resolution runs under Lock. An archive search keeps the archive's count until
    // DRA_DIR_FindCloseFile.
    const int resolved = DRA_DIR_ResolvePath(pattern, &slot, member, sizeof member);
    Unlock();
    if (resolved == 0) {
        find->Kind = 1;
        find->ArchiveSlot = slot;
        find->Find = DRA_DIR_HasMember(slot, member)
                         ? DRA_FindFirst(&DRA_DIR.Archives[slot]->Archive, member, info)
                         : nullptr;
        // With an archive standing for a directory but no match, or an empty member pattern, the
        // count is dropped and DR_FIND_NONE is returned without looking on disk.
        if (!find->Find) {
            Lock();
            DRA_DIR_Release(slot);
            Unlock();
            DR_FREE(find);
            return DR_FIND_NONE;
        }
        return (DR_FIND_HANDLE)find;
    }
    // A plain search happens only when no archive stands for a directory of the pattern.
    find->Plain = DirectFile_FindFirst(pattern, info);
    if (find->Plain == DR_FIND_NONE) {
        DR_FREE(find);
        return DR_FIND_NONE;
    }
    return (DR_FIND_HANDLE)find;
}

int DRA_DIR_FindNextFile(DR_FIND_HANDLE handle, FILE_FINDINFO *info) {
    DRA_DIR_FIND *find = (DRA_DIR_FIND *)handle;
    // Dispatches on the Kind recorded by DRA_DIR_FindFirstFile.
    return find->Kind == 1 ? DRA_FindNext(find->Find, info) : DirectFile_FindNext(find->Plain, info);
}

int DRA_DIR_FindCloseFile(DR_FIND_HANDLE handle) {
    DRA_DIR_FIND *find = (DRA_DIR_FIND *)handle;
    if (find->Kind == 1) {
        DRA_FindClose(find->Find);
        Lock();
        // The search is freed before the archive's count drops.
        DRA_DIR_Release(find->ArchiveSlot);
        Unlock();
    } else {
        DirectFile_FindClose(find->Plain);
    }
    DR_FREE(find);
    return 0;
}
