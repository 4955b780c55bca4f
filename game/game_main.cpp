// ひかりのパズル: start-up with its settings, the loading screen, and the main
// loop with its scenes and fades.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "DeRav.h"
#include "board.h"
#include "game_main.h"
#include "game_state.h"
#include "ranking.h"
#include "resources.h"
#include "rules.h"
#include "screens.h"
#include "shuffle_roulette.h"
#include "common/resources.h"
#include "win/winbase.h"
#include "win/winuser.h"

// The window icon's file, compiled in by the build.
extern const unsigned char kHikariIconFile[];
extern const std::size_t kHikariIconFile_SIZE;

GAME_RESOURCES RESOURCES;
const char16_t kGameCaption[] = u"ひかりのパズル ver.1.02";

namespace {

constexpr int kKeyEscape = 0x01;
constexpr int kKeyZ = 0x2C;
constexpr int kKeyX = 0x2D;
const char kSaveFile[] = "save.dat";

const char kDataArchive[] = "Data.bin";

void ShowError(const std::u16string &text) {
    MessageBoxW(GetMainWindowHandle(), text.c_str(), kGameCaption, MB_ICONERROR);
}

std::u16string Widen(const char *ascii) {
    return std::u16string(ascii, ascii + std::strlen(ascii));
}

// Why the engine did not start: a second copy is refused by the window class,
// which is the caption, so a window of that class that is not ours says the
// game is running already.
std::u16string StartFailureText() {
    const HWND other = FindWindowW(kGameCaption, nullptr);
    if (other && other != GetMainWindowHandle())
        return u"ひかりのパズルは既に起動しています。\n二つ同時には起動できません。";
    return u"Direct3Dの初期化に失敗しました。";
}

// A picture or sound that did not load: its name, and what is wrong with the
// archive that holds it, so that the player knows which file to put back.
std::u16string LoadFailureText(const char16_t *what, const char16_t *file) {
    std::u16string text = std::u16string(what) + u"\n" + file + u"\n";
    FILE *archive = std::fopen(kDataArchive, "rb");
    if (!archive) {
        text += Widen(kDataArchive) + u" が見つかりません。ゲームのフォルダーから起動してください。";
    } else {
        std::fclose(archive);
        text += Widen(kDataArchive) + u" が壊れているか、途中までしかありません。";
    }
    return text;
}

// The archive key is a setting: the build's default, or the environment's.
std::u16string ArchiveKey() {
    const char *fromEnvironment = std::getenv("DERAV_ARCHIVE_KEY");
    const std::string key = fromEnvironment && *fromEnvironment ? fromEnvironment : DERAV_ARCHIVE_KEY_DEFAULT;
    return std::u16string(key.begin(), key.end());
}

int MakeFont(int size, int edgeSize) {
    return CreateFontToHandle(u"ＭＳ ゴシック", size, 9, FONTTYPE_ANTIALIAS_4X4_EDGE, -1, edgeSize, 0, -1);
}

const char16_t kPartsFile[] = u"Data\\Graphics\\Parts.dds";
const char16_t kFrameFile[] = u"Data\\Graphics\\Frame.dds";
const char16_t kCheckFile[] = u"Data\\Graphics\\Check.dds";
const char16_t kTitleFile[] = u"Data\\Graphics\\Title.dds";
const char16_t kCursorFile[] = u"Data\\Graphics\\Cursor.dds";
const char16_t kRouletteframeFile[] = u"Data\\Graphics\\Rouletteframe.dds";
const char16_t kTitleMusicFile[] = u"Data\\Bgm\\Title.mp3";
const char16_t kGameMusicFile[] = u"Data\\Bgm\\Gamemain.mp3";

void RequestResources() {
    SetAsyncLoadByDefault(1);
    RESOURCES.Parts = LoadGraph(kPartsFile, 0);
    RESOURCES.Frame = LoadGraph(kFrameFile, 0);
    RESOURCES.Check = LoadGraph(kCheckFile, 0);
    RESOURCES.Title = LoadGraph(kTitleFile, 0);
    RESOURCES.Cursor = LoadGraph(kCursorFile, 0);
    RESOURCES.Rouletteframe = LoadGraph(kRouletteframeFile, 0);
    RESOURCES.TitleMusic = Game_LoadMusic(kTitleMusicFile);
    RESOURCES.GameMusic = Game_LoadMusic(kGameMusicFile);
    RESOURCES.Select1 = LoadSoundMemFromFile(u"Data\\Se\\Select1.mp3", 3, -1);
    RESOURCES.Select2 = LoadSoundMemFromFile(u"Data\\Se\\Select2.mp3", 3, -1);
    RESOURCES.Get = LoadSoundMemFromFile(u"Data\\Se\\Get.mp3", 3, -1);
    RESOURCES.Stageclear = LoadSoundMemFromFile(u"Data\\Se\\Stageclear.mp3", 3, -1);
    SetAsyncLoadByDefault(0);
}

// The loading screen; false when the program is to end.
bool RunLoadingScreen() {
    GAME.LoadingTotal = GetPendingLoadCount();
    GAME.LoadingProgress = 0.0f;
    if (ProcessWindowMessages() != 0) return false;
    for (;;) {
        // Counted before the handles are checked: a load that fails after the
        // count is seen in the next round, never skipped by the end below.
        const int pending = GetPendingLoadCount();
        ClearDrawScreen(nullptr);
        GAME.LoadingDone = GAME.LoadingTotal - pending;
        const int w = GetStringWidthWithFont(u"読み込み中...", -1, RESOURCES.Font36, 0);
        DrawStringWithFont(Game_CentreX(w), 520, u"読み込み中...", GetColor(255, 255, 255), RESOURCES.Font36,
                           0, 0);
        // With nothing to wait for the bar is full at once.
        GAME.LoadingProgress =
            GAME.LoadingTotal > 0 ? static_cast<float>(GAME.LoadingDone) / GAME.LoadingTotal : 1.0f;
        DrawBox(0, 568, static_cast<int>(GAME.LoadingProgress * 800), 600, GetColor(0, 255, 192), 1);
        const int graphs[] = {RESOURCES.Parts, RESOURCES.Frame,  RESOURCES.Check,
                              RESOURCES.Title, RESOURCES.Cursor, RESOURCES.Rouletteframe};
        static const char16_t *const graphFiles[] = {kPartsFile, kFrameFile,  kCheckFile,
                                                     kTitleFile, kCursorFile, kRouletteframeFile};
        std::u16string failure;
        for (int i = 0; i < 6 && failure.empty(); ++i) {
            if (IsHandleLoading(graphs[i]) == -1)
                failure = LoadFailureText(u"テクスチャの読み込みに失敗しました。", graphFiles[i]);
        }
        if (failure.empty() && IsHandleLoading(RESOURCES.TitleMusic) == -1)
            failure = LoadFailureText(u"サウンドの読み込みに失敗しました。", kTitleMusicFile);
        if (failure.empty() && IsHandleLoading(RESOURCES.GameMusic) == -1)
            failure = LoadFailureText(u"サウンドの読み込みに失敗しました。", kGameMusicFile);
        if (!failure.empty()) {
            ShowError(failure);
            EndLibrary();
            std::exit(-1);
        }
        FlipScreen();
        if (pending == 0) return true;
        if (ProcessWindowMessages() != 0) return false;
    }
}

void ReadSaveFile() {
    // The record starts empty, and stays so unless the whole file is taken.
    RANKINGS.Ranking = RANKING{};
    const SAVE_READ_RESULT result = SaveFile_Read(kSaveFile);
    if (result == SAVE_READ_REJECTED) {
        // A file that is not ours is left as it is; the game starts with an
        // empty ranking and writes its own file at the next save.
        ShowError(u"セーブデータの読み書きに失敗しました。\n" + Widen(kSaveFile) +
                  u" は壊れているか、このゲームのものではありません。\n"
                  u"ランキングは空で始まり、次に記録したときに書き直されます。");
        RANKINGS.Ranking = RANKING{};
    }
}

// Starts a fade-in on a new scene.
void FadeIn(int scene) {
    GAME.Scene = scene;
    GAME.FadePhase = FADE_IN;
    GAME.FadeAlpha = 255;
}

void StartStageBoard() {
    GAME.ShufflePhase = SHUFFLE_RETURNING;
    GAME.ShuffleOffset = -800;
    GAME.PreviousButtons = 0;
    GAME.StageClear = GAME.GameOver = GAME.ReturnDialog = 0;
    GAME.MoveCount = 0;
}

void ChangeMusicVolume() {
    const bool down = CheckKeyDown(kKeyZ) != 0, up = CheckKeyDown(kKeyX) != 0;
    if (down) {
        GAME.MusicVolume = GAME.MusicVolume > 0 ? GAME.MusicVolume - 1 : 0;
        SetSoundHandleVolume(GAME.MusicVolume, RESOURCES.TitleMusic);
        SetSoundHandleVolume(GAME.MusicVolume, RESOURCES.GameMusic);
    }
    if (up) {
        GAME.MusicVolume = GAME.MusicVolume < 255 ? GAME.MusicVolume + 1 : 255;
        SetSoundHandleVolume(GAME.MusicVolume, RESOURCES.TitleMusic);
        SetSoundHandleVolume(GAME.MusicVolume, RESOURCES.GameMusic);
    }
}

void DrawFade() {
    if (GAME.FadePhase == FADE_DONE) {
        GAME.FadePhase = FADE_NONE;
        return;
    }
    if (GAME.FadePhase != FADE_IN && GAME.FadePhase != FADE_OUT) return;
    SetDrawBlendMode(DX_BLENDMODE_ALPHA, GAME.FadeAlpha);
    DrawFillBox(0, 0, 800, 600, GetColor(0, 0, 0));
    if (GAME.FadePhase == FADE_IN) {
        GAME.FadeAlpha -= 5;
        if (GAME.FadeAlpha <= 0) GAME.FadePhase = FADE_DONE;
    } else {
        GAME.FadeAlpha += 5;
        if (GAME.FadeAlpha >= 255) GAME.FadePhase = FADE_DONE;
    }
    SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
}

// The handlers every board scene runs: tiles, rules, jewels, frame and HUD.
void BoardHandlers(const FRAME_INPUT &input) {
    Screen_DrawBackground();
    Screen_PlaySoundEvents(Rules_Frame(input));
    Screen_DrawJewels();
    Screen_DrawFrameAndHud(input);
}

// One pass of the scene blocks, in ascending order; false when the game quits.
bool RunScenes(const FRAME_INPUT &input) {
    if (GAME.Scene == SCENE_TITLE) {
        BoardHandlers(input);
        Screen_Title(input);
    }
    if (GAME.Scene == SCENE_TITLE_TO_GAME) {
        BoardHandlers(input);
        Screen_Title(input);
        if (GAME.FadePhase == FADE_DONE) {
            StopSoundHandle(RESOURCES.TitleMusic);
            FadeIn(SCENE_PLAYING);
            GAME.Stage = 1;
            StartStageBoard();
            GAME.ShuffleCount = 5;
            GAME.Score = GAME.ShownScore = 0;
            Board_Generate(1);
            Game_PlayMusic(RESOURCES.GameMusic);
        }
    }
    if (GAME.Scene == SCENE_PLAYING) BoardHandlers(input);
    if (GAME.Scene == SCENE_GAME_TO_TITLE) {
        BoardHandlers(input);
        if (GAME.FadePhase == FADE_DONE) {
            StopSoundHandle(RESOURCES.GameMusic);
            FadeIn(SCENE_TITLE);
            GAME.Stage = 0;
            GAME.ShuffleCount = 20;
            GAME.Score = 0;
            Board_Generate(0);
            Game_PlayMusic(RESOURCES.TitleMusic);
        }
    }
    if (GAME.Scene == SCENE_RETRY) {
        BoardHandlers(input);
        if (GAME.FadePhase == FADE_DONE) {
            GAME.Score /= 2;
            GAME.ShownScore /= 2;
            FadeIn(SCENE_PLAYING);
            StartStageBoard();
            GAME.ShuffleCount = 3;
            Board_Generate(GAME.Stage);
            Game_PlayMusic(RESOURCES.GameMusic);
        }
    }
    if (GAME.Scene == SCENE_NEXT_STAGE) {
        BoardHandlers(input);
        if (GAME.FadePhase == FADE_DONE) {
            GAME.ShuffleCount += 2;
            ++GAME.Stage;
            FadeIn(SCENE_PLAYING);
            StartStageBoard();
            Board_Generate(GAME.Stage);
            Game_PlayMusic(RESOURCES.GameMusic);
        }
    }
    if (GAME.Scene == SCENE_TO_RANKING_AFTER_GAME) {
        BoardHandlers(input);
        if (GAME.FadePhase == FADE_DONE) {
            LOCAL_DATE_TIME now{};
            GetLocalDateTime(&now);
            if (Ranking_Insert(&RANKINGS.Ranking, GAME.Score, now) >= 0) SaveFile_Write(kSaveFile);
            GAME.Stage = 0;
            Board_Generate(0);
            FadeIn(SCENE_RANKING);
            Game_PlayMusic(RESOURCES.TitleMusic);
        }
    }
    if (GAME.Scene == SCENE_QUIT) {
        BoardHandlers(input);
        Screen_Title(input);
        if (GAME.FadePhase == FADE_DONE) return false;
    }
    if (GAME.Scene == SCENE_TITLE_TO_RANKING) {
        BoardHandlers(input);
        Screen_Title(input);
        if (GAME.FadePhase == FADE_DONE) FadeIn(SCENE_RANKING);
    }
    if (GAME.Scene == SCENE_RANKING) {
        BoardHandlers(input);
        Screen_Ranking(input);
    }
    if (GAME.Scene == SCENE_RANKING_TO_TITLE) {
        BoardHandlers(input);
        Screen_Ranking(input);
        if (GAME.FadePhase == FADE_DONE) {
            GAME.HoveredItem = -1;
            FadeIn(SCENE_TITLE);
        }
    }
    return true;
}

} // namespace

