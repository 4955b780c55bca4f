// Asynchronous loading with fake loads: many queued loads, requests handed to
// the main thread while it pumps, cancelling and waiting on deletion, the
// order of equal queue times, the run limit, and the argument encoding.
#include "core/async_load.h"
#include "core/handle.h"
#include "core/memory.h"
#include "core/winapi.h"
#include "win/objbase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

// A folder's test files compile together in batches: this file's names stay in its own namespace.
namespace async_load_test {

namespace {

// Handle type used for the fake loads; Start sets it up and TearDown ends it.
constexpr int kLoadType = 25;

enum { LOAD_PLAIN = 0, LOAD_BLOCK = 1, LOAD_BLOCK_THEN_ASK_MAIN = 2, LOAD_CREATE_COM_OBJECT = 3 };

// HANDLE_HEADER comes first so the header pointer from Handle_GetHeaderNoLock can be cast to
// LOAD_DATA; FakeProcess sets Loaded.
struct LOAD_DATA {
    HANDLE_HEADER Header;
    int Loaded;
};

// All counters are reset by Start so each test sees only its own loads.
std::atomic<int> g_running{0}, g_maxRunning{0}, g_servedOnMain{0}, g_servedElsewhere{0}, g_completed{0};
std::atomic<int> g_wrongResults{0};
// A manual-reset event, so one SetEvent releases every blocked load at once.
HANDLE g_latch = nullptr;
std::mutex g_orderLock;
std::vector<int> g_startOrder;
std::atomic<HRESULT> g_comResult{0};
std::atomic<int> g_comOnMain{0};

// Stands in for ole32's creation: checks the arguments that crossed threads.
HRESULT WINAPI FakeCoCreateInstance(REFCLSID clsid, IUnknown *outer, DWORD context, REFIID iid, LPVOID *out) {
    g_comOnMain = ASyncLoad_IsMainThread();
    bool ok = clsid.Data1 == 0x11111111 && clsid.Data4[7] == 8 && iid.Data1 == 0x44444444 &&
              iid.Data4[7] == 16 && outer == nullptr && context == CLSCTX_INPROC_SERVER && out != nullptr;
    return ok ? (HRESULT)0x1234 : E_INVALIDARG;
}

// Counts where the request ran and returns twice Arg[0], which the worker checks against id * 2.
int MainRequest(ASYNCLOAD_MAINTHREAD_REQUEST *request) {
    if (ASyncLoad_IsMainThread())
        g_servedOnMain++;
    else
        g_servedElsewhere++;
    return (int)request->Arg[0] * 2;
}

// Loads that run now (not parked), and the most seen at once.
void Running(int change) {
    // Lock-free maximum: on failure compare_exchange_weak reloads seen, and the loop stops once
    // another thread has stored a value at least as large.
    int now = g_running += change;
    int seen = g_maxRunning.load();
    while (now > seen && !g_maxRunning.compare_exchange_weak(seen, now)) {
    }
}

// Worker body: reads the arguments in the order QueueFakeLoad wrote them, records the start order,
// then waits, asks the main thread or creates a COM object as the mode says.
void FakeProcess(ASYNCLOAD_ITEM *item) {
    int offset = 0;
    int handle = ASyncLoad_GetInt(item->Data, &offset);
    int id = ASyncLoad_GetInt(item->Data, &offset);
    int mode = ASyncLoad_GetInt(item->Data, &offset);
    const char16_t *name = ASyncLoad_GetString(item->Data, &offset);
    if (!name || std::u16string(name) != u"load") g_wrongResults++;
    {
        std::lock_guard<std::mutex> guard(g_orderLock);
        g_startOrder.push_back(id);
    }
    Running(+1);
    if (mode == LOAD_BLOCK || mode == LOAD_BLOCK_THEN_ASK_MAIN) WaitForSingleObject(g_latch, INFINITE);
    if (mode == LOAD_CREATE_COM_OBJECT) {
        const GUID clsid = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
        const GUID iid = {0x44444444, 0x5555, 0x6666, {9, 10, 11, 12, 13, 14, 15, 16}};
        void *object = nullptr;
        // The asynchronous creation waits for the main thread, so the worker counts as parked for
        // its duration.
        Running(-1);
        g_comResult = WinAPI_CoCreateInstance_ASync(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, &object, 1);
        Running(+1);
    }
    // Every tenth id asks the main thread: 1000 loads give 100 requests.
    if (id % 10 == 0 || mode == LOAD_BLOCK_THEN_ASK_MAIN) {
        ASYNCLOAD_MAINTHREAD_REQUEST request;
        std::memset(&request, 0, sizeof request);
        request.Function = MainRequest;
        request.Arg[0] = (uintptr_t)id;
        // A worker waiting for the main thread is parked: not counted.
        Running(-1);
        if (ASyncLoad_CallMainThread(&request) != id * 2) g_wrongResults++;
        Running(+1);
    }
    Running(-1);
    // Loaded is set under the type's lock, and only then is the handle's count lowered, so a
    // handle that no longer reports loading is already marked; the null check skips a handle no
    // longer found.
    HANDLE_TYPE_RECORD *record = &HandleManageArray[kLoadType];
    CRITICALSECTION_LOCK(&record->CriticalSection);
    HANDLE_HEADER *header = Handle_GetHeaderNoLock(handle);
    if (header) ((LOAD_DATA *)header)->Loaded = 1;
    CriticalSection_Unlock(&record->CriticalSection);
    Handle_DecrementASyncCount(handle);
    g_completed++;
}

// A loader as the engine's loaders are written: handle first, arguments
// measured, then written, then queued with the handle's count raised under
// the type's lock so that the worker's decrement cannot come first.
int QueueFakeLoad(int id, int mode) {
    int handle = Handle_Create(kLoadType, 0, -1);
    if (handle < 0) return -1;
    int size = 0;
    // The measuring pass with a null item only advances size, giving the allocation size for the
    // writing pass.
    ASyncLoad_PutInt(nullptr, &size, handle);
    ASyncLoad_PutInt(nullptr, &size, id);
    ASyncLoad_PutInt(nullptr, &size, mode);
    ASyncLoad_PutString(nullptr, &size, u"load");
    ASYNCLOAD_ITEM *item = ASyncLoad_AllocItem(size);
    item->ProcessFunction = FakeProcess;
    int offset = 0;
    ASyncLoad_PutInt(item, &offset, handle);
    ASyncLoad_PutInt(item, &offset, id);
    ASyncLoad_PutInt(item, &offset, mode);
    ASyncLoad_PutString(item, &offset, u"load");
    HANDLE_TYPE_RECORD *record = &HandleManageArray[kLoadType];
    CRITICALSECTION_LOCK(&record->CriticalSection);
    // The slot returned by ASyncLoad_AddItem is handed to the handle's count.
    int slot = ASyncLoad_AddItem(item);
    Handle_IncrementASyncCount(handle, slot);
    CriticalSection_Unlock(&record->CriticalSection);
    return handle;
}

// Serves main-thread requests until done holds; after 60 seconds it returns false so the caller's
// assertion fails instead of hanging.
bool PumpUntil(const std::function<bool()> &done) {
    auto start = std::chrono::steady_clock::now();
    while (!done()) {
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(60)) return false;
        ASyncLoad_ProcessMainThread();
        Sleep(1);
    }
    return true;
}

struct ASyncLoad : ::testing::Test {
    // Order matters: the handle type and the loader state exist before the worker threads start.
    void Start(int processors) {
        g_running = g_maxRunning = g_servedOnMain = g_servedElsewhere = g_completed = g_wrongResults = 0;
        g_startOrder.clear();
        g_latch = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        ASSERT_EQ(Handle_InitializeType(kLoadType, sizeof(LOAD_DATA), 4096, nullptr, nullptr, u"Load"), 0);
        ASSERT_EQ(ASyncLoad_Initialize((int)GetCurrentThreadId()), 0);
        ASSERT_EQ(ASyncLoad_StartThreads(processors), 0);
    }
    // Opening the latch lets blocked loads end so the drain can finish; ThreadMaxResumeNum is
    // zeroed so a limit set in one test does not reach the next start.
    void TearDown() override {
        if (g_latch) SetEvent(g_latch);
        PumpUntil([] { return GetPendingLoadCount() == 0; });
        ASyncLoad_Terminate();
        ASyncLoad_DeleteLock();
        ASYNCLOAD.ThreadMaxResumeNum = 0;
        Handle_TerminateType(kLoadType);
        CloseHandle(g_latch);
        g_latch = nullptr;
        EXPECT_EQ(g_wrongResults.load(), 0);
    }
};

} // namespace

