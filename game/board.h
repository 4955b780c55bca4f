// ひかりのパズル: the board model. Four grids of kinds (16 rows by 25 columns,
// only columns 1..w and rows 15-h..14 used, so neighbour tests never leave the
// grid), the per-cell positions the jewels ease toward, and the rules that
// change them: generation per stage, clearing, gravity and column closing.
#pragma once

#include <cstdint>

constexpr int kBoardRows = 16;
constexpr int kBoardColumns = 25;
constexpr int kBoardBottomRow = 14;
constexpr int kCellSize = 32;
constexpr int kKindCount = 6; // 1..5 jewels, 6 the roulette jewel
constexpr int kRouletteKind = 6;

using BoardGrid = uint8_t[kBoardRows][kBoardColumns];
using BoardPositions = float[kBoardRows][kBoardColumns];

struct BOARD_STATE {
    BoardGrid Logic;   // what the rules see
    BoardGrid Score;   // keeps a cleared group's kind until the click is scored
    BoardGrid Scratch; // used by the shuffle's redistribution
    BoardGrid Draw;    // what is drawn and counted
    BoardPositions TargetX, CurrentX, TargetY, CurrentY;
    int UsedWidth, UsedHeight;
    int KindCount[kKindCount + 1]; // [1..6]
    int Total;                     // kinds 1..5
    uint8_t Present[kKindCount];   // [1..5]: the kind was on the generated board
    // Roulette icons, laid out from the kinds present at generation.
    float IconX[kKindCount]; // [1..5]
    float IconCount;
    float SwingAmplitude;
    float SwingPhase;
};

extern BOARD_STATE BOARD;

// Score per jewel pair of a kind (index 1..5); the roulette kind scores nothing.
int Board_KindBase(int kind);

// Fills the boards of stage 0 (the title and ranking board) to 6.
void Board_Generate(int stage);

// A draw of 0..maximum for the boards. Normally the engine's random numbers;
// for tests and benchmarks only, HIKARI_TEST_SEED (a number) makes every
// Board_Generate restart a generator of the game's own from that number, so
// that a stage starts from the same board, and reshuffles the same way, in
// every run and on every drawing path, and its frames compare byte for byte.
int Board_Random(int maximum);

// The six kind counts and the total over the draw board.
void Board_CountKinds(void);

// Touching same-kind pairs among the used cells, each pair counted twice.
int Board_CountMoves(void);

// True when the cell holds a jewel with a same-kind neighbour, so a click on it
// clears a group.
bool Board_IsClearable(int row, int column);

// Empties the group of the cell's kind that the cell belongs to on the logic,
// scratch and draw boards (the score board keeps it); returns the cells removed.
int Board_ClearGroup(int row, int column);

// Empties every cell of the kind on the logic, score and draw boards; returns
// how many there were.
int Board_RemoveKind(int kind);

// Jewels fall into the empty cells below them.
void Board_ApplyGravity(void);

// Columns whose bottom cell is empty are filled from the right.
void Board_CloseColumns(void);

// Moves every cell's drawn position a fifth of the way toward its target.
void Board_EaseCell(int row, int column);