void Game_PlayEffect(int sound) {
    PlaySoundHandle(sound, 1, 1); // in the background
}

int Game_LoadMusic(const char16_t *file) {
    // Decoded whole, a piece of music would be held twice, by the sound and by
    // its buffer, some 10 MB a minute each; decoded while it plays, it holds
    // its MP3 data and one second of sound, and loops as seamlessly. The data
    // is read whole from the archive, which unpacks a member whole to read it
    // anyway, so that no member stays open.
    SetCreateSoundDataType(2);
    const int sound = LoadSoundMemFromFile(file, 1, -1);
    SetCreateSoundDataType(0);
    return sound;
}

void Game_PlayMusic(int sound) {
    PlaySoundHandle(sound, 3, 1); // looped
}

int Game_CentreX(int width) {
    return 400 - width / 2;
}

bool Game_Startup(void) {
    // What a Windows program carries in its image: the icon resource 101.
    Platform_AddIconResource(GetModuleHandleW(nullptr), 101, kHikariIconFile, kHikariIconFile_SIZE);
    SetLogFileOutput(0);
    SetScreenMode(800, 600, 32, 60);
    SetMainWindowText(kGameCaption);
    ChangeWindowMode(1);
    SetMainWindowIcon(101);
    SetSoundDeviceMode(1);
    if (InitializeLibrary() == -1) {
        ShowError(StartFailureText());
        return false;
    }
    SetCursorVisibility(0);
    SetArchiveExtension(u"bin");
    SetArchiveKeyString(ArchiveKey().c_str());
    RESOURCES.Font36 = MakeFont(36, -1);
    RESOURCES.Font24 = MakeFont(24, -1);
    RESOURCES.Font60 = MakeFont(60, 3);
    SetDrawScreen(DX_SCREEN_BACK);
    RequestResources();
    return true;
}

