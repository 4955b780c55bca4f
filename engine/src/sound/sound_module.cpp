// The sound module: its state, the Sound, SoftSound and Music handle types,
// start-up and end, and the device mode.
#include "core/memory.h"
#include "sound/soft_sound.h"
#include "sound/sound_internal.h"

#include "DeRav.h"

#include <cmath>
#include <mutex>
#include <cstring>

// State shared by the whole sound module: locks, handle lists, the listener, the default load
// settings and the sine table.
SOUNDSYSTEM_STATE SOUNDSYS;

// Returns a 65536-entry table holding one full sine period scaled to ±16384, for example entry
// 16384 is 16384 and entry 49152 is -16384. call_once fills it on the first call even if threads
// race.
const int16_t *Sound_SineTable(void) {
    static std::once_flag filled;
    std::call_once(filled, [] {
        for (int i = 0; i < 65536; i++)
            SOUNDSYS.SineTable[i] =
                (int16_t)(float)(std::sin((float)i * 3.14159265358979f * 2.0f / 65536.0f) * 16384.0f);
    });
    return SOUNDSYS.SineTable;
}

namespace {

int Sound_OnHandleInit(HANDLE_HEADER *header) {
    SOUND_HANDLE_DATA *s = (SOUND_HANDLE_DATA *)header;
    std::memset(s->Volume, 0, sizeof(s->Volume));
    std::memset(s->Position3D, 0, sizeof(s->Position3D));
    std::memset(s->Velocity3D, 0, sizeof(s->Velocity3D));
    s->Pan = 0;
    s->Frequency = 0;
    // New handles start with a 3D radius of 14; the other fields listed here start at zero.
    s->Radius3D = 14.0f;
    s->FrequencyScaleFlag = 0;
    s->FrequencyScale = 0.0f;
    s->DeleteWhenFinished = 0;
    return 0;
}

// Frees a sound handle's resources. It stops playback, unlinks the handle from the 3D, play-check
// and delete-when-finished lists, and settles stream sharing. It then releases the buffers and
// drops its reference to the shared PCM.
int Sound_OnHandleDelete(HANDLE_HEADER *header) {
    SOUND_HANDLE_DATA *s = (SOUND_HANDLE_DATA *)header;
    if (s->Kind == 1)
        Sound_StopStream(s->Header.Handle);
    else if (s->Buffer[0].Valid)
        StopSoundHandle(s->Header.Handle);
    if (s->Is3D) {
        CriticalSection_Lock(&SOUNDSYS.Lock3D, __FILE__, __LINE__);
        HandleList_Unlink(&s->List3D);
        CriticalSection_Unlock(&SOUNDSYS.Lock3D);
        if (s->InPlayCheckList) {
            CriticalSection_Lock(&SOUNDSYS.LockPlayCheck, __FILE__, __LINE__);
            s->InPlayCheckList = 0;
            HandleList_Unlink(&s->PlayCheckList);
            CriticalSection_Unlock(&SOUNDSYS.LockPlayCheck);
        }
    }
    if (s->DeleteWhenFinished) HandleList_Unlink(&s->DeleteWhenFinishedList);
    if (s->Kind == 1) {
        if (s->StreamShareHandle != -1) {
            // Leaving a shared stream lowers the owner's sharer count. The owner is deleted once
            // it was waiting to be deleted, has no sharers left, and is not this handle.
            SOUND_HANDLE_DATA *owner = (SOUND_HANDLE_DATA *)Handle_GetHeaderNoLock(s->StreamShareHandle);
            if (owner) {
                owner->StreamSharerNum--;
                if (owner->StreamCurrentUser == s->Header.Handle) owner->StreamCurrentUser = -1;
                if (owner->StreamDeleteWhenUnshared && owner->StreamSharerNum == 0 && owner != s)
                    Handle_Delete(s->StreamShareHandle);
            }
            s->StreamShareHandle = -1;
        }
        // A stream that other handles still share is only marked, and it stays alive until its
        // last sharer is deleted.
        if (s->StreamSharerNum != 0) {
            s->StreamDeleteWhenUnshared = 1;
            return HANDLE_DELETE_KEEP; // the last sharer's end deletes it
        }
        CriticalSection_Lock(&SOUNDSYS.LockStream, __FILE__, __LINE__);
        HandleList_Unlink(&s->StreamList);
        CriticalSection_Unlock(&SOUNDSYS.LockStream);
        Sound_ReleaseStreamPieces(s);
    }
    for (int i = 0; i < SOUND_MAX_BUFFERS; i++)
        if (s->Buffer[i].Valid) SoundBuf_Release(&s->Buffer[i]);
    if (s->DataRefCount) {
        if (--*s->DataRefCount == 0) {
            if (s->Data) Memory_Free(s->Data);
            Memory_Free(s->DataRefCount);
        }
        s->Data = nullptr;
        s->DataRefCount = nullptr;
    }
    return 0;
}

int KeepSound(HANDLE_HEADER *header) {
    return ((SOUND_HANDLE_DATA *)header)->KeepOnDeleteAll;
}
int KeepPlayers(HANDLE_HEADER *header) {
    return ((SOFTSOUND_HANDLE_DATA *)header)->IsPlayer;
}
int KeepStorages(HANDLE_HEADER *header) {
    return !((SOFTSOUND_HANDLE_DATA *)header)->IsPlayer;
}

// Handle_DeleteAll spares the handles its predicate returns non-zero for. Sounds marked
// KeepOnDeleteAll survive. The soft sounds go in two passes, the first sparing players and the
// second sparing the rest.
void DeleteAllSoundHandles() {
    Handle_DeleteAll(DR_HANDLE_TYPE_SOUND, KeepSound);
    SOUNDSYS.MusicHandle = -1;
    Handle_DeleteAll(DR_HANDLE_TYPE_SOFTSOUND, KeepPlayers);
    Handle_DeleteAll(DR_HANDLE_TYPE_SOFTSOUND, KeepStorages);
}

// Resets the listener (facing +Z, side +X, with these cone angles and volumes) and the default
// load settings. Pitch and time-stretch rates are 1, Vorbis output is 2 bytes per sample, and 3D
// creation is off.
void SetListenerAndSettings() {
    SOUND_LISTENER &l = SOUNDSYS.Listener;
    std::memset(&l, 0, sizeof(l));
    l.Front[2] = 1.0f;
    l.InnerAngle = 2.6179941f;
    l.OuterAngle = 5.7595868f;
    l.InnerVolume = 1.0f;
    l.OuterVolume = 0.75f;
    l.Side[0] = 1.0f;
    SOUND_LOAD_SETTINGS &s = SOUNDSYS.LoadSettings;
    std::memset(&s, 0, sizeof(s));
    s.DataType = 0;
    s.PitchRate = 1.0f;
    s.TimeStretchRate = 1.0f;
    s.VorbisBytesPerSample = 2;
    SOUNDSYS.Create3DFlag = 0;
}

} // namespace

