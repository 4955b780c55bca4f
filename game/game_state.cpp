/*
 * Defines the single global game state and resets it to the title scene, fading in, at volume 128.
 */
#include "game_state.h"

GAME_STATE GAME;

void Game_ResetState(void) {
    GAME = GAME_STATE{};
    GAME.Scene = SCENE_TITLE;
    GAME.FadePhase = FADE_IN;
    GAME.FadeAlpha = 255;
    GAME.ShuffleCount = 5;
    GAME.HoveredItem = -1;
    GAME.MusicVolume = 128;
    GAME.RouletteState = ROULETTE_NONE;
    GAME.RouletteY = -300.0f;
    GAME.RouletteSpeed = 0.0f;
}
