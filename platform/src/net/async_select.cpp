// Notification of the WinSock stand-in without a thread of its own: the
// sockets that have a window are in one edge-triggered epoll set (so a
// condition that holds on is not told again), and every thread that looks at
// its message queue takes what changed and posts the socket-event message for
// each socket whose event is armed (the queue source of user/queue_wait.h).
// A thread that waits for its next message waits for the sockets as well, so
// that a message that arrives while a program sleeps wakes one thread, as it
// would wake a plain blocking receive. Posting disarms the event; the calls
// of host_socket.cpp re-arm it and look at once whether its condition still
// holds, which gives the platform's rules: FD_READ again after each receive
// while data remains, FD_WRITE after a send that could not take everything,
// FD_ACCEPT after each accept, FD_CONNECT and FD_CLOSE once.
#include "net/host_socket.h"
#include "user/queue_wait.h"
#include "win/winbase.h"
#include "win/winuser.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <vector>

#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Made at the first start and kept for the process's life, so that a thread
// waiting on it never sees it closed under it.
int g_epollFd = -1;
// Sockets in the set: while there are none, a look at the queue costs no
// system call.
std::atomic<int> g_watched{0};

void Post(NETSOCK_ENTRY *e, NETSOCK_ID id, long event, int negatedError) {
    if (!(e->Events & event)) return;
    int error = negatedError ? NetSock_WinsockError(negatedError) : 0;
    LPARAM lParam = (LPARAM)(((DWORD)(WORD)event) | ((DWORD)(WORD)error << 16));
    PostMessageW((HWND)e->Window, e->Message, (WPARAM)id, lParam);
}

bool Wants(const NETSOCK_ENTRY *e, long event) {
    return (e->Events & event) && (e->Armed & event);
}

short InterestOf(const NETSOCK_ENTRY *e) {
    if (!e->Window || !e->Events) return 0;
    switch (e->State) {
    case NETSOCK_STATE_LISTENING:
        return Wants(e, NETSOCK_FD_ACCEPT) ? POLLIN : 0;
    case NETSOCK_STATE_CONNECTING:
        return POLLOUT;
    case NETSOCK_STATE_CONNECTED: {
        short events = 0;
        if (Wants(e, NETSOCK_FD_READ)) events |= POLLIN;
        if (e->Type == NETSOCK_STREAM && Wants(e, NETSOCK_FD_CLOSE) && !e->ClosePosted && !e->CloseWait)
            events |= POLLRDHUP;
        if (Wants(e, NETSOCK_FD_WRITE)) events |= POLLOUT;
        return events;
    }
    default:
        return 0;
    }
}

// A stream socket that polled readable or hung up: data, the peer's end or
// an error, told as FD_READ or FD_CLOSE.
void OnStreamReadable(NETSOCK_ENTRY *e, NETSOCK_ID id, short revents) {
    char byte;
    // Readable while the peer's end was looked for and not seen: data, no
    // need to look at it.
    bool endWatched = (InterestOf(e) & POLLRDHUP) != 0;
    ssize_t got = endWatched && !(revents & (POLLRDHUP | POLLHUP | POLLERR))
                      ? 1
                      : recv(e->Fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (got > 0) {
        // The peer's end seen with data still to read: told once it is read
        // (a receive that empties the socket looks again only then).
        if (revents & (POLLRDHUP | POLLHUP)) e->CloseWait = true;
        if (Wants(e, NETSOCK_FD_READ)) {
            e->Armed &= ~NETSOCK_FD_READ;
            Post(e, id, NETSOCK_FD_READ, 0);
        } else {
            // The peer has closed, but FD_CLOSE waits until the data is read.
            e->CloseWait = true;
        }
        return;
    }
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    int error = got < 0 ? -errno : 0;
    e->Armed &= ~(NETSOCK_FD_READ | NETSOCK_FD_CLOSE);
    if (!e->ClosePosted) {
        e->ClosePosted = true;
        Post(e, id, NETSOCK_FD_CLOSE, error);
    }
}

void OnEvents(NETSOCK_ENTRY *e, NETSOCK_ID id, short revents) {
    switch (e->State) {
    case NETSOCK_STATE_LISTENING:
        if (revents & (POLLIN | POLLERR | POLLHUP)) {
            e->Armed &= ~NETSOCK_FD_ACCEPT;
            Post(e, id, NETSOCK_FD_ACCEPT, 0);
        }
        break;
    case NETSOCK_STATE_CONNECTING: {
        // A change seen before the connect began (an idle socket hangs up)
        // says nothing: only a finished connect can write or has an error.
        pollfd p{e->Fd, POLLOUT, 0};
        if (poll(&p, 1, 0) <= 0) break;
        int error = NetSock_FinishConnectLocked(e);
        e->Armed &= ~NETSOCK_FD_CONNECT;
        Post(e, id, NETSOCK_FD_CONNECT, error);
        // The connected socket can write: told now, as no further change
        // may come to tell it.
        if (e->State == NETSOCK_STATE_CONNECTED) NetSock_CheckLocked(e);
        break;
    }
    case NETSOCK_STATE_CONNECTED:
        if (e->Type == NETSOCK_STREAM) {
            if (revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR)) OnStreamReadable(e, id, revents);
        } else if ((revents & (POLLIN | POLLERR)) && Wants(e, NETSOCK_FD_READ)) {
            e->Armed &= ~NETSOCK_FD_READ;
            Post(e, id, NETSOCK_FD_READ, 0);
        }
        if ((revents & (POLLOUT | POLLERR | POLLHUP)) && Wants(e, NETSOCK_FD_WRITE)) {
            e->Armed &= ~NETSOCK_FD_WRITE;
            Post(e, id, NETSOCK_FD_WRITE, 0);
        }
        break;
    default:
        break;
    }
}

