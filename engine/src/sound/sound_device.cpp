// The sound device: DirectMusic (device modes 1 and 2), DirectSound (mode
// 0) or, when the use-XAudio2 setting is on, XAudio2; the silent buffer, the
// capability log, the 10-ms sound thread and the device end.
#include "core/log.h"
#include "system/system_startup.h"
#include "core/system_time.h"
#include "sound/sound_internal.h"
#include "win/dmusic.h"
#include "win/objbase.h"
#include "win/winbase.h"
#include "win/winuser.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>

SOUND_DEVICE_STATE SOUNDDEVICE;

namespace {

std::thread g_SoundThread;

// Releases the DirectSound object, whichever path made it: mode 0's own object or the one
// DirectMusic handed out. The field is cleared so SoundDevice_IsReady sees no DirectSound.
void ReleaseDirectSound() {
    if (SOUNDDEVICE.DirectSound) SOUNDDEVICE.DirectSound->Release();
    SOUNDDEVICE.DirectSound = nullptr;
}

// Mode 0: our own DirectSound object with a primary buffer.
int InitializeDirectSound() {
    Log_WriteUTF16(u"DirectSound の初期化を行います\n");
    Log_WriteUTF16(u"DirectSound インターフェースの取得を行います....  ");
    IDirectSound *ds = nullptr;
    // The object comes from COM uninitialized, so Initialize(nullptr) must run before any other
    // call on it; nullptr picks the default playback device.
    if (FAILED(CoCreateInstance(CLSID_DirectSound, nullptr, CLSCTX_ALL, IID_IDirectSound, (void **)&ds)) ||
        !ds) {
        Log_WriteUTF16(u"DirectSoundインターフェースの取得に失敗しました\n");
        return -1;
    }
    Log_WriteUTF16(u"成功\n");
    Log_WriteUTF16(u"引き続きインターフェースの初期化処理...  ");
    HRESULT hr = ds->Initialize(nullptr);
    if (FAILED(hr)) {
        Log_WriteUTF16(u"初期化に失敗しました\n");
        Log_PrintfUTF16(u"エラーコード %x", (unsigned)hr);
        ds->Release();
        return -1;
    }
    Log_WriteUTF16(u"成功\n");
    // Stored before the cooperative level is set, so ReleaseDirectSound can undo it on either of
    // the two failures that follow.
    SOUNDDEVICE.DirectSound = ds;
    if (FAILED(ds->SetCooperativeLevel(GetDesktopWindow(), DSSCL_PRIORITY))) {
        Log_WriteUTF16(u"DirectSoundの協調レベルの設定に失敗しました\n");
        ReleaseDirectSound();
        return -1;
    }
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof(desc);
    // The primary buffer's description carries no size or format; the format is set after creation
    // from the device caps.
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER | (SOUNDDEVICE.SoftwareBuffers ? DSBCAPS_LOCSOFTWARE : 0);
    if (FAILED(ds->CreateSoundBuffer(&desc, &SOUNDDEVICE.PrimaryBuffer, nullptr))) {
        Log_WriteUTF16(u"DirectSoundのプライマリサウンドバッファの作成に失敗しました\n");
        ReleaseDirectSound();
        return -1;
    }
    DSCAPS caps{};
    caps.dwSize = sizeof(caps);
    ds->GetCaps(&caps);
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    // The format follows the caps: stereo if supported, 16-bit if supported, and a rate capped at
    // 44100. Stereo 16-bit gives block align 2 x 16 / 8 = 4 and 4 x 44100 = 176400 bytes per
    // second; a device whose maximum secondary rate is 22050 gets 22050.
    f.nChannels = (caps.dwFlags & DSCAPS_PRIMARYSTEREO) ? 2 : 1;
    f.nSamplesPerSec = caps.dwMaxSecondarySampleRate < 44100 ? caps.dwMaxSecondarySampleRate : 44100;
    f.wBitsPerSample = (caps.dwFlags & DSCAPS_PRIMARY16BIT) ? 16 : 8;
    f.nBlockAlign = (WORD)(f.nChannels * f.wBitsPerSample / 8);
    f.nAvgBytesPerSec = f.nBlockAlign * f.nSamplesPerSec;
    // A refused format is only logged; the function still returns 0 and the device counts as open.
    if (FAILED(SOUNDDEVICE.PrimaryBuffer->SetFormat(&f)))
        Log_WriteUTF16(u"DirectSoundのプライマリサウンドバッファのフォーマット設定に失敗しました\n");
    return 0;
}

// The reverb presets as room parameters: mix (percent), room, room HF
// (millibels), room rolloff, decay time (s), decay HF ratio, reflections
// (millibels), reflections delay (s), reverb (millibels), reverb delay (s),
// diffusion, density (percent), HF reference (Hz).
struct I3DL2_PRESET {
    float Mix;
    int Room, RoomHF;
    float Rolloff, Decay, DecayHFRatio;
    int Reflections;
    float ReflectionsDelay;
    int Reverb;
    float ReverbDelay, Diffusion, Density, HFReference;
};

// Entry i here becomes ReverbPresets[i], the index SoundDevice_GetPresetReverbParam takes, so the
// order of rows is the preset numbering.
const I3DL2_PRESET kReverbPresets[30] = {
    {100, -1000, -3300, 0, 1.49f, 0.54f, -2560, 0.162f, -613, 0.088f, 79, 100, 5000},  // forest
    {100, -10000, 0, 0, 1, 0.5f, -10000, 0.02f, -10000, 0.04f, 100, 100, 5000},        // default
    {100, -1000, -100, 0, 1.49f, 0.83f, -2602, 0.007f, 200, 0.011f, 100, 100, 5000},   // generic
    {100, -1000, -6000, 0, 0.17f, 0.1f, -1204, 0.001f, 207, 0.002f, 100, 100, 5000},   // padded cell
    {100, -1000, -454, 0, 0.4f, 0.83f, -1646, 0.002f, 53, 0.003f, 100, 100, 5000},     // room
    {100, -1000, -1200, 0, 1.49f, 0.54f, -370, 0.007f, 1030, 0.011f, 100, 60, 5000},   // bathroom
    {100, -1000, -6000, 0, 0.5f, 0.1f, -1376, 0.003f, -1104, 0.004f, 100, 100, 5000},  // living room
    {100, -1000, -300, 0, 2.31f, 0.64f, -711, 0.012f, 83, 0.017f, 100, 100, 5000},     // stone room
    {100, -1000, -476, 0, 4.32f, 0.59f, -789, 0.02f, -289, 0.03f, 100, 100, 5000},     // auditorium
    {100, -1000, -500, 0, 3.92f, 0.7f, -1230, 0.02f, -2, 0.029f, 100, 100, 5000},      // concert hall
    {100, -1000, 0, 0, 2.91f, 1.3f, -602, 0.015f, -302, 0.022f, 100, 100, 5000},       // cave
    {100, -1000, -698, 0, 7.24f, 0.33f, -1166, 0.02f, 16, 0.03f, 100, 100, 5000},      // arena
    {100, -1000, -1000, 0, 10.05f, 0.23f, -602, 0.02f, 198, 0.03f, 100, 100, 5000},    // hangar
    {100, -1000, -4000, 0, 0.3f, 0.1f, -1831, 0.002f, -1630, 0.03f, 100, 100, 5000},   // carpeted hallway
    {100, -1000, -300, 0, 1.49f, 0.59f, -1219, 0.007f, 441, 0.011f, 100, 100, 5000},   // hallway
    {100, -1000, -237, 0, 2.7f, 0.79f, -1214, 0.013f, 395, 0.02f, 100, 100, 5000},     // stone corridor
    {100, -1000, -270, 0, 1.49f, 0.86f, -1204, 0.007f, -4, 0.011f, 100, 100, 5000},    // alley
    {100, -1000, -800, 0, 1.49f, 0.67f, -2273, 0.007f, -2217, 0.011f, 50, 100, 5000},  // city
    {100, -1000, -2500, 0, 1.49f, 0.21f, -2780, 0.3f, -2014, 0.1f, 27, 100, 5000},     // mountains
    {100, -1000, -1000, 0, 1.49f, 0.83f, -10000, 0.061f, 500, 0.025f, 100, 100, 5000}, // quarry
    {100, -1000, -2000, 0, 1.49f, 0.5f, -2466, 0.179f, -2514, 0.1f, 21, 100, 5000},    // plain
    {100, -1000, 0, 0, 1.65f, 1.5f, -1363, 0.008f, -1153, 0.012f, 100, 100, 5000},     // parking lot
    {100, -1000, -1000, 0, 2.81f, 0.14f, 429, 0.014f, 648, 0.021f, 80, 60, 5000},      // sewer pipe
    {100, -1000, -4000, 0, 1.49f, 0.1f, -449, 0.007f, 1700, 0.011f, 100, 100, 5000},   // underwater
    {100, -1000, -600, 0, 1.1f, 0.83f, -400, 0.005f, 500, 0.01f, 100, 100, 5000},      // small room
    {100, -1000, -600, 0, 1.3f, 0.83f, -1000, 0.01f, -200, 0.02f, 100, 100, 5000},     // medium room
    {100, -1000, -600, 0, 1.5f, 0.83f, -1600, 0.02f, -1000, 0.04f, 100, 100, 5000},    // large room
    {100, -1000, -600, 0, 1.8f, 0.7f, -1300, 0.015f, -800, 0.03f, 100, 100, 5000},     // medium hall
    {100, -1000, -600, 0, 1.8f, 0.7f, -2000, 0.03f, -1400, 0.06f, 100, 100, 5000},     // large hall
    {100, -1000, -200, 0, 1.3f, 0.9f, 0, 0.002f, 0, 0.01f, 100, 75, 5000},             // plate
};

// Room parameters to the effect's: levels from millibels to decibels,
// delays from seconds to milliseconds within the effect's ranges, diffusion
// to 0..15; a decay HF ratio below 1 cuts the high EQ 1 dB a step for each
// 10% it falls short. Positions, rear delay, low EQ and room size keep the
// effect's defaults.
void ConvertReverbPresets() {
    // Fills SOUNDDEVICE.ReverbPresets. It is called only after a mastering voice exists, so the
    // table is filled only on a successful XAudio2 open.
    for (int i = 0; i < 30; i++) {
        const I3DL2_PRESET &in = kReverbPresets[i];
        XAUDIO2FX_REVERB_PARAMETERS &out = SOUNDDEVICE.ReverbPresets[i];
        std::memset(&out, 0, sizeof(out));
        // Converts millibels to decibels with a floor: -1000 gives -10, -10000 gives -100, and
        // anything lower also stays at -100.
        auto decibels = [](int millibels) { return std::max(-100.0f, millibels / 100.0f); };
        out.WetDryMix = in.Mix;
        // Worked on the first row: 0.162 s gives 162.5, stored as 162 ms. A reverb delay of 0.088
        // s gives 88.5, which the 85 cap cuts to 85.
        out.ReflectionsDelay = (UINT32)std::min(300.0f, in.ReflectionsDelay * 1000.0f + 0.5f);
        out.ReverbDelay = (BYTE)std::min(85.0f, in.ReverbDelay * 1000.0f + 0.5f);
        out.RearDelay = 5;
        out.PositionLeft = out.PositionRight = 6;
        out.PositionMatrixLeft = out.PositionMatrixRight = 27;
        // Diffusion 79 gives 79 x 15 / 100 + 0.5 = 12.35, stored as 12; diffusion 100 gives 15.5,
        // stored as 15.
        out.EarlyDiffusion = out.LateDiffusion = (BYTE)(in.Diffusion * 15.0f / 100.0f + 0.5f);
        out.LowEQGain = 8;
        out.LowEQCutoff = 4;
        // A decay HF ratio of 0.54 gives 8 - 4.6 + 0.5 = 3.9, so 3. A ratio of 1.3 gives 8 + 3 +
        // 0.5 = 11.5, truncated to 11 and clamped to 8.
        out.HighEQGain = (BYTE)std::clamp((int)(8 - (1.0f - in.DecayHFRatio) * 10.0f + 0.5f), 0, 8);
        out.HighEQCutoff = 4;
        out.RoomFilterFreq = in.HFReference;
        out.RoomFilterMain = decibels(in.Room);
        out.RoomFilterHF = decibels(in.RoomHF);
        out.ReflectionsGain = decibels(in.Reflections);
        out.ReverbGain = decibels(in.Reverb);
        out.DecayTime = in.Decay;
        out.Density = in.Density;
        out.RoomSize = 100;
        out.DisableLateField = 0;
    }
}

// Destroys the voice before releasing the engine. It frees the library last because the stored
// entry points live in it. Every field is cleared afterwards. It also serves partial failures,
// where some of these fields are still null.
void ReleaseXAudio2() {
    if (SOUNDDEVICE.MasteringVoice) SOUNDDEVICE.MasteringVoice->DestroyVoice();
    if (SOUNDDEVICE.XAudio2) SOUNDDEVICE.XAudio2->Release();
    if (SOUNDDEVICE.XAudio2Module) FreeLibrary(SOUNDDEVICE.XAudio2Module);
    SOUNDDEVICE.MasteringVoice = nullptr;
    SOUNDDEVICE.XAudio2 = nullptr;
    SOUNDDEVICE.XAudio2Module = nullptr;
    SOUNDDEVICE.XAudio2CreateFunc = nullptr;
    SOUNDDEVICE.CreateAudioReverbFunc = nullptr;
    SOUNDDEVICE.X3DAudioInitializeFunc = nullptr;
    SOUNDDEVICE.X3DAudioCalculateFunc = nullptr;
}

// XAudio2: the 2.8 library, else the 2.7 COM class (which this platform
// does not register). 0 when open, 1 when it fell back (setting cleared).
int InitializeXAudio2() {
    Log_WriteUTF16(u"XAudio2 の初期化を行います\n");
    // This indent is lowered on the fallback path below or, after a successful open, by
    // SoundDevice_StartThread, so the two must stay paired.
    Log_IncreaseIndent();
    HMODULE dll = LoadLibraryW(u"XAudio2_8.dll");
    if (dll) {
        Log_WriteUTF16(u"XAudio2_8.dll を使用します\n");
        SOUNDDEVICE.XAudio2Module = dll;
        // Any entry point may be missing. A missing create function becomes E_FAIL below; a
        // missing X3DAudioInitialize is skipped in FinishXAudio2.
        SOUNDDEVICE.XAudio2CreateFunc = Sound_ProcAs<XAUDIO2CREATE>(GetProcAddress(dll, "XAudio2Create"));
        SOUNDDEVICE.CreateAudioReverbFunc =
            Sound_ProcAs<CREATEAUDIOREVERB>(GetProcAddress(dll, "CreateAudioReverb"));
        SOUNDDEVICE.X3DAudioInitializeFunc =
            Sound_ProcAs<X3DAUDIOINITIALIZE>(GetProcAddress(dll, "X3DAudioInitialize"));
        SOUNDDEVICE.X3DAudioCalculateFunc =
            Sound_ProcAs<X3DAUDIOCALCULATE>(GetProcAddress(dll, "X3DAudioCalculate"));
        Log_WriteUTF16(u"XAudio2 インターフェースの取得と初期化を行います....  ");
        HRESULT hr = SOUNDDEVICE.XAudio2CreateFunc
                         ? SOUNDDEVICE.XAudio2CreateFunc(&SOUNDDEVICE.XAudio2, 0, XAUDIO2_DEFAULT_PROCESSOR)
                         : E_FAIL;
        if (FAILED(hr)) {
            Log_WriteUTF16(u"初期化に失敗しました\n");
            Log_PrintfUTF16(u"エラーコード %x", (unsigned)hr);
        } else {
            Log_WriteUTF16(u"成功 Ver2.8\n");
            // The mastering voice uses the module's output sample rate and the device's default
            // channel count, which FinishXAudio2 reads back.
            if (FAILED(SOUNDDEVICE.XAudio2->CreateMasteringVoice(
                    &SOUNDDEVICE.MasteringVoice, XAUDIO2_DEFAULT_CHANNELS, (UINT32)SOUNDSYS.OutputSampleRate,
                    0, nullptr, nullptr, AudioCategory_GameEffects))) {
                Log_WriteUTF16(u"XAudio2MasteringVoiceの作成に失敗しました\n");
            } else {
                ConvertReverbPresets();
                return 0;
            }
        }
    } else {
        Log_WriteUTF16(u"XAudio2 インターフェースの取得を行います....  ");
        IUnknown *object = nullptr;
        if (FAILED(
                CoCreateInstance(CLSID_XAudio2_7, nullptr, CLSCTX_ALL, IID_IXAudio2_7, (void **)&object)) ||
            !object) {
            Log_WriteUTF16(u"XAudio2インターフェースの取得に失敗しました\n");
        } else {
            // No 2.7 object is ever made here: the class is not registered.
            object->Release();
            Log_WriteUTF16(u"XAudio2インターフェースの取得に失敗しました\n");
        }
    }
    // Every failure path ends here. What was loaded is released, and the setting is cleared so the
    // caller's loop goes on to DirectSound instead of retrying XAudio2.
    ReleaseXAudio2();
    SOUNDDEVICE.UseXAudio2 = 0;
    Log_DecreaseIndent();
    return 1;
}

// Step D with XAudio2: the output channels and the 3D instance.
void FinishXAudio2() {
    // Needs the mastering voice made by InitializeXAudio2, so it runs only after that returned 0.
    DWORD mask = 0;
    SOUNDDEVICE.MasteringVoice->GetChannelMask(&mask);
    SOUNDDEVICE.OutputChannelMask = mask;
    // Counts set bits by clearing the lowest one each pass. A mask of 0x3 takes two passes and
    // gives two channels; 0x3F gives six.
    int channels = 0;
    for (DWORD m = mask; m; m &= m - 1)
        channels++;
    SOUNDDEVICE.OutputChannels = channels;
    if (SOUNDDEVICE.X3DAudioInitializeFunc)
        SOUNDDEVICE.X3DAudioInitializeFunc(mask, X3DAUDIO_SPEED_OF_SOUND, SOUNDDEVICE.X3DInstance);
    X3DAUDIO_LISTENER &l = SOUNDDEVICE.Listener;
    // Value-initialization puts the listener at the origin with zero velocity, facing +z with +y
    // up. The cone lives in SOUNDDEVICE so the listener's pointer to it stays valid.
    l = X3DAUDIO_LISTENER{};
    l.OrientFront = {0, 0, 1};
    l.OrientTop = {0, 1, 0};
    SOUNDDEVICE.ListenerCone = {2.6179941f, 5.7595868f, 1.0f, 0.75f, 0.0f, 0.25f, 0.708f, 1.0f};
    l.pCone = &SOUNDDEVICE.ListenerCone;
}

// Releases the performance before the loader. Either field may be null, as when the performance
// was never created.
void ReleaseMusic() {
    if (SOUNDDEVICE.MusicPerformance) SOUNDDEVICE.MusicPerformance->Release();
    if (SOUNDDEVICE.MusicLoader) SOUNDDEVICE.MusicLoader->Release();
    SOUNDDEVICE.MusicPerformance = nullptr;
    SOUNDDEVICE.MusicLoader = nullptr;
}

// Modes 1 and 2: the DirectMusic performance, whose audio set-up hands out
// the DirectSound object. 0 done, 1 fell back to mode 0, -1 failed.
int InitializeDirectMusic() {
    // Cleared even when this falls back to mode 0, so the caller's next pass goes straight to
    // DirectSound and never to XAudio2.
    SOUNDDEVICE.UseXAudio2 = 0;
    Log_WriteUTF16(u"DirectSound8 の初期化を行います\n");
    IDirectMusicLoader8 *loader = nullptr;
    if (FAILED(CoCreateInstance(CLSID_DirectMusicLoader, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IDirectMusicLoader8, (void **)&loader))) {
        Log_WriteUTF16(u"DirectMusicLoader8 オブジェクトの作成に失敗しました\n");
        Log_WriteUTF16(u"前バージョンでの初期化処理に移ります\n");
        // Only the loader and performance failures fall back. Setting mode 0 makes
        // SoundDevice_Initialize take the mode-0 branch on its next pass.
        SOUNDSYS.DeviceMode = 0;
        return 1;
    }
    SOUNDDEVICE.MusicLoader = loader;
    IDirectMusicPerformance8 *performance = nullptr;
    if (FAILED(CoCreateInstance(CLSID_DirectMusicPerformance, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IDirectMusicPerformance8, (void **)&performance))) {
        ReleaseMusic();
        Log_WriteUTF16(u"DirectMusicPerformance オブジェクトの作成に失敗しました\n");
        SOUNDSYS.DeviceMode = 0;
        return 1;
    }
    SOUNDDEVICE.MusicPerformance = performance;
    IDirectMusic *music = nullptr;
    if (FAILED(CoCreateInstance(CLSID_DirectMusic, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectMusic,
                                (void **)&music))) {
        // From here on, failures return -1 with no fallback, after ReleaseMusic undoes the loader
        // and performance.
        Log_WriteUTF16(u"DirectMusic オブジェクトの取得に失敗しました\n");
        ReleaseMusic();
        return -1;
    }
    IDirectMusic8 *music8 = nullptr;
    if (FAILED(music->QueryInterface(IID_IDirectMusic8, (void **)&music8))) {
        music->Release();
        Log_WriteUTF16(u"DirectMusic8 オブジェクトの取得に失敗しました\n");
        ReleaseMusic();
        return -1;
    }
    // Lists every port in the log. Any result other than S_OK ends the loop, which bounds it even
    // on an error.
    for (DWORD i = 0;; i++) {
        DMUS_PORTCAPS caps{};
        caps.dwSize = sizeof(caps);
        if (music8->EnumPort(i, &caps) != S_OK) break;
        Log_PrintfUTF16(u"%s  Device%d:%s ",
                        caps.dwClass == DMUS_PC_OUTPUTCLASS ? u"Output port" : u"Input port", (int)i,
                        caps.wszDescription);
    }
    // These interfaces served only the port list and are released before InitAudio.
    music8->Release();
    music->Release();
    DMUS_AUDIOPARAMS params{};
    params.dwSize = sizeof(params);
    params.fInitNow = TRUE;
    params.dwValidData = DMUS_AUDIOPARAMS_FEATURES | DMUS_AUDIOPARAMS_SAMPLERATE;
    params.dwFeatures = DMUS_AUDIOF_ALL;
    params.dwSampleRate = 44100;
    IDirectMusic *unused = nullptr;
    IDirectSound *ds = nullptr;
    // Mode 1 takes a shared stereo path with reverb, mode 2 a dynamic stereo path; both use 64
    // performance channels.
    DWORD path = SOUNDSYS.DeviceMode == 1 ? DMUS_APATH_SHARED_STEREOPLUSREVERB : DMUS_APATH_DYNAMIC_STEREO;
    // InitAudio hands back the DirectSound object it made. A success with a null object still
    // counts as failure. The IDirectMusic it also returns is released at once.
    if (FAILED(performance->InitAudio(&unused, &ds, nullptr, path, 64, DMUS_AUDIOF_ALL, &params)) || !ds) {
        Log_WriteUTF16(u"DirectMusicPerformanceオブジェクトの初期化に失敗しました\n");
        ReleaseMusic();
        return -1;
    }
    if (unused) unused->Release();
    // SOUNDDEVICE now owns this object and ReleaseDirectSound frees it. The performance stays for
    // SoundDevice_Terminate's Stop and CloseDown.
    SOUNDDEVICE.DirectSound = ds;
    return 0;
}

// Keeps a 400-byte buffer of silence looping for the device's life. At 16-bit stereo, 4 bytes a
// frame, that is 100 frames, about 2.3 ms at 44100 Hz. Failures are only logged, and SilentBuffer
// then stays null.
void CreateSilentBuffer() {
    WAVEFORMATEX f{WAVE_FORMAT_PCM, 2, 44100, 44100 * 4, 4, 16, 0};
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof(desc);
    // Global focus keeps the buffer playing while another window has the focus. Without software
    // buffers it is made static.
    desc.dwFlags = DSBCAPS_GLOBALFOCUS | (SOUNDDEVICE.SoftwareBuffers ? DSBCAPS_LOCSOFTWARE : DSBCAPS_STATIC);
    desc.dwBufferBytes = 400;
    desc.lpwfxFormat = &f;
    IDirectSoundBuffer *b = nullptr;
    if (FAILED(SOUNDDEVICE.DirectSound->CreateSoundBuffer(&desc, &b, nullptr))) {
        Log_WriteUTF16(u"無音バッファの作成に失敗しました");
        return;
    }
    void *p1 = nullptr, *p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    // A lock of the whole buffer from 0 may still return two areas, so the second is zeroed too
    // when present.
    if (FAILED(b->Lock(0, 400, &p1, &n1, &p2, &n2, 0))) {
        Log_WriteUTF16(u"無音バッファのロックに失敗しました");
        b->Release();
        return;
    }
    std::memset(p1, 0, n1);
    if (p2) std::memset(p2, 0, n2);
    b->Unlock(p1, n1, p2, n2);
    b->Play(0, 0, DSBPLAY_LOOPING);
    SOUNDDEVICE.SilentBuffer = b;
}

// Logs the caps and the device list. DSound.DLL is loaded separately only to reach
// DirectSoundEnumerateW, and each early return lowers the indent twice to match the two raises.
void LogCapabilities() {
    Log_IncreaseIndent();
    DSCAPS caps{};
    caps.dwSize = sizeof(caps);
    SOUNDDEVICE.DirectSound->GetCaps(&caps);
    Log_WriteUTF16(u"DirectSound デバイスを列挙します\n");
    Log_IncreaseIndent();
    HMODULE dll = LoadLibraryW(u"DSound.DLL");
    if (!dll) {
        Log_WriteUTF16(u"DSOUND.DLL のロードに失敗しました\n");
        Log_DecreaseIndent();
        Log_DecreaseIndent();
        return;
    }
    LPDIRECTSOUNDENUMERATEW enumerate =
        Sound_ProcAs<LPDIRECTSOUNDENUMERATEW>(GetProcAddress(dll, "DirectSoundEnumerateW"));
    if (!enumerate) {
        FreeLibrary(dll);
        Log_WriteUTF16(u"DirectSound デバイスの列挙用関数のポインタ取得に失敗しました\n");
        Log_DecreaseIndent();
        Log_DecreaseIndent();
        return;
    }
    // A captureless lambda converts to the callback pointer. Returning TRUE asks for the next
    // device, so every device is listed.
    enumerate(
        [](GUID *, LPCWSTR description, LPCWSTR module, LPVOID) -> BOOL {
            Log_PrintfUTF16(u"Module Name : %15s   Description : %s ", module, description);
            return TRUE;
        },
        nullptr);
    Log_DecreaseIndent();
    auto ok = [&](DWORD flag) { return (caps.dwFlags & flag) ? u"OK" : u"NO"; };
    Log_PrintfUTF16(u"最大サンプリングレート:%.2fKHz 最小サンプリングレート:%.2fKHz ",
                    caps.dwMaxSecondarySampleRate / 1000.0, caps.dwMinSecondarySampleRate / 1000.0);
    Log_PrintfUTF16(u"総サウンドメモリ領域:%.2fKB 空きサウンドメモリ領域:%.2fKB \n",
                    caps.dwTotalHwMemBytes / 1024.0, caps.dwFreeHwMemBytes / 1024.0);
    Log_WriteUTF16(u"利用可能サンプリング精度\n");
    Log_PrintfUTF16(u"  Primary    16bit = %s  8bit = %s ", ok(DSCAPS_PRIMARY16BIT), ok(DSCAPS_PRIMARY8BIT));
    Log_PrintfUTF16(u"  Secondary  16bit = %s  8bit = %s \n", ok(DSCAPS_SECONDARY16BIT),
                    ok(DSCAPS_SECONDARY8BIT));
    Log_WriteUTF16(u"利用可能チャンネル\n");
    Log_PrintfUTF16(u"  Primary    MONO = %s   STEREO = %s ", ok(DSCAPS_PRIMARYMONO),
                    ok(DSCAPS_PRIMARYSTEREO));
    Log_PrintfUTF16(u"  Secondary  MONO = %s   STEREO = %s \n", ok(DSCAPS_SECONDARYMONO),
                    ok(DSCAPS_SECONDARYSTEREO));
    Log_DecreaseIndent();
    FreeLibrary(dll);
}

void SoundThreadProc() {
    // Runs until the stop state becomes 1 or the module's initialize flag clears. Each handle
    // type's lock is released before the next is taken, so the thread never holds both, and it
    // holds neither while it sleeps 10 ms.
    while (SOUNDDEVICE.ThreadStopState.load(std::memory_order_acquire) != 1 && SOUNDSYS.InitializeFlag) {
        HANDLE_TYPE_RECORD *sound = &HandleManageArray[DR_HANDLE_TYPE_SOUND];
        CriticalSection_Lock(&sound->CriticalSection, __FILE__, __LINE__);
        Sound_RefillStreamsAll();
        Sound_ProcessPlayCheckList();
        CriticalSection_Unlock(&sound->CriticalSection);
        HANDLE_TYPE_RECORD *soft = &HandleManageArray[DR_HANDLE_TYPE_SOFTSOUND];
        CriticalSection_Lock(&soft->CriticalSection, __FILE__, __LINE__);
        SoftSoundPlayer_RefillAll();
        CriticalSection_Unlock(&soft->CriticalSection);
        Thread_Sleep(10);
    }
    SOUNDDEVICE.ThreadStopState.store(2, std::memory_order_release);
}

// A program may end with exit() and no EndLibrary. The thread must stop
// before the engine's objects are destroyed under it, and a std::thread still
// joinable when it is destroyed would end the process with SIGABRT.
void StopThreadAtExit() {
    // Returns at once when SoundDevice_StopThread already joined the thread, which leaves it not
    // joinable.
    if (!g_SoundThread.joinable()) return;
    SOUNDDEVICE.ThreadStopState.store(1, std::memory_order_release);
    g_SoundThread.join();
}

int ProcessorCount() {
    // An override above 0 replaces the system's count; 0 or a negative value uses SYSTEMINFO.
    return SOUNDDEVICE.ProcessorCountOverride > 0 ? SOUNDDEVICE.ProcessorCountOverride
                                                  : SYSTEMINFO.ProcessorCount;
}

} // namespace

