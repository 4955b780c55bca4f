// The game's music and effects, synthesised from note lists and encoded to MP3.
#pragma once

#include <string>
#include <vector>

constexpr int kSampleRate = 44100;

// Interleaved stereo samples in -1..1.
struct Pcm {
    std::vector<float> Samples;
    size_t Frames() const { return Samples.size() / 2; }
};

Pcm MakeTitleMusic(void);
Pcm MakeGameMusic(void);
Pcm MakeSelect1(void);
Pcm MakeSelect2(void);
Pcm MakeGet(void);
Pcm MakeStageClear(void);

// Encodes the samples as a 44.1 kHz stereo MP3 with a gapless (LAME) header;
// false on failure.
bool WriteMp3(const Pcm &pcm, const std::string &path);
