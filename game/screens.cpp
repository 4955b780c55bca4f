// ひかりのパズル: the drawing of every screen and the zones that belong to it:
// jewels, frame and HUD with its buttons, the popup, the stage-clear, game-over
// and return overlays, the roulette window, the title, the ranking and the cursor.
#include <cmath>

#include "DeRav.h"
#include "board.h"
#include "game_state.h"
#include "ranking.h"
#include "resources.h"
#include "screens.h"
#include "shuffle_roulette.h"
#include "win/winuser.h"

namespace {

unsigned Colour(int r, int g, int b) {
    return GetColor(r, g, b);
}

// Both edges count: Inside(in, 32, 528, 383, 571) accepts x 383 but not x 384.
bool Inside(const FRAME_INPUT &in, int left, int top, int right, int bottom) {
    return in.X >= left && in.X <= right && in.Y >= top && in.Y <= bottom;
}

void Text(int x, int y, const char16_t *text, unsigned colour, int font) {
    DrawStringWithFont(x, y, text, colour, font, 0, 0);
}

int Width(const char16_t *text, int font) {
    return GetStringWidthWithFont(text, -1, font, 0);
}

// A text centred on 400 with a soft shadow (alpha 192) offset by `shadow`.
void CentredWithShadow(const char16_t *text, int y, int font, int shadow, unsigned colour) {
    const int w = Width(text, font);
    // The shadow is drawn at alpha 192. The blend mode goes back to NOBLEND before the text, so
    // that and later draws are opaque.
    SetDrawBlendMode(DX_BLENDMODE_ALPHA, 192);
    Text(400 + shadow - w / 2, y + shadow, text, Colour(63, 63, 63), font);
    SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
    Text(Game_CentreX(w), y, text, colour, font);
}

void AddBox(int x1, int y1, int x2, int y2, unsigned colour) {
    // An additive blend at 100 lightens whatever lies beneath it, and is reset at once.
    SetDrawBlendMode(DX_BLENDMODE_ADD, 100);
    DrawFillBox(x1, y1, x2, y2, colour);
    SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
}

// A choice of a dialog or menu: the highlight box when hovered, then the text.
void Choice(const char16_t *text, int y, int boxLeft, int boxRight, bool hovered, bool shadow) {
    // The highlight is 40 pixels tall from y, the height of a Font36 line.
    if (hovered) AddBox(boxLeft, y, boxRight, y + 40, Colour(63, 191, 255));
    const unsigned colour = hovered ? Colour(255, 191, 63) : Colour(255, 255, 255);
    if (shadow) {
        CentredWithShadow(text, y, RESOURCES.Font36, 2, colour);
    } else {
        Text(Game_CentreX(Width(text, RESOURCES.Font36)), y, text, colour, RESOURCES.Font36);
    }
}

// Remembers the buttons after an active zone, so the next click needs a release.
void EndZone(const FRAME_INPUT &in) {
    // Rules_IsClick wants no remembered button. Storing this frame's buttons means a held button
    // counts once and then needs a release before it clicks again.
    GAME.PreviousButtons = in.Buttons;
}

bool Click(const FRAME_INPUT &in) {
    return Rules_IsClick(in);
}

// Enters a transition scene behind a fade-out.
void EnterScene(int scene) {
    // The fade restarts from alpha 0. Zones that check FadePhase ignore input until it ends.
    GAME.Scene = scene;
    GAME.FadePhase = FADE_OUT;
    GAME.FadeAlpha = 0;
    Game_PlayEffect(RESOURCES.Select2);
}

void HoverSound() {
    // The sound plays once per hover and never during a fade. Callers clear HoverSoundPlayed only
    // when the pointer has left every zone, so moving straight from one choice to the next stays
    // silent.
    if (GAME.HoverSoundPlayed == 0 && GAME.FadePhase == FADE_NONE) {
        Game_PlayEffect(RESOURCES.Select1);
        GAME.HoverSoundPlayed = 1;
    }
}

// Three nested fills give the button a bevel. The label's shadow is drawn 2 pixels right and down
// before the white text.
void Button(int left, int top, int right, int bottom, const char16_t *label, int labelX, bool hoverBox) {
    DrawFillBox(left, top, right, bottom, Colour(0, 127, 191));
    DrawFillBox(left + 2, top + 2, right - 2, bottom - 2, Colour(63, 191, 255));
    DrawFillBox(left + 3, top + 3, right - 3, bottom - 3, Colour(127, 223, 255));
    DrawLineBox(left, top, right, bottom, Colour(0, 0, 0));
    if (hoverBox) AddBox(left, top, right, bottom, Colour(191, 191, 31));
    Text(labelX + 2, top + 4, label, Colour(63, 63, 63), RESOURCES.Font36);
    Text(labelX, top + 2, label, Colour(255, 255, 255), RESOURCES.Font36);
}

// The two choices of a dialog; returns 0 or 1 when one is clicked, else -1.
int DialogChoices(const FRAME_INPUT &in) {
    // HoveredItem is cleared every frame so the choices show no highlight once the pointer leaves.
    // During a fade the hover sound and clicks are skipped, but EndZone still stores the buttons.
    GAME.HoveredItem = -1;
    int clicked = -1;
    // The zones are 301..499 wide, with yes at 381..419 and no at 431..469, just inside the
    // 40-pixel boxes that DrawDialogChoices draws at 380 and 430.
    const bool yes = Inside(in, 301, 381, 499, 419), no = Inside(in, 301, 431, 499, 469);
    if (yes || no) {
        HoverSound();
        if (GAME.FadePhase == FADE_NONE) {
            GAME.HoveredItem = yes ? 0 : 1;
            GAME.HandCursor = 1;
            if (Click(in)) clicked = GAME.HoveredItem;
        }
        EndZone(in);
    } else {
        GAME.HoverSoundPlayed = 0;
    }
    return clicked;
}

void DrawDialogChoices() {
    Choice(u"はい", 380, 300, 500, GAME.HoveredItem == 0, true);
    Choice(u"いいえ", 430, 300, 500, GAME.HoveredItem == 1, true);
}

// The shown score runs after the score by a twentieth of the gap a frame, at
// least 1, and never past it.
void StepShownScore() {
    // The ceiling keeps the step at least 1. With a gap of 1000 it adds 50; with a gap of 5 it
    // adds ceil(0.25) = 1. A shown score above the score is pulled straight down to it.
    if (GAME.ShownScore < GAME.Score) {
        GAME.ShownScore += static_cast<int>(
            std::ceil(static_cast<double>(static_cast<float>(GAME.Score - GAME.ShownScore) / 20.0f)));
        if (GAME.ShownScore > GAME.Score) GAME.ShownScore = GAME.Score;
    } else {
        GAME.ShownScore = GAME.Score;
    }
}

void StageClearOverlay(const FRAME_INPUT &in) {
    const bool last = GAME.Stage == 6;
    CentredWithShadow(u"ステージクリア!!", 200, RESOURCES.Font60, 4, Colour(255, 255, 255));
    // The bonus shown is 100000 per stage: stage 3 shows 300000. The shadow line at 402 sits 2
    // pixels right of the centred text.
    const int bonus = GAME.Stage * 100000;
    const int w = GetFormattedStringWidthWithFont(RESOURCES.Font36, u"ステージクリアボーナス × %d", bonus);
    SetDrawBlendMode(DX_BLENDMODE_ALPHA, 192);
    DrawFormattedStringWithFont(402 - w / 2, 272, Colour(63, 63, 63), RESOURCES.Font36,
                                u"ステージクリアボーナス × %d", bonus);
    SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
    DrawFormattedStringWithFont(Game_CentreX(w), 270, Colour(255, 255, 255), RESOURCES.Font36,
                                u"ステージクリアボーナス × %d", bonus);
    // Timer is clamped at 0 so later frames keep stepping.
    if (--GAME.Timer <= 0) {
        GAME.Timer = 0;
        // After the pause the bonus counts up at double speed.
        StepShownScore();
    }
    GAME.HoveredItem = -1;
    // The last stage's label is longer, so its zone spans 201..599 instead of 251..549.
    const bool zone = Inside(in, last ? 201 : 251, 381, last ? 599 : 549, 419);
    // The button only appears and takes clicks once the shown score has caught up.
    const bool counted = GAME.ShownScore == GAME.Score;
    if (zone && GAME.FadePhase == FADE_NONE && counted) {
        HoverSound();
        GAME.HoveredItem = 0;
        GAME.HandCursor = 1;
        if (Click(in)) EnterScene(last ? SCENE_TO_RANKING_AFTER_GAME : SCENE_NEXT_STAGE);
        EndZone(in);
    } else if (!zone) {
        GAME.HoverSoundPlayed = 0;
    }
    if (counted) {
        Choice(last ? u"ハイスコアランキングへ" : u"次のステージへ", 380, last ? 200 : 250, last ? 600 : 550,
               GAME.HoveredItem == 0, true);
    }
}

void GameOverOverlay(const FRAME_INPUT &in) {
    // Input is handled before drawing, so the highlight shows this frame's hover.
    const int clicked = DialogChoices(in);
    if (clicked == 0) EnterScene(SCENE_RETRY);
    if (clicked == 1) EnterScene(SCENE_GAME_TO_TITLE);
    CentredWithShadow(u"ゲームオーバー", 200, RESOURCES.Font60, 4, Colour(255, 255, 255));
    CentredWithShadow(u"もう一度挑戦しますか？？", 270, RESOURCES.Font36, 2, Colour(255, 255, 255));
    DrawDialogChoices();
}

void ReturnDialogOverlay(const FRAME_INPUT &in) {
    const int clicked = DialogChoices(in);
    if (clicked == 0) EnterScene(SCENE_GAME_TO_TITLE);
    // "No" closes the dialog at once, with no fade, and plays the click sound itself because
    // EnterScene isn't used.
    if (clicked == 1) {
        GAME.ReturnDialog = 0;
        Game_PlayEffect(RESOURCES.Select2);
    }
    CentredWithShadow(u"タイトル画面へ戻る", 200, RESOURCES.Font60, 4, Colour(255, 255, 255));
    CentredWithShadow(u"タイトル画面へ戻りますか？？", 270, RESOURCES.Font36, 2, Colour(255, 255, 255));
    CentredWithShadow(u"プレイ中のデータは保存されません。", 310, RESOURCES.Font36, 2, Colour(255, 255, 255));
    DrawDialogChoices();
}

void Roulette(const FRAME_INPUT &in) {
    Roulette_Move();
    // A stop sets Timer to 60, and the pre-decrement reaches 0 sixty calls later; only then is the
    // pick made at the pointer's position. Timer is the same field the stage-clear pause counts
    // down.
    if (GAME.RouletteState == ROULETTE_STOPPED && --GAME.Timer == 0) Roulette_Pick(in.X, in.Y);
    // Roulette_Pick leaves the state LEAVING, not NONE, so the window keeps drawing while it flies
    // out.
    if (GAME.RouletteState == ROULETTE_NONE) return;
    const float y = GAME.RouletteY;
    DrawGraphRectF(240.0f, y, 0, 0, 320, 240, RESOURCES.Rouletteframe, 1, 0);
    // Only kinds present on the board get an icon. Each icon is cut from the jewel sheet at 32 *
    // kind, as in Screen_DrawJewels.
    for (int kind = 1; kind <= 5; ++kind) {
        if (BOARD.Present[kind])
            DrawGraphRectF(BOARD.IconX[kind], y + 64, 32 * kind, 0, 32, 32, RESOURCES.Parts, 1, 0);
    }
    DrawRotatedGraphF(GAME.PointerX, y + 40, 1.0, 0.0, RESOURCES.Pointer, 1, 0);
    // The lower pointer is the same image turned by pi, so the two point at the icon row from
    // above and below.
    DrawRotatedGraphF(GAME.PointerX, y + 120, 1.0, 3.1415927, RESOURCES.Pointer, 1, 0);
    bool hovered = false;
    // The window's y is a float, so the stop zone's vertical edges are compared in float and are
    // exclusive.
    if (in.X >= 251 && in.X <= 549 && static_cast<float>(in.Y) > y + 140 &&
        static_cast<float>(in.Y) < y + 180) {
        // Unlike HoverSound, this also needs SPINNING, so no hover sound or click follows a stop.
        if (GAME.HoverSoundPlayed == 0 && GAME.FadePhase == FADE_NONE &&
            GAME.RouletteState == ROULETTE_SPINNING) {
            Game_PlayEffect(RESOURCES.Select1);
            GAME.HoverSoundPlayed = 1;
        }
        if (GAME.FadePhase == FADE_NONE && GAME.RouletteState == ROULETTE_SPINNING) {
            GAME.HoveredItem = 0;
            GAME.HandCursor = 1;
            hovered = true;
            if (Click(in)) {
                GAME.RouletteState = ROULETTE_STOPPED;
                GAME.Timer = 60;
                Game_PlayEffect(RESOURCES.Select2);
            }
        }
        EndZone(in);
    } else {
        // HoveredItem is cleared only here. A pointer inside the zone after the stop keeps its
        // earlier value.
        GAME.HoverSoundPlayed = 0;
        GAME.HoveredItem = -1;
    }
    const int w = Width(u"ストップ!!", RESOURCES.Font36);
    // The float y is truncated for the text and its box.
    const int ty = static_cast<int>(y) + 140;
    if (hovered) AddBox(300, ty, 500, ty + 40, Colour(63, 191, 255));
    SetDrawBlendMode(DX_BLENDMODE_ALPHA, 192);
    Text(402 - w / 2, ty + 2, u"ストップ!!", Colour(63, 63, 63), RESOURCES.Font36);
    SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
    Text(Game_CentreX(w), ty, u"ストップ!!", hovered ? Colour(255, 191, 63) : Colour(255, 255, 255),
         RESOURCES.Font36);
}

// This relies on every scene from SCENE_PLAYING through SCENE_TO_RANKING_AFTER_GAME lying
// contiguous in that order.
bool Playing() {
    return GAME.Scene >= SCENE_PLAYING && GAME.Scene <= SCENE_TO_RANKING_AFTER_GAME;
}

} // namespace

