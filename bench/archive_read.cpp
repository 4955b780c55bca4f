// Reading every member of a 64 MiB archive (stored, and LZ-compressed) from
// the page cache, against reading the same plain files. Compare with `cat` of
// the plain files, which the set-up leaves in $TMPDIR/derav_bench_archive/.
#include "archive_writer.h"
#include "core/memory.h"
#include "derav/file.h"
#include "file/archive.h"
#include "file/archive_dir.h"
#include "file/directfile.h"
#include "file/fileaccess.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

// The benchmarks count 64 members of 1 MiB each, so every pass reads 64 MiB; SetBytesProcessed in
// each benchmark multiplies these same two constants.
constexpr int kFiles = 64;
constexpr size_t kFileSize = 1 << 20;

// Built once by Set() and shared by every benchmark here; Names holds the members in the order
// they were packed and in which every benchmark reads them.
struct BENCH_SET {
    std::string Root;               // Linux path of the directory
    // Made by prefixing "Z:" and turning each '/' into '\', so "/tmp/derav_bench_archive" becomes
    // "Z:\tmp\derav_bench_archive".
    std::u16string WinRoot;         // its Windows view
    std::vector<std::string> Names; // member names
    void *KeepHeapPage = nullptr;
};

// Picture-like data: runs, repeated rows and noise, roughly 2:1 under LZ.
std::vector<uint8_t> MakeFile(std::mt19937 &random) {
    // Fills exactly kFileSize bytes with back-to-back runs, each of one of three kinds picked at
    // random; the last run is clipped to fit.
    std::vector<uint8_t> data(kFileSize);
    size_t i = 0;
    while (i < data.size()) {
        // Run lengths are 64 to 4159 bytes; the min keeps the writes below in bounds, so with 100
        // bytes left a drawn length of 3000 becomes 100.
        const size_t run = std::min<size_t>(64 + random() % 4096, data.size() - i);
        switch (random() % 3) {
        case 0:
            std::memset(&data[i], (int)(random() & 0xFF), run);
            break;
        case 1:
            for (size_t k = 0; k < run; k++)
                data[i + k] = (uint8_t)random();
            break;
        default:
            // Each byte repeats the one 1024 bytes earlier; the test is on the run's start i, so a
            // run starting before offset 1024 writes the ramp k over its whole length.
            for (size_t k = 0; k < run; k++)
                data[i + k] = i >= 1024 ? data[i + k - 1024] : (uint8_t)k;
        }
        i += run;
    }
    return data;
}

// Each char becomes one char16_t of the same value, which keeps ASCII text unchanged.
std::u16string Widen(const std::string &text) {
    return std::u16string(text.begin(), text.end());
}

const BENCH_SET &Set() {
    // A function-local static, so the files are written only on the first call; each benchmark
    // calls Set() before its timed loop, which keeps that set-up out of the figures.
    static BENCH_SET set = [] {
        BENCH_SET s;
        const char *tmp = getenv("TMPDIR");
        s.Root = std::string(tmp && *tmp ? tmp : "/tmp") + "/derav_bench_archive";
        s.WinRoot = u"Z:" + Widen(s.Root);
        for (char16_t &c : s.WinRoot)
            if (c == u'/') c = u'\\';
        // mkdir results are not checked, so directories left by an earlier run are reused and
        // their files rewritten.
        mkdir(s.Root.c_str(), 0777);
        mkdir((s.Root + "/Plain").c_str(), 0777);
        // The fixed seed gives the same bytes on every run, and the Plain files and both archives
        // hold identical contents.
        std::mt19937 random(99);
        PACK_ARCHIVE_ENTRY root;
        root.Directory = true;
        for (int f = 0; f < kFiles; f++) {
            PACK_ARCHIVE_ENTRY file;
            file.Name = "member" + std::to_string(f) + ".dds";
            file.Data = MakeFile(random);
            std::ofstream(s.Root + "/Plain/" + file.Name, std::ios::binary)
                .write((const char *)file.Data.data(), (std::streamsize)file.Data.size());
            s.Names.push_back(file.Name);
            root.Children.push_back(std::move(file));
        }
        // Both archives are packed from the same tree with the same version and key and differ
        // only in Compress, so ReadArchive opens either with one key.
        for (bool compress : {false, true}) {
            PACK_ARCHIVE_OPTIONS options;
            options.Version = 6;
            options.Compress = compress;
            options.HasKey = true;
            options.Key = "Quorvin";
            std::string error;
            const std::vector<uint8_t> bytes = Pack_WriteArchive(root, options, &error);
            std::ofstream(s.Root + (compress ? "/Compressed.bin" : "/Stored.bin"), std::ios::binary)
                .write((const char *)bytes.data(), (std::streamsize)bytes.size());
        }
        // One block held for the whole run keeps the heap's page mapped.
        s.KeepHeapPage = DR_ALLOC(16);
        return s;
    }();
    return set;
}

