// ひかりのパズル: the ten best scores with the date and time each was made, and
// "save.dat", which keeps them between runs.
#pragma once

#include <cstdint>

#include "DeRav.h"

constexpr int kRankingSize = 10;
constexpr int kSaveFileSize = 290;
constexpr int32_t kRankingScoreMax = 99999999; // the ranking shows eight digits

struct RANKING {
    int32_t Score[kRankingSize];
    LOCAL_DATE_TIME Date[kRankingSize];
};
static_assert(sizeof(RANKING) == 280, "the ranking is stored byte for byte");

enum SAVE_READ_RESULT {
    SAVE_READ_OK = 0,
    SAVE_READ_CREATED = 1,   // there was no file: an empty one was written
    SAVE_READ_READ_ONLY = 2, // read, but later writes are skipped
    SAVE_READ_REJECTED = -1, // not a save file of this game, or damaged: left untouched
};

struct RANKING_STATE {
    RANKING Ranking;
    int WritesDisabled; // the file could be read but not opened for writing
};

extern RANKING_STATE RANKINGS;

// Reads the file at path into RANKINGS.Ranking, creating the file when there
// is none. A file that is not this game's, is cut short, runs on past the
// record or holds a value the game cannot have written is rejected and left
// as it is; the ranking in memory then stays as it was.
SAVE_READ_RESULT SaveFile_Read(const char *path);

// Writes the ranking whole: into path + ".tmp" first, then renamed over path,
// so a failed write never costs the ranking already saved. 0 or -1.
int SaveFile_Write(const char *path);

// The rank (0..9) the score takes, or -1 when it enters no rank. Later entries
// move down one place; the date is stored with the score.
int Ranking_Insert(RANKING *ranking, int32_t score, const LOCAL_DATE_TIME &date);
