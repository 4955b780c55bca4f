// ひかりのパズル: the fonts, pictures and sounds the game loads at start-up and
// keeps for the whole run (the engine deletes them at its end).
#pragma once

struct GAME_RESOURCES {
    int Font36, Font24, Font60;
    int Parts, Frame, Check, Title, Cursor, Rouletteframe, Pointer;
    int TitleMusic, GameMusic, Select1, Select2, Get, Stageclear;
};

extern GAME_RESOURCES RESOURCES;

// The caption of the window and of every message box.
extern const char16_t kGameCaption[];

// Plays an effect from its start in the background.
void Game_PlayEffect(int sound);
// Loads a music track as the game keeps it: decoded while it plays. The
// handle, or -1.
int Game_LoadMusic(const char16_t *file);
// Plays a music track looped from its start.
void Game_PlayMusic(int sound);

// Draws text centred on x = 400 (integer halving, as the game always did).
int Game_CentreX(int width);