TEST_F(ASyncLoad, ThousandLoadsWithMainThreadRequestsAllFinish) {
    Start(4);
    // Four processors give a limit of three running workers.
    EXPECT_EQ(ASYNCLOAD.ThreadMaxResumeNum, 3);
    std::vector<int> handles;
    for (int id = 1; id <= 1000; id++)
        handles.push_back(QueueFakeLoad(id, LOAD_PLAIN));
    ASSERT_TRUE(PumpUntil([] { return GetPendingLoadCount() == 0; })) << "loads did not finish";
    EXPECT_EQ(g_completed.load(), 1000);
    EXPECT_EQ(g_servedOnMain.load(), 100);
    EXPECT_EQ(g_servedElsewhere.load(), 0);
    EXPECT_LE(g_maxRunning.load(), 3) << "no more workers run than the limit";
    for (int h : handles) {
        ASSERT_EQ(IsHandleLoading(h), 0);
        EXPECT_EQ(((LOAD_DATA *)Handle_GetHeaderNoLock(h))->Loaded, 1);
    }
}

TEST_F(ASyncLoad, DeletingCancelsAQueuedLoadAndWaitsForARunningOne) {
    Start(4);
    // With one worker allowed, the second load stays queued behind the first.
    ASyncLoad_SetThreadLimit(1);
    int running = QueueFakeLoad(1, LOAD_BLOCK_THEN_ASK_MAIN);
    ASSERT_TRUE(PumpUntil([] { return g_running.load() == 1; }));
    int queued = QueueFakeLoad(2, LOAD_PLAIN);
    Sleep(20);
    EXPECT_EQ(IsHandleLoading(queued), 1);
    EXPECT_EQ(GetPendingLoadCount(), 2);
    // Deleting a queued handle takes its item off the queue, so the pending count drops at once
    // and the handle is gone.
    EXPECT_EQ(Handle_Delete(queued), 0);
    EXPECT_EQ(GetPendingLoadCount(), 1) << "the queued item was taken out";
    EXPECT_EQ(IsHandleLoading(queued), -1);
    // The running load waits on the latch, then needs the main thread, which
    // is inside Handle_Delete: the delete must keep serving requests.
    HANDLE opener = CreateThread(
        nullptr, 0,
        [](LPVOID) -> DWORD {
            Sleep(50);
            SetEvent(g_latch);
            return 0;
        },
        nullptr, 0, nullptr);
    // This delete blocks until the running load ends, serving its main-thread request meanwhile.
    EXPECT_EQ(Handle_Delete(running), 0);
    EXPECT_EQ(g_completed.load(), 1) << "the delete returned before the load ended";
    EXPECT_EQ(g_servedOnMain.load(), 1);
    EXPECT_EQ(IsHandleLoading(running), -1);
    WaitForSingleObject(opener, INFINITE);
    CloseHandle(opener);
    EXPECT_EQ(g_startOrder, std::vector<int>{1}) << "the cancelled load never ran";
}