int SoundDevice_IsReady(void) {
    // The device counts as ready when either back end holds its main interface: DirectSound in
    // modes 0, 1 and 2, or XAudio2.
    return SOUNDDEVICE.DirectSound || SOUNDDEVICE.XAudio2 ? 1 : 0;
}

int SoundDevice_Initialize(void) {
    // A second call before Terminate returns -1 and leaves the open device untouched.
    if (SoundDevice_IsReady()) return -1;
    // Takes at most two passes. A DirectMusic fallback switches to mode 0 with XAudio2 cleared,
    // and an XAudio2 fallback clears the setting, so either second pass opens DirectSound or
    // returns -1.
    for (;;) {
        if (SOUNDSYS.DeviceMode == 1 || SOUNDSYS.DeviceMode == 2) {
            int r = InitializeDirectMusic();
            if (r == 1) continue; // fell back to mode 0
            if (r != 0) return -1;
            break;
        }
        if (SOUNDDEVICE.UseXAudio2) {
            if (InitializeXAudio2() == 0) break;
            continue; // fell back to DirectSound
        }
        if (InitializeDirectSound() != 0) return -1;
        break;
    }
    // XAudio2 needs no silent buffer or caps log; its channel mask, 3D instance and listener are
    // set instead.
    if (SOUNDDEVICE.XAudio2) {
        FinishXAudio2();
        return 0;
    }
    // Reached by the DirectMusic modes as well, where the DirectSound object came from InitAudio.
    CreateSilentBuffer();
    if (SOUNDDEVICE.DirectSound) LogCapabilities();
    return 0;
}

