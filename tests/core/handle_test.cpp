// Handle values, check-number wrap, stale values, full tables and deletion.
#include "core/handle.h"
#include "core/log.h"
#include "log_capture.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

struct TEST_HANDLE_DATA {
    HANDLE_HEADER Header;
    int Value;
};

int g_deleteCalls = 0;
int g_keepValue = -1; // handles whose Value equals it are kept by the delete callback

int CountDelete(HANDLE_HEADER *header) {
    g_deleteCalls++;
    return ((TEST_HANDLE_DATA *)header)->Value == g_keepValue ? 1 : 0;
}

struct HandleType : ::testing::Test {
    int type = 0;
    void Start(int t, int max) {
        type = t;
        g_deleteCalls = 0;
        g_keepValue = -1;
        ASSERT_EQ(Handle_InitializeType(type, sizeof(TEST_HANDLE_DATA), max, nullptr, CountDelete, u"Test"),
                  0);
    }
    void TearDown() override {
        g_keepValue = -1;
        if (type) Handle_TerminateType(type);
    }
};

int CheckOf(int handle) {
    return (handle & DR_HANDLE_CHECKBITS_MASK) >> DR_HANDLE_CHECK_SHIFT;
}
int IndexOf(int handle) {
    return handle & DR_HANDLE_INDEXBITS_MASK;
}

} // namespace

TEST_F(HandleType, ValuesCheckNumbersAndSlots) {
    HandleManageArray[DR_HANDLE_TYPE_GRAPH].NextCheckNumber = 0; // as in a fresh process
    Start(DR_HANDLE_TYPE_GRAPH, 4096);
    int first = Handle_Create(type, 0, -1);
    EXPECT_EQ(first, (1 << 26) | (1 << 16)) << "type 1, check 1, slot 0";
    EXPECT_EQ(Handle_InitializeType(type, sizeof(TEST_HANDLE_DATA), 10, nullptr, nullptr, u"Again"), -1);
    int second = Handle_Create(type, 0, -1);
    EXPECT_EQ(IndexOf(second), 1);
    EXPECT_EQ(Handle_Delete(first), 0);
    EXPECT_EQ(Handle_Delete(first), -1) << "a deleted value is refused";
    int third = Handle_Create(type, 0, -1);
    EXPECT_EQ(IndexOf(third), 2) << "new handles go after the highest used slot";
    // Run the check counter round: 1, 2, ..., 1022, 0, 1.
    std::vector<int> handles;
    for (int check = 4; check <= 1022; check++)
        handles.push_back(Handle_Create(type, 0, -1));
    EXPECT_EQ(CheckOf(handles.back()), 1022);
    int wrapped = Handle_Create(type, 0, -1);
    EXPECT_EQ(CheckOf(wrapped), 0);
    EXPECT_EQ(CheckOf(Handle_Create(type, 0, -1)), 1);
    // A stale value stays invalid after its slot is reused with the same
    // slot but another check number.
    int reused = Handle_Create(type, 0, first & ~DR_HANDLE_CHECKBITS_MASK);
    EXPECT_EQ(IndexOf(reused), 0);
    EXPECT_EQ(Handle_GetHeaderNoLock(first), nullptr);
    EXPECT_NE(Handle_GetHeaderNoLock(reused), nullptr);
    // Re-creating a deleted value gives back that very value.
    ASSERT_EQ(Handle_Delete(second), 0);
    EXPECT_EQ(Handle_Create(type, 0, second), second);
    // Forged values: wrong type bits, negative, slot beyond the maximum.
    EXPECT_EQ(Handle_GetHeaderNoLock(third ^ (3 << 26)), nullptr);
    EXPECT_EQ(Handle_GetHeaderNoLock(-1), nullptr);
    EXPECT_EQ(Handle_GetHeaderNoLock((third & ~DR_HANDLE_INDEXBITS_MASK) | 5000), nullptr);
    EXPECT_EQ(IsHandleLoading(third), 0);
    EXPECT_EQ(IsHandleLoading(first), -1);
}

