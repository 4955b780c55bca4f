// A finished game on the real engine: stage 6 cleared by clicks on the board,
// its bonus counted, "ハイスコアランキングへ" into the ranking, which takes the
// score between the two saved ones; save.dat then holds the new ranking byte
// for byte, and a restart shows it again. Also the window's icon, which must
// be the picture the asset maker drew.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "DeRav.h"
#include "scratch_dir.h"
#include "board.h"
#include "game_main.h"
#include "game_state.h"
#include "pictures.h"
#include "ranking.h"
#include "user/window_icon.h"

// A folder's test files compile together in batches: this file's names stay in its own namespace.
namespace ranking_session_test {

namespace {

using Bytes = std::vector<uint8_t>;

void Put32(Bytes &b, int32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
}

// A save file as the game writes it, of the given version.
Bytes SaveFile(uint16_t version, const RANKING &r) {
    Bytes b{'S',
            'A',
            'V',
            'E',
            'K',
            'W',
            'Z',
            '0',
            static_cast<uint8_t>(version),
            static_cast<uint8_t>(version >> 8)};
    for (int32_t s : r.Score)
        Put32(b, s);
    for (const LOCAL_DATE_TIME &d : r.Date) {
        for (int32_t f : {d.Year, d.Mon, d.Day, d.Hour, d.Min, d.Sec})
            Put32(b, f);
    }
    return b;
}

Bytes ReadFile(const char *path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

int64_t Seconds(const LOCAL_DATE_TIME &d) {
    return ((((static_cast<int64_t>(d.Year) * 13 + d.Mon) * 32 + d.Day) * 24 + d.Hour) * 60 + d.Min) * 60 +
           d.Sec;
}

class GameToRanking : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch_.Enter("hikari-ranking"));
        ASSERT_EQ(symlink(HIKARI_DATA_BIN, "Data.bin"), 0);
    }
    void TearDown() override {
        // The drawing path is a setting that outlives the engine's run: the
        // next test in this process starts on the default path.
        SetHardwareDrawFlag(1);
        scratch_.Leave();
    }

    bool Frames(int count, int x, int y, int buttons = 0) {
        for (int i = 0; i < count; ++i) {
            if (!Game_Frame(FRAME_INPUT{x, y, buttons})) return false;
            if (scenes_.empty() || scenes_.back() != GAME.Scene) scenes_.push_back(GAME.Scene);
        }
        return true;
    }
    bool Click(int x, int y) { return Frames(1, x, y, 0) && Frames(1, x, y, 1) && Frames(1, x, y, 0); }
    bool ClickCell(int row, int column) { return Click(column * kCellSize + 16, (row + 1) * kCellSize + 16); }
    bool Settle(int scene) {
        for (int i = 0; i < 600; ++i) {
            if (GAME.Scene == scene && GAME.FadePhase == FADE_NONE && GAME.ShufflePhase == SHUFFLE_NONE)
                return true;
            if (!Frames(1, 5, 5)) return false;
        }
        return false;
    }
    // Pixels of exactly the colour within the band of rows y0..y1.
    static int CountColour(const std::vector<uint32_t> &screen, int y0, int y1, uint32_t rgb) {
        int n = 0;
        for (int y = y0; y <= y1; ++y) {
            for (int x = 0; x < 800; ++x)
                n += (screen[static_cast<size_t>(y) * 800 + x] & 0xFFFFFFu) == rgb;
        }
        return n;
    }
    static std::vector<uint32_t> Screen() {
        std::vector<uint32_t> pixels(800 * 600);
        ReadDrawScreenPixels(0, 0, 800, 600, pixels.data(), 800 * 4);
        return pixels;
    }

    ScratchDir scratch_;
    std::vector<int> scenes_;
};

TEST_F(GameToRanking, WindowShowsTheIconTheAssetMakerDrew) {
    ASSERT_TRUE(Game_Startup());
    int w = 0, h = 0;
    std::vector<uint32_t> shown;
    ASSERT_TRUE(Platform_GetWindowIconPixels(GetMainWindowHandle(), &w, &h, &shown));
    const Canvas icon = MakeIcon();
    ASSERT_EQ(w, icon.Width);
    ASSERT_EQ(h, icon.Height);
    int opaque = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const Color &c = icon.At(x, y);
            auto byte = [](float v) {
                return static_cast<uint32_t>(std::lround(std::min(1.0f, std::max(0.0f, v)) * 255));
            };
            const uint32_t a = byte(c.A);
            const uint32_t expected = a ? a << 24 | byte(c.R) << 16 | byte(c.G) << 8 | byte(c.B) : 0;
            ASSERT_EQ(shown[static_cast<size_t>(y) * w + x], expected) << x << "," << y;
            opaque += a == 255;
        }
    }
    EXPECT_GT(opaque, 200) << "a jewel, not an empty picture";
    EndLibrary();
}