int SoundDevice_StartThread(void) {
    // Cleared first so StopThread does not join when no thread exists. With one processor, or an
    // override of 1, no thread starts and the call still returns 0.
    SOUNDDEVICE.ThreadStarted = 0;
    if (ProcessorCount() > 1) {
        // Reset before the thread starts; a 1 left by an earlier stop would otherwise end the new
        // thread at its first check.
        SOUNDDEVICE.ThreadStopState.store(0, std::memory_order_release);
        try {
            // The std::thread constructor throws std::system_error when no thread can be made;
            // that, or any other exception, gives -1 with ThreadStarted left 0.
            g_SoundThread = std::thread(SoundThreadProc);
            SOUNDDEVICE.ThreadStarted = 1;
            // Registered after g_SoundThread was made, so it runs before that is destroyed.
            static const bool registered = std::atexit(StopThreadAtExit) == 0;
            (void)registered;
        } catch (...) {
            return -1;
        }
    }
    if (SOUNDDEVICE.XAudio2) {
        // Lowers the indent that InitializeXAudio2 raised on its successful path.
        Log_DecreaseIndent();
        Log_WriteUTF16(u"XAudio2 の初期化は正常に終了しました\n");
    } else {
        Log_WriteUTF16(u"DirectSound の初期化は正常に終了しました\n");
    }
    return 0;
}

