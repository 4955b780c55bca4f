// The game's pictures and sounds as the asset maker writes them: the sizes and
// the transparent areas the game's drawing relies on, and real MP3 streams
// with the header that lets the music loop without a gap.
#include <gtest/gtest.h>

#include "music_decode.h"
#include "sound/sound.h"
#include "sound/sound_convert.h"
#include "sounds.h"

#include <algorithm>
#include <cmath>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

using gamemusic::ReadFile;

uint32_t Le32(const Bytes &b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

struct Picture {
    int Width = 0, Height = 0;
    Bytes Data;
    uint32_t At(int x, int y) const { return Le32(Data, 128 + (static_cast<size_t>(y) * Width + x) * 4); }
    uint8_t Alpha(int x, int y) const { return At(x, y) >> 24; }
};

class GameAssets : public ::testing::Test {
protected:
    // The build makes the game's data once; the tests read what it made.
    static void SetUpTestSuite() { dir_ = new std::string(HIKARI_DATA_DIR); }
    static void TearDownTestSuite() { delete dir_; }
    static Picture Load(const char *name) {
        Picture p;
        p.Data = ReadFile(*dir_ + "/Graphics/" + name + ".dds");
        EXPECT_GE(p.Data.size(), 128u) << name;
        if (p.Data.size() < 128) return p;
        EXPECT_EQ(Le32(p.Data, 0), 0x20534444u) << name; // "DDS "
        EXPECT_EQ(Le32(p.Data, 88), 32u) << name;        // 32 bits a pixel
        p.Height = static_cast<int>(Le32(p.Data, 12));
        p.Width = static_cast<int>(Le32(p.Data, 16));
        EXPECT_EQ(p.Data.size(), 128u + static_cast<size_t>(p.Width) * p.Height * 4) << name;
        return p;
    }
    static std::string *dir_;
};
std::string *GameAssets::dir_ = nullptr;

TEST_F(GameAssets, PicturesHaveTheGeometryTheGameDrawsWith) {
    struct Case {
        const char *Name;
        int MinWidth, MinHeight;
    } cases[] = {{"Parts", 224, 32},  {"Frame", 800, 600}, {"Check", 64, 64},
                 {"Title", 800, 600}, {"Cursor", 64, 32},  {"Rouletteframe", 320, 278}};
    for (const Case &c : cases) {
        const Picture p = Load(c.Name);
        EXPECT_GE(p.Width, c.MinWidth) << c.Name;
        EXPECT_GE(p.Height, c.MinHeight) << c.Name;
    }
}

TEST_F(GameAssets, EmptyCellIsClearAndEveryJewelIsDistinct) {
    const Picture parts = Load("Parts");
    ASSERT_EQ(parts.Height, 32);
    std::set<uint32_t> centres;
    for (int kind = 0; kind <= 6; ++kind) {
        int opaque = 0;
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x)
                opaque += parts.Alpha(32 * kind + x, y) == 255;
        }
        if (kind == 0) {
            EXPECT_EQ(opaque, 0) << "the empty cell is drawn over the whole board";
        } else {
            EXPECT_GT(opaque, 200) << "kind " << kind;
            EXPECT_EQ(parts.Alpha(32 * kind, 0), 0) << "kind " << kind << " leaves its corners clear";
            centres.insert(parts.At(32 * kind + 12, 20) & 0xFFFFFF);
        }
    }
    EXPECT_EQ(centres.size(), 6u) << "six kinds, six colours";
}

TEST_F(GameAssets, FrameIsOpenOverTheBoardAndClosedAroundIt) {
    const Picture frame = Load("Frame");
    for (int y = 64; y <= 511; y += 7) {
        for (int x = 32; x <= 767; x += 7)
            ASSERT_EQ(frame.Alpha(x, y), 0) << x << "," << y;
    }
    for (int x : {32, 767}) {
        ASSERT_EQ(frame.Alpha(x, 64), 0);
        ASSERT_EQ(frame.Alpha(x, 511), 0);
    }
    // Jewels slide above the board during a shuffle: the frame must hide them.
    for (int x = 0; x < 800; x += 13) {
        EXPECT_EQ(frame.Alpha(x, 10), 255);
        EXPECT_EQ(frame.Alpha(x, 63), 255);
        EXPECT_EQ(frame.Alpha(x, 512), 255);
    }
    for (int y = 0; y < 600; y += 13) {
        EXPECT_EQ(frame.Alpha(31, y), 255);
        EXPECT_EQ(frame.Alpha(768, y), 255);
    }
}

