// The event side of the network: the socket-event dispatcher, accepting,
// the block-framed receive and send through the two rings, the per-frame
// step, the log and shut-down. Every length that a peer sends is checked
// against the block limit before it sizes anything.
#include "text/format.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/winapi.h"
#include "network/network_internal.h"

#include <cstdarg>
#include <cstring>

NETWORK_STATE NETWORK;

namespace {

HANDLE_TYPE_RECORD &TypeRecord() {
    return HandleManageArray[DR_HANDLE_TYPE_NETWORK];
}

void Lock() {
    CRITICALSECTION_LOCK(&TypeRecord().CriticalSection);
}

void Unlock() {
    CriticalSection_Unlock(&TypeRecord().CriticalSection);
}

int WSAError() {
    return WinAPI.WSAGetLastErrorFunc ? WinSock_Entry<LPFN_WSAGETLASTERROR>(WinAPI.WSAGetLastErrorFunc)() : 0;
}

int Recv(SOCKET s, void *buffer, int length, int flags) {
    return WinSock_Entry<LPFN_RECV>(WinAPI.recvFunc)(s, (char *)buffer, length, flags);
}

int Send(SOCKET s, const void *data, int length) {
    return WinSock_Entry<LPFN_SEND>(WinAPI.sendFunc)(s, (const char *)data, length, 0);
}

void PumpWindow() {
    MSG msg;
    while (PeekMessageW(&msg, NETWORK.Window, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// Drops the connection of a handle whose peer broke the framing: no more of
// its data is read, and the next per-frame step deletes it.
void Network_CloseForError(NETWORK_HANDLE_DATA *data) {
    data->ErrorState = 1;
    if (data->Socket != INVALID_SOCKET && WinAPI.closesocketFunc) {
        WinSock_Entry<LPFN_CLOSESOCKET>(WinAPI.closesocketFunc)(data->Socket);
        data->Socket = INVALID_SOCKET;
    }
}

// Step 4 of the receive: blocks from the socket into the receive ring.
int Network_ReceiveBlocks(NETWORK_HANDLE_DATA *data) {
    RINGBUFFER *ring = &data->RecvBuffer;
    for (;;) {
        if (data->RecvRemain == 0) {
            if (ring->DataSize >= NETWORK.MaxBlockSize) {
                data->RecvThrottled = 1;
                return 0;
            }
            uint8_t length[4];
            if (Recv(data->Socket, length, 4, MSG_PEEK) != 4) return 0;
            if (Recv(data->Socket, length, 4, 0) != 4) return 0;
            // Little-endian on the wire, whatever the host's order.
            uint32_t size = (uint32_t)length[0] | (uint32_t)length[1] << 8 | (uint32_t)length[2] << 16 |
                            (uint32_t)length[3] << 24;
            if (size > (uint32_t)NETWORK.MaxBlockSize) {
                Network_Log(u"受信したブロックの長さ %u byte が上限 %d byte を超えているため接続を閉じます",
                            size, NETWORK.MaxBlockSize);
                Network_CloseForError(data);
                return -1;
            }
            data->RecvRemain = (int)size;
            data->RecvBlockSize = (int)size;
            if (RingBuffer_Reserve(ring, data->RecvRemain) != 0) {
                Log_PrintfUTF16(
                    u"受信データを保存するリングバッファのリサイズに失敗しました(データサイズ %d byte)",
                    data->RecvRemain);
                data->ErrorState = 1;
                return -1;
            }
        }
        Network_RingBufferWrapOffsets(ring);
        int count;
        if ((int64_t)ring->WriteOffset + data->RecvRemain > ring->Capacity) {
            int first = ring->Capacity - ring->WriteOffset;
            int got = Recv(data->Socket, ring->Buffer + ring->WriteOffset, first, 0);
            if (got < 0) return 0;
            if (got < first) {
                ring->WriteOffset += got;
                count = got;
            } else {
                int second = Recv(data->Socket, ring->Buffer, data->RecvRemain - first, 0);
                if (second < 0) {
                    ring->WriteOffset = 0;
                    count = first;
                } else {
                    ring->WriteOffset = second;
                    count = first + second;
                }
            }
        } else {
            count = data->RecvRemain > 0
                        ? Recv(data->Socket, ring->Buffer + ring->WriteOffset, data->RecvRemain, 0)
                        : 0;
            if (count < 0) return 0;
            ring->WriteOffset += count;
        }
        ring->DataSize += count;
        data->RecvRemain -= count;
        if (data->RecvRemain == 0) data->RecvCompleteSize += data->RecvBlockSize;
        Network_ProcessMessages(0);
        if (!(count > 0 && data->RecvRemain == 0)) return 0;
    }
}

// Step 4 of the send: the queued bytes as blocks into the socket.
void Network_SendBlocks(NETWORK_HANDLE_DATA *data) {
    RINGBUFFER *ring = &data->SendBuffer;
    for (;;) {
        uint8_t length[4];
        if (data->SendPrefixRemain > 0) {
            uint32_t size = (uint32_t)data->SendRemain;
            for (int i = 0; i < 4; i++)
                length[i] = (uint8_t)(size >> (8 * i));
            int sent = Send(data->Socket, length + 4 - data->SendPrefixRemain, data->SendPrefixRemain);
            if (sent < 0) return;
            data->SendPrefixRemain -= sent;
            if (data->SendPrefixRemain != 0) return;
        }
        if (data->SendRemain == 0) {
            data->SendRemain = ring->DataSize;
            uint32_t size = (uint32_t)data->SendRemain;
            for (int i = 0; i < 4; i++)
                length[i] = (uint8_t)(size >> (8 * i));
            int sent = Send(data->Socket, length, 4);
            if (sent < 0) {
                data->SendRemain = 0;
                return;
            }
            if (sent < 4) {
                data->SendPrefixRemain = 4 - sent;
                return;
            }
        }
        Network_RingBufferWrapOffsets(ring);
        int count;
        if ((int64_t)ring->ReadOffset + data->SendRemain > ring->Capacity) {
            int first = ring->Capacity - ring->ReadOffset;
            int sent = Send(data->Socket, ring->Buffer + ring->ReadOffset, first);
            if (sent < 0) return;
            if (sent < first) {
                ring->ReadOffset += sent;
                count = sent;
            } else {
                int second = Send(data->Socket, ring->Buffer, data->SendRemain - first);
                if (second < 0) {
                    ring->ReadOffset = 0;
                    count = first;
                } else {
                    ring->ReadOffset = second;
                    count = first + second;
                }
            }
        } else {
            count = data->SendRemain > 0
                        ? Send(data->Socket, ring->Buffer + ring->ReadOffset, data->SendRemain)
                        : 0;
            if (count < 0) return;
            ring->ReadOffset += count;
        }
        ring->DataSize -= count;
        data->SendRemain -= count;
        Network_ProcessMessages(0);
        if (!(count > 0 && data->SendRemain == 0 && ring->DataSize > 0)) return;
    }
}

} // namespace

NETWORK_HANDLE_DATA *Network_GetHandleData(int NetHandle) {
    if (NetHandle < 0 || (NetHandle & DR_HANDLE_TYPEBITS_MASK) != DR_HANDLE_TYPE_NETWORK
                                                                      << DR_HANDLE_TYPE_SHIFT)
        return nullptr;
    HANDLE_HEADER *header;
    if (!Handle_CheckValid(NetHandle, &header) || header->ASyncLoadCount != 0) return nullptr;
    return (NETWORK_HANDLE_DATA *)header;
}

int Network_RingBufferWrapOffsets(RINGBUFFER *ring) {
    if (ring->ReadOffset == ring->Capacity) ring->ReadOffset = 0;
    if (ring->WriteOffset == ring->Capacity) ring->WriteOffset = 0;
    return 0;
}

int Network_Log(const char16_t *format, ...) {
    char16_t text[512];
    va_list args;
    va_start(args, format);
    if (CharCode_GetDefaultCharFormat() == 0 || CharCode_GetDefaultWCharFormat() == 0)
        CharCode_SetupDefaultFormats();
    text[0] = 0;
    CharCode_vsnprintf(CHARCODE_UTF16LE, 1, CharCode_GetDefaultCharFormat(), CharCode_GetDefaultWCharFormat(),
                       text, 512, format, args);
    va_end(args);
    Log_PrintfUTF16(u"ネットワークログ。%s[%d]", text, WSAError());
    return -1;
}

LRESULT Network_HandleSocketEvent(HWND, UINT, WPARAM wParam, LPARAM lParam) {
    // Without type 10 no handle can hold the socket.
    bool registered = TypeRecord().InitializeFlag != 0;
    if (registered) Lock();
    NETWORK_HANDLE_DATA *data = nullptr;
    for (HANDLE_LIST_NODE *node = registered ? TypeRecord().ListFirst.Next : nullptr; node && node->Next;
         node = node->Next) {
        NETWORK_HANDLE_DATA *candidate = (NETWORK_HANDLE_DATA *)node->Data;
        if (candidate && candidate->Socket == (SOCKET)wParam) {
            data = candidate;
            break;
        }
    }
    if (!data) {
        if (registered) Unlock();
        Log_WriteUTF16(u"通信エラー No.1\n");
        return 0;
    }
    int event = WSAGETSELECTEVENT(lParam), error = WSAGETSELECTERROR(lParam);
    LRESULT result = 1;
    if (data->EventsDeferred) {
        if (event == FD_READ) data->ReadPending = 1;
        if (event == FD_WRITE) data->WritePending = 1;
    } else {
        switch (event) {
        case FD_READ:
            RecvSocket(data->Header.Handle);
            break;
        case FD_WRITE:
            SendSocket(data->Header.Handle);
            break;
        case FD_ACCEPT:
            result = AcceptNetWork();
            break;
        case FD_CONNECT:
            if (error == 0) {
                data->Connected = 1;
                data->Connecting = 0;
            } else {
                data->ConnectError = error;
            }
            break;
        case FD_CLOSE:
            data->Connected = 0;
            data->LostReported = 0;
            break;
        default:
            break;
        }
    }
    Unlock();
    return result;
}

int AcceptNetWork(void) {
    if (!NETWORK.Initialized) return -1;
    Lock();
    Network_ProcessMessages(0);
    int result = -1;
    NETWORK_HANDLE_DATA *listen = Network_GetHandleData(NETWORK.ListenHandle);
    if (listen) {
        sockaddr_in6 address6{};
        sockaddr_in address4{};
        int length = listen->IsIPv6 ? (int)sizeof address6 : (int)sizeof address4;
        sockaddr *address = listen->IsIPv6 ? (sockaddr *)&address6 : (sockaddr *)&address4;
        SOCKET socket = WinSock_Entry<LPFN_ACCEPT>(WinAPI.acceptFunc)(listen->Socket, address, &length);
        if (socket == INVALID_SOCKET) {
            Network_Log(u"acceptに失敗しました");
        } else {
            int handle = Network_CreateSocketHandle(socket, listen->IsIPv6);
            NETWORK_HANDLE_DATA *data = Network_GetHandleData(handle);
            if (!data) {
                // The record could not be made: the connection goes again.
                WinSock_Entry<LPFN_CLOSESOCKET>(WinAPI.closesocketFunc)(socket);
                Log_WriteUTF16(u"accept 用のハンドル作成に失敗しました \n");
            } else {
                data->Connected = 1;
                data->AcceptedFlag = 1;
                data->AcceptReported = 0; // news for GetNewAcceptNetWork
                if (listen->IsIPv6) {
                    std::memcpy(data->IPv6Address, &address6.sin6_addr, 16);
                    data->ScopeId = address6.sin6_scope_id;
                    data->Port = address6.sin6_port;
                } else {
                    std::memcpy(data->IPv4Address, &address4.sin_addr, 4);
                    data->Port = address4.sin_port;
                }
                if (WinSock_Entry<LPFN_WSAASYNCSELECT>(WinAPI.WSAAsyncSelectFunc)(
                        socket, NETWORK.Window, NETWORK_SOCKET_MESSAGE, FD_READ | FD_WRITE | FD_CLOSE) ==
                    -1) {
                    Network_Log(u"WSAAsyncSelectのエラー in AcceptNetWork");
                    Handle_Delete(handle);
                } else {
                    result = 1;
                }
            }
        }
    }
    Unlock();
    return result;
}

int RecvSocket(int NetHandle) {
    if (!NETWORK.Initialized) return -1;
    Lock();
    int result = -1;
    NETWORK_HANDLE_DATA *data = Network_GetHandleData(NetHandle);
    if (data && data->RecvInProgress) {
        // Served once the running receive of this handle returns.
        data->ReadPending = 1;
        data = nullptr;
    }
    if (!data || data->EventsDeferred) {
        Unlock();
        return -1;
    }
    do {
        data->ReadPending = 0;
        data->RecvInProgress = 1;
        Network_ProcessMessages(0);
        if (!data->IsValid) {
            Log_WriteUTF16(u"有効なネットワークハンドルではありません in RecvSocket\n");
            result = -1;
        } else if (data->ErrorState) {
            Log_WriteUTF16(u"このネットワークハンドルにはエラーが発生しています in RecvSocket\n");
            result = -1;
        } else if (!data->MessageMode) {
            result = 0;
        } else {
            result = Network_ReceiveBlocks(data);
        }
        data->RecvInProgress = 0;
    } while (data->ReadPending && result == 0 && !data->EventsDeferred);
    Unlock();
    return result < 0 ? -1 : 0;
}

int SendSocket(int NetHandle) {
    if (!NETWORK.Initialized) return -1;
    Lock();
    int result = -1;
    NETWORK_HANDLE_DATA *data = Network_GetHandleData(NetHandle);
    if (data && data->SendInProgress) {
        data->WritePending = 1;
        data = nullptr;
    }
    if (!data || data->EventsDeferred) {
        Unlock();
        return -1;
    }
    do {
        data->WritePending = 0;
        data->SendInProgress = 1;
        Network_ProcessMessages(0);
        result = 0;
        if (!data->IsValid) {
            Log_WriteUTF16(u"有効なネットワークハンドルではありません in SendSocket\n");
            result = -1;
        } else if (data->ErrorState) {
            Log_WriteUTF16(u"このネットワークハンドルにはエラーが発生しています in SendSocket\n");
            result = -1;
        } else if (data->MessageMode && data->SendBuffer.DataSize > 0) {
            Network_SendBlocks(data);
        }
        data->SendInProgress = 0;
    } while (data->WritePending && result == 0 && !data->EventsDeferred);
    Unlock();
    return result < 0 ? -1 : 0;
}

int Network_ProcessMessages(int DeleteLost) {
    if (!NETWORK.Window || !NETWORK.Initialized) return 0;
    Lock();
    if (DeleteLost == 1) {
        HANDLE_LIST_NODE *node = TypeRecord().ListFirst.Next;
        while (node && node->Next) {
            HANDLE_LIST_NODE *next = node->Next;
            NETWORK_HANDLE_DATA *data = (NETWORK_HANDLE_DATA *)node->Data;
            // A handle being served further up the stack stays until it returns.
            if (data && data->IsValid && !data->RecvInProgress && !data->SendInProgress &&
                ((!data->Connected && data->LostReported && data->AutoDeleteLost) || data->ErrorState))
                Handle_Delete(node->Handle);
            node = next;
        }
    }
    PumpWindow();
    Unlock();
    return 0;
}

int Network_Terminate(void) {
    if (!NETWORK.Initialized) return 0;
    Network_Log(u"ネットワーク関連の終了処理を行います \n");
    if (NETWORK.Thread) {
        NETWORK.ThreadEndRequest = 1;
        while (!NETWORK.ThreadEnded)
            Thread_Sleep(1);
        CloseHandle(NETWORK.Thread);
        NETWORK.Thread = nullptr;
    }
    Handle_TerminateType(DR_HANDLE_TYPE_NETWORK);
    if (NETWORK.WorkBuffer) {
        Memory_Free(NETWORK.WorkBuffer);
        NETWORK.WorkBuffer = nullptr;
    }
    if (NETWORK.Window) {
        PostMessageW(NETWORK.Window, WM_CLOSE, 0, 0);
        if (!NETWORK.WindowPumpedElsewhere) PumpWindow();
    }
    std::memset(&NETWORK, 0, sizeof NETWORK);
    if (WinAPI.WSACleanupFunc) WinSock_Entry<LPFN_WSACLEANUP>(WinAPI.WSACleanupFunc)();
    Network_Log(u"ネットワーク関連の終了処理は完了しました\n");
    return 0;
}
