// The platform face of the WinSock stand-in ("ws2_32.dll"): the platform's
// records, numbers and error reporting over the host half of net_internal.h.
#include "kernel/modules.h"
#include "net/net_internal.h"
#include "net/winsock.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// Each thread keeps its own last error, so a failure on one thread does not change what
// WSAGetLastError reports on another.
thread_local int t_lastError = 0;

// Reports a negated host error (or a count) the platform's way.
int Result(int value) {
    // Non-negative values (counts or 0) pass through untouched; a negative one is a negated host
    // error, translated by NetSock_WinsockError and stored before SOCKET_ERROR is returned.
    if (value >= 0) return value;
    t_lastError = NetSock_WinsockError(value);
    return SOCKET_ERROR;
}

// Stores a platform error code as given, with no translation; callers that must return
// INVALID_SOCKET or nullptr use it with the comma operator and drop its result.
int Fail(int error) {
    t_lastError = error;
    return SOCKET_ERROR;
}

// The socket and lookup calls check this first, so any of them made before WSAStartup fails with
// WSANOTINITIALISED.
bool Started() {
    if (NetSock_IsStarted()) return true;
    t_lastError = WSANOTINITIALISED;
    return false;
}

// The platform's address record of either family into the neutral form;
// false (WSAEFAULT or WSAEAFNOSUPPORT set) when it is short or unknown.
bool FromRecord(const sockaddr *name, int length, NET_ADDRESS *out) {
    // Zeroing first leaves the fields a family does not use (FlowInfo, ScopeId, the unused address
    // bytes) at zero.
    std::memset(out, 0, sizeof *out);
    // The IPv4 size is the minimum for either family because sa_family cannot be read from
    // anything shorter; an IPv6 record must then also reach its larger size.
    if (!name || length < (int)sizeof(sockaddr_in)) {
        t_lastError = WSAEFAULT;
        return false;
    }
    if (name->sa_family == AF_INET) {
        const sockaddr_in *a = (const sockaddr_in *)name;
        out->Family = 4;
        // The record holds the port in network order; the neutral form keeps it in host order.
        out->Port = WS2_ntohs(a->sin_port);
        std::memcpy(out->Bytes, &a->sin_addr, 4);
        return true;
    }
    if (name->sa_family == AF_INET6) {
        if (length < (int)sizeof(sockaddr_in6)) {
            t_lastError = WSAEFAULT;
            return false;
        }
        const sockaddr_in6 *a = (const sockaddr_in6 *)name;
        out->Family = 6;
        out->Port = WS2_ntohs(a->sin6_port);
        out->FlowInfo = a->sin6_flowinfo;
        std::memcpy(out->Bytes, &a->sin6_addr, 16);
        out->ScopeId = a->sin6_scope_id;
        return true;
    }
    // A full-sized record of any other family is WSAEAFNOSUPPORT rather than WSAEFAULT.
    t_lastError = WSAEAFNOSUPPORT;
    return false;
}

// The neutral address into the caller's record; false (WSAEFAULT) when the
// record is too small for the family.
bool ToRecord(const NET_ADDRESS *in, sockaddr *name, int *length) {
    // With no record or no length the caller asked for no address, so nothing is written and the
    // call still succeeds; accept and recvfrom rely on this.
    if (!name || !length) return true;
    // Any family other than 6 is written as IPv4.
    if (in->Family == 6) {
        if (*length < (int)sizeof(sockaddr_in6)) {
            t_lastError = WSAEFAULT;
            return false;
        }
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = WS2_htons(in->Port);
        a.sin6_flowinfo = in->FlowInfo;
        std::memcpy(&a.sin6_addr, in->Bytes, 16);
        a.sin6_scope_id = in->ScopeId;
        // On success *length becomes the bytes written, so a buffer sized for IPv6 given an IPv4
        // address comes back with the IPv4 size.
        std::memcpy(name, &a, sizeof a);
        *length = sizeof a;
        return true;
    }
    if (*length < (int)sizeof(sockaddr_in)) {
        t_lastError = WSAEFAULT;
        return false;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = WS2_htons(in->Port);
    std::memcpy(&a.sin_addr, in->Bytes, 4);
    std::memcpy(name, &a, sizeof a);
    *length = sizeof a;
    return true;
}

// gethostbyname's record lives per thread until that thread's next call.
struct HOSTENT_STORE {
    hostent Entry;
    std::string Name;
    // One slot for the null that ends the empty alias list.
    char *Aliases[1];
    // Sixteen address pointers plus the null that ends them.
    char *AddressList[17];
    // The addresses the pointers refer to; gethostbyaddr writes an IPv6 address across the first
    // four entries.
    in_addr Addresses[16];
};
// Shared by gethostbyname and gethostbyaddr, so a call to either replaces the record the other
// returned on the same thread.
thread_local HOSTENT_STORE t_host;

} // namespace

