// Plays a sound file through the engine to its end and exits: WAV, Ogg
// Vorbis, Opus, MP3 or MIDI. Options: --loop N (plays the sound N more times,
// each pass joined to the last without a gap), --volume V (level 0..255, default 255), --pan P
// (-10000..10000, not for MIDI), --midi-mode M (the sound device mode MIDI plays in: 1 DirectMusic, the
// default, or 0 the MCI sequencer). Exit status 0 when the sound played, 1 when it could not be loaded or
// played, 2 for bad usage.
#include "DeRav.h"
#include "common/utf.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

bool IsMidiFile(const char *file) {
    char magic[4] = {};
    FILE *f = std::fopen(file, "rb");
    if (!f) return false;
    size_t got = std::fread(magic, 1, 4, f);
    std::fclose(f);
    return got == 4 && std::memcmp(magic, "MThd", 4) == 0;
}

int PlayMidi(const std::u16string &path, const char *file, int loops, int volume) {
    int music = LoadMusicMem(path.c_str());
    if (music == -1) {
        std::fprintf(stderr, "play: %s could not be loaded\n", file);
        EndLibrary();
        return 1;
    }
    SetVolumeMusicMem(volume, music);
    for (int i = 0; i <= loops; i++)
        if (PlayMusicMem(music, 0) != 0) {
            std::fprintf(stderr, "play: %s could not be played\n", file);
            DeleteAnyHandle(music);
            EndLibrary();
            return 1;
        }
    // The release of the last notes.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (ProcessWindowMessages() == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    DeleteAnyHandle(music);
    EndLibrary();
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    const char *file = nullptr;
    int loops = 0, volume = 255, pan = 0, midiMode = 1;
    for (int i = 1; i < argc; i++) {
        if (!std::strcmp(argv[i], "--loop") && i + 1 < argc)
            loops = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--volume") && i + 1 < argc)
            volume = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--pan") && i + 1 < argc)
            pan = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--midi-mode") && i + 1 < argc)
            midiMode = std::atoi(argv[++i]);
        else
            file = argv[i];
    }
    if (!file || (midiMode != 0 && midiMode != 1)) {
        std::fprintf(stderr, "usage: play FILE [--loop N] [--volume V] [--pan P] [--midi-mode 0|1]\n");
        return 2;
    }
    bool midi = IsMidiFile(file);
    // MIDI plays through DirectMusic, which sound device mode 1 opens, or
    // through the MCI sequencer of mode 0.
    if (midi) SetSoundDeviceMode(midiMode);
    ChangeWindowMode(1);
    // The caption names the window class, by which the engine refuses a
    // second running copy: each player gets its own, so several can play.
    SetMainWindowText(Utf_ToUtf16("DeRav play " + std::to_string(getpid())).c_str());
    SetScreenMode(320, 240, 32, 60);
    if (InitializeLibrary() == -1) {
        std::fprintf(stderr, "play: the engine did not start\n");
        return 1;
    }
    std::u16string path = Utf_ToUtf16(file);
    if (midi) return PlayMidi(path, file, loops, volume);
    // Loops play as a stream sound's own loop: the passes follow one another
    // in its buffer as it is filled, so the joins are seamless whatever the
    // sound's length, and the last pass ends the play.
    if (loops > 0) SetCreateSoundDataType(2);
    int sound = LoadSoundMemFromFile(path.c_str(), 1, -1);
    SetCreateSoundDataType(0);
    if (sound == -1) {
        std::fprintf(stderr, "play: %s could not be loaded\n", file);
        EndLibrary();
        return 1;
    }
    SetSoundHandleVolume(volume, sound);
    SetSoundHandlePan(pan, sound);
    if ((loops > 0 && SetStreamSoundLoopCount(loops, sound) != 0) || PlaySoundHandle(sound, 0, 1) != 0) {
        std::fprintf(stderr, "play: %s could not be played\n", file);
        DeleteAnyHandle(sound);
        EndLibrary();
        return 1;
    }
    // Lets the device play out the last mixed block before it closes.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    DeleteAnyHandle(sound);
    EndLibrary();
    return 0;
}
