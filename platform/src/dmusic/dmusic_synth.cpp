#include "dmusic/dmusic_synth.h"

#include "dmusic/dmusic_hooks.h"
#include "dmusic/fluid_api.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sys/stat.h>
#include <vector>

// A sound font's samples, read from its file once and kept for the process:
// a file of 150 MB takes seconds to read, which a play must not wait for
// again. The holder synthesiser owns the font and never plays; each
// synthesiser that plays adds the font to its own list and takes it out
// again before it is deleted (deleting a synthesiser deletes its fonts).
// FluidSynth counts a sample's voices in the sample without a lock, so every
// call that may start or end a voice of any synthesiser sharing a font runs
// under the mixer mutex, as the renders do.
struct DMUSIC_SOUND_FONT {
    std::string Path;
    fluid_settings_t *Settings;
    fluid_synth_t *Holder;
    fluid_sfont_t *Font;
};

namespace {

constexpr int RENDER_CHUNK = 1024;
constexpr int MIDI_CHANNELS = 16; // FluidSynth's default synth.midi-channels
constexpr int CC_SUSTAIN = 64, CC_SOSTENUTO = 66;

struct FONT_CACHE {
    std::mutex Lock; // taken before the mixer mutex, never inside it
    // Allocated once and never freed, so that the fonts stay reachable until
    // the process ends.
    std::vector<DMUSIC_SOUND_FONT *> *Fonts;
    int Reads;
};

FONT_CACHE &Cache() {
    static FONT_CACHE cache{{}, new std::vector<DMUSIC_SOUND_FONT *>(), 0};
    return cache;
}

const char *const SOUND_FONTS[] = {
    "/usr/share/sounds/sf2/default-GM.sf2", "/usr/share/sounds/sf2/FluidR3_GM.sf2",
    "/usr/share/sounds/sf2/TimGM6mb.sf2",   "/usr/share/sounds/sf3/default-GM.sf3",
    "/usr/share/sounds/sf3/FluidR3_GM.sf3",
};

bool FileExists(const char *path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// FluidSynth reports to stderr by default; only its errors are worth seeing.
void Report(int level, const char *message, void *) {
    if (level <= FLUID_ERR) std::fprintf(stderr, "fluidsynth: %s\n", message);
}

void QuietLibrary() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; level++)
            FLUID.fluid_set_log_function(level, Report, nullptr);
    });
}

// Under the mixer mutex.
bool IsSounding(DMUSIC_SYNTH *s) {
    return s->Synth && ((s->Player && FLUID.fluid_player_get_status(s->Player) == FLUID_PLAYER_PLAYING) ||
                        FLUID.fluid_synth_get_active_voice_count(s->Synth) > 0);
}

void RenderSource(void *context, float *out, int frames) {
    DMUSIC_SYNTH *s = (DMUSIC_SYNTH *)context;
    if (IsSounding(s)) {
        float left[RENDER_CHUNK], right[RENDER_CHUNK];
        for (int done = 0; done < frames;) {
            int n = frames - done < RENDER_CHUNK ? frames - done : RENDER_CHUNK;
            FLUID.fluid_synth_write_float(s->Synth, n, left, 0, 1, right, 0, 1);
            float *o = out + 2 * done;
            for (int i = 0; i < n; i++) {
                o[2 * i] += left[i] * s->Gain;
                o[2 * i + 1] += right[i] * s->Gain;
            }
            done += n;
        }
    }
    uint64_t before = s->RenderedFrames;
    s->RenderedFrames += (uint64_t)frames;
    if (s->OnEnd && s->PlayingSegment && before < s->EndFrame && s->RenderedFrames >= s->EndFrame)
        s->OnEnd(s->OnEndContext);
}

// Under the mixer mutex.
void DropPlayer(DMUSIC_SYNTH *s) {
    if (s->Player) {
        FLUID.fluid_player_stop(s->Player);
        FLUID.delete_fluid_player(s->Player);
        s->Player = nullptr;
    }
    s->PlayingSegment = nullptr;
    s->EndFrame = 0;
}

} // namespace

std::string DMusicSynth_FindSoundFont(void) {
    const char *chosen = std::getenv("DERAV_SOUNDFONT");
    if (chosen) return FileExists(chosen) ? chosen : "";
    for (const char *path : SOUND_FONTS)
        if (FileExists(path)) return path;
    return "";
}