// The resolver's own codes are compared as given first; every other value is taken as a negated
// errno and mapped, with anything unlisted reported as WSAEINVAL.
int NetSock_WinsockError(int negatedError) {
    switch (negatedError) {
    case NETSOCK_EHOSTNOTFOUND:
        return WSAHOST_NOT_FOUND;
    case NETSOCK_ETRYAGAIN:
        return WSATRY_AGAIN;
    case NETSOCK_ENORECOVERY:
        return WSANO_RECOVERY;
    case NETSOCK_EFAMILY:
        return WSAEAFNOSUPPORT;
    default:
        break;
    }
    switch (-negatedError) {
    case EINTR:
        return WSAEINTR;
    case EBADF:
    case ENOTSOCK:
        return WSAENOTSOCK;
    case EACCES:
    case EPERM:
        return WSAEACCES;
    case EFAULT:
        return WSAEFAULT;
    case EINVAL:
        return WSAEINVAL;
    case EMFILE:
    case ENFILE:
        return WSAEMFILE;
    // EINPROGRESS from a non-blocking connect is reported as WSAEWOULDBLOCK, the code the platform
    // gives for a connect still under way.
    case EAGAIN:
    case EINPROGRESS:
        return WSAEWOULDBLOCK;
    case EALREADY:
        return WSAEALREADY;
    case EDESTADDRREQ:
        return WSAEDESTADDRREQ;
    case EMSGSIZE:
        return WSAEMSGSIZE;
    case EPROTOTYPE:
        return WSAEPROTOTYPE;
    case ENOPROTOOPT:
        return WSAENOPROTOOPT;
    case EPROTONOSUPPORT:
        return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT:
        return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP:
        return WSAEOPNOTSUPP;
    case EPFNOSUPPORT:
        return WSAEPFNOSUPPORT;
    case EAFNOSUPPORT:
        return WSAEAFNOSUPPORT;
    case EADDRINUSE:
        return WSAEADDRINUSE;
    case EADDRNOTAVAIL:
        return WSAEADDRNOTAVAIL;
    case ENETDOWN:
        return WSAENETDOWN;
    case ENETUNREACH:
        return WSAENETUNREACH;
    case ENETRESET:
        return WSAENETRESET;
    case ECONNABORTED:
        return WSAECONNABORTED;
    case ECONNRESET:
    // EPIPE, a write to a connection that is gone, is reported as a reset.
    case EPIPE:
        return WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM:
        return WSAENOBUFS;
    case EISCONN:
        return WSAEISCONN;
    case ENOTCONN:
        return WSAENOTCONN;
    case ESHUTDOWN:
        return WSAESHUTDOWN;
    case ETIMEDOUT:
        return WSAETIMEDOUT;
    case ECONNREFUSED:
        return WSAECONNREFUSED;
    case EHOSTDOWN:
        return WSAEHOSTDOWN;
    case EHOSTUNREACH:
        return WSAEHOSTUNREACH;
    default:
        return WSAEINVAL;
    }
}

// Reads this thread's error only; neither this read nor a later successful call clears it.
int WINAPI WS2_WSAGetLastError(void) {
    return t_lastError;
}

void WINAPI WS2_WSASetLastError(int error) {
    t_lastError = error;
}