// Starts the module once: the handle types, locks and lists first, then the device, the defaults
// and the flag, and the device thread last. A second call returns -1. An output rate of 0 becomes
// 44100.
int Sound_Initialize(void) {
    if (SOUNDSYS.InitializeFlag) return -1;
    if (SOUNDSYS.OutputSampleRate == 0) SOUNDSYS.OutputSampleRate = 44100;
    Handle_InitializeType(DR_HANDLE_TYPE_SOUND, sizeof(SOUND_HANDLE_DATA), SOUND_MAX_HANDLES,
                          Sound_OnHandleInit, Sound_OnHandleDelete, u"Sound");
    Handle_InitializeType(DR_HANDLE_TYPE_SOFTSOUND, sizeof(SOFTSOUND_HANDLE_DATA), SOFTSOUND_MAX_HANDLES,
                          nullptr, SoftSound_OnHandleDelete, u"SoftSound");
    Handle_InitializeType(DR_HANDLE_TYPE_MUSIC, sizeof(MUSIC_HANDLE_DATA), MUSIC_MAX_HANDLES,
                          Music_OnHandleInit, Music_OnHandleDelete, u"Music");
    CriticalSection_Initialize(&SOUNDSYS.Lock3D);
    CriticalSection_Initialize(&SOUNDSYS.LockPlayCheck);
    CriticalSection_Initialize(&SOUNDSYS.LockStream);
    HandleList_Initialize(&SOUNDSYS.List3DFirst, &SOUNDSYS.List3DLast);
    HandleList_Initialize(&SOUNDSYS.StreamListFirst, &SOUNDSYS.StreamListLast);
    HandleList_Initialize(&SOUNDSYS.PlayerListFirst, &SOUNDSYS.PlayerListLast);
    HandleList_Initialize(&SOUNDSYS.DeleteWhenFinishedFirst, &SOUNDSYS.DeleteWhenFinishedLast);
    HandleList_Initialize(&SOUNDSYS.PlayCheckFirst, &SOUNDSYS.PlayCheckLast);
    if (SoundDevice_Initialize() != 0) return -1;
    SetListenerAndSettings();
    // The flag is set before DeleteAllSoundHandles runs.
    SOUNDSYS.InitializeFlag = 1;
    DeleteAllSoundHandles();
    if (SoundDevice_StartThread() != 0) return -1;
    return 0;
}

