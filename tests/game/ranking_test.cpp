// The ranking and save.dat: insertion order, the file's bytes, what is accepted
// when read, and that a failed write never costs the ranking already saved.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ranking.h"

namespace {

class SaveFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the XXXXXX in place, so the pattern has to be a writable array and not
        // a pointer to a literal; each test gets its own fresh directory.
        char pattern[] = "/tmp/hikari_save_XXXXXX";
        // An ASSERT in SetUp ends the test before its body runs, so no test ever works on an
        // uncreated path.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        path_ = dir_ + "/save.dat";
        // RANKINGS is a global shared by every test in the process; zeroing it keeps one test's
        // ranking from leaking into the next.
        std::memset(&RANKINGS, 0, sizeof RANKINGS);
    }
    void TearDown() override {
        // Gives the owner full access to the directory again before its entries are removed.
        chmod(dir_.c_str(), 0700);
        // rmdir below only succeeds on an empty directory, so the save file and its .tmp sibling
        // go first; missing files are simply not removed.
        std::remove((path_ + ".tmp").c_str());
        std::remove(path_.c_str());
        rmdir(dir_.c_str());
    }
    // A missing or unreadable file yields an empty vector, because the stream iterator starts at
    // end-of-stream.
    std::vector<uint8_t> Bytes() const {
        std::ifstream in(path_, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    // Truncates first, so an empty vector leaves a zero-length file rather than the old contents.
    void WriteBytes(const std::vector<uint8_t> &bytes) const {
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // Eight signature bytes, then the version low byte first: Header(0x02, 0x01) is version
    // 0x0102, which is what the game writes.
    static std::vector<uint8_t> Header(uint8_t versionLow, uint8_t versionHigh) {
        return {'S', 'A', 'V', 'E', 'K', 'W', 'Z', '0', versionLow, versionHigh};
    }
    std::string dir_, path_;
};

// With no save.dat, reading creates one from the zeroed ranking and reports SAVE_READ_CREATED.
TEST_F(SaveFileTest, AFreshStartWritesAnEmptyRanking) {
    EXPECT_EQ(SaveFile_Read(path_.c_str()), SAVE_READ_CREATED);
    std::vector<uint8_t> expected = Header(0x02, 0x01);
    // An all-zero ranking encodes as all-zero bytes, so the file is the 10-byte header padded with
    // zeros.
    expected.resize(kSaveFileSize, 0);
    EXPECT_EQ(Bytes(), expected);
}

// Layout traced here: ten 4-byte scores from byte 10 up to byte 50, then ten dates of six 4-byte
// fields (24 bytes each). Date[9] starts at 50 + 9 * 24 = 266 and its seconds at 286, which is
// kSaveFileSize - 4 for a 290-byte file.
TEST_F(SaveFileTest, ScoresAndDatesRoundTripLittleEndian) {
    RANKINGS.Ranking.Score[0] = 0x01020304;
    RANKINGS.Ranking.Date[0] = LOCAL_DATE_TIME{2026, 12, 14, 23, 59, 57};
    RANKINGS.Ranking.Score[9] = 1;
    RANKINGS.Ranking.Date[9] = LOCAL_DATE_TIME{2026, 12, 14, 23, 59, 58};
    ASSERT_EQ(SaveFile_Write(path_.c_str()), 0);
    const std::vector<uint8_t> bytes = Bytes();
    ASSERT_EQ(bytes.size(), static_cast<size_t>(kSaveFileSize));
    // Little-endian: 0x01020304 puts 0x04 at byte 10 and 0x01 at byte 13.
    EXPECT_EQ(bytes[10], 0x04);
    EXPECT_EQ(bytes[13], 0x01);
    EXPECT_EQ(bytes[50 + 9 * 24], 2026 & 0xFF); // the last date's year
    EXPECT_EQ(bytes[kSaveFileSize - 4], 58);    // ... and its second
    // Memory is wiped so that every value checked after the read must have come from the file.
    std::memset(&RANKINGS, 0, sizeof RANKINGS);
    EXPECT_EQ(SaveFile_Read(path_.c_str()), SAVE_READ_OK);
    EXPECT_EQ(RANKINGS.Ranking.Score[0], 0x01020304);
    EXPECT_EQ(RANKINGS.Ranking.Date[9].Year, 2026);
    EXPECT_EQ(RANKINGS.Ranking.Date[9].Sec, 58);
}

// The cases pin the accepted versions to 0x0100 and 0x0102; 0x0103, 0x00FF, another signature and
// files shorter than the header are all refused.
TEST_F(SaveFileTest, WhatIsAcceptedWhenRead) {
    struct Case {
        const char *What;
        std::vector<uint8_t> Bytes;
        SAVE_READ_RESULT Result;
    } cases[] = {
        {"version 0x0100", Header(0x00, 0x01), SAVE_READ_OK},
        {"version 0x0102", Header(0x02, 0x01), SAVE_READ_OK},
        {"version 0x0103", Header(0x03, 0x01), SAVE_READ_REJECTED},
        {"version 0x00FF", Header(0xFF, 0x00), SAVE_READ_REJECTED},
        {"another signature", {'S', 'A', 'V', 'E', 'K', 'W', 'Z', '1', 0x02, 0x01}, SAVE_READ_REJECTED},
        {"an empty file", {}, SAVE_READ_REJECTED},
        {"half a signature", {'S', 'A', 'V', 'E'}, SAVE_READ_REJECTED},
        {"a foreign file", {'P', 'K', 3, 4}, SAVE_READ_REJECTED},
    };
    // By reference, because the header-only cases are padded in place before being written.
    for (Case &c : cases) {
        // Whole files: the header, then an empty ranking.
        if (c.Bytes.size() == 10) c.Bytes.resize(kSaveFileSize, 0);
        WriteBytes(c.Bytes);
        EXPECT_EQ(SaveFile_Read(path_.c_str()), c.Result) << c.What;
        EXPECT_EQ(Bytes(), c.Bytes) << c.What << ": reading never changes the file";
    }
}

// A file cut short lost entries or their dates: it is damaged, whatever its
// first bytes hold, and refused as a whole with the ranking in memory kept.
TEST_F(SaveFileTest, AFileCutShortIsRefusedWhole) {
    RANKINGS.Ranking.Score[0] = 300;
    RANKINGS.Ranking.Date[0] = LOCAL_DATE_TIME{2026, 2, 3, 4, 5, 6};
    RANKINGS.Ranking.Score[1] = 200;
    RANKINGS.Ranking.Date[1] = LOCAL_DATE_TIME{2026, 2, 3, 4, 5, 7};
    ASSERT_EQ(SaveFile_Write(path_.c_str()), 0);
    const std::vector<uint8_t> whole = Bytes();
    ASSERT_EQ(whole.size(), static_cast<size_t>(kSaveFileSize));
    // 50 bytes hold every score and no date; 289 lacks the last second's top byte.
    for (size_t keep : {size_t(10), size_t(14), size_t(50), size_t(74), size_t(289)}) {
        // Besides the commented cut points, 14 bytes holds the header and only the first score,
        // and 74 ends exactly after the first date.
        const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(keep));
        WriteBytes(cut);
        // A marker value not in the file: if it survives the rejected read, memory was left as it
        // was.
        RANKINGS.Ranking = RANKING{};
        RANKINGS.Ranking.Score[5] = 55;
        EXPECT_EQ(SaveFile_Read(path_.c_str()), SAVE_READ_REJECTED) << keep << " bytes";
        EXPECT_EQ(RANKINGS.Ranking.Score[0], 0) << keep << " bytes: nothing of it is taken";
        EXPECT_EQ(RANKINGS.Ranking.Score[5], 55) << keep << " bytes";
        EXPECT_EQ(Bytes(), cut) << keep << " bytes: the file is kept as it is";
    }
    // Restoring the whole file shows the rejections came from the cuts and not from the data.
    WriteBytes(whole);
    EXPECT_EQ(SaveFile_Read(path_.c_str()), SAVE_READ_OK);
    EXPECT_EQ(RANKINGS.Ranking.Score[1], 200);
}

// Only a file of exactly the record's length is taken: bytes past the record
// were not written by the game, so a longer file is as damaged as a shorter
// one, refused whole with the ranking in memory kept and the file as it was.
TEST_F(SaveFileTest, OnlyAFileOfTheRecordsLengthIsTaken) {
    RANKINGS.Ranking.Score[0] = 4321;
    RANKINGS.Ranking.Date[0] = LOCAL_DATE_TIME{2026, 5, 6, 7, 8, 9};
    ASSERT_EQ(SaveFile_Write(path_.c_str()), 0);
    const std::vector<uint8_t> whole = Bytes();
    ASSERT_EQ(whole.size(), static_cast<size_t>(kSaveFileSize));
    // Copies the saved file and resizes it, padding with fill; 400 bytes is 110 past the 290-byte
    // record.
    auto grown = [&](size_t size, uint8_t fill) {
        std::vector<uint8_t> bytes = whole;
        bytes.resize(size, fill);
        return bytes;
    };
    const struct {
        const char *What;
        std::vector<uint8_t> Bytes;
        SAVE_READ_RESULT Result;
    } cases[] = {
        {"the record exactly", whole, SAVE_READ_OK},
        {"one byte short", grown(kSaveFileSize - 1, 0), SAVE_READ_REJECTED},
        {"one zero byte more", grown(kSaveFileSize + 1, 0), SAVE_READ_REJECTED},
        {"110 bytes of 0xFF more", grown(400, 0xFF), SAVE_READ_REJECTED},
        {"empty", {}, SAVE_READ_REJECTED},
    };
    for (const auto &c : cases) {
        WriteBytes(c.Bytes);
        // Score[7] = 70 is the memory marker; an accepted file overwrites it with its own 0.
        RANKINGS.Ranking = RANKING{};
        RANKINGS.Ranking.Score[7] = 70;
        EXPECT_EQ(SaveFile_Read(path_.c_str()), c.Result) << c.What;
        const bool taken = c.Result == SAVE_READ_OK;
        // The file's 4321 appears only when the file is taken.
        EXPECT_EQ(RANKINGS.Ranking.Score[0], taken ? 4321 : 0) << c.What;
        EXPECT_EQ(RANKINGS.Ranking.Score[7], taken ? 0 : 70) << c.What;
        EXPECT_EQ(Bytes(), c.Bytes) << c.What << ": reading never changes the file";
    }
}

// A file with values the game cannot have written is damaged: refused like a
// foreign file, the ranking in memory untouched and the file left as it is.
TEST_F(SaveFileTest, ValuesOutsideWhatTheRankingShowsRejectTheFile) {
    // The cases pin the rules: scores 0 to 99999999; a score of 0 only with an all-zero date and a
    // nonzero score only with a real date; years 1 to 9999; day checked against the month;
    // 2024-02-29 passes, 2100-02-29 fails; hour to 23, minute to 59, second 60 allowed.
    const LOCAL_DATE_TIME good{2026, 12, 14, 23, 59, 58};
    struct Case {
        const char *What;
        int32_t Score;
        LOCAL_DATE_TIME Date;
        SAVE_READ_RESULT Result;
    } cases[] = {
        {"a good entry", 12345, good, SAVE_READ_OK},
        {"the highest score shown", 99999999, good, SAVE_READ_OK},
        {"an empty place", 0, LOCAL_DATE_TIME{0, 0, 0, 0, 0, 0}, SAVE_READ_OK},
        {"a score beyond eight digits", 100000000, good, SAVE_READ_REJECTED},
        {"a negative score", -1, good, SAVE_READ_REJECTED},
        {"a negative year", 10, LOCAL_DATE_TIME{-2026, 12, 14, 23, 59, 58}, SAVE_READ_REJECTED},
        {"a year beyond four digits", 10, LOCAL_DATE_TIME{10000, 1, 1, 0, 0, 0}, SAVE_READ_REJECTED},
        {"month 13", 10, LOCAL_DATE_TIME{2026, 13, 1, 0, 0, 0}, SAVE_READ_REJECTED},
        {"day 0 in a dated entry", 10, LOCAL_DATE_TIME{2026, 1, 0, 0, 0, 0}, SAVE_READ_REJECTED},
        {"hour 24", 10, LOCAL_DATE_TIME{2026, 1, 1, 24, 0, 0}, SAVE_READ_REJECTED},
        {"minute 60", 10, LOCAL_DATE_TIME{2026, 1, 1, 0, 60, 0}, SAVE_READ_REJECTED},
        {"a negative second", 10, LOCAL_DATE_TIME{2026, 1, 1, 0, 0, -1}, SAVE_READ_REJECTED},
        {"the first year the ranking shows", 10, LOCAL_DATE_TIME{1, 1, 1, 0, 0, 0}, SAVE_READ_OK},
        {"year 0 in a dated entry", 10, LOCAL_DATE_TIME{0, 1, 1, 0, 0, 0}, SAVE_READ_REJECTED},
        {"the last day four digits show", 10, LOCAL_DATE_TIME{9999, 12, 31, 23, 59, 60}, SAVE_READ_OK},
        {"a score with no date", 10, LOCAL_DATE_TIME{0, 0, 0, 0, 0, 0}, SAVE_READ_REJECTED},
        {"a date with no score", 0, good, SAVE_READ_REJECTED},
        {"29 February of a leap year", 10, LOCAL_DATE_TIME{2024, 2, 29, 0, 0, 0}, SAVE_READ_OK},
        {"29 February of another year", 10, LOCAL_DATE_TIME{2100, 2, 29, 0, 0, 0}, SAVE_READ_REJECTED},
        {"31 April", 10, LOCAL_DATE_TIME{2026, 4, 31, 0, 0, 0}, SAVE_READ_REJECTED},
    };
    for (const Case &c : cases) {
        // The bad entry sits in the last place, behind a good first one.
        RANKINGS.Ranking = RANKING{};
        // A valid first entry, so a rejection can only come from the entry in place 9.
        RANKINGS.Ranking.Score[0] = 500;
        RANKINGS.Ranking.Date[0] = good;
        RANKINGS.Ranking.Score[9] = c.Score;
        RANKINGS.Ranking.Date[9] = c.Date;
        // The write succeeds for every case, so the writer stores values the reader then refuses;
        // the file is built through SaveFile_Write rather than by hand.
        ASSERT_EQ(SaveFile_Write(path_.c_str()), 0) << c.What;
        const std::vector<uint8_t> written = Bytes();
        RANKINGS.Ranking = RANKING{};
        // Marker for the rejected case: a refused file leaves Score[3] at 77.
        RANKINGS.Ranking.Score[3] = 77;
        EXPECT_EQ(SaveFile_Read(path_.c_str()), c.Result) << c.What;
        EXPECT_EQ(Bytes(), written) << c.What << ": reading never changes the file";
        if (c.Result == SAVE_READ_OK) {
            EXPECT_EQ(RANKINGS.Ranking.Score[9], c.Score) << c.What;
            EXPECT_EQ(RANKINGS.Ranking.Date[9].Year, c.Date.Year) << c.What;
        } else {
            EXPECT_EQ(RANKINGS.Ranking.Score[3], 77)
                << c.What << ": a refused file changes nothing in memory";
            // The file's 500 in place 0 must not appear: nothing is taken in part.
            EXPECT_EQ(RANKINGS.Ranking.Score[0], 0) << c.What;
        }
    }
}

// A failed write must leave the previously saved bytes untouched.
TEST_F(SaveFileTest, AFailedWriteLeavesTheSavedRankingWhole) {
    RANKINGS.Ranking.Score[0] = 1234;
    ASSERT_EQ(SaveFile_Write(path_.c_str()), 0);
    const std::vector<uint8_t> saved = Bytes();
    // A directory where the new file would go makes the write fail, even for root.
    ASSERT_EQ(mkdir((path_ + ".tmp").c_str(), 0700), 0);
    RANKINGS.Ranking.Score[0] = 999;
    // -1 is the failure result, seen here with the .tmp path blocked by a directory.
    EXPECT_EQ(SaveFile_Write(path_.c_str()), -1);
    rmdir((path_ + ".tmp").c_str());
    // The earlier ranking is still on disk byte for byte, not the 999.
    EXPECT_EQ(Bytes(), saved);
}

// A directory at the save path can be read as neither a file nor replaced.
TEST_F(SaveFileTest, ASaveFileThatCannotBeOpenedForWritingIsNeverReplaced) {
    // Something that is there but cannot be written: the ranking stays in
    // memory and no write replaces it.
    ASSERT_EQ(mkdir(path_.c_str(), 0700), 0);
    RANKINGS.Ranking.Score[0] = 5;
    EXPECT_EQ(SaveFile_Read(path_.c_str()), SAVE_READ_READ_ONLY);
    EXPECT_EQ(SaveFile_Write(path_.c_str()), -1);
    // stat confirms the write did not delete or replace the directory.
    struct stat info {};
    ASSERT_EQ(stat(path_.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    rmdir(path_.c_str());
}

// A file that can be read but not written is loaded and then reported as SAVE_READ_READ_ONLY.
TEST_F(SaveFileTest, AReadOnlyFileIsReadAndNeverWritten) {
    RANKINGS.Ranking.Score[0] = 777;
    ASSERT_EQ(SaveFile_Write(path_.c_str()), 0);
    // Root bypasses file permissions, so the read-only case cannot arise and the test is skipped.
    if (geteuid() == 0) GTEST_SKIP() << "root opens read-only files for writing";
    ASSERT_EQ(chmod(path_.c_str(), 0400), 0);
    std::memset(&RANKINGS, 0, sizeof RANKINGS);
    EXPECT_EQ(SaveFile_Read(path_.c_str()), SAVE_READ_READ_ONLY);
    // The ranking is loaded despite the read-only result.
    EXPECT_EQ(RANKINGS.Ranking.Score[0], 777);
    EXPECT_EQ(SaveFile_Write(path_.c_str()), -1);
    // Restores write permission on the file for TearDown.
    chmod(path_.c_str(), 0600);
}

// Insert returns the 0-based place taken, or -1 when the score enters no place. The score goes in
// front of the first entry it strictly beats, and the lower entries shift down.
TEST(Ranking, AScoreTakesTheFirstRankItBeatsStrictly) {
    RANKING ranking{};
    ranking.Score[0] = 150000, ranking.Score[1] = 120000, ranking.Score[2] = 90000;
    const LOCAL_DATE_TIME date{2026, 1, 2, 3, 4, 5};
    // 120000 does not beat the 120000 at place 1, so it takes place 2 and pushes 90000 to place 3.
    EXPECT_EQ(Ranking_Insert(&ranking, 120000, date), 2) << "an equal score ranks after";
    EXPECT_EQ(ranking.Score[3], 90000);
    EXPECT_EQ(ranking.Date[2].Sec, 5);
    // 0 beats no entry, not even the empty places holding 0, so nothing changes.
    EXPECT_EQ(Ranking_Insert(&ranking, 0, date), -1) << "0 never enters an empty rank";
    for (int i = 0; i < 10; ++i)
        Ranking_Insert(&ranking, 200000 + i, date);
    EXPECT_EQ(ranking.Score[0], 200009);
    EXPECT_EQ(ranking.Score[9], 200000) << "the tenth entry drops out";
    // 100 beats none of the ten 200000-range entries.
    EXPECT_EQ(Ranking_Insert(&ranking, 100, date), -1);
}

} // namespace