void DMusicSynth_Start(DMUSIC_SYNTH *synth) {
    synth->Source.Render = RenderSource;
    synth->Source.Context = synth;
    synth->Gain = 1.0f;
    DSoundMixer_AddSource(&synth->Source);
    synth->SourceAdded = true;
}

bool DMusicSynth_HasInstruments(DMUSIC_SYNTH *synth) {
    DSoundMixer_Lock();
    bool has = synth->Synth != nullptr;
    DSoundMixer_Unlock();
    return has;
}

namespace {

// FluidSynth's settings list SDL's audio devices when SDL's audio has
// started, which a thread that starts or ends it meanwhile would pull from
// under them: a font may be read on a loading thread while the engine's
// thread acquires or releases the mixer.
fluid_settings_t *NewSettings() {
    DSoundMixer_LockDevice();
    fluid_settings_t *settings = FLUID.new_fluid_settings();
    DSoundMixer_UnlockDevice();
    if (settings) FLUID.fluid_settings_setnum(settings, "synth.sample-rate", DMUSIC_SYNTH_RATE);
    return settings;
}

// The loaded font of the file at path, read now when it was not yet.
DMUSIC_SOUND_FONT *SharedFont(const std::string &path) {
    FONT_CACHE &cache = Cache();
    std::lock_guard<std::mutex> guard(cache.Lock);
    for (DMUSIC_SOUND_FONT *f : *cache.Fonts)
        if (f->Path == path) return f;
    cache.Reads++;
    fluid_settings_t *settings = NewSettings();
    if (!settings) return nullptr;
    fluid_synth_t *holder = FLUID.new_fluid_synth(settings);
    int id = holder ? FLUID.fluid_synth_sfload(holder, path.c_str(), 0) : FLUID_FAILED;
    fluid_sfont_t *font = id == FLUID_FAILED ? nullptr : FLUID.fluid_synth_get_sfont_by_id(holder, id);
    if (!font) {
        if (holder) FLUID.delete_fluid_synth(holder);
        FLUID.delete_fluid_settings(settings);
        return nullptr;
    }
    DMUSIC_SOUND_FONT *loaded = new DMUSIC_SOUND_FONT{path, settings, holder, font};
    cache.Fonts->push_back(loaded);
    return loaded;
}

// The font that DMusicSynth_FindSoundFont names, read now when it was not
// yet; null when there is none or it cannot be read.
DMUSIC_SOUND_FONT *CurrentFont() {
    std::string path = DMusicSynth_FindSoundFont();
    if (path.empty() || !Fluid_Load()) return nullptr;
    QuietLibrary();
    return SharedFont(path);
}

} // namespace

int DirectMusic_SoundFontReads(void) {
    FONT_CACHE &cache = Cache();
    std::lock_guard<std::mutex> guard(cache.Lock);
    return cache.Reads;
}

bool DMusicSynth_LoadSoundFont(void) {
    return CurrentFont() != nullptr;
}

bool DMusicSynth_LoadInstruments(DMUSIC_SYNTH *synth) {
    if (DMusicSynth_HasInstruments(synth)) return true;
    // The slow part, the sound font's samples, loads outside the mixer mutex.
    DMUSIC_SOUND_FONT *font = CurrentFont();
    if (!font) return false;
    fluid_settings_t *settings = NewSettings();
    if (!settings) return false;
    fluid_synth_t *fs = FLUID.new_fluid_synth(settings);
    if (!fs) {
        FLUID.delete_fluid_settings(settings);
        return false;
    }
    DSoundMixer_Lock();
    bool added = FLUID.fluid_synth_add_sfont(fs, font->Font) != FLUID_FAILED;
    if (added) {
        synth->Settings = settings;
        synth->Synth = fs;
        synth->Font = font;
    }
    DSoundMixer_Unlock();
    if (!added) {
        FLUID.delete_fluid_synth(fs);
        FLUID.delete_fluid_settings(settings);
    }
    return added;
}

bool DMusicSynth_HasCurrentSoundFont(DMUSIC_SYNTH *synth) {
    std::string path = DMusicSynth_FindSoundFont();
    DSoundMixer_Lock();
    bool current = synth->Font && !path.empty() && synth->Font->Path == path;
    DSoundMixer_Unlock();
    return current;
}

