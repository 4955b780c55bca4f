// The synthesiser behind a DirectMusic performance: FluidSynth with a General
// MIDI sound font, rendered by the DirectSound mixer as one of its sources,
// playing one Standard MIDI File at a time.
#pragma once

#include "dsound/dsound_mixer.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct _fluid_hashtable_t;
struct _fluid_synth_t;
struct _fluid_player_t;
struct DMUSIC_SOUND_FONT;

constexpr int DMUSIC_SYNTH_RATE = DSOUND_MIXER_RATE;

// Every field is guarded by the mixer mutex once the source is added.
struct DMUSIC_SYNTH {
    DSOUND_SOURCE Source;
    bool SourceAdded;
    _fluid_hashtable_t *Settings;
    _fluid_synth_t *Synth;   // null until the instruments are loaded
    DMUSIC_SOUND_FONT *Font; // the loaded font Synth plays with, shared
    _fluid_player_t *Player;
    const void *PlayingSegment; // identity only, never read through
    uint64_t EndFrame;          // UINT64_MAX while looping without end
    uint64_t RenderedFrames;    // the performance clock
    float Gain;
    // Called once, from the render under the mixer mutex, when the clock
    // passes the end of a play that has one (the MCI sequencer's notify).
    void (*OnEnd)(void *context);
    void *OnEndContext;
};

// The sound font to load: $DERAV_SOUNDFONT when set (even when that file is
// missing, so that a test can take the sound font away), else the first of
// Debian's General MIDI fonts that exists. "" when there is none.
std::string DMusicSynth_FindSoundFont(void);

// Starts the clock: adds the source to the mixer.
void DMusicSynth_Start(DMUSIC_SYNTH *synth);
// Gives the synthesiser the instruments of the sound font that
// DMusicSynth_FindSoundFont names, unless it has instruments already; false
// when none can be loaded. A font file is read once a process: every
// synthesiser that asks for it later shares the samples already loaded, so
// only the first asker waits for the file.
bool DMusicSynth_LoadInstruments(DMUSIC_SYNTH *synth);
// Reads the font that DMusicSynth_FindSoundFont names into the samples
// shared by the process, unless it was read already, for a synthesiser that
// will load its instruments later; false when it cannot be read. Touches no
// synthesiser, so any thread may call it while others play.
bool DMusicSynth_LoadSoundFont(void);
bool DMusicSynth_HasInstruments(DMUSIC_SYNTH *synth);
// Whether the synthesiser's instruments come from the font that
// DMusicSynth_FindSoundFont names now.
bool DMusicSynth_HasCurrentSoundFont(DMUSIC_SYNTH *synth);
// Removes the source and frees the synthesiser (the shared font stays).
void DMusicSynth_Stop(DMUSIC_SYNTH *synth);

// Plays a checked SMF image from the start, replacing what plays; plays is
// the number of times to play it (0: without end). false when the
// synthesiser refuses it.
bool DMusicSynth_Play(DMUSIC_SYNTH *synth, const void *segment, const uint8_t *data, size_t size,
                      uint64_t lengthFrames, uint64_t plays);
// Silences the music at once when segment is the one playing, or null.
void DMusicSynth_StopSegment(DMUSIC_SYNTH *synth, const void *segment);
// Ends the play of segment (null: any) as a MIDI reset does: the sustain
// pedals are let up and every note is released, so that the notes still
// sounding ring out their release instead of stopping dead.
void DMusicSynth_ReleaseSegment(DMUSIC_SYNTH *synth, const void *segment);
// Whether the synthesiser still makes sound: a play, or notes ringing out.
bool DMusicSynth_IsSounding(DMUSIC_SYNTH *synth);
// Whether segment (null: any) is still inside its last play.
bool DMusicSynth_IsPlaying(DMUSIC_SYNTH *synth, const void *segment);
uint64_t DMusicSynth_GetFrames(DMUSIC_SYNTH *synth);
void DMusicSynth_SetGain(DMUSIC_SYNTH *synth, float gain);
