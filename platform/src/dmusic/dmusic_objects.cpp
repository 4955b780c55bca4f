// DirectMusic: a performance whose audio is our DirectSound and whose
// synthesiser is FluidSynth (rendered by the same mixer), a loader that makes
// segments from Standard MIDI File images, and the DirectMusic object with
// one software output port.
#include "dmusic/dmusic_objects.h"
#include "dmusic/dmusic_hooks.h"
#include "dmusic/dmusic_midi_file.h"
#include "dmusic/dmusic_synth.h"
#include "dsound/dsound_objects.h"

#include "win/dmusic.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

// Builds DirectMusic objects over a software synthesiser: the loader checks a Standard MIDI File
// image with MidiFile_Parse, copies it and wraps it in a Segment. A Performance must get InitAudio
// first, which opens a DirectSound device and starts its DMUSIC_SYNTH. A segment's Download, given
// that performance, loads the instruments, and only then can PlaySegmentEx hand the segment's
// bytes to the synthesiser. The performance keeps one reference to the last segment it started
// until that segment is stopped, replaced or the performance closes down. All objects share
// RefCounted, and creation can be made to fail through armed fault counters or an environment
// variable.
const CLSID CLSID_DirectMusicLoader = {
    0xd2ac2892, 0xb39b, 0x11d1, {0x87, 0x04, 0x00, 0x60, 0x08, 0x93, 0xb1, 0xbd}};
const CLSID CLSID_DirectMusicPerformance = {
    0xd2ac2881, 0xb39b, 0x11d1, {0x87, 0x04, 0x00, 0x60, 0x08, 0x93, 0xb1, 0xbd}};
const CLSID CLSID_DirectMusic = {
    0x636b9f10, 0x0c7d, 0x11d1, {0x95, 0xb2, 0x00, 0x20, 0xaf, 0xdc, 0x74, 0x21}};
const IID IID_IDirectMusicLoader8 = {
    0x19e7c08c, 0x0a44, 0x4e6a, {0xa1, 0x16, 0x59, 0x5a, 0x7c, 0xd5, 0xde, 0x8c}};
const IID IID_IDirectMusicPerformance8 = {
    0x679c4137, 0xc62e, 0x4147, {0xb2, 0xb4, 0x9d, 0x56, 0x9a, 0xcb, 0x25, 0x4c}};
const IID IID_IDirectMusic = {0x6536115a, 0x7b2d, 0x11d2, {0xba, 0x18, 0x00, 0x00, 0xf8, 0x75, 0xac, 0x12}};
const IID IID_IDirectMusic8 = {0x2d3629f7, 0x813d, 0x4939, {0x85, 0x08, 0xf0, 0x5c, 0x6b, 0x75, 0xfd, 0x97}};
const CLSID CLSID_DirectMusicSegment = {
    0xd2ac2882, 0xb39b, 0x11d1, {0x87, 0x04, 0x00, 0x60, 0x08, 0x93, 0xb1, 0xbd}};
const IID IID_IDirectMusicSegment8 = {
    0xc6784488, 0x41a3, 0x418f, {0xaa, 0x15, 0xb3, 0x50, 0x93, 0xba, 0x42, 0xd4}};
const GUID GUID_PerfMasterVolume = {
    0xd2ac28b1, 0xb39b, 0x11d1, {0x87, 0x04, 0x00, 0x60, 0x08, 0x93, 0xb1, 0xbd}};

namespace {

// The count starts at 1 for the creator, and Release deletes through the virtual destructor when
// it reaches zero.
template <typename Interface> class RefCounted : public Interface {
public:
    ULONG AddRef() override { return ++Refs; }
    ULONG Release() override {
        ULONG n = --Refs;
        if (n == 0) delete this;
        return n;
    }

protected:
    virtual ~RefCounted() = default;
    // Clears *out before checking, so a caller sees null on any failure. On a match the caller
    // receives its own added reference.
    HRESULT Answer(bool match, void **out) {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!match) return E_NOINTERFACE;
        AddRef();
        *out = static_cast<Interface *>(this);
        return S_OK;
    }

private:
    std::atomic<ULONG> Refs{1};
};