TEST_F(GameAssets, CursorsAndPointerSitWhereTheGameAimsThem) {
    const Picture cursor = Load("Cursor");
    EXPECT_GT(cursor.Alpha(1, 1), 128) << "the arrow's tip is its hot spot";
    EXPECT_GT(cursor.Alpha(32 + 7, 1), 128) << "the hand's fingertip is at (7, 0) of its cell";
    const Picture roulette = Load("Rouletteframe");
    EXPECT_GT(roulette.Alpha(12, 240 + 30), 128) << "the pointer points down from (0, 240)";
    EXPECT_GT(roulette.Alpha(160, 120), 128) << "the window is solid";
}

TEST_F(GameAssets, SoundsAreMp3WithAGaplessHeader) {
    for (const char *name :
         {"Bgm/Title", "Bgm/Gamemain", "Se/Select1", "Se/Select2", "Se/Get", "Se/Stageclear"}) {
        const Bytes mp3 = ReadFile(*dir_ + "/" + name + ".mp3");
        ASSERT_GT(mp3.size(), 1000u) << name;
        EXPECT_EQ(mp3[0], 0xFF) << name;
        EXPECT_EQ(mp3[1] & 0xE0, 0xE0) << name << ": an MPEG frame sync";
        const std::string head(mp3.begin(), mp3.begin() + 200);
        EXPECT_NE(head.find("Info"), std::string::npos) << name << ": the first frame holds the LAME header";
    }
}

// The music as the game hears it: decoded by the engine from the file, in
// 16-bit stereo, scaled to -1..1.
std::vector<float> DecodeAsTheGameDoes(const Bytes &mp3) {
    std::vector<float> out;
    for (int16_t v : gamemusic::DecodeWhole(mp3))
        out.push_back(v / 32768.0f);
    return out;
}

TEST_F(GameAssets, MusicLoopsDecodeToTheSynthesisedSamplesAndJoinWithoutAClick) {
    SoundConvert_Initialize();
    struct Case {
        const char *Name;
        Pcm (*Make)(void);
    } cases[] = {{"Bgm/Title", MakeTitleMusic}, {"Bgm/Gamemain", MakeGameMusic}};
    for (const Case &c : cases) {
        const Pcm made = c.Make();
        const std::vector<float> heard = DecodeAsTheGameDoes(ReadFile(*dir_ + "/" + c.Name + ".mp3"));
        // The encoder's delay and padding are gone: the loop is as long as
        // what was synthesised and lines up with it sample for sample.
        ASSERT_EQ(heard.size(), made.Samples.size()) << c.Name;
        double error = 0, signal = 0;
        for (size_t i = 0; i < heard.size(); ++i) {
            error += (heard[i] - made.Samples[i]) * (heard[i] - made.Samples[i]);
            signal += made.Samples[i] * made.Samples[i];
        }
        EXPECT_LT(std::sqrt(error / signal), 0.1) << c.Name << ": decoded against synthesised";
        // The wrap from the last frame to the first is the step the synthesis
        // made there (a drum may start on the first beat), within the codec's
        // error: no click of its own.
        const size_t last = heard.size() - 2;
        for (int channel = 0; channel < 2; ++channel) {
            const float join = std::fabs(heard[channel] - heard[last + channel]);
            const float madeJoin = std::fabs(made.Samples[channel] - made.Samples[last + channel]);
            EXPECT_LE(join, madeJoin + 0.05f) << c.Name << " channel " << channel;
        }
    }
    SoundConvert_Terminate();
}

} // namespace
