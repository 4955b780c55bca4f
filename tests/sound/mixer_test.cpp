// The DirectSound stand-in: buffers played by the mixer at their frequency,
// with DirectSound's volume and pan in the output, looping and one-shot
// play, a wrapping play cursor, the two-region lock and notifications.
#include "dsound/dsound_mixer.h"
#include "win/dsound.h"
#include "win/objbase.h"
#include "win/winbase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Runs the mixer by hand: SetUp turns on manual mode, so output is produced only when a test calls
// DSoundMixer_Mix through Pull, and TearDown turns it off again after the device is released.
struct Mixer : ::testing::Test {
    IDirectSound *DS = nullptr;
    void SetUp() override {
        DSoundMixer_SetManual(1);
        ASSERT_EQ(CoCreateInstance(CLSID_DirectSound, nullptr, CLSCTX_ALL, IID_IDirectSound, (void **)&DS),
                  S_OK);
        ASSERT_EQ(DS->Initialize(nullptr), DS_OK);
    }
    void TearDown() override {
        if (DS) DS->Release();
        DSoundMixer_SetManual(0);
    }
    // A mono 16-bit buffer whose frame i holds value(i).
    IDirectSoundBuffer *MakeBuffer(int frames, int rate, int16_t (*value)(int), DWORD flags = 0x180E2) {
        // Mono 16-bit PCM: a block align of 2 bytes and 2 bytes a second for each hertz, so buffer
        // offsets are twice frame numbers.
        WAVEFORMATEX f{WAVE_FORMAT_PCM, 1, (DWORD)rate, (DWORD)rate * 2, 2, 16, 0};
        DSBUFFERDESC desc{};
        desc.dwSize = sizeof desc;
        desc.dwFlags = flags;
        desc.dwBufferBytes = (DWORD)frames * 2;
        desc.lpwfxFormat = &f;
        IDirectSoundBuffer *b = nullptr;
        EXPECT_EQ(DS->CreateSoundBuffer(&desc, &b, nullptr), DS_OK);
        void *p1, *p2;
        DWORD n1, n2;
        // A lock from offset 0 over the whole buffer does not wrap, so the loop fills every frame
        // through the first region alone.
        EXPECT_EQ(b->Lock(0, desc.dwBufferBytes, &p1, &n1, &p2, &n2, 0), DS_OK);
        for (int i = 0; i < frames; i++)
            ((int16_t *)p1)[i] = value(i);
        b->Unlock(p1, n1, p2, n2);
        return b;
    }
    // Output is interleaved stereo float, left at even indices, so out[2 * i] is frame i's left
    // sample.
    std::vector<float> Pull(int frames) {
        std::vector<float> out((size_t)frames * 2);
        DSoundMixer_Mix(out.data(), frames);
        return out;
    }
};

// Half of 16-bit full scale: 16384 / 32768 plays as 0.5 in the float output.
int16_t Constant(int) {
    return 16384;
}

TEST_F(Mixer, PlayCursorAdvancesAtTheBufferFrequencyAndWraps) {
    IDirectSoundBuffer *b = MakeBuffer(44100, 44100, Constant);
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    // At 44100 Hz a frame of the buffer goes by for each output frame: 66150 frames is one full
    // turn of 44100 plus 22050, which is byte 44100.
    Pull(44100 + 22050);
    DWORD play = 0, write = 0;
    b->GetCurrentPosition(&play, &write);
    EXPECT_EQ(play, 22050u * 2); // wrapped once, half-way again
    EXPECT_NE(write, play);
    ASSERT_EQ(b->SetFrequency(88200), DS_OK);
    // At double frequency 11025 output frames use 22050 buffer frames, taking the cursor from
    // frame 22050 to 44100, which is the end and wraps to 0.
    Pull(11025);
    b->GetCurrentPosition(&play, nullptr);
    EXPECT_EQ(play, 0u); // 22050 frames at double speed: the end, wrapped
    ASSERT_EQ(b->Stop(), DS_OK);
    // A stopped buffer is no longer mixed, so its cursor stays where Stop left it.
    Pull(1000);
    DWORD stopped;
    b->GetCurrentPosition(&stopped, nullptr);
    EXPECT_EQ(stopped, play);
    b->Release();
}

