// The network's public data calls: reading what arrived, queueing what goes
// out, telling the program of new and lost connections, and UDP sockets.
#include "core/log.h"
#include "core/winapi.h"
#include "derav/network.h"
#include "network/network_internal.h"

#include <cstring>

namespace {

// Every call below takes this lock; LockConnection and LockUDP return with it held when they
// succeed, so each caller that gets a non-null record must release it once.
DR_CRITICAL_SECTION *NetworkLock() {
    return &HandleManageArray[DR_HANDLE_TYPE_NETWORK].CriticalSection;
}

// A connection handle (not UDP) with the network lock taken; null (lock
// released) when there is none.
NETWORK_HANDLE_DATA *LockConnection(int NetHandle) {
    // Before initialisation this returns null without taking the lock, so callers must not unlock
    // on that path.
    if (!NETWORK.Initialized) return nullptr;
    CRITICALSECTION_LOCK(NetworkLock());
    NETWORK_HANDLE_DATA *data = Network_GetHandleData(NetHandle);
    // UDP handles and handles no longer valid are refused here. The lock is released first, so a
    // null result never leaves it held.
    if (!data || data->IsUDP || !data->IsValid) {
        CriticalSection_Unlock(NetworkLock());
        return nullptr;
    }
    return data;
}

int WSAError() {
    return WinSock_Entry<LPFN_WSAGETLASTERROR>(WinAPI.WSAGetLastErrorFunc)();
}

// Takes up a receive that waited for the program to read.
void ResumeReceive(int NetHandle, NETWORK_HANDLE_DATA *data) {
    // A receive is taken up again in two cases: it was throttled and the ring has dropped below
    // MaxBlockSize, or it was deferred and the whole-block bytes have dropped below
    // NETWORK_RECV_PASS_LIMIT. Both flags are cleared before RecvSocket, so one read restarts it
    // only once.
    bool throttled = data->RecvThrottled && data->RecvBuffer.DataSize < NETWORK.MaxBlockSize;
    bool deferred = data->RecvDeferred && data->RecvCompleteSize < NETWORK_RECV_PASS_LIMIT;
    if (throttled || deferred) {
        data->RecvThrottled = 0;
        data->RecvDeferred = 0;
        // The program's reads keep the receive going: the next per-frame
        // step leaves it to them.
        data->RecvReadSinceFrame = 1;
        RecvSocket(NetHandle);
    }
}

int ReadBlocks(int NetHandle, void *Buffer, int Length, int peek) {
    // A null buffer is allowed only with length zero. These checks run before the lock is taken.
    if (Length < 0 || (!Buffer && Length > 0)) return -1;
    NETWORK_HANDLE_DATA *data = LockConnection(NetHandle);
    if (!data) return -1;
    int result;
    // In stream mode the socket is read directly. A would-block error counts as zero bytes read,
    // and any other error gives -1.
    if (!data->MessageMode) {
        result = data->Socket == INVALID_SOCKET
                     ? -1
                     : WinSock_Entry<LPFN_RECV>(WinAPI.recvFunc)(data->Socket, (char *)Buffer, Length,
                                                                 peek ? MSG_PEEK : 0);
        if (result < 0) result = WSAError() == WSAEWOULDBLOCK ? 0 : -1;
    } else {
        // Only the bytes of whole blocks (RecvCompleteSize) can be read. For example, Length 100
        // with 40 complete bytes reads 40, and a block still arriving stays in the ring.
        result = Length < data->RecvCompleteSize ? Length : data->RecvCompleteSize;
        RINGBUFFER *ring = &data->RecvBuffer;
        RingBuffer_Read(ring, Buffer, result, peek);
        // A peek leaves the count as it is, so the next read returns the same bytes.
        if (!peek) data->RecvCompleteSize -= result;
        // An empty ring starts again at its start: the next long block lands
        // in memory already touched, and in one piece that can grow where
        // it lies.
        if (ring->DataSize == 0) ring->ReadOffset = ring->WriteOffset = 0;
    }
    // This runs after peeks too, still under the lock.
    ResumeReceive(NetHandle, data);
    CriticalSection_Unlock(NetworkLock());
    return result;
}

int MakeUDP(int isIPv6, int port) {
    if (Network_Initialize() != 0) return -1;
    // Port -1 binds like port 0 (see the htons call below), leaving the choice of port to the
    // system. The result of Network_Log is what the caller gets.
    if (port < -1 || port > 65535) return Network_Log(u"ポート番号 %d は使えません", port);
    SOCKET s =
        WinSock_Entry<LPFN_SOCKET>(WinAPI.socketFunc)(isIPv6 ? AF_INET6 : AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) return Network_Log(u"UDP ソケットの作成に失敗しました");
    // One zeroed sockaddr_in6 serves both families. The address bytes stay zero, so the socket
    // binds to every local address of its family.
    sockaddr_in6 address{};
    int length;
    USHORT netPort = WinSock_Entry<LPFN_HTONS>(WinAPI.htonsFunc)((USHORT)(port < 0 ? 0 : port));
    if (isIPv6) {
        address.sin6_family = AF_INET6;
        address.sin6_port = netPort;
        length = sizeof(sockaddr_in6);
    } else {
        sockaddr_in *a = (sockaddr_in *)&address;
        a->sin_family = AF_INET;
        a->sin_port = netPort;
        length = sizeof(sockaddr_in);
    }
    if (WinSock_Entry<LPFN_BIND>(WinAPI.bindFunc)(s, (sockaddr *)&address, length) == -1) {
        Network_Log(u"UDP ソケットのポート %d へのバインドに失敗しました", port);
        WinSock_Entry<LPFN_CLOSESOCKET>(WinAPI.closesocketFunc)(s);
        return -1;
    }
    CRITICALSECTION_LOCK(NetworkLock());
    int handle = Network_CreateSocketHandle(s, isIPv6);
    NETWORK_HANDLE_DATA *data = Network_GetHandleData(handle);
    // If no handle can be made, the socket is closed after the lock is released, and the log
    // call's result is returned.
    if (!data) {
        CriticalSection_Unlock(NetworkLock());
        WinSock_Entry<LPFN_CLOSESOCKET>(WinAPI.closesocketFunc)(s);
        return Log_WriteUTF16(u"UDP 用のハンドル作成に失敗しました\n");
    }
    // LostReported starts at 1, so GetLostNetWork never reports a UDP handle, which it also skips
    // by IsUDP.
    data->IsUDP = 1;
    data->MessageMode = 0;
    data->AutoDeleteLost = 0;
    data->Connected = 1;
    data->LostReported = 1;
    // Only to make the socket non-blocking: datagrams are fetched on request.
    int selected = WinSock_Entry<LPFN_WSAASYNCSELECT>(WinAPI.WSAAsyncSelectFunc)(
        s, NETWORK.Window, NETWORK_SOCKET_MESSAGE, NETWORK.Window ? FD_READ : 0);
    // With no window, the event mask is 0 and no messages are posted.
    CriticalSection_Unlock(NetworkLock());
    // If the select fails, the handle just made is deleted and -1 is returned.
    if (selected == -1) {
        Network_Log(u"WSAAsyncSelectのエラー in MakeUDPSocket");
        Handle_Delete(handle);
        return -1;
    }
    return handle;
}

NETWORK_HANDLE_DATA *LockUDP(int NetUDPHandle) {
    if (!NETWORK.Initialized) return nullptr;
    CRITICALSECTION_LOCK(NetworkLock());
    NETWORK_HANDLE_DATA *data = Network_GetHandleData(NetUDPHandle);
    // Only the UDP flag is checked here, not IsValid.
    if (!data || !data->IsUDP) {
        CriticalSection_Unlock(NetworkLock());
        return nullptr;
    }
    return data;
}

int SendUDP(int handle, int isIPv6, const uint8_t *bytes, uint32_t scope, int port, const void *buffer,
            int length) {
    // The port must fit 0 to 65535, unlike MakeUDP, which also takes -1.
    if (port < 0 || port > 65535 || length < 0 || (!buffer && length > 0)) return -1;
    NETWORK_HANDLE_DATA *data = LockUDP(handle);
    if (!data) return -1;
    int result = -1;
    // A family that differs from the socket's sends nothing and returns -1.
    if (data->IsIPv6 == isIPv6) {
        sockaddr_in6 address{};
        int size;
        USHORT netPort = WinSock_Entry<LPFN_HTONS>(WinAPI.htonsFunc)((USHORT)port);
        if (isIPv6) {
            address.sin6_family = AF_INET6;
            address.sin6_port = netPort;
            // bytes must hold 16 address bytes for IPv6 and 4 for IPv4.
            std::memcpy(&address.sin6_addr, bytes, 16);
            address.sin6_scope_id = scope;
            size = sizeof(sockaddr_in6);
        } else {
            sockaddr_in *a = (sockaddr_in *)&address;
            a->sin_family = AF_INET;
            a->sin_port = netPort;
            std::memcpy(&a->sin_addr, bytes, 4);
            size = sizeof(sockaddr_in);
        }
        result = WinSock_Entry<LPFN_SENDTO>(WinAPI.sendtoFunc)(data->Socket, (const char *)buffer, length, 0,
                                                               (sockaddr *)&address, size);
        if (result < 0) result = Network_Log(u"UDP の送信に失敗しました");
    }
    CriticalSection_Unlock(NetworkLock());
    return result;
}

// Returns the datagram's byte count, -2 when nothing waits, or -1 on other errors or a family
// mismatch.
int RecvUDP(int handle, int isIPv6, uint8_t *bytes, uint32_t *scope, int *port, void *buffer, int length,
            int peek) {
    if (length < 0 || (!buffer && length > 0)) return -1;
    NETWORK_HANDLE_DATA *data = LockUDP(handle);
    if (!data) return -1;
    int result = -1;
    // isIPv6 -1 takes either family (only to look whether a datagram waits).
    if (isIPv6 < 0 || data->IsIPv6 == isIPv6) {
        sockaddr_in6 address{};
        int size = sizeof address;
        result = WinSock_Entry<LPFN_RECVFROM>(WinAPI.recvfromFunc)(
            data->Socket, (char *)buffer, length, peek ? MSG_PEEK : 0, (sockaddr *)&address, &size);
        int error = result < 0 ? WSAError() : 0;
        // WSAEMSGSIZE means the datagram was larger than the buffer. It still counts as received,
        // and its sender is reported.
        if (result >= 0 || error == WSAEMSGSIZE) {
            if (result < 0) result = length; // the datagram was cut to the buffer
            // The socket's own family, not isIPv6, decides how the address is read, so a request
            // with -1 still fills it correctly.
            if (data->IsIPv6) {
                if (bytes) std::memcpy(bytes, &address.sin6_addr, 16);
                if (scope) *scope = address.sin6_scope_id;
            } else if (bytes) {
                std::memcpy(bytes, &((sockaddr_in *)&address)->sin_addr, 4);
            }
            // sin_port and sin6_port share one offset, so this reads the port for either family.
            if (port) *port = WinSock_Entry<LPFN_NTOHS>(WinAPI.ntohsFunc)(address.sin6_port);
        } else {
            result = error == WSAEWOULDBLOCK ? -2 : -1;
        }
    }
    CriticalSection_Unlock(NetworkLock());
    return result;
}

} // namespace

