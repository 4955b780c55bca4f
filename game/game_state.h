// ひかりのパズル: the game's state, which every screen reads and writes. The
// board is in board.h, the ranking in ranking.h.
#pragma once

// RETRY, NEXT_STAGE, QUIT and the *_TO_* scenes are passing states: the main loop changes scene in
// the frame their fade reaches FADE_DONE.
enum SCENE {
    SCENE_TITLE = 1,
    SCENE_TITLE_TO_GAME = 2,
    SCENE_PLAYING = 10,
    SCENE_GAME_TO_TITLE = 11,
    SCENE_RETRY = 12,
    SCENE_NEXT_STAGE = 13,
    SCENE_TO_RANKING_AFTER_GAME = 14,
    SCENE_QUIT = 20,
    SCENE_TITLE_TO_RANKING = 30,
    SCENE_RANKING = 31,
    SCENE_RANKING_TO_TITLE = 32,
};

// DrawFade moves FadeAlpha by 5 a frame, so a fade from 255 takes 51 frames; FADE_DONE lasts one
// frame, for the scene change, then becomes FADE_NONE.
enum FADE_PHASE { FADE_NONE = 0, FADE_IN = 1, FADE_OUT = 2, FADE_DONE = 3 };

enum SHUFFLE_PHASE { SHUFFLE_NONE = 0, SHUFFLE_LEAVING = 1, SHUFFLE_REDISTRIBUTE = 2, SHUFFLE_RETURNING = 3 };

enum ROULETTE_PHASE { ROULETTE_NONE = 0, ROULETTE_SPINNING = 1, ROULETTE_STOPPED = 2, ROULETTE_LEAVING = 3 };

constexpr int kScoreMax = 99999999;

struct GAME_STATE {
    int Scene;
    int FadePhase;
    int FadeAlpha;
    int Stage;
    int Score;
    int ShownScore;
    int LastGain;
    int ShuffleCount;
    int ShufflePhase;
    int ShuffleOffset;
    int StageClear;
    int GameOver;
    int ReturnDialog;
    // The buttons as last seen over an active area; a click is a value of 1 after a value of 0.
    int PreviousButtons;
    int HandCursor;
    int HoveredItem;
    int HoverSoundPlayed;
    int Timer;
    int PopupAlpha;
    int PopupX, PopupY;
    int RemovedCount;
    // Counts touching same-kind pairs twice, so a single pair gives 2.
    int MoveCount;
    int MusicVolume;
    int LoadingTotal;
    int LoadingDone;
    float LoadingProgress;
    int RouletteState;
    float RouletteY;
    float RouletteSpeed;
    float PointerX;
};

extern GAME_STATE GAME;

// The values the game starts with after loading.
void Game_ResetState(void);