class Performance;

// A Standard MIDI File as a segment: the checked image and its length.
class Segment final : public RefCounted<IDirectMusicSegment8> {
public:
    Segment(std::vector<uint8_t> data, const MIDI_FILE_INFO &info) : Data(std::move(data)), Info(info) {}
    HRESULT QueryInterface(REFIID riid, void **out) override {
        return Answer(riid == IID_IDirectMusicSegment8 || riid == IID_IUnknown, out);
    }
    HRESULT SetRepeats(DWORD repeats) override {
        Repeats = repeats;
        return S_OK;
    }
    HRESULT GetRepeats(DWORD *repeats) override {
        if (!repeats) return E_POINTER;
        *repeats = Repeats;
        return S_OK;
    }
    // Example: a LengthMicroseconds of 2,000,000 is 4 quarters at 500,000 microseconds each, so 4
    // × DMUS_PPQ. Longer lengths are capped at the largest MUSIC_TIME.
    HRESULT GetLength(MUSIC_TIME *length) override {
        if (!length) return E_POINTER;
        // Music time counts DMUS_PPQ per quarter note at the file's tempo;
        // the length is given at 120 beats a minute, the music-time clock.
        double quarters = (double)Info.LengthMicroseconds / 500000.0;
        *length = (MUSIC_TIME)std::min(quarters * DMUS_PPQ, 2147483647.0);
        return S_OK;
    }
    HRESULT Download(IUnknown *audioPath) override;
    HRESULT Unload(IUnknown *audioPath) override { return audioPath ? S_OK : E_POINTER; }

    // Rounds to the nearest frame. For example, 1.5 seconds gives 1.5 × DMUSIC_SYNTH_RATE plus
    // 0.5, truncated.
    uint64_t LengthFrames() const {
        return (uint64_t)((double)Info.LengthMicroseconds * DMUSIC_SYNTH_RATE / 1e6 + 0.5);
    }
    std::vector<uint8_t> Data;
    MIDI_FILE_INFO Info;
    DWORD Repeats = 0;

private:
    ~Segment() override = default;
};

class Loader final : public RefCounted<IDirectMusicLoader8> {
public:
    HRESULT QueryInterface(REFIID riid, void **out) override {
        return Answer(riid == IID_IDirectMusicLoader8 || riid == IID_IUnknown, out);
    }
    // Only segments made from a file image in memory.
    HRESULT GetObject(DMUS_OBJECTDESC *desc, REFIID riid, void **out) override {
        // The class is checked before the memory flag, so a request for another class reports the
        // class error even when it is not from memory.
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!desc || desc->dwSize < sizeof(DMUS_OBJECTDESC)) return E_INVALIDARG;
        if (!(desc->dwValidData & DMUS_OBJ_CLASS) || !(desc->guidClass == CLSID_DirectMusicSegment))
            return DMUS_E_LOADER_NOCLASSID;
        if (!(desc->dwValidData & DMUS_OBJ_MEMORY)) return DMUS_E_UNSUPPORTED_STREAM;
        if (!desc->pbMemData || desc->llMemLength <= 0) return E_INVALIDARG;
        MIDI_FILE_INFO info{};
        // Only images that pass MidiFile_Parse become segments; the bytes are then copied, so the
        // caller's buffer is not needed after this call.
        if (!MidiFile_Parse(desc->pbMemData, (size_t)desc->llMemLength, &info)) return DMUS_E_INVALIDFILE;
        Segment *segment = new (std::nothrow)
            Segment(std::vector<uint8_t>(desc->pbMemData, desc->pbMemData + desc->llMemLength), info);
        if (!segment) return E_OUTOFMEMORY;
        // The creator's reference is dropped after the query. If the query fails, that drops the
        // count to zero and deletes the segment.
        HRESULT hr = segment->QueryInterface(riid, out);
        segment->Release();
        return hr;
    }
    HRESULT ReleaseObjectByUnknown(IUnknown *object) override { return object ? S_OK : E_POINTER; }
};

