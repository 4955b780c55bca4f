// IDirectSound and its buffers over the mixer.
#include "dsound/dsound_objects.h"
#include "dsound/dsound_mixer.h"

#include "win/dsound.h"
#include "win/winbase.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

const CLSID CLSID_DirectSound = {
    0x47d4d946, 0x62e8, 0x11cf, {0x93, 0xbc, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const IID IID_IDirectSound = {0x279afa83, 0x4981, 0x11ce, {0xa5, 0x21, 0x00, 0x20, 0xaf, 0x0b, 0xe7, 0x60}};
const IID IID_IDirectSoundBuffer = {
    0x279afa85, 0x4981, 0x11ce, {0xa5, 0x21, 0x00, 0x20, 0xaf, 0x0b, 0xe7, 0x60}};
const IID IID_IDirectSoundNotify = {
    0xb0210783, 0x89cd, 0x11d0, {0xaf, 0x08, 0x00, 0xa0, 0xc9, 0x25, 0xcd, 0x16}};
static const IID IID_IUnknownLocal = {0, 0, 0, {0xc0, 0, 0, 0, 0, 0, 0, 0x46}};

namespace {

// How far ahead of the play cursor the write cursor runs: the mixer reads
// this much in one pass.
constexpr uint32_t WRITE_LEAD_FRAMES = 512;

// Accepts PCM at 8, 16, 24 or 32 bits, or 32-bit float, with 1 to 8 channels and a rate inside the
// buffer frequency limits. The block size must be exactly one frame: for example, 2 channels of 16
// bits need nBlockAlign 4. A null format fails.
bool IsPlayableFormat(const WAVEFORMATEX *f) {
    if (!f) return false;
    if (f->wFormatTag != WAVE_FORMAT_PCM && f->wFormatTag != WAVE_FORMAT_IEEE_FLOAT) return false;
    if (f->nChannels < 1 || f->nChannels > 8) return false;
    if (f->nSamplesPerSec < DSBFREQUENCY_MIN || f->nSamplesPerSec > DSBFREQUENCY_MAX) return false;
    if (f->wFormatTag == WAVE_FORMAT_IEEE_FLOAT) {
        if (f->wBitsPerSample != 32) return false;
    } else if (f->wBitsPerSample != 8 && f->wBitsPerSample != 16 && f->wBitsPerSample != 24 &&
               f->wBitsPerSample != 32) {
        return false;
    }
    return f->nBlockAlign == f->nChannels * f->wBitsPerSample / 8;
}

// The primary buffer plays nothing. It reports fixed caps, zero cursors and zero volume and pan,
// refuses Lock, Unlock, SetCurrentPosition and frequency calls, and accepts Play, Stop and volume
// changes without effect. It keeps only the format last set, and it holds no mixer reference.
class PrimaryBuffer final : public IDirectSoundBuffer {
public:
    HRESULT QueryInterface(REFIID riid, void **out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (riid == IID_IDirectSoundBuffer || riid == IID_IUnknownLocal) {
            AddRef();
            *out = static_cast<IDirectSoundBuffer *>(this);
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++Refs; }
    // The count is atomic, so AddRef and Release may race across threads. The object deletes
    // itself when the count reaches zero.
    ULONG Release() override {
        ULONG n = --Refs;
        if (n == 0) delete this;
        return n;
    }
    HRESULT GetCaps(DSBCAPS *caps) override {
        if (!caps) return DSERR_INVALIDPARAM;
        caps->dwFlags = DSBCAPS_PRIMARYBUFFER;
        caps->dwBufferBytes = 4096;
        caps->dwUnlockTransferRate = 0;
        caps->dwPlayCpuOverhead = 0;
        return DS_OK;
    }
    HRESULT GetCurrentPosition(DWORD *play, DWORD *write) override {
        if (play) *play = 0;
        if (write) *write = 0;
        return DS_OK;
    }
    // Copies at most size bytes, so a smaller caller struct gets a truncated copy. The full size
    // goes to written, and a null format only reports that size.
    HRESULT GetFormat(WAVEFORMATEX *format, DWORD size, DWORD *written) override {
        if (written) *written = sizeof(WAVEFORMATEX);
        if (format) std::memcpy(format, &Format, std::min<DWORD>(size, sizeof(WAVEFORMATEX)));
        return DS_OK;
    }
    HRESULT GetVolume(LONG *v) override { return v ? (*v = 0, DS_OK) : DSERR_INVALIDPARAM; }
    HRESULT GetPan(LONG *p) override { return p ? (*p = 0, DS_OK) : DSERR_INVALIDPARAM; }
    HRESULT GetFrequency(DWORD *) override { return DSERR_CONTROLUNAVAIL; }
    HRESULT GetStatus(DWORD *status) override { return status ? (*status = 0, DS_OK) : DSERR_INVALIDPARAM; }
    HRESULT Lock(DWORD, DWORD, void **, DWORD *, void **, DWORD *, DWORD) override {
        return DSERR_PRIOLEVELNEEDED;
    }
    HRESULT Play(DWORD, DWORD, DWORD) override { return DS_OK; }
    HRESULT SetCurrentPosition(DWORD) override { return DSERR_INVALIDCALL; }
    // The mixer always outputs 44100 Hz stereo; the format is only recorded.
    HRESULT SetFormat(const WAVEFORMATEX *format) override {
        if (!IsPlayableFormat(format)) return DSERR_BADFORMAT;
        Format = *format;
        Format.cbSize = 0;
        return DS_OK;
    }
    HRESULT SetVolume(LONG) override { return DS_OK; }
    HRESULT SetPan(LONG) override { return DS_OK; }
    HRESULT SetFrequency(DWORD) override { return DSERR_CONTROLUNAVAIL; }
    HRESULT Stop() override { return DS_OK; }
    HRESULT Unlock(void *, DWORD, void *, DWORD) override { return DSERR_INVALIDCALL; }
    HRESULT Restore() override { return DS_OK; }

private:
    std::atomic<ULONG> Refs{1};
    // Matches the format rules above: 22050 Hz 16-bit stereo has 4-byte frames, and 22050 × 4 =
    // 88200 bytes per second.
    WAVEFORMATEX Format{WAVE_FORMAT_PCM, 2, 22050, 88200, 4, 16, 0};
};

// Each secondary buffer owns one mixer voice and holds one mixer reference from construction until
// its last Release. The notify interface lives on the same object and shares its reference count.
class SecondaryBuffer final : public IDirectSoundBuffer, public IDirectSoundNotify {
public:
    // The sample bytes are shared, so duplicates play the same memory. Frames rounds down: 4096
    // bytes at nBlockAlign 4 gives 1024 frames. Unity gains are what DSoundMixer_ComputeGains
    // yields for volume 0 and pan 0, since 10^0 = 1.
    SecondaryBuffer(DWORD flags, const WAVEFORMATEX &format, std::shared_ptr<std::vector<uint8_t>> data)
        : Flags(flags) {
        Voice.Data = std::move(data);
        Voice.Format = format;
        Voice.Format.cbSize = 0;
        Voice.Size = (uint32_t)Voice.Data->size();
        Voice.Frames = Voice.Size / format.nBlockAlign;
        Voice.Frequency = format.nSamplesPerSec;
        Voice.Volume = 0;
        Voice.Pan = 0;
        Voice.GainLeft = Voice.GainRight = 1.0f;
        Voice.Playing = false;
        Voice.Looping = false;
        Voice.Position = 0;
        DSoundMixer_Acquire();
        DSoundMixer_AddVoice(&Voice);
    }

    HRESULT QueryInterface(REFIID riid, void **out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // The notify interface is handed out only to buffers created with
        // DSBCAPS_CTRLPOSITIONNOTIFY. Every successful match adds one reference before returning.
        if (riid == IID_IDirectSoundBuffer || riid == IID_IUnknownLocal) {
            *out = static_cast<IDirectSoundBuffer *>(this);
        } else if (riid == IID_IDirectSoundNotify && (Flags & DSBCAPS_CTRLPOSITIONNOTIFY)) {
            *out = static_cast<IDirectSoundNotify *>(this);
        } else {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++Refs; }
    ULONG Release() override {
        ULONG n = --Refs;
        if (n == 0) {
            // The voice is removed under the mixer lock first, which waits out a mix in progress.
            // That way no pass reads the voice after delete, and the mixer reference is dropped
            // only after.
            DSoundMixer_RemoveVoice(&Voice);
            DSoundMixer_Release();
            delete this;
        }
        return n;
    }

    HRESULT GetCaps(DSBCAPS *caps) override {
        if (!caps) return DSERR_INVALIDPARAM;
        caps->dwFlags = Flags;
        caps->dwBufferBytes = Voice.Size;
        caps->dwUnlockTransferRate = 0;
        caps->dwPlayCpuOverhead = 0;
        return DS_OK;
    }
    // Position is 32.32 fixed point, and its high half is the frame. While playing, the write
    // cursor leads by WRITE_LEAD_FRAMES and wraps. For example, with 1000 frames, frame 700 and
    // 4-byte frames, play is 2800 and write is (1212 mod 1000) × 4 = 848. When stopped, both
    // cursors are equal.
    HRESULT GetCurrentPosition(DWORD *play, DWORD *write) override {
        DSoundMixer_Lock();
        uint32_t frame = (uint32_t)(Voice.Position >> 32);
        bool playing = Voice.Playing;
        DSoundMixer_Unlock();
        uint32_t align = Voice.Format.nBlockAlign;
        uint32_t p = frame * align;
        uint32_t w = p;
        if (playing) w = (uint32_t)(((uint64_t)frame + WRITE_LEAD_FRAMES) % Voice.Frames) * align;
        if (play) *play = p;
        if (write) *write = w;
        return DS_OK;
    }
    HRESULT GetFormat(WAVEFORMATEX *format, DWORD size, DWORD *written) override {
        if (written) *written = sizeof(WAVEFORMATEX);
        if (format) std::memcpy(format, &Voice.Format, std::min<DWORD>(size, sizeof(WAVEFORMATEX)));
        return DS_OK;
    }
    HRESULT GetVolume(LONG *v) override {
        if (!(Flags & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
        if (!v) return DSERR_INVALIDPARAM;
        DSoundMixer_Lock();
        *v = Voice.Volume;
        DSoundMixer_Unlock();
        return DS_OK;
    }
    HRESULT GetPan(LONG *p) override {
        if (!(Flags & DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
        if (!p) return DSERR_INVALIDPARAM;
        DSoundMixer_Lock();
        *p = Voice.Pan;
        DSoundMixer_Unlock();
        return DS_OK;
    }
    HRESULT GetFrequency(DWORD *f) override {
        if (!(Flags & DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
        if (!f) return DSERR_INVALIDPARAM;
        DSoundMixer_Lock();
        *f = Voice.Frequency;
        DSoundMixer_Unlock();
        return DS_OK;
    }
    HRESULT GetStatus(DWORD *status) override {
        if (!status) return DSERR_INVALIDPARAM;
        DSoundMixer_Lock();
        *status = Voice.Playing ? (DSBSTATUS_PLAYING | (Voice.Looping ? DSBSTATUS_LOOPING : 0)) : 0;
        DSoundMixer_Unlock();
        return DS_OK;
    }
    // Returns pointers straight into the sample memory, split in two when the span wraps. For
    // example, with size 1000, offset 900 and 300 bytes, the first part is 100 bytes at 900 and
    // the second is 200 bytes at the start. The mixer may read these bytes at the same time.
    HRESULT Lock(DWORD offset, DWORD bytes, void **p1, DWORD *n1, void **p2, DWORD *n2,
                 DWORD flags) override {
        if (!p1 || !n1) return DSERR_INVALIDPARAM;
        uint32_t size = Voice.Size;
        if (flags & DSBLOCK_FROMWRITECURSOR) {
            DWORD w = 0;
            GetCurrentPosition(nullptr, &w);
            offset = w;
        }
        if (flags & DSBLOCK_ENTIREBUFFER) bytes = size;
        // Checked after the flags apply, so ENTIREBUFFER at offset 0 always passes. Zero-length
        // requests and requests longer than the buffer fail.
        if (offset >= size || bytes == 0 || bytes > size) return DSERR_INVALIDPARAM;
        uint8_t *base = Voice.Data->data();
        DWORD first = std::min<DWORD>(bytes, size - offset);
        *p1 = base + offset;
        *n1 = first;
        // Both second outputs are optional. A caller that passes neither gets only the part before
        // the wrap.
        if (p2) *p2 = first < bytes ? base : nullptr;
        if (n2) *n2 = first < bytes ? bytes - first : 0;
        return DS_OK;
    }
    HRESULT Unlock(void *p1, DWORD, void *, DWORD) override {
        if (!p1) return DSERR_INVALIDPARAM;
        // Taking the mutex orders the caller's writes before the mixer's reads.
        DSoundMixer_Lock();
        DSoundMixer_Unlock();
        return DS_OK;
    }
    // Play does not rewind. It resumes from the current cursor, and on a buffer already playing it
    // only updates the looping flag.
    HRESULT Play(DWORD, DWORD, DWORD flags) override {
        DSoundMixer_Lock();
        Voice.Playing = true;
        Voice.Looping = (flags & DSBPLAY_LOOPING) != 0;
        DSoundMixer_Unlock();
        return DS_OK;
    }
    HRESULT SetCurrentPosition(DWORD position) override {
        if (position >= Voice.Size) return DSERR_INVALIDPARAM;
        DSoundMixer_Lock();
        // Rounds down to a frame boundary: at nBlockAlign 4, position 10 becomes frame 2, byte 8.
        // No notifications fire for the jump.
        Voice.Position = (uint64_t)(position / Voice.Format.nBlockAlign) << 32;
        DSoundMixer_Unlock();
        return DS_OK;
    }
    HRESULT SetFormat(const WAVEFORMATEX *) override { return DSERR_INVALIDCALL; }
    HRESULT SetVolume(LONG volume) override {
        if (!(Flags & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
        // Out-of-range values are refused here, although DSoundMixer_ComputeGains would clamp
        // them.
        if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
        DSoundMixer_Lock();
        Voice.Volume = volume;
        // Both gains are recomputed from volume and pan together, so one setter keeps the other's
        // effect. The mixer reads them under this same lock.
        DSoundMixer_ComputeGains(Voice.Volume, Voice.Pan, &Voice.GainLeft, &Voice.GainRight);
        DSoundMixer_Unlock();
        return DS_OK;
    }
    HRESULT SetPan(LONG pan) override {
        if (!(Flags & DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
        if (pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT) return DSERR_INVALIDPARAM;
        DSoundMixer_Lock();
        Voice.Pan = pan;
        DSoundMixer_ComputeGains(Voice.Volume, Voice.Pan, &Voice.GainLeft, &Voice.GainRight);
        DSoundMixer_Unlock();
        return DS_OK;
    }
    HRESULT SetFrequency(DWORD frequency) override {
        if (!(Flags & DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
        // DSBFREQUENCY_ORIGINAL maps to the creation rate. The mixer then steps Frequency /
        // mixer-rate source frames per output frame.
        if (frequency == DSBFREQUENCY_ORIGINAL) frequency = Voice.Format.nSamplesPerSec;
        if (frequency < DSBFREQUENCY_MIN || frequency > DSBFREQUENCY_MAX) return DSERR_INVALIDPARAM;
        DSoundMixer_Lock();
        Voice.Frequency = frequency;
        DSoundMixer_Unlock();
        return DS_OK;
    }
    // The cursor is kept, so a later Play resumes. Stop events fire only if the buffer was
    // playing. The list is copied under the lock and signalled outside it.
    HRESULT Stop() override {
        DSoundMixer_Lock();
        bool was = Voice.Playing;
        Voice.Playing = false;
        std::vector<DSOUND_NOTIFY_POSITION> notify =
            was ? Voice.Notify : std::vector<DSOUND_NOTIFY_POSITION>();
        DSoundMixer_Unlock();
        for (const DSOUND_NOTIFY_POSITION &n : notify)
            if (n.Offset == DSBPN_OFFSETSTOP) SetEvent(n.Event);
        return DS_OK;
    }
    HRESULT Restore() override { return DS_OK; }

    // Every entry is validated before anything changes, so a bad entry leaves the old list in
    // place. Offsets must lie inside the buffer, except the stop marker. A count of 0 clears the
    // list. The list can't be replaced while playing.
    HRESULT SetNotificationPositions(DWORD count, const DSBPOSITIONNOTIFY *notifies) override {
        if (count > 0 && !notifies) return DSERR_INVALIDPARAM;
        std::vector<DSOUND_NOTIFY_POSITION> list;
        for (DWORD i = 0; i < count; i++) {
            if (notifies[i].dwOffset != DSBPN_OFFSETSTOP && notifies[i].dwOffset >= Voice.Size)
                return DSERR_INVALIDPARAM;
            list.push_back({notifies[i].dwOffset, notifies[i].hEventNotify});
        }
        DSoundMixer_Lock();
        if (Voice.Playing) {
            DSoundMixer_Unlock();
            return DSERR_INVALIDCALL;
        }
        Voice.Notify = std::move(list);
        DSoundMixer_Unlock();
        return DS_OK;
    }

    // Flags and Voice are public so that DuplicateSoundBuffer can copy them from another buffer.
    DWORD Flags;
    DSOUND_VOICE Voice;

private:
    // The destructor is private, so only Release can destroy the object.
    ~SecondaryBuffer() = default;
    std::atomic<ULONG> Refs{1};
};

// Initialize must succeed before buffers can be made or caps read. It takes the one mixer
// reference this object holds.
class DirectSound final : public IDirectSound {
public:
    HRESULT QueryInterface(REFIID riid, void **out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (riid == IID_IDirectSound || riid == IID_IUnknownLocal) {
            AddRef();
            *out = static_cast<IDirectSound *>(this);
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++Refs; }
    ULONG Release() override {
        ULONG n = --Refs;
        if (n == 0) {
            // A mixer reference was taken only if Initialize succeeded.
            if (Initialized) DSoundMixer_Release();
            delete this;
        }
        return n;
    }
    HRESULT Initialize(const GUID *) override {
        if (Initialized) return DSERR_ALREADYINITIALIZED;
        if (!DSoundMixer_Acquire()) return DSERR_NODRIVER;
        Initialized = true;
        return DS_OK;
    }
    HRESULT SetCooperativeLevel(HWND, DWORD level) override {
        if (!Initialized) return DSERR_UNINITIALIZED;
        // Only the range is checked; the level has no further effect.
        if (level < DSSCL_NORMAL || level > DSSCL_WRITEPRIMARY) return DSERR_INVALIDPARAM;
        return DS_OK;
    }
    HRESULT GetCaps(DSCAPS *caps) override {
        if (!Initialized) return DSERR_UNINITIALIZED;
        if (!caps) return DSERR_INVALIDPARAM;
        // The caller's dwSize survives while every other field is zeroed.
        DWORD size = caps->dwSize;
        std::memset(caps, 0, sizeof(DSCAPS));
        caps->dwSize = size;
        caps->dwFlags = DSCAPS_PRIMARYMONO | DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY8BIT | DSCAPS_PRIMARY16BIT |
                        DSCAPS_CONTINUOUSRATE | DSCAPS_SECONDARYMONO | DSCAPS_SECONDARYSTEREO |
                        DSCAPS_SECONDARY8BIT | DSCAPS_SECONDARY16BIT;
        caps->dwMinSecondarySampleRate = DSBFREQUENCY_MIN;
        caps->dwMaxSecondarySampleRate = DSBFREQUENCY_MAX;
        caps->dwPrimaryBuffers = 1;
        return DS_OK;
    }
    HRESULT CreateSoundBuffer(const DSBUFFERDESC *desc, IDirectSoundBuffer **out, IUnknown *outer) override {
        if (!out) return DSERR_INVALIDPARAM;
        *out = nullptr;
        if (!Initialized) return DSERR_UNINITIALIZED;
        if (!desc || outer) return DSERR_INVALIDPARAM;
        // A primary buffer must come with no size and no format. Each call makes a separate
        // object.
        if (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) {
            if (desc->dwBufferBytes != 0 || desc->lpwfxFormat) return DSERR_INVALIDPARAM;
            *out = new (std::nothrow) PrimaryBuffer();
            return *out ? DS_OK : DSERR_OUTOFMEMORY;
        }
        if (desc->dwFlags & DSBCAPS_CTRL3D) return DSERR_CONTROLUNAVAIL;
        if (!IsPlayableFormat(desc->lpwfxFormat)) return DSERR_BADFORMAT;
        // Requiring at least one frame keeps Frames above zero. That protects the modulo in
        // GetCurrentPosition and the mixer's check for an empty voice.
        if (desc->dwBufferBytes < DSBSIZE_MIN || desc->dwBufferBytes > DSBSIZE_MAX ||
            desc->dwBufferBytes < desc->lpwfxFormat->nBlockAlign)
            return DSERR_INVALIDPARAM;
        std::shared_ptr<std::vector<uint8_t>> data;
        try {
            data = std::make_shared<std::vector<uint8_t>>(desc->dwBufferBytes);
        } catch (const std::bad_alloc &) {
            return DSERR_OUTOFMEMORY;
        }
        // A new buffer holds silence: 0x80 for unsigned 8-bit samples.
        if (desc->lpwfxFormat->wBitsPerSample == 8) std::memset(data->data(), 0x80, data->size());
        *out = new (std::nothrow) SecondaryBuffer(desc->dwFlags, *desc->lpwfxFormat, std::move(data));
        return *out ? DS_OK : DSERR_OUTOFMEMORY;
    }
    HRESULT DuplicateSoundBuffer(IDirectSoundBuffer *original, IDirectSoundBuffer **duplicate) override {
        if (!duplicate) return DSERR_INVALIDPARAM;
        *duplicate = nullptr;
        // Only secondary buffers made here can be duplicated. Primary buffers fail the cast.
        SecondaryBuffer *source = dynamic_cast<SecondaryBuffer *>(original);
        if (!source) return DSERR_INVALIDCALL;
        // The copy shares the original's sample memory, so writes through either one's Lock are
        // heard in both. Position, play state, looping and notifications are not copied.
        SecondaryBuffer *copy =
            new (std::nothrow) SecondaryBuffer(source->Flags, source->Voice.Format, source->Voice.Data);
        if (!copy) return DSERR_OUTOFMEMORY;
        // The copy starts with the original's settings, stopped at the start;
        // from then on each keeps its own.
        DSoundMixer_Lock();
        // The gains are copied as they are, since they already match the copied volume and pan.
        copy->Voice.Frequency = source->Voice.Frequency;
        copy->Voice.Volume = source->Voice.Volume;
        copy->Voice.Pan = source->Voice.Pan;
        copy->Voice.GainLeft = source->Voice.GainLeft;
        copy->Voice.GainRight = source->Voice.GainRight;
        DSoundMixer_Unlock();
        *duplicate = copy;
        return DS_OK;
    }
    HRESULT Compact() override { return DS_OK; }
    HRESULT GetSpeakerConfig(DWORD *config) override {
        return config ? (*config = 4, DS_OK) : DSERR_INVALIDPARAM;
    }
    HRESULT SetSpeakerConfig(DWORD) override { return DS_OK; }

private:
    std::atomic<ULONG> Refs{1};
    bool Initialized = false;
};

} // namespace

// The new object starts with one reference. QueryInterface adds one on success, and Release drops
// the creation reference. On success the caller owns the only reference. On failure the object is
// deleted and out stays null. The caller must still call Initialize.
HRESULT DirectSound_CreateInstance(REFIID riid, void **out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    DirectSound *ds = new (std::nothrow) DirectSound();
    if (!ds) return E_OUTOFMEMORY;
    HRESULT hr = ds->QueryInterface(riid, out);
    ds->Release();
    return hr;
}
