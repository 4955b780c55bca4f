/*
 * Runs the board's two bonus mechanisms one frame at a time, with GAME and BOARD holding their
 * state between frames. The shuffle first slides the board up 20 pixels a frame while no fade
 * runs, scatters the counted jewels over a fresh grid once it is out of sight, and then slides it
 * back to rest. The roulette window falls in with a bouncing drop while its pointer swings on a
 * sine wave. After a stop, Roulette_Pick removes the kind under the pointer, settles the board,
 * scores the removed cells by their square and sends the window flying out.
 */
#include "shuffle_roulette.h"

#include <cmath>
#include <cstring>

#include "DeRav.h"
#include "board.h"
#include "game_state.h"

// Rows are drawn from top downward, top being the UsedHeight rows that end at kBoardBottomRow.
// Column 0 is never chosen. A cell that is already taken is drawn again, so the counted jewels
// must fit in the area drawn from or the loop keeps retrying. Scratch must be all zero on entry;
// the memset below leaves it that way.
void Shuffle_Redistribute(void) {
    const int top = kBoardBottomRow + 1 - BOARD.UsedHeight;
    // Few jewels are packed into the first six columns so they can still meet.
    const bool spread = BOARD.Total >= 37;
    for (int kind = 1; kind <= kKindCount; ++kind) {
        for (int placed = 0; placed < BOARD.KindCount[kind];) {
            const int column = spread ? Board_Random(BOARD.UsedWidth - 1) + 1 : Board_Random(5) + 1;
            const int row = top + Board_Random(BOARD.UsedHeight - 1);
            if (BOARD.Scratch[row][column] != 0) continue;
            BOARD.Scratch[row][column] = static_cast<uint8_t>(kind);
            ++placed;
        }
    }
    // The three layers all start from the same scattered grid. Scratch is then cleared for the
    // next shuffle.
    std::memcpy(BOARD.Logic, BOARD.Scratch, sizeof BOARD.Logic);
    std::memcpy(BOARD.Score, BOARD.Scratch, sizeof BOARD.Score);
    std::memcpy(BOARD.Draw, BOARD.Scratch, sizeof BOARD.Draw);
    std::memset(BOARD.Scratch, 0, sizeof BOARD.Scratch);
    // The jewels were scattered at random heights, so they fall and empty columns close before the
    // board slides back.
    Board_ApplyGravity();
    Board_CloseColumns();
}

void Shuffle_Step(void) {
    // While leaving, the offset moves only when no fade runs, and the function returns at once, so
    // redistribution waits for a later call. From 0 it takes 41 frames to reach -820, the first
    // value below -800.
    if (GAME.ShufflePhase == SHUFFLE_LEAVING) {
        if (GAME.FadePhase == FADE_NONE) {
            GAME.ShuffleOffset -= 20;
            if (GAME.ShuffleOffset < -800) GAME.ShufflePhase = SHUFFLE_REDISTRIBUTE;
        }
        return;
    }
    // Redistribution and the first returning step can fall in the same call. From -820 the board
    // needs 41 frames of +20 to land exactly on 0, which ends the shuffle.
    if (GAME.ShufflePhase == SHUFFLE_REDISTRIBUTE) {
        Shuffle_Redistribute();
        GAME.ShufflePhase = SHUFFLE_RETURNING;
    }
    if (GAME.ShufflePhase == SHUFFLE_RETURNING && GAME.FadePhase == FADE_NONE) {
        GAME.ShuffleOffset += 20;
        if (GAME.ShuffleOffset >= 0) GAME.ShufflePhase = SHUFFLE_NONE;
    }
}

void Roulette_Move(void) {
    // While spinning or stopped, the window falls with 0.8 of acceleration a frame. At the floor
    // of 192 it bounces back with 70 percent of its speed reversed, so it settles there.
    if (GAME.RouletteState == ROULETTE_SPINNING || GAME.RouletteState == ROULETTE_STOPPED) {
        GAME.RouletteSpeed += 0.8f;
        GAME.RouletteY += GAME.RouletteSpeed;
        if (GAME.RouletteY > 192.0f) {
            GAME.RouletteY = 192.0f;
            GAME.RouletteSpeed *= -0.7f;
        }
    } else if (GAME.RouletteState == ROULETTE_LEAVING) {
        GAME.RouletteSpeed -= 0.8f;
        GAME.RouletteY += GAME.RouletteSpeed;
        if (GAME.RouletteY < -512.0f) {
            GAME.RouletteState = ROULETTE_NONE;
            GAME.RouletteY = -300.0f;
            GAME.RouletteSpeed = 0.0f;
        }
    }
    // The pointer swings about x 400, the window's centre, by SwingAmplitude. Its phase only
    // advances while spinning, so after a stop the pointer holds still for the pick.
    GAME.PointerX =
        static_cast<float>(std::sin(static_cast<double>(BOARD.SwingPhase)) * BOARD.SwingAmplitude + 400.0);
    if (GAME.RouletteState == ROULETTE_SPINNING) BOARD.SwingPhase += 0.05f;
}

int Roulette_KindUnderPointer(void) {
    // Icons are 32 pixels wide and both ends count. A pointer exactly on a shared edge goes to the
    // lower kind, because the loop returns the first match.
    for (int kind = 1; kind <= 5; ++kind) {
        if (BOARD.Present[kind] && BOARD.IconX[kind] <= GAME.PointerX &&
            GAME.PointerX <= BOARD.IconX[kind] + 32.0f) {
            return kind;
        }
    }
    return 0;
}

int Roulette_Pick(int pointerX, int pointerY) {
    // RemovedCount is cleared first, so a pointer over no icon returns 0 and scores nothing.
    GAME.RemovedCount = 0;
    const int kind = Roulette_KindUnderPointer();
    if (kind != 0) GAME.RemovedCount = Board_RemoveKind(kind);
    // The window leaves and the board settles whether or not anything was removed.
    GAME.RouletteState = ROULETTE_LEAVING;
    Board_ApplyGravity();
    Board_CloseColumns();
    if (GAME.RemovedCount > 0) {
        // The gain grows with the square of the count: 12 cells score 144 times the kind's base.
        const int gain = Board_KindBase(kind) * GAME.RemovedCount * GAME.RemovedCount;
        GAME.Score += gain;
        GAME.LastGain = gain;
        GAME.PopupX = pointerX;
        GAME.PopupY = pointerY;
        GAME.PopupAlpha = 255;
    }
    return GAME.RemovedCount;
}
