/*
 * Builds and changes the tile board kept in the global BOARD, where Logic holds each cell's kind
 * for the rules, Score and Draw hold copies of it, and CurrentX/Y and TargetX/Y hold pixel
 * positions for animation. Board_Generate fills a stage from a layout table, places roulette
 * cells, counts kinds and lays out the kind icons. During play, cells are removed by
 * Board_ClearGroup or Board_RemoveKind, then Board_ApplyGravity and Board_CloseColumns move the
 * survivors. Those moves set CurrentX/Y to the old spot, so repeated Board_EaseCell calls slide
 * each cell into place. While HIKARI_TEST_SEED is set, random numbers come from a seeded generator
 * instead of the engine.
 */
#include "board.h"

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "DeRav.h"

BOARD_STATE BOARD;

namespace {

struct STAGE_LAYOUT {
    int Width, Height;
    int Maximum;     // of each random draw
    int KindUpTo[6]; // number drawn <= KindUpTo[i] gives kind KindOf[i]
    int KindOf[6];
    // How many roulette cells Board_Generate places on this stage.
    int Specials;
};

// The kinds each stage is filled with: a draw of 0..Maximum maps to the first
// row entry whose bound it does not exceed.
const STAGE_LAYOUT kStages[7] = {
    {23, 14, 4, {0, 1, 2, 3, 4, -1}, {1, 2, 3, 4, 5, 0}, 0},
    {10, 10, 2, {0, 2, -1}, {1, 5, 0}, 0},
    {10, 10, 9, {2, 4, 9, -1}, {2, 3, 5, 0}, 0},
    {15, 10, 9, {4, 5, 9, -1}, {1, 4, 5, 0}, 0},
    {20, 10, 9, {3, 7, 9, -1}, {1, 2, 3, 0}, 2},
    {20, 10, 19, {4, 8, 10, 19, -1}, {2, 3, 4, 5, 0}, 4},
    {20, 10, 19, {3, 7, 10, 12, 19, -1}, {1, 2, 3, 4, 5, 0}, 4},
};

// KindUpTo ends at its first negative entry. For example, stage 2 has bounds {2, 4, 9}, so a draw
// of 3 passes 2 and stops at 4, giving kind 3; a draw above every bound gives 0.
int KindForDraw(const STAGE_LAYOUT &layout, int number) {
    for (int i = 0; i < 6 && layout.KindUpTo[i] >= 0; ++i) {
        if (number <= layout.KindUpTo[i]) return layout.KindOf[i];
    }
    return 0;
}

// Moves the kind and its Score, Draw and Scratch values to the destination and empties the source.
// Scratch goes along only when withScratch is true: gravity passes false and column closing passes
// true. Positions are not touched here; callers set CurrentX/Y.
void MoveCell(int fromRow, int fromColumn, int toRow, int toColumn, bool withScratch) {
    BOARD.Logic[toRow][toColumn] = BOARD.Logic[fromRow][fromColumn];
    BOARD.Score[toRow][toColumn] = BOARD.Score[fromRow][fromColumn];
    BOARD.Draw[toRow][toColumn] = BOARD.Draw[fromRow][fromColumn];
    BOARD.Scratch[toRow][toColumn] = withScratch ? BOARD.Scratch[fromRow][fromColumn] : 0;
    BOARD.Logic[fromRow][fromColumn] = 0;
    BOARD.Score[fromRow][fromColumn] = 0;
    BOARD.Draw[fromRow][fromColumn] = 0;
    BOARD.Scratch[fromRow][fromColumn] = 0;
}

// The test seed's generator, while HIKARI_TEST_SEED is set.
struct BOARD_TEST_RANDOM {
    bool Seeded;
    std::mt19937 Generator;
};
BOARD_TEST_RANDOM BOARD_RANDOM;

void RestartTestRandom() {
    const char *seed = std::getenv("HIKARI_TEST_SEED");
    BOARD_RANDOM.Seeded = seed && *seed;
    // Base 0 accepts decimal, 0x hex or a leading-0 octal seed. Reseeding on every Board_Generate
    // makes each generation repeat the same sequence.
    if (BOARD_RANDOM.Seeded) BOARD_RANDOM.Generator.seed((uint32_t)std::strtoul(seed, nullptr, 0));
}

} // namespace

int Board_Random(int maximum) {
    // Falls back to the engine's generator whenever no test seed is set.
    if (!BOARD_RANDOM.Seeded) return GetRandomUpTo(maximum);
    // The engine's mapping of 32 random bits onto 0..maximum.
    return (int)(((uint64_t)BOARD_RANDOM.Generator() * ((uint64_t)maximum + 1)) >> 32);
}

int Board_KindBase(int kind) {
    static const int kBase[kKindCount + 1] = {0, 40, 40, 60, 200, 10, 0};
    // Kinds outside 0..kKindCount give 0 instead of reading past the table.
    return kind >= 0 && kind <= kKindCount ? kBase[kind] : 0;
}