namespace {
std::atomic<DWORD> g_frozenTime{777};
DWORD WINAPI FrozenTime(void) {
    return g_frozenTime.load();
}
} // namespace

// With the clock frozen, every queued load has the same queue time.
TEST_F(ASyncLoad, EqualQueueTimesRunTheHigherSlotFirst) {
    WinAPI_LoadEntryPoints();
    auto saved = WinAPI.timeGetTimeFunc;
    WinAPI.timeGetTimeFunc = FrozenTime;
    Start(2);
    EXPECT_EQ(ASYNCLOAD.ThreadMaxResumeNum, 1);
    // Two processors allow one worker, so load 1 holds it while 2 and 3 queue with equal times; 3,
    // queued later, runs first.
    QueueFakeLoad(1, LOAD_BLOCK);
    ASSERT_TRUE(PumpUntil([] { return g_running.load() == 1; }));
    QueueFakeLoad(2, LOAD_PLAIN);
    QueueFakeLoad(3, LOAD_PLAIN);
    SetEvent(g_latch);
    ASSERT_TRUE(PumpUntil([] { return GetPendingLoadCount() == 0; }));
    EXPECT_EQ(g_startOrder, (std::vector<int>{1, 3, 2}));
    // Workers are stopped while the frozen clock is still installed, and only then is the real one
    // restored.
    TearDown();
    WinAPI.timeGetTimeFunc = saved;
}

