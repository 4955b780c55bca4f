// Handles: 32-bit values that name the engine's objects by type (bits 26 to
// 30), check number (bits 16 to 25) and slot (bits 0 to 15). A stale or
// forged value is refused because its check number no longer matches.
#pragma once

#include "core/thread.h"
#include "derav/core.h"

enum {
    DR_HANDLE_TYPE_GRAPH = 1,
    DR_HANDLE_TYPE_SOFTIMAGE = 2,
    DR_HANDLE_TYPE_SOUND = 3,
    DR_HANDLE_TYPE_SOFTSOUND = 4,
    DR_HANDLE_TYPE_MUSIC = 5,
    DR_HANDLE_TYPE_MOVIE = 6,
    DR_HANDLE_TYPE_MASK = 7,
    DR_HANDLE_TYPE_FONT = 8,
    DR_HANDLE_TYPE_INPUTSTRING = 9,
    DR_HANDLE_TYPE_NETWORK = 10,
    DR_HANDLE_TYPE_LIGHT = 11,
    DR_HANDLE_TYPE_SHADER = 12,
    DR_HANDLE_TYPE_MODEL_BASE = 13,
    DR_HANDLE_TYPE_MODEL = 14,
    DR_HANDLE_TYPE_VERTEX_BUFFER = 15,
    DR_HANDLE_TYPE_INDEX_BUFFER = 16,
    DR_HANDLE_TYPE_FILE = 17,
    DR_HANDLE_TYPE_SHADOWMAP = 18,
    DR_HANDLE_TYPE_SHADER_CONSTANT_BUFFER = 19,
    DR_HANDLE_TYPE_NUM = 32,
};

constexpr int DR_HANDLE_TYPE_SHIFT = 26;
constexpr int DR_HANDLE_TYPEBITS_MASK = 0x7C000000;
constexpr int DR_HANDLE_CHECK_SHIFT = 16;
constexpr int DR_HANDLE_CHECKBITS_MASK = 0x03FF0000;
constexpr int DR_HANDLE_INDEXBITS_MASK = 0x0000FFFF;
constexpr int DR_HANDLE_CHECK_MAX = 1023; // check numbers run 1 .. 1022, 0, 1, ...

struct HANDLE_LIST_NODE {
    int Handle; // -1 in the sentinels
    void *Data;
    HANDLE_LIST_NODE *Prev;
    HANDLE_LIST_NODE *Next;
};

// The first fields of every handle's data record; the owner's fields follow.
struct HANDLE_HEADER {
    int CheckNumber;
    int Handle;
    int DataSize;
    int *DeleteFlag; // set to -1 when the handle is deleted
    int ASyncLoadCount;
    int ASyncDataNumber; // queued item's slot, -1 when none
    HANDLE_LIST_NODE List;
};

typedef int (*HANDLE_INIT_CALLBACK)(HANDLE_HEADER *header);
// What a delete callback answers: any other result frees the handle.
enum {
    // Kept, waiting on something else (another handle's end).
    HANDLE_DELETE_KEEP = 1,
    // Kept after a step toward its end, such as one dropped reference: a
    // delete-all calls it again until it lets the handle go.
    HANDLE_DELETE_KEEP_STEPPED = 2,
};
typedef int (*HANDLE_DELETE_CALLBACK)(HANDLE_HEADER *header);
typedef int (*HANDLE_KEEP_PREDICATE)(HANDLE_HEADER *header);

struct HANDLE_TYPE_RECORD {
    int InitializeFlag;
    HANDLE_HEADER **Handle; // slot array
    HANDLE_LIST_NODE ListFirst, ListLast;
    int HandleTypeMask;
    int DataSize;
    int MaxNum;
    int Num;
    int AreaMin, AreaMax; // lowest and highest used slot
    int NextCheckNumber;  // the last check number handed out; survives the type's end
    DR_CRITICAL_SECTION CriticalSection;
    HANDLE_INIT_CALLBACK InitializeFunction;
    HANDLE_DELETE_CALLBACK DeleteFunction;
    const DR_WCHAR *Name;
    char16_t NameUTF16[64];
};

extern HANDLE_TYPE_RECORD HandleManageArray[DR_HANDLE_TYPE_NUM];

int Handle_InitializeType(int type, int dataSize, int maxNum, HANDLE_INIT_CALLBACK initFunction,
                          HANDLE_DELETE_CALLBACK deleteFunction, const DR_WCHAR *name);
int Handle_TerminateType(int type);
// ASyncThread is 1 only when the caller itself runs inside a queued load: the
// handle is then loading from birth (count 1, item -1).
int Handle_Create(int type, int ASyncThread, int reuseHandle);
int Handle_Delete(int handle);
int Handle_DeleteAll(int type, HANDLE_KEEP_PREDICATE keep);
HANDLE_HEADER *Handle_GetHeaderNoLock(int handle);
int Handle_IncrementASyncCount(int handle, int itemIndex);
int Handle_DecrementASyncCount(int handle);
// The end of a queued load on its worker. A load that failed deletes its
// handle; when it was the last load the count falls and the handle goes in
// one hold of the lock, so nobody sees it finished in between.
int Handle_EndASyncLoad(int handle, int failed);
int Handle_WaitLoadEnd(int handle);
int Handle_ResizeData(int handle, int newSize);
int Handle_SetDeleteFlagPointer(int handle, int *deleteFlag);
// Validity with the checks every owner uses; the type record when valid.
HANDLE_TYPE_RECORD *Handle_CheckValid(int handle, HANDLE_HEADER **header);

int HandleList_Initialize(HANDLE_LIST_NODE *first, HANDLE_LIST_NODE *last);
int HandleList_InsertAfter(HANDLE_LIST_NODE *node, HANDLE_LIST_NODE *newNode, int handle, void *data);
int HandleList_Unlink(HANDLE_LIST_NODE *node);