void Screen_PlaySoundEvents(int events) {
    // Each bit is tested on its own, so one call can stop the music and play several effects. The
    // music stops first.
    if (events & SOUND_EVENT_STOP_GAMEMAIN) StopSoundHandle(RESOURCES.GameMusic);
    if (events & SOUND_EVENT_GET) Game_PlayEffect(RESOURCES.Get);
    if (events & SOUND_EVENT_SELECT1) Game_PlayEffect(RESOURCES.Select1);
    if (events & SOUND_EVENT_SELECT2) Game_PlayEffect(RESOURCES.Select2);
}

void Screen_DrawBackground(void) {
    // The tiles form a grid of 12 columns (x 32..736) by 8 rows (y 64..512), each 64 pixels.
    for (int x = 32; x <= 736; x += 64) {
        for (int y = 64; y <= 512; y += 64)
            DrawGraph(x, y, RESOURCES.Check, 1);
    }
}

void Screen_DrawJewels(void) {
    for (int column = 0; column < kBoardColumns; ++column) {
        for (int row = 0; row < kBoardRows; ++row) {
            // The board sits 32 pixels below each cell's y. ShuffleOffset, down to -820 during a
            // shuffle, lifts the whole board out of view.
            DrawGraphRectF(BOARD.CurrentX[row][column], BOARD.CurrentY[row][column] + 32 + GAME.ShuffleOffset,
                           BOARD.Draw[row][column] * 32, 0, 32, 32, RESOURCES.Parts, 1, 0);
            // Each cell is eased after it is drawn, so the picture lags its position by one step.
            Board_EaseCell(row, column);
        }
    }
}