short FromEpoll(uint32_t events) {
    short out = 0;
    if (events & EPOLLIN) out |= POLLIN;
    if (events & EPOLLOUT) out |= POLLOUT;
    if (events & EPOLLRDHUP) out |= POLLRDHUP;
    if (events & EPOLLHUP) out |= POLLHUP;
    if (events & EPOLLERR) out |= POLLERR;
    return out;
}

// Entries of the set that are a waiting thread's wake descriptor, not a
// socket (socket ids stay far below).
constexpr uint64_t kWakeEntry = 1ull << 63;

// Takes what changed on the sockets, without waiting, and posts for it.
// Wake descriptors (the waiting threads') stay in the set level-triggered,
// so one that another thread sees is told again to its own.
void TakeChangesLocked(const epoll_event *events, int count) {
    for (int i = 0; i < count; i++) {
        uint64_t key = events[i].data.u64;
        if (key & kWakeEntry) continue;
        // The socket may have been closed since the change was seen.
        NETSOCK_ENTRY *e = NetSock_FindLocked(key);
        if (!e || !e->Watched) continue;
        short revents = FromEpoll(events[i].events) & (InterestOf(e) | POLLERR | POLLHUP);
        if (revents) OnEvents(e, e->Id, revents);
    }
}

// Sockets with a look left for later (see NetSock_LookLaterLocked): while
// there are none, a look at the queue does not take the table's lock for
// them.
std::atomic<int> g_looksDue{0};

// Makes the looks left for later. A look is made once a whole look at the
// queue has passed without a receive on its socket (one since then would
// have left it due afresh, or cleared it when it found the socket empty):
// a program that goes on receiving, pumping its window between receives,
// is not given a look per receive. all: every look now (before a wait).
void RunDueLooksLocked(bool all) {
    thread_local std::vector<NETSOCK_ID> ids;
    ids.clear();
    ids.swap(g_NetSock.LooksDue);
    for (NETSOCK_ID id : ids) {
        NETSOCK_ENTRY *e = NetSock_FindLocked(id);
        if (!e || !e->LookDue) continue;
        if (!all && e->LookDue == NETSOCK_LOOK_FRESH) {
            e->LookDue = NETSOCK_LOOK_AGED;
            g_NetSock.LooksDue.push_back(id);
            continue;
        }
        e->LookDue = NETSOCK_LOOK_NONE;
        NetSock_CheckLocked(e);
    }
    g_looksDue.store(g_NetSock.LooksDue.empty() ? 0 : 1, std::memory_order_relaxed);
}

// A thread that looks at its queue again and again (a program's loop that
// does not wait) looks at the sockets at most this often: every look is a
// system call, and a notification is no later than the platform's own,
// which a program sees only when it looks.
constexpr auto kLookInterval = std::chrono::microseconds(100);
thread_local std::chrono::steady_clock::time_point t_lastLook;

