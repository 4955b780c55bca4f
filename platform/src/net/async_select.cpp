// The notification thread of the WinSock stand-in: it polls every socket that
// has a window, and posts the socket-event message for each condition that
// holds while its event is armed. Posting disarms the event; the calls of
// host_socket.cpp re-arm it, which gives the platform's rules: FD_READ again
// after each receive while data remains, FD_WRITE after a send that could not
// take everything, FD_ACCEPT after each accept, FD_CONNECT and FD_CLOSE once.
#include "net/host_socket.h"
#include "win/winuser.h"

#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Never destroyed: a program may exit without ending WinSock, and a thread
// object that is still joinable must not be destroyed.
std::thread *g_thread = nullptr;
int g_wakeFd = -1;
std::atomic<bool> g_stop{false};

struct POLLED {
    NETSOCK_ID Id;
    int Fd;
};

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
void OnStreamReadable(NETSOCK_ENTRY *e, NETSOCK_ID id) {
    char byte;
    ssize_t got = recv(e->Fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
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
        int error = NetSock_FinishConnectLocked(e);
        e->Armed &= ~NETSOCK_FD_CONNECT;
        Post(e, id, NETSOCK_FD_CONNECT, error);
        break;
    }
    case NETSOCK_STATE_CONNECTED:
        if (e->Type == NETSOCK_STREAM) {
            if (revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR)) OnStreamReadable(e, id);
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

void Run() {
    std::vector<POLLED> polled;
    std::vector<pollfd> fds;
    while (!g_stop.load(std::memory_order_acquire)) {
        polled.clear();
        fds.clear();
        fds.push_back(pollfd{g_wakeFd, POLLIN, 0});
        {
            std::lock_guard<std::mutex> lock(g_NetSock.Lock);
            for (auto &entry : g_NetSock.Sockets) {
                short interest = InterestOf(entry.second.get());
                if (!interest) continue;
                polled.push_back(POLLED{entry.first, entry.second->Fd});
                fds.push_back(pollfd{entry.second->Fd, interest, 0});
            }
        }
        if (poll(fds.data(), fds.size(), -1) < 0) continue;
        if (fds[0].revents) {
            uint64_t count;
            (void)!read(g_wakeFd, &count, sizeof count);
        }
        std::lock_guard<std::mutex> lock(g_NetSock.Lock);
        for (size_t i = 0; i < polled.size(); i++) {
            short revents = fds[i + 1].revents;
            if (!revents || (revents & POLLNVAL)) continue;
            // The socket may have been closed, or its interest changed, while
            // the thread polled without the lock.
            NETSOCK_ENTRY *e = NetSock_FindLocked(polled[i].Id);
            if (!e || e->Fd != polled[i].Fd) continue;
            OnEvents(e, polled[i].Id, revents & (InterestOf(e) | POLLERR | POLLHUP));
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

void NetSock_WakeLocked(void) {
    uint64_t one = 1;
    if (g_wakeFd >= 0) (void)!write(g_wakeFd, &one, sizeof one);
}

int NetSock_StartThreadLocked(void) {
    g_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (g_wakeFd < 0) return -1;
    g_stop.store(false, std::memory_order_release);
    if (!g_thread) g_thread = new std::thread;
    *g_thread = std::thread(Run);
    return 0;
}

void NetSock_StopThread(void) {
    g_stop.store(true, std::memory_order_release);
    {
        std::lock_guard<std::mutex> lock(g_NetSock.Lock);
        NetSock_WakeLocked();
    }
    if (g_thread && g_thread->joinable()) g_thread->join();
    std::lock_guard<std::mutex> lock(g_NetSock.Lock);
    close(g_wakeFd);
    g_wakeFd = -1;
}