// WSAStartup reports its errors as its return value instead of through the last error.
int WINAPI WS2_WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData) {
    if (!lpWSAData) return WSAEFAULT;
    // Versions 1.0 to 2.2 are served as asked; anything newer gets 2.2.
    BYTE major = (BYTE)wVersionRequested, minor = (BYTE)(wVersionRequested >> 8);
    if (major == 0) return WSAVERNOTSUPPORTED;
    // lpWSAData is filled before the host half starts, so it is filled even when WSASYSNOTREADY
    // comes back.
    std::memset(lpWSAData, 0, sizeof *lpWSAData);
    lpWSAData->wVersion = (major > 2 || (major == 2 && minor > 2)) ? MAKEWORD(2, 2) : wVersionRequested;
    lpWSAData->wHighVersion = MAKEWORD(2, 2);
    std::strcpy(lpWSAData->szDescription, "WinSock 2.0");
    std::strcpy(lpWSAData->szSystemStatus, "Running");
    if (NetSock_Startup() != 0) return WSASYSNOTREADY;
    return 0;
}

int WINAPI WS2_WSACleanup(void) {
    // Any failure of the host half is reported as WSANOTINITIALISED, this time through the last
    // error with SOCKET_ERROR returned.
    if (NetSock_Cleanup() != 0) return Fail(WSANOTINITIALISED);
    return 0;
}

SOCKET WINAPI WS2_socket(int af, int type, int protocol) {
    if (!Started()) return INVALID_SOCKET;
    // The platform's family constants become the neutral 4 or 6; 0 marks any other family.
    int family = af == AF_INET ? 4 : af == AF_INET6 ? 6 : 0;
    if (!family) return Fail(WSAEAFNOSUPPORT), INVALID_SOCKET;
    // Stream sockets take protocol 0 or TCP and datagram sockets 0 or UDP; a wrong protocol for
    // those types is WSAEPROTONOSUPPORT, and any other type, raw included, is WSAESOCKTNOSUPPORT.
    if (type == SOCK_STREAM  ? (protocol != 0 && protocol != IPPROTO_TCP)
        : type == SOCK_DGRAM ? (protocol != 0 && protocol != IPPROTO_UDP)
                             : true)
        return Fail(type == SOCK_STREAM || type == SOCK_DGRAM ? WSAEPROTONOSUPPORT : WSAESOCKTNOSUPPORT),
               INVALID_SOCKET;
    NETSOCK_ID id;
    int result = NetSock_Create(family, type == SOCK_STREAM ? NETSOCK_STREAM : NETSOCK_DGRAM, &id);
    if (result < 0) return Result(result), INVALID_SOCKET;
    // The table id is the SOCKET value itself, so the same number goes back to the host half in
    // every later call.
    return (SOCKET)id;
}

int WINAPI WS2_closesocket(SOCKET s) {
    if (!Started()) return SOCKET_ERROR;
    return Result(NetSock_Close(s));
}

int WINAPI WS2_connect(SOCKET s, const sockaddr *name, int namelen) {
    if (!Started()) return SOCKET_ERROR;
    NET_ADDRESS address;
    if (!FromRecord(name, namelen, &address)) return SOCKET_ERROR;
    // Any non-negative host result is folded to 0; a failure keeps the translated error in the
    // last error.
    return Result(NetSock_Connect(s, &address)) < 0 ? SOCKET_ERROR : 0;
}

int WINAPI WS2_bind(SOCKET s, const sockaddr *name, int namelen) {
    if (!Started()) return SOCKET_ERROR;
    NET_ADDRESS address;
    if (!FromRecord(name, namelen, &address)) return SOCKET_ERROR;
    return Result(NetSock_Bind(s, &address)) < 0 ? SOCKET_ERROR : 0;
}

int WINAPI WS2_listen(SOCKET s, int backlog) {
    if (!Started()) return SOCKET_ERROR;
    return Result(NetSock_Listen(s, backlog)) < 0 ? SOCKET_ERROR : 0;
}