void Board_Generate(int stage) {
    // Any stage number outside 0..6 falls back to stage 0.
    if (stage < 0 || stage > 6) stage = 0;
    const STAGE_LAYOUT &layout = kStages[stage];
    std::memset(BOARD.Logic, 0, sizeof BOARD.Logic);
    std::memset(BOARD.Score, 0, sizeof BOARD.Score);
    std::memset(BOARD.Scratch, 0, sizeof BOARD.Scratch);
    std::memset(BOARD.Draw, 0, sizeof BOARD.Draw);
    BOARD.UsedWidth = layout.Width;
    BOARD.UsedHeight = layout.Height;
    RestartTestRandom();
    // The used rows are the bottom layout.Height rows; for example, a height of 10 uses top
    // through kBoardBottomRow, which is ten rows.
    const int top = kBoardBottomRow + 1 - layout.Height;

    // One draw per cell of every column, used or not, so that a stage always
    // consumes the same count of random numbers.
    for (int column = 1; column <= 23; ++column) {
        for (int row = top; row <= kBoardBottomRow; ++row) {
            const int kind = KindForDraw(layout, Board_Random(layout.Maximum));
            if (column <= layout.Width) BOARD.Logic[row][column] = static_cast<uint8_t>(kind);
        }
    }

    int placed = 0;
    // Each pass gives every cell a 1-in-1001 chance. Cells past Width and cells already roulette
    // still use a draw but are skipped, and passes repeat until Specials cells are placed.
    while (placed < layout.Specials) {
        for (int column = 1; column <= 23; ++column) {
            for (int row = top; row <= kBoardBottomRow; ++row) {
                const int number = Board_Random(1000);
                if (number == 0 && column <= layout.Width && BOARD.Logic[row][column] != kRouletteKind &&
                    placed < layout.Specials) {
                    BOARD.Logic[row][column] = kRouletteKind;
                    ++placed;
                }
            }
        }
    }

    std::memset(BOARD.KindCount, 0, sizeof BOARD.KindCount);
    std::memset(BOARD.Present, 0, sizeof BOARD.Present);
    // Starting at column 0 and covering every row also copies the empty border cells into Score
    // and Draw and gives them positions.
    for (int column = 0; column <= layout.Width; ++column) {
        for (int row = 0; row < kBoardRows; ++row) {
            const uint8_t kind = BOARD.Logic[row][column];
            BOARD.Score[row][column] = kind;
            BOARD.Draw[row][column] = kind;
            if (kind >= 1 && kind <= kKindCount) ++BOARD.KindCount[kind];
            if (kind >= 1 && kind <= 5) BOARD.Present[kind] = 1;
            BOARD.TargetX[row][column] = BOARD.CurrentX[row][column] = static_cast<float>(column * kCellSize);
            BOARD.TargetY[row][column] = BOARD.CurrentY[row][column] = static_cast<float>(row * kCellSize);
        }
    }
    BOARD.Total = 0;
    for (int kind = 1; kind <= 5; ++kind)
        BOARD.Total += BOARD.KindCount[kind];

    int present = 0;
    for (int kind = 1; kind <= 5; ++kind)
        present += BOARD.Present[kind];
    int index = 0;
    for (int kind = 1; kind <= 5; ++kind) {
        if (!BOARD.Present[kind]) continue;
        // Centres the icons on x = 400; for example, three present kinds give x = 352, 384 and
        // 416.
        BOARD.IconX[kind] = static_cast<float>(400 - 16 * present + 32 * index);
        ++index;
    }
    BOARD.IconCount = static_cast<float>(present);
    BOARD.SwingAmplitude = static_cast<float>(present) * 32.0f * 0.5f;
    BOARD.SwingPhase = 0.0f;
}

void Board_CountKinds(void) {
    std::memset(BOARD.KindCount, 0, sizeof BOARD.KindCount);
    for (int row = 0; row < kBoardRows; ++row) {
        for (int column = 0; column < kBoardColumns; ++column) {
            // Counts Draw rather than Logic, so the totals follow what is shown.
            const uint8_t kind = BOARD.Draw[row][column];
            if (kind >= 1 && kind <= kKindCount) ++BOARD.KindCount[kind];
        }
    }
    BOARD.Total = 0;
    for (int kind = 1; kind <= 5; ++kind)
        BOARD.Total += BOARD.KindCount[kind];
}

