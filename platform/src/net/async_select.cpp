// The notification thread of the WinSock stand-in: it waits for changes on
// every socket that has a window (edge-triggered, so a condition that holds
// on is not told again), and posts the socket-event message for each one whose
// event is armed. Posting disarms the event; the calls of host_socket.cpp
// re-arm it and look at once whether its condition still holds, which gives
// the platform's rules: FD_READ again after each receive while data remains,
// FD_WRITE after a send that could not take everything, FD_ACCEPT after each
// accept, FD_CONNECT and FD_CLOSE once.
#include "net/host_socket.h"
#include "win/winuser.h"

#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Never destroyed: a program may exit without ending WinSock, and a thread
// object that is still joinable must not be destroyed.
std::thread *g_thread = nullptr;
int g_wakeFd = -1;
int g_epollFd = -1;
std::atomic<bool> g_stop{false};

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

void Run() {
    epoll_event events[64];
    while (!g_stop.load(std::memory_order_acquire)) {
        int count = epoll_wait(g_epollFd, events, 64, -1);
        if (count <= 0) continue;
        std::lock_guard<std::mutex> lock(g_NetSock.Lock);
        for (int i = 0; i < count; i++) {
            NETSOCK_ID id = events[i].data.u64;
            if (id == 0) {
                uint64_t wakes;
                (void)!read(g_wakeFd, &wakes, sizeof wakes);
                continue;
            }
            // The socket may have been closed since the change was seen.
            NETSOCK_ENTRY *e = NetSock_FindLocked(id);
            if (!e || !e->Watched) continue;
            short revents = FromEpoll(events[i].events) & (InterestOf(e) | POLLERR | POLLHUP);
            if (revents) OnEvents(e, id, revents);
        }
    }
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
        if (e->Watched) epoll_ctl(g_epollFd, EPOLL_CTL_DEL, e->Fd, nullptr);
        e->Watched = false;
        return;
    }
    epoll_event event{};
    event.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
    event.data.u64 = e->Id;
    if (epoll_ctl(g_epollFd, e->Watched ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, e->Fd, &event) == 0)
        e->Watched = true;
    // What holds already is told now; the thread tells what changes later.
    NetSock_CheckLocked(e);
}

void NetSock_CheckLocked(NETSOCK_ENTRY *e) {
    short interest = e->Watched ? InterestOf(e) : 0;
    if (!interest) return;
    pollfd p{e->Fd, interest, 0};
    if (poll(&p, 1, 0) > 0 && !(p.revents & POLLNVAL)) OnEvents(e, e->Id, p.revents);
}

int NetSock_StartThreadLocked(void) {
    g_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (g_wakeFd < 0) return -1;
    g_epollFd = epoll_create1(EPOLL_CLOEXEC);
    if (g_epollFd < 0) {
        close(g_wakeFd);
        g_wakeFd = -1;
        return -1;
    }
    epoll_event wake{};
    wake.events = EPOLLIN;
    wake.data.u64 = 0;
    epoll_ctl(g_epollFd, EPOLL_CTL_ADD, g_wakeFd, &wake);
    g_stop.store(false, std::memory_order_release);
    if (!g_thread) g_thread = new std::thread;
    *g_thread = std::thread(Run);
    return 0;
}

void NetSock_StopThread(void) {
    g_stop.store(true, std::memory_order_release);
    {
        std::lock_guard<std::mutex> lock(g_NetSock.Lock);
        uint64_t one = 1;
        (void)!write(g_wakeFd, &one, sizeof one);
    }
    if (g_thread && g_thread->joinable()) g_thread->join();
    std::lock_guard<std::mutex> lock(g_NetSock.Lock);
    close(g_epollFd);
    g_epollFd = -1;
    close(g_wakeFd);
    g_wakeFd = -1;
}