int GetNetWorkAcceptState(int NetHandle) {
    NETWORK_HANDLE_DATA *data = LockConnection(NetHandle);
    if (!data) return -1;
    // Any error gives -1, connected gives 1, still connecting gives 0, and a connection that is
    // neither gives -1.
    int state = data->ErrorState || data->ConnectError ? -1 : data->Connected ? 1 : data->Connecting ? 0 : -1;
    CriticalSection_Unlock(NetworkLock());
    return state;
}

int GetNetWorkDataLength(int NetHandle) {
    NETWORK_HANDLE_DATA *data = LockConnection(NetHandle);
    if (!data) return -1;
    int length = data->RecvCompleteSize;
    // In stream mode the socket is peeked into the shared work buffer, so the length is capped at
    // NETWORK_WORK_BUFFER_SIZE. A missing socket or an error counts as 0.
    if (!data->MessageMode) {
        length = data->Socket == INVALID_SOCKET
                     ? 0
                     : WinSock_Entry<LPFN_RECV>(WinAPI.recvFunc)(data->Socket, (char *)NETWORK.WorkBuffer,
                                                                 NETWORK_WORK_BUFFER_SIZE, MSG_PEEK);
        if (length < 0) length = 0;
    }
    CriticalSection_Unlock(NetworkLock());
    return length;
}

