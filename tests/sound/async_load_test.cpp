// Queued sound loads on the running engine: the handle comes back at once,
// counts as loading until a worker has decoded the file, and a load that
// fails leaves the handle invalid.
#include "DeRav.h"
#include "sound_test_util.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <unistd.h>

using namespace soundtest;

namespace {

struct EngineWithSound : ::testing::Test {
    void SetUp() override {
        SetLogFileOutput(0);
        ChangeWindowMode(1);
        Caption = u"DeRav sound test ";
        for (char c : std::to_string(getpid()))
            Caption.push_back((char16_t)c);
        SetMainWindowText(Caption.c_str());
        SetScreenMode(320, 240, 32, 60);
        ASSERT_EQ(InitializeLibrary(), 0);
    }
    void TearDown() override {
        SetAsyncLoadByDefault(0);
        EndLibrary();
    }
    // Processes frames until the handle has finished loading, or 30 s: a
    // worker under ThreadSanitizer on a busy machine took more than 5.
    void WaitLoaded(int handle) {
        auto start = std::chrono::steady_clock::now();
        while (IsHandleLoading(handle) == 1 &&
               std::chrono::steady_clock::now() - start < std::chrono::seconds(30))
            ProcessWindowMessages();
    }
    std::u16string Caption;
};

TEST_F(EngineWithSound, QueuedLoadsFinishOrLeaveAnInvalidHandle) {
    std::string path = TempDir() + "/queued.wav";
    std::vector<uint8_t> wave =
        MakeWave(Fmt(1, 2, 44100, 176400, 4, 16), Pcm16(std::vector<int16_t>(44100, 500)));
    FILE *f = std::fopen(path.c_str(), "wb");
    std::fwrite(wave.data(), 1, wave.size(), f);
    std::fclose(f);
    std::u16string path16(path.begin(), path.end());
    SetAsyncLoadByDefault(1);
    int good[6];
    for (int &h : good) {
        h = LoadSoundMemFromFile(path16.c_str(), 3, -1);
        ASSERT_NE(h, -1);
    }
    int missing = LoadSoundMemFromFile(u"/nonexistent/queued.wav", 1, -1);
    ASSERT_NE(missing, -1);
    for (int h : good) {
        WaitLoaded(h);
        EXPECT_EQ(IsHandleLoading(h), 0);
        EXPECT_EQ(GetSoundHandleLengthFrames(h), 22050);
        EXPECT_EQ(PlaySoundHandle(h, 1, 1), 0);
        EXPECT_EQ(IsSoundHandlePlaying(h), 1);
    }
    WaitLoaded(missing);
    EXPECT_EQ(IsSoundHandlePlaying(missing), -1);
    for (int h : good)
        EXPECT_EQ(DeleteAnyHandle(h), 0);
}

} // namespace