// Every iteration opens the archive afresh, reads each member to its end in 64 KiB pieces and
// closes it, so opening costs are part of the timing.
void ReadArchive(benchmark::State &state, const char *archiveName) {
    const BENCH_SET &set = Set();
    const std::u16string path = set.WinRoot + u"\\" + Widen(archiveName);
    // Allocated before the loop, so the allocation is not timed.
    std::vector<uint8_t> buffer(1 << 16);
    for (auto _ : state) {
        DRARCHIVE archive;
        DRA_ClearContext(&archive);
        if (DRA_OpenFromFile(&archive, path.c_str(), "Quorvin") != 0) {
            state.SkipWithError("cannot open the archive");
            return;
        }
        for (const std::string &name : set.Names) {
            DRARCHIVE_FILE member;
            DRA_FILE_Open(&member, &archive, name.c_str(), 0);
            // The data is thrown away; the loop stops when a read returns zero or less.
            while (DRA_FILE_Read(&member, buffer.data(), buffer.size()) > 0) {
            }
            DRA_FILE_Close(&member);
        }
        DRA_Close(&archive);
    }
    // Counts the nominal size rather than the bytes actually read: 10 iterations give 10 * 64 *
    // 1,048,576 = 671,088,640 bytes.
    state.SetBytesProcessed((int64_t)state.iterations() * kFiles * (int64_t)kFileSize);
}

void BM_ArchiveStored(benchmark::State &state) {
    ReadArchive(state, "Stored.bin");
}
void BM_ArchiveCompressed(benchmark::State &state) {
    ReadArchive(state, "Compressed.bin");
}

// The engine's own road: File_Open of "<dir>\Stored\memberN.dds" through the
// archive-aware table, with the archive found beside the directory.
void BM_ArchiveAwareOpenAndRead(benchmark::State &state) {
    const BENCH_SET &set = Set();
    // Set() creates no Compressed directory, so these paths can be found only in Compressed.bin,
    // which the extension and key set here allow File_Open to look for.
    SetArchiveExtension(u"bin");
    SetArchiveKeyString(u"Quorvin");
    std::vector<uint8_t> buffer(1 << 16);
    std::vector<std::u16string> paths;
    for (const std::string &name : set.Names)
        paths.push_back(set.WinRoot + u"\\Compressed\\" + Widen(name));
    for (auto _ : state) {
        for (const std::u16string &path : paths) {
            const DR_FILE_HANDLE file = File_Open(path.c_str(), 0, 1, 0);
            while (File_Read(buffer.data(), 1, buffer.size(), file) > 0) {
            }
            File_Close(file);
        }
    }
    state.SetBytesProcessed((int64_t)state.iterations() * kFiles * (int64_t)kFileSize);
}

// The baseline reads the same bytes from the Plain directory through DirectFile, without any
// archive.
void BM_PlainFiles(benchmark::State &state) {
    const BENCH_SET &set = Set();
    std::vector<uint8_t> buffer(1 << 16);
    std::vector<std::u16string> paths;
    for (const std::string &name : set.Names)
        paths.push_back(set.WinRoot + u"\\Plain\\" + Widen(name));
    for (auto _ : state) {
        for (const std::u16string &path : paths) {
            DIRECTFILE *file = DirectFile_Open(path.c_str(), 0, 1, 0);
            while (DirectFile_Read(buffer.data(), 1, buffer.size(), file) > 0) {
            }
            DirectFile_Close(file);
        }
    }
    state.SetBytesProcessed((int64_t)state.iterations() * kFiles * (int64_t)kFileSize);
}

} // namespace

BENCHMARK(BM_ArchiveStored)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArchiveCompressed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArchiveAwareOpenAndRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainFiles)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
