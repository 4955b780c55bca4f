// ひかりのパズル: the two bonus mechanisms of the board. The shuffle slides the
// board away, scatters its jewels anew and slides it back (the same slide opens
// every stage); the roulette removes every jewel of the kind its pointer stops on.
#pragma once

// One frame of the shuffle; the board's kind counts must be those of this frame.
void Shuffle_Step(void);

// Scatters the counted jewels over a fresh board, then lets them settle.
void Shuffle_Redistribute(void);

// One frame of the roulette window's movement and its pointer's swing.
void Roulette_Move(void);

// The kind under the pointer (1..5), or 0 when no present kind's icon spans it.
int Roulette_KindUnderPointer(void);

// Removes the picked kind and scores it; the window starts to fly out.
// Returns the cells removed.
int Roulette_Pick(int pointerX, int pointerY);