class Music final : public RefCounted<IDirectMusic8> {
public:
    HRESULT QueryInterface(REFIID riid, void **out) override {
        return Answer(riid == IID_IDirectMusic8 || riid == IID_IDirectMusic || riid == IID_IUnknown, out);
    }
    HRESULT EnumPort(DWORD index, DMUS_PORTCAPS *caps) override {
        if (!caps) return E_POINTER;
        // Exactly one port exists, at index 0; higher indices end the enumeration with S_FALSE.
        if (index > 0) return S_FALSE;
        // The caller's dwSize is kept across the memset, which would otherwise wipe it.
        DWORD size = caps->dwSize;
        std::memset(caps, 0, sizeof(*caps));
        caps->dwSize = size;
        caps->dwClass = DMUS_PC_OUTPUTCLASS;
        caps->dwMaxChannelGroups = 1000;
        caps->dwMaxVoices = 1000;
        caps->dwMaxAudioChannels = 2;
        const char16_t name[] = u"DeRav Software Synthesizer";
        std::memcpy(caps->wszDescription, name, sizeof(name));
        return S_OK;
    }
};

class Performance final : public RefCounted<IDirectMusicPerformance8> {
public:
    HRESULT QueryInterface(REFIID riid, void **out) override {
        return Answer(riid == IID_IDirectMusicPerformance8 || riid == IID_IUnknown, out);
    }
    HRESULT InitAudio(IDirectMusic **music, IDirectSound **sound, HWND, DWORD pathType, DWORD channels, DWORD,
                      DMUS_AUDIOPARAMS *params) override {
        // A second InitAudio fails while a device is held; after CloseDown it can succeed again.
        if (Sound) return DSERR_ALREADYINITIALIZED;
        if (params && params->dwSize < sizeof(DMUS_AUDIOPARAMS)) return E_INVALIDARG;
        if (pathType != 0 && pathType != DMUS_APATH_SHARED_STEREOPLUSREVERB &&
            pathType != DMUS_APATH_DYNAMIC_3D && pathType != DMUS_APATH_DYNAMIC_MONO &&
            pathType != DMUS_APATH_DYNAMIC_STEREO)
            return E_INVALIDARG;
        // A path type of 0 needs no channel count; every other accepted type needs at least one
        // channel.
        if (pathType != 0 && channels == 0) return E_INVALIDARG;
        IDirectSound *ds = nullptr;
        HRESULT hr = DirectSound_CreateInstance(IID_IDirectSound, (void **)&ds);
        if (FAILED(hr)) return hr;
        hr = ds->Initialize(nullptr);
        if (FAILED(hr)) {
            ds->Release();
            return hr;
        }
        // The result of SetCooperativeLevel is not checked.
        ds->SetCooperativeLevel(nullptr, DSSCL_PRIORITY);
        Sound = ds;
        DMusicSynth_Start(&Synth);
        if (sound) {
            ds->AddRef();
            *sound = ds;
        }
        if (music) {
            IDirectMusic8 *m = nullptr;
            // Each call makes a fresh DirectMusic object owned by the caller; if creation fails,
            // *music is null.
            DirectMusic_CreateInstance(IID_IDirectMusic8, (void **)&m);
            *music = m;
        }
        return S_OK;
    }
    HRESULT PlaySegmentEx(IUnknown *source, WCHAR *, IUnknown *, DWORD, int64_t,
                          IDirectMusicSegmentState **state, IUnknown *, IUnknown *) override {
        if (state) *state = nullptr;
        if (!Sound) return DMUS_E_NOT_INIT;
        Segment *segment = AsSegment(source);
        if (!segment) return E_POINTER;
        // Instruments come only from an earlier segment Download through this performance.
        if (!DMusicSynth_HasInstruments(&Synth)) return DMUS_E_NOT_DOWNLOADED_TO_PORT;
        // Repeats of 2 gives 3 plays; the infinite marker is passed as 0.
        uint64_t plays = segment->Repeats == DMUS_SEG_REPEAT_INFINITE ? 0 : (uint64_t)segment->Repeats + 1;
        // This reference is the one that ReplacePlaying stores in Playing on success; on failure
        // it is returned here.
        segment->AddRef();
        if (!DMusicSynth_Play(&Synth, segment, segment->Data.data(), segment->Data.size(),
                              segment->LengthFrames(), plays)) {
            segment->Release();
            return E_FAIL;
        }
        ReplacePlaying(segment);
        return S_OK;
    }
    HRESULT IsPlaying(IDirectMusicSegment8 *segment, IDirectMusicSegmentState *) override {
        if (!Sound) return DMUS_E_NOT_INIT;
        return DMusicSynth_IsPlaying(&Synth, AsSegment(segment)) ? S_OK : S_FALSE;
    }
    // Stops at once: a segment, or everything when objectToStop is null.
    HRESULT StopEx(IUnknown *objectToStop, int64_t, DWORD) override {
        if (!Sound) return DMUS_E_NOT_INIT;
        // The named flag separates a null object (stop everything) from an object that is not one
        // of these segments (stop nothing).
        StopSegment(objectToStop ? AsSegment(objectToStop) : nullptr, objectToStop != nullptr);
        return S_OK;
    }
    HRESULT Stop(IDirectMusicSegment8 *segment, IDirectMusicSegmentState *, MUSIC_TIME, DWORD) override {
        if (!Sound) return DMUS_E_NOT_INIT;
        StopSegment(AsSegment(segment), segment != nullptr);
        return S_OK;
    }
    HRESULT GetTime(REFERENCE_TIME *now, MUSIC_TIME *musicNow) override {
        if (!Sound) return DMUS_E_NOT_INIT;
        uint64_t frames = DMusicSynth_GetFrames(&Synth);
        // Example: DMUSIC_SYNTH_RATE frames, one second, gives 10,000,000 hundred-nanosecond units
        // and 2 × DMUS_PPQ music ticks, since music time runs at 120 beats a minute.
        if (now) *now = (REFERENCE_TIME)(frames * 10000000ull / DMUSIC_SYNTH_RATE);
        if (musicNow) *musicNow = (MUSIC_TIME)(frames * 2 * DMUS_PPQ / DMUSIC_SYNTH_RATE);
        return S_OK;
    }
    HRESULT SetGlobalParam(REFGUID type, void *data, DWORD size) override {
        if (!(type == GUID_PerfMasterVolume)) return E_NOTIMPL;
        if (!data || size < sizeof(LONG)) return E_INVALIDARG;
        LONG volume;
        std::memcpy(&volume, data, sizeof(volume));
        // The volume is in hundredths of a decibel and the gain is 10^(volume/2000). So -2000
        // gives 0.1, 0 gives 1, and values outside the DMUS range are clamped first.
        MasterVolume = std::clamp<LONG>(volume, DMUS_VOLUME_MIN, DMUS_VOLUME_MAX);
        DMusicSynth_SetGain(&Synth, (float)std::pow(10.0, MasterVolume / 2000.0));
        return S_OK;
    }
    HRESULT GetGlobalParam(REFGUID type, void *data, DWORD size) override {
        if (!(type == GUID_PerfMasterVolume)) return E_NOTIMPL;
        if (!data || size < sizeof(LONG)) return E_INVALIDARG;
        std::memcpy(data, &MasterVolume, sizeof(MasterVolume));
        return S_OK;
    }
    HRESULT CloseDown() override {
        // The synthesiser is stopped before the held segment is released, so it no longer reads
        // that segment's data. A repeated call only does the release steps again on null.
        DMusicSynth_Stop(&Synth);
        ReplacePlaying(nullptr);
        if (Sound) Sound->Release();
        Sound = nullptr;
        return S_OK;
    }