int Sound_Terminate(void) {
    if (!SOUNDSYS.InitializeFlag) return -1;
    // The device thread is stopped before capture ends and any handle is deleted. A failure to
    // stop leaves the module initialised.
    if (SoundDevice_StopThread() != 0) return -1;
    Sound_EndCapture();
    DeleteAllSoundHandles();
    Handle_DeleteAll(DR_HANDLE_TYPE_MUSIC, nullptr);
    Handle_TerminateType(DR_HANDLE_TYPE_SOUND);
    Handle_TerminateType(DR_HANDLE_TYPE_SOFTSOUND);
    Handle_TerminateType(DR_HANDLE_TYPE_MUSIC);
    CriticalSection_Delete(&SOUNDSYS.Lock3D);
    CriticalSection_Delete(&SOUNDSYS.LockPlayCheck);
    CriticalSection_Delete(&SOUNDSYS.LockStream);
    if (SoundDevice_Terminate() != 0) return -1;
    SOUNDSYS.InitializeFlag = 0;
    return 0;
}

int SetSoundDeviceMode(int mode) {
    // Modes 0 to 2 are accepted. The same mode is a no-op, and while the device is not ready the
    // mode is only stored for the next Sound_Initialize.
    if (mode < 0 || mode > 2) return -1;
    if (mode == SOUNDSYS.DeviceMode) return 0;
    SOUNDSYS.DeviceMode = mode;
    if (!SoundDevice_IsReady()) return 0;
    Sound_Terminate();
    return Sound_Initialize();
}

int Sound_CreateHandle(int is3D, int keep, int ASyncThread) {
    // A 3D handle is also linked into the 3D list under Lock3D.
    int handle = Handle_Create(DR_HANDLE_TYPE_SOUND, ASyncThread, -1);
    if (handle == -1) return -1;
    SOUND_HANDLE_DATA *s = (SOUND_HANDLE_DATA *)Handle_GetHeaderNoLock(handle);
    if (!s) return -1;
    s->Is3D = is3D;
    s->KeepOnDeleteAll = keep;
    if (is3D) {
        CriticalSection_Lock(&SOUNDSYS.Lock3D, __FILE__, __LINE__);
        HandleList_InsertAfter(&SOUNDSYS.List3DFirst, &s->List3D, handle, s);
        CriticalSection_Unlock(&SOUNDSYS.Lock3D);
    }
    return handle;
}

SOUND_HANDLE_DATA *Sound_GetHandleData(int handle) {
    HANDLE_HEADER *header = nullptr;
    // Returns null unless the handle is of the sound type, valid, and not waiting on an
    // asynchronous load.
    if ((handle & DR_HANDLE_TYPEBITS_MASK) != (DR_HANDLE_TYPE_SOUND << DR_HANDLE_TYPE_SHIFT)) return nullptr;
    if (!Handle_CheckValid(handle, &header) || !header || header->ASyncLoadCount != 0) return nullptr;
    return (SOUND_HANDLE_DATA *)header;
}

int DeleteAnyHandle(int handle) {
    return Handle_Delete(handle);
}

// Copies the current default settings, always with KeepOnDeleteAll cleared and Is3D taken from
// Create3DFlag.
int Sound_InitLoadSettingsFromCurrent(SOUND_LOAD_SETTINGS *settings) {
    *settings = SOUNDSYS.LoadSettings;
    settings->KeepOnDeleteAll = 0;
    settings->Is3D = SOUNDSYS.Create3DFlag;
    return 0;
}
