// Playing, stopping, volume and queries of Sound handles; pausing every
// sound while the window is inactive; the play-check and
// delete-when-finished passes.
#include "system/system_startup.h"
#include "window/window.h"
#include "sound/sound_internal.h"

#include "DeRav.h"

#include <cmath>

// Maps a 0..255 level to hundredths of a decibel on a log curve. Level 128 gives log10(128/255) ×
// 50 × 100 ≈ -1496, or -299 with the alternative factor 10. Level 255 gives 0. A level of 0 or
// less, or any result below -10000, gives -10000.
int Sound_LevelToVolume(int level) {
    if (level <= 0) return -10000;
    double factor = SOUNDSYS.AltVolumeCurve ? 10.0 : 50.0;
    double v = std::log10(level / 255.0) * factor * 100.0;
    int volume = (int)v;
    return volume < -10000 ? -10000 : volume;
}

// Advances round-robin to the next buffer and sets it up for play. The position is read from the
// previously played buffer first, so a play not from the top continues where that buffer was. For
// example, with 3 buffers and LastPlayedBuffer 2 the next buffer is 0. Returns 1 when that buffer
// already plays and fromTop is 0, and -1 when it is not valid.
int Sound_PrepareNextBuffer(SOUND_HANDLE_DATA *s, int fromTop) {
    DWORD position = 0;
    SoundBuf_GetPosition(&s->Buffer[s->LastPlayedBuffer], &position, nullptr);
    int index = s->LastPlayedBuffer + 1;
    if (index >= s->BufferNum) index = 0;
    s->LastPlayedBuffer = index;
    SOUNDBUFFER *b = &s->Buffer[index];
    if (!b->Valid) return -1;
    if (SoundBuf_IsPlaying(b) == 1) {
        if (!fromTop) return 1;
        SoundBuf_Stop(b, 0);
    }
    SoundBuf_SetPosition(b, fromTop ? 0 : position);
    // Each pending Next value overrides the stored one for this play only and is then cleared; the
    // stored value stays for later plays.
    for (int ch = 0; ch < SOUND_MAX_CHANNELS; ch++) {
        int v = s->Volume[ch];
        if (s->NextVolumeFlag[ch]) {
            v = s->NextVolume[ch];
            s->NextVolumeFlag[ch] = 0;
        }
        b->Volume[ch] = v;
    }
    int pan = s->Pan;
    if (s->NextPanFlag) {
        pan = s->NextPan;
        s->NextPanFlag = 0;
    }
    SoundBuf_SetPan(b, pan);
    int frequency = s->Frequency;
    if (s->NextFrequencyFlag) {
        frequency = s->NextFrequency;
        s->NextFrequencyFlag = 0;
    }
    // Scaling comes after the Next override: 44100 with a scale of 0.5 plays at 22050. A negative
    // result is set as 0.
    if (s->FrequencyScaleFlag) frequency = (int)(frequency * s->FrequencyScale);
    SoundBuf_SetFrequency(b, frequency < 0 ? 0 : (DWORD)frequency);
    // The 3D settings are applied together and Changed3D is cleared, since the buffer now matches
    // them.
    if (s->Is3D) {
        SoundBuf_Set3DPosition(b, s->NextPositionFlag ? s->NextPosition : s->Position3D);
        SoundBuf_Set3DRadius(b, s->NextRadiusFlag ? s->NextRadius : s->Radius3D);
        SoundBuf_Set3DVelocity(b, s->NextVelocityFlag ? s->NextVelocity : s->Velocity3D);
        s->NextPositionFlag = s->NextRadiusFlag = s->NextVelocityFlag = 0;
        SoundBufferPlatform_Apply3D(b);
        b->Changed3D = 0;
    }
    return 0;
}

