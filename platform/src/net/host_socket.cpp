// The host half of the WinSock stand-in: POSIX sockets behind ids, with the
// re-arming rules of window-message notification applied on every call.
#include "net/host_socket.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <arpa/inet.h>
#include <poll.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

// Shared socket table of ids, descriptors, notification state and looks left for later; the calls
// here touch it only with its Lock held.
NETSOCK_TABLE g_NetSock;

namespace {

// Family 6 fills a sockaddr_in6 and any other value fills a sockaddr_in from the first 4 bytes;
// the port goes to network order. The returned length is what connect, bind and getnameinfo are
// given.
socklen_t ToHost(const NET_ADDRESS *in, sockaddr_storage *out) {
    std::memset(out, 0, sizeof *out);
    if (in->Family == 6) {
        sockaddr_in6 *a = (sockaddr_in6 *)out;
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(in->Port);
        a->sin6_flowinfo = in->FlowInfo;
        std::memcpy(&a->sin6_addr, in->Bytes, 16);
        a->sin6_scope_id = in->ScopeId;
        return sizeof *a;
    }
    sockaddr_in *a = (sockaddr_in *)out;
    a->sin_family = AF_INET;
    a->sin_port = htons(in->Port);
    std::memcpy(&a->sin_addr, in->Bytes, 4);
    return sizeof *a;
}

void FromHost(const sockaddr *in, NET_ADDRESS *out) {
    // Zeroed first, so a host family that is neither of the two leaves the whole address zero,
    // with Family 0.
    std::memset(out, 0, sizeof *out);
    if (in->sa_family == AF_INET6) {
        const sockaddr_in6 *a = (const sockaddr_in6 *)in;
        out->Family = 6;
        out->Port = ntohs(a->sin6_port);
        out->FlowInfo = a->sin6_flowinfo;
        std::memcpy(out->Bytes, &a->sin6_addr, 16);
        out->ScopeId = a->sin6_scope_id;
    } else if (in->sa_family == AF_INET) {
        const sockaddr_in *a = (const sockaddr_in *)in;
        out->Family = 4;
        out->Port = ntohs(a->sin_port);
        std::memcpy(out->Bytes, &a->sin_addr, 4);
    }
}

// Negated errno, or -EIO when errno is 0, so a failed call never reads as the success value 0. For
// example, errno ECONNREFUSED gives -ECONNREFUSED.
int Failed() {
    return -(errno ? errno : EIO);
}

// Runs fn on the socket's descriptor with the table locked; a closed or
// unknown id is "not a socket".
template <typename F> int WithSocket(NETSOCK_ID id, F fn) {
    // The lock is held for the whole of fn, so fn must not wait. A table that was never started,
    // or whose last Cleanup has run, gives NETSOCK_ENORECOVERY.
    std::lock_guard<std::mutex> lock(g_NetSock.Lock);
    if (!g_NetSock.StartCount) return NETSOCK_ENORECOVERY;
    NETSOCK_ENTRY *e = NetSock_FindLocked(id);
    if (!e) return -ENOTSOCK;
    return fn(e);
}

// An event that was armed already needs no look: whatever came since was a
// change, which the thread has seen or will see.
void Rearm(NETSOCK_ENTRY *e, long events, bool look = false) {
    // Only the look, a zero-timeout poll in NetSock_CheckLocked, can post. For example, with
    // FD_READ already armed, Rearm(e, FD_READ) changes nothing and polls only if look is true.
    long before = e->Armed;
    e->Armed |= events;
    if (look || e->Armed != before) NetSock_CheckLocked(e);
}

// Host descriptors never block, so that no call waits with the table
// locked; a socket in the platform's blocking mode waits here, unlocked,
// and tries again.
template <typename F> int WaitingCall(NETSOCK_ID id, short waitFor, F fn) {
    // fd is set only when the call would block and the socket is in blocking mode. The wait
    // happens without the lock. Each retry looks the id up afresh, so a socket closed during the
    // wait ends with -ENOTSOCK.
    for (;;) {
        int fd = -1;
        int result = WithSocket(id, [&](NETSOCK_ENTRY *e) {
            int r = fn(e);
            if ((r == -EAGAIN || r == -EWOULDBLOCK) && !e->NonBlocking) fd = e->Fd;
            return r;
        });
        if (fd < 0) return result;
        pollfd p{fd, waitFor, 0};
        poll(&p, 1, -1);
    }
}

} // namespace

