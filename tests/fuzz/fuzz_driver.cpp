// A stand-alone driver for the fuzz targets, used when libFuzzer is not
// available: it replays every file of the given corpus folders, then feeds
// mutations of them (or of random bytes) for a bounded number of runs.
//   fuzz_<name> [--runs=N] [--seed=S] [--max-len=L] [CORPUS_DIR_OR_FILE...]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>

// Stands in for libFuzzer's engine: each argument is a file or a folder gathered into an in-memory
// corpus, every corpus entry is passed once to LLVMFuzzerTestOneInput, and then a fixed count of
// runs each takes a corpus entry or fresh random bytes and applies a few random edits. One
// std::mt19937 seeded from --seed drives every choice, so the same seed and corpus repeat the same
// runs. A target reports a fault by aborting the process, so reaching the closing message means
// that every run returned.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

std::vector<uint8_t> ReadWholeFile(const std::string &path) {
    std::vector<uint8_t> bytes;
    FILE *fp = std::fopen(path.c_str(), "rb");
    if (!fp) return bytes;
    // Reads in 64 KiB chunks until fread gives nothing; a file that cannot be opened gives an
    // empty entry.
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0)
        bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(fp);
    return bytes;
}

void CollectCorpus(const std::string &path, std::vector<std::vector<uint8_t>> &out) {
    struct stat st;
    // A path that cannot be stat'ed is skipped silently. A regular file is kept even when it is
    // empty.
    if (stat(path.c_str(), &st) != 0) return;
    if (S_ISREG(st.st_mode)) {
        out.push_back(ReadWholeFile(path));
        return;
    }
    if (!S_ISDIR(st.st_mode)) return;
    DIR *dir = opendir(path.c_str());
    if (!dir) return;
    std::vector<std::string> names;
    while (dirent *e = readdir(dir)) {
        // This skips "." and "..", which would recurse forever, and also any hidden entry.
        if (e->d_name[0] != '.') names.push_back(e->d_name);
    }
    closedir(dir);
    // Sorting makes the corpus order, and so each seed's runs, the same whatever order readdir
    // gives.
    std::sort(names.begin(), names.end());
    for (const std::string &n : names)
        CollectCorpus(path + "/" + n, out);
}

void Mutate(std::vector<uint8_t> &data, std::mt19937 &rng, size_t maxLen) {
    // One to eight edits per run, each chosen from six kinds.
    int edits = 1 + static_cast<int>(rng() % 8);
    for (int i = 0; i < edits; i++) {
        switch (rng() % 6) {
        case 0: // flip a bit
            if (!data.empty()) data[rng() % data.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
            break;
        case 1: // set a byte to an interesting value
            if (!data.empty()) {
                static const uint8_t values[] = {0, 1, 0x7f, 0x80, 0xff, 0xfe, 0x10, 0x40};
                data[rng() % data.size()] = values[rng() % sizeof values];
            }
            break;
        case 2: // truncate
            // The new length is below the old one, from 0 to size-1, so this always shortens.
            if (!data.empty()) data.resize(rng() % data.size());
            break;
        case 3: // insert random bytes
            if (data.size() < maxLen) {
                size_t at = data.empty() ? 0 : rng() % (data.size() + 1);
                size_t count = 1 + rng() % 16;
                for (size_t k = 0; k < count; k++)
                    data.insert(data.begin() + at, static_cast<uint8_t>(rng()));
            }
            break;
        case 4: // overwrite 4 bytes with a random 32-bit value
            if (data.size() >= 4) {
                uint32_t v = rng();
                // The start runs from 0 to size-4, so all four bytes land inside; for size 10 the
                // start is 0 to 6.
                size_t at = rng() % (data.size() - 3);
                std::memcpy(&data[at], &v, 4);
            }
            break;
        default: // duplicate a slice
            if (!data.empty() && data.size() < maxLen) {
                size_t from = rng() % data.size();
                // The length runs from 1 up to what remains after from, at most 64, so the slice
                // never runs past the end.
                size_t len = 1 + rng() % std::min<size_t>(64, data.size() - from);
                std::vector<uint8_t> slice(data.begin() + from, data.begin() + from + len);
                data.insert(data.begin() + rng() % (data.size() + 1), slice.begin(), slice.end());
            }
            break;
        }
    }
    // Inserts check maxLen only before they grow the data, so this final cut is what holds the
    // bound.
    if (data.size() > maxLen) data.resize(maxLen);
}

} // namespace

int main(int argc, char **argv) {
    long runs = 10000;
    unsigned seed = 1;
    size_t maxLen = 1 << 16;
    std::vector<std::vector<uint8_t>> corpus;
    // Any argument that is not one of the three options is taken as a corpus path.
    for (int i = 1; i < argc; i++) {
        if (std::strncmp(argv[i], "--runs=", 7) == 0)
            runs = std::atol(argv[i] + 7);
        else if (std::strncmp(argv[i], "--seed=", 7) == 0)
            seed = static_cast<unsigned>(std::atol(argv[i] + 7));
        else if (std::strncmp(argv[i], "--max-len=", 10) == 0)
            maxLen = static_cast<size_t>(std::atol(argv[i] + 10));
        else
            CollectCorpus(argv[i], corpus);
    }
    for (const auto &input : corpus)
        LLVMFuzzerTestOneInput(input.data(), input.size());

    std::mt19937 rng(seed);
    for (long r = 0; r < runs; r++) {
        std::vector<uint8_t> data;
        // With a corpus, about seven runs in eight mutate a copy of an entry; otherwise a run
        // starts from 0 to 511 random bytes.
        if (!corpus.empty() && rng() % 8 != 0) {
            data = corpus[rng() % corpus.size()];
        } else {
            data.resize(rng() % 512);
            for (auto &b : data)
                b = static_cast<uint8_t>(rng());
        }
        Mutate(data, rng, maxLen);
        LLVMFuzzerTestOneInput(data.data(), data.size());
    }
    std::printf("fuzz: %zu corpus inputs and %ld mutated runs, no fault\n", corpus.size(), runs);
    return 0;
}
