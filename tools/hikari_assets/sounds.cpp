/*
 * Synthesises the game's music and effects from note lists and encodes them as MP3. Each Make
 * function fills a vector of Note records (start and length in beats, key, voice, volume, pan) and
 * hands it to Render. Render sums every note's output from Sample into an interleaved stereo
 * buffer, adds a cross-side echo and passes the result through a normalising soft limiter. Looping
 * pieces fold whatever runs past the end back onto the start; one-shot effects are cut at their
 * length plus a fixed margin. WriteMp3 then turns a finished Pcm into 16-bit samples and encodes
 * it with LAME.
 */
#include "sounds.h"

#include <lame/lame.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

constexpr double kTwoPi = 6.283185307179586;

enum Voice { VOICE_BELL, VOICE_PLUCK, VOICE_PAD, VOICE_BASS, VOICE_HAT, VOICE_KICK };

struct Note {
    double Beat;   // start, in beats
    double Length; // in beats
    int Key;       // MIDI note number
    Voice Instrument;
    float Volume;
    float Pan; // -1 left .. 1 right
};

// Key 69 gives 440 Hz and each 12 keys double it, so key 81 gives 880 Hz.
double Frequency(int key) {
    return 440.0 * std::pow(2.0, (key - 69) / 12.0);
}

// A deterministic noise source for the percussion.
float Noise(uint32_t &state) {
    state = state * 1664525u + 1013904223u;
    // The top 24 bits of the advanced state, scaled by 2^-23 and shifted down by 1, give a value
    // from -1 up to just under 1.
    return static_cast<float>(state >> 8) / float(1 << 23) - 1.0f;
}

// One note's sample at time t seconds after its start; 0 once it has died away.
float Sample(const Note &note, double t, double seconds, uint32_t &noise) {
    // seconds is the held length in seconds; the pluck, pad and bass use it to begin a faster
    // fall-off, while the bell, hat and kick ignore it.
    const double f = Frequency(note.Key);
    const double phase = kTwoPi * f * t;
    switch (note.Instrument) {
    case VOICE_BELL: {
        // Falls by a factor of e every 1/3.2 s and ramps up from zero over the first 1/400 s, so
        // the note starts from silence.
        const double env = std::exp(-t * 3.2) * std::min(1.0, t * 400);
        return static_cast<float>(
            env * (0.7 * std::sin(phase) + 0.22 * std::sin(2 * phase) + 0.08 * std::sin(3.01 * phase)));
    }
    case VOICE_PLUCK: {
        // Past the held length, a further decay at rate 30 is layered on, which silences the note
        // quickly.
        const double env =
            std::exp(-t * 6.0) * std::min(1.0, t * 300) * (t < seconds ? 1.0 : std::exp(-(t - seconds) * 30));
        // asin(sin) scaled by 2/pi bends the sine into a triangle wave in -1..1.
        const double tri = 2.0 / 3.14159265 * std::asin(std::sin(phase));
        return static_cast<float>(env * (0.65 * tri + 0.35 * std::sin(2 * phase) * std::exp(-t * 10)));
    }
    case VOICE_PAD: {
        const double attack = std::min(1.0, t / 0.25);
        // A linear release to silence 0.4 s after the held length; Tail gives the pad 0.5 s, which
        // covers it.
        const double release = t < seconds ? 1.0 : std::max(0.0, 1.0 - (t - seconds) / 0.4);
        // Two sines, 0.4% above and below the pitch, beat slowly against each other.
        const double detune = std::sin(phase * 1.004) + std::sin(phase * 0.996);
        return static_cast<float>(attack * release * 0.22 * detune);
    }
    case VOICE_BASS: {
        const double env = std::min(1.0, t * 200) *
                           (t < seconds ? std::exp(-t * 1.5) : std::exp(-t * 1.5 - (t - seconds) * 25));
        const double tri = 2.0 / 3.14159265 * std::asin(std::sin(phase));
        return static_cast<float>(env * (0.8 * tri + 0.2 * std::sin(phase)));
    }
    case VOICE_HAT:
        // The key is ignored. Every hat draws from the one shared noise state, so its samples
        // depend on how many values earlier notes took.
        return Noise(noise) * static_cast<float>(std::exp(-t * 60.0) * 0.5);
    case VOICE_KICK: {
        // This phase is the integral of a frequency that falls from 110 Hz at t = 0 toward 50 Hz
        // at rate 30, giving a falling thump.
        const double sweep = kTwoPi * (50.0 * t + 60.0 * (1 - std::exp(-t * 30)) / 30);
        return static_cast<float>(std::sin(sweep) * std::exp(-t * 9.0));
    }
    }
    return 0.0f;
}

