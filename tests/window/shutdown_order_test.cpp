// A program that ends with exit() and never calls EndLibrary while a sound
// plays: the sound thread and the mixer must stop before the process's
// objects are destroyed, and the process must end with its own exit code.
#include "DeRav.h"
#include "engine_child.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <thread>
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

} // namespace