// Streamed handles (Kind 1) go to Sound_PlayStream; others play their next buffer, looping only
// for play type 3.
int PlaySoundHandle(int handle, int playType, int fromTop) {
    if (!SoundDevice_IsReady()) return -1;
    Window_WaitUntilActive();
    SOUND_HANDLE_DATA *s = Sound_GetHandleData(handle);
    if (!s || s->BufferNum < 1) return -1;
    if (s->Kind == 1) return Sound_PlayStream(handle, playType, fromTop);
    int r = Sound_PrepareNextBuffer(s, fromTop);
    // A result of 1 means the buffer already plays, so the call succeeds without restarting it.
    if (r == 1) return 0;
    if (r != 0) return -1;
    if (SoundBuf_Play(&s->Buffer[s->LastPlayedBuffer], playType == 3) != 0) return -1;
    // 3D sounds join the play-check list only once, guarded by InPlayCheckList and done under the
    // list's lock.
    if (s->Is3D && !s->InPlayCheckList) {
        CriticalSection_Lock(&SOUNDSYS.LockPlayCheck, __FILE__, __LINE__);
        s->InPlayCheckList = 1;
        HandleList_InsertAfter(&SOUNDSYS.PlayCheckFirst, &s->PlayCheckList, handle, s);
        CriticalSection_Unlock(&SOUNDSYS.LockPlayCheck);
    }
    // Play type 0 blocks, sleeping 1 ms per turn, until the sound ends or System_ProcessMessages
    // returns non-zero.
    if (playType == 0) {
        while (IsSoundHandlePlaying(handle) == 1 && System_ProcessMessages() == 0)
            Thread_Sleep(1);
    }
    return 0;
}

int StopSoundHandle(int handle) {
    if (!SoundDevice_IsReady()) return -1;
    SOUND_HANDLE_DATA *s = Sound_GetHandleData(handle);
    if (!s) return -1;
    if (s->Kind == 1) return Sound_StopStream(handle);
    // The pause records are cleared so a later resume does not start the buffer again. A query
    // error ends the loop and leaves later buffers untouched.
    for (int i = 0; i < s->BufferNum; i++) {
        s->PausedBySystem[i] = 0;
        s->WasPlaying[i] = 0;
        int playing = SoundBuf_IsPlaying(&s->Buffer[i]);
        if (playing == -1) return -1;
        if (playing == 1) SoundBuf_Stop(&s->Buffer[i], 1);
    }
    return 0;
}

// Sets every channel of every buffer and also stores the value, so buffers prepared by later plays
// get it too.
int SetSoundHandleVolume(int level, int handle) {
    if (!SoundDevice_IsReady()) return -1;
    SOUND_HANDLE_DATA *s = Sound_GetHandleData(handle);
    if (!s) return -1;
    int volume = Sound_LevelToVolume(level);
    for (int i = 0; i < s->BufferNum; i++)
        for (int ch = 0; ch < SOUND_MAX_CHANNELS; ch++)
            SoundBuf_SetChannelVolume(&s->Buffer[i], ch, volume);
    for (int ch = 0; ch < SOUND_MAX_CHANNELS; ch++)
        s->Volume[ch] = volume;
    return 0;
}

int IsSoundHandlePlaying(int handle) {
    if (!SoundDevice_IsReady()) return -1;
    SOUND_HANDLE_DATA *s = Sound_GetHandleData(handle);
    if (!s) return -1;
    if (s->Kind == 1) return Sound_IsStreamPlaying(handle);
    for (int i = 0; i < s->BufferNum; i++) {
        // A buffer paused by Sound_PauseResumeAll counts as playing if it was playing when paused.
        // That way a sound halted for an inactive window is not taken as finished, for example by
        // Sound_DeletePlayFinishedSounds.
        if (s->PausedBySystem[i]) {
            if (s->WasPlaying[i]) return 1;
            continue;
        }
        if (SoundBuf_IsPlaying(&s->Buffer[i]) == 1) return 1;
    }
    return 0;
}