SOCKET WINAPI WS2_accept(SOCKET s, sockaddr *addr, int *addrlen) {
    if (!Started()) return INVALID_SOCKET;
    // The record size is checked before accepting, so a short buffer fails without taking a
    // connection off the queue.
    if (addr && (!addrlen || *addrlen < (int)sizeof(sockaddr_in))) return Fail(WSAEFAULT), INVALID_SOCKET;
    NET_ADDRESS peer;
    NETSOCK_ID accepted;
    int result = NetSock_Accept(s, &peer, &accepted);
    if (result < 0) return Result(result), INVALID_SOCKET;
    // An IPv6 peer may still not fit a buffer sized for IPv4; the new socket is then closed so no
    // connection stays open without a handle, and WSAEFAULT stays set.
    if (!ToRecord(&peer, addr, addrlen)) {
        NetSock_Close(accepted);
        return INVALID_SOCKET;
    }
    return (SOCKET)accepted;
}

int WINAPI WS2_send(SOCKET s, const char *buf, int len, int flags) {
    if (!Started()) return SOCKET_ERROR;
    // Negative lengths, and a null buffer with bytes to send, fail before reaching the host half;
    // flags are not passed on.
    if (len < 0 || (!buf && len > 0)) return Fail(WSAEFAULT);
    (void)flags;
    return Result(NetSock_Send(s, buf, len));
}

int WINAPI WS2_WSASend(SOCKET s, LPWSABUF lpBuffers, DWORD dwBufferCount, DWORD *lpNumberOfBytesSent,
                       DWORD dwFlags, LPWSAOVERLAPPED lpOverlapped,
                       LPWSAOVERLAPPED_COMPLETION_ROUTINE lpCompletionRoutine) {
    if (!Started()) return SOCKET_ERROR;
    (void)dwFlags;
    // Only plain calls are served; overlapped I/O and completion routines are refused.
    if (lpOverlapped || lpCompletionRoutine) return Fail(WSAEOPNOTSUPP);
    if (!lpNumberOfBytesSent || (!lpBuffers && dwBufferCount > 0)) return Fail(WSAEFAULT);
    // The platform buffers are copied into a fixed array of 16 pieces, so a longer list is
    // WSAENOBUFS.
    if (dwBufferCount > 16) return Fail(WSAENOBUFS);
    NET_PIECE pieces[16];
    for (DWORD i = 0; i < dwBufferCount; i++) {
        // Each length must fit an int for the host half; a null buffer is allowed only with a zero
        // length.
        if (lpBuffers[i].len > (ULONG)INT32_MAX || (!lpBuffers[i].buf && lpBuffers[i].len > 0))
            return Fail(WSAEFAULT);
        pieces[i] = NET_PIECE{lpBuffers[i].buf, (int)lpBuffers[i].len};
    }
    // Success returns 0 with the count through lpNumberOfBytesSent, which is left untouched on
    // failure.
    int sent = Result(NetSock_SendGather(s, pieces, (int)dwBufferCount));
    if (sent < 0) return SOCKET_ERROR;
    *lpNumberOfBytesSent = (DWORD)sent;
    return 0;
}

int WINAPI WS2_recv(SOCKET s, char *buf, int len, int flags) {
    if (!Started()) return SOCKET_ERROR;
    if (len < 0 || (!buf && len > 0)) return Fail(WSAEFAULT);
    // MSG_PEEK is the only flag passed on; any other flag is dropped.
    return Result(NetSock_Recv(s, buf, len, (flags & MSG_PEEK) != 0));
}

int WINAPI WS2_WSARecv(SOCKET s, LPWSABUF lpBuffers, DWORD dwBufferCount, DWORD *lpNumberOfBytesRecvd,
                       DWORD *lpFlags, LPWSAOVERLAPPED lpOverlapped,
                       LPWSAOVERLAPPED_COMPLETION_ROUTINE lpCompletionRoutine) {
    if (!Started()) return SOCKET_ERROR;
    if (lpOverlapped || lpCompletionRoutine) return Fail(WSAEOPNOTSUPP);
    if (!lpNumberOfBytesRecvd || !lpFlags || (!lpBuffers && dwBufferCount > 0)) return Fail(WSAEFAULT);
    // Only a plain receive: peeking and out-of-band data go through recv.
    if (*lpFlags != 0) return Fail(WSAEOPNOTSUPP);
    if (dwBufferCount > 16) return Fail(WSAENOBUFS);
    NET_BUFFER pieces[16];
    for (DWORD i = 0; i < dwBufferCount; i++) {
        if (lpBuffers[i].len > (ULONG)INT32_MAX || (!lpBuffers[i].buf && lpBuffers[i].len > 0))
            return Fail(WSAEFAULT);
        pieces[i] = NET_BUFFER{lpBuffers[i].buf, (int)lpBuffers[i].len};
    }
    // The count goes out only on success; lpFlags stays at the zero it was checked to hold.
    int got = Result(NetSock_RecvScatter(s, pieces, (int)dwBufferCount));
    if (got < 0) return SOCKET_ERROR;
    *lpNumberOfBytesRecvd = (DWORD)got;
    return 0;
}

