/*
 * Turns each frame's mouse input into board clicks, the return dialog and shuffles, then judges
 * game over and stage clear, and returns the sound events as bits. Each active area sets the hand
 * cursor and stores the buttons in GAME.PreviousButtons, so only the first frame of a press counts
 * as a click. Kinds are counted after a board click, so the judgement sees the board that click
 * left, and the shuffle is stepped before the moves are counted.
 */
#include "rules.h"

#include "board.h"
#include "game_state.h"
#include "shuffle_roulette.h"

namespace {

bool Inside(const FRAME_INPUT &input, int left, int top, int right, int bottom) {
    return input.X >= left && input.X <= right && input.Y >= top && input.Y <= bottom;
}

// The buttons under the board listen while nothing else holds the screen.
bool ButtonsActive(void) {
    return GAME.Scene == SCENE_PLAYING && GAME.FadePhase == FADE_NONE && GAME.GameOver == 0 &&
           GAME.StageClear == 0 && GAME.ReturnDialog == 0 && GAME.RouletteState == ROULETTE_NONE;
}

} // namespace

bool Rules_IsClick(const FRAME_INPUT &input) {
    return input.Buttons == 1 && GAME.PreviousButtons == 0;
}

int Rules_ClickBoard(const FRAME_INPUT &input) {
    // Cells are 32 pixels and the board is drawn one row down, so the point (100, 200) is column
    // 3, row 6 - 1 = 5.
    const int column = input.X / kCellSize;
    const int row = input.Y / kCellSize - 1;
    if (!Board_IsClearable(row, column)) return 0;
    GAME.RemovedCount = Board_ClearGroup(row, column);
    GAME.PopupX = input.X;
    GAME.PopupY = input.Y;
    GAME.PopupAlpha = 255;
    // Read from the score board, which keeps the group's kind after Board_ClearGroup has emptied
    // the logic board.
    const int kind = BOARD.Score[row][column];
    if (kind >= 1 && kind <= 5) {
        // Two cleared cells make one pair, so clearing 4 cells of a kind with base b scores b × 3
        // × 3 = 9b.
        const int pairs = GAME.RemovedCount - 1;
        const int gain = Board_KindBase(kind) * pairs * pairs;
        GAME.LastGain = gain;
        GAME.Score += gain;
    } else if (kind == kRouletteKind) {
        GAME.RouletteState = ROULETTE_SPINNING;
    }
    // Gravity runs first, so that when columns are closed, an empty bottom cell means the whole
    // column is empty.
    Board_ApplyGravity();
    Board_CloseColumns();
    return SOUND_EVENT_GET;
}

int Rules_Frame(const FRAME_INPUT &input) {
    int events = 0;
    if (ButtonsActive() && GAME.ShufflePhase == SHUFFLE_NONE && Inside(input, 32, 64, 767, 511)) {
        GAME.HandCursor = 1;
        if (Rules_IsClick(input)) events |= Rules_ClickBoard(input);
        GAME.PreviousButtons = input.Buttons;
    }
    // The return dialog waits for a running shuffle, which could otherwise end
    // the game under the open dialog and leave no way out of it.
    if (ButtonsActive() && GAME.ShufflePhase == SHUFFLE_NONE && Inside(input, 32, 528, 383, 572)) {
        GAME.HandCursor = 1;
        if (Rules_IsClick(input)) {
            GAME.ReturnDialog = 1;
            events |= SOUND_EVENT_SELECT2;
        }
        GAME.PreviousButtons = input.Buttons;
    }
    Board_CountKinds();
    if (ButtonsActive() && Inside(input, 416, 528, 767, 572)) {
        GAME.HandCursor = 1;
        if (Rules_IsClick(input) && GAME.ShuffleCount > 0 && GAME.ShufflePhase == SHUFFLE_NONE) {
            GAME.ShufflePhase = SHUFFLE_LEAVING;
            --GAME.ShuffleCount;
            events |= SOUND_EVENT_SELECT2;
        }
        GAME.PreviousButtons = input.Buttons;
    }
    Shuffle_Step();
    GAME.MoveCount = Board_CountMoves();

    // With no moves left: if no kind, the roulette kind included, has two jewels, no shuffle can
    // help and the game ends at once; otherwise it ends only once the shuffles are used up.
    if (GAME.MoveCount < 1 && GAME.ShufflePhase == SHUFFLE_NONE && BOARD.Total >= 1 &&
        GAME.RouletteState == ROULETTE_NONE) {
        bool onlySingles = true;
        for (int kind = 1; kind <= kKindCount; ++kind)
            onlySingles = onlySingles && BOARD.KindCount[kind] <= 1;
        if (onlySingles) {
            GAME.GameOver = 1;
            events |= SOUND_EVENT_STOP_GAMEMAIN;
        } else if (GAME.ShuffleCount == 0 && GAME.GameOver == 0 && GAME.StageClear == 0) {
            GAME.GameOver = 1;
            events |= SOUND_EVENT_STOP_GAMEMAIN;
        }
    }

    bool jewelsLeft = false;
    for (int kind = 1; kind <= 5; ++kind)
        jewelsLeft = jewelsLeft || BOARD.KindCount[kind] != 0;
    // The stage is clear when kinds 1 to 5 are gone, whatever roulette jewels remain; the bonus is
    // 100000 per stage number, so stage 3 gives 300000.
    if (!jewelsLeft && GAME.GameOver == 0 && GAME.StageClear == 0) {
        GAME.StageClear = 1;
        GAME.Timer = 60;
        GAME.Score += GAME.Stage * 100000;
        events |= SOUND_EVENT_STOP_GAMEMAIN | SOUND_EVENT_GET;
    }
    return events;
}
