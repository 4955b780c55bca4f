// Loading sounds: a file or a file image in memory is decoded whole into PCM
// and copied into each of the handle's buffers.
#include "core/async_load.h"
#include "core/log.h"
#include "core/memory.h"
#include "file/fileaccess.h"
#include "sound/soft_sound.h"
#include "sound/sound_internal.h"

#include "DeRav.h"

#include <cstring>

// Reads the whole file at the path into a new Memory_Alloc block and returns 0, or -1 after
// logging. The length is found by seeking with origin 2, telling, then seeking back with origin 0.
// Lengths above 0x7FFFFFF0 are refused so that length + 1 still fits the int size. *size is what
// File_Read actually returned, which can be less than the length. The caller frees *data.
int Sound_ReadWholeFile(const DR_WCHAR *path, void **data, int *size) {
    DR_FILE_HANDLE file = File_Open(path, 0, 1, 0);
    if (file == 0 || file == (DR_FILE_HANDLE)-1) {
        Log_PrintfUTF16(u"File Open Error : %s", path);
        return -1;
    }
    File_Seek(file, 0, 2);
    int64_t length = File_Tell(file);
    File_Seek(file, 0, 0);
    if (length < 0 || length > 0x7FFFFFF0) {
        File_Close(file);
        Log_PrintfUTF16(u"File Load : Memory Alloc Error : %s", path);
        return -1;
    }
    void *block = Memory_Alloc((size_t)length + 1, __FILE__, __LINE__);
    if (!block) {
        Log_PrintfUTF16(u"File Load : Memory Alloc Error : %s", path);
        File_Close(file);
        return -1;
    }
    size_t got = File_Read(block, 1, (size_t)length, file);
    File_Close(file);
    *data = block;
    *size = (int)got;
    return 0;
}

// Makes the playback buffers of a sound handle and records them in the handle. With streamFlag set
// it makes one streaming buffer and links the handle into the stream list. Otherwise it makes
// Buffer[0], by copying sourceHandle's first buffer when that handle is usable, or from the format
// and size. It then adds up to bufferNum - 1 duplicates of Buffer[0]. The last parameter is
// unused.
int Sound_CreateBuffers(const WAVEFORMATEX *format, int size, int streamFlag, int bufferNum, int handle,
                        int sourceHandle, int) {
    SOUND_HANDLE_DATA *s = (SOUND_HANDLE_DATA *)Handle_GetHeaderNoLock(handle);
    if (!s) return -1;
    if (streamFlag) {
        int align = format->nBlockAlign ? format->nBlockAlign : 1;
        // About one second of audio, kept to the low 24 bits and rounded up to whole frames. For
        // example, 1000 bytes/s with a block align of 3 gives 1002, and 176400 with align 4 stays
        // 176400.
        int bytes = (int)(format->nAvgBytesPerSec & 0xFFFFFF);
        bytes = (bytes + align - 1) / align * align;
        if (SoundBuf_Create(&s->Buffer[0], bytes, format, nullptr, s->Is3D) != 0) {
            Log_WriteUTF16(u"ストリーム風サウンドバッファの作成に失敗しました\n");
            return -1;
        }
        s->BufferNum = 1;
        s->Kind = 1;
        s->StreamBufferSize = bytes;
        // The stream list is shared with other code under LockStream, so the insert happens under
        // that lock.
        CriticalSection_Lock(&SOUNDSYS.LockStream, __FILE__, __LINE__);
        HandleList_InsertAfter(&SOUNDSYS.StreamListFirst, &s->StreamList, handle, s);
        CriticalSection_Unlock(&SOUNDSYS.LockStream);
        return 0;
    }
    SOUND_HANDLE_DATA *source = sourceHandle != -1 ? Sound_GetHandleData(sourceHandle) : nullptr;
    int made = 0;
    if (source && source->Buffer[0].Valid) {
        // Duplicating the source buffer is tried first. Only when that fails is a fresh buffer of
        // the source's size and format made, and the load fails only if both fail.
        if (SoundBuf_Duplicate(&s->Buffer[0], &source->Buffer[0], s->Is3D) != 0 &&
            SoundBuf_Create(&s->Buffer[0], source->Buffer[0].SampleNum * source->Buffer[0].Format.nBlockAlign,
                            &source->Buffer[0].Format, nullptr, s->Is3D) != 0) {
            Log_WriteUTF16(u"DirectSoundBuffer の作成に失敗しました\n");
            return -1;
        }
    } else if (SoundBuf_Create(&s->Buffer[0], size, format, nullptr, s->Is3D) != 0) {
        Log_WriteUTF16(u"DirectSoundBuffer の作成に失敗しました\n");
        return -1;
    }
    made = 1;
    // The first failed duplicate ends the loop without an error. BufferNum then counts only the
    // buffers made, so a call for 4 can succeed with 2.
    for (int i = 1; i < bufferNum; i++) {
        if (SoundBuf_Duplicate(&s->Buffer[i], &s->Buffer[0], s->Is3D) != 0) break;
        made++;
    }
    s->BufferNum = made;
    s->Kind = 0;
    return 0;
}