int GetSoundHandlePosition(int handle) {
    if (!SoundDevice_IsReady()) return -1;
    SOUND_HANDLE_DATA *s = Sound_GetHandleData(handle);
    if (!s || s->Kind == 1 || s->BufferNum < 1) return -1;
    // Frames are bytes divided by the block size, so 8820 bytes at an nBlockAlign of 4 give 2205.
    SOUNDBUFFER *b = &s->Buffer[s->LastPlayedBuffer];
    DWORD play = 0;
    if (!b->Format.nBlockAlign || SoundBuf_GetPosition(b, &play, nullptr) != 0) return -1;
    return (int)(play / b->Format.nBlockAlign);
}

int EndSoundHandleLoop(int handle) {
    if (!SoundDevice_IsReady()) return -1;
    SOUND_HANDLE_DATA *s = Sound_GetHandleData(handle);
    if (!s || s->Kind == 1) return -1;
    // Starting a playing buffer again without the loop flag keeps its
    // position and lets it stop at its end.
    for (int i = 0; i < s->BufferNum; i++)
        if (SoundBuf_IsPlaying(&s->Buffer[i]) == 1 && s->Buffer[i].Loop &&
            SoundBuf_Play(&s->Buffer[i], 0) != 0)
            return -1;
    return 0;
}

int GetSoundHandleFrequency(int handle) {
    if (!SoundDevice_IsReady()) return -1;
    SOUND_HANDLE_DATA *s = Sound_GetHandleData(handle);
    if (!s || s->BufferNum < 1) return -1;
    DWORD frequency = 0;
    SOUNDBUFFER *b = &s->Buffer[s->LastPlayedBuffer];
    // A stream plays from its owner's first buffer, the owner being the handle it shares the
    // stream with or itself. Returns -1 while another handle uses that stream or the owner is
    // gone. The lock covers both the owner lookup and the user check.
    if (s->Kind == 1) {
        HANDLE_TYPE_RECORD *record = &HandleManageArray[DR_HANDLE_TYPE_SOUND];
        CriticalSection_Lock(&record->CriticalSection, __FILE__, __LINE__);
        SOUND_HANDLE_DATA *owner = s->StreamShareHandle != -1 ? Sound_GetHandleData(s->StreamShareHandle) : s;
        bool inUse = !owner || (owner->StreamCurrentUser != -1 && owner->StreamCurrentUser != handle);
        CriticalSection_Unlock(&record->CriticalSection);
        if (inUse) return -1;
        b = &owner->Buffer[0];
    }
    if (SoundBuf_GetFrequency(b, &frequency) != 0) return -1;
    return (int)frequency;
}

int GetSoundHandleLengthFrames(int handle) {
    if (!SoundDevice_IsReady()) return -1;
    SOUND_HANDLE_DATA *s = Sound_GetHandleData(handle);
    if (!s || s->Format.nBlockAlign == 0) return -1;
    // Streams report their stored total; other sounds divide the data size by the block size.
    if (s->Kind == 1) return s->StreamTotalFrames;
    return s->DataSize / s->Format.nBlockAlign;
}

int GetSoundHandleLengthMs(int handle) {
    int frames = GetSoundHandleLengthFrames(handle);
    if (frames < 0) return -1;
    SOUND_HANDLE_DATA *s = Sound_GetHandleData(handle);
    if (s->Format.nSamplesPerSec == 0) return -1;
    // Computed in 64 bits so frames × 1000 cannot overflow: 88200 frames at 44100 Hz give 2000 ms.
    int64_t ms = (int64_t)frames * 1000 / s->Format.nSamplesPerSec;
    return (int)(uint32_t)ms;
}