// Null for an unknown id. The pointer is good only while the lock is held and the entry is not
// erased.
NETSOCK_ENTRY *NetSock_FindLocked(NETSOCK_ID id) {
    auto it = g_NetSock.Sockets.find(id);
    return it == g_NetSock.Sockets.end() ? nullptr : it->second.get();
}

int NetSock_Startup(void) {
    std::lock_guard<std::mutex> lock(g_NetSock.Lock);
    // Only the first start sets up notification. If that fails, the count stays 0 and the next
    // Startup tries again. Starts after a full Cleanup reuse the set kept from before.
    if (g_NetSock.StartCount == 0 && NetSock_StartNotifyLocked() != 0) return -EAGAIN;
    g_NetSock.StartCount++;
    return 0;
}

int NetSock_Cleanup(void) {
    std::vector<int> descriptors;
    {
        std::lock_guard<std::mutex> lock(g_NetSock.Lock);
        // More Cleanups than Startups give -1; only the one that brings the count to 0 closes
        // anything.
        if (g_NetSock.StartCount == 0) return -1;
        if (--g_NetSock.StartCount > 0) return 0;
        // Watched flags and the watched count are cleared first. The descriptors are closed after
        // the lock is released, and closing them takes them out of the set.
        NetSock_UnwatchAllLocked();
        for (auto &entry : g_NetSock.Sockets)
            descriptors.push_back(entry.second->Fd);
        g_NetSock.Sockets.clear();
    }
    for (int fd : descriptors)
        close(fd);
    return 0;
}

int NetSock_IsStarted(void) {
    std::lock_guard<std::mutex> lock(g_NetSock.Lock);
    return g_NetSock.StartCount > 0;
}