TEST_F(GameToRanking, ClearedLastStageEntersTheRankingAndTheRestartShowsIt) {
    RANKING saved{};
    saved.Score[0] = 900000;
    saved.Date[0] = {2025, 1, 2, 3, 4, 5};
    saved.Score[1] = 500000;
    saved.Date[1] = {2024, 6, 7, 8, 9, 10};
    {
        const Bytes old = SaveFile(0x0100, saved); // an older version the game still reads
        std::ofstream("save.dat", std::ios::binary)
            .write(reinterpret_cast<const char *>(old.data()), old.size());
    }

    // The software path keeps the drawn screen readable after the flip.
    SetHardwareDrawFlag(0);
    ASSERT_TRUE(Game_Startup());
    ASSERT_TRUE(Game_LoadAndPrepare());
    ASSERT_TRUE(Settle(SCENE_TITLE));
    ASSERT_TRUE(Click(400, 270)); // ゲームスタート
    ASSERT_TRUE(Settle(SCENE_PLAYING));

    // For speed the game is moved to its last stage with a small board: a
    // vertical three of kind 1 beside a vertical pair of kind 4, at the
    // bottom left of the stage's own board; the clicks, the clearing and the
    // stage's end run as in play.
    GAME.Stage = 6;
    for (int r = 0; r < kBoardRows; ++r) {
        for (int c = 0; c < kBoardColumns; ++c)
            BOARD.Logic[r][c] = BOARD.Score[r][c] = BOARD.Scratch[r][c] = BOARD.Draw[r][c] = 0;
    }
    auto put = [](int r, int c, uint8_t kind) {
        BOARD.Logic[r][c] = BOARD.Score[r][c] = BOARD.Draw[r][c] = kind;
    };
    put(12, 1, 1);
    put(13, 1, 1);
    put(14, 1, 1);
    put(13, 2, 4);
    put(14, 2, 4);
    ASSERT_TRUE(Frames(2, 5, 5));
    EXPECT_EQ(GAME.StageClear, 0);

    ASSERT_TRUE(ClickCell(13, 1));
    EXPECT_EQ(GAME.Score, 40 * 2 * 2);
    // The pair has closed to column 1 and is cleared there.
    ASSERT_EQ(BOARD.Logic[14][1], 4);
    ASSERT_TRUE(ClickCell(14, 1));
    ASSERT_TRUE(Frames(1, 5, 5));
    EXPECT_EQ(GAME.StageClear, 1);
    const int final = 160 + 200 + 6 * 100000;
    EXPECT_EQ(GAME.Score, final);

    // The button shows only once the bonus has counted up.
    for (int i = 0; i < 400 && GAME.ShownScore != GAME.Score; ++i)
        ASSERT_TRUE(Frames(1, 400, 400));
    ASSERT_EQ(GAME.ShownScore, final);
    LOCAL_DATE_TIME before{}, after{};
    GetLocalDateTime(&before);
    ASSERT_TRUE(Click(400, 400)); // ハイスコアランキングへ
    ASSERT_TRUE(Settle(SCENE_RANKING));
    GetLocalDateTime(&after);
    EXPECT_EQ(GAME.Stage, 0);
    const std::vector<int> scenes{SCENE_TITLE, SCENE_TITLE_TO_GAME, SCENE_PLAYING,
                                  SCENE_TO_RANKING_AFTER_GAME, SCENE_RANKING};
    EXPECT_EQ(scenes_, scenes);

    // The score ranks second; the entry below moves down one place.
    RANKING expected = saved;
    expected.Score[1] = final;
    expected.Date[1] = RANKINGS.Ranking.Date[1];
    expected.Score[2] = 500000;
    expected.Date[2] = saved.Date[1];
    EXPECT_GE(Seconds(RANKINGS.Ranking.Date[1]), Seconds(before));
    EXPECT_LE(Seconds(RANKINGS.Ranking.Date[1]), Seconds(after));
    EXPECT_EQ(SaveFile(0x0102, RANKINGS.Ranking), SaveFile(0x0102, expected));
    const Bytes written = ReadFile("save.dat");
    EXPECT_EQ(written, SaveFile(0x0102, expected));

    // Ranks 1 to 3 in gold, silver and bronze; the empty fourth in white.
    const std::vector<uint32_t> screen = Screen();
    EXPECT_GT(CountColour(screen, 100, 124, 0xFCB03F), 50);
    EXPECT_GT(CountColour(screen, 140, 164, 0xA0A0A0), 50);
    EXPECT_GT(CountColour(screen, 180, 204, 0xA04830), 50);
    EXPECT_GT(CountColour(screen, 220, 244, 0xFFFFFF), 50);
    EndLibrary();

    // A restart reads the ranking back and leaves the file as it was.
    RANKINGS.Ranking = RANKING{};
    scenes_.clear();
    SetHardwareDrawFlag(0);
    ASSERT_TRUE(Game_Startup());
    ASSERT_TRUE(Game_LoadAndPrepare());
    EXPECT_EQ(SaveFile(0x0102, RANKINGS.Ranking), written);
    ASSERT_TRUE(Settle(SCENE_TITLE));
    ASSERT_TRUE(Click(400, 320)); // ハイスコアランキング
    ASSERT_TRUE(Settle(SCENE_RANKING));
    // The lines are drawn as before (the board behind them is a new one).
    const std::vector<uint32_t> again = Screen();
    const uint32_t colours[3] = {0xFCB03F, 0xA0A0A0, 0xA04830};
    for (int rank = 0; rank < 3; ++rank) {
        int first = 0, both = 0;
        for (int y = 100 + 40 * rank; y <= 124 + 40 * rank; ++y) {
            for (int x = 0; x < 800; ++x) {
                const size_t at = static_cast<size_t>(y) * 800 + x;
                const bool was = (screen[at] & 0xFFFFFFu) == colours[rank];
                first += was;
                both += was && (again[at] & 0xFFFFFFu) == colours[rank];
            }
        }
        EXPECT_GT(first, 50);
        EXPECT_GE(both * 100, first * 95) << "rank " << rank + 1;
    }
    EXPECT_EQ(ReadFile("save.dat"), written);
    EndLibrary();
    SetHardwareDrawFlag(1);
}

} // namespace

} // namespace ranking_session_test
