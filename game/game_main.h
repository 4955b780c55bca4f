// ひかりのパズル: the program's run in steps, so a test can play it frame by
// frame with input of its own.
#pragma once

#include "rules.h"

// The settings, the engine's start, the fonts and the load requests; false
// when the engine did not start (the message has been shown).
bool Game_Startup(void);
// The loading screen and the first state; false when the program is to end.
bool Game_LoadAndPrepare(void);
// One frame of the main loop with the pointer given; false when it ends.
bool Game_Frame(const FRAME_INPUT &input);
// The whole program, as its entry runs it.
int Game_WinMain(void);