// Seconds rendered after each note's held length so that its decay or release is heard; Render
// stops each note at length plus this.
double Tail(Voice v) {
    switch (v) {
    case VOICE_BELL:
        return 2.0;
    case VOICE_PLUCK:
        return 0.8;
    case VOICE_PAD:
        return 0.5;
    case VOICE_BASS:
        return 0.3;
    case VOICE_HAT:
        return 0.1;
    case VOICE_KICK:
        return 0.5;
    }
    return 0.5;
}

// Renders the notes; with loop set, whatever rings past the end is folded onto
// the start, so the piece repeats without a seam.
Pcm Render(const std::vector<Note> &notes, double bpm, double beats, bool loop, double extraSeconds = 0.0) {
    // For example, 32 beats at 84 bpm last 22.857 s, which is 1,008,000 frames. Extra seconds
    // count only for one-shots.
    const double secondsPerBeat = 60.0 / bpm;
    const size_t frames =
        static_cast<size_t>(std::llround((beats * secondsPerBeat + (loop ? 0 : extraSeconds)) * kSampleRate));
    Pcm pcm;
    pcm.Samples.assign(frames * 2, 0.0f);
    // The fixed seed makes each run produce the same samples; the single state advances through
    // the notes in list order.
    uint32_t noise = 12345;
    for (const Note &note : notes) {
        const double start = note.Beat * secondsPerBeat, length = note.Length * secondsPerBeat;
        const size_t first = static_cast<size_t>(std::llround(start * kSampleRate));
        // Truncated to whole frames; this covers the held length plus the voice's tail.
        const size_t count = static_cast<size_t>((length + Tail(note.Instrument)) * kSampleRate);
        // Constant-power pan: pan 0 gives sqrt(0.5), about 0.707, on both sides; pan -1 gives left
        // 1 and right 0.
        const float left = note.Volume * std::sqrt((1 - note.Pan) / 2),
                    right = note.Volume * std::sqrt((1 + note.Pan) / 2);
        for (size_t i = 0; i < count; ++i) {
            size_t frame = first + i;
            // Past the end, a looping piece wraps onto the start; a one-shot stops the note, since
            // every later frame would also fall outside.
            if (frame >= frames) {
                if (!loop) break;
                frame %= frames;
            }
            const float s = Sample(note, static_cast<double>(i) / kSampleRate, length, noise);
            pcm.Samples[frame * 2] += s * left;
            pcm.Samples[frame * 2 + 1] += s * right;
        }
    }
    // A light echo, folded the same way, then a soft limit.
    const size_t delay = static_cast<size_t>(secondsPerBeat * 0.75 * kSampleRate);
    // Echoes read from this unechoed copy, so one echo never feeds another.
    std::vector<float> dry = pcm.Samples;
    for (int tap = 1; tap <= 3; ++tap) {
        // The three taps land 0.75, 1.5 and 2.25 beats later at gains 0.22, 0.11 and about 0.073.
        const float gain = 0.22f / tap;
        for (size_t frame = 0; frame < frames; ++frame) {
            size_t to = frame + delay * tap;
            if (to >= frames) {
                // For a one-shot, every later frame also lands past the end, so the tap stops
                // here.
                if (!loop) break;
                to %= frames;
            }
            pcm.Samples[to * 2] += dry[frame * 2 + 1] * gain; // the echo crosses sides
            pcm.Samples[to * 2 + 1] += dry[frame * 2] * gain;
        }
    }
    float peak = 0.0f;
    for (float s : pcm.Samples)
        peak = std::max(peak, std::fabs(s));
    // Scales the loudest sample to 0.85; silence keeps gain 1 instead of dividing by zero.
    const float gain = peak > 0 ? 0.85f / peak : 1.0f;
    for (float &s : pcm.Samples)
        s = std::tanh(s * gain * 1.1f) / std::tanh(1.1f);
    return pcm;
}