TEST_F(Mixer, OneShotBufferStopsAtItsEnd) {
    IDirectSoundBuffer *b = MakeBuffer(1000, 44100, Constant);
    b->Play(0, 0, 0);
    std::vector<float> out = Pull(1500);
    // Starts nonzero so the check fails unless GetStatus writes the value.
    DWORD status = 1;
    b->GetStatus(&status);
    EXPECT_EQ(status & DSBSTATUS_PLAYING, 0u);
    // Frame 999 is the buffer's last and still sounds at 0.5. Frame 1000 comes after the end and
    // is silent, so nothing wraps.
    EXPECT_NEAR(out[2 * 999], 0.5f, 1e-6);
    EXPECT_EQ(out[2 * 1000], 0.0f);
    b->Release();
}

TEST_F(Mixer, VolumeAndPanFollowCentibels) {
    struct Case {
        LONG volume, pan;
        float left, right;
    } cases[] = {
        {0, 0, 1.0f, 1.0f},           {-600, 0, 0.501187f, 0.501187f}, {0, 2000, 0.1f, 1.0f},
        {-2000, -4000, 0.1f, 0.001f}, {-10000, 0, 0.0f, 0.0f},         {0, 10000, 0.0f, 1.0f},
    };
    // The buffer keeps looping through all cases, and each Pull hears the volume and pan set just
    // before it. Gains are 10^(-cB/2000): -600 gives 0.501187, a pan of 2000 cuts the left by 2000
    // cB to 0.1, and volume -2000 with pan -4000 gives 0.1 left and 10^-3 right.
    IDirectSoundBuffer *b = MakeBuffer(1000, 44100, Constant);
    b->Play(0, 0, DSBPLAY_LOOPING);
    for (const Case &k : cases) {
        ASSERT_EQ(b->SetVolume(k.volume), DS_OK);
        ASSERT_EQ(b->SetPan(k.pan), DS_OK);
        std::vector<float> out = Pull(4);
        EXPECT_NEAR(out[0], 0.5f * k.left, 1e-5) << k.volume << " " << k.pan;
        EXPECT_NEAR(out[1], 0.5f * k.right, 1e-5) << k.volume << " " << k.pan;
    }
    // Volume may only attenuate, so 1 is refused. Pan stops at 10000.
    EXPECT_EQ(b->SetVolume(1), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->SetPan(10001), DSERR_INVALIDPARAM);
    b->Release();
}

TEST_F(Mixer, OverlappingBuffersSum) {
    IDirectSoundBuffer *a = MakeBuffer(1000, 44100, Constant);
    IDirectSoundBuffer *b = MakeBuffer(1000, 44100, Constant);
    a->Play(0, 0, 0);
    b->Play(0, 0, 0);
    std::vector<float> out = Pull(8);
    // Two buffers at 0.5 add to exactly 1.0, with no scaling of the sum.
    EXPECT_NEAR(out[0], 1.0f, 1e-6);
    a->Release();
    b->Release();
}

