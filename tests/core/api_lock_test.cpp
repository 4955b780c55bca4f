// The library-wide lock: first in, first out, and re-entrant.
#include "core/api_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace {

// Guards g_order, which the worker threads and the test thread append to.
std::mutex g_orderLock;
std::vector<int> g_order;

void Record(int who) {
    std::lock_guard<std::mutex> guard(g_orderLock);
    g_order.push_back(who);
}

// Reads the queue length under APILock.Guard, the lock that also covers WaiterCount's updates.
int Waiters() {
    CRITICALSECTION_LOCK(&APILock.Guard);
    int n = APILock.WaiterCount;
    CriticalSection_Unlock(&APILock.Guard);
    return n;
}

// Polls up to 5000 times, sleeping 1 ms each, so a thread is known to be queued before the next
// one starts and the arrival order is fixed.
void WaitForWaiters(int n) {
    for (int i = 0; i < 5000 && Waiters() < n; i++)
        Sleep(1);
    ASSERT_EQ(Waiters(), n);
}

// Thread body: takes the lock once, records its id, releases it.
DWORD WINAPI TakeOnce(LPVOID param) {
    APILock_Lock();
    Record((int)(intptr_t)param);
    APILock_Unlock();
    return 0;
}

HANDLE Start(int who) {
    return CreateThread(nullptr, 0, TakeOnce, (LPVOID)(intptr_t)who, 0, nullptr);
}

} // namespace

TEST(APILock, WaitersGetTheLockInArrivalOrderEvenAgainstTheReleasingThread) {
    g_order.clear();
    APILock_Lock();
    HANDLE a = Start(1);
    WaitForWaiters(1);
    HANDLE b = Start(2);
    WaitForWaiters(2);
    HANDLE c = Start(3);
    WaitForWaiters(3);
    // This release passes the lock to thread 1, the earliest waiter, so the expected order is 1,
    // 2, 3 and then the test thread's own record 0.
    APILock_Unlock();
    APILock_Lock(); // asks again at once: queues behind C
    Record(0);
    APILock_Unlock();
    for (HANDLE h : {a, b, c}) {
        WaitForSingleObject(h, INFINITE);
        CloseHandle(h);
    }
    // Afterwards no waiter, no owner (-1) and no busy flag remain.
    EXPECT_EQ(g_order, (std::vector<int>{1, 2, 3, 0}));
    EXPECT_EQ(APILock.WaiterCount, 0);
    EXPECT_EQ(APILock.Busy, 0);
    EXPECT_EQ(APILock.OwnerThreadId, -1);
}

TEST(APILock, ReentrantHolderReleasesOnlyOnTheLastUnlock) {
    g_order.clear();
    APILock_Lock();
    APILock_Lock();
    APILock_Lock();
    // LockCount counts the nested acquisitions by the owning thread.
    EXPECT_EQ(APILock.LockCount, 3);
    HANDLE other = Start(7);
    WaitForWaiters(1);
    APILock_Unlock();
    APILock_Unlock();
    // The 30 ms pause gives thread 7 time to record itself had the lock passed after an inner
    // unlock.
    Sleep(30);
    EXPECT_TRUE(g_order.empty()) << "the lock passed on before the last release";
    APILock_Unlock();
    WaitForSingleObject(other, INFINITE);
    CloseHandle(other);
    EXPECT_EQ(g_order, std::vector<int>{7});
}

TEST(APILock, DestroyClosesEveryEventAndALaterLockCreatesThemAgain) {
    APILock_Lock();
    APILock_Unlock();
    HANDLE old = APILock.Waiters[0].Event;
    ASSERT_NE(old, nullptr);
    APILock_Destroy();
    EXPECT_EQ(APILock.Created, 0);
    int open = 0;
    for (const API_LOCK_WAITER &w : APILock.Waiters)
        open += w.Event != nullptr;
    EXPECT_EQ(open, 0);
    EXPECT_EQ(WaitForSingleObject(old, 0), WAIT_FAILED) << "the event handle was closed";
    APILock_Lock();
    EXPECT_EQ(APILock.Created, 1);
    // Waiters[4095] shows that the whole waiter array, not only the first entry, gets its events
    // again.
    EXPECT_NE(APILock.Waiters[4095].Event, nullptr);
    APILock_Unlock();
}