bool Game_LoadAndPrepare(void) {
    if (!RunLoadingScreen()) return false;
    RESOURCES.Pointer = DerivationGraph(0, 240, 24, 38, RESOURCES.Rouletteframe);
    Game_ResetState();
    Board_Generate(0);
    ReadSaveFile();
    SetSoundHandleVolume(128, RESOURCES.TitleMusic);
    SetSoundHandleVolume(128, RESOURCES.GameMusic);
    Game_PlayMusic(RESOURCES.TitleMusic);
    return ProcessWindowMessages() == 0;
}

bool Game_Frame(const FRAME_INPUT &input) {
    if (CheckKeyDown(kKeyEscape) != 0) return false;
    ClearDrawScreen(nullptr);
    GAME.HandCursor = 0;
    ChangeMusicVolume();
    if (!RunScenes(input)) return false;
    DrawFade();
    Screen_DrawCursor(input);
    FlipScreen();
    return ProcessWindowMessages() == 0;
}

int Game_WinMain(void) {
    if (!Game_Startup()) return -1;
    if (Game_LoadAndPrepare()) {
        for (;;) {
            FRAME_INPUT input{};
            GetMousePosition(&input.X, &input.Y);
            input.Buttons = GetMouseButtonState();
            if (!Game_Frame(input)) break;
        }
    }
    EndLibrary();
    return 0;
}