// Returns -1 when no device is open, and otherwise 0 whether or not a thread was running.
int SoundDevice_StopThread(void) {
    if (!SoundDevice_IsReady()) return -1;
    if (SOUNDDEVICE.ThreadStarted) {
        // Always joined: returning earlier would let the thread touch handles
        // that the module end is about to free.
        SOUNDDEVICE.ThreadStopState.store(1, std::memory_order_release);
        // The joinable check lets a thread already joined by StopThreadAtExit pass through.
        if (g_SoundThread.joinable()) g_SoundThread.join();
        SOUNDDEVICE.ThreadStarted = 0;
    }
    return 0;
}

int SoundDevice_Terminate(void) {
    // The music side ends first: the performance is stopped and closed down before it and the
    // loader are released.
    Music_DeleteTempFile();
    if (SOUNDDEVICE.MusicPerformance) {
        SOUNDDEVICE.MusicPerformance->Stop(nullptr, nullptr, 0, 0);
        SOUNDDEVICE.MusicPerformance->CloseDown();
    }
    ReleaseMusic();
    // With XAudio2 open, only XAudio2 is released; DirectSound's buffers and the closing log line
    // are skipped.
    if (SOUNDDEVICE.XAudio2) {
        ReleaseXAudio2();
        return 0;
    }
    // Each buffer is stopped, released and cleared before the DirectSound object that made it, so
    // a second Terminate finds nothing to release.
    if (SOUNDDEVICE.PrimaryBuffer) {
        SOUNDDEVICE.PrimaryBuffer->Stop();
        SOUNDDEVICE.PrimaryBuffer->Release();
        SOUNDDEVICE.PrimaryBuffer = nullptr;
    }
    if (SOUNDDEVICE.SilentBuffer) {
        SOUNDDEVICE.SilentBuffer->Stop();
        SOUNDDEVICE.SilentBuffer->Release();
        SOUNDDEVICE.SilentBuffer = nullptr;
    }
    ReleaseDirectSound();
    Log_WriteUTF16(u"DirectSound の終了処理は正常に終了しました\n");
    return 0;
}

int SoundDevice_GetPresetReverbParam(void *parameters, int preset) {
    // The table is filled only when an XAudio2 mastering voice was made, so this returns -1
    // without XAudio2.
    if (!SOUNDDEVICE.XAudio2) return -1; // only XAudio2 has reverb presets
    // Valid presets run from 0 to 29, so 30 gives -1. With a null parameters pointer the call only
    // validates and returns 0.
    if (preset < 0 || preset >= 30) return -1;
    if (parameters) std::memcpy(parameters, &SOUNDDEVICE.ReverbPresets[preset], 52);
    return 0;
}