// Adds a chord of the given keys held for the given beats.
void Chord(std::vector<Note> &notes, double beat, double length, std::initializer_list<int> keys, Voice v,
           float volume) {
    // Pans spread left to right in steps of 0.2, so a four-note chord sits at -0.3, -0.1, 0.1 and
    // 0.3.
    float pan = -0.3f;
    for (int key : keys) {
        notes.push_back({beat, length, key, v, volume, pan});
        pan += 0.2f;
    }
}

} // namespace

Pcm MakeTitleMusic(void) {
    // A calm piece in C major: Fmaj7, Em7, Dm7, G, twice, with a bell melody.
    std::vector<Note> notes;
    const int chords[8][4] = {{53, 57, 60, 64}, {52, 55, 59, 62}, {50, 53, 57, 60}, {55, 59, 62, 65},
                              {53, 57, 60, 64}, {52, 55, 59, 64}, {50, 53, 57, 62}, {55, 59, 62, 67}};
    // Eight bars of 4 beats make the 32 beats that Render is given, so the loop closes on a bar
    // line.
    for (int bar = 0; bar < 8; ++bar) {
        const double b = bar * 4.0;
        Chord(notes, b, 4.0, {chords[bar][0], chords[bar][1], chords[bar][2], chords[bar][3]}, VOICE_PAD,
              0.35f);
        notes.push_back({b, 1.5, chords[bar][0] - 12, VOICE_BASS, 0.55f, 0.0f});
        notes.push_back({b + 2, 1.5, chords[bar][0] - 12, VOICE_BASS, 0.45f, 0.0f});
        for (int i = 0; i < 8; ++i) { // a gentle arpeggio in eighths
            // Steps 0..3 play the chord tones an octave up and steps 4..7 two octaves up; bar 0,
            // step 5 gives 57 + 24 = 81.
            const int key = chords[bar][i % 4] + 12 * (i / 4 + 1);
            notes.push_back({b + i * 0.5, 0.5, key, VOICE_PLUCK, 0.16f, i % 2 ? 0.5f : -0.5f});
        }
    }
    const int melody[][3] = {// beat (in eighths), length (in eighths), key
                             {0, 3, 76},  {3, 1, 74},  {4, 4, 72},  {8, 2, 74},  {10, 2, 76}, {12, 4, 79},
                             {16, 3, 77}, {19, 1, 76}, {20, 4, 74}, {24, 2, 72}, {26, 2, 74}, {28, 4, 71},
                             {32, 3, 76}, {35, 1, 77}, {36, 4, 79}, {40, 2, 81}, {42, 2, 79}, {44, 4, 76},
                             {48, 3, 74}, {51, 1, 72}, {52, 4, 74}, {56, 6, 72}, {62, 2, 71}};
    // Eighths are halved into beats; the last note ends at eighth 64, beat 32, which is exactly
    // the loop's end.
    for (const auto &m : melody)
        notes.push_back({m[0] * 0.5, m[1] * 0.5, m[2], VOICE_BELL, 0.42f, 0.1f});
    return Render(notes, 84.0, 32.0, true);
}