int WINAPI WS2_sendto(SOCKET s, const char *buf, int len, int flags, const sockaddr *to, int tolen) {
    if (!Started()) return SOCKET_ERROR;
    if (len < 0 || (!buf && len > 0)) return Fail(WSAEFAULT);
    (void)flags;
    NET_ADDRESS address;
    if (!FromRecord(to, tolen, &address)) return SOCKET_ERROR;
    // Flags are ignored as in send; the destination must be a full record of a family the table
    // knows.
    return Result(NetSock_SendTo(s, buf, len, &address));
}

int WINAPI WS2_recvfrom(SOCKET s, char *buf, int len, int flags, sockaddr *from, int *fromlen) {
    if (!Started()) return SOCKET_ERROR;
    // A sender buffer smaller than an IPv4 record is refused before anything is read.
    if (len < 0 || (!buf && len > 0) || (from && (!fromlen || *fromlen < (int)sizeof(sockaddr_in))))
        return Fail(WSAEFAULT);
    NET_ADDRESS sender;
    int full = 0;
    // full receives the datagram's whole length, which may exceed what fits in buf.
    int result = NetSock_RecvFrom(s, buf, len, (flags & MSG_PEEK) != 0, &sender, &full);
    if (result < 0) return Result(result);
    // The sender is written before the size check, so a cut datagram still reports who sent it.
    if (!ToRecord(&sender, from, fromlen)) return SOCKET_ERROR;
    // A datagram longer than the buffer is cut to it and reported as such.
    if (full > len) return Fail(WSAEMSGSIZE);
    return result;
}

int WINAPI WS2_shutdown(SOCKET s, int how) {
    if (!Started()) return SOCKET_ERROR;
    return Result(NetSock_Shutdown(s, how)) < 0 ? SOCKET_ERROR : 0;
}

namespace {

// Four options are known: SO_REUSEADDR and SO_BROADCAST at socket level, IPV6_V6ONLY and
// TCP_NODELAY; 0 means unknown and makes the caller fail with WSAENOPROTOOPT.
int OptionOf(int level, int optname) {
    return level == SOL_SOCKET && optname == SO_REUSEADDR    ? NETSOCK_OPT_REUSEADDR
           : level == SOL_SOCKET && optname == SO_BROADCAST  ? NETSOCK_OPT_BROADCAST
           : level == IPPROTO_IPV6 && optname == IPV6_V6ONLY ? NETSOCK_OPT_V6ONLY
           : level == IPPROTO_TCP && optname == TCP_NODELAY  ? NETSOCK_OPT_NODELAY
                                                             : 0;
}

} // namespace

int WINAPI WS2_setsockopt(SOCKET s, int level, int optname, const char *optval, int optlen) {
    if (!Started()) return SOCKET_ERROR;
    // Each known option is an int-sized flag, so optval must hold at least an int; memcpy reads it
    // from any alignment.
    if (!optval || optlen < (int)sizeof(int)) return Fail(WSAEFAULT);
    int value;
    std::memcpy(&value, optval, sizeof value);
    int option = OptionOf(level, optname);
    if (!option) return Fail(WSAENOPROTOOPT);
    return Result(NetSock_SetOption(s, option, value)) < 0 ? SOCKET_ERROR : 0;
}

