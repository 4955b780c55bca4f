#include "ranking.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

RANKING_STATE RANKINGS;

namespace {

const char kSignature[8] = {'S', 'A', 'V', 'E', 'K', 'W', 'Z', '0'};
constexpr uint16_t kVersionWritten = 0x0102;
constexpr uint16_t kVersionOldest = 0x0100;

void StoreLe32(uint8_t *out, int32_t value) {
    const uint32_t v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(v >> (8 * i));
}

int32_t LoadLe32(const uint8_t *in) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(in[i]) << (8 * i);
    return static_cast<int32_t>(v);
}

// The record's 70 numbers in file order: ten scores, then six fields per date.
int32_t *RecordField(RANKING &ranking, int index) {
    if (index < kRankingSize) return &ranking.Score[index];
    index -= kRankingSize;
    LOCAL_DATE_TIME &d = ranking.Date[index / 6];
    int32_t *fields[6] = {&d.Year, &d.Mon, &d.Day, &d.Hour, &d.Min, &d.Sec};
    return fields[index % 6];
}

bool LeapYear(int32_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// A date the clock can give: the month's own days, a leap second at most.
bool PlausibleDate(const LOCAL_DATE_TIME &d) {
    static const int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (d.Year < 1 || d.Year > 9999 || d.Mon < 1 || d.Mon > 12) return false;
    const int32_t days = kDays[d.Mon - 1] + (d.Mon == 2 && LeapYear(d.Year) ? 1 : 0);
    return d.Day >= 1 && d.Day <= days && d.Hour >= 0 && d.Hour <= 23 && d.Min >= 0 && d.Min <= 59 &&
           d.Sec >= 0 && d.Sec <= 60;
}

// What the game itself can have stored: the ranking shows a score in eight
// digits and a date in four; a score enters only above 0 and always with the
// time it was made, and an empty place is a score of 0 with a date of zeros.
bool PlausibleRanking(const RANKING &ranking) {
    for (int i = 0; i < kRankingSize; ++i) {
        if (ranking.Score[i] < 0 || ranking.Score[i] > kRankingScoreMax) return false;
        const LOCAL_DATE_TIME &d = ranking.Date[i];
        const bool undated =
            d.Year == 0 && d.Mon == 0 && d.Day == 0 && d.Hour == 0 && d.Min == 0 && d.Sec == 0;
        if (ranking.Score[i] == 0 ? !undated : !PlausibleDate(d)) return false;
    }
    return true;
}

bool WriteAll(FILE *file, const void *data, size_t size) {
    return std::fwrite(data, 1, size, file) == size;
}

} // namespace

SAVE_READ_RESULT SaveFile_Read(const char *path) {
    RANKINGS.WritesDisabled = 0;
    FILE *file = std::fopen(path, "rb+");
    if (file == nullptr) {
        if (errno == ENOENT) {
            SaveFile_Write(path);
            return SAVE_READ_CREATED;
        }
        // Present but not writable: read what it holds and keep it in memory.
        file = std::fopen(path, "rb");
        if (file == nullptr) {
            RANKINGS.WritesDisabled = 1;
            std::fprintf(stderr, "hikari: save.dat cannot be opened (%s); the ranking is not saved\n",
                         std::strerror(errno));
            return SAVE_READ_READ_ONLY;
        }
        RANKINGS.WritesDisabled = 1;
    }

    // The file is judged whole: one cut short lost scores or dates, and what
    // it still has would show as entries the game never made; one that runs
    // on past its record was not written by the game either. One byte more
    // than the record is asked for, to see whether the file ends with it.
    uint8_t bytes[kSaveFileSize + 1] = {};
    std::fseek(file, 0, SEEK_SET);
    const size_t got = std::fread(bytes, 1, sizeof bytes, file);
    const int readError = std::ferror(file) ? errno : 0;
    std::fclose(file);
    if (readError != 0) {
        // Not damaged but unreadable (a folder of that name): as a file that
        // cannot be opened, nothing is read and nothing replaces it.
        RANKINGS.WritesDisabled = 1;
        std::fprintf(stderr, "hikari: save.dat cannot be read (%s); the ranking is not saved\n",
                     std::strerror(readError));
        return SAVE_READ_READ_ONLY;
    }
    const uint16_t versionValue = static_cast<uint16_t>(bytes[8] | bytes[9] << 8);
    if (got != kSaveFileSize || std::memcmp(bytes, kSignature, sizeof kSignature) != 0 ||
        versionValue < kVersionOldest || versionValue > kVersionWritten)
        return SAVE_READ_REJECTED;
    // Values the game cannot have written mark a damaged file: it is refused
    // whole, as a wrong signature is, and the ranking in memory stays as it was.
    RANKING read{};
    for (int i = 0; i < 70; ++i)
        *RecordField(read, i) = LoadLe32(bytes + 10 + 4 * i);
    if (!PlausibleRanking(read)) return SAVE_READ_REJECTED;
    RANKINGS.Ranking = read;
    return RANKINGS.WritesDisabled ? SAVE_READ_READ_ONLY : SAVE_READ_OK;
}

int SaveFile_Write(const char *path) {
    if (RANKINGS.WritesDisabled) {
        std::fprintf(stderr, "hikari: save.dat is read-only; the ranking was not written\n");
        return -1;
    }
    uint8_t bytes[kSaveFileSize];
    std::memcpy(bytes, kSignature, sizeof kSignature);
    bytes[8] = kVersionWritten & 0xFF;
    bytes[9] = kVersionWritten >> 8;
    for (int i = 0; i < 70; ++i)
        StoreLe32(bytes + 10 + 4 * i, *RecordField(RANKINGS.Ranking, i));

    const std::string temporary = std::string(path) + ".tmp";
    FILE *file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "hikari: cannot write %s: %s\n", temporary.c_str(), std::strerror(errno));
        return -1;
    }
    const bool written = WriteAll(file, bytes, sizeof bytes);
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed || std::rename(temporary.c_str(), path) != 0) {
        std::fprintf(stderr, "hikari: cannot write %s: %s\n", path, std::strerror(errno));
        std::remove(temporary.c_str());
        return -1;
    }
    return 0;
}

int Ranking_Insert(RANKING *ranking, int32_t score, const LOCAL_DATE_TIME &date) {
    int rank = 0;
    while (rank < kRankingSize && ranking->Score[rank] >= score)
        ++rank;
    if (rank == kRankingSize) return -1;
    for (int i = kRankingSize - 1; i > rank; --i) {
        ranking->Score[i] = ranking->Score[i - 1];
        ranking->Date[i] = ranking->Date[i - 1];
    }
    ranking->Score[rank] = score;
    ranking->Date[rank] = date;
    return rank;
}