void Screen_DrawFrameAndHud(const FRAME_INPUT &in) {
    DrawGraph(0, 0, RESOURCES.Frame, 1);
    if (Playing()) {
        // The score is clamped to 0..kScoreMax before it is shown; %08d then prints eight digits.
        if (GAME.Score < 0) GAME.Score = 0;
        if (GAME.Score > kScoreMax) GAME.Score = kScoreMax;
        const unsigned grey = Colour(63, 63, 63), white = Colour(255, 255, 255);
        DrawFormattedStringWithFont(34, 16, grey, RESOURCES.Font36, u"ステージ %d", GAME.Stage);
        DrawFormattedStringWithFont(32, 14, white, RESOURCES.Font36, u"ステージ %d", GAME.Stage);
        DrawFormattedStringWithFont(476, 16, grey, RESOURCES.Font36, u"スコア %08d", GAME.ShownScore);
        DrawFormattedStringWithFont(474, 14, white, RESOURCES.Font36, u"スコア %08d", GAME.ShownScore);
        StepShownScore();
        // The HUD buttons only light up when nothing else holds the input: no fade, dialog,
        // overlay or roulette. This code only draws the highlight.
        const bool free = GAME.FadePhase == FADE_NONE && !GAME.ReturnDialog && !GAME.StageClear &&
                          !GAME.GameOver && GAME.RouletteState == ROULETTE_NONE;
        Button(32, 528, 384, 572, u"タイトル画面へ戻る", 34, free && Inside(in, 32, 528, 383, 571));
        // The shuffle button is drawn by hand because its label is formatted with the remaining
        // count.
        DrawFillBox(416, 528, 768, 572, Colour(0, 127, 191));
        DrawFillBox(418, 530, 766, 570, Colour(63, 191, 255));
        DrawFillBox(419, 531, 765, 569, Colour(127, 223, 255));
        DrawLineBox(416, 528, 768, 572, Colour(0, 0, 0));
        if (free && Inside(in, 416, 528, 768, 571)) AddBox(416, 528, 768, 572, Colour(191, 191, 31));
        DrawFormattedStringWithFont(420, 532, grey, RESOURCES.Font36, u"シャッフル × %02d",
                                    GAME.ShuffleCount);
        DrawFormattedStringWithFont(418, 530, white, RESOURCES.Font36, u"シャッフル × %02d",
                                    GAME.ShuffleCount);
        if (GAME.PopupAlpha > 0) {
            SetDrawBlendMode(DX_BLENDMODE_ALPHA, GAME.PopupAlpha);
            DrawFormattedStringWithFont(GAME.PopupX + 20, GAME.PopupY, white, RESOURCES.Font36, u"＋%d",
                                        GAME.LastGain);
            SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
            // The popup loses 5 alpha a frame, so from 255 it shows for 51 frames.
            GAME.PopupAlpha -= 5;
        }
        // An overlay is shown only when exactly one of the three flags is set. The roulette is
        // called every playing frame whatever they say.
        if (GAME.StageClear && !GAME.GameOver && !GAME.ReturnDialog)
            StageClearOverlay(in);
        else if (GAME.GameOver && !GAME.StageClear && !GAME.ReturnDialog)
            GameOverOverlay(in);
        else if (GAME.ReturnDialog && !GAME.StageClear && !GAME.GameOver)
            ReturnDialogOverlay(in);
        Roulette(in);
    } else if (GAME.Scene == SCENE_RANKING || GAME.Scene == SCENE_RANKING_TO_TITLE) {
        // In the ranking scenes the buttons are drawn plain; Screen_Ranking adds the highlight
        // while input is active.
        Button(32, 528, 384, 572, u"タイトル画面へ戻る", 34, false);
        Button(416, 528, 768, 572, u"セーブデータを消去", 418, false);
    }
}

