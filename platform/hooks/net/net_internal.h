// The meeting point of the two halves of the WinSock stand-in: winsock.cpp
// sees only the platform's socket records and numbers, the host side
// (host_socket.cpp, async_select.cpp) only the host's. Between them travel
// neutral addresses, socket ids and negated host error numbers.
#pragma once

#include <cstdint>

// An address of either family, the port in host order.
struct NET_ADDRESS {
    int Family; // 4 or 6; 0 = none
    uint8_t Bytes[16];
    uint16_t Port;
    uint32_t FlowInfo;
    uint32_t ScopeId;
};

enum NETSOCK_TYPE { NETSOCK_STREAM = 1, NETSOCK_DGRAM = 2 };
enum NETSOCK_OPTION {
    NETSOCK_OPT_REUSEADDR = 1,
    NETSOCK_OPT_BROADCAST = 2,
    NETSOCK_OPT_V6ONLY = 3,
    NETSOCK_OPT_NODELAY = 4,
};

// One piece of a gather write.
struct NET_PIECE {
    const void *Data;
    int Length;
};

// One piece of a scatter read.
struct NET_BUFFER {
    void *Data;
    int Length;
};

// Resolver failures, beside the negated host error numbers.
enum {
    NETSOCK_EHOSTNOTFOUND = -200001,
    NETSOCK_ETRYAGAIN = -200002,
    NETSOCK_ENORECOVERY = -200003,
    NETSOCK_EFAMILY = -200004,
};

// Event bits, the platform's values (FD_READ ... FD_CLOSE).
enum {
    NETSOCK_FD_READ = 0x01,
    NETSOCK_FD_WRITE = 0x02,
    NETSOCK_FD_ACCEPT = 0x08,
    NETSOCK_FD_CONNECT = 0x10,
    NETSOCK_FD_CLOSE = 0x20,
};

// Ids count up and are never reused, so a stale id cannot reach a new socket.
typedef uint64_t NETSOCK_ID;

// Reference-counted start: the last end closes every socket still open.
int NetSock_Startup(void);
int NetSock_Cleanup(void); // -1 when not started
int NetSock_IsStarted(void);

// Every call returns 0 or a count on success, a negated host error number
// (or a NETSOCK_E* value) on failure.
int NetSock_Create(int family, int type, NETSOCK_ID *id);
int NetSock_Close(NETSOCK_ID id);
int NetSock_Connect(NETSOCK_ID id, const NET_ADDRESS *address);
int NetSock_Bind(NETSOCK_ID id, const NET_ADDRESS *address);
int NetSock_Listen(NETSOCK_ID id, int backlog);
int NetSock_Accept(NETSOCK_ID id, NET_ADDRESS *peer, NETSOCK_ID *accepted);
int NetSock_Send(NETSOCK_ID id, const void *data, int length);
// The pieces in order in one call: the count that went, which may end
// inside any piece.
int NetSock_SendGather(NETSOCK_ID id, const NET_PIECE *pieces, int count);
int NetSock_Recv(NETSOCK_ID id, void *buffer, int length, int peek);
// Fills the pieces in order in one call: the count that came, which may end
// inside any piece.
int NetSock_RecvScatter(NETSOCK_ID id, const NET_BUFFER *pieces, int count);
int NetSock_SendTo(NETSOCK_ID id, const void *data, int length, const NET_ADDRESS *to);
// *fullLength gets the datagram's whole length, which may exceed the buffer.
int NetSock_RecvFrom(NETSOCK_ID id, void *buffer, int length, int peek, NET_ADDRESS *from, int *fullLength);
int NetSock_Shutdown(NETSOCK_ID id, int how); // 0 receive, 1 send, 2 both
int NetSock_SetOption(NETSOCK_ID id, int option, int value);
int NetSock_GetOption(NETSOCK_ID id, int option, int *value);
int NetSock_LocalAddress(NETSOCK_ID id, NET_ADDRESS *address);
// Notification as window messages: events 0 (or window null) stops them and
// leaves the socket non-blocking.
int NetSock_AsyncSelect(NETSOCK_ID id, void *window, unsigned message, long events);

// Name resolution: up to max addresses of the family (0 = both); the count.
int NetSock_Resolve(const char *name, int family, int passive, NET_ADDRESS *out, int max);
int NetSock_ReverseLookup(const NET_ADDRESS *address, char *name, int size);
int NetSock_HostName(char *name, int size);

// The platform's error number for a negated host error (or NETSOCK_E*).
int NetSock_WinsockError(int negatedError);