int WINAPI WS2_getsockopt(SOCKET s, int level, int optname, char *optval, int *optlen) {
    if (!Started()) return SOCKET_ERROR;
    if (!optval || !optlen || *optlen < (int)sizeof(int)) return Fail(WSAEFAULT);
    int option = OptionOf(level, optname);
    if (!option) return Fail(WSAENOPROTOOPT);
    int value = 0;
    if (Result(NetSock_GetOption(s, option, &value)) < 0) return SOCKET_ERROR;
    // The platform gives these options as a BOOL.
    value = value != 0;
    // The reply is one int, and *optlen is set to its size whatever larger size was offered.
    std::memcpy(optval, &value, sizeof value);
    *optlen = sizeof value;
    return 0;
}

int WINAPI WS2_getsockname(SOCKET s, sockaddr *name, int *namelen) {
    if (!Started()) return SOCKET_ERROR;
    // Unlike accept and recvfrom, the record is required here.
    if (!name || !namelen) return Fail(WSAEFAULT);
    NET_ADDRESS address;
    int result = NetSock_LocalAddress(s, &address);
    if (result < 0) return Result(result);
    // ToRecord sets WSAEFAULT when the buffer is too small for the socket's family.
    return ToRecord(&address, name, namelen) ? 0 : SOCKET_ERROR;
}

int WINAPI WS2_WSAAsyncSelect(SOCKET s, HWND hWnd, UINT wMsg, LONG lEvent) {
    if (!Started()) return SOCKET_ERROR;
    // A zero event mask may come without a window; any events need one.
    if (lEvent && !hWnd) return Fail(WSAEINVAL);
    return Result(NetSock_AsyncSelect(s, hWnd, wMsg, lEvent)) < 0 ? SOCKET_ERROR : 0;
}

USHORT WINAPI WS2_htons(USHORT hostshort) {
    // Always swaps the two bytes, so the host is taken to be little-endian: 0x1234 becomes 0x3412.
    return (USHORT)((hostshort >> 8) | (hostshort << 8));
}

USHORT WINAPI WS2_ntohs(USHORT netshort) {
    // A byte swap is its own inverse, so both directions share one function.
    return WS2_htons(netshort);
}

ULONG WINAPI WS2_htonl(ULONG hostlong) {
    return __builtin_bswap32(hostlong);
}

ULONG WINAPI WS2_ntohl(ULONG netlong) {
    return __builtin_bswap32(netlong);
}

ULONG WINAPI WS2_inet_addr(const char *cp) {
    // Dotted decimal of four parts only; anything else is INADDR_NONE.
    if (!cp) return INADDR_NONE;
    uint8_t parts[4];
    const char *p = cp;
    for (int i = 0; i < 4; i++) {
        // Each part must start with a digit, so empty parts, signs and leading spaces all fail.
        if (*p < '0' || *p > '9') return INADDR_NONE;
        unsigned value = 0;
        int digits = 0;
        while (*p >= '0' && *p <= '9') {
            value = value * 10 + (unsigned)(*p++ - '0');
            if (++digits > 3 || value > 255) return INADDR_NONE;
        }
        parts[i] = (uint8_t)value;
        // A dot must follow each of the first three parts; after the fourth only the trailing
        // check below applies.
        if (i < 3 && *p++ != '.') return INADDR_NONE;
    }
    // Trailing spaces are allowed; any other trailing character fails.
    while (*p == ' ')
        p++;
    if (*p) return INADDR_NONE;
    ULONG address;
    std::memcpy(&address, parts, 4);
    return address;
}

