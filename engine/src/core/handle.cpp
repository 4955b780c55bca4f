/*
 * Keeps, for each handle type, a table of data records reached through checked handle values,
 * along with a per-type lock, a list of live records and counts of pending asynchronous loads.
 * Handle_InitializeType must set a type up before Handle_Create can pick a slot, give the record a
 * check number, link it into the list and run the type's init callback. Every lookup goes through
 * Validate, which checks the value's type bits, slot and check number against the table. Deletion
 * waits for pending loads and lets the type's delete callback keep the record; otherwise it frees
 * the record and narrows the used slot range. Handle_TerminateType deletes everything and then
 * releases the table.
 */
#include "core/handle.h"
#include "core/async_load.h"
#include "core/log_text.h"
#include "core/log.h"
#include "core/memory.h"

#include <cstring>

// Indexed by type number. Slot 0 is never set up because Handle_InitializeType refuses types below
// 1. Being a global, every record starts with InitializeFlag 0.
HANDLE_TYPE_RECORD HandleManageArray[DR_HANDLE_TYPE_NUM];

namespace {

// The type bits pick the record with no range check beyond the sign: five bits give 0 to 31, all
// inside the array. For example, handle 0x44010005 selects record 17.
HANDLE_TYPE_RECORD *TypeOf(int handle) {
    if (handle < 0) return nullptr;
    return &HandleManageArray[(handle & DR_HANDLE_TYPEBITS_MASK) >> DR_HANDLE_TYPE_SHIFT];
}

// The validity test; the caller holds the type lock where it matters.
HANDLE_HEADER *Validate(HANDLE_TYPE_RECORD *record, int handle) {
    if (!record || !record->InitializeFlag || handle < 0) return nullptr;
    // For 0x44010005 in type 17: the type bits 0x44000000 match the mask 17 << 26, the slot is 5,
    // and the check bits 0x00010000 must equal the stored check number 1 shifted left by 16.
    if ((handle & DR_HANDLE_TYPEBITS_MASK) != record->HandleTypeMask) return nullptr;
    int index = handle & DR_HANDLE_INDEXBITS_MASK;
    if (index >= record->MaxNum) return nullptr;
    HANDLE_HEADER *header = record->Handle[index];
    if (!header) return nullptr;
    if ((header->CheckNumber << DR_HANDLE_CHECK_SHIFT) != (handle & DR_HANDLE_CHECKBITS_MASK)) return nullptr;
    return header;
}

void Lock(HANDLE_TYPE_RECORD *record) {
    CRITICALSECTION_LOCK(&record->CriticalSection);
}
void Unlock(HANDLE_TYPE_RECORD *record) {
    CriticalSection_Unlock(&record->CriticalSection);
}

void ClearKeepingCheckNumber(HANDLE_TYPE_RECORD *record) {
    // NextCheckNumber outlives the wipe, so a type that is set up again continues its check
    // sequence instead of starting over and issuing the handle values it issued before its end.
    int check = record->NextCheckNumber;
    std::memset(record, 0, sizeof *record);
    record->NextCheckNumber = check;
}

// Removes a record that its delete callback let go; under the type lock.
void RemoveLocked(HANDLE_TYPE_RECORD *record, HANDLE_HEADER *header) {
    int index = header->Handle & DR_HANDLE_INDEXBITS_MASK;
    // The owner's flag is written before the record is freed, so whoever holds that pointer can
    // tell the handle is gone.
    if (header->DeleteFlag) *header->DeleteFlag = -1;
    HandleList_Unlink(&header->List);
    DR_FREE(header);
    record->Handle[index] = nullptr;
    record->Num--;
    // With no handles left, the range collapses to slot 0, which matches what Handle_Create
    // assumes when Num is 0.
    if (record->Num == 0) {
        record->AreaMin = record->AreaMax = 0;
        return;
    }
    // Only removing an end slot moves a bound. Removing the highest used slot scans downward for
    // the next used one; removing the lowest scans upward.
    if (index == record->AreaMax) {
        int i = index - 1;
        while (i > 0 && !record->Handle[i])
            i--;
        record->AreaMax = i;
    }
    if (index == record->AreaMin) {
        int i = index + 1;
        while (i < record->MaxNum - 1 && !record->Handle[i])
            i++;
        record->AreaMin = i;
    }
}

} // namespace