// The stream fallback of a file image: its first piece, then the first fill.
static int StreamFromImage(SOUND_LOAD_SETTINGS *settings, int handle, const void *image, int imageSize,
                           int shareHandle, int ASyncThread) {
    // A memory image cannot be streamed as type 3, so 3 is passed on as 2; the other types pass
    // through unchanged.
    if (Sound_AddStreamMemImage(settings, image, imageSize, 0, handle,
                                settings->DataType == 3 ? 2 : settings->DataType, shareHandle,
                                ASyncThread) != 0)
        return -1;
    Sound_StartStream(handle, ASyncThread);
    return 0;
}

// Loads a file image in memory into the sound handle. Pitch or time-stretch settings go through a
// soft sound. A non-zero DataType, a long sound, or a failed buffer creation makes it stream from
// the image. Otherwise the image is decoded to PCM, kept in the handle as shared data, and copied
// into every buffer. It returns 0 or -1.
int LoadSoundMemByMemImageBase(const SOUND_LOAD_SETTINGS *settings, int handle, const void *image,
                               int imageSize, int bufferNum, int shareHandle, int ASyncThread) {
    if (!SoundDevice_IsReady()) return -1;
    // Too many buffers is an error here, whereas Sound_LoadFromFileCore lowers the count to the
    // maximum.
    if (bufferNum > SOUND_MAX_BUFFERS) return -1;
    if (bufferNum < 1) bufferNum = 1;
    if (settings->PitchChange || settings->TimeStretch) {
        int soft = SoftSound_LoadWithSettings(settings, nullptr, image, imageSize, 0);
        if (soft == -1) {
            Log_WriteUTF16(u"LoadSoundMemByMemImageBase Error 1");
            return -1;
        }
        int code = Sound_ConvertSoftSoundToSound(handle, settings, soft, bufferNum, ASyncThread);
        // The soft sound is only an intermediate, so it is deleted whether the conversion worked
        // or not.
        SoftSound_Delete(soft);
        if (code != 0) {
            Log_PrintfUTF16(u"LoadSoundMemByMemImageBase Error %d", -code);
            return -1;
        }
        return 0;
    }
    // A local copy is needed because settings is const and the stream fallback below changes
    // DataType.
    SOUND_LOAD_SETTINGS local = *settings;
    if (local.DataType != 0)
        return StreamFromImage(&local, handle, image, imageSize, shareHandle, ASyncThread);
    STREAM_DATA stream;
    if (MemStream_OpenStream(&stream, image, (size_t)imageSize) != 0) return -1;
    WAVEFORMATEX format;
    void *pcm = nullptr;
    int pcmSize = 0;
    const int decoded =
        SoundConvert_DecodeStream(&stream, settings->SkipFlags, settings->VorbisBytesPerSample,
                                  settings->AltVorbis, &format, &pcm, &pcmSize);
    // -1 from the decoder means the conversion failed; any other non-zero value is logged as a
    // memory failure.
    if (decoded == -1) {
        Log_WriteUTF16(u"音声ファイルのＰＣＭへの変換に失敗しました");
        return -1;
    }
    if (decoded != 0) {
        Log_WriteUTF16(u"音声ファイルを格納するメモリ領域の確保に失敗しました");
        return -1;
    }
    // Both fields are divisors in the next lines, so a format with either at zero is refused.
    if (format.nBlockAlign == 0 || format.nAvgBytesPerSec == 0) {
        Memory_Free(pcm);
        Log_WriteUTF16(u"音声ファイルのＰＣＭへの変換に失敗しました");
        return -1;
    }
    // Drops a trailing partial frame, for example 1001 bytes with a block align of 4 become 1000.
    pcmSize -= pcmSize % format.nBlockAlign;
    // A sound without samples loads as an empty sound: its length is 0 and
    // its buffers, which the platform cannot make empty, hold a few frames of
    // silence.
    const int bufferSize = pcmSize > 0 ? pcmSize : 4 * format.nBlockAlign;
    if (pcmSize == 0) {
        Memory_Free(pcm);
        pcm = Memory_Alloc((size_t)bufferSize, __FILE__, __LINE__);
        if (!pcm) {
            Log_WriteUTF16(u"音声ファイルを格納するメモリ領域の確保に失敗しました");
            return -1;
        }
        // 8-bit PCM is unsigned, so its silence is 0x80; wider samples are silent at 0.
        std::memset(pcm, format.wBitsPerSample == 8 ? 0x80 : 0, (size_t)bufferSize);
    }
    // The length in whole seconds comes from integer division, e.g. 1764000 bytes at 176400
    // bytes/s is 10. Above the threshold, or when the buffers cannot be made, the decoded PCM is
    // dropped and the sound streams from the image as type 2.
    if (pcmSize / (int)format.nAvgBytesPerSec > SOUND_STREAM_THRESHOLD_SECONDS ||
        Sound_CreateBuffers(&format, bufferSize, 0, bufferNum, handle, -1, ASyncThread) != 0) {
        Memory_Free(pcm);
        local.DataType = 2;
        return StreamFromImage(&local, handle, image, imageSize, shareHandle, ASyncThread);
    }
    SOUND_HANDLE_DATA *s = (SOUND_HANDLE_DATA *)Handle_GetHeaderNoLock(handle);
    s->Frequency = (int)format.nSamplesPerSec;
    // The count starts at 1 for this handle. Sound_OnHandleDelete lowers it and frees Data and the
    // count when it reaches zero.
    s->DataRefCount = (int *)Memory_Alloc(sizeof(int), __FILE__, __LINE__);
    if (!s->DataRefCount) {
        Memory_Free(pcm);
        Log_WriteUTF16(u"サウンドデータの参照数を保存するメモリ領域の確保に失敗しました");
        return -1;
    }
    s->Format = format;
    s->Data = pcm;
    // DataSize keeps the real length, 0 for an empty sound, while the buffers are filled with
    // bufferSize bytes.
    s->DataSize = pcmSize;
    *s->DataRefCount = 1;
    for (int i = 0; i < s->BufferNum; i++) {
        void *p1 = nullptr, *p2 = nullptr;
        DWORD n1 = 0, n2 = 0;
        // A lock can return the locked span in two parts, so the PCM is copied into p1 and the
        // rest, if any, into p2.
        if (SoundBuf_Lock(&s->Buffer[i], 0, (DWORD)bufferSize, &p1, &n1, &p2, &n2) != 0) {
            Log_WriteUTF16(u"サウンドデータの転送に失敗しました_1");
            return -1;
        }
        std::memcpy(p1, pcm, n1);
        if (p2) std::memcpy(p2, (uint8_t *)pcm + n1, n2);
        if (SoundBuf_Unlock(&s->Buffer[i], p1, n1, p2, n2) != 0) {
            Log_WriteUTF16(u"サウンドデータの転送に失敗しました_2");
            return -1;
        }
    }
    return 0;
}