TEST_F(HandleType, FullTypeIsRefusedWithItsName) {
    type = DR_HANDLE_TYPE_FONT;
    ASSERT_EQ(Handle_InitializeType(type, sizeof(TEST_HANDLE_DATA), 40, nullptr, nullptr, u"Font"), 0);
    LogCapture log;
    std::vector<int> handles;
    for (int i = 0; i < 40; i++) {
        handles.push_back(Handle_Create(type, 0, -1));
        ASSERT_GE(handles.back(), 0);
    }
    EXPECT_EQ(IndexOf(handles.back()), 39) << "the last slot is used";
    EXPECT_NE(Handle_GetHeaderNoLock(handles.back()), nullptr);
    EXPECT_EQ(Handle_GetHeaderNoLock((handles.back() & ~DR_HANDLE_INDEXBITS_MASK) | 40), nullptr)
        << "one past the last slot";
    EXPECT_EQ(Handle_Create(type, 0, -1), -1);
    EXPECT_EQ(HandleManageArray[type].Num, 40);
    // With the table full, a freed low slot is found again, and the table is full once more after.
    ASSERT_EQ(Handle_Delete(handles[3]), 0);
    const int again = Handle_Create(type, 0, -1);
    ASSERT_GE(again, 0);
    EXPECT_EQ(IndexOf(again), 3);
    EXPECT_EQ(Handle_Create(type, 0, -1), -1);
    ASSERT_EQ(Handle_Delete(handles[0]), 0);
    EXPECT_EQ(IndexOf(Handle_Create(type, 0, -1)), 0) << "slot 0 as well";
    EXPECT_NE(
        log.Text().find(u"Fontハンドルの数が限界数( 40 )に達していて新たなハンドルを作成できません\r\n"),
        std::u16string::npos);
}

TEST_F(HandleType, LoadingFromBirthAndCounts) {
    Start(21, 16);
    int h = Handle_Create(type, 1, -1);
    EXPECT_EQ(IsHandleLoading(h), 1);
    EXPECT_EQ(Handle_GetHeaderNoLock(h)->ASyncDataNumber, -1);
    EXPECT_EQ(Handle_IncrementASyncCount(h, -1), 0);
    EXPECT_EQ(Handle_DecrementASyncCount(h), 0);
    EXPECT_EQ(IsHandleLoading(h), 1);
    EXPECT_EQ(Handle_DecrementASyncCount(h), 0);
    EXPECT_EQ(IsHandleLoading(h), 0);
    EXPECT_EQ(Handle_WaitLoadEnd(h), 0);
}

// A queued load that fails takes its handle with it at once: a poller never
// sees the handle finished and then vanish. Other outstanding loads are
// waited for; one kept by its delete callback stays.
TEST_F(HandleType, AFailedLoadEndsWithItsHandleGone) {
    Start(21, 16);
    int ok = Handle_Create(type, 1, -1), failed = Handle_Create(type, 1, -1),
        kept = Handle_Create(type, 1, -1);
    EXPECT_EQ(Handle_EndASyncLoad(ok, 0), 0);
    EXPECT_EQ(IsHandleLoading(ok), 0);
    EXPECT_EQ(Handle_EndASyncLoad(failed, 1), 0);
    EXPECT_EQ(IsHandleLoading(failed), -1);
    EXPECT_EQ(g_deleteCalls, 1);
    g_keepValue = 7;
    ((TEST_HANDLE_DATA *)Handle_GetHeaderNoLock(kept))->Value = 7;
    EXPECT_EQ(Handle_EndASyncLoad(kept, 1), 0);
    EXPECT_EQ(IsHandleLoading(kept), 0) << "kept by its delete callback, and no longer loading";
    EXPECT_EQ(Handle_EndASyncLoad(failed, 1), -1) << "a handle that is gone";

    int twice = Handle_Create(type, 1, -1);
    EXPECT_EQ(Handle_IncrementASyncCount(twice, -1), 0);
    std::thread other([twice] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Handle_DecrementASyncCount(twice);
    });
    EXPECT_EQ(Handle_EndASyncLoad(twice, 1), 0) << "waits for the other load, then deletes";
    EXPECT_EQ(IsHandleLoading(twice), -1);
    other.join();
}