void Screen_Title(const FRAME_INPUT &in) {
    // Input is read only on the title scene without a fade, but the items are drawn every call.
    if (GAME.Scene == SCENE_TITLE && GAME.FadePhase == FADE_NONE) {
        GAME.HoveredItem = -1;
        const int scenes[3] = {SCENE_TITLE_TO_GAME, SCENE_TITLE_TO_RANKING, SCENE_QUIT};
        bool onItem = false;
        for (int item = 0; item < 3; ++item) {
            // Item zones are 251 + 50i .. 289 + 50i, inside the 40-pixel boxes drawn at 250 + 50i.
            // They don't overlap, so at most one is hovered.
            if (!Inside(in, 201, 251 + 50 * item, 599, 289 + 50 * item)) continue;
            onItem = true;
            GAME.HoveredItem = item;
            GAME.HandCursor = 1;
            HoverSound();
            if (Click(in)) EnterScene(scenes[item]);
            EndZone(in);
        }
        if (!onItem) GAME.HoverSoundPlayed = 0;
    }
    DrawGraph(0, 0, RESOURCES.Title, 1);
    const char16_t *items[3] = {u"ゲームスタート", u"ハイスコアランキング", u"おしまい"};
    for (int item = 0; item < 3; ++item)
        Choice(items[item], 250 + 50 * item, 200, 600, GAME.HoveredItem == item, false);
}

