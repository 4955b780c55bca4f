// The heap's free-class index, its consistency check and its dump lines.
#include "core/heap_internal.h"
#include "core/log_text.h"
#include "core/log.h"

#include <cstring>

// Splits a block size into its free-list class. The first level is the position of the highest set
// bit, and the second level is the five bits just below it. For example, 4656 (0x1230) has its top
// bit at 12, so FLI is 12. Clearing that bit leaves 0x230, and shifting right by 7 gives SLI 4.
// Sizes below 32 all fall in SLI 0. Size must be nonzero, because __builtin_clz of zero is
// undefined.
void Heap_TLSFClass(uint32_t size, int *fli, int *sli) {
    int f = 31 - __builtin_clz(size);
    *fli = f;
    *sli = f >= 5 ? (int)((size & ~(1u << f)) >> (f - 5)) : 0;
}

// Pushes a free block onto the head of its class list and records the class in the tag, so that
// unlinking does not recompute it. It also sets the class bit and the level bit, which keeps the
// rule that a bitmap bit is set exactly while its list has a block.
void Heap_TLSFInsert(HEAP *heap, MEMTAG *tag) {
    int f, s;
    Heap_TLSFClass(tag->Size, &f, &s);
    tag->FLI = (uint8_t)f;
    tag->SLI = (uint8_t)s;
    // The class indexes the 32 by 32 head table directly, so insertion takes constant time.
    MEMTAG *head = heap->FreeHeads[f][s];
    tag->ListPrev = nullptr;
    tag->ListNext = head;
    if (head) head->ListPrev = tag;
    heap->FreeHeads[f][s] = tag;
    heap->SLBitmap[f] |= 1u << s;
    heap->FLBitmap |= 1u << f;
}

// Unlinks the block using the FLI/SLI saved at insertion, so the tag's Size must not change while
// the block sits in a free list. Otherwise the stored class would not match the list the block is
// really in.
void Heap_TLSFUnlink(HEAP *heap, MEMTAG *tag) {
    int f = tag->FLI, s = tag->SLI;
    if (tag->ListPrev)
        tag->ListPrev->ListNext = tag->ListNext;
    else
        heap->FreeHeads[f][s] = tag->ListNext;
    if (tag->ListNext) tag->ListNext->ListPrev = tag->ListPrev;
    tag->ListPrev = tag->ListNext = nullptr;
    // Once a class list empties, its second-level bit is cleared. The first-level bit is cleared
    // only when every class on that level is empty, so the bitmaps never point at an empty list.
    if (!heap->FreeHeads[f][s]) {
        heap->SLBitmap[f] &= ~(1u << s);
        if (!heap->SLBitmap[f]) heap->FLBitmap &= ~(1u << f);
    }
}

// Finds the head of the smallest non-empty class strictly above the class of size. Every block
// there is at least the lower bound of that higher class, which exceeds size. For 4656 (class
// 12/4), the search starts at class 12/5. It returns null when no such class exists.
MEMTAG *Heap_TLSFFindAbove(HEAP *heap, uint32_t size) {
    int f, s;
    Heap_TLSFClass(size, &f, &s);
    // The request's own class is skipped because its blocks may be smaller than size. Stepping
    // past SLI 31 moves to SLI 0 of the next level.
    s++;
    if (s == 32) {
        s = 0;
        f++;
    }
    if (f > 31) return nullptr;
    // Masks off the classes below s on the current level.
    uint32_t sl = heap->SLBitmap[f] & (~0u << s);
    if (!sl) {
        // Level 31 has no higher level to search, and shifting by 32 is undefined, so that case is
        // treated as empty.
        uint32_t fl = f < 31 ? heap->FLBitmap & (~0u << (f + 1)) : 0;
        if (!fl) return nullptr;
        // The lowest set first-level bit above f is the next level that holds any free block. Any
        // second-level class there is big enough, so the lowest one is taken.
        f = __builtin_ctz(fl);
        sl = heap->SLBitmap[f];
    }
    return heap->FreeHeads[f][__builtin_ctz(sl)];
}

void Heap_Stop(void) {
    // Ends the process at once with exit code 0xFFFFFFFF, without unwinding or returning to the
    // caller.
    ExitProcess((UINT)-1);
}

namespace {
// The heap dump formats its lines with the log's narrow formatter.
void FormatNarrow(char *buffer, int count, const char *format, ...) {
    va_list args;
    va_start(args, format);
    Log_FormatNarrow(buffer, count, format, args);
    va_end(args);
}
} // namespace