TEST_F(HandleType, DeleteFlagResizeAndList) {
    Start(22, 16);
    int a = Handle_Create(type, 0, -1);
    int b = Handle_Create(type, 0, -1);
    int flag = 0;
    EXPECT_EQ(Handle_SetDeleteFlagPointer(a, &flag), 0);
    ((TEST_HANDLE_DATA *)Handle_GetHeaderNoLock(a))->Value = 1234;
    ASSERT_EQ(Handle_ResizeData(a, 100000), 0);
    HANDLE_HEADER *header = Handle_GetHeaderNoLock(a);
    EXPECT_EQ(((TEST_HANDLE_DATA *)header)->Value, 1234);
    EXPECT_EQ(header->DataSize, 100000);
    // The list still runs head -> b -> a -> tail (newest first) through the moved node.
    HANDLE_LIST_NODE *node = HandleManageArray[type].ListFirst.Next;
    EXPECT_EQ(node->Handle, b);
    EXPECT_EQ(node->Next->Handle, a);
    EXPECT_EQ(node->Next->Data, header);
    EXPECT_EQ(node->Next->Next, &HandleManageArray[type].ListLast);
    EXPECT_EQ(Handle_Delete(a), 0);
    EXPECT_EQ(flag, -1);
    EXPECT_EQ(HandleManageArray[type].ListFirst.Next->Handle, b);
}

TEST_F(HandleType, DeleteAllGoesOnPastKeptHandlesAndEnds) {
    Start(23, 64);
    std::vector<int> handles;
    for (int i = 0; i < 10; i++) {
        int h = Handle_Create(type, 0, -1);
        ((TEST_HANDLE_DATA *)Handle_GetHeaderNoLock(h))->Value = i;
        handles.push_back(h);
    }
    g_keepValue = 3;
    // Keep predicate: handles 0 and 1 stay without a callback call.
    EXPECT_EQ(
        Handle_DeleteAll(type, [](HANDLE_HEADER *h) { return ((TEST_HANDLE_DATA *)h)->Value < 2 ? 1 : 0; }),
        0);
    EXPECT_EQ(HandleManageArray[type].Num, 3); // 0, 1 and the self-keeping 3
    EXPECT_NE(Handle_GetHeaderNoLock(handles[3]), nullptr);
    EXPECT_EQ(Handle_GetHeaderNoLock(handles[4]), nullptr);
    g_keepValue = -1;
    EXPECT_EQ(Handle_DeleteAll(type, nullptr), 0);
    EXPECT_EQ(HandleManageArray[type].Num, 0);
    EXPECT_EQ(HandleManageArray[type].AreaMin, 0);
    EXPECT_EQ(HandleManageArray[type].AreaMax, 0);
}

// Delete callbacks that keep their handle: one that drops a reference per
// call is called again until it lets go, one waiting on another handle goes
// when that one has gone, whichever slot each holds, and one that only waits
// on a handle the keep predicate spares ends the delete-all instead of
// looping. The type's end leaves nothing behind.
namespace {
int g_waitOn = -1;   // the handle a waiting handle needs gone
int g_stepCalls = 0; // calls that dropped a reference
int RefCounted(HANDLE_HEADER *header) {
    TEST_HANDLE_DATA *d = (TEST_HANDLE_DATA *)header;
    if (d->Value > 100) { // waits while g_waitOn lives
        return Handle_CheckValid(g_waitOn, nullptr) ? HANDLE_DELETE_KEEP : 0;
    }
    if (--d->Value > 0) {
        g_stepCalls++;
        return HANDLE_DELETE_KEEP_STEPPED;
    }
    return 0;
}
} // namespace