// Loads a sound file into the handle. Pitch or time-stretch settings go through a soft sound, and
// data types 2 and 3 stream straight from the file. Any other data type reads the file into memory
// and hands it to LoadSoundMemByMemImageBase, then frees the image in every case.
int Sound_LoadFromFileCore(const SOUND_LOAD_SETTINGS *settings, int handle, const DR_WCHAR *path,
                           int bufferNum, int shareHandle, int ASyncThread) {
    if (!SoundDevice_IsReady()) return -1;
    if (bufferNum > SOUND_MAX_BUFFERS) bufferNum = SOUND_MAX_BUFFERS;
    if (settings->PitchChange || settings->TimeStretch) {
        int soft = SoftSound_LoadWithSettings(settings, path, nullptr, 0, 0);
        if (soft == -1) {
            Log_PrintfUTF16(u"Sound File Load Error 2 : %s", path);
            return -1;
        }
        int code = Sound_ConvertSoftSoundToSound(handle, settings, soft, bufferNum, ASyncThread);
        SoftSound_Delete(soft);
        if (code != 0) {
            Log_PrintfUTF16(u"Sound File Setup Error %d : %s", -code, path);
            return -1;
        }
        return 0;
    }
    if (settings->DataType == 2 || settings->DataType == 3) {
        if (Sound_AddStreamFile(settings, path, 0, handle, settings->DataType, shareHandle, ASyncThread) != 0)
            return -1;
        Sound_StartStream(handle, ASyncThread);
        return 0;
    }
    void *image = nullptr;
    int size = 0;
    if (Sound_ReadWholeFile(path, &image, &size) != 0) {
        Log_PrintfUTF16(u"Sound File Load Error : %s", path);
        return -1;
    }
    // Stream sharing does not apply on this path, so -1 is passed rather than shareHandle.
    int r = LoadSoundMemByMemImageBase(settings, handle, image, size, bufferNum, -1, ASyncThread);
    if (r != 0) Log_PrintfUTF16(u"Sound File Setup Error : %s", path);
    Memory_Free(image);
    return r == 0 ? 0 : -1;
}