int NetSock_Create(int family, int type, NETSOCK_ID *id) {
    if (family != 4 && family != 6) return -EAFNOSUPPORT;
    if (type != NETSOCK_STREAM && type != NETSOCK_DGRAM) return -ESOCKTNOSUPPORT;
    std::lock_guard<std::mutex> lock(g_NetSock.Lock);
    if (!g_NetSock.StartCount) return NETSOCK_ENORECOVERY;
    // Host descriptors are always non-blocking; the platform's blocking mode is done by
    // WaitingCall instead.
    int fd = socket(family == 6 ? AF_INET6 : AF_INET,
                    (type == NETSOCK_STREAM ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return Failed();
    auto e = std::make_unique<NETSOCK_ENTRY>();
    e->Fd = fd;
    e->Type = type;
    e->Family = family;
    // Datagram sockets carry data from the start.
    e->State = type == NETSOCK_DGRAM ? NETSOCK_STATE_CONNECTED : NETSOCK_STATE_IDLE;
    *id = g_NetSock.NextId;
    // Ids step by 4, so consecutive sockets differ by 4.
    g_NetSock.NextId += 4;
    e->Id = *id;
    g_NetSock.Sockets[*id] = std::move(e);
    return 0;
}

int NetSock_Close(NETSOCK_ID id) {
    std::lock_guard<std::mutex> lock(g_NetSock.Lock);
    auto it = g_NetSock.Sockets.find(id);
    if (it == g_NetSock.Sockets.end()) return -ENOTSOCK;
    // Closed with the table locked, so the thread never peeks at a
    // descriptor number that a new socket has taken over.
    it->second->Window = nullptr;
    // With Window cleared, NetSock_WatchLocked removes the descriptor from the set and lowers the
    // watched count before the descriptor is closed.
    NetSock_WatchLocked(it->second.get());
    close(it->second->Fd);
    g_NetSock.Sockets.erase(it);
    return 0;
}

int NetSock_Connect(NETSOCK_ID id, const NET_ADDRESS *address) {
    int waitFd = -1;
    int result = WithSocket(id, [&](NETSOCK_ENTRY *e) {
        // A second connect while one is under way gives -EALREADY. A stream that is already
        // connected gives -EISCONN. A datagram socket may connect again to change its peer.
        if (e->State == NETSOCK_STATE_CONNECTING) return -EALREADY;
        if (e->Type == NETSOCK_STREAM && e->State == NETSOCK_STATE_CONNECTED) return -EISCONN;
        sockaddr_storage sa;
        socklen_t length = ToHost(address, &sa);
        if (connect(e->Fd, (sockaddr *)&sa, length) == 0) {
            if (e->Type == NETSOCK_STREAM) {
                e->State = NETSOCK_STATE_CONNECTED;
                // Told as FD_CONNECT, then FD_WRITE, like a connect that waited.
                Rearm(e, NETSOCK_FD_CONNECT | NETSOCK_FD_WRITE);
            }
            return 0;
        }
        int error = Failed();
        // Only a stream connect can be left in progress. Its outcome is posted as FD_CONNECT by
        // the queue looks, when the socket turns writable.
        if (error == -EINPROGRESS && e->Type == NETSOCK_STREAM) {
            e->State = NETSOCK_STATE_CONNECTING;
            Rearm(e, NETSOCK_FD_CONNECT | NETSOCK_FD_WRITE);
            // In blocking mode the descriptor is kept so that the wait below can run outside the
            // lock.
            if (!e->NonBlocking) waitFd = e->Fd;
            return -EWOULDBLOCK;
        }
        return error;
    });
    if (waitFd < 0) return result;
    // The platform's blocking connect: wait for the outcome, then take it.
    pollfd p{waitFd, POLLOUT, 0};
    poll(&p, 1, -1);
    // NetSock_FinishConnectLocked reads SO_ERROR. It sets CONNECTED and returns 0, or sets FAILED
    // and returns the negated error. A socket closed during the wait gives -ENOTSOCK.
    return WithSocket(id, [&](NETSOCK_ENTRY *e) { return NetSock_FinishConnectLocked(e); });
}

int NetSock_Bind(NETSOCK_ID id, const NET_ADDRESS *address) {
    return WithSocket(id, [&](NETSOCK_ENTRY *e) {
        sockaddr_storage sa;
        socklen_t length = ToHost(address, &sa);
        return bind(e->Fd, (sockaddr *)&sa, length) == 0 ? 0 : Failed();
    });
}

int NetSock_Listen(NETSOCK_ID id, int backlog) {
    return WithSocket(id, [&](NETSOCK_ENTRY *e) {
        if (e->Type != NETSOCK_STREAM) return -EOPNOTSUPP;
        // The backlog is clamped to 1..SOMAXCONN. For example, 0 becomes 1.
        if (backlog < 1) backlog = 1;
        if (backlog > SOMAXCONN) backlog = SOMAXCONN;
        if (listen(e->Fd, backlog) != 0) return Failed();
        e->State = NETSOCK_STATE_LISTENING;
        // Arming FD_ACCEPT looks at once, so a connection that is already queued is posted now.
        Rearm(e, NETSOCK_FD_ACCEPT);
        return 0;
    });
}

int NetSock_Accept(NETSOCK_ID id, NET_ADDRESS *peer, NETSOCK_ID *accepted) {
    return WaitingCall(id, POLLIN, [&](NETSOCK_ENTRY *e) {
        if (e->State != NETSOCK_STATE_LISTENING) return -EINVAL;
        sockaddr_storage sa;
        socklen_t length = sizeof sa;
        int fd = accept4(e->Fd, (sockaddr *)&sa, &length, SOCK_CLOEXEC | SOCK_NONBLOCK);
        // Re-armed on every attempt, whether it succeeded or not. The look posts FD_ACCEPT again
        // if another connection is still queued.
        Rearm(e, NETSOCK_FD_ACCEPT);
        if (fd < 0) return Failed();
        if (peer) FromHost((sockaddr *)&sa, peer);
        // The new socket takes the listening socket's notification settings.
        auto n = std::make_unique<NETSOCK_ENTRY>();
        n->Fd = fd;
        n->Type = NETSOCK_STREAM;
        n->Family = e->Family;
        n->State = NETSOCK_STATE_CONNECTED;
        n->NonBlocking = e->NonBlocking;
        n->Window = e->Window;
        n->Message = e->Message;
        n->Events = e->Events;
        n->WindowThread = e->WindowThread;
        // The new socket starts with READ, WRITE and CLOSE armed. NetSock_WatchLocked below adds
        // it to the set and looks at once, so for example a writable new connection is posted
        // FD_WRITE straight away.
        n->Armed = NETSOCK_FD_READ | NETSOCK_FD_WRITE | NETSOCK_FD_CLOSE;
        *accepted = g_NetSock.NextId;
        g_NetSock.NextId += 4;
        n->Id = *accepted;
        NETSOCK_ENTRY *entry = n.get();
        g_NetSock.Sockets[*accepted] = std::move(n);
        NetSock_WatchLocked(entry);
        return 0;
    });
}

int NetSock_Send(NETSOCK_ID id, const void *data, int length) {
    return WaitingCall(id, POLLOUT, [&](NETSOCK_ENTRY *e) {
        if (length < 0) return -EINVAL;
        if (e->Type == NETSOCK_STREAM && e->State != NETSOCK_STATE_CONNECTED) return -ENOTCONN;
        // MSG_NOSIGNAL turns a send to a closed peer into -EPIPE rather than a signal.
        ssize_t sent = send(e->Fd, data, (size_t)length, MSG_NOSIGNAL);
        // A send that could not take everything is told FD_WRITE once the
        // socket drains, whether it took part or nothing.
        if (sent < 0 ? (errno == EAGAIN || errno == EWOULDBLOCK) : sent < length) Rearm(e, NETSOCK_FD_WRITE);
        // A short count is returned as it is, even in blocking mode. Only a send that would block
        // and is in blocking mode waits and retries.
        return sent < 0 ? Failed() : (int)sent;
    });
}

int NetSock_SendGather(NETSOCK_ID id, const NET_PIECE *pieces, int count) {
    // At most 16 pieces, each of non-negative length, with a total that fits in the int result.
    // The vectors are built before the lock is taken.
    if (count < 0 || count > 16) return -EINVAL;
    iovec vectors[16];
    int64_t total = 0;
    for (int i = 0; i < count; i++) {
        if (pieces[i].Length < 0) return -EINVAL;
        vectors[i].iov_base = const_cast<void *>(pieces[i].Data);
        vectors[i].iov_len = (size_t)pieces[i].Length;
        total += pieces[i].Length;
    }
    if (total > INT32_MAX) return -EINVAL;
    return WaitingCall(id, POLLOUT, [&](NETSOCK_ENTRY *e) {
        if (e->Type == NETSOCK_STREAM && e->State != NETSOCK_STATE_CONNECTED) return -ENOTCONN;
        msghdr message{};
        message.msg_iov = vectors;
        message.msg_iovlen = (size_t)count;
        ssize_t sent = sendmsg(e->Fd, &message, MSG_NOSIGNAL);
        // Told FD_WRITE again as a send that could not take everything.
        if (sent < 0 ? (errno == EAGAIN || errno == EWOULDBLOCK) : sent < total) Rearm(e, NETSOCK_FD_WRITE);
        return sent < 0 ? Failed() : (int)sent;
    });
}

namespace {

// Every receive re-arms FD_READ, told again while data remains; the peer's
// end, seen while data waited, is told once it is read. A receive that took
// less than it asked emptied the socket (a peek empties nothing), and one
// that found nothing saw it empty: what comes next is a change, told when it
// comes, so neither needs the look. One that filled what it asked for may
// have left data: the look is left to the window's thread's next look at its
// queue when this is that thread, since a caller that goes on receiving
// makes it needless.
void AfterReceive(NETSOCK_ENTRY *e, ssize_t got, int result, int64_t asked, bool peek) {
    bool closeWaited = e->CloseWait;
    // CloseWait is consumed by any receive. A receive after the peer's end was seen while data
    // waited forces the look, so FD_CLOSE is posted once the data is gone.
    e->CloseWait = false;
    // For example, asking 100 and getting 40 counts as empty: FD_READ is armed without a poll, and
    // a look left for later is dropped (RunDueLooksLocked skips an entry whose LookDue is NONE).
    bool empty = !peek && !closeWaited &&
                 ((got > 0 && got < asked) || (got < 0 && (result == -EAGAIN || result == -EWOULDBLOCK)));
    if (empty) {
        e->Armed |= NETSOCK_FD_READ;
        e->LookDue = NETSOCK_LOOK_NONE;
        return;
    }
    // A peek, a forced look, an error or end of stream, or FD_READ still being armed goes through
    // Rearm. There the poll happens only when forced, or when FD_READ was disarmed by a post.
    if (peek || closeWaited || got <= 0 || (e->Armed & NETSOCK_FD_READ)) {
        Rearm(e, NETSOCK_FD_READ, closeWaited);
        return;
    }
    // A full read after a post, such as 100 of 100, arms FD_READ and leaves the look to the window
    // thread's next look at its queue.
    e->Armed |= NETSOCK_FD_READ;
    NetSock_LookLaterLocked(e);
}

} // namespace

int NetSock_Recv(NETSOCK_ID id, void *buffer, int length, int peek) {
    return WaitingCall(id, POLLIN, [&](NETSOCK_ENTRY *e) {
        if (length < 0) return -EINVAL;
        if (e->Type == NETSOCK_STREAM && e->State != NETSOCK_STATE_CONNECTED) return -ENOTCONN;
        // MSG_PEEK leaves the data in the socket, and AfterReceive treats it as never emptying it.
        ssize_t got = recv(e->Fd, buffer, (size_t)length, peek ? MSG_PEEK : 0);
        int result = got < 0 ? Failed() : (int)got;
        AfterReceive(e, got, result, length, peek != 0);
        return result;
    });
}

int NetSock_RecvScatter(NETSOCK_ID id, const NET_BUFFER *pieces, int count) {
    if (count < 0 || count > 16) return -EINVAL;
    iovec vectors[16];
    int64_t total = 0;
    for (int i = 0; i < count; i++) {
        if (pieces[i].Length < 0) return -EINVAL;
        vectors[i].iov_base = pieces[i].Data;
        vectors[i].iov_len = (size_t)pieces[i].Length;
        total += pieces[i].Length;
    }
    if (total > INT32_MAX) return -EINVAL;
    // The total of the pieces is what AfterReceive compares the count against to decide whether
    // the socket was emptied.
    return WaitingCall(id, POLLIN, [&](NETSOCK_ENTRY *e) {
        if (e->Type == NETSOCK_STREAM && e->State != NETSOCK_STATE_CONNECTED) return -ENOTCONN;
        msghdr message{};
        message.msg_iov = vectors;
        message.msg_iovlen = (size_t)count;
        ssize_t got = recvmsg(e->Fd, &message, 0);
        int result = got < 0 ? Failed() : (int)got;
        AfterReceive(e, got, result, total, false);
        return result;
    });
}

int NetSock_SendTo(NETSOCK_ID id, const void *data, int length, const NET_ADDRESS *to) {
    return WaitingCall(id, POLLOUT, [&](NETSOCK_ENTRY *e) {
        if (length < 0) return -EINVAL;
        sockaddr_storage sa;
        socklen_t salen = ToHost(to, &sa);
        ssize_t sent = sendto(e->Fd, data, (size_t)length, MSG_NOSIGNAL, (sockaddr *)&sa, salen);
        // Only a send that would block re-arms FD_WRITE here; a short count is not looked at.
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) Rearm(e, NETSOCK_FD_WRITE);
        return sent < 0 ? Failed() : (int)sent;
    });
}

int NetSock_RecvFrom(NETSOCK_ID id, void *buffer, int length, int peek, NET_ADDRESS *from, int *fullLength) {
    return WaitingCall(id, POLLIN, [&](NETSOCK_ENTRY *e) {
        if (length < 0) return -EINVAL;
        sockaddr_storage sa;
        socklen_t salen = sizeof sa;
        std::memset(&sa, 0, sizeof sa);
        // For datagrams, MSG_TRUNC makes recvfrom return the datagram's full length even when the
        // buffer is smaller.
        int flags = (peek ? MSG_PEEK : 0) | (e->Type == NETSOCK_DGRAM ? MSG_TRUNC : 0);
        ssize_t got = recvfrom(e->Fd, buffer, (size_t)length, flags, (sockaddr *)&sa, &salen);
        int result = got < 0 ? Failed() : (int)got;
        // Always re-armed, with the usual look when FD_READ was disarmed; none of AfterReceive's
        // emptiness rules apply here.
        Rearm(e, NETSOCK_FD_READ);
        if (got >= 0) {
            if (from) FromHost((sockaddr *)&sa, from);
            if (fullLength) *fullLength = (int)got;
            // For example, a 1500-byte datagram read into 512 bytes sets fullLength to 1500 and
            // returns 512.
            if (got > length) result = length;
        }
        return result;
    });
}

int NetSock_Shutdown(NETSOCK_ID id, int how) {
    return WithSocket(id, [&](NETSOCK_ENTRY *e) {
        // 0, 1 and 2 map to read, write and both; any other value gives -EINVAL. The notification
        // state is left unchanged.
        int mode = how == 0 ? SHUT_RD : how == 1 ? SHUT_WR : how == 2 ? SHUT_RDWR : -1;
        if (mode < 0) return -EINVAL;
        return shutdown(e->Fd, mode) == 0 ? 0 : Failed();
    });
}

namespace {

// The host's level and name of an option; false for one not offered.
bool HostOption(int option, int *level, int *name) {
    // Only these four options reach the host. Any other gives -ENOPROTOOPT from the callers.
    switch (option) {
    case NETSOCK_OPT_REUSEADDR:
        *level = SOL_SOCKET, *name = SO_REUSEADDR;
        return true;
    case NETSOCK_OPT_BROADCAST:
        *level = SOL_SOCKET, *name = SO_BROADCAST;
        return true;
    case NETSOCK_OPT_V6ONLY:
        *level = IPPROTO_IPV6, *name = IPV6_V6ONLY;
        return true;
    case NETSOCK_OPT_NODELAY:
        *level = IPPROTO_TCP, *name = TCP_NODELAY;
        return true;
    default:
        return false;
    }
}

} // namespace

int NetSock_SetOption(NETSOCK_ID id, int option, int value) {
    return WithSocket(id, [&](NETSOCK_ENTRY *e) {
        int level, name;
        if (!HostOption(option, &level, &name)) return -ENOPROTOOPT;
        // The value is passed as an int. For example, NODELAY with 1 turns Nagle's algorithm off.
        return setsockopt(e->Fd, level, name, &value, sizeof value) == 0 ? 0 : Failed();
    });
}

int NetSock_GetOption(NETSOCK_ID id, int option, int *value) {
    return WithSocket(id, [&](NETSOCK_ENTRY *e) {
        int level, name;
        if (!HostOption(option, &level, &name)) return -ENOPROTOOPT;
        // The host may shorten length; only an int's worth is read back.
        socklen_t length = sizeof *value;
        return getsockopt(e->Fd, level, name, value, &length) == 0 ? 0 : Failed();
    });
}

int NetSock_LocalAddress(NETSOCK_ID id, NET_ADDRESS *address) {
    return WithSocket(id, [&](NETSOCK_ENTRY *e) {
        sockaddr_storage sa;
        socklen_t length = sizeof sa;
        if (getsockname(e->Fd, (sockaddr *)&sa, &length) != 0) return Failed();
        FromHost((sockaddr *)&sa, address);
        return 0;
    });
}

int NetSock_AsyncSelect(NETSOCK_ID id, void *window, unsigned message, long events) {
    return WithSocket(id, [&](NETSOCK_ENTRY *e) {
        // The socket stays non-blocking from now on, even when the call cancels notification.
        e->NonBlocking = true;
        // Either a zero event mask or a null window clears both Window and Events.
        // NetSock_WatchLocked then takes the socket out of the set.
        e->Window = events ? window : nullptr;
        e->Message = message;
        e->Events = window ? events : 0;
        e->WindowThread = NetSock_WindowThread(e->Window);
        e->LookDue = NETSOCK_LOOK_NONE;
        // A new selection tells every condition that holds now once again.
        e->Armed = NETSOCK_FD_READ | NETSOCK_FD_WRITE | NETSOCK_FD_ACCEPT | NETSOCK_FD_CLOSE;
        if (e->State == NETSOCK_STATE_CONNECTING) e->Armed |= NETSOCK_FD_CONNECT;
        // Clearing ClosePosted lets FD_CLOSE be posted again under the new selection.
        e->ClosePosted = false;
        e->CloseWait = false;
        // Adds the socket to the set, or updates or removes it, and looks at once, so conditions
        // that already hold are posted now.
        NetSock_WatchLocked(e);
        return 0;
    });
}

int NetSock_Resolve(const char *name, int family, int passive, NET_ADDRESS *out, int max) {
    addrinfo hints{};
    hints.ai_family = family == 4 ? AF_INET : family == 6 ? AF_INET6 : AF_UNSPEC;
    // The stream hint keeps getaddrinfo to one entry per address rather than one per socket type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = passive ? AI_PASSIVE : 0;
    addrinfo *list = nullptr;
    int status = getaddrinfo(name, nullptr, &hints, &list);
    switch (status) {
    case 0:
        break;
    case EAI_AGAIN:
        return NETSOCK_ETRYAGAIN;
    case EAI_FAMILY:
        return NETSOCK_EFAMILY;
    case EAI_MEMORY:
        return -ENOMEM;
    case EAI_SYSTEM:
        return Failed();
    case EAI_FAIL:
        return NETSOCK_ENORECOVERY;
    default:
        return NETSOCK_EHOSTNOTFOUND;
    }
    int count = 0;
    // Fills at most max entries and skips families other than IPv4 and IPv6. A list with none left
    // gives NETSOCK_EHOSTNOTFOUND, not 0.
    for (addrinfo *a = list; a && count < max; a = a->ai_next) {
        if (a->ai_family != AF_INET && a->ai_family != AF_INET6) continue;
        FromHost(a->ai_addr, &out[count++]);
    }
    freeaddrinfo(list);
    return count ? count : NETSOCK_EHOSTNOTFOUND;
}

int NetSock_ReverseLookup(const NET_ADDRESS *address, char *name, int size) {
    sockaddr_storage sa;
    socklen_t length = ToHost(address, &sa);
    // NI_NAMEREQD makes an address with no name fail, rather than come back as numeric text.
    int status = getnameinfo((sockaddr *)&sa, length, name, (socklen_t)size, nullptr, 0, NI_NAMEREQD);
    if (status == 0) return 0;
    return status == EAI_AGAIN ? NETSOCK_ETRYAGAIN : NETSOCK_EHOSTNOTFOUND;
}

int NetSock_HostName(char *name, int size) {
    // The host's name, or a negated errno when the buffer is too small or the call fails.
    return gethostname(name, (size_t)size) == 0 ? 0 : Failed();
}