TEST(HandleDeleteAll, KeptHandlesGoWhenTheirCallbacksLetThemGo) {
    constexpr int kType = 25;
    struct CASE {
        const char *what;
        int references;   // of the counted handle (slot 0)
        bool waiterFirst; // the waiting handle in a lower slot than the one it waits on
        bool spareWaited; // the keep predicate spares the handle waited on
    } cases[] = {
        {"three references", 3, false, false},
        {"one reference", 1, false, false},
        {"waiter below", 2, true, false},
        {"waiter above", 2, false, false},
        {"waiting on a spared handle", 5, true, true},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Handle_InitializeType(kType, sizeof(TEST_HANDLE_DATA), 16, nullptr, RefCounted, u"Kept"),
                  0);
        g_stepCalls = 0;
        const int counted = Handle_Create(kType, 0, -1);
        ((TEST_HANDLE_DATA *)Handle_GetHeaderNoLock(counted))->Value = c.references;
        const int first = Handle_Create(kType, 0, -1), second = Handle_Create(kType, 0, -1);
        const int waiter = c.waiterFirst ? first : second, waited = c.waiterFirst ? second : first;
        ((TEST_HANDLE_DATA *)Handle_GetHeaderNoLock(waiter))->Value = 1000;
        ((TEST_HANDLE_DATA *)Handle_GetHeaderNoLock(waited))->Value = c.spareWaited ? 50 : 1;
        g_waitOn = waited;

        EXPECT_EQ(Handle_DeleteAll(
                      kType, [](HANDLE_HEADER *h) { return ((TEST_HANDLE_DATA *)h)->Value == 50 ? 1 : 0; }),
                  0);
        EXPECT_EQ(Handle_GetHeaderNoLock(counted), nullptr);
        EXPECT_EQ(g_stepCalls, c.references - 1) << "one reference dropped per call";
        if (c.spareWaited) {
            EXPECT_NE(Handle_GetHeaderNoLock(waited), nullptr);
            EXPECT_NE(Handle_GetHeaderNoLock(waiter), nullptr) << "it waits for the spared handle";
            EXPECT_EQ(HandleManageArray[kType].Num, 2);
            // With nothing spared, everything goes.
            ((TEST_HANDLE_DATA *)Handle_GetHeaderNoLock(waited))->Value = 1;
            EXPECT_EQ(Handle_DeleteAll(kType, nullptr), 0);
        }
        EXPECT_EQ(HandleManageArray[kType].Num, 0);
        EXPECT_EQ(Handle_TerminateType(kType), 0);
    }
    g_waitOn = -1;
}

TEST(HandleTypeLife, CheckCounterSurvivesTheTypesEnd) {
    ASSERT_EQ(Handle_InitializeType(24, sizeof(HANDLE_HEADER), 8, nullptr, nullptr, u"Life"), 0);
    int before = Handle_Create(24, 0, -1);
    EXPECT_EQ(Handle_TerminateType(24), 0);
    EXPECT_EQ(Handle_TerminateType(24), -1);
    EXPECT_EQ(Handle_Create(24, 0, -1), -1);
    ASSERT_EQ(Handle_InitializeType(24, sizeof(HANDLE_HEADER), 8, nullptr, nullptr, u"Life"), 0);
    int after = Handle_Create(24, 0, -1);
    EXPECT_EQ(IndexOf(after), IndexOf(before));
    EXPECT_NE(after, before);
    EXPECT_EQ(Handle_GetHeaderNoLock(before), nullptr);
    Handle_TerminateType(24);
}

// A table is sized for its type's limit but takes memory only where handles
// reach: a type of 32768 handles holding a few keeps its first page of slots
// and none of the other 63.
TEST_F(HandleType, TableTakesMemoryOnlyWhereHandlesReach) {
    Start(DR_HANDLE_TYPE_FILE, 32768);
    for (int i = 0; i < 10; i++)
        ASSERT_GE(Handle_Create(type, 0, -1), 0);
    const long page = sysconf(_SC_PAGESIZE);
    const size_t bytes = sizeof(HANDLE_HEADER *) * 32768;
    auto *start = reinterpret_cast<uint8_t *>(HandleManageArray[type].Handle);
    ASSERT_EQ(reinterpret_cast<uintptr_t>(start) % page, 0u);
    std::vector<unsigned char> resident(bytes / page);
    ASSERT_EQ(mincore(start, bytes, resident.data()), 0);
    int pages = 0;
    for (unsigned char r : resident)
        pages += r & 1;
    EXPECT_EQ(resident[0] & 1, 1);
    EXPECT_EQ(pages, 1) << "of " << resident.size();
}