namespace {

// The queued load of a file: the serialised arguments back, the core with
// the asynchronous-context flag, then the handle's count lowered (a handle
// whose load failed is deleted).
void LoadFromFileQueued(ASYNCLOAD_ITEM *item) {
    int offset = 0, size = 0;
    SOUND_LOAD_SETTINGS settings;
    // The fields are read in exactly the order SerialiseFileLoad writes them, so the two must
    // change together.
    const void *block = ASyncLoad_GetBlock(item->Data, &offset, &size);
    std::memcpy(&settings, block, sizeof settings);
    int handle = ASyncLoad_GetInt(item->Data, &offset);
    const char16_t *path = ASyncLoad_GetString(item->Data, &offset);
    int bufferNum = ASyncLoad_GetInt(item->Data, &offset);
    int shareHandle = ASyncLoad_GetInt(item->Data, &offset);
    // The core runs with ASyncThread set to 1 because it is now on the loading thread.
    int result = Sound_LoadFromFileCore(&settings, handle, path, bufferNum, shareHandle, 1);
    Handle_EndASyncLoad(handle, result != 0);
}

// Writes the load's arguments into item and returns the byte count, or -1. With a null item it
// only measures, so the caller can size the item and then call it again to write.
int SerialiseFileLoad(ASYNCLOAD_ITEM *item, const SOUND_LOAD_SETTINGS *settings, int handle,
                      const DR_WCHAR *path, int bufferNum, int shareHandle) {
    int offset = 0;
    if (ASyncLoad_PutBlock(item, &offset, settings, (int)sizeof *settings) != 0) return -1;
    ASyncLoad_PutInt(item, &offset, handle);
    if (ASyncLoad_PutString(item, &offset, path) != 0) return -1;
    ASyncLoad_PutInt(item, &offset, bufferNum);
    ASyncLoad_PutInt(item, &offset, shareHandle);
    return offset;
}

} // namespace