// The queue source: a look without waiting, before a thread looks at its
// queue.
void TakeChanges() {
    if (g_watched.load(std::memory_order_acquire) == 0) return;
    auto now = std::chrono::steady_clock::now();
    if (now - t_lastLook < kLookInterval) return;
    t_lastLook = now;
    epoll_event events[64];
    std::lock_guard<std::mutex> lock(g_NetSock.Lock);
    if (g_looksDue.load(std::memory_order_relaxed)) RunDueLooksLocked(false);
    TakeChangesLocked(events, epoll_wait(g_epollFd, events, 64, 0));
}

// The queue source's wait: for the sockets and the thread's wake descriptor
// at once, in the one set (the descriptor stays in it for the thread's life;
// closing it takes it out).
thread_local int t_wakeInSet = -1;

void WaitForChanges(int wakeFd, int timeoutMs) {
    // A look left for later may post to this thread, which no change in the
    // set would tell: made first, and the wait ends so that the caller looks.
    if (g_looksDue.load(std::memory_order_relaxed)) {
        std::lock_guard<std::mutex> lock(g_NetSock.Lock);
        if (!g_NetSock.LooksDue.empty()) {
            RunDueLooksLocked(true);
            return;
        }
    }
    if (t_wakeInSet != wakeFd) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = kWakeEntry | (uint64_t)wakeFd;
        if (epoll_ctl(g_epollFd, EPOLL_CTL_ADD, wakeFd, &event) != 0 && errno != EEXIST) {
            pollfd p{wakeFd, POLLIN, 0};
            poll(&p, 1, timeoutMs);
            return;
        }
        t_wakeInSet = wakeFd;
    }
    epoll_event events[64];
    int count = epoll_wait(g_epollFd, events, 64, timeoutMs);
    if (count <= 0) return;
    t_lastLook = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(g_NetSock.Lock);
    TakeChangesLocked(events, count);
}

} // namespace

int NetSock_FinishConnectLocked(NETSOCK_ENTRY *e) {
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(e->Fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    if (error == 0) {
        e->State = NETSOCK_STATE_CONNECTED;
        return 0;
    }
    e->State = NETSOCK_STATE_FAILED;
    return -error;
}

void NetSock_WatchLocked(NETSOCK_ENTRY *e) {
    bool wanted = e->Window && e->Events && g_epollFd >= 0;
    if (!wanted) {
        if (e->Watched) {
            epoll_ctl(g_epollFd, EPOLL_CTL_DEL, e->Fd, nullptr);
            g_watched.fetch_sub(1, std::memory_order_release);
        }
        e->Watched = false;
        return;
    }
    epoll_event event{};
    event.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
    event.data.u64 = e->Id;
    if (epoll_ctl(g_epollFd, e->Watched ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, e->Fd, &event) == 0 && !e->Watched) {
        e->Watched = true;
        g_watched.fetch_add(1, std::memory_order_release);
    }
    // What holds already is told now; the queues' looks tell what changes later.
    NetSock_CheckLocked(e);
}

void NetSock_LookLaterLocked(NETSOCK_ENTRY *e) {
    if (!e->Watched || !e->WindowThread || e->WindowThread != GetCurrentThreadId()) {
        NetSock_CheckLocked(e);
        return;
    }
    if (!e->LookDue) {
        g_NetSock.LooksDue.push_back(e->Id);
        g_looksDue.store(1, std::memory_order_relaxed);
    }
    e->LookDue = NETSOCK_LOOK_FRESH;
}

unsigned long NetSock_WindowThread(void *window) {
    return window ? GetWindowThreadProcessId((HWND)window, nullptr) : 0;
}

void NetSock_CheckLocked(NETSOCK_ENTRY *e) {
    short interest = e->Watched ? InterestOf(e) : 0;
    if (!interest) return;
    pollfd p{e->Fd, interest, 0};
    if (poll(&p, 1, 0) > 0 && !(p.revents & POLLNVAL)) OnEvents(e, e->Id, p.revents);
}

int NetSock_StartNotifyLocked(void) {
    if (g_epollFd >= 0) return 0;
    g_epollFd = epoll_create1(EPOLL_CLOEXEC);
    if (g_epollFd < 0) return -1;
    User_SetQueueSource(TakeChanges, WaitForChanges);
    return 0;
}

void NetSock_UnwatchAllLocked(void) {
    // Their descriptors are closed next, which takes them out of the set.
    for (auto &entry : g_NetSock.Sockets)
        entry.second->Watched = false;
    g_watched.store(0, std::memory_order_release);
}