// No lock is taken, so the result only says the value was valid at the moment of the check.
HANDLE_TYPE_RECORD *Handle_CheckValid(int handle, HANDLE_HEADER **header) {
    HANDLE_TYPE_RECORD *record = TypeOf(handle);
    HANDLE_HEADER *h = Validate(record, handle);
    if (header) *header = h;
    return h ? record : nullptr;
}

int Handle_InitializeType(int type, int dataSize, int maxNum, HANDLE_INIT_CALLBACK initFunction,
                          HANDLE_DELETE_CALLBACK deleteFunction, const DR_WCHAR *name) {
    // maxNum may reach 65536 because the slot takes 16 bits. dataSize must hold at least the
    // header, since every record begins with it.
    if (type <= 0 || type >= DR_HANDLE_TYPE_NUM || maxNum <= 0 || maxNum > DR_HANDLE_INDEXBITS_MASK + 1 ||
        dataSize < (int)sizeof(HANDLE_HEADER))
        return -1;
    HANDLE_TYPE_RECORD *record = &HandleManageArray[type];
    // A type that is already set up is refused rather than reset over live handles.
    if (record->InitializeFlag) return -1;
    ClearKeepingCheckNumber(record);
    record->DataSize = dataSize;
    record->MaxNum = maxNum;
    record->InitializeFunction = initFunction;
    record->DeleteFunction = deleteFunction;
    // For type 17 (files) the mask is 17 << 26 = 0x44000000.
    record->HandleTypeMask = type << DR_HANDLE_TYPE_SHIFT;
    record->Name = name;
    record->NameUTF16[0] = 0;
    if (name) {
        // Converted once here so log messages can print the name; the buffer size is passed in
        // bytes.
        Log_ConvertToUTF16(name, LOG_TEXT_DEFAULT_WCHAR, record->NameUTF16, (int)sizeof record->NameUTF16);
    }
    // The table of a type is sized for its limit (32768 handles for files)
    // and filled from its start, so it is committed pages straight from the
    // system, which reads as zeros and takes memory only as handles reach
    // each page: a program's few handles hold a page or two of each table.
    record->Handle = (HANDLE_HEADER **)VirtualAlloc(nullptr, sizeof(HANDLE_HEADER *) * (size_t)maxNum,
                                                    MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (!record->Handle) {
        // The wipe leaves InitializeFlag at 0, so the type counts as never set up.
        ClearKeepingCheckNumber(record);
        return -1;
    }
    HandleList_Initialize(&record->ListFirst, &record->ListLast);
    CriticalSection_Initialize(&record->CriticalSection);
    // Set only after the table, the list and the lock are in place.
    record->InitializeFlag = 1;
    return 0;
}

int Handle_TerminateType(int type) {
    if (type <= 0 || type >= DR_HANDLE_TYPE_NUM) return -1;
    HANDLE_TYPE_RECORD *record = &HandleManageArray[type];
    if (!record->InitializeFlag) return -1;
    // Deletes every handle, with no keep predicate, before the table is released and the lock
    // deleted. After this the record keeps only its check number.
    Handle_DeleteAll(type, nullptr);
    VirtualFree(record->Handle, 0, MEM_RELEASE);
    CriticalSection_Delete(&record->CriticalSection);
    ClearKeepingCheckNumber(record);
    return 0;
}

int Handle_Create(int type, int ASyncThread, int reuseHandle) {
    if (type <= 0 || type >= DR_HANDLE_TYPE_NUM) return -1;
    HANDLE_TYPE_RECORD *record = &HandleManageArray[type];
    if (!record->InitializeFlag) return -1;
    Lock(record);
    // Num below MaxNum guarantees a free slot exists, which the linear scan below relies on to
    // stop inside the table.
    if (record->Num >= record->MaxNum) {
        Unlock(record);
        Log_PrintfUTF16(u"%sハンドルの数が限界数( %d )に達していて新たなハンドルを作成できません",
                        record->NameUTF16, record->MaxNum);
        return -1;
    }
    int index = -1;
    // A previous handle value may ask for its own slot back. It gets that slot only when the slot
    // is in range and empty.
    int reuseIndex = reuseHandle >= 0 ? (reuseHandle & DR_HANDLE_INDEXBITS_MASK) : -1;
    if (reuseIndex >= 0 && reuseIndex < record->MaxNum && !record->Handle[reuseIndex]) {
        index = reuseIndex;
    } else if (record->Num == 0) {
        index = 0;
    } else if (record->AreaMax + 1 < record->MaxNum) {
        index = record->AreaMax + 1;
    } else if (record->AreaMin - 1 >= 0) {
        index = record->AreaMin - 1;
    } else {
        for (index = 0; index < record->MaxNum && record->Handle[index]; index++) {
        }
    }
    HANDLE_HEADER *header = (HANDLE_HEADER *)DR_CALLOC((size_t)record->DataSize);
    if (!header) {
        Unlock(record);
        Log_PrintfUTF16(u"%sハンドルのデータを格納するメモリ領域の確保に失敗しました", record->NameUTF16);
        return -1;
    }
    int check;
    if (reuseHandle >= 0) {
        // A reused value also keeps its check number, so when its slot was free, the very same
        // handle value comes back.
        check = (reuseHandle & DR_HANDLE_CHECKBITS_MASK) >> DR_HANDLE_CHECK_SHIFT;
    } else {
        // The counter is raised before use and wraps at DR_HANDLE_CHECK_MAX, so after 1022 the
        // next number is 0.
        record->NextCheckNumber++;
        if (record->NextCheckNumber >= DR_HANDLE_CHECK_MAX) record->NextCheckNumber = 0;
        check = record->NextCheckNumber;
    }
    header->CheckNumber = check;
    header->DataSize = record->DataSize;
    // A handle made inside a running load starts with one load pending and no queued item, so
    // deleting it waits until that load ends.
    if (ASyncThread) {
        header->ASyncLoadCount = 1;
        header->ASyncDataNumber = -1;
    }
    // Example: check 1, type 17, slot 5 give 0x00010000 | 0x44000000 | 5 = 0x44010005.
    int handle = (check << DR_HANDLE_CHECK_SHIFT) | record->HandleTypeMask | index;
    header->Handle = handle;
    record->Handle[index] = header;
    if (record->Num == 0) {
        record->AreaMin = record->AreaMax = index;
    } else {
        if (index < record->AreaMin) record->AreaMin = index;
        if (index > record->AreaMax) record->AreaMax = index;
    }
    record->Num++;
    // Inserted right after the first sentinel, so the list runs newest first.
    HandleList_InsertAfter(&record->ListFirst, &header->List, handle, header);
    // The init callback runs while the type lock is held, and its result is not looked at.
    if (record->InitializeFunction) record->InitializeFunction(header);
    Unlock(record);
    return handle;
}

namespace {

// Handle_Delete, telling the callback's answer: 0 freed, else the keep result.
int DeleteOne(int handle, int *kept) {
    *kept = 0;
    HANDLE_TYPE_RECORD *record = TypeOf(handle);
    if (!record || !record->InitializeFlag) return -1;
    Lock(record);
    HANDLE_HEADER *header = Validate(record, handle);
    if (!header) {
        Unlock(record);
        return -1;
    }
    // A record with loads pending is not freed under a running load. When a queued item is
    // recorded, the load system is asked to release it, and an answer of -2 means the load will
    // still come back.
    if (header->ASyncLoadCount != 0) {
        int cancelled = 0;
        if (header->ASyncDataNumber >= 0) {
            int result = ASyncLoad_ReleaseItem(header->ASyncDataNumber, 1);
            // A cancelled item or a slot that names no item: the load will
            // not come back for this handle.
            cancelled = result != -2;
        }
        if (!cancelled) {
            // The lock is dropped while waiting so the loading side can take it to end the load.
            // Each round runs the main-thread part of loading and yields the time slice.
            Unlock(record);
            for (;;) {
                Lock(record);
                header = Validate(record, handle);
                bool done = !header || header->ASyncLoadCount == 0;
                Unlock(record);
                if (done) break;
                ASyncLoad_ProcessMainThread();
                Sleep(0);
            }
            Lock(record);
            // Validated again because the handle may have been freed while unlocked, for example
            // by a failed load ending through Handle_EndASyncLoad.
            header = Validate(record, handle);
            if (!header) {
                Unlock(record);
                return -1;
            }
        }
    }
    if (record->DeleteFunction) {
        const int answer = record->DeleteFunction(header);
        // Either keep answer leaves the record in place and still returns 0. The answer reaches
        // Handle_DeleteAll through kept.
        if (answer == HANDLE_DELETE_KEEP || answer == HANDLE_DELETE_KEEP_STEPPED) {
            *kept = answer;
            Unlock(record);
            return 0;
        }
    }
    RemoveLocked(record, header);
    Unlock(record);
    return 0;
}

} // namespace

int Handle_Delete(int handle) {
    int kept;
    // Returns 0 also when the delete callback kept the handle.
    return DeleteOne(handle, &kept);
}

int Handle_DeleteAll(int type, HANDLE_KEEP_PREDICATE keep) {
    if (type <= 0 || type >= DR_HANDLE_TYPE_NUM) return -1;
    HANDLE_TYPE_RECORD *record = &HandleManageArray[type];
    if (!record->InitializeFlag) return -1;
    // Whole passes from the lowest slot, going on past handles that a delete
    // callback keeps, repeated while a pass deletes something or a callback
    // steps toward its handle's end (a reference dropped). A pass in which
    // every callback only waits ends it: those handles wait on handles the
    // keep predicate spares, and a further pass would change nothing.
    for (;;) {
        int progress = 0;
        int index = 0;
        for (;;) {
            // The scan runs under the lock, but the delete runs outside it, since DeleteOne takes
            // the lock itself and may wait with it released. index resumes one past the handle
            // just picked, so a kept handle is not picked twice in one pass.
            Lock(record);
            int handle = -1;
            if (record->Num > 0) {
                for (int i = index > record->AreaMin ? index : record->AreaMin; i <= record->AreaMax; i++) {
                    HANDLE_HEADER *header = record->Handle[i];
                    // When a keep predicate is given, it spares every record for which it answers
                    // nonzero.
                    if (header && (!keep || keep(header) == 0)) {
                        handle = header->Handle;
                        index = i + 1;
                        break;
                    }
                }
            }
            Unlock(record);
            if (handle < 0) break;
            int kept = 0;
            DeleteOne(handle, &kept);
            // A freed record, or one whose callback stepped, counts as progress; a plain keep does
            // not.
            if (kept == HANDLE_DELETE_KEEP_STEPPED || !Handle_CheckValid(handle, nullptr)) progress++;
        }
        if (progress == 0) break;
    }
    return 0;
}

// The pointer is returned without the lock, so it stays usable only while nothing deletes or
// resizes the handle.
HANDLE_HEADER *Handle_GetHeaderNoLock(int handle) {
    return Validate(TypeOf(handle), handle);
}

int IsHandleLoading(int handle) {
    HANDLE_TYPE_RECORD *record = TypeOf(handle);
    if (!record || !record->InitializeFlag) return -1;
    Lock(record);
    HANDLE_HEADER *header = Validate(record, handle);
    // Gives -1 for a handle that is not valid, 1 while any load is pending, and 0 otherwise.
    int result = !header ? -1 : (header->ASyncLoadCount != 0 ? 1 : 0);
    Unlock(record);
    return result;
}

int Handle_IncrementASyncCount(int handle, int itemIndex) {
    HANDLE_TYPE_RECORD *record = TypeOf(handle);
    if (!record || !record->InitializeFlag) return -1;
    Lock(record);
    HANDLE_HEADER *header = Validate(record, handle);
    if (header) {
        header->ASyncLoadCount++;
        // Each call overwrites the item number, so only the latest queued item is recorded.
        header->ASyncDataNumber = itemIndex;
    }
    Unlock(record);
    return header ? 0 : -1;
}

int Handle_DecrementASyncCount(int handle) {
    HANDLE_TYPE_RECORD *record = TypeOf(handle);
    if (!record || !record->InitializeFlag) return -1;
    Lock(record);
    HANDLE_HEADER *header = Validate(record, handle);
    if (header) {
        header->ASyncLoadCount--;
        // The item number is cleared once no load is pending, which tells DeleteOne there is
        // nothing to cancel.
        if (header->ASyncLoadCount == 0) header->ASyncDataNumber = -1;
    }
    Unlock(record);
    return header ? 0 : -1;
}

int Handle_EndASyncLoad(int handle, int failed) {
    if (!failed) return Handle_DecrementASyncCount(handle);
    HANDLE_TYPE_RECORD *record = TypeOf(handle);
    if (!record || !record->InitializeFlag) return -1;
    Lock(record);
    HANDLE_HEADER *header = Validate(record, handle);
    if (!header) {
        Unlock(record);
        return -1;
    }
    // The count drops first. If other loads remain, the lock is released and the handle goes
    // through Handle_Delete, which waits for them.
    if (--header->ASyncLoadCount > 0) {
        // Other loads of the handle are still out: deleting waits for them.
        Unlock(record);
        return Handle_Delete(handle);
    }
    header->ASyncDataNumber = -1;
    // Here only a callback answer of 1 (HANDLE_DELETE_KEEP) keeps the record. Any other answer,
    // including 2, frees it within the same hold of the lock.
    if (!record->DeleteFunction || record->DeleteFunction(header) != 1) RemoveLocked(record, header);
    Unlock(record);
    return 0;
}

int Handle_WaitLoadEnd(int handle) {
    HANDLE_TYPE_RECORD *record = TypeOf(handle);
    if (!record || !record->InitializeFlag) return -1;
    for (;;) {
        Lock(record);
        HANDLE_HEADER *header = Validate(record, handle);
        if (!header) {
            Unlock(record);
            return -1;
        }
        // Same wait as in DeleteOne: gives -1 if the handle disappears while waiting, and 0 once
        // no load is pending.
        bool ready = header->ASyncLoadCount == 0;
        Unlock(record);
        if (ready) return 0;
        ASyncLoad_ProcessMainThread();
        Sleep(0);
    }
}

int Handle_ResizeData(int handle, int newSize) {
    HANDLE_TYPE_RECORD *record = TypeOf(handle);
    // Validated before the lock is taken, and the size checks below run unlocked as well.
    HANDLE_HEADER *header = Validate(record, handle);
    if (!header) return -1;
    if (newSize == header->DataSize) return 0;
    // An equal size has already returned 0. A size below sizeof(HANDLE_HEADER) is refused, since
    // the header must survive.
    if (newSize < (int)sizeof(HANDLE_HEADER)) return -1;
    Lock(record);
    HANDLE_HEADER *moved = (HANDLE_HEADER *)DR_REALLOC(header, (size_t)newSize);
    if (!moved) {
        Unlock(record);
        return -1;
    }
    moved->DataSize = newSize;
    // When the block moved, the slot, the node's data pointer and both neighbours' links still
    // point at the old address. The sentinels guarantee that Prev and Next are non-null for any
    // linked record.
    if (moved != header) {
        record->Handle[handle & DR_HANDLE_INDEXBITS_MASK] = moved;
        moved->List.Data = moved;
        moved->List.Prev->Next = &moved->List;
        moved->List.Next->Prev = &moved->List;
    }
    Unlock(record);
    return 0;
}

int Handle_SetDeleteFlagPointer(int handle, int *deleteFlag) {
    HANDLE_HEADER *header = Validate(TypeOf(handle), handle);
    if (!header) return -1;
    // No lock is taken. The pointed-to int is set to -1 when the record is freed.
    header->DeleteFlag = deleteFlag;
    return 0;
}

int HandleList_Initialize(HANDLE_LIST_NODE *first, HANDLE_LIST_NODE *last) {
    // Two sentinels with handle -1 and no data bracket every record, so a real node's links are
    // never null.
    first->Handle = last->Handle = -1;
    first->Data = last->Data = nullptr;
    first->Prev = nullptr;
    first->Next = last;
    last->Prev = first;
    last->Next = nullptr;
    return 0;
}

int HandleList_InsertAfter(HANDLE_LIST_NODE *node, HANDLE_LIST_NODE *newNode, int handle, void *data) {
    newNode->Handle = handle;
    newNode->Data = data;
    newNode->Prev = node;
    newNode->Next = node->Next;
    if (node->Next) node->Next->Prev = newNode;
    node->Next = newNode;
    return 0;
}

int HandleList_Unlink(HANDLE_LIST_NODE *node) {
    if (node->Prev) node->Prev->Next = node->Next;
    if (node->Next) node->Next->Prev = node->Prev;
    // Links are cleared so the unlinked node no longer refers into the list.
    node->Prev = node->Next = nullptr;
    return 0;
}