int WINAPI WS2_getaddrinfo(const char *nodename, const char *servname, const addrinfo *hints,
                           addrinfo **res) {
    // getaddrinfo returns its error code rather than setting the last error, and *res is null
    // after any failure.
    if (!res) return WSAEFAULT;
    *res = nullptr;
    if (!Started()) return WSANOTINITIALISED;
    if (!nodename && !servname) return WSAHOST_NOT_FOUND;
    int family = 0, socktype = 0, protocol = 0, flags = 0;
    if (hints) {
        // AF_UNSPEC leaves family 0, which lets both families through; any other unknown family is
        // refused.
        family = hints->ai_family == AF_INET ? 4 : hints->ai_family == AF_INET6 ? 6 : 0;
        if (hints->ai_family != AF_UNSPEC && !family) return WSAEAFNOSUPPORT;
        socktype = hints->ai_socktype;
        protocol = hints->ai_protocol;
        flags = hints->ai_flags;
    }
    int port = 0;
    if (servname) {
        char *end;
        long value = std::strtol(servname, &end, 10);
        // Only a decimal port from 0 to 65535 is accepted; a service name such as "http" gives
        // WSATYPE_NOT_FOUND.
        if (*end || value < 0 || value > 65535) return WSATYPE_NOT_FOUND;
        port = (int)value;
    }
    NET_ADDRESS found[16];
    int count;
    if (nodename) {
        // AI_PASSIVE is handed to the resolver; no other hint flag is looked at.
        count = NetSock_Resolve(nodename, family, (flags & AI_PASSIVE) != 0, found, 16);
        if (count < 0) return NetSock_WinsockError(count);
    } else {
        // No name: the wildcard address, or loopback for a connecting caller.
        count = 0;
        for (int f : {4, 6}) {
            if (family && family != f) continue;
            NET_ADDRESS &a = found[count++];
            std::memset(&a, 0, sizeof a);
            a.Family = f;
            if (!(flags & AI_PASSIVE)) {
                if (f == 4)
                    a.Bytes[0] = 127, a.Bytes[3] = 1;
                else
                    a.Bytes[15] = 1;
            }
        }
    }
    addrinfo **tail = res;
    for (int i = 0; i < count; i++) {
        // One block per entry: the record, then its address.
        char *block = (char *)std::calloc(1, sizeof(addrinfo) + sizeof(sockaddr_in6));
        if (!block) {
            // Entries already linked are freed, so a failure leaves nothing allocated.
            WS2_freeaddrinfo(*res);
            *res = nullptr;
            return WSA_NOT_ENOUGH_MEMORY;
        }
        addrinfo *info = (addrinfo *)block;
        found[i].Port = (uint16_t)port;
        // length starts at the IPv6 size and ToRecord sets it to the bytes written, which becomes
        // ai_addrlen.
        int length = sizeof(sockaddr_in6);
        info->ai_addr = (sockaddr *)(block + sizeof(addrinfo));
        ToRecord(&found[i], info->ai_addr, &length);
        info->ai_family = found[i].Family == 6 ? AF_INET6 : AF_INET;
        // The hinted socket type and protocol are copied into every entry as given, 0 included.
        info->ai_socktype = socktype;
        info->ai_protocol = protocol;
        info->ai_addrlen = (size_t)length;
        *tail = info;
        // tail always points at the link to fill next, so entries keep the resolver's order.
        tail = &info->ai_next;
    }
    return 0;
}

void WINAPI WS2_freeaddrinfo(addrinfo *ai) {
    // Each entry is one block, freed whole; a null list does nothing.
    while (ai) {
        addrinfo *next = ai->ai_next;
        std::free(ai);
        ai = next;
    }
}

hostent *WINAPI WS2_gethostbyname(const char *name) {
    if (!Started()) return nullptr;
    if (!name) return Fail(WSAEFAULT), nullptr;
    NET_ADDRESS found[16];
    // Only IPv4 is asked for, as this record carries a single address length of 4.
    int count = NetSock_Resolve(name, 4, 0, found, 16);
    if (count < 0) return Result(count), nullptr;
    HOSTENT_STORE &h = t_host;
    // h_name points into this string, which holds until the same thread's next gethostbyname or
    // gethostbyaddr.
    h.Name = name;
    h.Aliases[0] = nullptr;
    for (int i = 0; i < count; i++) {
        std::memcpy(&h.Addresses[i], found[i].Bytes, 4);
        h.AddressList[i] = (char *)&h.Addresses[i];
    }
    // The null after the last address ends the list; the seventeenth slot holds it when sixteen
    // addresses are found.
    h.AddressList[count] = nullptr;
    h.Entry.h_name = &h.Name[0];
    h.Entry.h_aliases = h.Aliases;
    h.Entry.h_addrtype = AF_INET;
    h.Entry.h_length = 4;
    h.Entry.h_addr_list = h.AddressList;
    return &h.Entry;
}

