// A program that ends with exit() and never calls EndLibrary while a sound
// plays: the sound thread and the mixer must stop before the process's
// objects are destroyed, and the process must end with its own exit code.
// SIGTERM: a program with its window and a sound playing ends as the close
// of its window would end it; a process without a window, its sound open,
// ends by the signal.
#include "DeRav.h"
#include "engine_child.h"
#include "win/dsound.h"
#include "win/objbase.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// One second of a 16-bit stereo tone as a WAV file image.
std::vector<uint8_t> ToneWav() {
    const uint32_t rate = 44100, frames = rate, bytes = frames * 4;
    std::vector<uint8_t> wav;
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; i++)
            wav.push_back((uint8_t)(v >> (8 * i)));
    };
    auto put16 = [&](uint16_t v) {
        wav.push_back((uint8_t)v);
        wav.push_back((uint8_t)(v >> 8));
    };
    auto tag = [&](const char *t) { wav.insert(wav.end(), t, t + 4); };
    tag("RIFF");
    put32(36 + bytes);
    tag("WAVE");
    tag("fmt ");
    put32(16);
    put16(1);
    put16(2);
    put32(rate);
    put32(rate * 4);
    put16(4);
    put16(16);
    tag("data");
    put32(bytes);
    for (uint32_t i = 0; i < frames; i++) {
        const int16_t s = (int16_t)(8000 * std::sin(i * 2 * 3.14159265 * 440 / rate));
        put16((uint16_t)s);
        put16((uint16_t)s);
    }
    return wav;
}

TEST(ShutdownOrder, DISABLED_ExitWithoutEndLibrary) {
    if (!EngineChild_Prepare(320, 240)) std::_Exit(90);
    const char *mode = std::getenv("DERAV_TEST_SOUND_MODE");
    SetSoundDeviceMode(mode ? std::atoi(mode) : 0);
    if (InitializeLibrary() != 0) std::_Exit(91);
    const std::vector<uint8_t> wav = ToneWav();
    const int sound = LoadSoundMemByMemImage(wav.data(), (int)wav.size(), 3);
    if (sound < 0 || PlaySoundHandle(sound, 3, 1) != 0) std::_Exit(92);
    for (int frame = 0; frame < 10; frame++) {
        ProcessWindowMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::exit(7); // no EndLibrary
}

TEST(ShutdownOrder, ExitWithoutEndLibraryWhileASoundPlaysEndsWithItsOwnCode) {
    const std::string dir = EngineChild_MakeDir();
    // Both device paths: DirectSound (mode 0) and DirectMusic over the mixer (mode 1).
    for (const char *mode : {"0", "1"}) {
        for (int run = 0; run < 3; run++)
            EXPECT_EQ(EngineChild_Run("ShutdownOrder.DISABLED_ExitWithoutEndLibrary",
                                      {"DERAV_TEST_DIR=" + dir, std::string("DERAV_TEST_SOUND_MODE=") + mode,
                                       "LSAN_OPTIONS=detect_leaks=0"}),
                      7)
                << "sound device mode " << mode << ", run " << run;
    }
    EngineChild_RemoveDir(dir);
}

// The child's states that SIGTERM meets.
enum class SIGNALLED_CHILD {
    WindowAndSound, // the engine running its window loop, a sound playing
    SoundOnly,      // the sound mixer open, no window ever made
    EngineEnded,    // the engine started and ended, then the mixer opened
};

// Opens the sound mixer through DirectSound and plays a looping buffer.
bool OpenSoundWithoutEngine() {
    IDirectSound *ds = nullptr;
    if (CoCreateInstance(CLSID_DirectSound, nullptr, CLSCTX_ALL, IID_IDirectSound, (void **)&ds) != S_OK ||
        ds->Initialize(nullptr) != DS_OK)
        return false;
    WAVEFORMATEX format{WAVE_FORMAT_PCM, 1, 44100, 88200, 2, 16, 0};
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwBufferBytes = 44100 * 2;
    desc.lpwfxFormat = &format;
    IDirectSoundBuffer *buffer = nullptr;
    return ds->CreateSoundBuffer(&desc, &buffer, nullptr) == DS_OK &&
           buffer->Play(0, 0, DSBPLAY_LOOPING) == DS_OK;
}

// Tells the parent that the child is in the state the signal should meet.
void SayReady() {
    std::ofstream(std::string(std::getenv("DERAV_TEST_DIR")) + "/ready") << "ready";
}

TEST(ShutdownOrder, DISABLED_WaitForSignal) {
    const char *which = std::getenv("DERAV_TEST_SIGNALLED");
    if (!which || !EngineChild_Prepare(320, 240)) std::_Exit(90);
    const SIGNALLED_CHILD state = (SIGNALLED_CHILD)std::atoi(which);
    if (state != SIGNALLED_CHILD::SoundOnly) {
        if (InitializeLibrary() != 0) std::_Exit(91);
        const std::vector<uint8_t> wav = ToneWav();
        const int sound = LoadSoundMemByMemImage(wav.data(), (int)wav.size(), 3);
        if (sound < 0 || PlaySoundHandle(sound, 3, 1) != 0) std::_Exit(92);
    }
    if (state == SIGNALLED_CHILD::WindowAndSound) {
        SayReady();
        // The program's own loop: it ends when message processing says so.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (ProcessWindowMessages() == 0) {
            if (std::chrono::steady_clock::now() > end) std::_Exit(93);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::exit(EndLibrary() == 0 ? 0 : 94);
    }
    if (state == SIGNALLED_CHILD::EngineEnded && EndLibrary() != 0) std::_Exit(94);
    if (!OpenSoundWithoutEngine()) std::_Exit(95);
    SayReady();
    std::this_thread::sleep_for(std::chrono::seconds(60));
    std::_Exit(96);
}

} // namespace

