// Network: TCP connections and UDP sockets as handles. Everything runs on the
// main thread: the socket notifications are served during the per-frame
// message processing (ProcessWindowMessages), so data moves while the
// program runs its frames or waits in the calls that say so. A program's
// loop of ProcessWindowMessages and these calls, with no sleeps, waits in
// ProcessWindowMessages for the next notification instead of spinning.
//
// A TCP connection carries blocks: each block is a 32-bit little-endian
// length followed by that many bytes. NetWorkSend queues bytes; everything
// queued when a block starts goes out as one block. NetWorkRecv hands out the
// contents of blocks that have arrived whole, lengths removed, as one stream.
// A peer that announces a block longer than the block limit (16 MiB unless
// set) is disconnected. With SetNetWorkNoMessageMode(1), new connections skip
// the blocks and read and write the socket's bytes as they are.
//
// A null pointer where a call writes its answer (an address record, a
// receive buffer) or that it reads (a host name, a send buffer) is refused
// with -1 before anything is read or sent, unless the call says it may be
// null; a null buffer with a length of 0 is an empty buffer.
#pragma once

#include "derav/types.h"

struct IPDATA {
    unsigned char d1, d2, d3, d4;
};

struct IPDATA_IPv6 {
    union {
        unsigned char Byte[16];
        unsigned short Word[8]; // as the address record holds them (network order)
    };
    unsigned int ScopeID;
};

// Connects and waits (serving notifications) until the peer answers, refuses
// or the wait time passes; the handle, or -1 (with a log line).
int ConnectNetWork(IPDATA IPData, int Port);
int ConnectNetWork_IPv6(IPDATA_IPv6 IPData, int Port);
// Starts a connect and returns its handle at once: GetNetWorkAcceptState
// tells when it stands (1), is still under way (0) or failed (-1).
int ConnectNetWork_ASync(IPDATA IPData, int Port);
int ConnectNetWork_IPv6_ASync(IPDATA_IPv6 IPData, int Port);
// Milliseconds ConnectNetWork waits for the peer (default 10000).
int SetConnectTimeOutWait(int Time);

// Listens on the port (any local address); 0, or -1 (also when a listening
// socket already exists). New connections arrive as handles that
// GetNewAcceptNetWork hands out once each.
int PreparationListenNetWork(int Port);
int PreparationListenNetWork_IPv6(int Port);
int StopListenNetWork(void);
// The local port of the listening socket (useful after listening on 0), -1 if none.
int GetListenNetWorkPort(void);

int CloseNetWork(int NetHandle);
// 1 connected, 0 connecting, -1 lost, failed or invalid.
int GetNetWorkAcceptState(int NetHandle);
// Bytes of whole blocks ready to read (outside block mode: bytes waiting in
// the socket, up to 64 KiB); -1 for an invalid handle.
int GetNetWorkDataLength(int NetHandle);
// Bytes queued and not yet handed to the socket; -1 for an invalid handle.
int GetNetWorkSendDataLength(int NetHandle);
// A connection accepted since the last call, or -1 when none.
int GetNewAcceptNetWork(void);
// A connection lost since the last call, or -1 when none. A lost connection
// is deleted by the next frame after it was handed out here (unless
// SetNetWorkKeepLostHandles(1)), so read its data before asking.
int GetLostNetWork(void);
int GetNetWorkIP(int NetHandle, IPDATA *IpBuf);
int GetNetWorkIP_IPv6(int NetHandle, IPDATA_IPv6 *IpBuf);

// Copies up to Length bytes of whole blocks; the count, or -1. The Peek form
// leaves them in place. Outside block mode both read the socket directly.
int NetWorkRecv(int NetHandle, void *Buffer, int Length);
int NetWorkRecvToPeek(int NetHandle, void *Buffer, int Length);
int NetWorkRecvBufferClear(int NetHandle);
// Queues Length bytes and starts sending; 0, or -1 (with a log line) when the
// handle is invalid, not connected, or the queue would pass the block limit
// because the peer does not read. Outside block mode: the count the socket took.
int NetWorkSend(int NetHandle, const void *Buffer, int Length);

// Settings for connections made after the call.
int SetNetWorkNoMessageMode(int Flag);
int SetNetWorkKeepLostHandles(int Flag);
// The longest block accepted from a peer and queued for one (1 .. 256 MiB).
int SetNetWorkMaxBlockSize(int Bytes);

// Name resolution; 0, or -1.
int GetHostIPbyName(const char *HostName, IPDATA *IPDataBuf);
int GetHostIPbyName_IPv6(const char *HostName, IPDATA_IPv6 *IPDataBuf);

// UDP: a socket bound to RecvPort (-1: any free port); the handle, or -1.
int MakeUDPSocket(int RecvPort);
int MakeUDPSocket_IPv6(int RecvPort);
int DeleteUDPSocket(int NetUDPHandle);
// The local port of a UDP socket, or -1.
int GetUDPSocketPort(int NetUDPHandle);
// The count sent, or -1.
int NetWorkSendUDP(int NetUDPHandle, IPDATA SendIP, int SendPort, const void *Buffer, int Length);
int NetWorkSendUDP_IPv6(int NetUDPHandle, IPDATA_IPv6 SendIP, int SendPort, const void *Buffer, int Length);
// One datagram: its length (cut to Length when longer), with the sender's
// address and port (RecvIP and RecvPort may each be null); -2 when none is
// waiting, -1 on error.
int NetWorkRecvUDP(int NetUDPHandle, IPDATA *RecvIP, int *RecvPort, void *Buffer, int Length, int Peek);
int NetWorkRecvUDP_IPv6(int NetUDPHandle, IPDATA_IPv6 *RecvIP, int *RecvPort, void *Buffer, int Length,
                        int Peek);
// 1 when a datagram is waiting, 0 when none, -1 on error.
int CheckNetWorkRecvUDP(int NetUDPHandle);
