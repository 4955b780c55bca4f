// The board: generation per stage, clearing, gravity, column closing and the
// move count, on boards laid out by hand where a rule needs a known picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "board.h"
#include "core/random.h"
#include "shuffle_roulette.h"

namespace {

// Lays out the bottom-left corner of the logic, score and draw boards from
// rows of digits, the last string being row 14; '.' is empty.
void LayOut(std::initializer_list<const char *> rows, int width = 10, int height = 10) {
    std::memset(&BOARD, 0, sizeof BOARD);
    BOARD.UsedWidth = width;
    BOARD.UsedHeight = height;
    int row = kBoardBottomRow - static_cast<int>(rows.size()) + 1;
    for (const char *text : rows) {
        for (int i = 0; text[i] != 0; ++i) {
            const uint8_t kind = text[i] == '.' ? 0 : static_cast<uint8_t>(text[i] - '0');
            BOARD.Logic[row][i + 1] = BOARD.Score[row][i + 1] = BOARD.Draw[row][i + 1] = kind;
        }
        ++row;
    }
    for (int r = 0; r < kBoardRows; ++r) {
        for (int c = 0; c < kBoardColumns; ++c) {
            BOARD.TargetX[r][c] = BOARD.CurrentX[r][c] = static_cast<float>(c * kCellSize);
            BOARD.TargetY[r][c] = BOARD.CurrentY[r][c] = static_cast<float>(r * kCellSize);
        }
    }
}

// The bottom `rows` rows of columns 1..width of the logic board, as LayOut takes them.
std::string Picture(int rows, int width) {
    std::string out;
    for (int row = kBoardBottomRow - rows + 1; row <= kBoardBottomRow; ++row) {
        for (int column = 1; column <= width; ++column) {
            const uint8_t kind = BOARD.Logic[row][column];
            out += kind == 0 ? '.' : static_cast<char>('0' + kind);
        }
        out += '/';
    }
    return out;
}

struct StageCase {
    int Stage, Width, Height, Specials;
    std::set<int> Kinds;
};

// Named by its stage: the test framework would otherwise print the record's
// bytes, padding included.
void PrintTo(const StageCase &c, std::ostream *out) {
    *out << "stage " << c.Stage;
}

class BoardGeneration : public ::testing::TestWithParam<StageCase> {};

TEST_P(BoardGeneration, FillsExactlyTheUsedAreaWithTheStagesKinds) {
    const StageCase &c = GetParam();
    for (uint32_t seed : {1u, 77u, 4357u}) {
        Random_Seed(seed);
        Board_Generate(c.Stage);
        ASSERT_EQ(BOARD.UsedWidth, c.Width);
        ASSERT_EQ(BOARD.UsedHeight, c.Height);
        int specials = 0;
        std::set<int> kinds;
        for (int row = 0; row < kBoardRows; ++row) {
            for (int column = 0; column < kBoardColumns; ++column) {
                const int kind = BOARD.Logic[row][column];
                const bool used = column >= 1 && column <= c.Width && row >= 15 - c.Height && row <= 14;
                ASSERT_EQ(kind != 0, used) << "row " << row << " column " << column;
                EXPECT_EQ(BOARD.Score[row][column], kind);
                EXPECT_EQ(BOARD.Draw[row][column], kind);
                if (kind == kRouletteKind)
                    ++specials;
                else if (kind != 0)
                    kinds.insert(kind);
            }
        }
        EXPECT_EQ(specials, c.Specials);
        EXPECT_EQ(BOARD.KindCount[kRouletteKind], c.Specials);
        EXPECT_EQ(BOARD.Total, c.Width * c.Height - c.Specials);
        // Every kind of the table turns up on a board this size.
        EXPECT_EQ(kinds, c.Kinds);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Stages, BoardGeneration,
    ::testing::Values(StageCase{0, 23, 14, 0, {1, 2, 3, 4, 5}}, StageCase{1, 10, 10, 0, {1, 5}},
                      StageCase{2, 10, 10, 0, {2, 3, 5}}, StageCase{3, 15, 10, 0, {1, 4, 5}},
                      StageCase{4, 20, 10, 2, {1, 2, 3}}, StageCase{5, 20, 10, 4, {2, 3, 4, 5}},
                      StageCase{6, 20, 10, 4, {1, 2, 3, 4, 5}}));

TEST(BoardGenerationDraws, AStageDrawsForEveryColumnNotOnlyTheUsedOnes) {
    // Stage 1 uses 10 columns but draws for all 23: 230 draws, then nothing else.
    Random_Seed(99);
    Board_Generate(1);
    const uint32_t afterBoard = Random_Next32();
    Random_Seed(99);
    for (int i = 0; i < 23 * 10; ++i)
        Random_Next32();
    EXPECT_EQ(Random_Next32(), afterBoard);
}

TEST(BoardGenerationIcons, IconsAreCentredOnThePresentKinds) {
    Random_Seed(5);
    Board_Generate(2); // kinds 2, 3 and 5
    EXPECT_FLOAT_EQ(BOARD.IconX[2], 352.0f);
    EXPECT_FLOAT_EQ(BOARD.IconX[3], 384.0f);
    EXPECT_FLOAT_EQ(BOARD.IconX[5], 416.0f);
    EXPECT_FLOAT_EQ(BOARD.IconCount, 3.0f);
    EXPECT_FLOAT_EQ(BOARD.SwingAmplitude, 48.0f);
    Board_Generate(6);
    for (int kind = 1; kind <= 5; ++kind)
        EXPECT_FLOAT_EQ(BOARD.IconX[kind], 320.0f + 32.0f * (kind - 1));
}

TEST(BoardRules, ClearingAGroupTakesOnlyTouchingJewelsOfItsKind) {
    LayOut({"1121", "1211", "3333"});
    EXPECT_FALSE(Board_IsClearable(13, 2)); // a lone 2
    ASSERT_TRUE(Board_IsClearable(12, 1));
    EXPECT_EQ(Board_ClearGroup(12, 1), 3); // the 1s at the left; those at the right do not touch them
    EXPECT_EQ(Picture(3, 4), "..21/.211/3333/");
    EXPECT_EQ(BOARD.Score[12][1], 1) << "the score board keeps the cleared kind";
    EXPECT_EQ(BOARD.Draw[12][1], 0);
}

TEST(BoardRules, ClearingOutsideTheGridRemovesNothingAndReadsNothingBeyondIt) {
    // Every cell of every grid holds a jewel, so a cell read past the logic
    // grid (the next grid's first row, the next row's first column) would
    // find one and clear from there.
    LayOut({});
    std::memset(BOARD.Logic, 3, sizeof BOARD.Logic);
    std::memset(BOARD.Score, 3, sizeof BOARD.Score);
    std::memset(BOARD.Scratch, 3, sizeof BOARD.Scratch);
    std::memset(BOARD.Draw, 3, sizeof BOARD.Draw);
    const BOARD_STATE before = BOARD;
    const struct {
        int Row, Column;
    } cells[] = {{kBoardRows, 5}, {kBoardRows, 0}, {5, kBoardColumns}, {kBoardRows - 1, kBoardColumns},
                 {-1, 5},         {5, -1},         {kBoardRows + 7, 3}};
    for (const auto &cell : cells) {
        EXPECT_EQ(Board_ClearGroup(cell.Row, cell.Column), 0) << cell.Row << "," << cell.Column;
        EXPECT_EQ(std::memcmp(&BOARD, &before, sizeof BOARD), 0) << cell.Row << "," << cell.Column;
    }
    // Inside, the same board clears whole.
    EXPECT_EQ(Board_ClearGroup(kBoardRows - 1, kBoardColumns - 1), kBoardRows * kBoardColumns);
    EXPECT_EQ(std::memcmp(BOARD.Score, before.Score, sizeof BOARD.Score), 0) << "the next grid is untouched";
}

TEST(BoardRules, GravityDropsJewelsAndTheyStartFromWhereTheyWere) {
    LayOut({"1.", "..", "2.", ".3"});
    Board_ApplyGravity();
    EXPECT_EQ(Picture(4, 2), "../../1./23/");
    EXPECT_FLOAT_EQ(BOARD.CurrentY[14][1], 13 * 32.0f);
    EXPECT_FLOAT_EQ(BOARD.CurrentY[13][1], 11 * 32.0f);
    EXPECT_FLOAT_EQ(BOARD.TargetY[13][1], 13 * 32.0f);
}

TEST(BoardRules, EmptyColumnsCloseTowardTheLeftInOrder) {
    LayOut({"1..2.4", "1..2.5"});
    Board_CloseColumns();
    EXPECT_EQ(Picture(2, 6), "124.../125.../");
    EXPECT_FLOAT_EQ(BOARD.CurrentX[14][2], 4 * 32.0f) << "column 4 slides in from where it was";
    EXPECT_FLOAT_EQ(BOARD.CurrentX[14][3], 6 * 32.0f);
}

TEST(BoardRules, MovesCountEachTouchingPairTwice) {
    LayOut({"12", "11"});
    EXPECT_EQ(Board_CountMoves(), 4);
    LayOut({"12", "21"});
    EXPECT_EQ(Board_CountMoves(), 0);
}

TEST(BoardRules, RemovingAKindEmptiesEveryBoardButTheScratch) {
    LayOut({"55", "15"});
    EXPECT_EQ(Board_RemoveKind(5), 3);
    EXPECT_EQ(Picture(2, 2), "../1./");
    EXPECT_EQ(BOARD.Score[13][1], 0);
}

// The seed for tests and benchmarks: a stage and its reshuffle come out the
// same whatever the engine's generator holds, other seeds give other boards,
// and the engine's numbers are left alone. Without the seed the boards follow
// the engine's generator again.
TEST(BoardTestSeed, AStageStartsAndReshufflesTheSameFromASeed) {
    auto board = [](uint32_t engineSeed, int stage, bool reshuffle) {
        Random_Seed(engineSeed);
        const uint32_t engineNext = Random_Next32();
        Random_Seed(engineSeed);
        Board_Generate(stage);
        if (reshuffle) {
            Board_CountKinds();
            Shuffle_Redistribute();
        }
        EXPECT_EQ(Random_Next32(), engineNext) << "the seeded board takes no engine numbers";
        return Picture(kBoardBottomRow, 23);
    };
    struct SEEDED {
        int Stage;
        bool Reshuffle;
    };
    const SEEDED cases[] = {{0, false}, {1, false}, {5, false}, {6, true}, {3, true}};
    for (const SEEDED &c : cases) {
        SCOPED_TRACE(testing::Message() << "stage " << c.Stage << (c.Reshuffle ? ", reshuffled" : ""));
        setenv("HIKARI_TEST_SEED", "1234", 1);
        const std::string first = board(1, c.Stage, c.Reshuffle);
        EXPECT_EQ(board(77, c.Stage, c.Reshuffle), first);
        setenv("HIKARI_TEST_SEED", "1235", 1);
        EXPECT_NE(board(1, c.Stage, c.Reshuffle), first);
        unsetenv("HIKARI_TEST_SEED");
        Random_Seed(5);
        Board_Generate(c.Stage);
        const std::string engine = Picture(kBoardBottomRow, 23);
        Random_Seed(6);
        Board_Generate(c.Stage);
        EXPECT_NE(Picture(kBoardBottomRow, 23), engine) << "unseeded, the board follows the engine";
    }
}

} // namespace