Pcm MakeGameMusic(void) {
    // A lively loop in A minor: Am, F, C, G with a driving bass and drums.
    std::vector<Note> notes;
    const int roots[4] = {57, 53, 48, 55};
    const int triads[4][3] = {{69, 72, 76}, {65, 69, 72}, {67, 72, 76}, {67, 71, 74}};
    for (int bar = 0; bar < 16; ++bar) {
        const double b = bar * 4.0;
        const int c = bar % 4;
        for (int i = 0; i < 8; ++i) {
            // Root an octave down, its fifth on steps 3 and 7, its octave on step 6; for root 57
            // that gives 45, then 52 on step 3 and 57 on step 6.
            const int key = roots[c] - 12 + (i % 4 == 3 ? 7 : 0) + (i == 6 ? 12 : 0);
            notes.push_back({b + i * 0.5, 0.45, key, VOICE_BASS, 0.5f, 0.0f});
            // Key 0 is harmless here and for the kicks, because those voices never use the pitch.
            notes.push_back({b + i * 0.5, 0.1, 0, VOICE_HAT, i % 2 ? 0.18f : 0.28f, 0.35f});
        }
        notes.push_back({b, 0.5, 0, VOICE_KICK, 0.7f, 0.0f});
        notes.push_back({b + 1.5, 0.5, 0, VOICE_KICK, 0.5f, 0.0f});
        notes.push_back({b + 2, 0.5, 0, VOICE_KICK, 0.7f, 0.0f});
        for (int i = 0; i < 4; ++i) { // off-beat chord stabs
            Chord(notes, b + i + 0.5, 0.3, {triads[c][0], triads[c][1], triads[c][2]}, VOICE_PLUCK, 0.11f);
        }
        // The pad enters only in the second half, bars 8..15.
        if (bar >= 8) Chord(notes, b, 4.0, {triads[c][0] - 12, triads[c][2] - 12}, VOICE_PAD, 0.22f);
    }
    // The tune, two four-bar phrases, played in bars 4..11 and answered in 12..15.
    const int phrase[][3] = {{0, 2, 76},  {2, 2, 79},  {4, 2, 81},  {6, 2, 79},  {8, 3, 76},
                             {11, 1, 74}, {12, 4, 72}, {16, 2, 72}, {18, 2, 74}, {20, 2, 76},
                             {22, 2, 77}, {24, 6, 76}, {30, 2, 74}, {32, 2, 76}, {34, 2, 79},
                             {36, 2, 81}, {38, 2, 84}, {40, 3, 83}, {43, 1, 81}, {44, 4, 79},
                             {48, 2, 77}, {50, 2, 76}, {52, 2, 74}, {54, 2, 71}, {56, 8, 69}};
    for (int repeat = 0; repeat < 2; ++repeat) {
        // The phrase spans 32 beats, so the second pass runs from beat 48 to 80; past beat 64 the
        // loop fold carries it onto bars 0..3.
        const double offset = 16.0 + repeat * 32.0;
        for (const auto &m : phrase) {
            notes.push_back({offset + m[0] * 0.5, m[1] * 0.5, m[2], VOICE_BELL, 0.36f, -0.1f});
        }
    }
    return Render(notes, 132.0, 64.0, true);
}

Pcm MakeSelect1(void) {
    std::vector<Note> notes{{0, 0.1, 88, VOICE_BELL, 0.6f, 0.0f}, {0.12, 0.1, 95, VOICE_BELL, 0.35f, 0.0f}};
    // At 240 bpm a beat is 0.25 s: 0.0625 s plus 0.12 s is 8048 frames. The bells' 2 s tails are
    // cut there.
    return Render(notes, 240.0, 0.25, false, 0.12);
}

Pcm MakeSelect2(void) {
    std::vector<Note> notes{{0, 0.25, 81, VOICE_PLUCK, 0.8f, 0.0f}, {0.25, 0.5, 88, VOICE_BELL, 0.7f, 0.0f}};
    return Render(notes, 240.0, 0.75, false, 0.1);
}