int GetNetWorkSendDataLength(int NetHandle) {
    NETWORK_HANDLE_DATA *data = LockConnection(NetHandle);
    if (!data) return -1;
    int length = data->SendBuffer.DataSize;
    CriticalSection_Unlock(NetworkLock());
    return length;
}

int GetNewAcceptNetWork(void) {
    if (!NETWORK.Initialized) return -1;
    CRITICALSECTION_LOCK(NetworkLock());
    int handle = -1;
    HANDLE_TYPE_RECORD &record = HandleManageArray[DR_HANDLE_TYPE_NETWORK];
    // The oldest first: the list holds the newest right after its head.
    for (HANDLE_LIST_NODE *node = record.ListLast.Prev; node && node->Prev; node = node->Prev) {
        NETWORK_HANDLE_DATA *data = (NETWORK_HANDLE_DATA *)node->Data;
        // AcceptReported makes each accepted connection come out of this call once.
        if (data && data->IsValid && data->AcceptedFlag && !data->AcceptReported) {
            data->AcceptReported = 1;
            handle = node->Handle;
            break;
        }
    }
    CriticalSection_Unlock(NetworkLock());
    return handle;
}

int GetLostNetWork(void) {
    if (!NETWORK.Initialized) return -1;
    CRITICALSECTION_LOCK(NetworkLock());
    int handle = -1;
    HANDLE_TYPE_RECORD &record = HandleManageArray[DR_HANDLE_TYPE_NETWORK];
    for (HANDLE_LIST_NODE *node = record.ListLast.Prev; node && node->Prev; node = node->Prev) {
        NETWORK_HANDLE_DATA *data = (NETWORK_HANDLE_DATA *)node->Data;
        // A lost connection is reported once. If part of a block was still arriving, the log
        // records that it was dropped.
        if (data && data->IsValid && !data->IsUDP && !data->Connected && !data->Connecting &&
            !data->LostReported) {
            data->LostReported = 1;
            handle = node->Handle;
            if (data->RecvRemain > 0)
                Network_Log(u"切断されたため受信途中のブロックを破棄しました(%d byte 中 %d byte 未着)",
                            data->RecvBlockSize, data->RecvRemain);
            break;
        }
    }
    CriticalSection_Unlock(NetworkLock());
    return handle;
}

