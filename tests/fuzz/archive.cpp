// Fuzz target: an archive image opened in every mode, its members read and
// its directories listed. Damaged images must be refused or read short,
// never read or written out of bounds.
#include "core/memory.h"
#include "file/archive.h"

#include "win/fileapi.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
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

void Exercise(DRARCHIVE *archive) {
    static uint8_t buffer[4096];
    for (const char *path : kMemberPaths) {
        DRARCHIVE_FILE member;
        if (DRA_FILE_Open(&member, archive, path, 0) != 0) continue;
        while (DRA_FILE_Read(&member, buffer, sizeof buffer) > 0) {
        }
        DRA_FILE_Seek(&member, -5, 2);
        DRA_FILE_Read(&member, buffer, 64);
        DRA_FILE_Close(&member);
    }
    for (const char *pattern : {"*", "Graphics\\*", "Graphics\\Sub\\*.bin", "..\\*"}) {
        FILE_FINDINFO info;
        DRARCHIVE_FIND *find = DRA_FindFirst(archive, pattern, &info);
        if (!find) continue;
        while (DRA_FindNext(find, &info) == 0) {
        }
        DRA_FindClose(find);
    }
    uint64_t offset, size;
    DRA_GetMemberPosition(archive, 1200, u"Graphics\\Parts.dds", &offset, &size);
}

const std::u16string &TempPath() {
    static const std::u16string path = [] {
        std::string p = "/tmp/derav_fuzz_archive_" + std::to_string(getpid()) + ".bin";
        std::u16string w = u"Z:";
        for (char c : p)
            w += c == '/' ? u'\\' : (char16_t)c;
        return w;
    }();
    return path;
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
        // The file path shares the checks; it runs for one input in eight to
        // keep the replay quick.
        if (size < 65536 && (size % 8) == 0) {
            HANDLE file =
                CreateFileW(TempPath().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            if (file == INVALID_HANDLE_VALUE) continue;
            DWORD written;
            WriteFile(file, data, (DWORD)size, &written, nullptr);
            CloseHandle(file);
            DRARCHIVE archive;
            DRA_ClearContext(&archive);
            if (DRA_OpenFromFile(&archive, TempPath().c_str(), key) == 0) {
                Exercise(&archive);
                DRA_Close(&archive);
            }
            DeleteFileW(TempPath().c_str());
        }
    }
    return 0;
}