namespace {

TEST(ShutdownOrder, SigtermClosesTheWindowOrEndsAProcessThatHasNone) {
    struct Case {
        const char *What;
        SIGNALLED_CHILD State;
        bool Closes; // ends through the window's close, else by the signal
    } cases[] = {
        {"window loop with a sound playing", SIGNALLED_CHILD::WindowAndSound, true},
        {"sound mixer open, no window", SIGNALLED_CHILD::SoundOnly, false},
        {"sound mixer open after the engine ended", SIGNALLED_CHILD::EngineEnded, false},
    };
    for (const Case &c : cases) {
        const std::string dir = EngineChild_MakeDir();
        const pid_t child = EngineChild_Start("ShutdownOrder.DISABLED_WaitForSignal",
                                              {"DERAV_TEST_DIR=" + dir,
                                               "DERAV_TEST_SIGNALLED=" + std::to_string((int)c.State),
                                               "LSAN_OPTIONS=detect_leaks=0"});
        ASSERT_GT(child, 0) << c.What;
        // Start-up on a busy machine may take a while; a child that ended
        // before it was ready has failed.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int status = 0;
        bool ready = false, ended = false;
        while (!ready && !ended && std::chrono::steady_clock::now() < limit) {
            ready = access((dir + "/ready").c_str(), F_OK) == 0;
            ended = waitpid(child, &status, WNOHANG) == child;
            if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!ready) {
            if (!ended) EngineChild_WaitFor(child, std::chrono::milliseconds(0), &status);
            ADD_FAILURE() << c.What << ": the child never got ready, wait status " << status;
            EngineChild_RemoveDir(dir);
            continue;
        }
        ASSERT_EQ(kill(child, SIGTERM), 0);
        const bool endedInTime = EngineChild_WaitFor(child, std::chrono::seconds(30), &status);
        EXPECT_TRUE(endedInTime) << c.What << ": SIGTERM was ignored";
        if (c.Closes) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << c.What << ": wait status " << status << (WIFSIGNALED(status) ? " (a signal)" : "");
            const std::string log = EngineChild_LogText(dir);
            EXPECT_EQ(EngineChild_Count(log, "ウインドウを閉じようとしています"), 1) << c.What << "\n" << log;
        } else if (endedInTime) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM)
                << c.What << ": wait status " << status;
        }
        EngineChild_RemoveDir(dir);
    }
}

} // namespace