// A duplicate plays the original's memory (a write through one is heard
// through the other, and the memory outlives the original) and starts with
// its settings, but plays, stops, pans and changes volume on its own.
TEST_F(Mixer, DuplicateSharesTheSamplesButNotTheSettings) {
    IDirectSoundBuffer *a = MakeBuffer(1000, 44100, Constant);
    ASSERT_EQ(a->SetVolume(-600), DS_OK);
    ASSERT_EQ(a->SetPan(2000), DS_OK);
    ASSERT_EQ(a->SetFrequency(22050), DS_OK);
    IDirectSoundBuffer *d = nullptr;
    ASSERT_EQ(DS->DuplicateSoundBuffer(a, &d), DS_OK);
    LONG volume = 0, pan = 0;
    DWORD frequency = 0;
    ASSERT_EQ(d->GetVolume(&volume), DS_OK);
    ASSERT_EQ(d->GetPan(&pan), DS_OK);
    ASSERT_EQ(d->GetFrequency(&frequency), DS_OK);
    EXPECT_EQ(volume, -600);
    EXPECT_EQ(pan, 2000);
    EXPECT_EQ(frequency, 22050u);

    void *p1, *p2;
    DWORD n1, n2;
    // 2000 bytes is the whole 1000-frame buffer, so this one region covers every frame. 8192 plays
    // as 0.25.
    ASSERT_EQ(a->Lock(0, 2000, &p1, &n1, &p2, &n2, 0), DS_OK);
    for (DWORD i = 0; i < n1 / 2; i++)
        ((int16_t *)p1)[i] = 8192;
    a->Unlock(p1, n1, p2, n2);
    ASSERT_EQ(d->SetVolume(0), DS_OK);
    ASSERT_EQ(d->SetPan(-10000), DS_OK);
    ASSERT_EQ(d->SetFrequency(44100), DS_OK);
    LONG originalPan = 0;
    a->GetPan(&originalPan);
    EXPECT_EQ(originalPan, 2000);

    ASSERT_EQ(a->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    ASSERT_EQ(d->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    Pull(100);
    DWORD pa = 0, pd = 0;
    a->GetCurrentPosition(&pa, nullptr);
    d->GetCurrentPosition(&pd, nullptr);
    // The original runs at 22050 Hz and so moves half a frame for each output frame: 100 output
    // frames advance it 50 frames, or 100 bytes.
    EXPECT_EQ(pa, 50u * 2); // each cursor at its own rate
    EXPECT_EQ(pd, 100u * 2);
    std::vector<float> out = Pull(4);
    // The original's 0.25 scaled by its volume of -600 cB (0.501187) on both sides, with its pan
    // of 2000 also cutting the left by 0.1. The duplicate, panned fully left at full volume, adds
    // 0.25 to the left only.
    const float aLeft = 0.25f * 0.501187f * 0.1f, aRight = 0.25f * 0.501187f;
    EXPECT_NEAR(out[0], 0.25f + aLeft, 1e-5);
    EXPECT_NEAR(out[1], aRight, 1e-5); // the duplicate all left
    ASSERT_EQ(d->Stop(), DS_OK);
    DWORD status = 0;
    a->GetStatus(&status);
    EXPECT_NE(status & DSBSTATUS_PLAYING, 0u);
    out = Pull(4);
    EXPECT_NEAR(out[0], aLeft, 1e-5);
    // After the original is released, the duplicate still plays the shared samples at 0.25.
    a->Release();
    d->Play(0, 0, DSBPLAY_LOOPING);
    out = Pull(4);
    EXPECT_NEAR(out[0], 0.25f, 1e-5);
    d->Release();
}

TEST_F(Mixer, LockPastTheEndSplitsIntoTwoRegions) {
    IDirectSoundBuffer *b = MakeBuffer(1000, 44100, Constant);
    void *p1, *p2;
    DWORD n1, n2;
    // The buffer is 2000 bytes. From 1800, 200 bytes reach the end and the other 400 wrap to the
    // start as the second region.
    ASSERT_EQ(b->Lock(1800, 600, &p1, &n1, &p2, &n2, 0), DS_OK);
    EXPECT_EQ(n1, 200u);
    EXPECT_EQ(n2, 400u);
    EXPECT_NE(p2, nullptr);
    b->Unlock(p1, n1, p2, n2);
    // Offset 2000 equals the size and is refused, as is a length of 2001, which is longer than the
    // buffer.
    EXPECT_EQ(b->Lock(2000, 10, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->Lock(0, 2001, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
    b->Release();
}

TEST_F(Mixer, BufferWithoutFrequencyControlRefusesFrequencyChanges) {
    // These flags give volume and pan control but no frequency control.
    IDirectSoundBuffer *b = MakeBuffer(100, 44100, Constant, DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN);
    EXPECT_EQ(b->SetFrequency(22050), DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(b->SetVolume(-100), DS_OK);
    b->Release();
}

TEST_F(Mixer, BadFormatsAreRefused) {
    // Each entry is refused for one reason: zero channels, an align that does not match the
    // channels and bits, a rate of 50 Hz, or a compressed format tag.
    WAVEFORMATEX formats[] = {
        {WAVE_FORMAT_PCM, 0, 44100, 0, 0, 16, 0},
        {WAVE_FORMAT_PCM, 2, 44100, 176400, 2, 16, 0}, // align not channels x bits
        {WAVE_FORMAT_PCM, 1, 50, 100, 2, 16, 0},
        {WAVE_FORMAT_MPEGLAYER3, 2, 44100, 16000, 1, 0, 0},
    };
    for (WAVEFORMATEX &f : formats) {
        DSBUFFERDESC desc{};
        desc.dwSize = sizeof desc;
        desc.dwFlags = 0x180E2;
        desc.dwBufferBytes = 4000;
        desc.lpwfxFormat = &f;
        IDirectSoundBuffer *b = nullptr;
        EXPECT_EQ(DS->CreateSoundBuffer(&desc, &b, nullptr), DSERR_BADFORMAT);
        // A refused creation leaves the out pointer null.
        EXPECT_EQ(b, nullptr);
    }
}

// A capability query without a record to fill is refused, on the device and
// on both kinds of buffer, and writes nothing.
TEST_F(Mixer, CapabilityQueriesWithoutARecordAreRefused) {
    DSBUFFERDESC primaryDesc{};
    primaryDesc.dwSize = sizeof primaryDesc;
    primaryDesc.dwFlags = DSBCAPS_PRIMARYBUFFER;
    IDirectSoundBuffer *primary = nullptr;
    // A primary buffer needs no format and no size.
    ASSERT_EQ(DS->CreateSoundBuffer(&primaryDesc, &primary, nullptr), DS_OK);
    IDirectSoundBuffer *secondary = MakeBuffer(100, 44100, Constant);
    IDirectSound *fresh = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_DirectSound, nullptr, CLSCTX_ALL, IID_IDirectSound, (void **)&fresh),
              S_OK);
    // Each call runs while the array is being built, before any expectation is checked. The
    // uninitialized device reports DSERR_UNINITIALIZED, not the missing record.
    struct Case {
        const char *what;
        HRESULT got, expected;
    } cases[] = {
        {"device", DS->GetCaps(nullptr), DSERR_INVALIDPARAM},
        {"device before its set-up", fresh->GetCaps(nullptr), DSERR_UNINITIALIZED},
        {"primary buffer", primary->GetCaps(nullptr), DSERR_INVALIDPARAM},
        {"secondary buffer", secondary->GetCaps(nullptr), DSERR_INVALIDPARAM},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.got, c.expected) << c.what;
    fresh->Release();
    secondary->Release();
    primary->Release();
}

TEST_F(Mixer, NotificationsFireWhenTheCursorPasses) {
    IDirectSoundBuffer *b = MakeBuffer(1000, 44100, Constant, 0x180E2 | DSBCAPS_CTRLPOSITIONNOTIFY);
    IDirectSoundNotify *notify = nullptr;
    ASSERT_EQ(b->QueryInterface(IID_IDirectSoundNotify, (void **)&notify), S_OK);
    // The events reset automatically, so each zero-timeout wait that succeeds also clears its
    // event, and a later success means the event was signalled again.
    HANDLE half = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE stop = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // Offset 1000 is frame 500. 400 frames bring the cursor to byte 800, short of it, and 200 more
    // take it to byte 1200, past it.
    DSBPOSITIONNOTIFY n[2] = {{1000, half}, {DSBPN_OFFSETSTOP, stop}};
    ASSERT_EQ(notify->SetNotificationPositions(2, n), DS_OK);
    b->Play(0, 0, DSBPLAY_LOOPING);
    Pull(400);
    EXPECT_EQ(WaitForSingleObject(half, 0), (DWORD)WAIT_TIMEOUT);
    Pull(200);
    EXPECT_EQ(WaitForSingleObject(half, 0), (DWORD)WAIT_OBJECT_0);
    Pull(1000); // a whole turn: passes the offset again
    EXPECT_EQ(WaitForSingleObject(half, 0), (DWORD)WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(stop, 0), (DWORD)WAIT_TIMEOUT);
    b->Stop();
    // The stop event fires on Stop, and not while the buffer is looping.
    EXPECT_EQ(WaitForSingleObject(stop, 0), (DWORD)WAIT_OBJECT_0);
    notify->Release();
    b->Release();
    CloseHandle(half);
    CloseHandle(stop);
}

// A one-shot buffer that ends inside a mix signals the offsets between where
// that mix began and the end, each once (its last byte too, where programs
// put an end notification), then its stop event; at the buffer's own rate
// and resampled.
TEST_F(Mixer, OneShotEndingWithinAMixFiresTheOffsetsItPassed) {
    struct Case {
        // Each rate's first mix uses 400 buffer frames. For example, at 11025 Hz 1600 output
        // frames move a quarter frame each.
        int rate, firstFrames; // the first mix ends at byte 800
    } cases[] = {{44100, 400}, {22050, 800}, {11025, 1600}};
    for (const Case &k : cases) {
        IDirectSoundBuffer *b = MakeBuffer(1000, k.rate, Constant, 0x180E2 | DSBCAPS_CTRLPOSITIONNOTIFY);
        IDirectSoundNotify *notify = nullptr;
        ASSERT_EQ(b->QueryInterface(IID_IDirectSoundNotify, (void **)&notify), S_OK);
        HANDLE early = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        HANDLE start = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        HANDLE last = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        HANDLE lastByte = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        HANDLE stop = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        DSBPOSITIONNOTIFY n[5] = {
            {200, early}, {800, start}, {1998, last}, {1999, lastByte}, {DSBPN_OFFSETSTOP, stop}};
        ASSERT_EQ(notify->SetNotificationPositions(5, n), DS_OK);
        ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
        Pull(k.firstFrames);
        DWORD play = 0;
        b->GetCurrentPosition(&play, nullptr);
        ASSERT_EQ(play, 800u) << k.rate;
        EXPECT_EQ(WaitForSingleObject(early, 0), (DWORD)WAIT_OBJECT_0) << k.rate;
        // An offset at the cursor when a mix ends is signalled by the next mix, not that one.
        EXPECT_EQ(WaitForSingleObject(start, 0), (DWORD)WAIT_TIMEOUT) << k.rate;
        // Even at 11025 Hz the remaining 600 frames need only 2400 output frames, so the buffer
        // ends inside this mix.
        Pull(3000); // the rest of the buffer, the end within the mix
        // Offset 200 was passed only once, in the first mix, and that signal was already cleared
        // by the earlier wait.
        EXPECT_EQ(WaitForSingleObject(early, 0), (DWORD)WAIT_TIMEOUT) << k.rate;
        EXPECT_EQ(WaitForSingleObject(start, 0), (DWORD)WAIT_OBJECT_0) << k.rate;
        EXPECT_EQ(WaitForSingleObject(last, 0), (DWORD)WAIT_OBJECT_0) << k.rate;
        EXPECT_EQ(WaitForSingleObject(lastByte, 0), (DWORD)WAIT_OBJECT_0) << k.rate;
        EXPECT_EQ(WaitForSingleObject(stop, 0), (DWORD)WAIT_OBJECT_0) << k.rate;
        DWORD status = 1;
        b->GetStatus(&status);
        EXPECT_EQ(status & DSBSTATUS_PLAYING, 0u) << k.rate;
        notify->Release();
        b->Release();
        for (HANDLE e : {early, start, last, lastByte, stop})
            CloseHandle(e);
    }
}

} // namespace