void DMusicSynth_Stop(DMUSIC_SYNTH *synth) {
    if (synth->SourceAdded) DSoundMixer_RemoveSource(&synth->Source);
    synth->SourceAdded = false;
    // Nothing renders this synthesiser any more, but its voices end on
    // samples that other synthesisers may be playing.
    DSoundMixer_Lock();
    DropPlayer(synth);
    if (synth->Synth) {
        FLUID.fluid_synth_remove_sfont(synth->Synth, synth->Font->Font);
        FLUID.delete_fluid_synth(synth->Synth);
    }
    synth->Synth = nullptr;
    synth->Font = nullptr;
    DSoundMixer_Unlock();
    if (synth->Settings) FLUID.delete_fluid_settings(synth->Settings);
    synth->Settings = nullptr;
}

bool DMusicSynth_Play(DMUSIC_SYNTH *synth, const void *segment, const uint8_t *data, size_t size,
                      uint64_t lengthFrames, uint64_t plays) {
    DSoundMixer_Lock();
    bool ok = false;
    if (synth->Synth) {
        DropPlayer(synth);
        FLUID.fluid_synth_all_sounds_off(synth->Synth, -1);
        FLUID.fluid_synth_system_reset(synth->Synth);
        fluid_player_t *player = FLUID.new_fluid_player(synth->Synth);
        if (player && FLUID.fluid_player_add_mem(player, data, size) == FLUID_OK) {
            // A file without length plays once, however often it should repeat.
            int loop = lengthFrames == 0 ? 1 : plays == 0 || plays > 0x7FFFFFFF ? -1 : (int)plays;
            FLUID.fluid_player_set_loop(player, loop);
            if (FLUID.fluid_player_play(player) == FLUID_OK) {
                synth->Player = player;
                synth->PlayingSegment = segment;
                if (loop == -1)
                    synth->EndFrame = UINT64_MAX;
                else if (lengthFrames > 0 && plays > (UINT64_MAX - synth->RenderedFrames) / lengthFrames)
                    synth->EndFrame = UINT64_MAX;
                else
                    synth->EndFrame = synth->RenderedFrames + lengthFrames * (loop == -1 ? 1 : plays);
                ok = true;
            }
        }
        if (!ok && player) FLUID.delete_fluid_player(player);
    }
    DSoundMixer_Unlock();
    return ok;
}

void DMusicSynth_StopSegment(DMUSIC_SYNTH *synth, const void *segment) {
    DSoundMixer_Lock();
    if (synth->Synth && (!segment || segment == synth->PlayingSegment)) {
        DropPlayer(synth);
        FLUID.fluid_synth_all_sounds_off(synth->Synth, -1);
    }
    DSoundMixer_Unlock();
}

void DMusicSynth_ReleaseSegment(DMUSIC_SYNTH *synth, const void *segment) {
    DSoundMixer_Lock();
    if (synth->Synth && (!segment || segment == synth->PlayingSegment)) {
        DropPlayer(synth);
        for (int channel = 0; channel < MIDI_CHANNELS; channel++) {
            FLUID.fluid_synth_cc(synth->Synth, channel, CC_SUSTAIN, 0);
            FLUID.fluid_synth_cc(synth->Synth, channel, CC_SOSTENUTO, 0);
        }
        FLUID.fluid_synth_all_notes_off(synth->Synth, -1);
    }
    DSoundMixer_Unlock();
}

bool DMusicSynth_IsSounding(DMUSIC_SYNTH *synth) {
    DSoundMixer_Lock();
    bool sounding = IsSounding(synth);
    DSoundMixer_Unlock();
    return sounding;
}

bool DMusicSynth_IsPlaying(DMUSIC_SYNTH *synth, const void *segment) {
    DSoundMixer_Lock();
    bool playing = synth->PlayingSegment && (!segment || segment == synth->PlayingSegment) &&
                   synth->RenderedFrames < synth->EndFrame;
    DSoundMixer_Unlock();
    return playing;
}

uint64_t DMusicSynth_GetFrames(DMUSIC_SYNTH *synth) {
    DSoundMixer_Lock();
    uint64_t frames = synth->RenderedFrames;
    DSoundMixer_Unlock();
    return frames;
}

void DMusicSynth_SetGain(DMUSIC_SYNTH *synth, float gain) {
    DSoundMixer_Lock();
    synth->Gain = gain;
    DSoundMixer_Unlock();
}