int GetNetWorkIP(int NetHandle, IPDATA *IpBuf) {
    if (!IpBuf) return -1;
    NETWORK_HANDLE_DATA *data = LockConnection(NetHandle);
    if (!data) return -1;
    // An IPv6 connection gives -1 here, and the IPv6 call below gives -1 for an IPv4 connection.
    int result = data->IsIPv6 ? -1 : 0;
    if (result == 0) std::memcpy(IpBuf, data->IPv4Address, 4);
    CriticalSection_Unlock(NetworkLock());
    return result;
}

int GetNetWorkIP_IPv6(int NetHandle, IPDATA_IPv6 *IpBuf) {
    if (!IpBuf) return -1;
    NETWORK_HANDLE_DATA *data = LockConnection(NetHandle);
    if (!data) return -1;
    int result = data->IsIPv6 ? 0 : -1;
    if (result == 0) {
        std::memcpy(IpBuf->Byte, data->IPv6Address, 16);
        IpBuf->ScopeID = data->ScopeId;
    }
    CriticalSection_Unlock(NetworkLock());
    return result;
}

int NetWorkRecv(int NetHandle, void *Buffer, int Length) {
    return ReadBlocks(NetHandle, Buffer, Length, 0);
}

int NetWorkRecvToPeek(int NetHandle, void *Buffer, int Length) {
    return ReadBlocks(NetHandle, Buffer, Length, 1);
}

int NetWorkRecvBufferClear(int NetHandle) {
    NETWORK_HANDLE_DATA *data = LockConnection(NetHandle);
    if (!data) return -1;
    // Only whole blocks go: a block still arriving keeps its first bytes.
    RINGBUFFER *ring = &data->RecvBuffer;
    // The read offset moves past the whole-block bytes, wrapping at Capacity. For example, with
    // capacity 100, offset 90 and 30 bytes, the offset becomes 20 and DataSize drops by 30.
    int count = data->RecvCompleteSize;
    ring->ReadOffset = ring->Capacity > 0 ? (int)(((int64_t)ring->ReadOffset + count) % ring->Capacity) : 0;
    ring->DataSize -= count;
    data->RecvCompleteSize = 0;
    ResumeReceive(NetHandle, data);
    CriticalSection_Unlock(NetworkLock());
    return 0;
}