hostent *WINAPI WS2_gethostbyaddr(const char *addr, int len, int type) {
    if (!Started()) return nullptr;
    if (!addr) return Fail(WSAEFAULT), nullptr;
    NET_ADDRESS address{};
    // An address shorter than its family needs is WSAEFAULT, as is any other type.
    if (type == AF_INET && len >= 4) {
        address.Family = 4;
        std::memcpy(address.Bytes, addr, 4);
    } else if (type == AF_INET6 && len >= 16) {
        address.Family = 6;
        std::memcpy(address.Bytes, addr, 16);
    } else {
        return Fail(WSAEFAULT), nullptr;
    }
    char name[1025];
    int result = NetSock_ReverseLookup(&address, name, sizeof name);
    if (result < 0) return Result(result), nullptr;
    HOSTENT_STORE &h = t_host;
    h.Name = name;
    h.Aliases[0] = nullptr;
    int size = address.Family == 6 ? 16 : 4;
    std::memset(h.Addresses, 0, sizeof h.Addresses);
    // The caller's bytes are what the record returns, not ones from the lookup.
    std::memcpy(&h.Addresses[0], addr, (size_t)size); // 16 bytes span four entries
    h.AddressList[0] = (char *)&h.Addresses[0];
    h.AddressList[1] = nullptr;
    h.Entry.h_name = &h.Name[0];
    h.Entry.h_aliases = h.Aliases;
    // h_addrtype echoes type, which by now is AF_INET or AF_INET6.
    h.Entry.h_addrtype = (short)type;
    h.Entry.h_length = (short)size;
    h.Entry.h_addr_list = h.AddressList;
    return &h.Entry;
}

int WINAPI WS2_gethostname(char *name, int namelen) {
    if (!Started()) return SOCKET_ERROR;
    if (!name || namelen <= 0) return Fail(WSAEFAULT);
    char host[256];
    // The name is fetched into a 256-byte buffer whose last byte is forced to zero, so a longer
    // name is cut there.
    int result = NetSock_HostName(host, sizeof host);
    if (result < 0) return Result(result);
    host[sizeof host - 1] = 0;
    // The terminator must fit as well: a nine-character name needs namelen of at least 10.
    if ((int)std::strlen(host) >= namelen) return Fail(WSAEFAULT);
    std::strcpy(name, host);
    return 0;
}

namespace {

// Pairs the export name, made from the token, with the address of its WS2_ function.
#define PROC(name)                                                                                           \
    { #name, Platform_ProcAddress(&WS2_##name) }

// The names the module exports; freeaddrinfo, inet_addr and the byte-order helpers work without
// WSAStartup.
const PLATFORM_PROC kWs2_32Procs[] = {
    PROC(WSAGetLastError),
    PROC(WSASetLastError),
    PROC(WSAStartup),
    PROC(WSACleanup),
    PROC(WSAAsyncSelect),
    PROC(socket),
    PROC(closesocket),
    PROC(connect),
    PROC(bind),
    PROC(listen),
    PROC(accept),
    PROC(send),
    PROC(WSASend),
    PROC(recv),
    PROC(WSARecv),
    PROC(sendto),
    PROC(recvfrom),
    PROC(shutdown),
    PROC(setsockopt),
    PROC(getsockopt),
    PROC(getsockname),
    PROC(htons),
    PROC(ntohs),
    PROC(htonl),
    PROC(ntohl),
    PROC(inet_addr),
    PROC(getaddrinfo),
    PROC(freeaddrinfo),
    PROC(gethostbyname),
    PROC(gethostbyaddr),
    PROC(gethostname),
};

#undef PROC

} // namespace

// The count is taken from the array, so adding a PROC line is enough to export another function.
extern const PLATFORM_MODULE g_Ws2_32Module = {"ws2_32.dll", kWs2_32Procs,
                                               (int)(sizeof kWs2_32Procs / sizeof kWs2_32Procs[0]), nullptr};