// Writes one log line for a block: sizes, time, name, line, ID, user address and up to 16 bytes of
// user data in hex.
void Heap_DumpTagLine(MEMTAG *tag) {
    char name[MEMTAG_NAME_LENGTH + 1];
    // Name may fill all 18 bytes with no terminator, so it is copied into a buffer one byte longer
    // and terminated.
    Heap_Copy(name, tag->Name, MEMTAG_NAME_LENGTH);
    name[MEMTAG_NAME_LENGTH] = '\0';
    int line = tag->Line | ((tag->Flags & MEMTAG_FLAG_LINE_HIGH) << 16);
    char text[512];
    FormatNarrow(text, (int)sizeof text,
                 "\tsize:%10d(%10.3fkb)  user size:%10d(%10.3fkb)  time:%05d  file:%-26s  line:%-6d  "
                 "ID:%-5d  addr:%0*llx  data:[",
                 (int)tag->Size, (double)((float)tag->Size / 1024.0f), (int)tag->UserSize,
                 (double)((float)tag->UserSize / 1024.0f), (int)tag->Time, name, line, (int)tag->ID,
                 (int)(2 * sizeof(void *)), (unsigned long long)(uintptr_t)tag->UserAddress);
    int n = (int)std::strlen(text);
    uint32_t count = tag->UserSize < 16 ? tag->UserSize : 16;
    const uint8_t *data = (const uint8_t *)tag->UserAddress;
    static const char kHex[] = "0123456789abcdef";
    // Each byte adds three characters. The loop stops while at least 8 bytes remain, so the
    // bracket, newline and terminator always fit.
    for (uint32_t i = 0; i < count && n < (int)sizeof text - 8; i++) {
        text[n++] = kHex[data[i] >> 4];
        text[n++] = kHex[data[i] & 15];
        text[n++] = ' ';
    }
    // With no data bytes there is no trailing space to drop.
    if (count) n--; // the last space gives way to the bracket
    text[n++] = ']';
    text[n++] = '\n';
    text[n] = 0;
    Log_WriteShiftJIS(text);
}

// Locates the tag from a user pointer or tag pointer, then prints it under its owner heap's lock
// so the tag is not changed mid-print.
int Heap_DumpTag(void *memory, int isTag) {
    MEMTAG *tag = Heap_TagOf(memory, isTag);
    HEAP *heap = tag->Owner;
    CRITICALSECTION_LOCK(&heap->Lock);
    Heap_DumpTagLine(tag);
    CriticalSection_Unlock(&heap->Lock);
    return 0;
}

int Heap_DumpUsed(HEAP *heap) {
    CRITICALSECTION_LOCK(&heap->Lock);
    // Walks the used list, not the block list, so free blocks are not printed.
    for (MEMTAG *tag = heap->UseFirstTag; tag; tag = tag->ListNext)
        Heap_DumpTagLine(tag);
    CriticalSection_Unlock(&heap->Lock);
    return 0;
}

namespace {

// Prints the offending block when there is one, then stops the process. Because this never
// returns, each later check can rely on every earlier one having passed.
[[noreturn]] void Fail(MEMTAG *tag) {
    if (tag) Heap_DumpTagLine(tag);
    Heap_Stop();
}

} // namespace

