// Standard MIDI Files made in code for the music tests.
#pragma once

#include "dsound/dsound_mixer.h"
#include "sound_test_util.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace soundtest {

inline void PutBE32(std::vector<uint8_t> &v, uint32_t x) {
    for (int shift = 24; shift >= 0; shift -= 8)
        v.push_back((uint8_t)(x >> shift));
}

// A Standard MIDI File of the given tracks' event bytes (delta times included).
inline std::vector<uint8_t> Smf(const std::vector<std::vector<uint8_t>> &tracks, int format = -1,
                                int division = 96) {
    std::vector<uint8_t> out = {'M', 'T', 'h', 'd', 0, 0, 0, 6};
    if (format < 0) format = tracks.size() > 1 ? 1 : 0;
    out.push_back(0);
    out.push_back((uint8_t)format);
    out.push_back(0);
    out.push_back((uint8_t)tracks.size());
    out.push_back((uint8_t)(division >> 8));
    out.push_back((uint8_t)division);
    for (const std::vector<uint8_t> &t : tracks) {
        out.insert(out.end(), {'M', 'T', 'r', 'k'});
        PutBE32(out, (uint32_t)t.size());
        out.insert(out.end(), t.begin(), t.end());
    }
    return out;
}

inline const std::vector<uint8_t> END_OF_TRACK = {0x00, 0xFF, 0x2F, 0x00};

// An organ (steady while held; or another General MIDI program) playing the
// notes one after another, each `ticks` long at 96 ticks a quarter and 120
// bpm (192 ticks a second).
inline std::vector<uint8_t> Melody(const std::vector<int> &notes, int ticks = 96, int program = 19) {
    std::vector<uint8_t> t = {0x00, 0xC0, (uint8_t)program};
    for (int note : notes) {
        t.insert(t.end(), {0x00, 0x90, (uint8_t)note, 100});
        // delta as a variable-length quantity (ticks < 16384)
        if (ticks >= 128) t.push_back((uint8_t)(0x80 | (ticks >> 7)));
        t.push_back((uint8_t)(ticks & 0x7F));
        t.insert(t.end(), {0x80, (uint8_t)note, 0});
    }
    t.insert(t.end(), END_OF_TRACK.begin(), END_OF_TRACK.end());
    return Smf({t});
}

inline bool HaveSoundFont() {
    const char *fonts[] = {"/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/sounds/sf2/FluidR3_GM.sf2",
                           "/usr/share/sounds/sf2/default-GM.sf2"};
    struct stat st;
    for (const char *f : fonts)
        if (stat(f, &st) == 0) return true;
    return false;
}

// Plays MIDI with the small General MIDI font where it is installed: it
// loads in a fraction of the large one's time. The variable is the caller's
// to unset.
inline void UseSmallSoundFont() {
    const char *small = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    struct stat st;
    if (stat(small, &st) == 0) setenv("DERAV_SOUNDFONT", small, 1);
}

// Names the small General MIDI font where it is installed, else a large
// one, through a link of its own: a font file this process has not read yet,
// so that a test sees which call reads it. "" when no link can be made. The
// variable is the caller's to unset.
inline std::string UseUnreadSoundFont() {
    const char *fonts[] = {"/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/sounds/sf2/FluidR3_GM.sf2",
                           "/usr/share/sounds/sf2/default-GM.sf2"};
    static int serial = 0;
    struct stat st;
    for (const char *f : fonts) {
        if (stat(f, &st) != 0) continue;
        std::string link = TempDir() + "/unread" + std::to_string(serial++) + ".sf2";
        if (symlink(f, link.c_str()) != 0) return "";
        setenv("DERAV_SOUNDFONT", link.c_str(), 1);
        return link;
    }
    return "";
}

// Mixes by hand until the mixer's output is silent: notes that a closed
// sequencer left ringing out have ended, so the next test starts from
// silence. Gives up after `limit` seconds.
inline void DrainMixer(double limit = 10.0) {
    const int frames = 4410;
    std::vector<float> out(2 * frames);
    for (double mixed = 0; mixed < limit; mixed += 0.1) {
        DSoundMixer_Mix(out.data(), frames);
        bool silent = true;
        for (float x : out)
            silent = silent && x == 0.0f;
        if (silent) return;
    }
}

} // namespace soundtest