TEST_F(ASyncLoad, RunLimitFollowsTheProcessorCount) {
    // Processor count and expected limit: one less than the processors, at least 1 and at most 32.
    const int cases[][2] = {{1, 1}, {2, 1}, {8, 7}, {64, 32}};
    for (auto &c : cases) {
        // Each round initialises and tears down by hand, without the fixture's Start.
        ASSERT_EQ(ASyncLoad_Initialize((int)GetCurrentThreadId()), 0);
        ASSERT_EQ(ASyncLoad_StartThreads(c[0]), 0);
        EXPECT_EQ(ASYNCLOAD.ThreadMaxResumeNum, c[1]) << c[0] << " processors";
        ASyncLoad_Terminate();
        ASyncLoad_DeleteLock();
        ASYNCLOAD.ThreadMaxResumeNum = 0;
    }
    // A limit set earlier is applied again at the next start.
    ASyncLoad_SetThreadLimit(5);
    Start(8);
    EXPECT_EQ(ASYNCLOAD.ThreadMaxResumeNum, 5);
}

TEST_F(ASyncLoad, COMObjectCreationMovesToTheMainThread) {
    WinAPI_LoadEntryPoints();
    auto saved = WinAPI.CoCreateInstanceFunc;
    WinAPI.CoCreateInstanceFunc = FakeCoCreateInstance;
    Start(2);
    // The load calls the asynchronous creation from a worker; the fake shows it ran on the main
    // thread with its arguments intact.
    QueueFakeLoad(1, LOAD_CREATE_COM_OBJECT);
    ASSERT_TRUE(PumpUntil([] { return GetPendingLoadCount() == 0; }));
    EXPECT_EQ(g_comResult.load(), (HRESULT)0x1234);
    EXPECT_EQ(g_comOnMain.load(), 1);
    WinAPI.CoCreateInstanceFunc = saved;
}

TEST_F(ASyncLoad, PumpRefusesOtherThreads) {
    Start(2);
    // From a thread other than the one given to ASyncLoad_Initialize the pump returns -1; the main
    // thread's call returns 0.
    HANDLE other = CreateThread(
        nullptr, 0, [](LPVOID) -> DWORD { return (DWORD)ASyncLoad_ProcessMainThread(); }, nullptr, 0,
        nullptr);
    WaitForSingleObject(other, INFINITE);
    DWORD code = 0;
    GetExitCodeThread(other, &code);
    CloseHandle(other);
    EXPECT_EQ((int)code, -1);
    EXPECT_EQ(ASyncLoad_ProcessMainThread(), 0);
}