int Board_CountMoves(void) {
    int moves = 0;
    const int top = kBoardBottomRow + 1 - BOARD.UsedHeight;
    for (int column = 1; column <= 23 && column <= BOARD.UsedWidth; ++column) {
        // Clamping top to at least 1 keeps row - 1 inside the array. Each matching neighbour pair
        // is counted from both cells, so two equal neighbours add 2.
        for (int row = top < 1 ? 1 : top; row <= kBoardBottomRow; ++row) {
            const uint8_t kind = BOARD.Logic[row][column];
            if (kind < 1 || kind > kKindCount) continue;
            moves += (BOARD.Logic[row - 1][column] == kind) + (BOARD.Logic[row + 1][column] == kind) +
                     (BOARD.Logic[row][column - 1] == kind) + (BOARD.Logic[row][column + 1] == kind);
        }
    }
    return moves;
}

bool Board_IsClearable(int row, int column) {
    // Only cells inside rows 1..kBoardBottomRow and columns 1..23 are tested, so the neighbour
    // reads stay in the array.
    if (row < 1 || row > kBoardBottomRow || column < 1 || column > 23) return false;
    const uint8_t kind = BOARD.Logic[row][column];
    if (kind < 1 || kind > kKindCount) return false;
    return BOARD.Logic[row - 1][column] == kind || BOARD.Logic[row + 1][column] == kind ||
           BOARD.Logic[row][column - 1] == kind || BOARD.Logic[row][column + 1] == kind;
}

int Board_ClearGroup(int row, int column) {
    if (row < 0 || row >= kBoardRows || column < 0 || column >= kBoardColumns) return 0;
    const uint8_t kind = BOARD.Logic[row][column];
    // An empty starting cell returns 0; otherwise the flood would spread through the empty area.
    if (kind == 0) return 0;
    // An explicit stack: a group is at most the whole used area.
    std::vector<int> pending{row * kBoardColumns + column};
    int removed = 0;
    while (!pending.empty()) {
        const int cell = pending.back();
        pending.pop_back();
        const int r = cell / kBoardColumns, c = cell % kBoardColumns;
        // Neighbours are pushed without checking and filtered here. A cleared cell no longer
        // matches, so each cell is counted once. Score is left as it was.
        if (BOARD.Logic[r][c] != kind) continue;
        BOARD.Logic[r][c] = 0;
        BOARD.Scratch[r][c] = 0;
        BOARD.Draw[r][c] = 0;
        ++removed;
        if (r > 0) pending.push_back(cell - kBoardColumns);
        if (r < kBoardRows - 1) pending.push_back(cell + kBoardColumns);
        if (c > 0) pending.push_back(cell - 1);
        if (c < kBoardColumns - 1) pending.push_back(cell + 1);
    }
    return removed;
}

// Scans the whole grid, borders included, and clears Logic, Score and Draw but not Scratch.
int Board_RemoveKind(int kind) {
    int removed = 0;
    for (int row = 0; row < kBoardRows; ++row) {
        for (int column = 0; column < kBoardColumns; ++column) {
            if (BOARD.Logic[row][column] != kind) continue;
            BOARD.Logic[row][column] = 0;
            BOARD.Score[row][column] = 0;
            BOARD.Draw[row][column] = 0;
            ++removed;
        }
    }
    return removed;
}

void Board_ApplyGravity(void) {
    for (int column = 1; column <= 23; ++column) {
        // Works upward so that each empty cell takes the nearest filled cell above it. That source
        // then becomes empty and is filled in turn by a later row, which closes every gap in the
        // column.
        for (int row = kBoardBottomRow; row >= 1; --row) {
            if (BOARD.Logic[row][column] != 0) continue;
            int source = row - 1;
            while (source >= 1 && BOARD.Logic[source][column] == 0)
                --source;
            if (source < 1) continue;
            MoveCell(source, column, row, column, false);
            // Starting the cell at its old height lets easing drop it to its fixed TargetY.
            BOARD.CurrentY[row][column] = static_cast<float>(source * kCellSize);
        }
    }
}

void Board_CloseColumns(void) {
    for (int column = 1; column <= 22; ++column) {
        // After gravity, a column is empty exactly when its bottom cell is, so this needs
        // Board_ApplyGravity to run first.
        if (BOARD.Logic[kBoardBottomRow][column] != 0) continue;
        int source = column + 1;
        while (source <= 23 && BOARD.Logic[kBoardBottomRow][source] == 0)
            ++source;
        if (source > 23) continue;
        // Copies the source column from the bottom up until its first empty cell, which is its
        // whole stack once gravity has run.
        for (int row = kBoardBottomRow; row >= 1 && BOARD.Logic[row][source] != 0; --row) {
            MoveCell(row, source, row, column, true);
            BOARD.CurrentX[row][column] = static_cast<float>(source * kCellSize);
        }
    }
}

void Board_EaseCell(int row, int column) {
    // Closes 20% of the remaining gap on each call; for example, a gap of 100 becomes 80 and then
    // 64.
    BOARD.CurrentY[row][column] += (BOARD.TargetY[row][column] - BOARD.CurrentY[row][column]) * 0.2f;
    BOARD.CurrentX[row][column] += (BOARD.TargetX[row][column] - BOARD.CurrentX[row][column]) * 0.2f;
}