// Creates a sound handle, makes the path absolute and loads the file, returning the handle or -1.
// When ASyncLoadFlag is set and this is not the loading thread, the arguments are queued and the
// handle is returned at once, before its data exists. On failure the handle is deleted, or, on the
// loading thread, its asynchronous load is ended as failed.
int LoadSoundMemFromFileWithSettings(const SOUND_LOAD_SETTINGS *settings, const DR_WCHAR *path, int bufferNum,
                                     int shareHandle, int ASyncLoadFlag, int ASyncThread) {
    if (!SoundDevice_IsReady()) return -1;
    int handle = Sound_CreateHandle(settings->Is3D, settings->KeepOnDeleteAll, ASyncThread);
    if (handle == -1) return -1;
    DR_WCHAR full[1024];
    if (ConvertToFullPath(path, full, sizeof(full), nullptr) != 0) {
        Handle_Delete(handle);
        return -1;
    }
    if (ASyncLoadFlag && !ASyncThread) {
        int bytes = SerialiseFileLoad(nullptr, settings, handle, full, bufferNum, shareHandle);
        ASYNCLOAD_ITEM *item = bytes >= 0 ? ASyncLoad_AllocItem(bytes) : nullptr;
        if (!item || SerialiseFileLoad(item, settings, handle, full, bufferNum, shareHandle) < 0) {
            if (item) DR_FREE(item);
            Handle_Delete(handle);
            return -1;
        }
        item->ProcessFunction = LoadFromFileQueued;
        HANDLE_TYPE_RECORD *record = &HandleManageArray[DR_HANDLE_TYPE_SOUND];
        // Adding the item and raising the handle's asynchronous count happen under the sound
        // type's lock, so the item's slot is recorded along with it.
        CriticalSection_Lock(&record->CriticalSection, __FILE__, __LINE__);
        int slot = ASyncLoad_AddItem(item);
        Handle_IncrementASyncCount(handle, slot);
        CriticalSection_Unlock(&record->CriticalSection);
        return handle;
    }
    if (Sound_LoadFromFileCore(settings, handle, full, bufferNum, shareHandle, ASyncThread) != 0) {
        if (ASyncThread)
            Handle_EndASyncLoad(handle, 1);
        else
            Handle_Delete(handle);
        return -1;
    }
    // On the loading thread a successful load lowers the count that marks the handle as still
    // loading.
    if (ASyncThread) Handle_DecrementASyncCount(handle);
    return handle;
}

// Loads a memory image either into a new handle (createFlag set, the handle returned) or into an
// existing one (0 returned). On failure only a handle made here is deleted. On the loading thread
// an existing handle's asynchronous count is raised before the load and lowered after it in both
// cases. The next-to-last parameter is unused.
int LoadSoundMemByMemImageWithSettings(const SOUND_LOAD_SETTINGS *settings, int createFlag, int handle,
                                       const void *image, int imageSize, int bufferNum, int shareHandle, int,
                                       int ASyncThread) {
    if (!SoundDevice_IsReady()) return -1;
    if (createFlag) {
        handle = Sound_CreateHandle(settings->Is3D, settings->KeepOnDeleteAll, ASyncThread);
        if (handle == -1) return -1;
    } else if (ASyncThread) {
        Handle_IncrementASyncCount(handle, -1);
    }
    int r =
        LoadSoundMemByMemImageBase(settings, handle, image, imageSize, bufferNum, shareHandle, ASyncThread);
    if (ASyncThread) Handle_DecrementASyncCount(handle);
    if (r != 0) {
        if (createFlag) Handle_Delete(handle);
        return -1;
    }
    return createFlag ? handle : 0;
}

int SetCreateSoundDataType(int type) {
    // Only 0, 2 and 3 are accepted, and only after initialisation. The value is used by later
    // loads through Sound_InitLoadSettingsFromCurrent.
    if (!SOUNDSYS.InitializeFlag || (type != 0 && type != 2 && type != 3)) return -1;
    SOUNDSYS.LoadSettings.DataType = type;
    return 0;
}

int LoadSoundMemFromFile(const DR_WCHAR *path, int bufferNum, int shareHandle) {
    SOUND_LOAD_SETTINGS settings;
    Sound_InitLoadSettingsFromCurrent(&settings);
    // Whether the load is queued follows the global asynchronous-load default; 0 marks the call as
    // not on the loading thread.
    return LoadSoundMemFromFileWithSettings(&settings, path, bufferNum, shareHandle, GetAsyncLoadByDefault(),
                                            0);
}

int LoadSoundMemByMemImage(const void *image, int imageSize, int bufferNum) {
    SOUND_LOAD_SETTINGS settings;
    Sound_InitLoadSettingsFromCurrent(&settings);
    // Always creates a new handle, with no stream sharing and as a call outside the loading
    // thread.
    return LoadSoundMemByMemImageWithSettings(&settings, 1, -1, image, imageSize, bufferNum, -1, 0, 0);
}
