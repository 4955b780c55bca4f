// Music: MIDI music in Music handles, played as DirectMusic segments on the
// device's performance (device modes 1 and 2) or through the MCI sequencer
// from a temporary file (device mode 0), and the current music, which is a
// Music handle or, for wave files, a Sound handle.
#include "core/log.h"
#include "core/memory.h"
#include "core/winapi.h"
#include "system/system_startup.h"
#include "window/window.h"
#include "sound/sound_internal.h"

#include "win/fileapi.h"
#include "win/mmsystem.h"

#include "DeRav.h"

#include <cstring>

// Shared sequencer state for device mode 0: the temporary file's name and whether it exists, the
// open MCI device, whether the sequencer plays, and whether its end should restart it. One record
// serves every Music handle, so mode 0 plays one MIDI at a time.
MUSIC_MIDI_STATE MIDI;

namespace {

// How long after its play request a segment that was never seen playing
// still counts as about to start. A segment that started and ended between
// two refreshes would otherwise count as playing for ever.
constexpr int64_t START_GRACE_TIME = 10000000; // 1 s in 100 ns

// Modes 1 and 2 play through DirectMusic and mode 0 through MCI; any other mode is neither.
bool DirectMusicMode() {
    return SOUNDSYS.DeviceMode == 1 || SOUNDSYS.DeviceMode == 2;
}

// Null outside the DirectMusic modes, so callers need test only this pointer.
IDirectMusicPerformance8 *Performance() {
    return DirectMusicMode() ? SOUNDDEVICE.MusicPerformance : nullptr;
}

// Performance time in 100 ns units, the unit of START_GRACE_TIME; 0 when there is no performance
// or the query fails.
int64_t PerformanceTime() {
    IDirectMusicPerformance8 *performance = Performance();
    REFERENCE_TIME now = 0;
    if (!performance || FAILED(performance->GetTime(&now, nullptr))) return 0;
    return now;
}

// mciSendCommandW is reached through a pointer in WinAPI; when that pointer is null, the non-zero
// result 1 sends every caller down its failure path.
MCIERROR SendMci(MCIDEVICEID device, UINT message, DWORD_PTR flags, DWORD_PTR parameters) {
    typedef MCIERROR(WINAPI * SEND)(MCIDEVICEID, UINT, DWORD_PTR, DWORD_PTR);
    if (!WinAPI.mciSendCommandWFunc) return 1;
    return Sound_ProcAs<SEND>(WinAPI.mciSendCommandWFunc)(device, message, flags, parameters);
}

// Both 0 and -1 stand for no current music.
bool HasCurrentMusic() {
    return SOUNDSYS.MusicHandle != 0 && SOUNDSYS.MusicHandle != -1;
}

// The kind is reset with the handle, so a stale MusicIsSound never sends a later Music handle to
// the Sound calls.
void ClearCurrentMusic() {
    SOUNDSYS.MusicHandle = 0;
    SOUNDSYS.MusicIsSound = 0;
}

// Sets the performance's global master volume, so it acts on all music on that performance and not
// on one segment; in mode 0 the level is only stored.
void ApplyVolume(const MUSIC_HANDLE_DATA *music) {
    IDirectMusicPerformance8 *performance = Performance();
    if (!performance) return;
    LONG volume = Sound_LevelToVolume(music->Volume);
    performance->SetGlobalParam(GUID_PerfMasterVolume, &volume, sizeof(volume));
}

// Stops one handle's music by its own record (the current music's kind does
// not matter here).
int StopMusicRecord(MUSIC_HANDLE_DATA *music) {
    // Cleared before the stop, because in mode 0 the stop goes through Music_OnMciNotify, which
    // would otherwise start a looping play again instead of closing the sequencer.
    MIDI.LoopRequested = 0;
    // The flags are left as they are when the platform stop reports failure.
    if (Music_Platform_Stop(music) != 0) return -1;
    music->PlayFlag = 0;
    music->StartedFlag = 0;
    return 0;
}

// The play flag, brought up to date first.
int RefreshedPlayFlag(MUSIC_HANDLE_DATA *music) {
    // Once the flag is 0 it is not refreshed again; only a new play sets it.
    if (music->PlayFlag) Music_Platform_RefreshPlayState(music);
    // In mode 0 this reads the shared sequencer flag, so every Music handle reports the
    // sequencer's state.
    return Music_Platform_IsPlaying(music);
}

// "MThd" opens a standard MIDI file; the size test keeps memcmp within the image.
bool IsMidiImage(const void *image, int size) {
    return image && size >= 4 && std::memcmp(image, "MThd", 4) == 0;
}

// Mode 0: the sequencer plays files, so the handle's data goes to a
// temporary file that the stop deletes again.
bool WriteTempFile(const MUSIC_HANDLE_DATA *music) {
    // There is only one temporary name, so any earlier file is removed before the name is reused.
    Music_DeleteTempFile();
    DR_WCHAR folder[260];
    // GetTempPathW returns the size it needs when the buffer is too small, so an n of 260 or more
    // means the path did not fit.
    DWORD n = GetTempPathW(260, folder);
    // With a unique value of 0, GetTempFileNameW creates the file, so the flag is set at once and
    // every later failure still lets Music_DeleteTempFile remove it.
    if (n == 0 || n >= 260 || GetTempFileNameW(folder, u"DRM", 0, MIDI.TempFileName) == 0) return false;
    MIDI.TempFileFlag = 1;
    // CREATE_ALWAYS reopens the empty file that GetTempFileNameW made and truncates it.
    HANDLE file = CreateFileW(MIDI.TempFileName, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    BOOL ok = WriteFile(file, music->MidiData, (DWORD)music->MidiDataSize, &written, nullptr);
    CloseHandle(file);
    // A short write counts as failure, and the caller then deletes the file.
    return ok && written == (DWORD)music->MidiDataSize;
}

// Mode 0: asks for the sequencer at the load, since its MIDI output makes
// its instruments ready when the sequencer is first asked for (the stand-in
// reads its sound font then, up to a second), as DirectMusic's download does
// in modes 1 and 2; the first play would wait for them otherwise. The count
// does not matter: a sequencer that cannot play refuses the play.
void ReadySequencer() {
    DWORD count = 0;
    MCI_SYSINFO_PARMSW info{};
    info.lpstrReturn = (LPWSTR)&count;
    info.dwRetSize = sizeof count;
    info.wDeviceType = MCI_DEVTYPE_SEQUENCER;
    // Only the side effect is wanted, so the result is ignored.
    SendMci(MCI_ALL_DEVICE_ID, MCI_SYSINFO, MCI_SYSINFO_QUANTITY, (DWORD_PTR)&info);
}

// Mode 0: opens the sequencer on the handle's data and plays it from the
// top, the end reported to the main window (Music_OnMciNotify).
int PlayThroughMci(MUSIC_HANDLE_DATA *music, int playType) {
    // WriteTempFile may fail after the file exists, hence the delete.
    if (!WriteTempFile(music)) {
        Music_DeleteTempFile();
        return -1;
    }
    MCI_OPEN_PARMSW open{};
    open.lpstrDeviceType = u"sequencer";
    open.lpstrElementName = MIDI.TempFileName;
    // Device ID 0 because no device is open yet; the sequencer is chosen by type and given the
    // file as its element.
    MCIERROR e = SendMci(0, MCI_OPEN, MCI_OPEN_TYPE | MCI_OPEN_ELEMENT, (DWORD_PTR)&open);
    if (e != 0) {
        Log_PrintfUTF16(u"MIDI シーケンサのオープンに失敗しました  エラーコード %d\n", (int)e);
        Music_DeleteTempFile();
        return -1;
    }
    // Stored before the play so that the close on play failure and later stops, loops and position
    // queries reach this device.
    MIDI.MciDeviceId = open.wDeviceID;
    MCI_PLAY_PARMS play{};
    // With MCI_NOTIFY the end of play is posted to the main window; MCI_FROM with dwFrom 0 plays
    // from the top.
    play.dwCallback = (DWORD_PTR)WINDOW.MainWindow;
    play.dwFrom = 0;
    if (SendMci(MIDI.MciDeviceId, MCI_PLAY, MCI_NOTIFY | MCI_FROM, (DWORD_PTR)&play) != 0) {
        SendMci(MIDI.MciDeviceId, MCI_CLOSE, 0, 0);
        Music_DeleteTempFile();
        return -1;
    }
    // Only play type 3 loops, and the loop is Music_OnMciNotify playing again from the top at each
    // end.
    MIDI.LoopRequested = playType == 3 ? 1 : 0;
    MIDI.MciPlayFlag = 1;
    music->PlayFlag = 1;
    music->StartedFlag = 1;
    return 0;
}

// Returns the sequencer's status position; a failed query returns 0 and so reads as the start.
int MciPositionMs() {
    MCI_STATUS_PARMS status{};
    status.dwItem = MCI_STATUS_POSITION;
    if (SendMci(MIDI.MciDeviceId, MCI_STATUS, MCI_STATUS_ITEM, (DWORD_PTR)&status) != 0) return 0;
    return (int)status.dwReturn;
}

} // namespace

// ---------------------------------------------------------------- handles

int Music_OnHandleInit(HANDLE_HEADER *header) {
    ((MUSIC_HANDLE_DATA *)header)->Volume = 255;
    return 0;
}

// Stops and releases by the handle's own record: the current music may be a
// Sound handle, which the deletion of a Music handle must leave alone.
int Music_OnHandleDelete(HANDLE_HEADER *header) {
    MUSIC_HANDLE_DATA *music = (MUSIC_HANDLE_DATA *)header;
    // In mode 0 this tests the shared sequencer flag, so deleting any Music handle while the
    // sequencer plays stops it.
    if (Music_Platform_IsPlaying(music) == 1) StopMusicRecord(music);
    // The segment is released before the data it was loaded from is cleared and freed.
    if (Music_Platform_Release(music) != 0) return -1;
    if (music->MidiData) {
        // The data is zeroed before it goes back to Memory_Free, and the pointer and size are
        // reset so a second deletion frees nothing.
        std::memset(music->MidiData, 0, (size_t)music->MidiDataSize);
        Memory_Free(music->MidiData);
        music->MidiData = nullptr;
        music->MidiDataSize = 0;
    }
    return 0;
}

MUSIC_HANDLE_DATA *Music_GetHandleData(int handle) {
    HANDLE_HEADER *header = nullptr;
    // The type bits must name a Music handle before the lookup, so a Sound handle given here
    // yields null.
    if ((handle & DR_HANDLE_TYPEBITS_MASK) != (DR_HANDLE_TYPE_MUSIC << DR_HANDLE_TYPE_SHIFT)) return nullptr;
    // A handle still loading asynchronously counts as unusable and also yields null.
    if (!Handle_CheckValid(handle, &header) || !header || header->ASyncLoadCount != 0) return nullptr;
    return (MUSIC_HANDLE_DATA *)header;
}

// ---------------------------------------------------------------- platform side

int Music_Platform_IsPlaying(MUSIC_HANDLE_DATA *music) {
    // Mode 0 has one sequencer, so its flag is shared; modes 1 and 2 keep a flag per handle.
    switch (SOUNDSYS.DeviceMode) {
    case 0:
        return MIDI.MciPlayFlag;
    case 1:
    case 2:
        return music->PlayFlag;
    default:
        return -1;
    }
}

// Brings PlayFlag in line with DirectMusic in stages. A segment that has not yet been seen playing
// keeps its flag. A segment seen playing is marked started. From then on the flag of a started
// segment follows IsPlaying. Mode 0 and handles without a segment are left untouched.
int Music_Platform_RefreshPlayState(MUSIC_HANDLE_DATA *music) {
    IDirectMusicPerformance8 *performance = Performance();
    if (!performance || !music->Segment) return 0;
    bool playing = performance->IsPlaying(music->Segment, nullptr) == S_OK;
    // Example: a play requested at performance time 5,000,000 that is never seen playing keeps
    // PlayFlag until the time passes 15,000,000, then drops it, so CheckMusicMem stops waiting.
    if (music->StartedFlag) {
        music->PlayFlag = playing ? 1 : 0;
    } else if (playing) {
        music->StartedFlag = 1;
    } else if (music->PlayFlag && PerformanceTime() - music->PlayStartTime > START_GRACE_TIME) {
        music->PlayFlag = 0;
    }
    return 0;
}

// Runs at each end notification and from the mode 0 stop. With a loop requested it plays the file
// again from the top; otherwise it closes an active sequencer. With neither flag set it does
// nothing.
int Music_OnMciNotify(void) {
    if (MIDI.LoopRequested == 1) {
        MCI_PLAY_PARMS play{};
        play.dwCallback = (DWORD_PTR)WINDOW.MainWindow;
        play.dwFrom = 0;
        // The result is not checked; the sequencer counts as playing again either way.
        SendMci(MIDI.MciDeviceId, MCI_PLAY, MCI_NOTIFY | MCI_FROM, (DWORD_PTR)&play);
        MIDI.MciPlayFlag = 1;
    } else if (MIDI.MciPlayFlag == 1) {
        SendMci(MIDI.MciDeviceId, MCI_CLOSE, 0, 0);
        MIDI.MciPlayFlag = 0;
    }
    return 0;
}

int Music_Platform_Stop(MUSIC_HANDLE_DATA *music) {
    // Coming from StopMusicRecord the loop request is already cleared, so the notify closes the
    // sequencer. Pumping messages five times lets notifications still queued for that play be
    // handled now, while both flags are 0 and Music_OnMciNotify ignores them.
    if (SOUNDSYS.DeviceMode == 0) {
        Music_OnMciNotify();
        for (int i = 0; i < 5; i++)
            System_ProcessMessages();
    } else if (IDirectMusicPerformance8 *performance = Performance()) {
        // Only this handle's segment is stopped.
        if (music->Segment) performance->StopEx(music->Segment, 0, 0);
    }
    // In modes 1 and 2 no temporary file exists, so this does nothing there.
    Music_DeleteTempFile();
    return 0;
}

// Undoes the load in reverse. Unload drops the downloaded instruments, the loader forgets its
// cached object, and Release drops the reference from GetObject. Each step is skipped when its
// object is gone.
int Music_Platform_Release(MUSIC_HANDLE_DATA *music) {
    if (!music->Segment) return 0;
    if (SOUNDDEVICE.MusicPerformance) music->Segment->Unload(SOUNDDEVICE.MusicPerformance);
    if (SOUNDDEVICE.MusicLoader) SOUNDDEVICE.MusicLoader->ReleaseObjectByUnknown(music->Segment);
    music->Segment->Release();
    music->Segment = nullptr;
    return 0;
}

void Music_DeleteTempFile(void) {
    if (MIDI.TempFileFlag != 1) return;
    DeleteFileW(MIDI.TempFileName);
    MIDI.TempFileFlag = 0;
}

// ---------------------------------------------------------------- module side

int Music_IsPlaying(int handle) {
    // While the current music is a Sound handle, its state is returned whatever handle is passed.
    if (!SoundDevice_IsReady()) return -1;
    if (HasCurrentMusic() && SOUNDSYS.MusicIsSound == 1) return IsSoundHandlePlaying(SOUNDSYS.MusicHandle);
    MUSIC_HANDLE_DATA *music = Music_GetHandleData(handle);
    if (!music) return -1;
    return Music_Platform_IsPlaying(music);
}

int Music_Stop(int handle) {
    // The current Sound music is stopped and deleted in place of the handle passed, which is then
    // not used.
    if (HasCurrentMusic() && SOUNDSYS.MusicIsSound == 1) {
        StopSoundHandle(SOUNDSYS.MusicHandle);
        DeleteAnyHandle(SOUNDSYS.MusicHandle);
        ClearCurrentMusic();
        return 0;
    }
    MUSIC_HANDLE_DATA *music = Music_GetHandleData(handle);
    if (!music) return -1;
    return StopMusicRecord(music);
}

// Stops and deletes whatever is current; while the sound system is not initialized, the handle is
// only forgotten and not deleted.
int Music_StopAndDeleteCurrent(void) {
    if (!HasCurrentMusic()) return 0;
    int handle = SOUNDSYS.MusicHandle;
    if (SOUNDSYS.InitializeFlag) {
        if (SOUNDSYS.MusicIsSound == 1)
            StopSoundHandle(handle);
        else
            Music_Stop(handle);
        DeleteAnyHandle(handle);
    }
    ClearCurrentMusic();
    return 0;
}

// Walks the used range of the Music handle table, AreaMin to AreaMax capped at MaxNum, and
// refreshes only handles whose play flag is set; empty slots are skipped.
int Music_RefreshPlayStateAll(void) {
    if (!SOUNDSYS.InitializeFlag) return 0;
    HANDLE_TYPE_RECORD &type = HandleManageArray[DR_HANDLE_TYPE_MUSIC];
    if (!type.InitializeFlag || !type.Handle || type.Num == 0) return 0;
    for (int i = type.AreaMin; i <= type.AreaMax && i < type.MaxNum; i++) {
        MUSIC_HANDLE_DATA *music = (MUSIC_HANDLE_DATA *)type.Handle[i];
        if (!music || !music->PlayFlag) continue;
        if (Music_Platform_RefreshPlayState(music) != 0) return -1;
    }
    return 0;
}

// ---------------------------------------------------------------- public calls

int LoadMusicMemByMemImage(const void *image, int imageSize) {
    if (!SoundDevice_IsReady()) return -1;
    if (!image || imageSize <= 0) return -1;
    // Mode 0 needs the MCI entry point and a MIDI header now, since the sequencer reads the data
    // only when it plays; the DirectMusic modes need both the performance and the loader.
    bool mci = SOUNDSYS.DeviceMode == 0;
    if (mci) {
        // The sequencer reads the file when it plays; a file that is not
        // MIDI at all is refused now.
        if (!WinAPI.mciSendCommandWFunc) {
            Log_WriteUTF16(u"MIDI の再生に必要な MCI がありません\n");
            return -1;
        }
        if (!IsMidiImage(image, imageSize)) {
            Log_WriteUTF16(u"MIDI データではありません\n");
            return -1;
        }
    } else if (!DirectMusicMode() || !SOUNDDEVICE.MusicPerformance || !SOUNDDEVICE.MusicLoader) {
        Log_WriteUTF16(u"MIDI の再生には DirectMusic が必要です\n");
        return -1;
    }
    int handle = Handle_Create(DR_HANDLE_TYPE_MUSIC, 0, -1);
    if (handle == -1) return -1;
    MUSIC_HANDLE_DATA *music = Music_GetHandleData(handle);
    if (!music) return -1;
    // The handle owns a copy, so the caller may free its image on return, as LoadMusicMem does;
    // Music_OnHandleDelete frees the copy.
    music->MidiData = Memory_Alloc((size_t)imageSize, __FILE__, __LINE__);
    if (!music->MidiData) {
        // MidiData is still null here, so the deletion has nothing to free.
        Handle_Delete(handle);
        return -1;
    }
    std::memcpy(music->MidiData, image, (size_t)imageSize);
    music->MidiDataSize = imageSize;
    if (mci) {
        // In mode 0 the data stays as it is until PlayThroughMci writes it out.
        ReadySequencer();
        return handle;
    }

    // Describes a segment read from the handle's copy in memory rather than from a file.
    DMUS_OBJECTDESC desc{};
    desc.dwSize = sizeof(desc);
    desc.dwValidData = DMUS_OBJ_CLASS | DMUS_OBJ_MEMORY;
    desc.guidClass = CLSID_DirectMusicSegment;
    desc.pbMemData = (const BYTE *)music->MidiData;
    desc.llMemLength = imageSize;
    IDirectMusicSegment8 *segment = nullptr;
    HRESULT hr = SOUNDDEVICE.MusicLoader->GetObject(&desc, IID_IDirectMusicSegment8, (void **)&segment);
    if (FAILED(hr) || !segment) {
        Log_PrintfUTF16(u"MIDI データの解析に失敗しました  エラーコード %x\n", (unsigned)hr);
        // The deletion also frees the copy through Music_OnHandleDelete.
        Handle_Delete(handle);
        return -1;
    }
    // Stored before the download so that the deletion after a failed download releases the segment
    // too.
    music->Segment = segment;
    // Downloading the instruments now keeps that wait out of the first play.
    hr = segment->Download(SOUNDDEVICE.MusicPerformance);
    if (FAILED(hr)) {
        Log_PrintfUTF16(u"MIDI の音色データの準備に失敗しました  エラーコード %x\n", (unsigned)hr);
        Handle_Delete(handle);
        return -1;
    }
    return handle;
}

// The file image is freed whether or not the load succeeded, since the handle keeps its own copy.
int LoadMusicMem(const DR_WCHAR *path) {
    if (!SoundDevice_IsReady() || !path) return -1;
    void *image = nullptr;
    int size = 0;
    if (Sound_ReadWholeFile(path, &image, &size) != 0) return -1;
    int handle = LoadMusicMemByMemImage(image, size);
    if (handle == -1) Log_PrintfUTF16(u"MIDI File Load Error : %s\n", path);
    Memory_Free(image);
    return handle;
}

int PlayMusicMem(int handle, int playType) {
    if (!SoundDevice_IsReady()) return -1;
    MUSIC_HANDLE_DATA *music = Music_GetHandleData(handle);
    if (!music) return -1;
    if (SOUNDSYS.DeviceMode == 0) {
        // One sequencer: whatever it plays stops first.
        if (MIDI.MciPlayFlag) StopMusicRecord(music);
        if (PlayThroughMci(music, playType) != 0) return -1;
        // Play type 0 blocks until the music ends or System_ProcessMessages returns non-zero.
        if (playType == 0)
            while (CheckMusicMem(handle) == 1 && System_ProcessMessages() == 0) {
            }
        return 0;
    }
    if (!music->Segment) return -1;
    IDirectMusicPerformance8 *performance = Performance();
    if (!performance) return -1;
    // A play on a playing handle restarts it from the top.
    if (music->PlayFlag) StopMusicRecord(music);
    // Play type 3 repeats without end; any other type plays once.
    music->Segment->SetRepeats(playType == 3 ? DMUS_SEG_REPEAT_INFINITE : 0);
    ApplyVolume(music);
    // Taken before the play request, because both the start grace and GetMusicMemPosition count
    // from it.
    music->PlayStartTime = PerformanceTime();
    if (FAILED(performance->PlaySegmentEx(music->Segment, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr)))
        return -1;
    music->PlayFlag = 1;
    // StartedFlag stays 0 until Music_Platform_RefreshPlayState sees the segment playing.
    music->StartedFlag = 0;
    if (playType == 0)
        while (CheckMusicMem(handle) == 1 && System_ProcessMessages() == 0) {
        }
    return 0;
}

int StopMusicMem(int handle) {
    if (!SoundDevice_IsReady()) return -1;
    MUSIC_HANDLE_DATA *music = Music_GetHandleData(handle);
    if (!music) return -1;
    return StopMusicRecord(music);
}

// Returns 1 while playing, 0 when not, and -1 for an invalid handle or device.
int CheckMusicMem(int handle) {
    if (!SoundDevice_IsReady()) return -1;
    MUSIC_HANDLE_DATA *music = Music_GetHandleData(handle);
    if (!music) return -1;
    return RefreshedPlayFlag(music);
}

int SetVolumeMusicMem(int level, int handle) {
    if (!SoundDevice_IsReady()) return -1;
    MUSIC_HANDLE_DATA *music = Music_GetHandleData(handle);
    if (!music) return -1;
    // Clamped to 0..255, so 300 becomes 255 and -5 becomes 0.
    music->Volume = level < 0 ? 0 : level > 255 ? 255 : level;
    // While the music is stopped the level is only stored, and PlayMusicMem applies it at the next
    // play.
    if (music->PlayFlag) ApplyVolume(music);
    return 0;
}

int GetMusicMemPosition(int handle) {
    if (!SoundDevice_IsReady()) return -1;
    MUSIC_HANDLE_DATA *music = Music_GetHandleData(handle);
    if (!music) return -1;
    // Returns 0 whenever the handle is not playing.
    if (RefreshedPlayFlag(music) != 1) return 0;
    if (SOUNDSYS.DeviceMode == 0) return MciPositionMs();
    int64_t elapsed = PerformanceTime() - music->PlayStartTime;
    // Performance time counts in 100 ns units, so dividing by 10000 gives milliseconds: 25,000,000
    // elapsed returns 2500. It runs from the play request, so repeats keep adding to it.
    return elapsed <= 0 ? 0 : (int)(elapsed / 10000);
}

// Replaces the current music: data with a MIDI header becomes a Music handle, and any other data
// becomes a Sound handle.
int PlayMusicByMemImage(const void *image, int imageSize, int playType) {
    if (!SoundDevice_IsReady()) return -1;
    Music_StopAndDeleteCurrent();
    if (IsMidiImage(image, imageSize)) {
        int handle = LoadMusicMemByMemImage(image, imageSize);
        if (handle == -1) return -1;
        SOUNDSYS.MusicHandle = handle;
        SOUNDSYS.MusicIsSound = 0;
        if (PlayMusicMem(handle, playType) == 0) return 0;
    } else {
        int handle = LoadSoundMemByMemImage(image, imageSize, 1);
        if (handle == -1) return -1;
        SOUNDSYS.MusicHandle = handle;
        SOUNDSYS.MusicIsSound = 1;
        if (PlaySoundHandle(handle, playType, 1) == 0) return 0;
    }
    // A failed play stops and deletes the handle just made current.
    Music_StopAndDeleteCurrent();
    return -1;
}

int PlayMusic(const DR_WCHAR *path, int playType) {
    if (!SoundDevice_IsReady() || !path) return -1;
    void *image = nullptr;
    int size = 0;
    if (Sound_ReadWholeFile(path, &image, &size) != 0) return -1;
    int result = PlayMusicByMemImage(image, size, playType);
    if (result == -1) Log_PrintfUTF16(u"Music File Play Error : %s\n", path);
    Memory_Free(image);
    return result;
}

int StopMusic(void) {
    if (!SoundDevice_IsReady()) return -1;
    return Music_StopAndDeleteCurrent();
}

// Any error reads as 0, so once the device is ready this returns only 1 or 0.
int CheckMusic(void) {
    if (!SoundDevice_IsReady()) return -1;
    if (!HasCurrentMusic()) return 0;
    if (SOUNDSYS.MusicIsSound == 1) return IsSoundHandlePlaying(SOUNDSYS.MusicHandle) == 1 ? 1 : 0;
    return CheckMusicMem(SOUNDSYS.MusicHandle) == 1 ? 1 : 0;
}

int SetVolumeMusic(int level) {
    if (!SoundDevice_IsReady()) return -1;
    // With no current music there is nothing to set, and -1 is returned.
    if (!HasCurrentMusic()) return -1;
    if (SOUNDSYS.MusicIsSound == 1) return SetSoundHandleVolume(level, SOUNDSYS.MusicHandle);
    return SetVolumeMusicMem(level, SOUNDSYS.MusicHandle);
}
