// The game's music as the game loads and plays it: looped, it is heard
// sample for sample as the piece decoded whole, across the jump back to its
// start, and it is not held decoded in memory. The mixer runs by hand, the
// refill pass between its 10-ms blocks as the sound thread would run it.
#include <gtest/gtest.h>

#include "DeRav.h"
#include "core/memory.h"
#include "dsound/dsound_mixer.h"
#include "music_decode.h"
#include "resources.h"
#include "sound/sound.h"
#include "sound_manual_mixer.h"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace music_test {

using gamemusic::ReadFile;

struct GameMusic : SoundOnManualMixer {
    // Mixes `frames` frames in blocks of 441, refilling before each; both
    // channels back as 16-bit values.
    static std::vector<int16_t> Play(size_t frames) {
        std::vector<int16_t> out;
        std::vector<float> mix(441 * 2);
        while (out.size() < 2 * frames) {
            Sound_RefillStreamsAll();
            DSoundMixer_Mix(mix.data(), 441);
            for (float v : mix)
                out.push_back((int16_t)std::lround(v * 32768.0f));
        }
        out.resize(2 * frames);
        return out;
    }
};

TEST_F(GameMusic, LoopsAsThePieceDecodedWholeWithoutHoldingItDecoded) {
    for (const char *name : {"Title", "Gamemain"}) {
        SCOPED_TRACE(name);
        const std::string path = std::string(HIKARI_DATA_DIR) + "/Bgm/" + name + ".mp3";
        const std::vector<int16_t> whole = gamemusic::DecodeWhole(ReadFile(path), 44100);
        ASSERT_GT(whole.size(), 2u * 44100 * 5) << "the piece lasts several seconds";

        const int before = Memory_GetAllocTotalSize();
        const std::u16string file(path.begin(), path.end());
        const int music = Game_LoadMusic(file.c_str());
        ASSERT_NE(music, -1);
        // What the sound keeps is the MP3 data once (decoded while it plays,
        // through a block of some 230 KB), well below the decoded piece,
        // which is some eight times larger.
        const size_t kept = (size_t)(Memory_GetAllocTotalSize() - before);
        EXPECT_LT(kept, whole.size() * 2 / 2);
        EXPECT_LT(kept, ReadFile(path).size() + 320 * 1024);

        // The game's play: looped from the start, at full volume so that the
        // mixer passes the samples unchanged. Heard for the whole piece, then
        // over the jump back to its start and a second beyond it.
        ASSERT_EQ(PlaySoundHandle(music, 3, 1), 0);
        const size_t frames = whole.size() / 2;
        const std::vector<int16_t> heard = Play(frames + 44100);
        for (size_t i = 0; i < heard.size(); ++i)
            ASSERT_EQ(heard[i], whole[i % whole.size()]) << "sample " << i << " of " << whole.size();
        EXPECT_EQ(IsSoundHandlePlaying(music), 1);

        // Stopped and played again from the start, as a change of scene does.
        ASSERT_EQ(StopSoundHandle(music), 0);
        ASSERT_EQ(PlaySoundHandle(music, 3, 1), 0);
        const std::vector<int16_t> again = Play(4410);
        for (size_t i = 0; i < again.size(); ++i)
            ASSERT_EQ(again[i], whole[i]) << "sample " << i << " after the restart";
        EXPECT_EQ(DeleteAnyHandle(music), 0);
    }
}

} // namespace music_test
