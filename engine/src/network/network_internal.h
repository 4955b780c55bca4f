// The network component's records and internal calls, for its own files and
// for tests that drive the receive and send paths with scripted sockets.
#pragma once

#include "core/handle.h"
#include "core/ring_buffer.h"
#include "network/network.h"
#include "win/winbase.h"
#include "win/winsock2.h"

#include <cstdint>

// An entry of the table of system functions as the function type it has.
template <typename F> inline F WinSock_Entry(FARPROC proc) {
    return reinterpret_cast<F>(reinterpret_cast<void (*)(void)>(proc));
}

// The socket-event message of the network window.
constexpr UINT NETWORK_SOCKET_MESSAGE = 0x505;
// The default and the largest accepted block length of a connection.
constexpr int NETWORK_DEFAULT_MAX_BLOCK_SIZE = 16 * 1024 * 1024;
constexpr int NETWORK_MAX_BLOCK_SIZE_LIMIT = 256 * 1024 * 1024;
constexpr int NETWORK_MAX_HANDLES = 8192;
constexpr int NETWORK_WORK_BUFFER_SIZE = 64 * 1024;
// Whole blocks a receive takes before it leaves the rest to the program's
// next read or the next per-frame step.
constexpr int NETWORK_RECV_PASS_LIMIT = 256 * 1024;
// A block from this length on is long: its contents are received straight
// into the ring rather than copied there from the work buffer.
constexpr int NETWORK_LONG_BLOCK = 16 * 1024;

struct NETWORK_STATE {
    int ListenHandle;
    int Initialized;
    void *WorkBuffer; // scratch for peeking at sockets outside block mode
    HWND Window;
    int NoMessageMode;
    int KeepLostHandles;
    int WindowPumpedElsewhere;
    HANDLE Thread; // no thread of its own: notifications come from the platform
    int ThreadEnded;
    int ThreadEndRequest;
    // Settings and state of our own.
    int MaxBlockSize;    // longest block accepted from a peer
    int ConnectWaitTime; // milliseconds a waiting connect gives the peer
    // WinSock calls outside the table: the gather write that sends a block
    // with its length in one call (null: one send after another), and the
    // option setter.
    FARPROC WSASendFunc;
    FARPROC setsockoptFunc;
    // The scatter read that takes the rest of a block and the next length
    // in one call (null: one receive after another).
    FARPROC WSARecvFunc;
};

extern NETWORK_STATE NETWORK;

struct NETWORK_HANDLE_DATA {
    HANDLE_HEADER Header;
    int EventsDeferred;
    int IsValid;
    int IsIPv6;
    int ErrorState;
    int Connecting;
    int Connected;
    int LostReported;
    int AcceptedFlag;
    int MessageMode;
    int AutoDeleteLost;
    SOCKET Socket;
    int RecvRemain;
    RINGBUFFER RecvBuffer;
    int RecvBlockSize;
    int RecvCompleteSize;
    RINGBUFFER SendBuffer;
    int SendRemain;
    int SendPrefixRemain;
    uint8_t IPv4Address[4];
    uint16_t IPv6Address[8];
    int Port;
    int ReadPending;
    int WritePending;
    // Ours: per-handle in-progress flags, so that a notification for one
    // connection is never dropped because another is being served.
    int RecvInProgress;
    int SendInProgress;
    int AcceptReported; // GetNewAcceptNetWork has told the program
    int ConnectError;   // WinSock error of a failed connect, 0 when none
    int IsUDP;
    uint32_t ScopeId;
    // Set while whole blocks worth the block limit wait unread: the socket is
    // left alone (the peer is held back by its flow control) until the
    // program reads.
    int RecvThrottled;
    // The peer has ended its side (FD_CLOSE): the connection counts as lost,
    // but what the program answers still goes out until a send fails.
    int PeerClosed;
    // A block length that has arrived in part (RecvRemain is 0 meanwhile).
    uint8_t RecvLength[4];
    int RecvLengthHave;
    // A send failed for good: the queue was dropped and nothing more goes.
    int SendBroken;
    // A receive stopped with NETWORK_RECV_PASS_LIMIT of whole blocks unread
    // (or taken in a per-frame pass): the socket is read again when the
    // program reads or at the next per-frame step, not at every
    // notification, so the ring stays small enough to stay in the cache.
    int RecvDeferred;
    int RecvFramePass; // the per-frame step's receive runs
    // A read of the program has taken up a waiting receive since the last
    // per-frame step: its reads keep the receive going, and the step leaves
    // it to them, so that what waits unread stays within the pass limit (and
    // in the cache) rather than twice it. A program that reads too little
    // to take the receive up still gets the step's pass.
    int RecvReadSinceFrame;
};

// The event side.
LRESULT Network_HandleSocketEvent(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
int AcceptNetWork(void);
int RecvSocket(int NetHandle);
int SendSocket(int NetHandle);
int Network_Log(const char16_t *format, ...);
int Network_RingBufferWrapOffsets(RINGBUFFER *ring);

// Set-up: WinSock, handle type 10 and the network window; 0, or -1.
// Without a window, notifications are not asked for (scripted tests).
int Network_Initialize(void);
int Network_InitializeWithoutWindow(void);
// Sends every small block as soon as it is queued: without it the block
// waits for the peer's delayed acknowledgement of the one before.
void Network_SetNoDelay(SOCKET socket);
// Bytes the receive ring grows by at the least while a block arrives.
constexpr int NETWORK_RECV_GROW_STEP = 64 * 1024;
// A new handle for a socket, filled as a connection in the current mode;
// the handle, or -1.
int Network_CreateSocketHandle(SOCKET socket, int isIPv6);
// Sends a block of length bytes (above 0) straight from the program's
// memory while nothing is queued or under way on the connection, and queues
// only what the socket does not take: the copy into the send ring is saved
// for what goes at once, and the ring needs no room for it. With the lock
// taken; 0, or -1 (nothing sent) when the ring cannot take the rest.
int Network_SendNow(NETWORK_HANDLE_DATA *data, const void *bytes, int length);
// The record of a valid, settled handle of type 10, or null.
NETWORK_HANDLE_DATA *Network_GetHandleData(int NetHandle);