TEST(ASyncLoadDeath, RequestFromAThreadThatIsNoWorkerEndsTheProcess) {
    // The threadsafe style runs the statement in a fresh child process, so this test's state does
    // not touch the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A request from the main thread itself, not a worker, must end the process with code 255 and
    // print the expected message.
    EXPECT_EXIT(
        {
            setenv("DERAV_DEBUG_OUTPUT", "1", 1);
            ASyncLoad_Initialize((int)GetCurrentThreadId());
            ASYNCLOAD_MAINTHREAD_REQUEST request;
            std::memset(&request, 0, sizeof request);
            request.Function = MainRequest;
            ASyncLoad_CallMainThread(&request);
            std::exit(0);
        },
        ::testing::ExitedWithCode(255),
        "非同期読み込みスレッド以外からメインスレッドへの処理依頼が行われました");
}

TEST(ASyncLoadArguments, EncodingAndLengthLimits) {
    ASYNCLOAD_ITEM *item = ASyncLoad_AllocItem(64);
    ASSERT_NE(item, nullptr);
    int offset = 0;
    ASSERT_EQ(ASyncLoad_PutString(item, &offset, u"ab"), 0);
    ASSERT_EQ(ASyncLoad_PutString(item, &offset, nullptr), 0);
    ASSERT_EQ(ASyncLoad_PutBlock(item, &offset, "xyz", 3), 0);
    ASSERT_EQ(ASyncLoad_PutInt(item, &offset, -2), 0);
    // A string is a 16-bit little-endian length that counts its own two bytes, then UTF-16 units
    // with the terminator: "ab" is 2 + 6 = 8. A null string is the bare length 2, the block "xyz"
    // is 2 + 3 = 5, and an int is four raw bytes.
    const unsigned char expected[] = {8, 0, 'a', 0,   'b', 0,    0,    0,    2,   0,
                                      5, 0, 'x', 'y', 'z', 0xFE, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(offset, (int)sizeof expected);
    EXPECT_EQ(std::memcmp(item->Data, expected, sizeof expected), 0);
    offset = 0;
    EXPECT_EQ(std::u16string(ASyncLoad_GetString(item->Data, &offset)), u"ab");
    // The bare length 2 reads back as a null string.
    EXPECT_EQ(ASyncLoad_GetString(item->Data, &offset), nullptr);
    int size = 0;
    EXPECT_EQ(std::memcmp(ASyncLoad_GetBlock(item->Data, &offset, &size), "xyz", 3), 0);
    EXPECT_EQ(size, 3);
    EXPECT_EQ(ASyncLoad_GetInt(item->Data, &offset), -2);
    DR_FREE(item);
    // Lengths that do not fit 16 bits are refused, also while measuring.
    std::u16string longText(32766, u'x');
    offset = 0;
    // 32766 characters plus terminator are 65534 bytes, plus 2 for the length gives 65536, too
    // large; the offset stays put. 32765 characters give 65534.
    EXPECT_EQ(ASyncLoad_PutString(nullptr, &offset, longText.c_str()), -1);
    EXPECT_EQ(offset, 0);
    longText.resize(32765);
    EXPECT_EQ(ASyncLoad_PutString(nullptr, &offset, longText.c_str()), 0);
    EXPECT_EQ(offset, 65534);
    offset = 0;
    // A block of 65534 bytes needs 65536 with its length and is refused; 65533 gives 65535, which
    // fits.
    EXPECT_EQ(ASyncLoad_PutBlock(nullptr, &offset, nullptr, 65534), -1);
    EXPECT_EQ(ASyncLoad_PutBlock(nullptr, &offset, nullptr, 65533), 0);
}

} // namespace async_load_test