    // A segment's download: the instruments come from the sound font.
    HRESULT LoadInstruments() {
        if (!Sound) return DMUS_E_NOT_INIT;
        return DMusicSynth_LoadInstruments(&Synth) ? S_OK : DMUS_E_LOADER_FAILEDOPEN;
    }

private:
    ~Performance() override { CloseDown(); }
    static Segment *AsSegment(IUnknown *object) { return dynamic_cast<Segment *>(object); }
    void StopSegment(Segment *segment, bool named) {
        // When a whole stop or the playing segment is stopped, the held reference is dropped as
        // well.
        if (named && !segment) return; // not one of our segments: nothing of it plays
        DMusicSynth_StopSegment(&Synth, segment);
        if (!segment || segment == Playing) ReplacePlaying(nullptr);
    }
    // The playing segment is held so that its address stays its own while the
    // synthesiser compares against it.
    void ReplacePlaying(Segment *segment) {
        if (Playing) Playing->Release();
        Playing = segment;
    }
    IDirectSound *Sound = nullptr;
    DMUSIC_SYNTH Synth{};
    Segment *Playing = nullptr;
    LONG MasterVolume = 0;
};

HRESULT Segment::Download(IUnknown *audioPath) {
    // Only a Performance from this file is accepted as the audio path; anything else gives
    // E_INVALIDARG.
    Performance *performance = dynamic_cast<Performance *>(audioPath);
    if (!performance) return E_INVALIDARG;
    return performance->LoadInstruments();
}

