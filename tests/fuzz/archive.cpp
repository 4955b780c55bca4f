// Fuzz target: an archive image opened in every mode, its members read and
// its directories listed. Damaged images must be refused or read short,
// never read or written out of bounds.
#include "core/memory.h"
#include "file/archive.h"
#include "text/charcode.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

const char *const kMemberPaths[] = {"a.txt",
                                    "abcd",
                                    "Bgm\\title.mp3",
                                    "empty.dat",
                                    "Graphics\\Parts.dds",
                                    "Graphics\\Sub\\deep.bin",
                                    "graphics\\sub\\..\\PARTS.DDS"};

// A name in the archive's code page: the member and find calls read up to a
// terminator of the archive's unit size (2 or 4 bytes for the UTF-16 and
// UTF-32 pages), so a byte string would be read past its end.
struct ARCHIVE_NAME {
    alignas(4) uint8_t Bytes[256];
};

bool InArchiveCodePage(const DRARCHIVE *archive, const char *text, ARCHIVE_NAME *name) {
    return CharCode_ConvertString(text, CHARCODE_ASCII, name->Bytes, sizeof name->Bytes,
                                  (CHAR_CODE_FORMAT)archive->CodePage) > 0;
}

void Exercise(DRARCHIVE *archive) {
    static uint8_t buffer[4096];
    ARCHIVE_NAME name;
    for (const char *path : kMemberPaths) {
        if (!InArchiveCodePage(archive, path, &name)) continue;
        DRARCHIVE_FILE member;
        if (DRA_FILE_Open(&member, archive, name.Bytes, 0) != 0) continue;
        while (DRA_FILE_Read(&member, buffer, sizeof buffer) > 0) {
        }
        DRA_FILE_Seek(&member, -5, 2);
        DRA_FILE_Read(&member, buffer, 64);
        DRA_FILE_Close(&member);
    }
    for (const char *pattern : {"*", "Graphics\\*", "Graphics\\Sub\\*.bin", "..\\*"}) {
        if (!InArchiveCodePage(archive, pattern, &name)) continue;
        FILE_FINDINFO info;
        DRARCHIVE_FIND *find = DRA_FindFirst(archive, name.Bytes, &info);
        if (!find) continue;
        while (DRA_FindNext(find, &info) == 0) {
        }
        DRA_FindClose(find);
    }
    uint64_t offset, size;
    DRA_GetMemberPosition(archive, 1200, u"Graphics\\Parts.dds", &offset, &size);
}

// The file-backed mode reads from an anonymous in-memory file, reached through its descriptor's path:
// nothing is left on disk whichever way an input ends.
struct MEMORY_FILE {
    int Descriptor = -1;
    std::u16string Path;
};

const MEMORY_FILE &MemoryFile() {
    static const MEMORY_FILE file = [] {
        MEMORY_FILE f;
        f.Descriptor = memfd_create("derav_fuzz_archive", MFD_CLOEXEC);
        if (f.Descriptor < 0) return f;
        f.Path = u"Z:";
        for (char c : "/proc/self/fd/" + std::to_string(f.Descriptor))
            f.Path += c == '/' ? u'\\' : (char16_t)c;
        return f;
    }();
    return file;
}

bool FillMemoryFile(const uint8_t *data, size_t size) {
    const MEMORY_FILE &f = MemoryFile();
    if (f.Descriptor < 0 || ftruncate(f.Descriptor, 0) != 0) return false;
    size_t done = 0;
    while (done < size) {
        ssize_t n = pwrite(f.Descriptor, data + done, size - done, (off_t)done);
        if (n <= 0) return false;
        done += (size_t)n;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The heap gives a page back when its last block goes; one block held for
    // the whole run spares each input a map and an unmap of that page.
    static void *const s_keepHeapPage = DR_ALLOC(16);
    (void)s_keepHeapPage;
    for (const char *key : {(const char *)nullptr, "Quorvin"}) {
        for (int mode = 0; mode < 3; mode++) {
            std::vector<uint8_t> image(data, data + size);
            DRARCHIVE archive;
            DRA_ClearContext(&archive);
            if (DRA_OpenFromMemory(&archive, image.data(), image.size(), mode == 0, mode == 1, key,
                                   nullptr) == 0) {
                Exercise(&archive);
                DRA_Close(&archive);
            }
            if (image != std::vector<uint8_t>(data, data + size))
                __builtin_trap(); // the image must come back
        }
        // Opened from a file, members are read through another path (seeks and reads, no image).
        if (FillMemoryFile(data, size)) {
            DRARCHIVE archive;
            DRA_ClearContext(&archive);
            if (DRA_OpenFromFile(&archive, MemoryFile().Path.c_str(), key) == 0) {
                Exercise(&archive);
                DRA_Close(&archive);
            }
        }
    }
    return 0;
}
