// ひかりのパズル: what each frame draws, with the input zones that belong to it.
#pragma once

#include "rules.h"

// The background tiles behind the board.
void Screen_DrawBackground(void);
// Every cell of the board, easing toward its place.
void Screen_DrawJewels(void);
// The frame, and in the playing scenes the HUD, its buttons, the popup, the
// overlays and the roulette.
void Screen_DrawFrameAndHud(const FRAME_INPUT &input);
// The title's three items: input and drawing.
void Screen_Title(const FRAME_INPUT &input);
// The ranking screen of scenes 31 and 32.
void Screen_Ranking(const FRAME_INPUT &input);
// The game's own cursor, drawn last.
void Screen_DrawCursor(const FRAME_INPUT &input);
// Applies the sound events the rules asked for.
void Screen_PlaySoundEvents(int events);