void Screen_Ranking(const FRAME_INPUT &in) {
    const bool active = GAME.Scene == SCENE_RANKING && GAME.FadePhase == FADE_NONE;
    if (active && Inside(in, 32, 528, 383, 572)) {
        AddBox(32, 528, 384, 572, Colour(191, 191, 31));
        GAME.HandCursor = 1;
        if (Click(in)) EnterScene(SCENE_RANKING_TO_TITLE);
        EndZone(in);
    }
    if (active && Inside(in, 416, 528, 767, 572)) {
        AddBox(416, 528, 768, 572, Colour(191, 191, 31));
        GAME.HandCursor = 1;
        if (Click(in)) {
            // The system cursor is shown while the modal boxes are up, then hidden again.
            SetCursorVisibility(1);
            if (MessageBoxW(GetMainWindowHandle(),
                            u"セーブデータを消去してよろしいですか？？\n消去すると二度と戻せません。",
                            kGameCaption, MB_YESNO | MB_ICONQUESTION) == IDYES) {
                // Only a yes answer resets the ranking to a value-initialised RANKING and writes
                // it to save.dat.
                RANKINGS.Ranking = RANKING{};
                SaveFile_Write("save.dat");
                MessageBoxW(GetMainWindowHandle(), u"セーブデータを消去しました。", kGameCaption,
                            MB_ICONINFORMATION);
            }
            SetCursorVisibility(0);
        }
        EndZone(in);
    }
    const int w = Width(u"ハイスコアランキング", RESOURCES.Font60);
    Text(Game_CentreX(w), 20, u"ハイスコアランキング", Colour(255, 255, 255), RESOURCES.Font60);
    for (int i = 0; i < kRankingSize; ++i) {
        const LOCAL_DATE_TIME &d = RANKINGS.Ranking.Date[i];
        const int score = RANKINGS.Ranking.Score[i];
        const char16_t *format = u"%02d位 スコア %08d (%04d/%02d/%02d %02d:%02d:%02d)";
        const int lineWidth = GetFormattedStringWidthWithFont(RESOURCES.Font24, format, i + 1, score, d.Year,
                                                              d.Mon, d.Day, d.Hour, d.Min, d.Sec);
        unsigned colour = Colour(255, 255, 255);
        // The first three ranks get their own colours; the lines are 40 pixels apart from y 100.
        if (i == 0) colour = Colour(252, 176, 63);
        if (i == 1) colour = Colour(160, 160, 160);
        if (i == 2) colour = Colour(160, 72, 48);
        DrawFormattedStringWithFont(Game_CentreX(lineWidth), 100 + 40 * i, colour, RESOURCES.Font24, format,
                                    i + 1, score, d.Year, d.Mon, d.Day, d.Hour, d.Min, d.Sec);
    }
}

void Screen_DrawCursor(const FRAME_INPUT &in) {
    // The 32-pixel cell at 0 of the cursor sheet is used when HandCursor is 0; otherwise the cell
    // at 32 is drawn 7 pixels left of the pointer.
    if (GAME.HandCursor == 0)
        DrawGraphRect(in.X, in.Y, 0, 0, 32, 32, RESOURCES.Cursor, 1, 0);
    else
        DrawGraphRect(in.X - 7, in.Y, 32, 0, 32, 32, RESOURCES.Cursor, 1, 0);
    // The system cursor is hidden while the pointer is inside the 800 by 600 area and shown
    // outside it.
    SetCursorVisibility(in.X >= 0 && in.X < 800 && in.Y >= 0 && in.Y < 600 ? 0 : 1);
}