// With pause set, stops every playing buffer of every Sound handle and notes which were playing.
// With pause clear, plays those buffers again with their loop setting. The handle list is walked
// under its lock, up to the node whose Next is null.
int Sound_PauseResumeAll(int pause) {
    if (!SOUNDSYS.InitializeFlag || !SoundDevice_IsReady()) return -1;
    HANDLE_TYPE_RECORD *record = &HandleManageArray[DR_HANDLE_TYPE_SOUND];
    CriticalSection_Lock(&record->CriticalSection, __FILE__, __LINE__);
    for (HANDLE_LIST_NODE *node = record->ListFirst.Next; node && node->Next; node = node->Next) {
        SOUND_HANDLE_DATA *s = (SOUND_HANDLE_DATA *)node->Data;
        // Every one of the SOUND_MAX_BUFFERS slots is visited; a slot that is not valid just loses
        // any pause record.
        for (int i = 0; i < SOUND_MAX_BUFFERS; i++) {
            SOUNDBUFFER *b = &s->Buffer[i];
            if (!b->Valid || !SoundBufferPlatform_IsValid(b)) {
                s->PausedBySystem[i] = 0;
                continue;
            }
            if (pause) {
                // A second pause skips buffers already paused, so their WasPlaying is not
                // overwritten with the 0 of a stopped buffer.
                if (s->PausedBySystem[i]) continue;
                int playing = SoundBuf_IsPlaying(b);
                if (playing == -1) {
                    s->PausedBySystem[i] = 0;
                    continue;
                }
                s->PausedBySystem[i] = 1;
                s->WasPlaying[i] = playing;
                if (playing) SoundBuf_Stop(b, 1);
            } else {
                if (s->PausedBySystem[i] && s->WasPlaying[i]) SoundBuf_Play(b, b->Loop);
                s->PausedBySystem[i] = 0;
            }
        }
    }
    CriticalSection_Unlock(&record->CriticalSection);
    return 0;
}

// Removes from the play-check list each handle with no buffer that
// SoundBufferPlatform_CheckReverbStop still reports as 0; with no device, every handle is removed.
// After each removal the walk starts over rather than continuing from the unlinked node.
int Sound_ProcessPlayCheckList(void) {
    if (!SOUNDSYS.InitializeFlag) return -1;
    CriticalSection_Lock(&SOUNDSYS.LockPlayCheck, __FILE__, __LINE__);
    for (bool removed = true; removed;) {
        removed = false;
        for (HANDLE_LIST_NODE *node = SOUNDSYS.PlayCheckFirst.Next; node && node->Next; node = node->Next) {
            SOUND_HANDLE_DATA *s = (SOUND_HANDLE_DATA *)node->Data;
            bool watch = false;
            for (int i = 0; i < s->BufferNum && !SOUNDSYS.NoDevice; i++)
                if (s->Buffer[i].Valid && SoundBufferPlatform_CheckReverbStop(&s->Buffer[i]) == 0)
                    watch = true;
            if (!watch) {
                s->InPlayCheckList = 0;
                HandleList_Unlink(&s->PlayCheckList);
                removed = true;
                break;
            }
        }
    }
    CriticalSection_Unlock(&SOUNDSYS.LockPlayCheck);
    return 0;
}

// Deletes every listed handle that has stopped playing. The walk starts again after each deletion
// rather than continuing from a node the deletion may have unlinked. Entries whose handles are no
// longer valid are skipped.
int Sound_DeletePlayFinishedSounds(void) {
    if (!SOUNDSYS.InitializeFlag) return -1;
    for (bool deleted = true; deleted;) {
        deleted = false;
        for (HANDLE_LIST_NODE *node = SOUNDSYS.DeleteWhenFinishedFirst.Next; node && node->Next;
             node = node->Next) {
            if (!Sound_GetHandleData(node->Handle)) continue;
            if (IsSoundHandlePlaying(node->Handle) != 1) {
                Handle_Delete(node->Handle);
                deleted = true;
                break;
            }
        }
    }
    return 0;
}

int SetSoundHandlePan(int pan, int handle) {
    if (!SoundDevice_IsReady()) return -1;
    SOUND_HANDLE_DATA *s = Sound_GetHandleData(handle);
    if (!s) return -1;
    // Clamped to -10000..10000 and stored for later plays, which use it unless a NextPan is
    // pending.
    pan = pan < -10000 ? -10000 : pan > 10000 ? 10000 : pan;
    for (int i = 0; i < s->BufferNum; i++)
        SoundBuf_SetPan(&s->Buffer[i], pan);
    s->Pan = pan;
    return 0;
}
