// The board rules frame by frame: clicks, scoring, the shuffle, the roulette,
// and the stage-clear and game-over tests.
#include <gtest/gtest.h>

#include <cstring>

#include "board.h"
#include "core/random.h"
#include "game_state.h"
#include "rules.h"
#include "shuffle_roulette.h"

namespace {

// A playing frame with nothing in the way of the board.
void StartPlaying(int stage) {
    Game_ResetState();
    GAME.Scene = SCENE_PLAYING;
    GAME.FadePhase = FADE_NONE;
    GAME.Stage = stage;
}

// Fills rows from the bottom (the first string is row 14) from column 1; '.' is empty.
void Rows(std::initializer_list<const char *> rows, int width = 20, int height = 10) {
    std::memset(&BOARD, 0, sizeof BOARD);
    BOARD.UsedWidth = width;
    BOARD.UsedHeight = height;
    int row = kBoardBottomRow;
    for (const char *kinds : rows) {
        for (int i = 0; kinds[i] != 0; ++i) {
            const uint8_t kind = kinds[i] == '.' ? 0 : static_cast<uint8_t>(kinds[i] - '0');
            BOARD.Logic[row][i + 1] = BOARD.Score[row][i + 1] = BOARD.Draw[row][i + 1] = kind;
        }
        --row;
    }
}

// The pointer over the cell of row 14, column c.
FRAME_INPUT At(int column, int buttons) {
    return FRAME_INPUT{column * kCellSize + 5, 15 * kCellSize + 5, buttons};
}

constexpr FRAME_INPUT kShuffleButton{500, 540, 1};
constexpr FRAME_INPUT kReturnButton{100, 540, 1};
constexpr FRAME_INPUT kNowhere{5, 5, 0};

TEST(Rules, AGroupScoresItsBaseTimesTheSquareOfOneLessThanItsSize) {
    struct Case {
        const char *Row;
        int Gain;
    } cases[] = {
        {"443", 200}, {"444443", 200 * 16}, {"5555555555553", 10 * 121}, {"113", 40}, {"33334", 60 * 9}};
    for (const Case &c : cases) {
        StartPlaying(1);
        Rows({c.Row});
        const int events = Rules_Frame(At(1, 1));
        EXPECT_EQ(GAME.Score, c.Gain) << c.Row;
        EXPECT_EQ(GAME.LastGain, c.Gain) << c.Row;
        EXPECT_TRUE(events & SOUND_EVENT_GET) << c.Row;
        EXPECT_EQ(GAME.PopupAlpha, 255);
    }
}

TEST(Rules, AHeldOrDoublePressClicksAtMostOnce) {
    StartPlaying(1);
    Rows({"11553", "11552"});
    Rules_Frame(At(1, 3)); // left and right together never click
    EXPECT_EQ(GAME.Score, 0);
    Rules_Frame(At(1, 0));
    Rules_Frame(At(1, 1)); // a click: the 1s go, the 5s close to the left
    const int afterFirst = GAME.Score;
    EXPECT_EQ(afterFirst, 40 * 9);
    Rules_Frame(At(1, 1)); // still held over the 5s: no second clear
    EXPECT_EQ(GAME.Score, afterFirst);
    Rules_Frame(At(1, 0));
    Rules_Frame(At(1, 1));
    EXPECT_EQ(GAME.Score, afterFirst + 10 * 9);
}

TEST(Rules, ClearingTheLastJewelsClearsTheStageEvenWithSpecialsLeft) {
    StartPlaying(3);
    Rows({"226"});
    const int events = Rules_Frame(At(1, 1));
    EXPECT_EQ(GAME.StageClear, 1);
    EXPECT_EQ(GAME.GameOver, 0);
    EXPECT_EQ(GAME.Timer, 60);
    EXPECT_EQ(GAME.Score, 40 + 3 * 100000);
    EXPECT_EQ(events & (SOUND_EVENT_STOP_GAMEMAIN | SOUND_EVENT_GET),
              SOUND_EVENT_STOP_GAMEMAIN | SOUND_EVENT_GET);
}

TEST(Rules, TheGameEndsWhenNoMoveIsLeft) {
    struct Case {
        std::initializer_list<const char *> Board;
        int Shuffles;
        int GameOver;
    } cases[] = {
        {{"12345"}, 5, 1}, // single jewels of each kind: over, whatever the shuffles
        {{"1212"}, 5, 0},  // pairs that do not touch wait for a shuffle
        {{"1212"}, 0, 1},  // ... unless none is left
        {{"1122"}, 0, 0},  // a move is left
        {{"126"}, 5, 1},   // a lone special counts as a single jewel
    };
    for (const Case &c : cases) {
        StartPlaying(2);
        Rows(c.Board);
        GAME.ShuffleCount = c.Shuffles;
        const int events = Rules_Frame(kNowhere);
        EXPECT_EQ(GAME.GameOver, c.GameOver) << *c.Board.begin() << " shuffles " << c.Shuffles;
        EXPECT_EQ((events & SOUND_EVENT_STOP_GAMEMAIN) != 0, c.GameOver == 1);
    }
}

TEST(Rules, AShuffleLeavesRedistributesAndReturnsKeepingEveryJewel) {
    Random_Seed(11);
    StartPlaying(4);
    Rows({"1212121212", "2121212121", "3131313131", "1313131313"});
    int before[kKindCount + 1];
    Board_CountKinds();
    std::memcpy(before, BOARD.KindCount, sizeof before);
    GAME.PreviousButtons = 0;
    Rules_Frame(kShuffleButton);
    EXPECT_EQ(GAME.ShufflePhase, SHUFFLE_LEAVING);
    EXPECT_EQ(GAME.ShuffleCount, 4);
    int frames = 1;
    while (GAME.ShufflePhase == SHUFFLE_LEAVING) {
        Rules_Frame(kNowhere);
        ++frames;
    }
    EXPECT_EQ(frames, 41);
    EXPECT_EQ(GAME.ShuffleOffset, -820);
    Rules_Frame(kNowhere); // redistribution, and the first step back
    EXPECT_EQ(GAME.ShufflePhase, SHUFFLE_RETURNING);
    EXPECT_EQ(GAME.ShuffleOffset, -800);
    Board_CountKinds();
    for (int kind = 1; kind <= kKindCount; ++kind)
        EXPECT_EQ(BOARD.KindCount[kind], before[kind]) << kind;
    // 40 jewels spread over the used width; all have fallen to the bottom rows.
    for (int column = 1; column <= 23; ++column) {
        for (int row = 1; row < kBoardBottomRow; ++row) {
            if (BOARD.Logic[row][column] != 0) {
                EXPECT_NE(BOARD.Logic[row + 1][column], 0);
            }
        }
    }
    while (GAME.ShufflePhase != SHUFFLE_NONE)
        Rules_Frame(kNowhere);
    EXPECT_EQ(GAME.ShuffleOffset, 0);
}

TEST(Rules, AFewJewelsAreShuffledIntoTheFirstSixColumns) {
    Random_Seed(3);
    StartPlaying(4);
    Rows({"1212121212", "2121212121", "3131313131", "131313"}); // 36 jewels
    Board_CountKinds();
    Shuffle_Redistribute();
    for (int row = 0; row < kBoardRows; ++row) {
        for (int column = 7; column < kBoardColumns; ++column)
            EXPECT_EQ(BOARD.Logic[row][column], 0);
    }
}

// From 37 jewels on the shuffle spreads them over the used width, and never
// beyond it: a jewel right of the width is outside the board that is drawn
// and clicked.
TEST(Rules, ManyJewelsAreShuffledOnlyIntoTheUsedWidth) {
    const struct { int Jewels, Width, Height; } cases[] = {{37, 8, 6}, {40, 10, 4}, {60, 12, 8}, {37, 23, 2}};
    for (const auto &c : cases) {
        bool reachedLastColumn = false;
        for (uint32_t seed = 1; seed <= 40; ++seed) {
            Random_Seed(seed);
            StartPlaying(4);
            Rows({}, c.Width, c.Height);
            for (int i = 0; i < c.Jewels; ++i)
                BOARD.Logic[kBoardBottomRow - i / c.Width][1 + i % c.Width] = static_cast<uint8_t>(1 + i % 5);
            std::memcpy(BOARD.Draw, BOARD.Logic, sizeof BOARD.Draw);
            Board_CountKinds();
            ASSERT_EQ(BOARD.Total, c.Jewels);
            Shuffle_Redistribute();
            Board_CountKinds();
            EXPECT_EQ(BOARD.Total, c.Jewels) << c.Jewels << " jewels, seed " << seed;
            for (int row = 0; row < kBoardRows; ++row) {
                EXPECT_EQ(BOARD.Logic[row][0], 0) << "row " << row;
                for (int column = c.Width + 1; column < kBoardColumns; ++column)
                    EXPECT_EQ(BOARD.Logic[row][column], 0)
                        << c.Jewels << " jewels in width " << c.Width << ", seed " << seed << ": row " << row
                        << ", column " << column;
            }
            reachedLastColumn = reachedLastColumn || BOARD.Logic[kBoardBottomRow][c.Width] != 0;
        }
        EXPECT_TRUE(reachedLastColumn) << c.Jewels << " jewels: the last used column is never filled";
    }
}

TEST(Rules, TheReturnButtonWaitsForARunningShuffle) {
    StartPlaying(1);
    Rows({"1212"});
    GAME.ShufflePhase = SHUFFLE_LEAVING;
    Rules_Frame(kReturnButton);
    EXPECT_EQ(GAME.ReturnDialog, 0);
    GAME.ShufflePhase = SHUFFLE_NONE;
    GAME.PreviousButtons = 0;
    const int events = Rules_Frame(kReturnButton);
    EXPECT_EQ(GAME.ReturnDialog, 1);
    EXPECT_TRUE(events & SOUND_EVENT_SELECT2);
}

TEST(Roulette, ASpecialGroupStartsItAndThePickScoresTheSquareOfTheRemovedCount) {
    StartPlaying(5);
    Rows({"66555555555", "2345555"}); // 9 kind-5 jewels... and 4 more below
    BOARD.Present[2] = BOARD.Present[3] = BOARD.Present[4] = BOARD.Present[5] = 1;
    BOARD.IconX[2] = 336, BOARD.IconX[3] = 368, BOARD.IconX[4] = 400, BOARD.IconX[5] = 432;
    BOARD.SwingAmplitude = 64;
    Rules_Frame(At(1, 1));
    EXPECT_EQ(GAME.RouletteState, ROULETTE_SPINNING);
    EXPECT_EQ(GAME.Score, 0);
    // Swing until the pointer is over the kind-5 icon, then stop there.
    for (int i = 0; i < 200 && Roulette_KindUnderPointer() != 5; ++i)
        Roulette_Move();
    ASSERT_EQ(Roulette_KindUnderPointer(), 5);
    const int fives = BOARD.KindCount[5];
    EXPECT_EQ(Roulette_Pick(10, 20), fives);
    EXPECT_EQ(GAME.Score, 10 * fives * fives);
    EXPECT_EQ(GAME.RouletteState, ROULETTE_LEAVING);
    EXPECT_EQ(GAME.PopupX, 10);
}

TEST(Roulette, TheWindowBouncesOnItsLineAndFliesOutAbove) {
    StartPlaying(5);
    GAME.RouletteState = ROULETTE_SPINNING;
    float lowest = -1000;
    for (int i = 0; i < 300; ++i) {
        Roulette_Move();
        lowest = std::max(lowest, GAME.RouletteY);
    }
    EXPECT_FLOAT_EQ(lowest, 192.0f);
    EXPECT_NEAR(GAME.RouletteY, 192.0f, 2.0f) << "the bounce dies down on the line";
    GAME.RouletteState = ROULETTE_LEAVING;
    int frames = 0;
    while (GAME.RouletteState != ROULETTE_NONE && frames < 1000) {
        Roulette_Move();
        ++frames;
    }
    EXPECT_EQ(GAME.RouletteState, ROULETTE_NONE);
    EXPECT_FLOAT_EQ(GAME.RouletteY, -300.0f);
}

} // namespace