Pcm MakeGet(void) {
    std::vector<Note> notes;
    const int keys[] = {84, 88, 91, 96, 100};
    for (int i = 0; i < 5; ++i)
        notes.push_back({i * 0.25, 0.25, keys[i], VOICE_BELL, 0.55f, -0.4f + 0.2f * i});
    notes.push_back({0, 1.0, 0, VOICE_HAT, 0.3f, 0.0f});
    return Render(notes, 300.0, 1.6, false, 0.25);
}

Pcm MakeStageClear(void) {
    std::vector<Note> notes;
    const int fanfare[][3] = {{0, 1, 72}, {1, 1, 76}, {2, 1, 79}, {3, 3, 84}, {6, 1, 81}, {7, 5, 84}};
    for (const auto &f : fanfare)
        notes.push_back({f[0] * 0.5, f[1] * 0.5, f[2], VOICE_BELL, 0.55f, 0.0f});
    Chord(notes, 1.5, 4.5, {60, 64, 67, 72}, VOICE_PAD, 0.35f);
    notes.push_back({1.5, 4.5, 48, VOICE_BASS, 0.6f, 0.0f});
    return Render(notes, 150.0, 6.0, false, 0.6);
}

bool WriteMp3(const Pcm &pcm, const std::string &path) {
    lame_global_flags *lame = lame_init();
    if (lame == nullptr) return false;
    lame_set_in_samplerate(lame, kSampleRate);
    lame_set_out_samplerate(lame, kSampleRate);
    lame_set_num_channels(lame, 2);
    lame_set_brate(lame, 160);
    lame_set_quality(lame, 2);
    lame_set_bWriteVbrTag(lame, 1); // the encoder delay and padding, for gapless loops
    if (lame_init_params(lame) < 0) {
        lame_close(lame);
        return false;
    }
    std::vector<short> left(pcm.Frames()), right(pcm.Frames());
    for (size_t i = 0; i < pcm.Frames(); ++i) {
        // Clamped to -1..1 and scaled so that full level maps to 32767.
        left[i] = static_cast<short>(std::lround(std::clamp(pcm.Samples[i * 2], -1.0f, 1.0f) * 32767.0f));
        right[i] =
            static_cast<short>(std::lround(std::clamp(pcm.Samples[i * 2 + 1], -1.0f, 1.0f) * 32767.0f));
    }
    // Allows 1.25 bytes per frame plus a margin for the encoded stream, and extra room for the
    // flush that follows.
    std::vector<unsigned char> out(pcm.Frames() * 5 / 4 + 7200 + 16384);
    int size = lame_encode_buffer(lame, left.data(), right.data(), static_cast<int>(pcm.Frames()), out.data(),
                                  static_cast<int>(out.size()));
    bool ok = size >= 0;
    if (ok) {
        // The flush writes its last frames after the bytes already encoded, into whatever room is
        // left.
        const int tail = lame_encode_flush(lame, out.data() + size, static_cast<int>(out.size()) - size);
        ok = tail >= 0;
        size += std::max(tail, 0);
    }
    // The header frame is rewritten with the totals once they are known.
    unsigned char tag[4096];
    // The tag is requested only after a successful flush, once the totals are final.
    const size_t tagSize = ok ? lame_get_lametag_frame(lame, tag, sizeof tag) : 0;
    lame_close(lame);
    if (!ok) return false;
    // The encoder's first frame is a placeholder for this tag; it is overwritten only when the tag
    // fits inside the stream.
    if (tagSize > 0 && tagSize <= static_cast<size_t>(size)) std::copy(tag, tag + tagSize, out.begin());
    FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written =
        std::fwrite(out.data(), 1, static_cast<size_t>(size), file) == static_cast<size_t>(size);
    // fclose is checked too, because buffered data can fail to reach the file only when it closes.
    return std::fclose(file) == 0 && written;
}
