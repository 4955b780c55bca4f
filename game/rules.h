// ひかりのパズル: the board rules, run once a frame in every scene: clicks on the
// board and on the two buttons under it, clearing, the shuffle's step, and the
// stage-clear and game-over tests. The rules read the pointer from a FRAME_INPUT
// and report the sounds they want played, so they run without a window.
#pragma once

struct FRAME_INPUT {
    int X, Y;    // pointer in screen pixels
    int Buttons; // mouse-button bit set: 1 left, 2 right, 4 middle
};

enum GAME_SOUND_EVENT {
    SOUND_EVENT_GET = 1 << 0,     // a group was cleared, a stage was cleared
    SOUND_EVENT_SELECT1 = 1 << 1, // an item came under the pointer
    SOUND_EVENT_SELECT2 = 1 << 2, // an item was clicked
    SOUND_EVENT_STOP_GAMEMAIN = 1 << 3,
};

// A click: the left button alone, with no button remembered from before.
bool Rules_IsClick(const FRAME_INPUT &input);

// Clears the clicked group when it has two or more jewels and scores it;
// returns the sound events.
int Rules_ClickBoard(const FRAME_INPUT &input);

// One frame of the rules; returns the sound events.
int Rules_Frame(const FRAME_INPUT &input);