// Same ownership pattern as the loader: the caller keeps only the reference returned by
// QueryInterface, and a failed query deletes the object.
template <typename T> HRESULT Create(REFIID riid, void **out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    T *object = new (std::nothrow) T();
    if (!object) return E_OUTOFMEMORY;
    HRESULT hr = object->QueryInterface(riid, out);
    object->Release();
    return hr;
}

} // namespace

namespace {

// One counter per DMUSIC_FAULT: the number of upcoming creation calls still to fail.
std::atomic<int> FAULTS[2];

// True when the fault is armed; takes one of its calls.
bool Faulted(DMUSIC_FAULT fault) {
    std::atomic<int> &left = FAULTS[fault];
    int n = left.load();
    // The compare-exchange takes one count only while it is positive, so concurrent callers
    // together fail at most the armed number of calls.
    while (n > 0)
        if (left.compare_exchange_weak(n, n - 1)) return true;
    return false;
}

} // namespace

void DirectMusic_InjectFault(DMUSIC_FAULT fault, int count) {
    // A zero or negative count disarms the fault.
    FAULTS[fault].store(count > 0 ? count : 0);
}

bool DirectMusic_IsAvailable(void) {
    const char *off = std::getenv("DERAV_PLATFORM_NO_DIRECTMUSIC");
    // An unset variable, "0" or text that atoi reads as 0 leaves DirectMusic available; any other
    // number turns it off.
    return !off || std::atoi(off) == 0;
}

HRESULT DirectMusicLoader_CreateInstance(REFIID riid, void **out) {
    // An armed fault reports the class as unregistered and consumes one count.
    if (Faulted(DMUSIC_FAULT_CREATE_LOADER)) return REGDB_E_CLASSNOTREG;
    return Create<Loader>(riid, out);
}
HRESULT DirectMusicPerformance_CreateInstance(REFIID riid, void **out) {
    if (Faulted(DMUSIC_FAULT_CREATE_PERFORMANCE)) return REGDB_E_CLASSNOTREG;
    return Create<Performance>(riid, out);
}
HRESULT DirectMusic_CreateInstance(REFIID riid, void **out) {
    // The DirectMusic object has no fault hook; InitAudio also uses this function to create it.
    return Create<Music>(riid, out);
}