int NetWorkSend(int NetHandle, const void *Buffer, int Length) {
    if (Length < 0 || (!Buffer && Length > 0)) return -1;
    NETWORK_HANDLE_DATA *data = LockConnection(NetHandle);
    if (!data) return -1;
    int result = 0;
    // A peer that ended only its side still gets what the program answers.
    if (data->ErrorState || data->SendBroken || (!data->Connected && !data->PeerClosed) ||
        data->Socket == INVALID_SOCKET) {
        // This covers an error state, a broken send, no connection with no half-closed peer, or no
        // socket.
        Log_WriteUTF16(u"接続していないネットワークハンドルには送信できません\n");
        result = -1;
    } else if (!data->MessageMode) {
        result = WinSock_Entry<LPFN_SEND>(WinAPI.sendFunc)(data->Socket, (const char *)Buffer, Length, 0);
        if (result < 0) result = WSAError() == WSAEWOULDBLOCK ? 0 : -1;
    } else if ((int64_t)data->SendBuffer.DataSize + Length > NETWORK.MaxBlockSize) {
        // Everything queued goes out as one block, which the peer would refuse.
        Network_Log(
            u"送信待ちのデータが上限の %d byte を超えるため送信できません(送信待ち %d byte、追加 %d byte)",
            NETWORK.MaxBlockSize, data->SendBuffer.DataSize, Length);
        // For example, with a MaxBlockSize of 1000, 900 bytes already queued plus 200 more are
        // refused as a whole, and nothing is queued.
        result = -1;
    } else if (Length > 0 && data->SendBuffer.DataSize == 0 && data->SendRemain == 0 &&
               data->SendPrefixRemain == 0 && !data->SendInProgress && !data->EventsDeferred) {
        // With nothing queued, in progress or deferred, the data goes out at once. Otherwise it is
        // queued behind the earlier data, which keeps the order of blocks.
        result = Network_SendNow(data, Buffer, Length);
    } else if (RingBuffer_Reserve(&data->SendBuffer, Length) != 0) {
        result = -1;
    } else {
        RingBuffer_Write(&data->SendBuffer, Buffer, Length);
        // SendSocket is called only after the lock is released, and the call reports 0 once the
        // bytes are queued.
        CriticalSection_Unlock(NetworkLock());
        SendSocket(NetHandle);
        return 0;
    }
    CriticalSection_Unlock(NetworkLock());
    return result;
}

int MakeUDPSocket(int RecvPort) {
    return MakeUDP(0, RecvPort);
}

int MakeUDPSocket_IPv6(int RecvPort) {
    return MakeUDP(1, RecvPort);
}

int DeleteUDPSocket(int NetUDPHandle) {
    // The lock taken by LockUDP is held across the delete.
    if (!LockUDP(NetUDPHandle)) return -1;
    int result = Handle_Delete(NetUDPHandle);
    CriticalSection_Unlock(NetworkLock());
    return result;
}

int GetUDPSocketPort(int NetUDPHandle) {
    NETWORK_HANDLE_DATA *data = LockUDP(NetUDPHandle);
    if (!data) return -1;
    sockaddr_in6 address{};
    int length = sizeof address;
    // getsockname is looked up by name on each call. If it is not found, the port is -1.
    auto getsockname = WinSock_Entry<int(WINAPI *)(SOCKET, sockaddr *, int *)>(
        GetProcAddress(WinAPI.Ws2_32DLL, "getsockname"));
    int port = getsockname && getsockname(data->Socket, (sockaddr *)&address, &length) == 0
                   ? WinSock_Entry<LPFN_NTOHS>(WinAPI.ntohsFunc)(address.sin6_port)
                   : -1;
    CriticalSection_Unlock(NetworkLock());
    return port;
}

int NetWorkSendUDP(int NetUDPHandle, IPDATA SendIP, int SendPort, const void *Buffer, int Length) {
    // The four IPv4 address bytes are read from d1 onward.
    return SendUDP(NetUDPHandle, 0, &SendIP.d1, 0, SendPort, Buffer, Length);
}

int NetWorkSendUDP_IPv6(int NetUDPHandle, IPDATA_IPv6 SendIP, int SendPort, const void *Buffer, int Length) {
    return SendUDP(NetUDPHandle, 1, SendIP.Byte, SendIP.ScopeID, SendPort, Buffer, Length);
}

int NetWorkRecvUDP(int NetUDPHandle, IPDATA *RecvIP, int *RecvPort, void *Buffer, int Length, int Peek) {
    return RecvUDP(NetUDPHandle, 0, RecvIP ? &RecvIP->d1 : nullptr, nullptr, RecvPort, Buffer, Length, Peek);
}

int NetWorkRecvUDP_IPv6(int NetUDPHandle, IPDATA_IPv6 *RecvIP, int *RecvPort, void *Buffer, int Length,
                        int Peek) {
    return RecvUDP(NetUDPHandle, 1, RecvIP ? RecvIP->Byte : nullptr, RecvIP ? &RecvIP->ScopeID : nullptr,
                   RecvPort, Buffer, Length, Peek);
}

int CheckNetWorkRecvUDP(int NetUDPHandle) {
    char byte;
    // This peeks one byte from either family. A waiting datagram, even one larger than the byte,
    // gives 1; would-block gives 0; anything else gives -1.
    int result = RecvUDP(NetUDPHandle, -1, nullptr, nullptr, nullptr, &byte, 1, 1);
    return result >= 0 ? 1 : result == -2 ? 0 : -1;
}