// Checks the heap's bookkeeping in a fixed order and stops the process at the first mismatch. A
// return of 0 therefore means every check held. The checks cover tag validity, region bounds,
// guards and alignment, then totals, neighbour links, list membership, counts, free-list classes
// and user alignment.
int HeapErrorCheck(HEAP *heap) {
    CRITICALSECTION_LOCK(&heap->Lock);
    // Sizes are summed in a signed 64-bit value so they can be compared with the size_t totals
    // without wrapping.
    long long total = 0;
    for (MEMTAG *tag = heap->FirstTag; tag; tag = tag->Next) {
        if (tag->MagicID != MEMTAG_MAGIC) {
            Log_PrintfUTF16(u"HeapErrorCheck Error : メモリタグの MagicID "
                            u"が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています");
            Fail(nullptr);
        }
        HEAPMEMINFO *info = tag->UseHeapMem;
        uint8_t *spanStart = (uint8_t *)info->FirstTagAddress;
        // A block must lie wholly within the usable span of the region its tag names.
        if ((uint8_t *)tag < spanStart || (uint8_t *)tag + tag->Size > spanStart + info->UsableSize) {
            Log_PrintfUTF16(u"HeapErrorCheck Error : メモリタグが確保したヒープメモリの範囲にありません  "
                            u"Heap->UseSeparateInfo = FALSE");
            Fail(tag);
        }
        if (!Heap_GuardsIntact(tag)) {
            Log_PrintfUTF16(
                u"HeapErrorCheck Error : "
                u"デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられます");
            Fail(tag);
        }
        if ((uintptr_t)tag & 15) {
            Log_PrintfUTF16(
                u"HeapErrorCheck Error : メモリタグのアラインが不正です  Heap->UseSeparateInfo = FALSE");
            Fail(tag);
        }
        total += tag->Size;
    }
    // The sum of every block's size must equal the used total plus the free total.
    long long useAndFree = (long long)heap->TotalUseSize + (long long)heap->TotalFreeSize;
    if (total != useAndFree) {
        Log_PrintfUTF16(
            u"HeapErrorCheck Error : 総メモリサイズが一致しません  TotalSize:%lld   ( Heap->TotalUseSize "
            u"+ Heap->TotalFreeSize ):%lld",
            total, useAndFree);
        Fail(nullptr);
    }
    // The same sum must also equal the usable sizes of all regions together.
    long long usable = 0;
    for (HEAPMEMINFO *info = heap->FirstMemInfo; info; info = info->Next)
        usable += (long long)info->UsableSize;
    if (total != usable) {
        Log_PrintfUTF16(
            u"HeapErrorCheck Error : 総メモリサイズが一致しません  TotalSize:%lld   TotalSize2:%lld", total,
            usable);
        Fail(nullptr);
    }
    // Neighbours flagged as present must touch exactly. Two free blocks must never sit side by
    // side, because freeing is expected to merge them.
    for (MEMTAG *tag = heap->FirstTag; tag; tag = tag->Next) {
        if ((tag->Flags & MEMTAG_FLAG_HAS_PREV) && (uint8_t *)tag->Prev + tag->Prev->Size != (uint8_t *)tag) {
            Log_PrintfUTF16(u"HeapErrorCheck Error : メモリタグの連結情報が不正です  ( MemTag->Prev + "
                            u"MemTag->Prev->Size ):0x%016llx  MemTag:0x%016llx",
                            (unsigned long long)((uintptr_t)tag->Prev + tag->Prev->Size),
                            (unsigned long long)(uintptr_t)tag);
            Fail(tag);
        }
        if ((tag->Flags & MEMTAG_FLAG_HAS_NEXT) && (uint8_t *)tag + tag->Size != (uint8_t *)tag->Next) {
            Log_PrintfUTF16(
                u"HeapErrorCheck Error : メモリタグの連結情報が不正です  MemTag->Next:0x%016llx  ( MemTag "
                u"+ MemTag->Size ):0x%016llx",
                (unsigned long long)(uintptr_t)tag->Next, (unsigned long long)((uintptr_t)tag + tag->Size));
            Fail(tag);
        }
        bool isFree = !(tag->Flags & MEMTAG_FLAG_USED);
        if (isFree && (tag->Flags & MEMTAG_FLAG_HAS_PREV) && !(tag->Prev->Flags & MEMTAG_FLAG_USED)) {
            Log_PrintfUTF16(u"HeapErrorCheck Error : 空きメモリタグが下位メモリアドレス方向に連続しています");
            Fail(tag);
        }
        if (isFree && (tag->Flags & MEMTAG_FLAG_HAS_NEXT) && !(tag->Next->Flags & MEMTAG_FLAG_USED)) {
            Log_PrintfUTF16(u"HeapErrorCheck Error : 空きメモリタグが上位メモリアドレス方向に連続しています");
            Fail(tag);
        }
    }
    int useNum = 0;
    long long useSize = 0;
    // Recounts the used list and checks that every entry is marked used.
    for (MEMTAG *tag = heap->UseFirstTag; tag; tag = tag->ListNext) {
        if (!(tag->Flags & MEMTAG_FLAG_USED)) {
            Log_PrintfUTF16(u"HeapErrorCheck Error : 使用メモリタグのリストの中に空きメモリタグがありました");
            Fail(tag);
        }
        useNum++;
        useSize += tag->Size;
    }
    if (useNum != heap->UseTagNum) {
        Log_PrintfUTF16(
            u"HeapErrorCheck Error : 使用メモリタグの数が一致しません  UseNum:%d  Heap->UseTagNum:%d", useNum,
            heap->UseTagNum);
        Fail(nullptr);
    }
    if (useSize != (long long)heap->TotalUseSize) {
        Log_PrintfUTF16(u"HeapErrorCheck Error : 使用メモリのサイズが一致しません  TotalUseSize:%lld  "
                        u"Heap->TotalUseSize:%lld",
                        useSize, (long long)heap->TotalUseSize);
        Fail(nullptr);
    }
    int freeNum = 0;
    long long freeSize = 0;
    // Under TLSF, every listed block must belong to the class it is filed in, carry that class in
    // FLI/SLI, and be free. A set bit with an empty list at either level is also an error.
    if (heap->AllocatorType == HEAP_ALLOCATOR_TLSF) {
        for (int i = 0; i < 32; i++) {
            for (int j = 0; j < 32; j++) {
                MEMTAG *head = heap->FreeHeads[i][j];
                if ((heap->SLBitmap[i] & (1u << j)) && !head) {
                    Log_PrintfUTF16(u"HeapErrorCheck Error : TLSFエラー　　カテゴリ２テーブルエラー");
                    Fail(nullptr);
                }
                for (MEMTAG *tag = head; tag; tag = tag->ListNext) {
                    int f, s;
                    Heap_TLSFClass(tag->Size, &f, &s);
                    if (f != i || s != j) {
                        Log_PrintfUTF16(
                            u"HeapErrorCheck Error : TLSFエラー　　空きメモリタグサイズエラー  MSB:%d  "
                            u"i:%d  SLI:%d  j:%d",
                            f, i, s, j);
                        Fail(tag);
                    }
                    if (tag->FLI != f || tag->SLI != s) {
                        Log_PrintfUTF16(
                            u"HeapErrorCheck Error : TLSFエラー　　空きメモリタグカテゴリ情報エラー  "
                            u"MemTag->FLI:%d  MSB:%d  MemTag->SLI:%d  SLI:%d",
                            (int)tag->FLI, f, (int)tag->SLI, s);
                        Fail(tag);
                    }
                    if (tag->Flags & MEMTAG_FLAG_USED) {
                        Log_PrintfUTF16(
                            u"HeapErrorCheck Error : "
                            u"TLSFエラー　　空きメモリタグリストに使用メモリタグが含まれていました");
                        Fail(tag);
                    }
                    freeNum++;
                    freeSize += tag->Size;
                }
            }
            if ((heap->FLBitmap & (1u << i)) && !heap->SLBitmap[i]) {
                Log_PrintfUTF16(u"HeapErrorCheck Error : TLSFエラー　　カテゴリ１テーブルエラー");
                Fail(nullptr);
            }
        }
    } else {
        // First fit keeps one free list, which is only checked for used blocks before its count
        // and size are compared.
        for (MEMTAG *tag = heap->FreeFirstTag; tag; tag = tag->ListNext) {
            if (tag->Flags & MEMTAG_FLAG_USED) {
                Log_PrintfUTF16(
                    u"HeapErrorCheck Error : 空きメモリタグのリストの中に使用メモリタグがありました");
                Fail(tag);
            }
            freeNum++;
            freeSize += tag->Size;
        }
    }
    if (freeNum != heap->FreeTagNum) {
        Log_PrintfUTF16(
            u"HeapErrorCheck Error : 空きメモリタグの数が一致しません  FreeNum:%d  Heap->FreeTagNum:%d",
            freeNum, heap->FreeTagNum);
        Fail(nullptr);
    }
    if (freeSize != (long long)heap->TotalFreeSize) {
        Log_PrintfUTF16(u"HeapErrorCheck Error : 空きメモリのサイズが一致しません  TotalFreeSize:%lld  "
                        u"Heap->TotalFreeSize:%lld",
                        freeSize, (long long)heap->TotalFreeSize);
        Fail(nullptr);
    }
    // Each user address must meet the heap's alignment and must lead back to its own tag through
    // Heap_TagOf.
    for (MEMTAG *tag = heap->UseFirstTag; tag; tag = tag->ListNext) {
        if ((uintptr_t)tag->UserAddress % heap->Aligned != 0) {
            Log_PrintfUTF16(
                u"HeapErrorCheck Error : ユーザーメモリのアラインが指定されたアラインと異なります  "
                u"MemTag->UserAddress:0x%016llx  Heap->Aligned:0x%08x",
                (unsigned long long)(uintptr_t)tag->UserAddress, heap->Aligned);
            Fail(tag);
        }
        if (Heap_TagOf(tag->UserAddress, 0) != tag) {
            Log_PrintfUTF16(u"HeapErrorCheck Error : ユーザーメモリが確保したヒープメモリの範囲にありません  "
                            u"Heap->UseSeparateInfo = FALSE");
            Fail(tag);
        }
    }
    CriticalSection_Unlock(&heap->Lock);
    return 0;
}
